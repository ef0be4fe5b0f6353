// The "Playback" panel, the "Settings" window, the status bar and the colour
// themes.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/app_state.h"
#include "app/edit_song.h"
#include "app/transport.h"
#include "app/ui/channel_scope.h"
#include "app/ui/control_flow.h"
#include "app/ui/layout.h"
#include "app/ui/panels.h"
#include "app/ui/sizes.h"
#include "app/ui/ui_scale.h"
#include "app/ui/vu_meter.h"
#include "audio/audio_backend.h"

namespace {

// Drawn for "No audio output" and for any status message that is not the current notice.
const ImVec4 kProblemColour(1.0f, 0.45f, 0.45f, 1.0f);
// Drawn for the status message only while it equals `state.statusNotice`.
const ImVec4 kNoticeColour(0.55f, 0.90f, 0.55f, 1.0f);

// Meters in font heights: the master meter's length and height, the channel
// meters' shortest length, longest length and height, and the status bar's.
constexpr float kMasterMeterEms = 3.75f;
constexpr float kMasterMeterHeightEms = 0.875f;
constexpr float kChannelMeterMinEms = 2.5f;
constexpr float kChannelMeterMaxEms = 5.625f;
constexpr float kChannelMeterHeightEms = 1.0f;  // tall enough for the scope drawn over it
// Label colours for a channel's "ChN": muted wins over solo when a channel is both.
const ImVec4 kMutedLabelColour(0.85f, 0.35f, 0.35f, 1.0f);
const ImVec4 kSoloLabelColour(0.90f, 0.80f, 0.25f, 1.0f);
constexpr float kStatusMeterEms = 3.125f;
constexpr float kStatusMeterHeightEms = 0.875f;
constexpr float kStatusMeterGapEms = 1.0f;
// The gap between groups on a line, in font heights.
constexpr float kWideGapEms = 1.25f;
// The Settings window's first width, in font heights.
constexpr float kSettingsWidthEms = 26.25f;

// A button with its key in the tooltip; true when pressed.
bool TransportButton(const char* label, const char* tooltip) {
    // The tooltip is set right after the button so ImGui attaches it to that button, the last item
    // drawn.
    const bool pressed = ImGui::Button(label);
    ImGui::SetItemTooltip("%s", tooltip);
    return pressed;
}

// Each button's width goes to `buttons.Next` before the button is drawn, and the two checkboxes go
// through their own ControlFlow, `switches`. The loop checkbox is the only control that reads song
// state here; the rest act through the transport calls or ControlEngine.
void DrawTransport(AppState& state, AudioBackend& audio) {
    ControlFlow buttons;
    // One button serves both ways: it reads "Play" while the backend is paused and "Pause"
    // otherwise, and either way it calls TogglePlayback.
    const char* playLabel = audio.paused ? "Play" : "Pause";
    buttons.Next(ButtonWidth(playLabel));
    if (TransportButton(playLabel, "Play or pause where the song is (Space).")) TogglePlayback(state);
    buttons.Next(ButtonWidth("Stop"));
    if (TransportButton("Stop", "Stop; every voice falls silent (F8).")) StopPlayback(state);
    buttons.Next(ButtonWidth("Restart"));
    // Restart has no key, so it uses a plain Button with its own tooltip, and it resets the engine
    // through ControlEngine rather than a transport call.
    if (ImGui::Button("Restart")) ControlEngine(state, [](TrackerEngine& e) { e.Reset(); });
    ImGui::SetItemTooltip("Jump back to the start of the song (order 0, row 0).");
    buttons.Next(ButtonWidth("Play song"));
    if (TransportButton("Play song", "Play the song from its start (F5).")) PlaySong(state);
    buttons.Next(ButtonWidth("Play pattern"));
    if (TransportButton("Play pattern", "Play the current pattern in a loop, from its first row (F6).")) {
        PlayPattern(state);
    }
    buttons.Next(ButtonWidth("Play from cursor"));
    if (TransportButton("Play from cursor",
                        "Play from the cursor's row of the current pattern, on through the order list (F7).")) {
        PlayFromCursor(state);
    }

    ControlFlow switches;
    switches.Next(CheckboxWidth("Follow"));
    ImGui::Checkbox("Follow", &state.editor.followPlayback);
    ImGui::SetItemTooltip("While the song plays, the Pattern editor shows the pattern and row played.");
    switches.Next(CheckboxWidth("Loop pattern"));
    // The checkbox edits a local copy read from PatternLoopOn every frame, and SetPatternLoop runs
    // only in the frame the checkbox reports a change.
    bool loop = PatternLoopOn(state);
    if (ImGui::Checkbox("Loop pattern", &loop)) SetPatternLoop(state, loop);
    ImGui::SetItemTooltip("Play the pattern playing again and again instead of going on (F6 starts one).");
}

// The channels' meters in as many columns as the panel's width holds, each
// "ChN" and its meter; the meters share what is left of the width. The
// engine meters kMeterChannels channels; the ones above share the first
// slot.
// A meter per channel with its scope over it while the song plays; a click
// mutes the channel, a right-click solos it.
void DrawChannelMeters(AppState& state, int channels, PlaybackPanelState& meters) {
    // Besides the missing engine, this guards std::clamp below, whose upper bound `channels` must
    // not fall below its lower bound 1.
    if (channels <= 0 || !state.engine) return;
    const TrackerEngine& engine = *state.engine;
    const AudioBackend* audio = state.audio;
    // Scopes are drawn only while a running backend is not paused; the meters are drawn
    // regardless.
    const bool playing = audio != nullptr && audio->running && !audio->paused.load();
    const PlaybackSnapshot snapshot = engine.Snapshot();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The label slot is sized for two digits once there are 10 or more channels, so "Ch10" lines
    // up with "Ch1".
    const float label = ImGui::CalcTextSize(channels >= 10 ? "Ch00" : "Ch0").x;
    // One spacing is added because n cells need only n-1 gaps: n cells of width c with spacing s
    // fill n*(c+s)-s, so dividing room by c+s counts them exactly.
    const float room = ImGui::GetContentRegionAvail().x + spacing;
    // The number of cells of the shortest meter that fit, kept between 1 and the channel count.
    // For example, with room 600, label 30, an inner gap of 4, a 40-pixel minimum meter and
    // spacing 8, fit is 600/82 = 7.
    const int fit =
        std::clamp(static_cast<int>(room / (label + InnerGap() + Em(kChannelMeterMinEms) + spacing)), 1, channels);
    // As few columns as make the same number of rows: 8 channels in rows of
    // 4 and 4 rather than 5 and 3.
    const int rows = (channels + fit - 1) / fit;
    // Rounding up twice balances the rows: 10 channels with fit 7 give 2 rows and then 5 columns,
    // rather than 7 and 3.
    const int columns = (channels + rows - 1) / rows;
    // Each column's share of the width, less its own gap.
    const float cell = room / static_cast<float>(columns) - spacing;
    const float left = ImGui::GetCursorPosX();
    // The meter gets what the cell leaves after the label, but never less than the minimum (a
    // narrow panel may overflow) or more than the maximum (a wide panel leaves space over).
    const float meter = std::clamp(cell - label - InnerGap(), Em(kChannelMeterMinEms), Em(kChannelMeterMaxEms));
    for (int i = 0; i < channels; ++i) {
        ImGui::PushID(i);
        // Column 0 starts a new line by itself; later columns are placed at their absolute x with
        // SameLine.
        const int column = i % columns;
        const float x = left + static_cast<float>(column) * (cell + spacing);
        if (column > 0) ImGui::SameLine(x);
        const bool muted = engine.IsChannelMuted(i);
        const bool solo = engine.IsChannelSolo(i);
        if (muted || solo) {
            ImGui::TextColored(muted ? kMutedLabelColour : kSoloLabelColour, "Ch%d", i + 1);
        } else {
            ImGui::Text("Ch%d", i + 1);
        }
        // The meter starts at a fixed offset from the column's left edge, so meters line up
        // whatever each label's own width.
        ImGui::SameLine(x + label + InnerGap());
        DrawVuMeter(engine.ChannelLevel(i), meters.channels[i < kMeterChannels ? i : 0], meter,
                    Em(kChannelMeterHeightEms));
        // The meter's rectangle, taken before anything else is drawn, is where the scope goes and
        // what the clicks below test.
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        // Only channels below kReportedChannels get a scope, and the snapshot's channel entry is
        // read only for them.
        if (playing && i < kReportedChannels)
            DrawChannelScope(state, snapshot.channels[static_cast<size_t>(i)], min, max, muted);
        // Each toggle reads the engine's current state inside the ControlEngine lambda, not the
        // `muted`/`solo` values read above; else-if lets only one button act in a frame.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
            ControlEngine(state, [i](TrackerEngine& e) { e.SetChannelMuted(i, !e.IsChannelMuted(i)); });
        } else if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
            ControlEngine(state, [i](TrackerEngine& e) { e.SetChannelSolo(i, !e.IsChannelSolo(i)); });
        }
        // The suffix repeats the label's colour in words: muted takes precedence over solo, as it
        // does for the label.
        ImGui::SetItemTooltip("Channel %d%s: a click mutes it, a right-click solos it.", i + 1,
                              muted  ? " (muted)"
                              : solo ? " (solo)"
                                     : "");
        ImGui::PopID();
    }
}

void DrawPlaybackContent(AppState& state, PlaybackPanelState& meters) {
    // Both a loaded song and an engine are needed, since the channel count below comes from
    // `state.doc.song`.
    if (!state.songLoaded() || !state.engine) {
        ImGui::TextDisabled("No file loaded.");
        return;
    }
    TrackerEngine& engine = *state.engine;

    // Without a backend there is no transport and no master meter, only a note; the position and
    // channel meters still show.
    if (AudioBackend* audio = state.audio) {
        DrawTransport(state, *audio);
        ControlFlow status;
        const char* audioText = audio->running ? "(audio: active)" : "(audio: UNAVAILABLE)";
        status.Next(ImGui::CalcTextSize(audioText).x);
        ImGui::TextDisabled("%s", audioText);
        status.Next(ImGui::CalcTextSize("Master").x + InnerGap() + Em(kMasterMeterEms), Em(kWideGapEms));
        ImGui::TextDisabled("Master");
        ImGui::SameLine(0.0f, InnerGap());
        // The limiter gain below 1 is passed to the meter as its last argument, alongside the
        // master level.
        const PlaybackSnapshot levels = engine.Snapshot();
        DrawVuMeter(levels.masterLevel, meters.master, Em(kMasterMeterEms), Em(kMasterMeterHeightEms),
                    levels.limiterGain < 1.0f);
    } else {
        ImGui::TextDisabled("(no audio backend)");
    }

    ImGui::Separator();
    // A fresh snapshot for the position line; the row is printed as two hex digits, for example 31
    // as "1F".
    const PlaybackSnapshot playing = engine.Snapshot();
    char position[48];
    char tempo[48];
    std::snprintf(position, sizeof(position), "Order: %d   Row: %02X", playing.order, playing.row);
    std::snprintf(tempo, sizeof(tempo), "Speed: %d   BPM: %d", playing.speed, playing.bpm);
    ControlFlow positionFlow;
    positionFlow.Next(ImGui::CalcTextSize(position).x);
    ImGui::TextUnformatted(position);
    positionFlow.Next(ImGui::CalcTextSize(tempo).x, Em(kWideGapEms));
    ImGui::TextUnformatted(tempo);
    ImGui::Separator();
    ImGui::TextDisabled("Channels:");
    DrawChannelMeters(state, state.doc.song->numChannels, meters);
}

// The device list is fetched only in frames where the combo is open, and a choice takes effect
// after EndCombo.
void DrawAudioDeviceSettings(AppState& state) {
    ImGui::TextDisabled("Audio device");
    AudioBackend* audio = state.audio;
    if (audio == nullptr) {
        ImGui::TextDisabled("No audio backend.");
        return;
    }
    // A width of -FLT_MIN stretches the combo to the window's right edge; the other full-width
    // fields in Settings do the same.
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##audiodevice", audio->deviceName.c_str())) {
        // The list is only shown while the combo is open, so it is fetched
        // afresh in exactly those frames.
        const std::vector<AudioDeviceInfo> devices = audio->EnumeratePlaybackDevices();
        // The optional tells "nothing picked this frame" apart from -1, which picks the default
        // device.
        std::optional<int> choice;  // a device index, -1 the default device
        if (ImGui::Selectable("Default", audio->deviceIndex == -1)) choice = -1;
        for (const AudioDeviceInfo& device : devices) {
            // IDs come from the device index, so two devices with the same name stay separate
            // items.
            ImGui::PushID(device.index);
            if (ImGui::Selectable(device.name.c_str(), device.index == audio->deviceIndex)) choice = device.index;
            ImGui::PopID();
        }
        ImGui::EndCombo();
        if (choice) {
            audio->SwitchToDevice(*choice);
            // The choice is kept by name, which outlasts the device's place in the list.
            const auto chosen = std::find_if(devices.begin(), devices.end(),
                                             [&](const AudioDeviceInfo& d) { return d.index == *choice; });
            // Picking "Default", or an index absent from the fetched list, stores an empty name.
            state.prefs.audioDevice = chosen != devices.end() ? chosen->name : std::string();
        }
    }
    ImGui::TextDisabled(audio->running ? "Status: running" : "Status: NOT RUNNING");
}

void DrawMixerSettings(AppState& state) {
    ImGui::TextDisabled("Mixer");
    if (!state.engine) {
        ImGui::TextDisabled("Load or create a song to access mixer settings.");
        return;
    }
    TrackerEngine& engine = *state.engine;

    // The mode is read from the engine each frame, so the preview text, the current item and the
    // cutoff's disabled state all follow the engine.
    const SoundMode sound = engine.Mode();
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##sound", ("Sound: " + std::string(SoundModeLabel(sound))).c_str())) {
        for (const SoundModeName& m : kSoundModeNames) {
            if (ImGui::Selectable(std::string(m.label).c_str(), m.mode == sound)) {
                // The preference and the engine are set together, so the saved mode matches what
                // is heard.
                state.prefs.mixer.soundMode = m.mode;
                ControlEngine(state, [&](TrackerEngine& e) { e.SetSoundMode(m.mode); });
            }
        }
        ImGui::EndCombo();
    }
    ImGui::SetItemTooltip("Linear: smooth interpolation. Clean: cubic interpolation, volume changes ramped.\n"
                          "Amiga 500 / 1200: Paula's steps with the model's output filter; E0x switches\n"
                          "the LED filter at its own cutoff.");

    // The slider edits a copy read from the engine; AlwaysClamp keeps typed values in range, and
    // the value is clamped again before it reaches the preferences and the engine.
    float volume = engine.MasterVolume();
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::SliderFloat("##mastervol", &volume, kMinMasterVolume, kMaxMasterVolume, "Master volume: %.2f",
                           ImGuiSliderFlags_AlwaysClamp)) {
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
    // In the Amiga modes the cutoff slider is shown but cannot be used; EndDisabled below must
    // pair with this call.
    ImGui::BeginDisabled(IsAmigaMode(sound));
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::SliderFloat("##filtercutoff", &cutoff, kMinFilterCutoffHz, kMaxFilterCutoffHz,
                           "Filter cutoff (E0x): %.0f Hz", ImGuiSliderFlags_AlwaysClamp)) {
        state.prefs.mixer.filterCutoffHz = std::clamp(cutoff, kMinFilterCutoffHz, kMaxFilterCutoffHz);
        ControlEngine(state, [&](TrackerEngine& e) { e.SetFilterCutoffHz(state.prefs.mixer.filterCutoffHz); });
    }
    ImGui::EndDisabled();
}

void DrawAutosaveSetting(AppState& state) {
    ImGui::TextDisabled("Crash recovery");
    int seconds = state.prefs.autosaveSeconds;
    // Built once: the slider is sized for the largest allowed number of seconds.
    static const std::string kWidestSeconds = std::to_string(settingsfile::kMaxAutosaveSeconds);
    ImGui::SetNextItemWidth(StepperWidth(kWidestSeconds.c_str()));
    // Steps of 10 seconds, or 60 with the fast step (Ctrl held).
    if (ImGui::InputInt("autosave every (s)##autosave", &seconds, 10, 60)) {
        // Clamped into 0..kMaxAutosaveSeconds; 0 turns autosave off, as the tooltip says.
        state.prefs.autosaveSeconds = std::clamp(seconds, 0, settingsfile::kMaxAutosaveSeconds);
    }
    ImGui::SetItemTooltip("Unsaved changes are kept aside this often, to be offered\n"
                          "back after a crash. 0 = never.");
}

// The pattern grid's highlighted rows: every so many rows, and more
// strongly every so many (0: none).
void DrawRowHighlightSettings(AppState& state) {
    // A pointer to a ViewState member lets the two fields share one loop body.
    struct Field {
        const char* label;
        int ViewState::*value;
        const char* tooltip;
    };
    const Field fields[] = {
        {"Highlight every##rowhl", &ViewState::rowHighlight,
         "A highlighted pattern row every so many rows (a beat); 0: none."},
        {"Stronger every##rowhl2", &ViewState::rowHighlightStrong,
         "A more strongly highlighted row every so many rows (a bar); 0: none."},
    };
    for (const Field& f : fields) {
        // Sized for two digits, which is wide enough while kMaxRowHighlight stays under 100.
        ImGui::SetNextItemWidth(StepperWidth("00"));
        // The field edits a copy, and ViewState takes only the clamped value.
        int value = state.view.*f.value;
        if (ImGui::InputInt(f.label, &value, 1, 4)) {
            state.view.*f.value = std::clamp(value, 0, settingsfile::kMaxRowHighlight);
        }
        ImGui::SetItemTooltip("%s", f.tooltip);
    }
}

void DrawSettingsContent(AppState& state) {
    static const char* const kThemeNames[] = {"Dark", "Classic Blue", "High Contrast"};
    // The combo's index is the enum's value, so a theme added after HighContrast without a name
    // here stops the build.
    static_assert(IM_ARRAYSIZE(kThemeNames) == static_cast<int>(ColorTheme::HighContrast) + 1, "a name per theme");

    DrawAudioDeviceSettings(state);

    ImGui::Spacing();
    ImGui::Separator();
    DrawMixerSettings(state);

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextDisabled("Appearance");
    ImGui::SetNextItemWidth(-FLT_MIN);
    int theme = static_cast<int>(state.view.colorTheme);
    // A new theme is applied at once, not at the next start.
    if (ImGui::Combo("##colortheme", &theme, kThemeNames, IM_ARRAYSIZE(kThemeNames))) {
        state.view.colorTheme = static_cast<ColorTheme>(theme);
        ApplyColorTheme(state.view.colorTheme);
    }
    DrawUiScaleSetting(state);
    DrawRowHighlightSettings(state);

    ImGui::Spacing();
    ImGui::Separator();
    DrawAutosaveSetting(state);

    ImGui::Spacing();
    ImGui::Separator();
    DrawMidiSettings(state);
}

}  // namespace

// Every call starts again from the library's dark style, so no colour from a previously applied
// theme is left behind; the chosen theme then overwrites only the slots it names.
void ApplyColorTheme(ColorTheme theme) {
    ImGuiStyle& style = ImGui::GetStyle();
    ImGui::StyleColorsDark(&style);
    // High Contrast frames buttons and fields; the others fill them.
    style.FrameBorderSize = theme == ColorTheme::HighContrast ? 1.0f : 0.0f;
    ImVec4* colors = style.Colors;
    // Alpha defaults to 1; only a few slots (ClassicBlue's popup and alternate rows, its border,
    // High Contrast's border and alternate rows) pass a lower one.
    auto set = [colors](ImGuiCol slot, float r, float g, float b, float a = 1.0f) {
        colors[slot] = ImVec4(r, g, b, a);
    };
    switch (theme) {
        case ColorTheme::ClassicBlue:
            // Blue throughout, light text; raised blue buttons on a navy ground.
            set(ImGuiCol_Text, 0.90f, 0.93f, 1.00f);
            set(ImGuiCol_TextDisabled, 0.55f, 0.62f, 0.78f);
            set(ImGuiCol_WindowBg, 0.07f, 0.10f, 0.20f);
            set(ImGuiCol_ChildBg, 0.06f, 0.09f, 0.18f);
            set(ImGuiCol_PopupBg, 0.08f, 0.11f, 0.22f, 0.98f);
            set(ImGuiCol_MenuBarBg, 0.10f, 0.16f, 0.32f);
            set(ImGuiCol_Border, 0.30f, 0.42f, 0.68f, 0.60f);
            set(ImGuiCol_TitleBg, 0.08f, 0.14f, 0.30f);
            set(ImGuiCol_TitleBgActive, 0.12f, 0.24f, 0.52f);
            set(ImGuiCol_Button, 0.20f, 0.38f, 0.70f);
            set(ImGuiCol_ButtonHovered, 0.28f, 0.48f, 0.84f);
            set(ImGuiCol_ButtonActive, 0.34f, 0.56f, 0.94f);
            set(ImGuiCol_Header, 0.17f, 0.32f, 0.60f);
            set(ImGuiCol_HeaderHovered, 0.24f, 0.42f, 0.76f);
            set(ImGuiCol_HeaderActive, 0.28f, 0.48f, 0.84f);
            set(ImGuiCol_FrameBg, 0.03f, 0.05f, 0.11f);
            set(ImGuiCol_FrameBgHovered, 0.08f, 0.12f, 0.24f);
            set(ImGuiCol_FrameBgActive, 0.10f, 0.16f, 0.32f);
            set(ImGuiCol_CheckMark, 0.55f, 0.80f, 1.00f);
            set(ImGuiCol_SliderGrab, 0.40f, 0.62f, 1.00f);
            set(ImGuiCol_SliderGrabActive, 0.55f, 0.75f, 1.00f);
            set(ImGuiCol_TableHeaderBg, 0.12f, 0.20f, 0.40f);
            set(ImGuiCol_TableRowBgAlt, 0.10f, 0.16f, 0.32f, 0.35f);
            set(ImGuiCol_Tab, 0.12f, 0.22f, 0.44f);
            set(ImGuiCol_TabActive, 0.20f, 0.38f, 0.70f);
            set(ImGuiCol_TabHovered, 0.28f, 0.48f, 0.84f);
            break;
        case ColorTheme::HighContrast:
            // White on black; every button and field framed in white, bright
            // marks, blue for what is hovered or chosen.
            set(ImGuiCol_Text, 1.00f, 1.00f, 1.00f);
            set(ImGuiCol_TextDisabled, 0.80f, 0.80f, 0.80f);
            set(ImGuiCol_WindowBg, 0.00f, 0.00f, 0.00f);
            set(ImGuiCol_ChildBg, 0.00f, 0.00f, 0.00f);
            set(ImGuiCol_PopupBg, 0.00f, 0.00f, 0.00f);
            set(ImGuiCol_MenuBarBg, 0.00f, 0.00f, 0.00f);
            set(ImGuiCol_Border, 1.00f, 1.00f, 1.00f, 0.85f);
            set(ImGuiCol_TitleBg, 0.00f, 0.00f, 0.00f);
            set(ImGuiCol_TitleBgActive, 0.00f, 0.25f, 0.60f);
            set(ImGuiCol_Button, 0.18f, 0.18f, 0.18f);
            set(ImGuiCol_ButtonHovered, 0.00f, 0.36f, 0.86f);
            set(ImGuiCol_ButtonActive, 0.00f, 0.50f, 1.00f);
            set(ImGuiCol_Header, 0.00f, 0.30f, 0.75f);
            set(ImGuiCol_HeaderHovered, 0.00f, 0.36f, 0.86f);
            set(ImGuiCol_HeaderActive, 0.00f, 0.50f, 1.00f);
            set(ImGuiCol_FrameBg, 0.00f, 0.00f, 0.00f);
            set(ImGuiCol_FrameBgHovered, 0.12f, 0.12f, 0.12f);
            set(ImGuiCol_FrameBgActive, 0.20f, 0.20f, 0.20f);
            set(ImGuiCol_CheckMark, 1.00f, 0.85f, 0.00f);
            // The value is written over the grab: white text needs a dark one.
            set(ImGuiCol_SliderGrab, 0.00f, 0.42f, 0.95f);
            set(ImGuiCol_SliderGrabActive, 0.00f, 0.55f, 1.00f);
            set(ImGuiCol_Separator, 0.85f, 0.85f, 0.85f);
            set(ImGuiCol_TableHeaderBg, 0.15f, 0.15f, 0.15f);
            set(ImGuiCol_TableBorderStrong, 0.85f, 0.85f, 0.85f);
            set(ImGuiCol_TableBorderLight, 0.55f, 0.55f, 0.55f);
            set(ImGuiCol_TableRowBgAlt, 1.00f, 1.00f, 1.00f, 0.08f);
            set(ImGuiCol_Tab, 0.00f, 0.20f, 0.50f);
            set(ImGuiCol_TabActive, 0.00f, 0.35f, 0.85f);
            set(ImGuiCol_TabHovered, 0.00f, 0.42f, 0.95f);
            break;
        case ColorTheme::Dark:  // the library's colours as they are
            break;
    }
    // Nothing shows through a panel, menu, dialog, tooltip or popup.
    for (const ImGuiCol slot : {ImGuiCol_WindowBg, ImGuiCol_PopupBg, ImGuiCol_MenuBarBg, ImGuiCol_TitleBg,
                                ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed}) {
        // This runs for every theme after the switch, so it also raises ClassicBlue's 0.98 popup
        // alpha to 1.
        colors[slot].w = 1.0f;
    }
}

void DrawPlaybackPanel(AppState& state, UiState& ui) {
    // The window's close button writes false into `showPlayback`, which hides the panel from the
    // next frame on.
    if (!state.view.showPlayback) return;
    SetNextPanelPlacement(ui.layout, "Playback");
    if (ImGui::Begin("Playback", &state.view.showPlayback)) DrawPlaybackContent(state, ui.playback);
    // End is called whether or not Begin returned true, as ImGui requires.
    ImGui::End();
}

void DrawSettingsWindow(AppState& state) {
    if (!state.view.showSettings) return;
    // Only the width is set, and only the first time; the zero height and AlwaysAutoResize let the
    // contents size the window.
    ImGui::SetNextWindowSize(ImVec2(Em(kSettingsWidthEms), 0.0f), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Settings", &state.view.showSettings,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
        DrawSettingsContent(state);
    }
    ImGui::End();
}

namespace {

// The length of the longest start of `text` that fits in `width` with "..."
// after it; never in the middle of a UTF-8 sequence.
int FittingLength(const char* text, float width) {
    // Room left once the ellipsis is reserved; if even the first character does not fit, the
    // result is 0.
    const float room = width - ImGui::CalcTextSize("...").x;
    const int length = static_cast<int>(std::strlen(text));
    float used = 0.0f;
    int fits = 0;
    // `end` runs one past the last byte, where `text[end]` is the terminator; the `end < length`
    // test keeps that last pass from being skipped.
    for (int end = 1; end <= length; ++end) {
        const auto byte = static_cast<unsigned char>(text[end]);
        // A byte of the form 10xxxxxx continues a character, so a cut is tried only before a lead
        // byte. For "héllo", é is two bytes: end 1 measures "h", end 2 is skipped, and end 3
        // measures "é" whole.
        if (end < length && (byte & 0xC0) == 0x80) continue;  // inside a character
        // Each character is measured on its own and the widths are summed; the loop stops at the
        // first one that overflows.
        used += ImGui::CalcTextSize(text + fits, text + end).x;
        if (used > room) break;
        fits = end;
    }
    return fits;
}

// The status line: the position and the master meter, the missing output and
// the message, on one line. The message comes first: where the line is too
// short for all of it, the position (which the Playback panel shows too)
// makes room, and a message longer than the whole line ends in "..." with
// all of it in a tooltip.
void DrawStatusContent(AppState& state, UiState& ui) {
    // Only a backend that exists but is not running counts; with no backend at all the warning is
    // not shown.
    const bool noOutput = state.audio != nullptr && !state.audio->running;
    const char* message = state.statusMessage.c_str();
    const float gap = Em(kWideGapEms);
    // Each optional part's width includes the gap before it, and an empty message has width 0.
    const float messageWidth = state.statusMessage.empty() ? 0.0f : gap + ImGui::CalcTextSize(message).x;
    const float outputWidth = noOutput ? gap + ImGui::CalcTextSize("No audio output").x : 0.0f;

    // "playing" means an engine with a loaded song, not that audio is running; it decides whether
    // the position and master meter are shown.
    const bool playing = state.engine && state.songLoaded();
    char position[96];
    if (playing) {
        const PlaybackSnapshot at = state.engine->Snapshot();
        std::snprintf(position, sizeof(position), "Order %d  Row %02X  Speed %d  BPM %d", at.order, at.row, at.speed,
                      at.bpm);
    } else {
        std::snprintf(position, sizeof(position), "No file loaded.");
    }
    const float meterWidth = playing ? Em(kStatusMeterGapEms) + Em(kStatusMeterEms) : 0.0f;
    const float room = ImGui::GetContentRegionAvail().x;
    // The position and meter go together: both show when everything fits or when there is no
    // message, and both are dropped when a message needs the room.
    const bool showPosition =
        ImGui::CalcTextSize(position).x + meterWidth + outputWidth + messageWidth <= room || messageWidth == 0.0f;

    bool first = true;
    // Only the first item drawn skips SameLine, so the line starts at the left edge whatever parts
    // are left out.
    auto next = [&first](float spacing) {
        if (!first) ImGui::SameLine(0.0f, spacing);
        first = false;
    };
    if (showPosition) {
        next(0.0f);
        ImGui::TextDisabled("%s", position);
        if (playing) {
            next(Em(kStatusMeterGapEms));
            const PlaybackSnapshot levels = state.engine->Snapshot();
            DrawVuMeter(levels.masterLevel, ui.statusBarMeter, Em(kStatusMeterEms), Em(kStatusMeterHeightEms),
                        levels.limiterGain < 1.0f);
        }
    }
    // Without an output nothing is heard, whatever the status line says.
    if (noOutput) {
        next(gap);
        ImGui::TextColored(kProblemColour, "No audio output");
    }
    if (messageWidth == 0.0f) return;
    next(gap);
    // The colour is chosen by comparing the message's text with the current notice.
    const ImVec4 colour = state.statusMessage == state.statusNotice ? kNoticeColour : kProblemColour;
    // The width left is measured after the gap is placed, so it is exactly what the message may
    // use.
    const float left = ImGui::GetContentRegionAvail().x;
    if (ImGui::CalcTextSize(message).x <= left) {
        ImGui::TextColored(colour, "%s", message);
        return;
    }
    // `%.*s` prints only the first FittingLength bytes, then the ellipsis; the whole message goes
    // in the tooltip.
    ImGui::TextColored(colour, "%.*s...", FittingLength(message, left), message);
    ImGui::SetItemTooltip("%s", message);
}

}  // namespace

void DrawStatusBar(AppState& state, UiState& ui) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float height = ui.layout.statusBarHeight;
    // The strip sits on the bottom edge of the viewport's work area, full width, at the height the
    // layout keeps for it.
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x, viewport->WorkPos.y + viewport->WorkSize.y - height));
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    // Half the usual vertical padding keeps the text inside the low strip.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(padding.x, 0.5f * padding.y));
    // The strip is lower than the library's smallest window (32 px).
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0.0f, 0.0f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus;
    const bool visible = ImGui::Begin("StatusBar", nullptr, flags);
    // All four style variables are popped right after Begin, which has already read them for this
    // window.
    ImGui::PopStyleVar(4);
    // End is called even when Begin returns false, as ImGui requires.
    if (visible) DrawStatusContent(state, ui);
    ImGui::End();
}
