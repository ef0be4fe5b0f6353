// The top strip: the song's state in one or two lines under the menus (and
// in the menu bar's free room): transport, position, tempo, pattern,
// octave, edit step, the current instrument with its name, edit mode and
// the level meter. Its groups go where the layout model put them.

#include "ui/regions/top_strip.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <imgui.h>

#include "app/edit_ops.h"
#include "app/transport.h"
#include "audio/audio_backend.h"
#include "song/note_label.h"
#include "ui/keys/key_help.h"
#include "ui/layout/layout.h"
#include "ui/layout/sizes.h"
#include "ui/regions/vu_meter.h"
#include "ui/screens/pattern/row_number.h"

namespace {

using screenlayout::StripGroup;

const ImVec4 kEditOnColour(0.70f, 0.22f, 0.18f, 1.0f);

const std::string kOctaveTooltip = "Octave of the bottom piano row. The highest note a MOD file\n"
                                   "keeps is " +
                                   NoteText(kHighestEntryNote) + ": keys above it enter " +
                                   NoteText(kHighestEntryNote) + ".";
const std::string kInstrumentTooltip = "Instrument written with the notes: 1-" + std::to_string(kMaxInstrumentNumber) +
                                       " (a MOD file has " + std::to_string(kSampleSlots) + "), 0 = none.";

// A button that does what a command's key does; its tooltip names the key.
bool TransportButton(const char* label, const char* tooltip, Command command) {
    const bool pressed = ImGui::Button(label);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) {
        ImGui::SetTooltip("%s.", WithKey(tooltip, command).c_str());
    }
    return pressed;
}

// "Label [value - +]", or "Label [value]" in the tight form; the value's
// field is as wide as `widest`. The wheel over the field turns the value.
void Stepper(const char* label, const char* id, int* value, const char* widest, const char* tooltip, bool tight) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SetItemTooltip("%s", tooltip);
    ImGui::SameLine(0.0f, InnerGap());
    ImGui::SetNextItemWidth(tight ? FieldWidth(widest) : StepperWidth(widest));
    ImGui::InputInt(id, value, tight ? 0 : 1, tight ? 0 : 10);
    const float wheel = ImGui::GetIO().MouseWheel;
    if (ImGui::IsItemHovered() && wheel != 0.0f) *value += wheel > 0.0f ? 1 : -1;
    ImGui::SetItemTooltip("%s\nThe wheel over the number turns it.", tooltip);
}

// The pattern shown. A number past the last pattern is made (with any
// between, empty, as one step) once the field is left or Enter is pressed,
// or the + button let go; held, + goes no further than one past the last.
void DrawPatternField(AppState& state, UiState& ui, bool tight) {
    const int last = static_cast<int>(state.doc.song->patterns.size()) - 1;
    int& asked = ui.stripPatternAsked;
    if (asked <= last) asked = -1;
    int value = asked >= 0 ? asked : state.editor.currentPattern;
    Stepper("Pat", "##Pattern", &value, "000",
            "Pattern shown in the pattern editor; a number past the last pattern makes it.", tight);
    // One more from a number past the last is the + button (typing a digit
    // makes ten times as much): it stays one past.
    if (asked >= 0 && value == asked + 1) value = asked;
    value = std::clamp(value, 0, kMaxPatterns - 1);
    if (value <= last) {
        asked = -1;
        if (value != state.editor.currentPattern) ShowPattern(state, value);
    } else {
        asked = value;
    }
    if (asked >= 0 && ImGui::IsItemDeactivated()) {
        ShowPattern(state, asked);
        asked = -1;
    }
}

void DrawTransport(AppState& state) {
    if (TransportButton(">Song", "Play the song from its start", Command::PlaySong)) PlaySong(state);
    ImGui::SameLine(0.0f, InnerGap());
    // Lit while the pattern playing loops (loop_pattern switches the loop alone).
    const bool looping = PatternLoopOn(state);
    if (looping) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    const std::string loopText =
        WithKey("Lit while the pattern playing loops; switch the loop without a restart", Command::LoopPattern);
    const std::string patternText = "Play the current pattern in a loop, from its first row";
    if (ImGui::Button(">Pat")) PlayPattern(state);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) {
        ImGui::SetTooltip("%s.\n%s.", WithKey(patternText, Command::PlayPattern).c_str(), loopText.c_str());
    }
    if (looping) ImGui::PopStyleColor();
    ImGui::SameLine(0.0f, InnerGap());
    if (TransportButton(">Row", "Play from the cursor's row of the current pattern, on through the order list",
                        Command::PlayFromCursor)) {
        PlayFromCursor(state);
    }
    ImGui::SameLine(0.0f, InnerGap());
    if (TransportButton("Stop", "Stop; every voice falls silent", Command::Stop)) StopPlayback(state);
}

void DrawPosition(const AppState& state, bool compact) {
    const PlaybackSnapshot playing = state.engine ? state.engine->Snapshot() : PlaybackSnapshot{};
    const int steps = static_cast<int>(state.doc.song->orders.size());
    char text[64];
    if (compact) {
        std::snprintf(text, sizeof(text), "%02d/%02d R%s", playing.order, steps,
                      RowNumber(state.view, playing.row).text);
    } else {
        std::snprintf(text, sizeof(text), "Pos %02d/%02d Pat %02d Row %s", playing.order, steps, playing.pattern,
                      RowNumber(state.view, playing.row).text);
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::SetItemTooltip("Where the song plays: order step (of the steps), pattern and row.");
}

void DrawTempo(const AppState& state) {
    const PlaybackSnapshot playing = state.engine ? state.engine->Snapshot() : PlaybackSnapshot{};
    ImGui::AlignTextToFramePadding();
    ImGui::Text("Spd %02d BPM %03d", playing.speed, playing.bpm);
    ImGui::SetItemTooltip("Speed (ticks a row) and tempo playing.");
}

void DrawInstrument(AppState& state, bool compact, bool tight) {
    const Song& song = *state.doc.song;
    const int index = state.editor.currentInstrument - 1;
    std::string name;
    if (index >= 0 && index < static_cast<int>(song.instruments.size()) &&
        !song.instruments[static_cast<size_t>(index)].samples.empty()) {
        name = song.instruments[static_cast<size_t>(index)].samples[0].name;
    }
    // The tight form has the name in the field's tooltip alone.
    const std::string tooltip = tight && !name.empty() ? "\"" + name + "\"\n" + kInstrumentTooltip : kInstrumentTooltip;
    Stepper("Ins", "##Instrument", &state.editor.currentInstrument, "00", tooltip.c_str(), tight);
    state.editor.currentInstrument = std::clamp(state.editor.currentInstrument, 0, kMaxInstrumentNumber);
    if (tight) return;
    ImGui::SameLine(0.0f, InnerGap());
    const size_t room = compact ? 8 : 22;
    if (name.size() > room) name.resize(room);
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("%s", name.empty() ? "-" : name.c_str());
}

void DrawEditMode(AppState& state, bool compact) {
    const bool editing = state.editor.editMode;
    const char* label =
        compact ? (editing ? "E###editmode" : "e###editmode") : (editing ? "EDIT###editmode" : "edit###editmode");
    if (editing) ImGui::PushStyleColor(ImGuiCol_Button, kEditOnColour);
    if (ImGui::Button(label)) state.editor.editMode = !editing;
    if (editing) ImGui::PopStyleColor();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) {
        ImGui::SetTooltip("%s: the piano and value keys write into the pattern.\n"
                          "Off, the piano keys only play notes.",
                          WithKey("Edit mode", Command::EditMode).c_str());
    }
}

void DrawMeter(const AppState& state, UiState& ui, bool compact) {
    const PlaybackSnapshot levels = state.engine ? state.engine->Snapshot() : PlaybackSnapshot{};
    const float width = ImGui::CalcTextSize(compact ? "0000" : "00000000").x;
    const float height = ImGui::GetFontSize() * 0.75f;
    const float y = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(y + 0.5f * (ImGui::GetFrameHeight() - height));
    DrawVuMeter(levels.masterTruePeak, ui.playback.master, width, height, levels.limiterGain < 1.0f);
    ImGui::SetItemTooltip("The output's level (true peak); red while the limiter holds it down.");
    // Beside it, the times the output ran dry.
    if (compact || state.audio == nullptr) return;
    ImGui::SameLine(0.0f, InnerGap());
    ImGui::SetCursorPosY(y + ImGui::GetStyle().FramePadding.y);
    const unsigned long long underruns = ui.playback.underrunsPlaying;
    if (underruns > 0) {
        ImGui::TextColored(kEditOnColour, "xrun %llu", underruns);
    } else {
        ImGui::TextDisabled("xrun 0");
    }
    ImGui::SetItemTooltip("Underruns while the song played: %llu (times the output ran dry and a gap was\n"
                          "heard). Edit > Settings shows all of them.",
                          underruns);
}

// Counts the output's underruns that come while the song plays: those are
// heard. (While it is paused the count stands still, and so does the picture.)
void CountUnderruns(const AppState& state, PlaybackPanelState& playback) {
    if (state.audio == nullptr) return;
    const uint64_t now = state.audio->Underruns();
    if (now < playback.underrunsRead) playback.underrunsRead = now;  // a new output counts from 0
    if (IsPlaying(state)) playback.underrunsPlaying += now - playback.underrunsRead;
    playback.underrunsRead = now;
}

void DrawGroup(StripGroup group, AppState& state, UiState& ui, screenlayout::StripForm form) {
    const bool compact = form != screenlayout::StripForm::Whole;
    const bool tight = form == screenlayout::StripForm::Tight;
    switch (group) {
        case StripGroup::Transport: DrawTransport(state); break;
        case StripGroup::Position: DrawPosition(state, compact); break;
        case StripGroup::Tempo: DrawTempo(state); break;
        case StripGroup::Pattern: DrawPatternField(state, ui, tight); break;
        case StripGroup::Octave:
            Stepper("Oct", "##Octave", &state.editor.octave, "0", kOctaveTooltip.c_str(), tight);
            state.editor.octave = std::clamp(state.editor.octave, 0, kHighestOctave);
            break;
        case StripGroup::Step:
            Stepper("Step", "##Edit step", &state.editor.editStep, "00",
                    "Edit step: rows the cursor moves after a value is entered.", tight);
            state.editor.editStep = std::clamp(state.editor.editStep, 0, kMaxEditStep);
            break;
        case StripGroup::Instrument: DrawInstrument(state, compact, tight); break;
        case StripGroup::EditMode: DrawEditMode(state, compact); break;
        case StripGroup::Meter: DrawMeter(state, ui, compact); break;
        case StripGroup::Count: break;
    }
}

// The groups of one line, each at the place the layout gave it; `origin`
// is the line's top left in window coordinates (y) and the window's left.
void DrawLine(int line, float y, AppState& state, UiState& ui) {
    const screenlayout::ScreenLayout& l = ui.layout.current;
    const float windowX = ImGui::GetWindowPos().x - ImGui::GetMainViewport()->Pos.x;
    for (int g = 0; g < screenlayout::kStripGroups; ++g) {
        const screenlayout::StripPlace place = l.strip[static_cast<size_t>(g)];
        if (place.line != line) continue;
        ImGui::SetCursorPos(ImVec2(place.x - windowX, y));
        ImGui::PushID(g);
        DrawGroup(static_cast<StripGroup>(g), state, ui, l.stripForm);
        ImGui::PopID();
    }
}

}  // namespace

void DrawTopStripInMenuBar(AppState& state, UiState& ui) {
    CountUnderruns(state, ui.playback);
    // Where the menus end: the next frame's layout flows the strip from there.
    ui.layout.menuWidth = ImGui::GetCursorPosX();
    if (!ui.layout.computed || !state.songLoaded()) return;
    DrawLine(0, ImGui::GetCursorPosY(), state, ui);
}

void DrawTopStrip(AppState& state, UiState& ui) {
    if (!ui.layout.computed || ui.layout.current.stripLines == 0 || !state.songLoaded()) return;
    SetNextPanelPlacement(ui.layout, kTopStripTitle);
    const ImVec2 pad(0.5f * ImGui::GetStyle().WindowPadding.x, 0.5f * ImGui::GetStyle().WindowPadding.y);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pad);
    const bool open = ImGui::Begin(kTopStripTitle, nullptr, kRegionFlags | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar();
    if (open) {
        const float line = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
        for (int i = 1; i <= ui.layout.current.stripLines; ++i) {
            DrawLine(i, pad.y + static_cast<float>(i - 1) * line, state, ui);
        }
    }
    ImGui::End();
}

const char* StripGroupWindow(const LayoutState& layout, screenlayout::StripGroup group) {
    return layout.current.strip[static_cast<size_t>(group)].line == 0 ? "##MainMenuBar" : kTopStripTitle;
}
