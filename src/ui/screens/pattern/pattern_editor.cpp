// The "Pattern editor" panel: control bar, pattern and row buttons, channel
// count, and the pattern grid with its channel headers. Only the rows in view
// are laid out, so a pattern of any length costs the same per frame.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <imgui.h>

#include "app/edit_ops.h"
#include "app/edit_song.h"
#include "app/transport.h"
#include "song/note_label.h"
#include "ui/keys/commands.h"
#include "ui/keys/key_help.h"
#include "ui/layout/layout.h"
#include "ui/layout/sizes.h"
#include "ui/panels.h"
#include "ui/regions/vu_meter.h"
#include "ui/screens/pattern/pattern_colours.h"
#include "ui/screens/pattern/pattern_editor_internal.h"
#include "ui/screens/pattern/row_number.h"
#include "ui/widgets/control_flow.h"
#include "ui/widgets/imgui_ext.h"

namespace patterneditor {

namespace {

// Labels of every byte value, made once: the grid formats many cells a frame.
struct LabelTables {
    char note[256][5];
    char instrument[256][4];
    LabelTables() {
        std::snprintf(note[0], sizeof(note[0]), "...");
        std::snprintf(instrument[0], sizeof(instrument[0]), "..");
        for (int v = 1; v < 256; ++v) {
            NoteLabel(static_cast<uint8_t>(v), note[v]);
            std::snprintf(instrument[v], sizeof(instrument[v]), "%02d", v);
        }
    }
};

const LabelTables& Labels() {
    static const LabelTables tables;
    return tables;
}

}  // namespace

void FormatCell(const Cell& cell, CellText& out) {
    static const char kHex[] = "0123456789ABCDEF";
    const LabelTables& labels = Labels();
    out.empty = cell.note == 0 && cell.instrument == 0 && cell.effect == 0 && cell.param == 0;
    std::memcpy(out.note, labels.note[cell.note], sizeof(out.note));
    std::memcpy(out.instrument, labels.instrument[cell.instrument], sizeof(out.instrument));
    if (out.empty) {
        out.effect[0] = '.';
        out.param[0] = out.param[1] = '.';
    } else {
        out.effect[0] = kHex[cell.effect & 15];
        out.param[0] = kHex[cell.param >> 4];
        out.param[1] = kHex[cell.param & 15];
    }
    out.effect[1] = '\0';
    out.param[2] = '\0';
}

void PreviewNote(AppState& state, PianoPreview& preview, int note, int instrument, int channel, int key) {
    if (!state.doc.song) return;
    const Song& song = *state.doc.song;
    if (instrument < 1 || instrument > static_cast<int>(song.instruments.size())) return;
    const Sample* sample = SlotSample(song, static_cast<size_t>(instrument - 1));
    if (sample == nullptr) return;
    pianopreview::Start(state, preview, *sample, note, channel, key, true);
}

}  // namespace patterneditor

namespace {

using patterneditor::Block;
using patterneditor::CellText;

// Sizes in font heights (they follow the UI scale and the zoom).
constexpr float kRowNumberEms = 1.8f;
constexpr float kChannelEms = 5.375f;  // the cell's own width; padding and border come on top
constexpr float kHeaderMeterEms = 1.75f;
constexpr float kHeaderMeterHeightEms = 0.8f;
constexpr float kEditFrameEms = 0.125f;
constexpr const char* kShiftUpLabel = "^##Shift^";
constexpr const char* kShiftDownLabel = "v##Shiftv";
constexpr float kMinZoom = 0.6f;
constexpr float kMaxZoom = 2.0f;
// The main window's height, in font heights, from which the pattern editor
// shows all of its controls on their own lines.
constexpr float kRoomyHeightEms = 52.0f;
// The compact channel header's meter: a strip along its foot.
constexpr float kStripMeterEms = 0.2f;
using patterneditor::kMaxChannels;

const ImU32 kPlayingRowColour = IM_COL32(60, 90, 60, 255);
const ImU32 kCursorColour = IM_COL32(125, 85, 195, 255);
// The line around the marked block.
constexpr float kBlockFrameEms = 0.09f;
const ImVec4 kMutedColour(0.75f, 0.2f, 0.2f, 1.0f);
const ImVec4 kSoloColour(0.75f, 0.65f, 0.1f, 1.0f);

const std::string kMaxChannelsTooltip = "Maximum " + std::to_string(kMaxEditorChannels) + " channels.";

const ImU32 kEditFrameColour = IM_COL32(215, 70, 60, 255);
const ImVec4 kEditOnColour(0.70f, 0.22f, 0.18f, 1.0f);
// The widest value the control bar's number fields show.
constexpr const char* kWidestControlValue = "000";

const std::string kOctaveTooltip = "Octave of the bottom piano row (- / = or F1 / F2). The highest note a MOD file\n"
                                   "keeps is " +
                                   NoteText(kHighestEntryNote) + ": keys above it enter " +
                                   NoteText(kHighestEntryNote) + ".";
const std::string kInstrumentTooltip = "Instrument written with the notes: 1-" + std::to_string(kMaxInstrumentNumber) +
                                       " (a MOD file has " + std::to_string(kSampleSlots) + "), 0 = none.";

// "Ch1", "Ch2", ...: made once, the grid names every column each frame.
struct ChannelNames {
    char name[kMaxChannels][8];
    ChannelNames() {
        for (int c = 0; c < kMaxChannels; ++c) std::snprintf(name[c], sizeof(name[c]), "Ch%d", c + 1);
    }
};

const char* ChannelName(int channel) {
    static const ChannelNames names;
    return names.name[channel];
}

int ClampInt(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

void Tooltip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// A button that is drawn greyed out and does nothing unless `enabled`.
bool GatedButton(const char* label, bool enabled, bool small) {
    ImGui::BeginDisabled(!enabled);
    const bool pressed = small ? ImGui::SmallButton(label) : ImGui::Button(label);
    ImGui::EndDisabled();
    return pressed && enabled;
}

int PatternRowCount(const AppState& state) {
    return static_cast<int>(state.doc.song->patterns[static_cast<size_t>(state.editor.currentPattern)].rows.size());
}

void ClampCursor(AppState& state) {
    const Song& song = *state.doc.song;
    state.editor.currentPattern = ClampInt(state.editor.currentPattern, 0, static_cast<int>(song.patterns.size()) - 1);
    state.editor.cursorChannel =
        ClampInt(state.editor.cursorChannel, 0, std::max(static_cast<int>(song.numChannels) - 1, 0));
    state.editor.cursorRow = ClampInt(state.editor.cursorRow, 0, std::max(PatternRowCount(state) - 1, 0));
    state.editor.cursorField = patterneditor::FieldAt(patterneditor::FieldIndex(state.editor.cursorField));
}

// Follows the song while it plays (with follow on): the pattern played is
// shown and the cursor is on the row played, so notes entered go there. True
// while it does. Otherwise the pattern of a new position is shown while the
// editor does not have the keyboard. The engine's position is read once per
// use: the audio thread moves it.
bool FollowPlayback(AppState& state, bool focused) {
    const TrackerEngine* engine = state.engine.get();
    const Song& song = *state.doc.song;
    if (engine == nullptr) return false;
    const PlaybackSnapshot playing = engine->Snapshot();
    if (state.editor.followPlayback && IsPlaying(state)) {
        state.editor.lastFollowedOrder = playing.order;
        if (playing.pattern < 0 || playing.pattern >= static_cast<int>(song.patterns.size())) return false;
        state.editor.currentPattern = playing.pattern;
        state.editor.cursorRow = playing.row;
        return true;
    }
    if (song.orders.empty()) return false;
    const int order = playing.order;
    if (order == state.editor.lastFollowedOrder) return false;
    if (state.editor.followPlayback && !focused && order >= 0 && order < static_cast<int>(song.orders.size())) {
        state.editor.currentPattern = song.orders[static_cast<size_t>(order)];
    }
    state.editor.lastFollowedOrder = order;
    return false;
}

int PlayingRow(const AppState& state) {
    const TrackerEngine* engine = state.engine.get();
    const Song& song = *state.doc.song;
    if (engine == nullptr) return -1;
    const PlaybackSnapshot playing = engine->Snapshot();
    if (playing.loopPattern) return playing.pattern == state.editor.currentPattern ? playing.row : -1;
    const int order = playing.order;
    if (order < 0 || order >= static_cast<int>(song.orders.size())) return -1;
    if (song.orders[static_cast<size_t>(order)] != state.editor.currentPattern) return -1;
    return playing.row;
}

// "Label [value - +]": the label before its field.
void LabelledInt(ControlFlow& flow, const char* label, const char* id, int* value, const char* tooltip = nullptr) {
    // The label is the part before "##" (a short one where space is short).
    const char* labelEnd = std::strstr(label, "##");
    const std::string shown = labelEnd != nullptr ? std::string(label, labelEnd) : std::string(label);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float fieldWidth = StepperWidth(kWidestControlValue);
    flow.Next(ImGui::CalcTextSize(shown.c_str()).x + style.ItemInnerSpacing.x + fieldWidth);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(shown.c_str());
    if (tooltip != nullptr) Tooltip(tooltip);
    ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
    ImGui::SetNextItemWidth(fieldWidth);
    ImGui::InputInt(id, value, 1, 100);
    if (tooltip != nullptr) Tooltip(tooltip);
}

// Whether the panel has the room to show every control on its own line:
// otherwise the less used ones go behind "More" and the labels are short, so
// the grid keeps its rows.
// On the screen the top strip and the Song menu hold the controls, and the
// grid is always compact.
bool Roomy(const UiState& ui) {
    return !ui.layout.computed && ImGui::GetMainViewport()->WorkSize.y >= Em(kRoomyHeightEms);
}

void DrawFollowAndZoom(AppState& state, ControlFlow& flow) {
    flow.Next(CheckboxWidth("Follow"));
    ImGui::Checkbox("Follow", &state.editor.followPlayback);
    Tooltip("While the song plays, show the pattern and row played\n"
            "(with edit mode on, the notes you enter go there).");

    const ImGuiStyle& style = ImGui::GetStyle();
    flow.Next(ImGui::CalcTextSize("Zoom - + 200%").x + 4.0f * style.FramePadding.x + 3.0f * style.ItemSpacing.x);
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("Zoom");
    ImGui::SameLine();
    if (ImGui::SmallButton("-##zoomout"))
        state.editor.patternZoom = std::max(kMinZoom, state.editor.patternZoom - 0.1f);
    ImGui::SameLine(0.0f, TightGap());
    if (ImGui::SmallButton("+##zoomin")) state.editor.patternZoom = std::min(kMaxZoom, state.editor.patternZoom + 0.1f);
    ImGui::SameLine();
    ImGui::TextDisabled("%.0f%%", state.editor.patternZoom * 100.0f);
}

void DrawPatternButtons(AppState& state);
void DrawChannelLine(AppState& state, patterneditor::PanelState& panel);
void DrawKeyHint();

void DrawControlBar(AppState& state, patterneditor::PanelState& panel, bool roomy) {
    const int patternCount = static_cast<int>(state.doc.song->patterns.size());
    ControlFlow flow;
    const char* editLabel = state.editor.editMode ? "Edit: on###editmode" : "Edit: off###editmode";
    flow.Next(ButtonWidth(editLabel));
    const bool editing = state.editor.editMode;
    if (editing) ImGui::PushStyleColor(ImGuiCol_Button, kEditOnColour);
    if (ImGui::Button(editLabel)) state.editor.editMode = !editing;
    if (editing) ImGui::PopStyleColor();
    Tooltip((WithKey("Edit mode", Command::EditMode) + ": the piano and value keys write into the pattern.\n"
                                                       "Off, the piano keys only play notes and nothing is written.")
                .c_str());

    LabelledInt(flow, roomy ? "Pattern" : "Pat##short", "##Pattern", &state.editor.currentPattern, "Pattern shown");
    LabelledInt(flow, roomy ? "Octave" : "Oct##short", "##Octave", &state.editor.octave, kOctaveTooltip.c_str());
    LabelledInt(flow, roomy ? "Instrument" : "Ins##short", "##Instrument", &state.editor.currentInstrument,
                kInstrumentTooltip.c_str());
    LabelledInt(flow, roomy ? "Edit step" : "Step##short", "##Edit step", &state.editor.editStep,
                "Edit step: rows the cursor moves after a value is entered.");
    state.editor.currentPattern = ClampInt(state.editor.currentPattern, 0, patternCount - 1);
    state.editor.octave = ClampInt(state.editor.octave, 0, kHighestOctave);
    state.editor.currentInstrument = ClampInt(state.editor.currentInstrument, 0, kMaxInstrumentNumber);
    state.editor.editStep = ClampInt(state.editor.editStep, 0, kMaxEditStep);

    if (roomy) {
        DrawFollowAndZoom(state, flow);
        DrawPatternButtons(state);
        DrawChannelLine(state, panel);
        DrawKeyHint();
        return;
    }
    // The rest behind one button, and the keys behind "(?)".
    flow.Next(ButtonWidth("More...") + ImGui::CalcTextSize("(?)").x + ImGui::GetStyle().ItemSpacing.x);
    if (ImGui::Button("More...")) ImGui::OpenPopup("##more");
    Tooltip("Follow and zoom; new, duplicate and delete patterns; insert and delete rows; add and remove channels.");
    ImGui::SameLine();
    ImGui::TextDisabled("(?)");
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip) && ImGui::BeginTooltip()) {
        ImGui::TextUnformatted(PatternKeyHint());
        ImGui::Separator();
        DrawKeyList();
        ImGui::EndTooltip();
    }
    if (ImGui::BeginPopup("##more")) {
        ControlFlow popupFlow;
        DrawFollowAndZoom(state, popupFlow);
        DrawPatternButtons(state);
        DrawChannelLine(state, panel);
        ImGui::EndPopup();
    }
}

void DrawPatternButtons(AppState& state) {
    ControlFlow flow;
    flow.Next(ButtonWidth("New pattern"));
    if (ImGui::Button("New pattern")) AddPattern(state);
    flow.Next(ButtonWidth("Duplicate pattern"));
    if (ImGui::Button("Duplicate pattern")) DuplicatePattern(state);
    const bool canDelete = CanDeleteLastPattern(state);
    flow.Next(ButtonWidth("Delete pattern"));
    if (GatedButton("Delete pattern", canDelete, false)) DeleteLastPattern(state);
    if (!canDelete) {
        Tooltip("Only the LAST pattern can be deleted, and only if it's not\n"
                "used in the order list (avoids renumbering the whole list).");
    }

    // A wider gap sets the row buttons apart from the pattern buttons.
    flow.Next(ButtonWidth("Insert row"), 2.0f * ImGui::GetStyle().ItemSpacing.x);
    if (ImGui::Button("Insert row")) InsertPatternRow(state, state.editor.currentPattern, state.editor.cursorRow);
    Tooltip("Inserts a blank row at the cursor, shifting the rest down; the last row is pushed out\n"
            "(a pattern holds 64 rows). Shortcut: Ctrl+Insert.");
    flow.Next(ButtonWidth("Delete row"));
    if (ImGui::Button("Delete row")) DeletePatternRow(state, state.editor.currentPattern, state.editor.cursorRow);
    Tooltip("Removes the row at the cursor, shifting the rest up; an empty row comes in at the end.\n"
            "Shortcut: Ctrl+Backspace.");
}

// Whether the last channel can go depends on every cell of that channel in
// every pattern, too much to scan each frame in a long pattern. The answer
// is kept until the song changes (its revision moves on).
bool CanRemoveLastChannelCached(const AppState& state, patterneditor::RemoveRuleCache& cache) {
    if (cache.state != &state || cache.revision != state.doc.revision) {
        cache = patterneditor::RemoveRuleCache{&state, state.doc.revision, CanRemoveLastChannel(state)};
    }
    return cache.allowed;
}

void DrawChannelLine(AppState& state, patterneditor::PanelState& panel) {
    ImGui::AlignTextToFramePadding();
    ImGui::Text("Channels: %d", static_cast<int>(state.doc.song->numChannels));
    ImGui::SameLine();
    const bool canAdd = CanAddChannel(state);
    if (GatedButton("+##addch", canAdd, true)) AddChannel(state);
    if (!canAdd) Tooltip(kMaxChannelsTooltip.c_str());
    ImGui::SameLine();
    const bool canRemove = CanRemoveLastChannelCached(state, panel.removeRule);
    if (GatedButton("-##removech", canRemove, true)) RemoveLastChannel(state);
    if (!canRemove) {
        Tooltip("Can only remove the LAST channel, and only if it's empty\n"
                "across all patterns (avoids silently discarding data).");
    }
}

// The short key hint; hovered, it lists every key of the pattern editor.
void DrawKeyHint() {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("%s", PatternKeyHint());
    ImGui::PopTextWrapPos();
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip) || !ImGui::BeginTooltip()) return;
    DrawKeyList();
    ImGui::EndTooltip();
}

// Widths of the four fields and the offsets at which they start in a cell.
struct FieldLayout {
    float width[4];
    float offset[4];
    float total;
    float lineHeight;
};

FieldLayout MeasureFields() {
    FieldLayout f{};
    f.width[0] = ImGui::CalcTextSize("C#0").x;
    f.width[1] = ImGui::CalcTextSize("00").x;
    f.width[2] = ImGui::CalcTextSize("0").x;
    f.width[3] = f.width[1];
    // A character between note, instrument and effect; the effect and its
    // value side by side ("C-3 05 C20").
    const float gap = ImGui::CalcTextSize(" ").x;
    const float gaps[4] = {gap, gap, 0.0f, 0.0f};
    float x = 0.0f;
    for (int i = 0; i < 4; ++i) {
        f.offset[i] = x;
        x += f.width[i] + gaps[i];
    }
    f.total = x;
    f.lineHeight = ImGui::GetTextLineHeight();
    return f;
}

void DrawChannelHeader(AppState& state, int channel, float& meter, bool roomy) {
    TrackerEngine* engine = state.engine.get();
    ImGui::PushID(channel);
    const ImVec2 headerTop = ImGui::GetCursorScreenPos();
    if (roomy) ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(ChannelName(channel));
    ImGui::SameLine();

    const bool muted = engine != nullptr && engine->IsChannelMuted(channel);
    if (muted) ImGui::PushStyleColor(ImGuiCol_Button, kMutedColour);
    const bool mutePressed = ImGui::SmallButton("M");
    if (muted) ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Mute channel %d", channel + 1);
    if (mutePressed) {
        ControlEngine(state, [&](TrackerEngine& e) { e.SetChannelMuted(channel, !e.IsChannelMuted(channel)); });
    }

    ImGui::SameLine(0.0f, TightGap());
    const bool solo = engine != nullptr && engine->IsChannelSolo(channel);
    if (solo) ImGui::PushStyleColor(ImGuiCol_Button, kSoloColour);
    const bool soloPressed = ImGui::SmallButton("S");
    if (solo) ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Solo channel %d", channel + 1);
    if (soloPressed) {
        ControlEngine(state, [&](TrackerEngine& e) { e.SetChannelSolo(channel, !e.IsChannelSolo(channel)); });
    }

    const float level = engine != nullptr ? engine->ChannelLevel(channel) : 0.0f;
    if (!roomy) {
        // One line: the meter is a strip along the header's foot, and the
        // shifts are in the header's menu (right-click).
        const float bottom = ImGui::GetItemRectMax().y + 0.5f * ImGui::GetStyle().CellPadding.y;
        const float width = ImGui::GetItemRectMax().x - headerTop.x;
        ImVec2 keep = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(headerTop.x, bottom - Em(kStripMeterEms)));
        DrawVuMeter(level, meter, width, Em(kStripMeterEms));
        ImGui::SetCursorScreenPos(keep);
        if (ImGui::BeginPopupContextItem("##channel", ImGuiPopupFlags_MouseButtonRight)) {
            if (ImGui::MenuItem("Shift up one row")) ShiftChannel(state, state.editor.currentPattern, channel, -1);
            if (ImGui::MenuItem("Shift down one row")) ShiftChannel(state, state.editor.currentPattern, channel, 1);
            ImGui::EndPopup();
        }
        ImGui::PopID();
        return;
    }
    // Second line: the meter and the buttons that shift the channel's cells.
    DrawVuMeter(level, meter, Em(kHeaderMeterEms), Em(kHeaderMeterHeightEms));
    ImGui::SameLine(0.0f, InnerGap());
    if (ImGui::SmallButton(kShiftUpLabel)) ShiftChannel(state, state.editor.currentPattern, channel, -1);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Shift this channel's data up by one row (this pattern)");
    ImGui::SameLine(0.0f, TightGap());
    if (ImGui::SmallButton(kShiftDownLabel)) ShiftChannel(state, state.editor.currentPattern, channel, 1);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Shift this channel's data down by one row (this pattern)");
    ImGui::PopID();
}

// A header meter that is off view still decays, so it shows no stale level
// when it scrolls back in.
void DecayHiddenMeter(const AppState& state, int channel, float& meter) {
    DecayMeter(state.engine ? state.engine->ChannelLevel(channel) : 0.0f, meter);
}

void PreviewCellNote(AppState& state, PianoPreview& preview, const Cell& cell, int channel) {
    patterneditor::PreviewNote(state, preview, cell.note,
                               cell.instrument != 0 ? cell.instrument : state.editor.currentInstrument, channel);
}

void InstrumentTooltip(const AppState& state, int instrument) {
    const Song& song = *state.doc.song;
    if (instrument > static_cast<int>(song.instruments.size()) ||
        song.instruments[static_cast<size_t>(instrument - 1)].samples.empty()) {
        ImGui::SetTooltip("Instrument %d: (empty slot)", instrument);
        return;
    }
    const std::string& name = song.instruments[static_cast<size_t>(instrument - 1)].samples[0].name;
    ImGui::SetTooltip("Instrument %d: %s", instrument, name.empty() ? "(unnamed)" : name.c_str());
}

// Scroll offset that shows the span [top, bottom) (content coordinates below
// the frozen header) inside a view of `view` pixels, moving as little as
// possible from `scroll`.
float ScrollToShow(float scroll, float top, float bottom, float view) {
    if (bottom - scroll > view) scroll = bottom - view;
    if (top < scroll) scroll = top;
    return std::max(scroll, 0.0f);
}

struct GridRequest {
    bool revealCursor = false;
    bool revealChannel = false;
    int playingRow = -1;
    bool playing = false;  // the song plays (not stopped or paused)
    bool followPlaying = false;
    bool roomy = true;  // see Roomy()
    // The row kept in the middle of the view, or -1 (the setting is off).
    int centreRow = -1;
};

// Rows of the mouse wheel's notch when the cursor stays in the middle (the
// wheel moves the cursor then).
constexpr int kWheelRows = 4;

// The room before the first row and after the last when the cursor row is
// kept in the middle, in rows: enough that either end reaches the middle of
// a view of `viewHeight`.
int EdgeRows(float viewHeight, float rowHeight) {
    return static_cast<int>(std::ceil(0.5f * viewHeight / rowHeight)) + 1;
}

void DrawGrid(AppState& state, patterneditor::PanelState& panel, PianoPreview& preview, bool focused,
              const GridRequest& request) {
    Song& song = *state.doc.song;
    const Pattern& pattern = song.patterns[static_cast<size_t>(state.editor.currentPattern)];
    const int rowCount = static_cast<int>(pattern.rows.size());
    const int channels = std::min(static_cast<int>(song.numChannels), kMaxChannels);

    const ImGuiTableFlags flags =
        ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY | ImGuiTableFlags_ScrollX;
    // Short of room, rows are as close as the text allows.
    const bool roomy = request.roomy;
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(style.CellPadding.x, roomy ? style.CellPadding.y : 0.0f));
    const FieldLayout fields = MeasureFields();
    const float rowHeight = fields.lineHeight + 2.0f * style.CellPadding.y;
    // Kept in the middle: empty rows before and after the pattern let its
    // ends reach the middle, and the view is scrolled there before the
    // table is drawn, so the frame shows it where it belongs (the height of
    // the rows in view is last frame's, or at first the room left).
    const bool centred = request.centreRow >= 0 && request.centreRow < rowCount;
    const float rowsView =
        panel.rowsViewHeight > 0.0f ? panel.rowsViewHeight : ImGui::GetContentRegionAvail().y - 2.0f * rowHeight;
    const int edge = centred ? EdgeRows(std::max(rowsView, rowHeight), rowHeight) : 0;
    if (centred) {
        const float middle = (static_cast<float>(edge + request.centreRow) + 0.5f) * rowHeight;
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, std::max(middle - 0.5f * rowsView, 0.0f)));
    }
    if (!ImGui::BeginTable("pattern", channels + 1, flags)) {
        ImGui::PopStyleVar();
        return;
    }
    const imguiext::CurrentTable table;

    // Fixed widths; a column only grows when its content would be cut off
    // (four-digit row numbers, zoom above 100 %).
    const RowNumberText widestRow = RowNumber(state.view, std::max(rowCount - 1, 0));
    const char* rowLabel = widestRow.text;
    const float pad = 2.0f * table.CellPaddingX();
    const float rowWidth = std::max(Em(kRowNumberEms), ImGui::CalcTextSize(rowLabel).x + pad);
    const float headerLine1 = ImGui::CalcTextSize("Ch99").x + style.ItemSpacing.x + ImGui::CalcTextSize("M").x +
                              ImGui::CalcTextSize("S").x + 4.0f * style.FramePadding.x + TightGap();
    const float headerLine2 = Em(kHeaderMeterEms) + InnerGap() + ImGui::CalcTextSize(kShiftUpLabel, nullptr, true).x +
                              ImGui::CalcTextSize(kShiftDownLabel, nullptr, true).x + 4.0f * style.FramePadding.x +
                              TightGap();
    const float channelWidth = std::max({Em(kChannelEms), fields.total, headerLine1, roomy ? headerLine2 : 0.0f});

    ImGui::TableSetupScrollFreeze(1, 1);
    ImGui::TableSetupColumn("##row", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize, rowWidth);
    for (int c = 0; c < channels; ++c) {
        ImGui::TableSetupColumn(ChannelName(c), ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize,
                                channelWidth);
    }
    table.SetColumnWidth(0, rowWidth);
    for (int c = 1; c <= channels; ++c) table.SetColumnWidth(c, channelWidth);

    // Header row: channel name, mute, solo, meter; shift buttons below.
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
    for (int c = 0; c < channels; ++c) {
        if (ImGui::TableSetColumnIndex(c + 1)) {
            DrawChannelHeader(state, c, panel.meters[c], roomy);
        } else {
            DecayHiddenMeter(state, c, panel.meters[c]);
        }
    }

    const bool selection = state.editor.selectionActive;
    const Block block = patterneditor::SelectionBlock(state);
    const bool hovered = ImGui::IsWindowHovered();
    const bool clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    const ImU32 greyColour = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const PatternColours colours = PatternColoursFor(state.view.colorTheme);
    const int beat = state.view.rowHighlight;
    const int bar = state.view.rowHighlightStrong;
    ImFont* font = ImGui::GetFont();
    const float fontSize = ImGui::GetFontSize();

    bool fieldHovered = false;
    // Before the first row and after the last: room, drawn as nothing, in
    // two rows each side: the rows keep their shading, the line between the
    // two before lies under the channel heads, and the last row asked for
    // has a row's height.
    const ImU32 outsideColour = ImGui::GetColorU32(ImGuiCol_WindowBg);
    const auto outside = [&](float height) {
        ImGui::TableNextRow(0, height);
        ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, outsideColour);
        ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg1, outsideColour);
    };
    if (edge > 0) {
        outside(0.0f);
        outside(static_cast<float>(edge) * rowHeight);
    }
    ImGuiListClipper clipper;
    clipper.Begin(rowCount, rowHeight);
    const float firstRowY = clipper.StartPosY - static_cast<float>(edge) * rowHeight;
    while (clipper.Step()) {
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            ImGui::TableNextRow(0, rowHeight);
            // The row played, else the cursor's (with the keyboard here or
            // not: the row a note would go to stays in sight); where the
            // song stands while it is stopped, but on the cursor's row.
            if (r == request.playingRow && (request.playing || r != state.editor.cursorRow)) {
                ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, kPlayingRowColour);
            } else if (r == state.editor.cursorRow) {
                ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, colours.cursorRow);
            } else if (bar > 0 && r % bar == 0) {
                ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, colours.barRow);
            } else if (beat > 0 && r % beat == 0) {
                ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, colours.beatRow);
            }
            ImDrawList* draw = table.DrawList();
            if (ImGui::TableSetColumnIndex(0)) {
                draw->AddText(font, fontSize, ImGui::GetCursorScreenPos(), greyColour, RowNumber(state.view, r).text);
                imguiext::ItemSize(ImVec2(0.0f, fields.lineHeight));
            }
            const PatternRow& row = pattern.rows[static_cast<size_t>(r)];
            const int cellCount = std::min(channels, static_cast<int>(row.cells.size()));
            for (int c = 0; c < cellCount; ++c) {
                if (!ImGui::TableSetColumnIndex(c + 1)) continue;
                const Cell& cell = row.cells[static_cast<size_t>(c)];
                const ImVec2 pos = ImGui::GetCursorScreenPos();
                if (selection && r >= block.row0 && r <= block.row1 && c >= block.channel0 && c <= block.channel1) {
                    ImGui::TableSetBgColor(ImGuiTableBgTarget_CellBg, colours.selection);
                    // The block's edges, so it stands out on highlighted
                    // rows as on the others.
                    const float top = pos.y - style.CellPadding.y + 0.5f;
                    const float bottom = top + rowHeight - 1.0f;
                    const float left = table.ColumnMinX(c + 1) + 0.5f;
                    const float right = table.ColumnMaxX(c + 1) - 0.5f;
                    const float thick = std::max(1.0f, Em(kBlockFrameEms));
                    if (c == block.channel0)
                        draw->AddLine(ImVec2(left, top), ImVec2(left, bottom), colours.frame, thick);
                    if (c == block.channel1)
                        draw->AddLine(ImVec2(right, top), ImVec2(right, bottom), colours.frame, thick);
                    if (r == block.row0) draw->AddLine(ImVec2(left, top), ImVec2(right, top), colours.frame, thick);
                    if (r == block.row1)
                        draw->AddLine(ImVec2(left, bottom), ImVec2(right, bottom), colours.frame, thick);
                }
                CellText text;
                patterneditor::FormatCell(cell, text);
                const char* parts[4] = {text.note, text.instrument, text.effect, text.param};
                if (focused && r == state.editor.cursorRow && c == state.editor.cursorChannel) {
                    const int f = patterneditor::FieldIndex(state.editor.cursorField);
                    float x = pos.x + fields.offset[f];
                    float w = ImGui::CalcTextSize(parts[f]).x;
                    // Halfway through an effect, the parameter's low digit.
                    if (patternedit::OnParameterLowDigit(state)) {
                        const float high = ImGui::CalcTextSize(parts[f], parts[f] + 1).x;
                        x += high;
                        w -= high;
                    }
                    draw->AddRectFilled(ImVec2(x, pos.y), ImVec2(x + w, pos.y + fields.lineHeight), kCursorColour);
                }
                // Each field in its colour; a field holding nothing in the
                // colour of the dots.
                const bool noEffect = cell.effect == 0 && cell.param == 0;
                const ImU32 fieldColours[4] = {cell.note != 0 ? colours.note : colours.empty,
                                               cell.instrument != 0 ? colours.instrument : colours.empty,
                                               noEffect ? colours.empty : colours.effect,
                                               noEffect ? colours.empty : colours.param};
                for (int f = 0; f < 4; ++f) {
                    draw->AddText(font, fontSize, ImVec2(pos.x + fields.offset[f], pos.y), fieldColours[f], parts[f]);
                }
                imguiext::ItemSize(ImVec2(fields.total, fields.lineHeight));

                if (!hovered) continue;
                // Each field takes the mouse from its left edge to the next
                // field; the first and last reach the cell's edges.
                const float top = pos.y - style.CellPadding.y;
                const float bottom = top + rowHeight;
                for (int f = 0; f < 4; ++f) {
                    const float x0 = f == 0 ? table.ColumnMinX(c + 1) : pos.x + fields.offset[f];
                    const float x1 = f == 3 ? table.ColumnMaxX(c + 1) : pos.x + fields.offset[f + 1];
                    if (!ImGui::IsMouseHoveringRect(ImVec2(x0, top), ImVec2(x1, bottom))) continue;
                    fieldHovered = true;
                    if (clicked) {
                        // The fields take the mouse like items, which keeps
                        // ImGui from focusing the window on its own: a click
                        // gives the editor the keyboard here.
                        table.Focus();
                        state.editor.cursorField = patterneditor::FieldAt(f);
                        state.editor.cursorRow = r;
                        state.editor.cursorChannel = c;
                        state.editor.selectionActive = false;
                        patternedit::EndEffectTyping(state);
                        if (f == 0 && !text.empty && cell.note != kNoteOff) PreviewCellNote(state, preview, cell, c);
                    }
                    if (f == 1 && !text.empty && cell.instrument != 0) InstrumentTooltip(state, cell.instrument);
                }
            }
        }
    }
    clipper.End();
    if (edge > 0) {
        outside(static_cast<float>(edge - 1) * rowHeight);
        outside(rowHeight);
    }
    // The fields take the mouse like items do, so that pressing on one and
    // dragging does not move the window.
    if (fieldHovered) imguiext::SetHoveredItem(ImGui::GetID("##cells"));

    // Scrolling, in content coordinates: row r spans [r * h, (r + 1) * h)
    // below the frozen header, which covers the top `headerHeight` pixels.
    const ImVec2 viewPos = table.Pos();
    const ImVec2 viewScroll = table.Scroll();
    const ImVec2 viewMax = table.InnerMax();
    const float headerHeight = firstRowY - (viewPos.y - viewScroll.y);
    const float viewHeight = viewMax.y - viewPos.y - headerHeight;
    const float viewBefore = panel.rowsViewHeight;
    panel.rowsViewHeight = viewHeight;
    if (centred) {
        // Scrolled before the table was drawn; a view that changed its
        // height is put right from the next frame on.
        if (viewHeight > 0.0f && viewHeight != viewBefore) {
            const float middle = (static_cast<float>(edge + request.centreRow) + 0.5f) * rowHeight;
            table.SetScrollY(std::max(middle - 0.5f * viewHeight, 0.0f));
        }
        // The wheel moves the cursor (the view follows it).
        const float wheel = ImGui::GetIO().MouseWheel;
        if (hovered && wheel != 0.0f && !ImGui::GetIO().KeyShift && !ImGui::GetIO().KeyCtrl) {
            const int rows = static_cast<int>(std::lround(-wheel * static_cast<float>(kWheelRows)));
            state.editor.cursorRow = ClampInt(state.editor.cursorRow + rows, 0, rowCount - 1);
            state.editor.selectionActive = false;
            patternedit::EndEffectTyping(state);
        }
    } else if (request.followPlaying && request.playingRow >= 0 && request.playingRow < rowCount) {
        const float centre = (static_cast<float>(request.playingRow) + 0.5f) * rowHeight;
        table.SetScrollY(std::max(centre - 0.5f * viewHeight, 0.0f));
    } else if (request.revealCursor && viewHeight > 0.0f) {
        const float top = static_cast<float>(state.editor.cursorRow) * rowHeight;
        const float scroll = ScrollToShow(viewScroll.y, top, top + rowHeight, viewHeight);
        if (scroll != viewScroll.y) table.SetScrollY(scroll);
    }
    if (request.revealChannel && state.editor.cursorChannel < channels) {
        // The row-number column stays put; channel columns scroll under it.
        const float origin = viewPos.x - viewScroll.x;
        const float frozenWidth = table.ColumnMaxX(0) - viewPos.x;
        const int column = state.editor.cursorChannel + 1;
        const float viewWidth = viewMax.x - viewPos.x - frozenWidth;
        if (viewWidth > 0.0f) {
            const float left = table.ColumnMinX(column) - origin - frozenWidth;
            const float right = table.ColumnMaxX(column) - origin - frozenWidth;
            const float scroll = ScrollToShow(viewScroll.x, left, right, viewWidth);
            if (scroll != viewScroll.x) table.SetScrollX(scroll);
        }
    }
    ImGui::EndTable();
    ImGui::PopStyleVar();
    // Edit mode shows as a frame around the grid.
    if (state.editor.editMode) {
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), kEditFrameColour, 0.0f, 0,
                                            Em(kEditFrameEms));
    }
}

}  // namespace

namespace {

void DrawPanel(AppState& state, UiState& ui) {
    // Short of room, the grid goes nearer the panel's edges.
    // Taken at the interface's font size, before the pattern zoom.
    const bool roomy = Roomy(ui);
    const bool onScreen = ui.layout.computed;
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, roomy ? padding : ImVec2(0.5f * padding.x, 0.5f * padding.y));
    const bool open = ImGui::Begin(kPatternEditorTitle, &state.view.showPatternEditor, onScreen ? kRegionFlags : 0);
    ImGui::PopStyleVar();
    if (!open) {
        ImGui::End();
        return;
    }
    if (!state.doc.song || state.doc.song->patterns.empty()) {
        ImGui::TextDisabled("No data to display.");
        ImGui::End();
        return;
    }

    const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    const bool following = FollowPlayback(state, focused);
    ClampCursor(state);
    state.editor.patternZoom = std::clamp(state.editor.patternZoom, kMinZoom, kMaxZoom);
    ImGui::SetWindowFontScale(state.editor.patternZoom);

    patterneditor::PanelState& panel = ui.patternEditor;
    if (!onScreen) DrawControlBar(state, panel, roomy);

    // The buttons may have added or removed patterns, rows or channels.
    ClampCursor(state);
    bool keysActed = false;
    if (focused && !DialogHoldsKeys(state)) {
        // Tab moves between channels here, not between the control bar's
        // fields: the editor owns the key while no text field is active.
        if (!ImGui::GetIO().WantTextInput) imguiext::OwnKey(ImGuiKey_Tab, ImGui::GetID("##grid-keys"));
        keysActed = patterneditor::HandleKeys(state, ui);
        ClampCursor(state);
    }
    // MIDI notes come here wherever the keyboard is, unless the sample editor has it.
    if (!DialogHoldsKeys(state) && !ui.notes.sampleEditorHasKeys) {
        keysActed = patterneditor::PlayNotes(state, ui.notes, ui.pianoPreview, notes::Source::Midi) || keysActed;
    }

    GridRequest request;
    request.roomy = roomy;
    request.playingRow = PlayingRow(state);
    // (As the transport has it, whether or not a device is heard.)
    request.playing = state.audio != nullptr && !state.audio->paused;
    request.followPlaying = following || (state.editor.followPlayback && !focused);
    // The cursor's row in the middle; while the song plays and is followed,
    // that is the row played. A dialog taking the keyboard leaves the view
    // where it is.
    if (state.view.centreCursor) request.centreRow = state.editor.cursorRow;
    const bool patternChanged = state.editor.currentPattern != panel.lastCursor.pattern;
    const bool cursorMoved = patternChanged || state.editor.cursorRow != panel.lastCursor.row;
    const bool channelMoved = state.editor.cursorChannel != panel.lastCursor.channel;
    // Another pattern is shown from its cursor row (a new one from its top).
    request.revealCursor = (focused && (keysActed || cursorMoved)) || patternChanged;
    request.revealChannel = focused && (keysActed || channelMoved);
    panel.lastCursor =
        patterneditor::CursorMemory{state.editor.currentPattern, state.editor.cursorRow, state.editor.cursorChannel};

    if (state.doc.song->numChannels > 0 && PatternRowCount(state) >= 0)
        DrawGrid(state, panel, ui.pianoPreview, focused, request);
    ImGui::End();
}

}  // namespace

void DrawPatternEditor(AppState& state, UiState& ui) {
    if (state.view.showPatternEditor) {
        SetNextPanelPlacement(ui.layout, kPatternEditorTitle);
        DrawPanel(state, ui);
    }
    // A piano key let go ends its note, wherever the keyboard is now.
    pianopreview::StopReleased(state, ui.notes, ui.pianoPreview);
}
