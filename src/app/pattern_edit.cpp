/*
 * Edits the current pattern at the cursor or over a selected block: entering notes and digits,
 * clearing, copying, cutting and pasting, interpolating, marking, setting instruments, inserting
 * and deleting cells or rows, and transposing. Each edit hands PushUndo one list of CellChange
 * values, so each one is a single undo step. Most entry points first call CurrentPattern, then
 * clamp the cursor with KeepCursorIn. Successive EnterDigit calls are linked through EditorState's
 * effect typing, which remembers the cell being typed into and whether the parameter's high digit
 * is done. The clipboard is a row-major array of cells with its row and channel counts.
 */
#include "app/pattern_edit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "app/edit_ops.h"
#include "app/undo.h"
#include "song/note_label.h"

namespace patternedit {

namespace {

const std::string kPasteAdjustedMessage =
    "Pasted: notes above " + NoteText(kHighestEntryNote) + " were lowered to it and instruments above " +
    std::to_string(kMaxInstrumentNumber) + " taken out, as a MOD file keeps neither.";

// The same volume command number that note_events writes beside a note with a velocity.
constexpr int kVolumeEffect = 0xC;

// The current pattern, or nullptr without one.
const Pattern* CurrentPattern(const AppState& state) {
    if (!state.doc.song) return nullptr;
    const int index = state.editor.currentPattern;
    if (index < 0 || static_cast<size_t>(index) >= state.doc.song->patterns.size()) return nullptr;
    const Pattern& pattern = state.doc.song->patterns[static_cast<size_t>(index)];
    // A pattern without rows, or a song without channels, also gives nullptr, so a caller holding
    // a pattern can treat row count - 1 and numChannels - 1 as valid indices.
    return pattern.rows.empty() || state.doc.song->numChannels == 0 ? nullptr : &pattern;
}

int RowCount(const Pattern& pattern) { return static_cast<int>(pattern.rows.size()); }

// The cell at (row, channel) of the current pattern, or nullptr.
const Cell* CellAt(const Pattern& pattern, int row, int channel) {
    // A row's cells may be fewer than the song's channels, so a channel inside the song can still
    // give nullptr.
    if (row < 0 || row >= RowCount(pattern)) return nullptr;
    const PatternRow& r = pattern.rows[static_cast<size_t>(row)];
    if (channel < 0 || channel >= static_cast<int>(r.cells.size())) return nullptr;
    return &r.cells[static_cast<size_t>(channel)];
}

// Keeps the cursor inside the pattern (it may point past one changed since).
void KeepCursorIn(AppState& state, const Pattern& pattern) {
    // This needs at least one row and one channel, as CurrentPattern ensures; otherwise the
    // clamp's upper bound would fall below 0.
    state.editor.cursorRow = std::clamp(state.editor.cursorRow, 0, RowCount(pattern) - 1);
    state.editor.cursorChannel = std::clamp(state.editor.cursorChannel, 0, state.doc.song->numChannels - 1);
}

void WriteAt(AppState& state, int row, int channel, const Cell& value, const char* what) {
    PushUndo(state, {CellChange{state.editor.currentPattern, row, channel, value}}, what);
}

void AdvanceByEditStep(AppState& state, const Pattern& pattern) {
    // A negative edit step counts as 0, and the cursor stops at the last row instead of wrapping.
    state.editor.cursorRow =
        std::min(state.editor.cursorRow + std::max(state.editor.editStep, 0), RowCount(pattern) - 1);
}

int FieldValue(const Cell& cell, CellField field) {
    switch (field) {
        case CellField::Note: return cell.note;
        case CellField::Instrument: return cell.instrument;
        case CellField::Effect: return cell.effect;
        // Param, and any value outside the four fields, returns the parameter.
        case CellField::Param: break;
    }
    return cell.param;
}

void SetField(Cell& cell, CellField field, int value) {
    // The limits are in field order (note, instrument, effect, param); a value is clamped to
    // 0..limit, so effect 20 is stored as 15 and a note of -3 as 0.
    static constexpr int kMax[kCellFieldCount] = {kHighestEntryNote, kMaxInstrumentNumber, 15, 255};
    const uint8_t v = static_cast<uint8_t>(std::clamp(value, 0, kMax[static_cast<int>(field)]));
    switch (field) {
        case CellField::Note:
            cell.note = v;
            cell.period = 0;  // the file's period goes with the note it had
            break;
        case CellField::Instrument:
            cell.instrument = v;
            cell.period = 0;
            break;
        case CellField::Effect: cell.effect = v; break;
        case CellField::Param: cell.param = v; break;
    }
}

// The cursor is on the cell an effect is being typed into.
bool OnTypingCursor(const AppState& state) {
    const EditorState::EffectTyping& typing = state.editor.effectTyping;
    // A typing.pattern of -1 means no effect is being typed.
    return typing.pattern >= 0 && typing.pattern == state.editor.currentPattern &&
           typing.row == state.editor.cursorRow && typing.channel == state.editor.cursorChannel;
}

// The block's bounds are inclusive; every cell in it becomes an empty Cell, all pushed as one undo
// step.
void ClearBlock(AppState& state, const Block& b, const char* what) {
    std::vector<CellChange> changes;
    for (int r = b.row0; r <= b.row1; ++r) {
        for (int c = b.channel0; c <= b.channel1; ++c) {
            changes.push_back(CellChange{state.editor.currentPattern, r, c, Cell{}});
        }
    }
    PushUndo(state, std::move(changes), what);
}

}  // namespace

Block SelectionBlock(const AppState& state) {
    // The block's corners are the cursor and the anchor, bounds inclusive: cursor at row 2,
    // channel 3 and anchor at row 5, channel 1 give rows 2..5 and channels 1..3.
    Block b{std::min(state.editor.cursorRow, state.editor.selectionAnchorRow),
            std::max(state.editor.cursorRow, state.editor.selectionAnchorRow),
            std::min(state.editor.cursorChannel, state.editor.selectionAnchorChannel),
            std::max(state.editor.cursorChannel, state.editor.selectionAnchorChannel)};
    // The anchor may lie outside a pattern that has changed since the block
    // was marked; only the part that exists counts.
    if (const Pattern* pattern = CurrentPattern(state)) {
        // Clipping happens only with a current pattern. A block lying wholly outside can end with
        // row0 > row1, which Copy checks for.
        b.row0 = std::max(b.row0, 0);
        b.channel0 = std::max(b.channel0, 0);
        b.row1 = std::min(b.row1, RowCount(*pattern) - 1);
        b.channel1 = std::min(b.channel1, static_cast<int>(state.doc.song->numChannels) - 1);
    }
    return b;
}

bool EnterNote(AppState& state, int note, int instrument, std::optional<int> volume, int channel) {
    const Pattern* pattern = CurrentPattern(state);
    // A note below the lowest is refused; one above the highest is lowered to it below.
    if (!pattern || note < kLowestNote || channel < 0 || channel >= state.doc.song->numChannels) return false;
    // The cursor row is clamped first because the write and the advance both start from it.
    KeepCursorIn(state, *pattern);
    const Cell* current = CellAt(*pattern, state.editor.cursorRow, channel);
    if (!current) return false;
    Cell cell = *current;
    cell.note = static_cast<uint8_t>(std::min(note, kHighestEntryNote));
    cell.period = 0;
    // As a MOD file keeps it: an instrument beyond the song's slots is none.
    cell.instrument = static_cast<uint8_t>(instrument >= 0 && instrument <= kMaxInstrumentNumber ? instrument : 0);
    // Without a volume, the cell keeps its effect column.
    if (volume) {
        cell.effect = kVolumeEffect;
        cell.param = static_cast<uint8_t>(std::clamp(*volume, 0, kMaxVolume));
    }
    // The cursor moves to the channel written, then down by the edit step.
    state.editor.cursorChannel = channel;
    WriteAt(state, state.editor.cursorRow, channel, cell, "Enter note");
    AdvanceByEditStep(state, *pattern);
    return true;
}

bool EnterDigit(AppState& state, int digit) {
    const Pattern* pattern = CurrentPattern(state);
    const CellField field = state.editor.cursorField;
    // Digits are hex values 0..15. The note field takes none, and the instrument takes only
    // decimal digits.
    if (!pattern || field == CellField::Note || digit < 0 || digit > 15) return false;
    if (field == CellField::Instrument && digit > 9) return false;
    KeepCursorIn(state, *pattern);
    const Cell* current = CellAt(*pattern, state.editor.cursorRow, state.editor.cursorChannel);
    if (!current) return false;
    Cell cell = *current;
    EditorState& editor = state.editor;
    EditorState::EffectTyping& typing = editor.effectTyping;
    const bool lowDigit = OnParameterLowDigit(state);
    if (field == CellField::Instrument) {
        // The instrument shifts in decimal digits and keeps the last two: 1 then 2 gives 12, and
        // 12 then 3 gives 23. A result above the highest instrument restarts from the digit alone:
        // with the header's 31, 3 then 5 gives 35, so 5.
        const int shifted = (cell.instrument * 10 + digit) % 100;
        cell.instrument = static_cast<uint8_t>(shifted <= kMaxInstrumentNumber ? shifted : digit);
        cell.period = 0;  // the file's period goes with the cell as it was
    } else if (field == CellField::Effect) {
        cell.effect = static_cast<uint8_t>(digit);
    } else if (lowDigit) {
        // The low digit replaces the parameter's low hex digit and the high digit its high one:
        // from 0x00, typing 4 then 8 gives 0x40, then 0x48.
        cell.param = static_cast<uint8_t>((cell.param & 0xF0) | digit);
    } else {
        cell.param = static_cast<uint8_t>((digit << 4) | (cell.param & 0x0F));
    }
    WriteAt(state, editor.cursorRow, editor.cursorChannel, cell, "Enter value");
    // An instrument digit leaves the cursor where it is, so the next digit shifts into the same
    // cell.
    if (field == CellField::Instrument) return true;
    if (field == CellField::Param && lowDigit) {
        // The effect is complete: down by the edit step, where it began.
        editor.cursorField = typing.startField;
        typing.pattern = -1;
        AdvanceByEditStep(state, *pattern);
        return true;
    }
    // On to the parameter's next digit.
    const bool carriesOn = field == CellField::Param && OnTypingCursor(state);
    if (!carriesOn) typing.startField = field;
    typing.pattern = editor.currentPattern;
    typing.row = editor.cursorRow;
    typing.channel = editor.cursorChannel;
    // After an effect digit the high parameter digit is still to come; after a parameter digit the
    // next one is the low digit.
    typing.highDone = field == CellField::Param;
    editor.cursorField = CellField::Param;
    return true;
}

bool OnParameterLowDigit(const AppState& state) {
    // A low digit is expected only when the high one was typed on this same cell. Once the cursor
    // leaves that cell, the next digit is a high one again.
    return state.editor.cursorField == CellField::Param && state.editor.effectTyping.highDone && OnTypingCursor(state);
}

void EndEffectTyping(AppState& state) { state.editor.effectTyping.pattern = -1; }

void Clear(AppState& state) {
    const Pattern* pattern = CurrentPattern(state);
    if (!pattern) return;
    KeepCursorIn(state, *pattern);
    // With a selection the whole block is cleared and the cursor stays; a single cell is cleared
    // and the cursor advances.
    if (state.editor.selectionActive) {
        ClearBlock(state, SelectionBlock(state), "Clear block");
        return;
    }
    WriteAt(state, state.editor.cursorRow, state.editor.cursorChannel, Cell{}, "Clear");
    AdvanceByEditStep(state, *pattern);
}

void Copy(AppState& state) {
    const Pattern* pattern = CurrentPattern(state);
    if (!pattern || !state.editor.selectionActive) return;
    const Block b = SelectionBlock(state);
    // A block clipped to nothing leaves the clipboard as it was.
    if (b.row0 > b.row1 || b.channel0 > b.channel1) return;
    const int rows = b.row1 - b.row0 + 1;
    const int channels = b.channel1 - b.channel0 + 1;
    // The cells are stored row-major. A cell CellAt cannot find stays an empty Cell, so the
    // clipboard keeps the block's shape.
    std::vector<Cell> cells(static_cast<size_t>(rows) * static_cast<size_t>(channels));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < channels; ++c) {
            if (const Cell* cell = CellAt(*pattern, b.row0 + r, b.channel0 + c)) {
                cells[static_cast<size_t>(r) * static_cast<size_t>(channels) + static_cast<size_t>(c)] = *cell;
            }
        }
    }
    state.editor.clipboardCells = std::move(cells);
    state.editor.clipboardRows = rows;
    state.editor.clipboardChannels = channels;
}

void Cut(AppState& state) {
    if (!CurrentPattern(state) || !state.editor.selectionActive) return;
    // Copy runs first, so the clipboard holds the cells before ClearBlock empties them.
    Copy(state);
    ClearBlock(state, SelectionBlock(state), "Cut");
}

void Paste(AppState& state) {
    const Pattern* pattern = CurrentPattern(state);
    const int rows = state.editor.clipboardRows;
    const int channels = state.editor.clipboardChannels;
    if (!pattern || rows <= 0 || channels <= 0) return;
    // A clipboard holding fewer cells than its counts claim pastes nothing.
    if (state.editor.clipboardCells.size() < static_cast<size_t>(rows) * static_cast<size_t>(channels)) return;
    KeepCursorIn(state, *pattern);
    const int numChannels = state.doc.song->numChannels;
    std::vector<CellChange> changes;
    bool adjusted = false;
    // The paste starts at the cursor and is cut off at the pattern's last row and the song's last
    // channel; the cursor does not move. Each cell passes through StorableCell, and the status
    // message is set only when it flags adjusted.
    for (int r = 0; r < rows && state.editor.cursorRow + r < RowCount(*pattern); ++r) {
        for (int c = 0; c < channels && state.editor.cursorChannel + c < numChannels; ++c) {
            const Cell& cell =
                state.editor
                    .clipboardCells[static_cast<size_t>(r) * static_cast<size_t>(channels) + static_cast<size_t>(c)];
            changes.push_back(CellChange{state.editor.currentPattern, state.editor.cursorRow + r,
                                         state.editor.cursorChannel + c, StorableCell(cell, adjusted)});
        }
    }
    PushUndo(state, std::move(changes), "Paste");
    if (adjusted) state.statusMessage = kPasteAdjustedMessage;
}

namespace {

// A nonzero parameter under effect 0 counts as an effect; only 0 with 0 is none.
bool HasEffect(const Cell& cell) { return cell.effect != 0 || cell.param != 0; }

// The part of a parameter that is interpolated: an extended command's low
// digit (the high one names the command), else the whole byte.
constexpr int kExtendedEffect = 0xE;

// What happens to one channel's effect column between its ends.
enum class EffectFill { Filled, NoEffects, DifferentEffects };

// The effect column of one channel between the block's first and last rows
// (see Interpolate).
EffectFill InterpolateEffects(const AppState& state, const Pattern& pattern, const Block& b, int channel,
                              std::vector<CellChange>& changes) {
    // Both ends must exist. The end that has an effect names it, the top one first.
    const Cell* top = CellAt(pattern, b.row0, channel);
    const Cell* bottom = CellAt(pattern, b.row1, channel);
    if (!top || !bottom) return EffectFill::NoEffects;
    if (!HasEffect(*top) && !HasEffect(*bottom)) return EffectFill::NoEffects;
    const Cell& named = HasEffect(*top) ? *top : *bottom;
    const int effect = named.effect;
    const bool extended = effect == kExtendedEffect;
    const int sub = named.param >> 4;
    auto sameEffect = [&](const Cell& cell) {
        // For the extended command, the high digit of the parameter must match too, since it names
        // the command.
        return cell.effect == effect && (!extended || (cell.param >> 4) == sub);
    };
    // An end holding another effect leaves the whole channel as it was.
    if ((HasEffect(*top) && !sameEffect(*top)) || (HasEffect(*bottom) && !sameEffect(*bottom))) {
        return EffectFill::DifferentEffects;
    }
    // The interpolated value of an end: its parameter, or 0 without an effect.
    auto value = [&](const Cell& cell) {
        // An end without an effect counts as 0, so the fill runs to or from zero. With rows 0..4,
        // top C 0x40 (64) and an empty bottom, rows 1..3 get 48, 32 and 16.
        if (!HasEffect(cell)) return 0;
        return extended ? cell.param & 0x0F : static_cast<int>(cell.param);
    };
    const int a = value(*top);
    const int z = value(*bottom);
    const int span = b.row1 - b.row0;
    for (int k = 1; k < span; ++k) {
        const Cell* between = CellAt(pattern, b.row0 + k, channel);
        // A middle cell holding a different effect is left alone; empty cells and cells with the
        // same effect are overwritten.
        if (!between || (HasEffect(*between) && !sameEffect(*between))) continue;
        const float t = static_cast<float>(k) / static_cast<float>(span);
        const int v = static_cast<int>(std::lround(t * static_cast<float>(z - a) + static_cast<float>(a)));
        Cell cell = *between;
        cell.effect = static_cast<uint8_t>(effect);
        // An extended command keeps its command digit and clamps only the low digit to 0..15.
        cell.param = static_cast<uint8_t>(extended ? (sub << 4) | std::clamp(v, 0, 15) : std::clamp(v, 0, 255));
        changes.push_back(CellChange{state.editor.currentPattern, b.row0 + k, channel, cell});
    }
    return EffectFill::Filled;
}

}  // namespace

void Interpolate(AppState& state) {
    const Pattern* pattern = CurrentPattern(state);
    if (!pattern || !state.editor.selectionActive) return;
    const Block b = SelectionBlock(state);
    // At least two rows are needed, or there is no row between the ends.
    if (b.row0 >= b.row1) return;
    const CellField field = state.editor.cursorField;
    const int span = b.row1 - b.row0;
    std::vector<CellChange> changes;
    // On the effect or parameter field, effect columns are interpolated; on any other field, that
    // field's value.
    if (field == CellField::Effect || field == CellField::Param) {
        bool filled = false;
        bool different = false;
        for (int c = b.channel0; c <= b.channel1; ++c) {
            const EffectFill fill = InterpolateEffects(state, *pattern, b, c, changes);
            filled = filled || fill == EffectFill::Filled;
            different = different || fill == EffectFill::DifferentEffects;
        }
        // The message appears only when no channel was filled, and names differing effects if any
        // channel had them.
        if (!filled) {
            state.statusMessage = different ? "Interpolate: the block's first and last rows hold different "
                                              "effects; there is nothing to fill in between them."
                                            : "Interpolate: the block's first and last rows hold no effect.";
        }
        PushUndo(state, std::move(changes), "Interpolate");
        return;
    }
    for (int c = b.channel0; c <= b.channel1; ++c) {
        const Cell* top = CellAt(*pattern, b.row0, c);
        const Cell* bottom = CellAt(*pattern, b.row1, c);
        if (!top || !bottom) continue;
        // Each channel runs from its top value to its bottom value with rounding: notes 10 and 20
        // over rows 0..4 give 12.5, 15 and 17.5, stored as 13, 15 and 18. SetField then clamps
        // each value to its field's range.
        const int a = FieldValue(*top, field);
        const int z = FieldValue(*bottom, field);
        for (int k = 1; k < span; ++k) {
            const Cell* between = CellAt(*pattern, b.row0 + k, c);
            if (!between) continue;
            const float t = static_cast<float>(k) / static_cast<float>(span);
            const float value = t * static_cast<float>(z - a) + static_cast<float>(a);
            Cell cell = *between;
            SetField(cell, field, static_cast<int>(std::lround(value)));
            changes.push_back(CellChange{state.editor.currentPattern, b.row0 + k, c, cell});
        }
    }
    PushUndo(state, std::move(changes), "Interpolate");
}

void SelectAll(AppState& state) {
    const Pattern* pattern = CurrentPattern(state);
    if (!pattern) return;
    // The anchor goes to the top left and the cursor to the bottom right, so the block covers the
    // whole pattern.
    state.editor.selectionActive = true;
    state.editor.selectionAnchorRow = 0;
    state.editor.selectionAnchorChannel = 0;
    state.editor.cursorRow = RowCount(*pattern) - 1;
    state.editor.cursorChannel = state.doc.song->numChannels - 1;
}

void MarkChannel(AppState& state) {
    const Pattern* pattern = CurrentPattern(state);
    if (!pattern) return;
    KeepCursorIn(state, *pattern);
    EditorState& editor = state.editor;
    const int last = RowCount(*pattern) - 1;
    const Block b = SelectionBlock(state);
    // Marking again when exactly the cursor's channel over all rows is marked widens the block to
    // every channel. With only one channel it marks that channel again.
    const bool channelMarked = editor.selectionActive && b.row0 == 0 && b.row1 == last &&
                               b.channel0 == editor.cursorChannel && b.channel1 == editor.cursorChannel;
    if (channelMarked && state.doc.song->numChannels > 1) {
        SelectAll(state);
        return;
    }
    editor.selectionActive = true;
    editor.selectionAnchorRow = 0;
    // The cursor keeps its channel, so anchor and cursor bound one channel from the first row to
    // the last.
    editor.selectionAnchorChannel = editor.cursorChannel;
    editor.cursorRow = last;
}

void SetBlockInstrument(AppState& state) {
    const Pattern* pattern = CurrentPattern(state);
    if (!pattern || !state.editor.selectionActive) return;
    const Block b = SelectionBlock(state);
    const int instrument = std::clamp(state.editor.currentInstrument, 0, kMaxInstrumentNumber);
    std::vector<CellChange> changes;
    bool notes = false;
    for (int r = b.row0; r <= b.row1; ++r) {
        for (int c = b.channel0; c <= b.channel1; ++c) {
            const Cell* cell = CellAt(*pattern, r, c);
            // Only cells holding a note are changed, not empty ones or note-offs. A cell that
            // already has the instrument is left alone but still counts as a note.
            if (!cell || cell->note == 0 || cell->note == kNoteOff) continue;
            notes = true;
            if (cell->instrument == instrument) continue;
            Cell changed = *cell;
            changed.instrument = static_cast<uint8_t>(instrument);
            changed.period = 0;
            changes.push_back(CellChange{state.editor.currentPattern, r, c, changed});
        }
    }
    // The message appears only when the block held no note at all. If every note already had the
    // instrument, nothing changes and nothing is said.
    if (!notes) state.statusMessage = "Set instrument: the block holds no notes.";
    PushUndo(state, std::move(changes), "Set instrument");
}

void InsertCell(AppState& state) {
    const Pattern* pattern = CurrentPattern(state);
    if (!pattern) return;
    KeepCursorIn(state, *pattern);
    InsertCellInChannel(state, state.editor.currentPattern, state.editor.cursorChannel, state.editor.cursorRow);
}

void BackspaceCell(AppState& state) {
    const Pattern* pattern = CurrentPattern(state);
    if (!pattern) return;
    KeepCursorIn(state, *pattern);
    // At the first row there is no cell above, so nothing happens. Otherwise the cursor moves up
    // and the cell it lands on is deleted.
    if (state.editor.cursorRow == 0) return;
    --state.editor.cursorRow;
    DeleteCellInChannel(state, state.editor.currentPattern, state.editor.cursorChannel, state.editor.cursorRow);
}

void InsertRow(AppState& state) {
    const Pattern* pattern = CurrentPattern(state);
    if (!pattern) return;
    KeepCursorIn(state, *pattern);
    InsertPatternRow(state, state.editor.currentPattern, state.editor.cursorRow);
}

void DeleteRow(AppState& state) {
    const Pattern* pattern = CurrentPattern(state);
    if (!pattern) return;
    KeepCursorIn(state, *pattern);
    DeletePatternRow(state, state.editor.currentPattern, state.editor.cursorRow);
}

void TransposeBlock(AppState& state, int semitones) {
    if (!CurrentPattern(state) || !state.editor.selectionActive) return;
    // Without a selection nothing is transposed.
    ApplyTransposeSelection(state, semitones);
}

}  // namespace patternedit
