// The "Settings" window: the audio device, the mixer, the appearance (colour
// theme, UI scale, highlighted pattern rows) and the autosave.

#include <algorithm>
#include <cfloat>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/app_state.h"
#include "app/edit_song.h"
#include "audio/audio_backend.h"
#include "ui/keys/key_bindings.h"
#include "ui/layout/sizes.h"
#include "ui/layout/ui_scale.h"
#include "ui/panels.h"
#include "ui/widgets/dialog_keys.h"

namespace {

// The Settings window's first width, in font heights.
constexpr float kSettingsWidthEms = 26.25f;

// Each slider starts from the engine's current value. A change is written both to the settings
// and, through ControlEngine, to the engine, so the saved value and the sound match.
void DrawMixerSettings(AppState& state) {
    ImGui::TextDisabled("Mixer");
    // With no engine (no song), only a hint is shown.
    if (!state.engine) {
        ImGui::TextDisabled("Load or create a song to access mixer settings.");
        return;
    }
    TrackerEngine& engine = *state.engine;

    // The combo shows the engine's own mode, read on every frame.
    const SoundMode sound = engine.Mode();
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##sound", ("Sound: " + std::string(SoundModeLabel(sound))).c_str())) {
        for (const SoundModeName& m : kSoundModeNames) {
            if (ImGui::Selectable(std::string(m.label).c_str(), m.mode == sound)) {
                state.prefs.mixer.soundMode = m.mode;
                ControlEngine(state, [&](TrackerEngine& e) { e.SetSoundMode(m.mode); });
            }
        }
        ImGui::EndCombo();
    }
    ImGui::SetItemTooltip("Linear: smooth interpolation. Clean: cubic interpolation, volume changes ramped.\n"
                          "Amiga 500 / 1200: Paula's steps with the model's output filter; E0x switches\n"
                          "the LED filter at its own cutoff.");

    // The slider edits a local copy. The engine's value is read again next frame, so a change the
    // engine never got does not stick in the slider.
    float volume = engine.MasterVolume();
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::SliderFloat("##mastervol", &volume, kMinMasterVolume, kMaxMasterVolume, "Master volume: %.2f",
                           ImGuiSliderFlags_AlwaysClamp)) {
        // Clamped again before storing, so the settings never hold a value outside the engine's
        // range. The lambda then reads the stored value.
        state.prefs.mixer.masterVolume = std::clamp(volume, kMinMasterVolume, kMaxMasterVolume);
        ControlEngine(state, [&](TrackerEngine& e) { e.SetMasterVolume(state.prefs.mixer.masterVolume); });
    }

    // Panning beyond 0..1 would turn one side's gain negative.
    float panning = engine.StereoSeparation();
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::SliderFloat("##amigapan", &panning, 0.0f, 1.0f, "Amiga panning: %.2f", ImGuiSliderFlags_AlwaysClamp)) {
        state.prefs.mixer.stereoSeparation = std::clamp(panning, 0.0f, 1.0f);
        ControlEngine(state, [&](TrackerEngine& e) { e.SetStereoSeparation(state.prefs.mixer.stereoSeparation); });
    }
    ImGui::SetItemTooltip("0 = mono/center, 1 = hard L/R/R/L pan cycling every 4 channels.");

    // A cutoff at or below 0 Hz would make the filter unstable. The Amiga
    // modes have their LED filter's own.
    float cutoff = engine.FilterCutoffHz();
    ImGui::BeginDisabled(IsAmigaMode(sound));
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::SliderFloat("##filtercutoff", &cutoff, kMinFilterCutoffHz, kMaxFilterCutoffHz,
                           "Filter cutoff (E0x): %.0f Hz", ImGuiSliderFlags_AlwaysClamp)) {
        state.prefs.mixer.filterCutoffHz = std::clamp(cutoff, kMinFilterCutoffHz, kMaxFilterCutoffHz);
        ControlEngine(state, [&](TrackerEngine& e) { e.SetFilterCutoffHz(state.prefs.mixer.filterCutoffHz); });
    }
    ImGui::EndDisabled();
}

// 0 turns autosave off. Steps are 10 s, or 60 s with the fast step. Stepping down from 5 gives -5,
// which the clamp turns into 0.
void DrawAutosaveSetting(AppState& state) {
    ImGui::TextDisabled("Crash recovery");
    int seconds = state.prefs.autosaveSeconds;
    // Built once. The widest allowed value sets the field's width.
    static const std::string kWidestSeconds = std::to_string(settingsfile::kMaxAutosaveSeconds);
    ImGui::SetNextItemWidth(StepperWidth(kWidestSeconds.c_str()));
    if (ImGui::InputInt("autosave every (s)##autosave", &seconds, 10, 60)) {
        state.prefs.autosaveSeconds = std::clamp(seconds, 0, settingsfile::kMaxAutosaveSeconds);
    }
    ImGui::SetItemTooltip("Unsaved changes are kept aside this often, to be offered\n"
                          "back after a crash. 0 = never.");
}

// The pattern grid's highlighted rows: every so many rows, and more
// strongly every so many (0: none).
void DrawRowHighlightSettings(AppState& state) {
    // A pointer to the ViewState member lets one loop draw both fields. The "##rowhl" and
    // "##rowhl2" suffixes keep their IDs apart.
    struct Field {
        const char* label;
        int ViewState::*value;
        const char* tooltip;
    };
    const Field fields[] = {
        {"Highlight rows every##rowhl", &ViewState::rowHighlight,
         "A highlighted pattern row every so many rows (a beat); 0: none."},
        {"Strong highlight every##rowhl2", &ViewState::rowHighlightStrong,
         "A more strongly highlighted row every so many rows (a bar); 0: none."},
    };
    for (const Field& f : fields) {
        ImGui::SetNextItemWidth(StepperWidth("00"));
        int value = state.view.*f.value;
        if (ImGui::InputInt(f.label, &value, 1, 4)) {
            // The clamp keeps each value in 0..kMaxRowHighlight; 0 means no highlight.
            state.view.*f.value = std::clamp(value, 0, settingsfile::kMaxRowHighlight);
        }
        ImGui::SetItemTooltip("%s", f.tooltip);
    }
    ImGui::Checkbox("Row numbers in hexadecimal##hexrows", &state.view.hexRowNumbers);
    ImGui::SetItemTooltip("Row numbers as 00..3F instead of 00..63.");
    ImGui::Checkbox("Cursor row in the middle##centrecursor", &state.view.centreCursor);
    ImGui::SetItemTooltip("The pattern scrolls so that the cursor's row (and the row played, while the song\n"
                          "is followed) stays in the middle, with the rows before and after in view.\n"
                          "Off: it scrolls only to keep the cursor in view.");
}

// The layout of keys the program starts from; keys.ini changes single keys
// on top of it (the shell puts the keys in force when this changes).
void DrawKeyLayoutSetting(AppState& state) {
    ImGui::TextDisabled("Keys");
    const std::string shown = std::string("Keys: ") + KeyLayoutInfoOf(state.prefs.keyLayout).name;
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##keylayout", shown.c_str())) {
        for (const KeyLayoutInfo& layout : KeyLayouts()) {
            // Only the setting changes here.
            if (ImGui::Selectable(layout.name, layout.layout == state.prefs.keyLayout)) {
                state.prefs.keyLayout = layout.layout;
            }
        }
        ImGui::EndCombo();
    }
    ImGui::SetItemTooltip("Orvane's own keys, or FastTracker 2's as its and MilkyTracker's musicians\n"
                          "know them (Space stops or edits, Right Ctrl plays the song, F1-F8 choose\n"
                          "the octave, F9-F12 jump in the pattern). keys.ini beside the settings file\n"
                          "changes single keys on top. Info > Keys lists the keys in force.");
}

void DrawSettingsContent(AppState& state) {
    // The combo's index is cast straight to ColorTheme, so the names must follow the enum's order
    // from 0. The static_assert stops a theme added without a name from building.
    static const char* const kThemeNames[] = {"Dark", "Classic Blue", "High Contrast"};
    static_assert(IM_ARRAYSIZE(kThemeNames) == static_cast<int>(ColorTheme::HighContrast) + 1, "a name per theme");

    DrawAudioSettings(state);

    ImGui::Spacing();
    ImGui::Separator();
    DrawMixerSettings(state);

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextDisabled("Appearance");
    ImGui::SetNextItemWidth(-FLT_MIN);
    int theme = static_cast<int>(state.view.colorTheme);
    if (ImGui::Combo("##colortheme", &theme, kThemeNames, IM_ARRAYSIZE(kThemeNames))) {
        state.view.colorTheme = static_cast<ColorTheme>(theme);
        // A new theme is applied on the frame it is chosen.
        ApplyColorTheme(state.view.colorTheme);
    }
    DrawUiScaleSetting(state);
    DrawRowHighlightSettings(state);

    ImGui::Spacing();
    ImGui::Separator();
    DrawKeyLayoutSetting(state);

    ImGui::Spacing();
    ImGui::Separator();
    DrawAutosaveSetting(state);

    ImGui::Spacing();
    ImGui::Separator();
    DrawMidiSettings(state);
}

}  // namespace

// The window's close button clears showSettings through the pointer given to Begin.
void DrawSettingsWindow(AppState& state) {
    if (!state.view.showSettings) return;
    // FirstUseEver: this width is used only when no size was kept from an earlier run.
    ImGui::SetNextWindowSize(ImVec2(Em(kSettingsWidthEms), 0.0f), ImGuiCond_FirstUseEver);
    // It sizes itself to its content, never beyond the work area (the
    // library would add its scroll bar's width beyond it): the close button
    // stays inside, and the rest scrolls.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImGui::GetMainViewport()->WorkSize);
    if (ImGui::Begin("Settings", &state.view.showSettings,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
        DialogKeys keys;
        DrawSettingsContent(state);
        // Every setting takes effect as it is changed: Enter or Escape closes.
        ImGui::Spacing();
        if (keys.DefaultButton("Close", ImVec2(ButtonWidth("Close"), 0.0f))) state.view.showSettings = false;
    }
    // End is called whether or not Begin returned true, as Dear ImGui requires.
    ImGui::End();
}
