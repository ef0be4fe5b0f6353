/*
 * Records from an audio input into the selected instrument. DrawRecordWindow runs every frame,
 * even while the window is closed: it polls the CaptureDevice and moves its errors to the status
 * line. While open, it lists the inputs once per opening and probes the chosen input again when it
 * changes while nothing is being taken. It also shows any problems, an input choice, a level meter
 * and Record or Stop. FinishRecording stops the capture, takes what the recorder gathered,
 * converts it with the import choices and installs it into the selected instrument.
 */
#include "ui/dialogs/record_window.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "app/sample_import.h"
#include "ui/layout/sizes.h"
#include "ui/widgets/dialog_keys.h"

namespace {

// With no louder peak the meter keeps 90% each frame: from 1.0 it is near 0.35 after ten frames.
constexpr float kMeterFall = 0.9f;  // per frame

}  // namespace

// Called from Stop, from a full recorder, and when the window is closed while taking.
void FinishRecording(AppState& state, RecordPanelState& panel) {
    // A start not answered yet still holds the recorder: it is called off,
    // and nothing was recorded.
    if (!panel.capture.Stop()) return;
    const DecodedSound take = panel.recorder.Take();
    // The take is fetched before this check, so the recorder is emptied even with no song loaded.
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
    // A zero rate gives 0 s instead of a division by zero: 96000 frames at 48000 Hz read 2.0 s.
    const double seconds = take.rate > 0 ? static_cast<double>(take.Frames()) / take.rate : 0.0;
    std::snprintf(text, sizeof text, "Recorded %.1f s into instrument %d", seconds, slot + 1);
    ShowNotice(state, text);
}

void DrawRecordWindow(AppState& state, RecordPanelState& panel) {
    CaptureDevice& capture = panel.capture;
    // Polled while closed too, so a recording still starting or running is followed.
    capture.Poll();
    if (const std::string error = capture.TakeError(); !error.empty()) state.statusMessage = "Record error: " + error;
    // A start not yet answered counts as taking, like a running recording.
    const bool taking = capture.Recording() || capture.Starting();
    if (!panel.open) {
        if (taking) FinishRecording(state, panel);
        // Reset so that reopening lists the inputs again and gives the window its first width.
        panel.listed = false;
        panel.rows = -1;
        return;
    }
    std::string& chosen = state.prefs.inputDevice;
    // The inputs are listed only on the first draw after opening, and the chosen input is probed
    // then. It is probed again when the choice changes, but never while taking.
    if (!panel.listed || (chosen != panel.probedInput && !taking)) {
        if (!panel.listed) capture.List();
        panel.listed = true;
        panel.probedInput = chosen;
        capture.Probe(chosen);
    }
    const bool recording = capture.Recording();
    // Whether the chosen input can record, once it has been tried.
    const bool probed = capture.Probed(chosen);
    const std::string problem = probed ? capture.ProbeProblem() : std::string();
    // One bit for each optional row: 1 for not answering, 2 for a problem, 4 for the input list.
    // Not answering with inputs listed gives 5; a change refits the window's height.
    const int rows = (capture.NotAnswering() ? 1 : 0) | (problem.empty() ? 0 : 2) | (capture.Inputs().empty() ? 0 : 4);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f, viewport->WorkPos.y + viewport->WorkSize.y * 0.5f),
        ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // After reopening, the window starts 26 em wide with a fitted height.
    if (panel.rows < 0) {
        ImGui::SetNextWindowSize(ImVec2(Em(26.0f), 0.0f));
    } else if (rows != panel.rows) {
        ImGui::SetNextWindowSize(ImVec2(panel.width, 0.0f));  // its height fits the rows again
    }
    panel.rows = rows;
    if (!ImGui::Begin(kRecordWindowTitle, &panel.open,
                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        return;
    }
    // Kept so a refit after the rows change keeps the width the user gave it.
    panel.width = ImGui::GetWindowWidth();
    DialogKeys keys;
    // Said here, where the user looks, before Record is pressed.
    const auto complaint = [](const std::string& text) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.55f, 0.4f, 1.0f));
        ImGui::TextWrapped("%s", text.c_str());
        ImGui::PopStyleColor();
    };
    if (capture.NotAnswering()) complaint(CaptureDevice::kNotAnsweringText);
    if (!problem.empty()) complaint(problem);
    if (!capture.Inputs().empty()) {
        // The input cannot change while a recording starts or runs.
        ImGui::BeginDisabled(taking);
        // An empty choice stands for the default input.
        if (ImGui::BeginCombo("Input", chosen.empty() ? "Default" : chosen.c_str())) {
            if (ImGui::Selectable("Default", chosen.empty())) chosen.clear();
            for (const AudioDeviceInfo& input : capture.Inputs()) {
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
    if (!taking) {
        // Record needs a probed input with no problem and a loaded song to record into.
        ImGui::BeginDisabled(!probed || !problem.empty() || !state.songLoaded());
        if (keys.DefaultButton("Record", ImVec2(ButtonWidth("Record"), 0.0f))) {
            // The recorder and import choices go with the start; the result shows on later frames
            // through Poll.
            capture.Start(chosen, panel.recorder, choices);
        }
        ImGui::EndDisabled();
    } else {
        // (Stop while the input starts calls the recording off.)
        if (keys.DefaultButton("Stop", ImVec2(ButtonWidth("Record"), 0.0f)) || (recording && panel.recorder.Full())) {
            FinishRecording(state, panel);
        }
        ImGui::SameLine();
        if (recording) {
            ImGui::Text("%.1f s", panel.recorder.Seconds());
        } else {
            ImGui::TextDisabled("Starting...");
        }
    }
    // Escape closes the window (a recording going on is kept, as when it is
    // closed by its box).
    if (keys.Escape()) panel.open = false;
    ImGui::End();
}
