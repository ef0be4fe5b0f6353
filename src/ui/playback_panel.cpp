// The "Playback" panel: the transport, where the song is, and a meter and
// scope for each channel.

#include <algorithm>
#include <cstdio>

#include <imgui.h>

#include "app/app_state.h"
#include "app/edit_song.h"
#include "app/transport.h"
#include "audio/audio_backend.h"
#include "ui/channel_scope.h"
#include "ui/control_flow.h"
#include "ui/layout.h"
#include "ui/panels.h"
#include "ui/sizes.h"
#include "ui/vu_meter.h"

namespace {

// Meters in font heights: the master meter's length and height, the channel
// meters' shortest length, longest length and height.
constexpr float kMasterMeterEms = 3.75f;
constexpr float kMasterMeterHeightEms = 0.875f;
constexpr float kChannelMeterMinEms = 2.5f;
constexpr float kChannelMeterMaxEms = 5.625f;
constexpr float kChannelMeterHeightEms = 1.0f;  // tall enough for the scope drawn over it
// When a channel is both muted and solo, the label takes the muted colour, and the tooltip reads
// "(muted)".
const ImVec4 kMutedLabelColour(0.85f, 0.35f, 0.35f, 1.0f);
const ImVec4 kSoloLabelColour(0.90f, 0.80f, 0.25f, 1.0f);

// A button with its key in the tooltip; true when pressed.
bool TransportButton(const char* label, const char* tooltip) {
    // SetItemTooltip applies to the last item drawn, so it must follow the Button directly.
    const bool pressed = ImGui::Button(label);
    ImGui::SetItemTooltip("%s", tooltip);
    return pressed;
}

// Each control is preceded by ControlFlow::Next with its width, which must be the width of the
// very label drawn. The first button reads "Play" while the audio is paused and "Pause" otherwise,
// so its width is measured from the label chosen.
void DrawTransport(AppState& state, AudioBackend& audio) {
    ControlFlow buttons;
    const char* playLabel = audio.paused ? "Play" : "Pause";
    buttons.Next(ButtonWidth(playLabel));
    if (TransportButton(playLabel, "Play or pause where the song is (Space).")) TogglePlayback(state);
    buttons.Next(ButtonWidth("Stop"));
    if (TransportButton("Stop", "Stop; every voice falls silent (F8).")) StopPlayback(state);
    buttons.Next(ButtonWidth("Restart"));
    // The engine is reset through ControlEngine. This button names no key, so it uses Button and
    // its own tooltip rather than TransportButton.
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
    // Copied into a local because Checkbox needs a bool it can write; SetPatternLoop runs only in
    // the frame the box is toggled.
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
    // Without an engine nothing is drawn. A missing audio backend only leaves `playing` false, so
    // no scopes are drawn.
    if (channels <= 0 || !state.engine) return;
    const TrackerEngine& engine = *state.engine;
    const AudioBackend* audio = state.audio;
    const bool playing = audio != nullptr && audio->running && !audio->paused.load();
    const PlaybackSnapshot snapshot = engine.Snapshot();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // With 10 or more channels every label's room is measured from a two-digit sample, so the
    // meters keep one x in every row.
    const float label = ImGui::CalcTextSize(channels >= 10 ? "Ch00" : "Ch0").x;
    // One spacing is added back because each cell below counts a trailing spacing, which the last
    // column does not need.
    const float room = ImGui::GetContentRegionAvail().x + spacing;
    // How many cells with a meter of its least length fit, clamped to 1..channels. Example: 8
    // channels and a fit of 5 give 2 rows, and so 4 columns.
    const int fit =
        std::clamp(static_cast<int>(room / (label + InnerGap() + Em(kChannelMeterMinEms) + spacing)), 1, channels);
    // As few columns as make the same number of rows: 8 channels in rows of
    // 4 and 4 rather than 5 and 3.
    const int rows = (channels + fit - 1) / fit;
    const int columns = (channels + rows - 1) / rows;
    // Example: a room of 600 with 4 columns and a spacing of 8 gives cells 142 wide.
    const float cell = room / static_cast<float>(columns) - spacing;
    const float left = ImGui::GetCursorPosX();
    // The meter takes the cell less its label and gap, held between the least and most lengths.
    // When even one cell does not fit, fit is 1 and the meter still takes its least length.
    const float meter = std::clamp(cell - label - InnerGap(), Em(kChannelMeterMinEms), Em(kChannelMeterMaxEms));
    for (int i = 0; i < channels; ++i) {
        // Gives the items drawn for each channel IDs of their own, as every channel draws the same
        // widgets.
        ImGui::PushID(i);
        const int column = i % columns;
        const float x = left + static_cast<float>(column) * (cell + spacing);
        // Column 0 starts a new line; the other columns are placed at an absolute x, so a row
        // breaks after every `columns` channels.
        if (column > 0) ImGui::SameLine(x);
        const bool muted = engine.IsChannelMuted(i);
        const bool solo = engine.IsChannelSolo(i);
        if (muted || solo) {
            ImGui::TextColored(muted ? kMutedLabelColour : kSoloLabelColour, "Ch%d", i + 1);
        } else {
            ImGui::Text("Ch%d", i + 1);
        }
        ImGui::SameLine(x + label + InnerGap());
        DrawVuMeter(engine.ChannelLevel(i), meters.channels[i < kMeterChannels ? i : 0], meter,
                    Em(kChannelMeterHeightEms));
        // The meter's rectangle is taken while it is still the last item, so the scope is drawn
        // over it. The kReportedChannels check keeps the index inside snapshot.channels.
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        if (playing && i < kReportedChannels)
            DrawChannelScope(state, snapshot.channels[static_cast<size_t>(i)], min, max, muted);
        // Both toggles read the engine's state inside ControlEngine, not the `muted` and `solo`
        // values read above.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
            ControlEngine(state, [i](TrackerEngine& e) { e.SetChannelMuted(i, !e.IsChannelMuted(i)); });
        } else if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
            ControlEngine(state, [i](TrackerEngine& e) { e.SetChannelSolo(i, !e.IsChannelSolo(i)); });
        }
        ImGui::SetItemTooltip("Channel %d%s: a click mutes it, a right-click solos it.", i + 1,
                              muted  ? " (muted)"
                              : solo ? " (solo)"
                                     : "");
        ImGui::PopID();
    }
}

void DrawPlaybackContent(AppState& state, PlaybackPanelState& meters) {
    // The rest of the panel dereferences state.engine and state.doc.song, so it stops here without
    // a song or an engine.
    if (!state.songLoaded() || !state.engine) {
        ImGui::TextDisabled("No file loaded.");
        return;
    }
    TrackerEngine& engine = *state.engine;

    if (AudioBackend* audio = state.audio) {
        DrawTransport(state, *audio);
        ControlFlow status;
        const char* audioText = audio->running ? "(audio: active)" : "(audio: UNAVAILABLE)";
        status.Next(ImGui::CalcTextSize(audioText).x);
        ImGui::TextDisabled("%s", audioText);
        // The label, the gap and the meter are passed as one width, so "Master" and its meter are
        // placed together.
        status.Next(ImGui::CalcTextSize("Master").x + InnerGap() + Em(kMasterMeterEms), Em(kWideGapEms));
        ImGui::TextDisabled("Master");
        ImGui::SameLine(0.0f, InnerGap());
        const PlaybackSnapshot levels = engine.Snapshot();
        // The last argument is true while the limiter's gain is below 1.
        DrawVuMeter(levels.masterTruePeak, meters.master, Em(kMasterMeterEms), Em(kMasterMeterHeightEms),
                    levels.limiterGain < 1.0f);
        // Times the output ran dry, beside the meter.
        char underruns[48];
        std::snprintf(underruns, sizeof(underruns), "Underruns: %llu",
                      static_cast<unsigned long long>(audio->Underruns()));
        status.Next(ImGui::CalcTextSize(underruns).x, Em(kWideGapEms));
        ImGui::TextDisabled("%s", underruns);
    } else {
        ImGui::TextDisabled("(no audio backend)");
    }

    ImGui::Separator();
    const PlaybackSnapshot playing = engine.Snapshot();
    // 48 bytes hold these texts with any int values; snprintf cuts anything longer.
    char position[48];
    char tempo[48];
    // The row is shown as two hexadecimal digits, so row 16 reads "10".
    std::snprintf(position, sizeof(position), "Order: %d   Row: %02X", playing.order, playing.row);
    std::snprintf(tempo, sizeof(tempo), "Speed: %d   BPM: %d", playing.speed, playing.bpm);
    ControlFlow positionFlow;
    positionFlow.Next(ImGui::CalcTextSize(position).x);
    ImGui::TextUnformatted(position);
    positionFlow.Next(ImGui::CalcTextSize(tempo).x, Em(kWideGapEms));
    ImGui::TextUnformatted(tempo);
    ImGui::Separator();
    ImGui::TextDisabled("Channels:");
    // The song's channel count may exceed kMeterChannels; DrawChannelMeters gives the extra
    // channels the first meter slot.
    DrawChannelMeters(state, state.doc.song->numChannels, meters);
}

}  // namespace

void DrawPlaybackPanel(AppState& state, UiState& ui) {
    // Checked before Begin, so a hidden panel creates no window at all.
    if (!state.view.showPlayback) return;
    SetNextPanelPlacement(ui.layout, "Playback");
    if (ImGui::Begin("Playback", &state.view.showPlayback)) DrawPlaybackContent(state, ui.playback);
    // End is called whether or not Begin returned true, as Dear ImGui requires.
    ImGui::End();
}
