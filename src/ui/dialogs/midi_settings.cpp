// The Settings window's MIDI part: the devices the MIDI input connects to,
// how notes from them are written, and where Orvane listens.

#include <imgui.h>

#include <string>

#include "app/app_state.h"
#include "audio/midi_input.h"
#include "ui/panels.h"

namespace {

// The choice as the list shows it.
std::string ChoiceLabel(const std::string& choice) {
    if (choice == midi::kNoDevice) return "None";
    if (choice == midi::kAllDevices) return "All devices";
    return choice;
}

}  // namespace

void DrawMidiSettings(AppState& state) {
    ImGui::TextDisabled("MIDI input");
    std::string& choice = state.prefs.midiInput;
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##midiinput", ChoiceLabel(choice).c_str())) {
        if (ImGui::Selectable("None", choice == midi::kNoDevice)) choice = midi::kNoDevice;
        if (ImGui::Selectable("All devices", choice == midi::kAllDevices)) choice = midi::kAllDevices;
        bool chosenListed = choice == midi::kNoDevice || choice == midi::kAllDevices;
        if (state.midi != nullptr) {
            for (const std::string& device : state.midi->Devices()) {
                if (ImGui::Selectable(device.c_str(), choice == device)) choice = device;
                chosenListed = chosenListed || device == choice;
            }
        }
        // A device chosen earlier stays the choice while it is unplugged.
        if (!chosenListed) ImGui::Selectable((choice + " (not there)").c_str(), true);
        ImGui::EndCombo();
    }
    ImGui::SetItemTooltip("The MIDI devices Orvane connects to by itself; others can always\n"
                          "connect to its own port.");
    if (state.midi != nullptr) ImGui::TextWrapped("%s", state.midi->StatusText().c_str());
    ImGui::Checkbox("Velocity as volume", &state.prefs.velocityAsVolume);
    ImGui::SetItemTooltip("A MIDI note is written with a volume command (C) from its velocity, 0 to 64.");
    ImGui::Checkbox("Chords over channels", &state.prefs.chordsOverChannels);
    ImGui::SetItemTooltip("Each further note held at the same time goes to the next channel to the\n"
                          "right; off, the last note wins.");
}
