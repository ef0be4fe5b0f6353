// Keyboard editing in the focused pattern editor: cursor movement, block
// selection, note and value entry, the pattern clipboard, interpolation,
// transposition and row insertion/removal.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/edit_ops.h"
#include "app/edit_song.h"
#include "app/ui/panels.h"
#include "app/ui/pattern_editor_internal.h"
#include "app/undo.h"
#include "song/note_label.h"

namespace patterneditor {

namespace {

// Letter keys for hex digits 10 to 15, in order, so index k stands for the value 10 + k.
constexpr ImGuiKey kHexLetterKeys[6] = {ImGuiKey_A, ImGuiKey_B, ImGuiKey_C, ImGuiKey_D, ImGuiKey_E, ImGuiKey_F};
// Rows moved by Page Up and Page Down; the move stops at the first or the last row.
constexpr int kPageRows = 16;

// Built once, at start-up, from the highest note that may be entered and the highest instrument
// number, so its wording follows those limits.
const std::string kPasteAdjustedMessage =
    "Pasted: notes above " + NoteText(kHighestEntryNote) + " were lowered to it and instruments above " +
    std::to_string(kMaxInstrumentNumber) + " taken out, as a MOD file keeps neither.";

// With repeat true, a held key reports again at the keyboard repeat rate; with false, only in the
// frame it goes down.
bool Pressed(ImGuiKey key, bool repeat) { return ImGui::IsKeyPressed(key, repeat); }

// The digit (0..9) of a main-keyboard digit key pressed this frame, else -1.
// Each key is reported once; the caller loops to handle several per frame.
template <typename F>
void ForEachPressedDigit(bool withHexLetters, F&& handle) {
    // Number-row keys 0..9 give 0..9; when several are down in one frame, handle runs for each,
    // digits first and then letters.
    for (int d = 0; d <= 9; ++d) {
        if (Pressed(static_cast<ImGuiKey>(ImGuiKey_0 + d), false)) handle(d);
    }
    // The instrument field counts in decimal, so its caller passes false and A..F are left to the
    // piano.
    if (!withHexLetters) return;
    for (int k = 0; k < 6; ++k) {
        if (Pressed(kHexLetterKeys[k], false)) handle(10 + k);
    }
}

// Takes the bounds as lo and hi; if lo is above hi, the result is lo.
int ClampInt(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

// The cell under the cursor, or nullptr when the row is shorter than the
// channel count (never the case in a well-formed song).
const Cell* CursorCell(const Pattern& pattern, const AppState& state) {
    // cursorRow is not checked here, as HandleKeys clamps it to the pattern before any caller
    // runs.
    const PatternRow& row = pattern.rows[static_cast<size_t>(state.editor.cursorRow)];
    if (state.editor.cursorChannel < 0 || state.editor.cursorChannel >= static_cast<int>(row.cells.size()))
        return nullptr;
    return &row.cells[static_cast<size_t>(state.editor.cursorChannel)];
}

// Sends a one-cell change to PushUndo for the current pattern at the cursor's row and channel; the
// cursor does not move.
void WriteAtCursor(AppState& state, const Cell& value) {
    PushUndo(state,
             {CellChange{state.editor.currentPattern, state.editor.cursorRow, state.editor.cursorChannel, value}});
}

// A negative editStep counts as 0, and the row stops at the last one: with 64 rows, row 62 and a
// step of 4 give row 63.
void AdvanceByEditStep(AppState& state, int rowCount) {
    state.editor.cursorRow = std::min(state.editor.cursorRow + std::max(state.editor.editStep, 0), rowCount - 1);
}

void CopySelection(AppState& state, const Pattern& pattern, int rowCount) {
    Block b = SelectionBlock(state);
    // The anchor may lie outside a pattern that has shrunk or been switched
    // since the selection began; only the part that exists is copied.
    b.row1 = std::min(b.row1, rowCount - 1);
    b.channel1 = std::min(b.channel1, static_cast<int>(state.doc.song->numChannels) - 1);
    // When the clipped block is empty, the clipboard keeps its old contents.
    if (b.row0 > b.row1 || b.channel0 > b.channel1) return;
    const int rows = b.row1 - b.row0 + 1;
    const int channels = b.channel1 - b.channel0 + 1;
    // Stored row by row, so cell (r, c) sits at r * channels + c: a block of 3 rows and 2 channels
    // has 6 cells, with row 1, channel 0 at index 2. A cell that a short row lacks stays a default
    // Cell.
    std::vector<Cell> cells(static_cast<size_t>(rows) * static_cast<size_t>(channels));
    for (int r = 0; r < rows; ++r) {
        const PatternRow& row = pattern.rows[static_cast<size_t>(b.row0) + static_cast<size_t>(r)];
        for (int c = 0; c < channels; ++c) {
            const int channel = b.channel0 + c;
            if (channel < static_cast<int>(row.cells.size())) {
                cells[static_cast<size_t>(r) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                    row.cells[static_cast<size_t>(channel)];
            }
        }
    }
    // The cells and both sizes are replaced together; PasteClipboard relies on rows * channels
    // matching the vector's size.
    state.editor.clipboardCells = std::move(cells);
    state.editor.clipboardRows = rows;
    state.editor.clipboardChannels = channels;
}

void PasteClipboard(AppState& state, int rowCount) {
    const int rows = state.editor.clipboardRows;
    const int channels = state.editor.clipboardChannels;
    if (rows <= 0 || channels <= 0) return;
    // A clipboard whose vector is shorter than rows * channels is not pasted at all.
    if (state.editor.clipboardCells.size() < static_cast<size_t>(rows) * static_cast<size_t>(channels)) return;
    const int numChannels = state.doc.song->numChannels;
    std::vector<CellChange> changes;
    bool adjusted = false;
    // The block is cut at the pattern's last row and the song's last channel: 4 rows pasted at row
    // 62 of 64 write rows 62 and 63 only.
    for (int r = 0; r < rows && state.editor.cursorRow + r < rowCount; ++r) {
        for (int c = 0; c < channels && state.editor.cursorChannel + c < numChannels; ++c) {
            const Cell& cell =
                state.editor
                    .clipboardCells[static_cast<size_t>(r) * static_cast<size_t>(channels) + static_cast<size_t>(c)];
            // StorableCell may set adjusted, which chooses the status message below.
            changes.push_back(CellChange{state.editor.currentPattern, state.editor.cursorRow + r,
                                         state.editor.cursorChannel + c, StorableCell(cell, adjusted)});
        }
    }
    // All pasted cells form a single undo step labelled "Paste".
    PushUndo(state, std::move(changes), "Paste");
    if (adjusted) state.statusMessage = kPasteAdjustedMessage;
}

// Param is also the result for any value outside the four named cases.
int FieldValue(const Cell& cell, CellField field) {
    switch (field) {
        case CellField::Note: return cell.note;
        case CellField::Instrument: return cell.instrument;
        case CellField::Effect: return cell.effect;
        case CellField::Param: break;
    }
    return cell.param;
}

void SetField(Cell& cell, CellField field, int value) {
    // Upper bounds indexed by FieldIndex: note, instrument, effect (one hex digit) and parameter
    // (one byte).
    static constexpr int kMax[kCellFieldCount] = {kHighestEntryNote, kMaxInstrumentNumber, 15, 255};
    // The value is clamped before it is narrowed to uint8_t, so 300 in the parameter field gives
    // 255 and -3 gives 0.
    const uint8_t v = static_cast<uint8_t>(ClampInt(value, 0, kMax[FieldIndex(field)]));
    switch (field) {
        case CellField::Note: cell.note = v; break;
        case CellField::Instrument: cell.instrument = v; break;
        case CellField::Effect: cell.effect = v; break;
        case CellField::Param: cell.param = v; break;
    }
}

void InterpolateSelection(AppState& state) {
    if (!state.doc.song) return;
    Song& song = *state.doc.song;
    if (state.editor.currentPattern < 0 || state.editor.currentPattern >= static_cast<int>(song.patterns.size()))
        return;
    const Pattern& pattern = song.patterns[static_cast<size_t>(state.editor.currentPattern)];
    const Block b = SelectionBlock(state);
    // A selection that covers a single row has no rows between its ends.
    if (b.row0 >= b.row1) return;
    const int rowCount = static_cast<int>(pattern.rows.size());
    if (b.row1 >= rowCount) return;  // the end row must exist to interpolate towards it
    // The field under the cursor is the one interpolated, in every channel of the block.
    const CellField field = FieldAt(FieldIndex(state.editor.cursorField));
    const PatternRow& first = pattern.rows[static_cast<size_t>(b.row0)];
    const PatternRow& last = pattern.rows[static_cast<size_t>(b.row1)];
    const int span = b.row1 - b.row0;

    std::vector<CellChange> changes;
    for (int c = b.channel0; c <= b.channel1; ++c) {
        if (c >= static_cast<int>(first.cells.size()) || c >= static_cast<int>(last.cells.size())) continue;
        const Cell& top = first.cells[static_cast<size_t>(c)];
        const Cell& bottom = last.cells[static_cast<size_t>(c)];
        const int a = FieldValue(top, field);
        const int z = FieldValue(bottom, field);
        // A parameter between two ends of one effect (C10 ... C40) belongs
        // to that effect: the rows between get it too. Ends without any
        // effect (000) leave the rows' effects alone.
        const bool hasEffects = (top.effect != 0 || top.param != 0) && (bottom.effect != 0 || bottom.param != 0);
        const bool sameEffect = field == CellField::Param && hasEffects && top.effect == bottom.effect;
        // Only the rows strictly between the ends change. With ends in rows 0 and 4 and parameters
        // 16 and 64, rows 1, 2 and 3 get 28, 40 and 52 (t = 0.25, 0.5 and 0.75, rounded).
        for (int k = 1; k < span; ++k) {
            const PatternRow& row = pattern.rows[static_cast<size_t>(b.row0) + static_cast<size_t>(k)];
            if (c >= static_cast<int>(row.cells.size())) continue;
            const float t = static_cast<float>(k) / static_cast<float>(span);
            const float value = t * static_cast<float>(z - a) + static_cast<float>(a);
            Cell cell = row.cells[static_cast<size_t>(c)];
            // The effect digit is copied onto the row so the new parameter keeps the ends'
            // meaning.
            if (sameEffect) cell.effect = top.effect;
            SetField(cell, field, static_cast<int>(std::lround(value)));
            changes.push_back(CellChange{state.editor.currentPattern, b.row0 + k, c, cell});
        }
    }
    // One undo step covers every channel of the block.
    PushUndo(state, std::move(changes), "Interpolate");
}

// Ctrl combinations; true when one applied (the frame's handling ends). With
// edit mode off, those that write are taken but write nothing.
bool HandleCtrlKeys(AppState& state, const Pattern& pattern, int rowCount) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool edit = state.editor.editMode;
    const int current = state.editor.currentPattern;
    // Checked in this order, and only one key per frame: the first match returns true.
    if (Pressed(ImGuiKey_Z, false)) {
        if (io.KeyShift) {
            Redo(state);
        } else {
            Undo(state);
        }
        return true;
    }
    if (Pressed(ImGuiKey_Y, false)) {
        Redo(state);
        return true;
    }
    if (state.editor.selectionActive && Pressed(ImGuiKey_I, false)) {
        if (edit) InterpolateSelection(state);
        return true;
    }
    // Ctrl+Insert and Ctrl+Backspace act on the whole row at the cursor; without Ctrl, the same
    // keys act on one channel in EditCells.
    if (Pressed(ImGuiKey_Insert, false)) {
        if (edit) InsertPatternRow(state, current, state.editor.cursorRow);
        return true;
    }
    if (Pressed(ImGuiKey_Backspace, false)) {
        if (edit) DeletePatternRow(state, current, state.editor.cursorRow);
        return true;
    }
    // Without a selection, Ctrl+Up and Ctrl+Down are not taken here, and MoveCursor then moves the
    // cursor a row.
    if (state.editor.selectionActive && Pressed(ImGuiKey_UpArrow, false)) {
        if (edit) ApplyTransposeSelection(state, io.KeyShift ? 12 : 1);
        return true;
    }
    if (state.editor.selectionActive && Pressed(ImGuiKey_DownArrow, false)) {
        if (edit) ApplyTransposeSelection(state, io.KeyShift ? -12 : -1);
        return true;
    }
    // Copying only reads the pattern, so it works with edit mode off.
    if (state.editor.selectionActive && Pressed(ImGuiKey_C, false)) {
        CopySelection(state, pattern, rowCount);
        return true;
    }
    // With an empty clipboard, Ctrl+V is not taken here and goes on to the ordinary key handling.
    if (state.editor.clipboardRows > 0 && Pressed(ImGuiKey_V, false)) {
        if (edit) PasteClipboard(state, rowCount);
        return true;
    }
    // Any other Ctrl combination goes on to the ordinary handling in HandleKeys.
    return false;
}

void MoveCursor(AppState& state, int rowCount, int numChannels) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool up = Pressed(ImGuiKey_UpArrow, true);
    const bool down = Pressed(ImGuiKey_DownArrow, true);
    const bool left = Pressed(ImGuiKey_LeftArrow, true);
    const bool right = Pressed(ImGuiKey_RightArrow, true);
    if (!(up || down || left || right)) return;

    // The first Shift move anchors a selection at the cursor's place before the move, and later
    // Shift moves keep that anchor; any arrow without Shift drops the selection.
    if (io.KeyShift) {
        if (!state.editor.selectionActive) {
            state.editor.selectionActive = true;
            state.editor.selectionAnchorRow = state.editor.cursorRow;
            state.editor.selectionAnchorChannel = state.editor.cursorChannel;
        }
    } else {
        state.editor.selectionActive = false;
    }
    if (up) state.editor.cursorRow = std::max(state.editor.cursorRow - 1, 0);
    if (down) state.editor.cursorRow = std::min(state.editor.cursorRow + 1, rowCount - 1);

    // With Shift, Left and Right move by whole channels and stop at the first and last; the field
    // stays the same.
    if (io.KeyShift) {
        if (left) state.editor.cursorChannel = std::max(state.editor.cursorChannel - 1, 0);
        if (right) state.editor.cursorChannel = std::min(state.editor.cursorChannel + 1, numChannels - 1);
        return;
    }
    CellField& field = state.editor.cursorField;
    // Without Shift, Left and Right step through the four fields, spill into the next channel and
    // wrap round the ends: Left from channel 0's note goes to the last channel's parameter.
    if (left) {
        if (field != CellField::Note) {
            field = FieldAt(FieldIndex(field) - 1);
        } else {
            field = CellField::Param;
            state.editor.cursorChannel =
                state.editor.cursorChannel > 0 ? state.editor.cursorChannel - 1 : numChannels - 1;
        }
    }
    if (right) {
        if (field != CellField::Param) {
            field = FieldAt(FieldIndex(field) + 1);
        } else {
            field = CellField::Note;
            state.editor.cursorChannel =
                state.editor.cursorChannel + 1 < numChannels ? state.editor.cursorChannel + 1 : 0;
        }
    }
}

// Ctrl+S, Ctrl+Shift+S, Ctrl+N and Ctrl+O belong to the File menu wherever
// the focus is; a piano key pressed for one of them (S and N are piano keys)
// must not write a note first.
bool FileShortcutPressed() {
    if (!ImGui::GetIO().KeyCtrl) return false;
    return Pressed(ImGuiKey_S, false) || Pressed(ImGuiKey_N, false) || Pressed(ImGuiKey_O, false);
}

// The piano keys' notes this frame: each plays, and with edit mode on in the
// note field each is also written at the cursor (one step each).
void PlayPianoKeys(AppState& state, notes::NoteInput& notes, PianoPreview& preview, bool& acted) {
    // With edit mode on outside the note field, EnterValues types these letters as values; with
    // edit mode off, the keys only play notes, whatever the field.
    if (state.editor.editMode && state.editor.cursorField != CellField::Note) return;  // the keys type values there
    if (FileShortcutPressed()) return;
    if (PlayNotes(state, notes, preview, notes::Source::Keys)) acted = true;
}

void EnterValues(AppState& state, const Pattern& pattern, bool& acted) {
    const CellField field = state.editor.cursorField;
    // Hex letters count in the effect and parameter fields; the instrument field takes decimal
    // digits only.
    ForEachPressedDigit(field != CellField::Instrument, [&](int v) {
        const Cell* current = CursorCell(pattern, state);
        if (current == nullptr) return;
        Cell cell = *current;
        if (field == CellField::Instrument) {
            // Digits shift in from the right while the number stays one of
            // the song's instruments; past that, the digit starts anew.
            const int shifted = (cell.instrument * 10 + v) % 100;
            cell.instrument = static_cast<uint8_t>(shifted <= kMaxInstrumentNumber ? shifted : v);
        } else if (field == CellField::Effect) {
            // The effect is a single digit, so each key replaces it.
            cell.effect = static_cast<uint8_t>(v);
        } else {
            // The parameter takes the new hex digit on the right and drops its top one: 0x4A
            // followed by 7 gives 0xA7.
            cell.param = static_cast<uint8_t>((cell.param * 16 + v) % 256);
        }
        WriteAtCursor(state, cell);
        acted = true;
    });
}

void ClearCells(AppState& state, int rowCount) {
    // A selection is cleared as one undo step, clipped to the pattern and the song like a copy,
    // and the cursor stays put.
    if (state.editor.selectionActive) {
        Block b = SelectionBlock(state);
        b.row1 = std::min(b.row1, rowCount - 1);
        b.channel1 = std::min(b.channel1, static_cast<int>(state.doc.song->numChannels) - 1);
        std::vector<CellChange> changes;
        for (int r = b.row0; r <= b.row1; ++r) {
            for (int c = b.channel0; c <= b.channel1; ++c) {
                changes.push_back(CellChange{state.editor.currentPattern, r, c, Cell{}});
            }
        }
        PushUndo(state, std::move(changes), "Clear");
        return;
    }
    // Without a selection, the cursor's cell is cleared and the cursor moves on by the edit step,
    // so holding Delete clears a run of rows.
    WriteAtCursor(state, Cell{});
    AdvanceByEditStep(state, rowCount);
}

// The keys that write into the cells besides notes (edit mode only): values,
// Delete, and Insert and Backspace on the cursor's channel (with Ctrl they act
// on whole rows, in HandleCtrlKeys).
void EditCells(AppState& state, const Pattern& pattern, int rowCount, bool& acted) {
    // In the note field the number keys are piano keys, so values are typed only in the other
    // three fields.
    if (state.editor.cursorField != CellField::Note) EnterValues(state, pattern, acted);
    if (Pressed(ImGuiKey_Delete, true)) {
        ClearCells(state, rowCount);
        acted = true;
    }
    if (Pressed(ImGuiKey_Insert, true)) {
        InsertCellInChannel(state, state.editor.currentPattern, state.editor.cursorChannel, state.editor.cursorRow);
        acted = true;
    }
    // Backspace removes the cell above the cursor: the cursor moves up first, then that cell is
    // deleted. At row 0 the key does nothing.
    if (Pressed(ImGuiKey_Backspace, true) && state.editor.cursorRow > 0) {
        --state.editor.cursorRow;
        DeleteCellInChannel(state, state.editor.currentPattern, state.editor.cursorChannel, state.editor.cursorRow);
        acted = true;
    }
}

}  // namespace

bool PlayNotes(AppState& state, notes::NoteInput& notes, PianoPreview& preview, notes::Source source) {
    bool wrote = false;
    // Each note-down event of the given source goes through EnterPatternNote, with edit mode
    // telling it whether to write; a heard note is previewed with the channel and instrument it
    // returns.
    pianopreview::ForEachNoteDown(notes, [&](const notes::NoteEvent& event) {
        if (event.source != source) return;
        const notes::PatternNote entered = notes::EnterPatternNote(state, notes, event, state.editor.editMode);
        if (entered.heard) PreviewNote(state, preview, entered.note, entered.instrument, entered.channel, event.key);
        // True when at least one event wrote to the pattern.
        wrote = wrote || entered.wrote;
    });
    return wrote;
}

// The corners may lie either way round. The anchor is not clamped, so the block can reach past a
// pattern that has since shrunk, and the callers clip it.
Block SelectionBlock(const AppState& state) {
    return Block{std::min(state.editor.cursorRow, state.editor.selectionAnchorRow),
                 std::max(state.editor.cursorRow, state.editor.selectionAnchorRow),
                 std::min(state.editor.cursorChannel, state.editor.selectionAnchorChannel),
                 std::max(state.editor.cursorChannel, state.editor.selectionAnchorChannel)};
}

bool HandleKeys(AppState& state, notes::NoteInput& notes, PianoPreview& preview) {
    const ImGuiIO& io = ImGui::GetIO();
    // A text field taking input (a control bar value, a name) owns the keys.
    if (io.WantTextInput) return false;
    if (!state.doc.song) return false;
    Song& song = *state.doc.song;
    if (state.editor.currentPattern < 0 || state.editor.currentPattern >= static_cast<int>(song.patterns.size()))
        return false;
    const Pattern& pattern = song.patterns[static_cast<size_t>(state.editor.currentPattern)];
    const int rowCount = static_cast<int>(pattern.rows.size());
    const int numChannels = song.numChannels;
    // An empty pattern, or a song with no channels, leaves no cell for the cursor.
    if (rowCount == 0 || numChannels == 0) return false;
    // The cursor may still point past a pattern changed since the last frame.
    state.editor.cursorRow = ClampInt(state.editor.cursorRow, 0, rowCount - 1);
    state.editor.cursorChannel = ClampInt(state.editor.cursorChannel, 0, numChannels - 1);
    state.editor.cursorField = FieldAt(FieldIndex(state.editor.cursorField));

    // Ctrl combinations come first, and one that applies ends the frame's handling, so Ctrl+Z is
    // not also read as the piano key Z.
    if (io.KeyCtrl && HandleCtrlKeys(state, pattern, rowCount)) return true;

    // A snapshot, so the return value can tell whether the cursor moved.
    const int rowBefore = state.editor.cursorRow;
    const int channelBefore = state.editor.cursorChannel;
    const CellField fieldBefore = state.editor.cursorField;
    bool acted = false;

    MoveCursor(state, rowCount, numChannels);
    if (Pressed(ImGuiKey_PageUp, true)) {
        state.editor.cursorRow = std::max(state.editor.cursorRow - kPageRows, 0);
        state.editor.selectionActive = false;
    }
    if (Pressed(ImGuiKey_PageDown, true)) {
        state.editor.cursorRow = std::min(state.editor.cursorRow + kPageRows, rowCount - 1);
        state.editor.selectionActive = false;
    }
    if (Pressed(ImGuiKey_Tab, false)) {
        // Shift+Tab adds numChannels - 1, which modulo the channel count is one channel back: from
        // channel 0 of 4, (0 + 3) % 4 = 3.
        const int step = io.KeyShift ? numChannels - 1 : 1;
        state.editor.cursorChannel = (state.editor.cursorChannel + step) % numChannels;
        state.editor.selectionActive = false;
        acted = true;
    }
    // With Ctrl, - = and 0 scale the whole interface: they are not the
    // octave keys then, nor a digit.
    const bool scaleKeys =
        io.KeyCtrl && (Pressed(ImGuiKey_Minus, false) || Pressed(ImGuiKey_Equal, false) || Pressed(ImGuiKey_0, false));
    // Returns before the octave, Escape, piano and value keys, so none of them act in that frame.
    if (scaleKeys) return true;
    if (Pressed(ImGuiKey_Minus, true)) state.editor.octave = std::max(state.editor.octave - 1, 0);
    if (Pressed(ImGuiKey_Equal, true)) state.editor.octave = std::min(state.editor.octave + 1, kHighestOctave);

    if (Pressed(ImGuiKey_Escape, false)) state.editor.editMode = !state.editor.editMode;

    // Piano keys play whether edit mode is on or off; value keys and Delete, Insert and Backspace
    // act only with edit mode on.
    PlayPianoKeys(state, notes, preview, acted);
    if (state.editor.editMode) EditCells(state, pattern, rowCount, acted);
    // A key that acted, or any change of row, channel or field, counts as acting.
    return acted || state.editor.cursorRow != rowBefore || state.editor.cursorChannel != channelBefore ||
           state.editor.cursorField != fieldBefore;
}

}  // namespace patterneditor

void HandlePatternEditorInput(AppState& state, UiState& ui) {
    // No key is read while DialogHoldsKeys returns true.
    if (DialogHoldsKeys(state)) return;
    patterneditor::HandleKeys(state, ui.notes, ui.pianoPreview);
}
