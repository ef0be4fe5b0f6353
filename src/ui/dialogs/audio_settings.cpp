// The Settings window's audio part: the sound system, its device, the rate,
// the buffer and the sample format, applied at once (the song plays on),
// and what plays now with its underruns.

#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/audio_output.h"
#include "app/jack_transport.h"
#include "audio/audio_backend.h"
#include "ui/panels.h"

namespace {

std::string BufferLabel(int frames, int rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%d frames (%.1f ms)", frames, BufferMilliseconds(frames, rate));
    return text;
}

// The output opened again as the preferences now say; what went wrong goes
// to the status line.
void Reopen(AppState& state) {
    const std::string message = OpenAudioOutput(state);
    if (!message.empty()) state.statusMessage = message;
}

void DrawSystemAndDevice(AppState& state, AudioBackend& audio) {
    AudioConfig& chosen = state.prefs.audio;
    const AudioSystem shown = ChosenAudioConfig(state).system;
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##audiosystem", ("System: " + std::string(AudioSystemLabel(shown))).c_str())) {
        for (const AudioSystemName& name : kAudioSystemNames) {
            if (ImGui::Selectable(std::string(name.label).c_str(), name.system == shown) && name.system != shown) {
                chosen.system = name.system;
                chosen.device.clear();  // a device's name belongs to its system
                state.prefs.audioSystemThisRun.reset();
                Reopen(state);
            }
        }
        ImGui::EndCombo();
    }
    if (state.prefs.audioSystemThisRun) ImGui::SetItemTooltip("Given with --audio for this run.");

    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##audiodevice", audio.deviceName.c_str())) {
        // The list is fetched afresh (by the output's thread) when the combo
        // opens, and shown as last fetched.
        if (ImGui::IsWindowAppearing()) audio.RefreshDevices();
        const std::vector<AudioDeviceInfo> devices = audio.EnumeratePlaybackDevices();
        std::optional<std::string> choice;  // a device's name, empty for the default
        if (ImGui::Selectable("Default", audio.deviceIndex == -1)) choice = std::string();
        for (const AudioDeviceInfo& device : devices) {
            ImGui::PushID(device.index);
            if (ImGui::Selectable(device.name.c_str(), device.index == audio.deviceIndex)) choice = device.name;
            ImGui::PopID();
        }
        ImGui::EndCombo();
        // The choice is kept by name, which outlasts the device's place in the list.
        if (choice) {
            chosen.device = *choice;
            Reopen(state);
        }
    }
}

void DrawRateBufferFormat(AppState& state, AudioBackend& audio) {
    AudioConfig& chosen = state.prefs.audio;
    const bool jack = audio.running && audio.ActiveSystem() == AudioSystem::kJack;
    if (jack) {
        // The server decides both.
        ImGui::Text("Rate: %d Hz (the JACK server's)", audio.OutputRate());
        ImGui::TextUnformatted(
            ("Period: " + BufferLabel(static_cast<int>(audio.PeriodFrames()), audio.OutputRate()) + " (the server's)")
                .c_str());
        if (ImGui::Checkbox("Connect to the playback ports", &chosen.connectJack)) Reopen(state);
        ImGui::SetItemTooltip("Off: out_left and out_right stay unconnected for you to connect.");
        return;
    }
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##audiorate", ("Rate: " + std::to_string(chosen.sampleRate) + " Hz").c_str())) {
        for (int rate : kAudioRates) {
            if (ImGui::Selectable((std::to_string(rate) + " Hz").c_str(), rate == chosen.sampleRate) &&
                rate != chosen.sampleRate) {
                chosen.sampleRate = rate;
                Reopen(state);
            }
        }
        ImGui::EndCombo();
    }
    ImGui::SetItemTooltip("Exports keep their own rate.");
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##audiobuffer",
                          ("Buffer: " + BufferLabel(chosen.bufferFrames, chosen.sampleRate)).c_str())) {
        for (int frames : kBufferSizes) {
            if (ImGui::Selectable(BufferLabel(frames, chosen.sampleRate).c_str(), frames == chosen.bufferFrames) &&
                frames != chosen.bufferFrames) {
                chosen.bufferFrames = frames;
                Reopen(state);
            }
        }
        ImGui::EndCombo();
    }
    ImGui::SetItemTooltip("Smaller: notes are heard sooner; too small and the sound breaks up (underruns).");
    if (ImGui::Checkbox("Float samples", &chosen.floatOutput)) Reopen(state);
    ImGui::SetItemTooltip("32-bit float to the device where it takes it, else 16-bit.");
}

// JACK's transport: off, follow or lead; chosen at any time, and said why
// it does not apply while the output is not JACK.
void DrawJackTransport(AppState& state) {
    JackTransportMode& chosen = state.prefs.jackTransport;
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##jacktransport",
                          ("JACK transport: " + std::string(JackTransportModeLabel(chosen))).c_str())) {
        for (const JackTransportName& name : kJackTransportNames) {
            if (ImGui::Selectable(std::string(name.label).c_str(), name.mode == chosen) && name.mode != chosen) {
                chosen = name.mode;
                ApplyJackTransport(state);
                // A choice that cannot apply says why at once.
                if (std::string note = JackTransportNote(state); !note.empty()) state.statusMessage = std::move(note);
            }
        }
        ImGui::EndCombo();
    }
    ImGui::SetItemTooltip("Follow: while JACK's transport rolls Orvane plays where its frame is in the song\n"
                          "(frame 0 is the song's start), and stops when it stops; the play keys start,\n"
                          "stop and move the transport. JACK output only.\n"
                          "Lead: the same, and Orvane is JACK's timebase master: bar, beat, tick and BPM\n"
                          "from the song's speed and tempo and the row highlights.");
    if (const std::string note = JackTransportNote(state); !note.empty()) ImGui::TextWrapped("%s", note.c_str());
}

}  // namespace

void DrawAudioSettings(AppState& state) {
    ImGui::TextDisabled("Audio output");
    AudioBackend* audio = state.audio;
    if (audio == nullptr) {
        ImGui::TextDisabled("No audio backend.");
        return;
    }
    DrawSystemAndDevice(state, *audio);
    DrawRateBufferFormat(state, *audio);
    DrawJackTransport(state);
    if (audio->running) {
        char text[160];
        std::snprintf(text, sizeof text, "Status: running, %s at %d Hz, %s, %u frames a period",
                      std::string(AudioSystemLabel(audio->ActiveSystem())).c_str(), audio->OutputRate(),
                      audio->FloatOutput() ? "float" : "16-bit", audio->PeriodFrames());
        ImGui::TextDisabled("%s", text);
    } else {
        ImGui::TextDisabled("Status: NOT RUNNING");
    }
    if (!audio->Message().empty()) ImGui::TextWrapped("%s", audio->Message().c_str());
    ImGui::TextDisabled("Underruns: %llu", static_cast<unsigned long long>(audio->Underruns()));
}
