#include "ui/dialogs/record_window.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "app/sample_import.h"
#include "ui/layout/sizes.h"
#include "ui/widgets/dialog_keys.h"

namespace {

constexpr float kMeterFall = 0.9f;  // per frame

}  // namespace

void FinishRecording(AppState& state, RecordPanelState& panel) {
    panel.capture.Stop();
    const DecodedSound take = panel.recorder.Take();
    if (!state.songLoaded()) return;
    std::string error;
    std::optional<Sample> sample = SampleFromRecording(take, state.prefs.importChoices, error);
    if (!sample) {
        state.statusMessage = "Record error: " + error;
        return;
    }
    const int slot = SelectedInstrumentIndex(state);
    InstallSampleIntoInstrument(state, slot, std::move(*sample), "Record sample");
    char text[96];
    const double seconds = take.rate > 0 ? static_cast<double>(take.Frames()) / take.rate : 0.0;
    std::snprintf(text, sizeof text, "Recorded %.1f s into instrument %d", seconds, slot + 1);
    ShowNotice(state, text);
}

void DrawRecordWindow(AppState& state, RecordPanelState& panel) {
    if (!panel.open) {
        if (panel.capture.Recording()) FinishRecording(state, panel);
        panel.listed = false;
        return;
    }
    std::string& chosen = state.prefs.inputDevice;
    if (!panel.listed || (chosen != panel.probedInput && !panel.capture.Recording())) {
        if (!panel.listed) panel.inputs = panel.capture.Inputs();
        panel.listed = true;
        panel.probedInput = chosen;
        panel.inputProblem.clear();
        if (panel.inputs.empty()) {
            panel.inputProblem = "No input device: there is no recording device to record from.";
        } else {
            panel.capture.Probe(chosen, panel.inputProblem);
        }
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f, viewport->WorkPos.y + viewport->WorkSize.y * 0.5f),
        ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(Em(26.0f), 0.0f), ImGuiCond_Appearing);
    if (!ImGui::Begin(kRecordWindowTitle, &panel.open,
                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        return;
    }
    DialogKeys keys;
    const bool recording = panel.capture.Recording();
    // Said here, where the user looks, before Record is pressed.
    if (!panel.inputProblem.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.55f, 0.4f, 1.0f));
        ImGui::TextWrapped("%s", panel.inputProblem.c_str());
        ImGui::PopStyleColor();
    }
    if (!panel.inputs.empty()) {
        ImGui::BeginDisabled(recording);
        if (ImGui::BeginCombo("Input", chosen.empty() ? "Default" : chosen.c_str())) {
            if (ImGui::Selectable("Default", chosen.empty())) chosen.clear();
            for (const AudioDeviceInfo& input : panel.inputs) {
                if (ImGui::Selectable(input.name.c_str(), input.name == chosen)) chosen = input.name;
            }
            ImGui::EndCombo();
        }
        ImGui::EndDisabled();
    }

    // The level: the loudest value since the last frame, falling back slowly.
    const float peak = recording ? std::min(panel.recorder.TakePeak(), 1.0f) : 0.0f;
    panel.meter = std::max(peak, panel.meter * kMeterFall);
    ImGui::ProgressBar(panel.meter, ImVec2(-1.0f, Em(0.6f)), "");

    const soundimport::ImportChoices& choices = state.prefs.importChoices;
    ImGui::TextDisabled("Into instrument %d, at %s, %s%s", SelectedInstrumentIndex(state) + 1,
                        soundimport::PitchName(choices.at), soundimport::ChannelName(choices.channel),
                        choices.normalize ? ", normalized" : "");
    if (!recording) {
        ImGui::BeginDisabled(!panel.inputProblem.empty() || !state.songLoaded());
        if (keys.DefaultButton("Record", ImVec2(ButtonWidth("Record"), 0.0f))) {
            std::string error;
            if (!panel.capture.Start(chosen, panel.recorder, choices, error))
                state.statusMessage = "Record error: " + error;
        }
        ImGui::EndDisabled();
    } else {
        if (keys.DefaultButton("Stop", ImVec2(ButtonWidth("Record"), 0.0f)) || panel.recorder.Full()) {
            FinishRecording(state, panel);
        }
        ImGui::SameLine();
        ImGui::Text("%.1f s", panel.recorder.Seconds());
    }
    // Escape closes the window (a recording going on is kept, as when it is
    // closed by its box).
    if (keys.Escape()) panel.open = false;
    ImGui::End();
}
