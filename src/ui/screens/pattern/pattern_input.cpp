// Keyboard editing in the focused pattern editor: cursor movement, block
// selection, note and value entry, the pattern clipboard, interpolation,
// transposition, the block's instrument, row insertion/removal, the edit
// step, and playing the note or the row under the cursor.

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <imgui.h>

#include "app/edit_ops.h"
#include "app/pattern_edit.h"
#include "app/row_audition.h"
#include "song/note_label.h"
#include "ui/dialogs/replace_instrument.h"
#include "ui/keys/commands.h"
#include "ui/panels.h"
#include "ui/screens/pattern/pattern_editor_internal.h"

namespace patterneditor {

namespace {

constexpr ImGuiKey kHexLetterKeys[6] = {ImGuiKey_A, ImGuiKey_B, ImGuiKey_C, ImGuiKey_D, ImGuiKey_E, ImGuiKey_F};
// Page Up/Down without a row highlight.
constexpr int kPageRowsWithoutHighlight = 16;

bool Pressed(ImGuiKey key, bool repeat) { return ImGui::IsKeyPressed(key, repeat); }

// The digit (0..9) of a main-keyboard digit key pressed this frame, else -1.
// Each key is reported once; the caller loops to handle several per frame.
template <typename F>
void ForEachPressedDigit(bool withHexLetters, F&& handle) {
    for (int d = 0; d <= 9; ++d) {
        if (Pressed(static_cast<ImGuiKey>(ImGuiKey_0 + d), false)) handle(d);
    }
    if (!withHexLetters) return;
    for (int k = 0; k < 6; ++k) {
        if (Pressed(kHexLetterKeys[k], false)) handle(10 + k);
    }
}

int ClampInt(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

// The edit step: down, up, or set to 0-9 directly; true when one of its
// keys was pressed.
bool SetEditStep(AppState& state) {
    int& step = state.editor.editStep;
    bool pressed = false;
    if (CommandPressed(Command::EditStepDown)) {
        step = std::max(step - 1, 0);
        pressed = true;
    }
    if (CommandPressed(Command::EditStepUp)) {
        step = std::min(step + 1, kMaxEditStep);
        pressed = true;
    }
    for (int d = 0; d <= 9; ++d) {
        if (!CommandPressed(static_cast<Command>(static_cast<int>(Command::EditStep0) + d))) continue;
        step = d;
        pressed = true;
    }
    return pressed;
}

// The block's, the rows' and the clipboard's commands and the edit step, on
// their chords (Orvane's hold Ctrl; FastTracker's Alt+F3 or Shift+Insert, or
// keys.ini's, may not); true when one applied (the frame's handling ends).
// With edit mode off, those that write are taken but write nothing.
bool HandleCommandKeys(AppState& state, UiState& ui) {
    if (SetEditStep(state)) return true;
    const bool edit = state.editor.editMode;
    const bool block = state.editor.selectionActive;
    // Keys that write act only in edit mode, but are taken either way.
    struct Writing {
        Command command;
        bool needsBlock;
        void (*run)(AppState&);
    };
    static constexpr Writing kWriting[] = {
        {Command::Interpolate, true, patternedit::Interpolate},
        {Command::SetBlockInstrument, true, patternedit::SetBlockInstrument},
        {Command::InsertRow, false, patternedit::InsertRow},
        {Command::DeleteRow, false, patternedit::DeleteRow},
        {Command::TransposeUp, true, [](AppState& s) { patternedit::TransposeBlock(s, 1); }},
        {Command::TransposeDown, true, [](AppState& s) { patternedit::TransposeBlock(s, -1); }},
        {Command::TransposeOctaveUp, true, [](AppState& s) { patternedit::TransposeBlock(s, 12); }},
        {Command::TransposeOctaveDown, true, [](AppState& s) { patternedit::TransposeBlock(s, -12); }},
        {Command::Cut, false, patternedit::Cut},
        {Command::Paste, false, patternedit::Paste},
    };
    for (const Writing& w : kWriting) {
        // Ctrl+arrows without a block move the cursor.
        if (w.needsBlock && !block) continue;
        if (!CommandPressed(w.command)) continue;
        if (edit) w.run(state);
        return true;
    }
    if (CommandPressed(Command::Copy)) {
        patternedit::Copy(state);
        return true;
    }
    if (CommandPressed(Command::SelectAll)) {
        patternedit::SelectAll(state);
        return true;
    }
    if (CommandPressed(Command::MarkChannel)) {
        patternedit::MarkChannel(state);
        return true;
    }
    if (CommandPressed(Command::ReplaceInstrument)) {
        OpenReplaceInstrument(state, ui.replaceInstrument);
        return true;
    }
    return false;
}

void MoveCursor(AppState& state, int rowCount, int numChannels) {
    const ImGuiIO& io = ImGui::GetIO();
    // Alt with an arrow is a command's chord (keys.ini), never a move.
    if (io.KeyAlt || io.KeySuper) return;
    const bool up = Pressed(ImGuiKey_UpArrow, true);
    const bool down = Pressed(ImGuiKey_DownArrow, true);
    const bool left = Pressed(ImGuiKey_LeftArrow, true);
    const bool right = Pressed(ImGuiKey_RightArrow, true);
    if (!(up || down || left || right)) return;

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

    if (io.KeyShift) {
        if (left) state.editor.cursorChannel = std::max(state.editor.cursorChannel - 1, 0);
        if (right) state.editor.cursorChannel = std::min(state.editor.cursorChannel + 1, numChannels - 1);
        return;
    }
    CellField& field = state.editor.cursorField;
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

// Page Up/Down by the row highlight, Home/End (pressed again: the start of
// the first channel, the end of the last), Tab and Shift+Tab by channel.
// Each ends the block; with Shift, Page Up/Down and Home/End extend it
// instead (from the cursor, when none is marked).
bool MoveByPages(AppState& state, int rowCount, int numChannels) {
    EditorState& editor = state.editor;
    const int page = state.view.rowHighlight > 0 ? state.view.rowHighlight : kPageRowsWithoutHighlight;
    const bool markUp = CommandPressed(Command::MarkBlockPageUp);
    const bool markDown = CommandPressed(Command::MarkBlockPageDown);
    const bool markFirst = CommandPressed(Command::MarkBlockFirstRow);
    const bool markLast = CommandPressed(Command::MarkBlockLastRow);
    const bool marking = markUp || markDown || markFirst || markLast;
    if (marking && !editor.selectionActive) {
        editor.selectionActive = true;
        editor.selectionAnchorRow = editor.cursorRow;
        editor.selectionAnchorChannel = editor.cursorChannel;
    }
    bool pressed = false;
    if (CommandPressed(Command::PageUp) || markUp) {
        editor.cursorRow = std::max(editor.cursorRow - page, 0);
        pressed = true;
    }
    if (CommandPressed(Command::PageDown) || markDown) {
        editor.cursorRow = std::min(editor.cursorRow + page, rowCount - 1);
        pressed = true;
    }
    if (CommandPressed(Command::FirstRow) || markFirst) {
        if (editor.cursorRow == 0) {
            editor.cursorChannel = 0;
            if (!markFirst) editor.cursorField = CellField::Note;
        }
        editor.cursorRow = 0;
        pressed = true;
    }
    if (CommandPressed(Command::LastRow) || markLast) {
        if (editor.cursorRow == rowCount - 1) {
            editor.cursorChannel = numChannels - 1;
            if (!markLast) editor.cursorField = CellField::Param;
        }
        editor.cursorRow = rowCount - 1;
        pressed = true;
    }
    // FastTracker's F9 to F12: rows 0, 16, 32 and 48 (the last row, in a
    // shorter pattern).
    constexpr std::pair<Command, int> kJumps[] = {
        {Command::JumpToRow0, 0}, {Command::JumpToRow16, 16}, {Command::JumpToRow32, 32}, {Command::JumpToRow48, 48}};
    for (const auto& [command, row] : kJumps) {
        if (!CommandPressed(command)) continue;
        editor.cursorRow = std::min(row, rowCount - 1);
        pressed = true;
    }
    const bool nextChannel = CommandPressed(Command::NextChannel);
    if (nextChannel || CommandPressed(Command::PreviousChannel)) {
        const int step = nextChannel ? 1 : numChannels - 1;
        editor.cursorChannel = (editor.cursorChannel + step) % numChannels;
        pressed = true;
    }
    if (pressed && !marking) editor.selectionActive = false;
    return pressed;
}

// Plays the note under the cursor (Ctrl+Enter: with its instrument, or the
// one that plays it there) or the whole row (Shift+Enter), then moves down
// a row, so that holding the key goes through the pattern. True when one of
// the keys was pressed.
bool PlayUnderCursor(AppState& state, UiState& ui, const Pattern& pattern) {
    const bool note = CommandPressed(Command::PlayNote);
    const bool row = CommandPressed(Command::PlayRow);
    if (!note && !row) return false;
    EditorState& editor = state.editor;
    const int rowCount = static_cast<int>(pattern.rows.size());
    if (row) {
        AuditionRow(state, ui, editor.currentPattern, editor.cursorRow);
    } else {
        const std::vector<Cell>& cells = pattern.rows[static_cast<size_t>(editor.cursorRow)].cells;
        const int channel = editor.cursorChannel;
        if (static_cast<size_t>(channel) < cells.size()) {
            const Cell& cell = cells[static_cast<size_t>(channel)];
            if (cell.note != 0 && cell.note != kNoteOff) {
                const int instrument = InstrumentOfCell(pattern, editor.cursorRow, channel, editor.currentInstrument);
                PreviewNote(state, ui.pianoPreview, cell.note, instrument, channel);
            }
        }
    }
    editor.cursorRow = std::min(editor.cursorRow + 1, rowCount - 1);
    editor.selectionActive = false;
    patternedit::EndEffectTyping(state);
    return true;
}

// The previous or next instrument (1..the last a MOD keeps) and pattern (of
// those the song has); the cursor stays on its row.
bool StepInstrumentOrPattern(AppState& state) {
    EditorState& editor = state.editor;
    const int instrumentBefore = editor.currentInstrument;
    const int patternBefore = editor.currentPattern;
    if (CommandPressed(Command::PreviousInstrument))
        editor.currentInstrument = ClampInt(editor.currentInstrument - 1, 1, kMaxInstrumentNumber);
    if (CommandPressed(Command::NextInstrument))
        editor.currentInstrument = ClampInt(editor.currentInstrument + 1, 1, kMaxInstrumentNumber);
    const int lastPattern = static_cast<int>(state.doc.song->patterns.size()) - 1;
    if (CommandPressed(Command::PreviousPattern))
        editor.currentPattern = ClampInt(editor.currentPattern - 1, 0, lastPattern);
    if (CommandPressed(Command::NextPattern))
        editor.currentPattern = ClampInt(editor.currentPattern + 1, 0, lastPattern);
    if (editor.currentPattern != patternBefore) {
        editor.selectionActive = false;
        patternedit::EndEffectTyping(state);
    }
    return editor.currentInstrument != instrumentBefore || editor.currentPattern != patternBefore;
}

// The piano keys' notes this frame: each plays, and with edit mode on in the
// note field each is also written at the cursor (one step each).
void PlayPianoKeys(AppState& state, notes::NoteInput& notes, PianoPreview& preview, bool& acted) {
    if (state.editor.editMode && state.editor.cursorField != CellField::Note) return;  // the keys type values there
    // With Ctrl or Alt a letter is a shortcut (Ctrl+S, Ctrl+C, a chord of
    // keys.ini), never a note.
    if (ImGui::GetIO().KeyCtrl || ImGui::GetIO().KeyAlt) return;
    if (PlayNotes(state, notes, preview, notes::Source::Keys)) acted = true;
}

void EnterValues(AppState& state, bool& acted) {
    if (ImGui::GetIO().KeyCtrl || ImGui::GetIO().KeyAlt) return;  // Ctrl+A..F are shortcuts, not digits
    ForEachPressedDigit(state.editor.cursorField != CellField::Instrument, [&](int v) {
        if (patternedit::EnterDigit(state, v)) acted = true;
    });
}

// The keys that write into the cells besides notes (edit mode only): values,
// Delete, and Insert and Backspace on the cursor's channel (with Ctrl they act
// on whole rows, in HandleCtrlKeys).
void EditCells(AppState& state, bool& acted) {
    if (state.editor.cursorField != CellField::Note) EnterValues(state, acted);
    if (CommandPressed(Command::Clear)) {
        patternedit::Clear(state);
        acted = true;
    }
    if (CommandPressed(Command::InsertCell)) {
        patternedit::InsertCell(state);
        acted = true;
    }
    if (CommandPressed(Command::BackspaceCell) && state.editor.cursorRow > 0) {
        patternedit::BackspaceCell(state);
        acted = true;
    }
}

}  // namespace

bool PlayNotes(AppState& state, notes::NoteInput& notes, PianoPreview& preview, notes::Source source) {
    bool wrote = false;
    pianopreview::ForEachNoteDown(notes, [&](const notes::NoteEvent& event) {
        if (event.source != source) return;
        const notes::PatternNote entered = notes::EnterPatternNote(state, notes, event, state.editor.editMode);
        if (entered.heard) PreviewNote(state, preview, entered.note, entered.instrument, entered.channel, event.key);
        wrote = wrote || entered.wrote;
    });
    return wrote;
}

void AuditionRow(AppState& state, UiState& ui, int pattern, int row) {
    std::optional<RowAudition> audition = RenderRowAudition(state, pattern, row);
    // The preview voice lets go of the row it may be playing before that
    // sample is replaced.
    pianopreview::Stop(state, ui.pianoPreview);
    if (!audition) return;
    ui.patternEditor.rowAudition = std::move(audition->sample);
    pianopreview::Start(state, ui.pianoPreview, ui.patternEditor.rowAudition, audition->note, -1, -1, false);
}

bool HandleKeys(AppState& state, UiState& ui) {
    notes::NoteInput& notes = ui.notes;
    PianoPreview& preview = ui.pianoPreview;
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
    if (rowCount == 0 || numChannels == 0) return false;
    // The cursor may still point past a pattern changed since the last frame.
    state.editor.cursorRow = ClampInt(state.editor.cursorRow, 0, rowCount - 1);
    state.editor.cursorChannel = ClampInt(state.editor.cursorChannel, 0, numChannels - 1);
    state.editor.cursorField = FieldAt(FieldIndex(state.editor.cursorField));

    if (PlayUnderCursor(state, ui, pattern)) return true;
    if (HandleCommandKeys(state, ui)) return true;

    const int rowBefore = state.editor.cursorRow;
    const int channelBefore = state.editor.cursorChannel;
    const CellField fieldBefore = state.editor.cursorField;
    bool acted = false;

    MoveCursor(state, rowCount, numChannels);
    if (MoveByPages(state, rowCount, numChannels)) acted = true;
    if (StepInstrumentOrPattern(state)) acted = true;
    // The cursor moved another way than by typing: an effect begun is left.
    if (state.editor.cursorRow != rowBefore || state.editor.cursorChannel != channelBefore ||
        state.editor.cursorField != fieldBefore) {
        patternedit::EndEffectTyping(state);
    }
    // With Ctrl, - = and 0 scale the whole interface: they are not the
    // octave keys then, nor a digit.
    const bool scaleKeys =
        io.KeyCtrl && (Pressed(ImGuiKey_Minus, false) || Pressed(ImGuiKey_Equal, false) || Pressed(ImGuiKey_0, false));
    if (scaleKeys) return true;
    if (CommandPressed(Command::PatternOctaveDown)) state.editor.octave = std::max(state.editor.octave - 1, 0);
    if (CommandPressed(Command::PatternOctaveUp)) {
        state.editor.octave = std::min(state.editor.octave + 1, kHighestOctave);
    }
    if (CommandPressed(Command::EditMode)) state.editor.editMode = !state.editor.editMode;

    PlayPianoKeys(state, notes, preview, acted);
    if (state.editor.editMode) EditCells(state, acted);
    return acted || state.editor.cursorRow != rowBefore || state.editor.cursorChannel != channelBefore ||
           state.editor.cursorField != fieldBefore;
}

}  // namespace patterneditor

void HandlePatternEditorInput(AppState& state, UiState& ui) {
    if (DialogHoldsKeys(state)) return;
    patterneditor::HandleKeys(state, ui);
}
