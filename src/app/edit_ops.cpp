/*
 * Edits of the song's cells, pattern rows, pattern list, channels, title and order list, each made
 * as one undoable step. Cell edits gather CellChange records and hand them to PushUndo. Shape and
 * order edits build the new rows, patterns or list outside the song, then swap them in inside
 * EditSong, leaving the old ones in the UndoTransaction. The Can* functions hold the rules that
 * the shape operations check before they act. Typing a title or an order step's pattern number
 * joins the edits into one step while the revision and the save point stay where they were.
 */
#include "app/edit_ops.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>

#include "app/edit_song.h"
#include "app/undo.h"

namespace {

// Returns false when there is no song, so callers may index the song's patterns right after it
// passes.
bool ValidPattern(const AppState& state, int pattern) {
    return state.doc.song && pattern >= 0 && static_cast<size_t>(pattern) < state.doc.song->patterns.size();
}

// Adds the transposed cell to `changes` when its note moves. A note is not
// pushed past the highest one a MOD file keeps; one already beyond it (from a
// pattern file) stays where it is when pushed up.
void TransposeCell(std::vector<CellChange>& changes, int pattern, int row, int channel, const Cell& cell,
                   int semitones) {
    // Empty cells and note-offs carry no pitch to move, so they give no change.
    if (cell.note == 0 || cell.note == kNoteOff) return;
    // The sum is taken in 64 bits, so even an extreme semitone count cannot overflow before the
    // clamp.
    const int64_t t = static_cast<int64_t>(cell.note) + semitones;
    int note = static_cast<int>(std::clamp<int64_t>(t, kLowestNote, kHighestEntryNote));
    // Example: a note two above kHighestEntryNote, shifted up by 1, would clamp down to
    // kHighestEntryNote and so be lowered; instead it keeps its note and no change is recorded. A
    // shift down moves it as usual.
    if (t > kHighestEntryNote && cell.note > kHighestEntryNote) note = cell.note;
    if (note == cell.note) return;
    Cell moved = cell;
    moved.note = static_cast<uint8_t>(note);
    // The period is cleared along with the note change.
    moved.period = 0;
    changes.push_back(CellChange{pattern, row, channel, moved});
}

// A channel past the end of a row's cells counts as empty in that row.
bool ChannelIsEmpty(const Song& song, size_t channel) {
    for (const Pattern& pattern : song.patterns) {
        for (const PatternRow& row : pattern.rows) {
            if (channel < row.cells.size() && !IsEmptyCell(row.cells[channel])) return false;
        }
    }
    return true;
}

}  // namespace

// The period is not looked at, so a cell that holds only a period counts as empty here and in
// every check built on this one.
bool IsEmptyCell(const Cell& c) { return c.note == 0 && c.instrument == 0 && c.effect == 0 && c.param == 0; }

// The row gets numChannels default cells, so it matches the song's current width.
PatternRow EmptyRow(const Song& song) {
    PatternRow row;
    row.cells.resize(song.numChannels);
    return row;
}

// ---------------------------------------------------------------------------
// Cell operations

void ApplyTranspose(AppState& state, int pattern, int channel, int semitones) {
    // A zero shift, a bad pattern or a bad channel returns before any step is pushed.
    if (semitones == 0 || !ValidPattern(state, pattern)) return;
    if (channel < 0 || channel >= state.doc.song->numChannels) return;
    const Pattern& pat = state.doc.song->patterns[static_cast<size_t>(pattern)];
    std::vector<CellChange> changes;
    for (size_t r = 0; r < pat.rows.size(); ++r) {
        const PatternRow& row = pat.rows[r];
        // A row shorter than the channel is skipped rather than grown.
        if (static_cast<size_t>(channel) >= row.cells.size()) continue;
        TransposeCell(changes, pattern, static_cast<int>(r), channel, row.cells[static_cast<size_t>(channel)],
                      semitones);
    }
    PushUndo(state, std::move(changes), "Transpose");
}

void ApplyTransposePattern(AppState& state, int pattern, int semitones) {
    // Every cell of every row is transposed, whatever the row's length; the notes that do not move
    // add no change.
    if (semitones == 0 || !ValidPattern(state, pattern)) return;
    const Pattern& pat = state.doc.song->patterns[static_cast<size_t>(pattern)];
    std::vector<CellChange> changes;
    for (size_t r = 0; r < pat.rows.size(); ++r) {
        const PatternRow& row = pat.rows[r];
        for (size_t ch = 0; ch < row.cells.size(); ++ch) {
            TransposeCell(changes, pattern, static_cast<int>(r), static_cast<int>(ch), row.cells[ch], semitones);
        }
    }
    PushUndo(state, std::move(changes), "Transpose pattern");
}

void ApplyTransposeSelection(AppState& state, int semitones) {
    // Only a marked block in a valid current pattern is transposed.
    if (semitones == 0 || !state.editor.selectionActive || !ValidPattern(state, state.editor.currentPattern)) return;
    const Pattern& pat = state.doc.song->patterns[static_cast<size_t>(state.editor.currentPattern)];
    // The block spans the cursor and its anchor in either order. The low ends are clamped to 0 and
    // the high ends are bounded by the loops against each row's size. Example: cursor row 10 and
    // anchor row 4 give rows 4 to 10.
    const int rowFirst = std::max(0, std::min(state.editor.cursorRow, state.editor.selectionAnchorRow));
    const int rowLast = std::max(state.editor.cursorRow, state.editor.selectionAnchorRow);
    const int chFirst = std::max(0, std::min(state.editor.cursorChannel, state.editor.selectionAnchorChannel));
    const int chLast = std::max(state.editor.cursorChannel, state.editor.selectionAnchorChannel);
    std::vector<CellChange> changes;
    for (int r = rowFirst; r <= rowLast && static_cast<size_t>(r) < pat.rows.size(); ++r) {
        const PatternRow& row = pat.rows[static_cast<size_t>(r)];
        for (int ch = chFirst; ch <= chLast && static_cast<size_t>(ch) < row.cells.size(); ++ch) {
            TransposeCell(changes, state.editor.currentPattern, r, ch, row.cells[static_cast<size_t>(ch)], semitones);
        }
    }
    PushUndo(state, std::move(changes), "Transpose");
}

namespace {

// Moves one channel's cells from row `from` down by `rows` rows (up when
// negative) as one step: row k (k >= from) takes the cell of row k - rows
// when that row is at or below `from`, else an empty cell. Every row from
// `from` on is written.
void ShiftChannelFrom(AppState& state, int pattern, int channel, int from, int rows, const char* what) {
    if (!ValidPattern(state, pattern)) return;
    if (channel < 0 || channel >= state.doc.song->numChannels) return;
    const Pattern& pat = state.doc.song->patterns[static_cast<size_t>(pattern)];
    // The row count is taken as a 64-bit value, so k - rows below cannot overflow for any int
    // shift.
    const int64_t n = static_cast<int64_t>(pat.rows.size());
    if (from < 0 || from >= n) return;
    const size_t ch = static_cast<size_t>(channel);
    // There is one slot per row. The slots below `from` keep their default and are never written
    // out.
    std::vector<Cell> column(static_cast<size_t>(n));
    for (int64_t k = from; k < n; ++k) {
        const int64_t source = k - rows;
        // A source before `from` or past the end leaves an empty cell, so rows above `from` never
        // take part. Example: inserting at row 5 (rows = 1) gives row 5 an empty cell, since its
        // source row 4 lies above `from`; row 6 gets the old row 5, and the old last row is
        // dropped.
        if (source < from || source >= n) continue;
        const PatternRow& row = pat.rows[static_cast<size_t>(source)];
        // A source row that is too short for the channel gives a default Cell.
        if (ch < row.cells.size()) column[static_cast<size_t>(k)] = row.cells[ch];
    }
    std::vector<CellChange> changes;
    changes.reserve(static_cast<size_t>(n - from));
    for (int64_t k = from; k < n; ++k) {
        // Rows that lack the channel get no change, so none is written out of range.
        if (ch >= pat.rows[static_cast<size_t>(k)].cells.size()) continue;
        changes.push_back(CellChange{pattern, static_cast<int>(k), channel, column[static_cast<size_t>(k)]});
    }
    const PatternRow& lastRow = pat.rows.back();
    // Only a shift down can push a cell past the end. This is read before the step is pushed,
    // while the last row still holds the cell that the shift drops.
    const bool lostContent = rows > 0 && ch < lastRow.cells.size() && !IsEmptyCell(lastRow.cells[ch]);
    PushUndo(state, std::move(changes), what);
    if (lostContent) {
        state.statusMessage = "Inserted a cell: the channel's last cell (row " + std::to_string(n - 1) +
                              "), which was not empty, was pushed out (a pattern holds " +
                              std::to_string(kRowsPerPattern) + " rows). Ctrl+Z takes it back.";
    }
}

}  // namespace

// The whole channel moves from row 0. Cells pushed past either end are lost, and empty cells fill
// the rows left behind.
void ShiftChannel(AppState& state, int pattern, int channel, int rows) {
    ShiftChannelFrom(state, pattern, channel, 0, rows, "Shift channel");
}

// The cells from `row` on move down one, `row` itself becomes empty and the channel's last cell is
// dropped.
void InsertCellInChannel(AppState& state, int pattern, int channel, int row) {
    ShiftChannelFrom(state, pattern, channel, row, 1, "Insert cell");
}

// Each row from `row` takes the cell of the row below it, and the last row becomes empty because
// its source lies past the end.
void DeleteCellInChannel(AppState& state, int pattern, int channel, int row) {
    ShiftChannelFrom(state, pattern, channel, row, -1, "Delete cell");
}

int ReplaceInstrument(AppState& state, int from, int to, EditScope scope) {
    if (!state.doc.song) return 0;
    // Both numbers must be real instrument numbers from 1 to kMaxInstrumentNumber, so 0 (no
    // instrument) is never searched for or written.
    if (from < 1 || from > kMaxInstrumentNumber || to < 1 || to > kMaxInstrumentNumber) return 0;
    const Song& song = *state.doc.song;
    const int current = state.editor.currentPattern;
    // The Block and Pattern scopes work on the current pattern, so it must exist; the Song scope
    // does not need it.
    if (scope != EditScope::Song && !ValidPattern(state, current)) return 0;
    if (scope == EditScope::Block && !state.editor.selectionActive) {
        state.statusMessage = "Replace instrument: no block is marked.";
        return 0;
    }
    // The rows and channels the scope takes in each pattern it covers.
    int rowFirst = 0;
    // INT_MAX bounds stand for every row and channel, and the loops stop at each pattern's real
    // size.
    int rowLast = INT_MAX;
    int chFirst = 0;
    int chLast = INT_MAX;
    if (scope == EditScope::Block) {
        rowFirst = std::min(state.editor.cursorRow, state.editor.selectionAnchorRow);
        rowLast = std::max(state.editor.cursorRow, state.editor.selectionAnchorRow);
        chFirst = std::min(state.editor.cursorChannel, state.editor.selectionAnchorChannel);
        chLast = std::max(state.editor.cursorChannel, state.editor.selectionAnchorChannel);
    }
    std::vector<CellChange> changes;
    for (size_t p = 0; p < song.patterns.size(); ++p) {
        if (scope != EditScope::Song && static_cast<int>(p) != current) continue;
        const Pattern& pattern = song.patterns[p];
        // The max with 0 keeps a negative selection end from being used as an index.
        for (int r = std::max(rowFirst, 0); r <= rowLast && static_cast<size_t>(r) < pattern.rows.size(); ++r) {
            const PatternRow& row = pattern.rows[static_cast<size_t>(r)];
            for (int c = std::max(chFirst, 0); c <= chLast && static_cast<size_t>(c) < row.cells.size(); ++c) {
                Cell cell = row.cells[static_cast<size_t>(c)];
                if (cell.instrument != from) continue;
                cell.instrument = static_cast<uint8_t>(to);
                cell.period = 0;
                changes.push_back(CellChange{static_cast<int>(p), r, c, cell});
            }
        }
    }
    // The array is indexed by the scope's enum value, so these words must stay in the order of
    // EditScope's values.
    static constexpr const char* kScopeWords[] = {"the block", "the pattern", "the song"};
    const char* where = kScopeWords[static_cast<int>(scope)];
    const int count = static_cast<int>(changes.size());
    // The search comes first, so "by itself" is only reported when the instrument is used
    // somewhere. Both cases return 0 without a step.
    if (count == 0) {
        state.statusMessage =
            "Replace instrument: no cell of " + std::string(where) + " holds instrument " + std::to_string(from) + ".";
        return 0;
    }
    if (from == to) {
        state.statusMessage = "Replace instrument: " + std::to_string(from) + " by itself changes nothing.";
        return 0;
    }
    PushUndo(state, std::move(changes), "Replace instrument");
    ShowNotice(state, "Instrument " + std::to_string(from) + " replaced by " + std::to_string(to) + " in " +
                          std::to_string(count) + (count == 1 ? " cell of " : " cells of ") + where + ".");
    // Returns the number of cells changed, and 0 on every path that pushes no step.
    return count;
}

// A note above kHighestNote is dropped, and one between kHighestEntryNote and kHighestNote is
// lowered to kHighestEntryNote. An instrument past kMaxInstrumentNumber is cleared. Each fix adds
// to `counts`, which is never reset here, so one tally can run over many cells.
Cell StorableCell(const Cell& cell, StorableCounts& counts) {
    Cell out = cell;
    if (out.note > kHighestNote) {
        out.note = 0;
        ++counts.notesRemoved;
    } else if (out.note > kHighestEntryNote) {
        out.note = static_cast<uint8_t>(kHighestEntryNote);
        ++counts.notesLowered;
    }
    if (out.instrument > kMaxInstrumentNumber) {
        out.instrument = 0;
        ++counts.instrumentsRemoved;
    }
    return out;
}

// `adjusted` is only ever set to true, never cleared, so one flag can gather the result over many
// cells.
Cell StorableCell(const Cell& cell, bool& adjusted) {
    StorableCounts counts;
    const Cell out = StorableCell(cell, counts);
    if (counts.Any()) adjusted = true;
    return out;
}

// ---------------------------------------------------------------------------
// Rules of the shape operations

bool CanDeleteLastPattern(const AppState& state) {
    // Only the last pattern can be deleted, and only while it is shown, while it is not the only
    // one and while no order step plays it. Removing it changes no other pattern's number.
    if (!state.doc.song) return false;
    const Song& song = *state.doc.song;
    if (song.patterns.size() <= 1) return false;
    if (state.editor.currentPattern != static_cast<int>(song.patterns.size()) - 1) return false;
    return std::none_of(song.orders.begin(), song.orders.end(),
                        [&](uint8_t order) { return static_cast<int>(order) == state.editor.currentPattern; });
}

bool CanAddPattern(const AppState& state) {
    return state.doc.song && state.doc.song->patterns.size() < static_cast<size_t>(kMaxPatterns);
}

// Holds while the song has fewer than kMaxEditorChannels channels.
bool CanAddChannel(const AppState& state) { return state.doc.song && state.doc.song->numChannels < kMaxEditorChannels; }

bool CanRemoveLastChannel(const AppState& state) {
    // Only the last channel can be removed, and only when no cell of any pattern uses it; the song
    // never drops below one channel.
    return state.doc.song && state.doc.song->numChannels > 1 &&
           ChannelIsEmpty(*state.doc.song, state.doc.song->numChannels - 1u);
}

bool RowHoldsAnything(const PatternRow& row) {
    return std::any_of(row.cells.begin(), row.cells.end(), [](const Cell& c) { return !IsEmptyCell(c); });
}

// ---------------------------------------------------------------------------
// Shape operations

namespace {

// Puts `rows` in place of the pattern's rows as one step that keeps the old
// ones.
void ReplacePatternRows(AppState& state, int pattern, std::vector<PatternRow> rows, std::string what) {
    // The pattern is looked up before EditSong, so callers must have checked the index. After the
    // swap, `rows` holds the old rows, which go into the step.
    Pattern& pat = state.doc.song->patterns[static_cast<size_t>(pattern)];
    EditSong(state, std::move(what), [&](UndoTransaction& step) {
        pat.rows.swap(rows);
        step.rows = PatternRowsUndo{pattern, std::move(rows)};
    });
}

std::string PatternWords(const char* what, int pattern) { return std::string(what) + " " + std::to_string(pattern); }

}  // namespace

void InsertPatternRow(AppState& state, int pattern, int row) {
    if (!ValidPattern(state, pattern)) return;
    const Pattern& pat = state.doc.song->patterns[static_cast<size_t>(pattern)];
    const int count = static_cast<int>(pat.rows.size());
    if (row < 0 || row >= count) return;
    // The copy leaves the pattern untouched until ReplacePatternRows swaps it in. The row count
    // stays fixed: with 64 rows, inserting at 10 makes old rows 10 to 62 into rows 11 to 63, and
    // the old row 63 is dropped.
    std::vector<PatternRow> rows = pat.rows;
    // This is checked before pop_back removes the row it looks at.
    const bool lostContent = RowHoldsAnything(rows.back());
    rows.pop_back();
    rows.insert(rows.begin() + row, EmptyRow(*state.doc.song));
    ReplacePatternRows(state, pattern, std::move(rows), "Insert row");
    if (lostContent) {
        state.statusMessage = "Inserted a row: the last row (" + std::to_string(count - 1) +
                              "), which was not empty, was pushed out (a pattern holds " +
                              std::to_string(kRowsPerPattern) + " rows). Ctrl+Z takes it back.";
    }
}

void DeletePatternRow(AppState& state, int pattern, int row) {
    if (!ValidPattern(state, pattern)) return;
    const Pattern& pat = state.doc.song->patterns[static_cast<size_t>(pattern)];
    if (row < 0 || static_cast<size_t>(row) >= pat.rows.size()) return;
    std::vector<PatternRow> rows = pat.rows;
    rows.erase(rows.begin() + row);
    // An empty row at the end keeps the pattern's row count.
    rows.push_back(EmptyRow(*state.doc.song));
    ReplacePatternRows(state, pattern, std::move(rows), "Delete row");
}

namespace {

// Appends `fresh` to the pattern list as one step and shows it.
void AppendPattern(AppState& state, Pattern fresh, std::string what) {
    // `first`, the old size, is the new pattern's index. The step records it with no removed
    // patterns, the same form in which DeleteLastPattern records the pattern it takes away.
    std::vector<Pattern>& patterns = state.doc.song->patterns;
    const size_t first = patterns.size();
    EditSong(state, std::move(what), [&](UndoTransaction& step) {
        patterns.push_back(std::move(fresh));
        step.patterns = PatternListUndo{first, {}};
    });
    // The new pattern is shown from its top row.
    state.editor.currentPattern = static_cast<int>(first);
    state.editor.cursorRow = 0;
}

Pattern EmptyPattern(const Song& song) {
    Pattern fresh;
    // Each of the kRowsPerPattern rows has the song's current channel count.
    fresh.rows.assign(kRowsPerPattern, EmptyRow(song));
    return fresh;
}

bool PatternIsEmpty(const Pattern& pattern) {
    // A pattern counts as empty when no row holds a non-empty cell, with periods ignored.
    return std::none_of(pattern.rows.begin(), pattern.rows.end(), RowHoldsAnything);
}

// Empty patterns from the song's last one up to `pattern`, made before the
// song is locked.
std::vector<Pattern> PatternsUpTo(const Song& song, int pattern) {
    std::vector<Pattern> fresh;
    const int count = static_cast<int>(song.patterns.size());
    // Example: with 3 patterns, asking for pattern 5 gives 5 + 1 - 3 = 3 new patterns (3, 4 and
    // 5); a pattern that already exists gives none.
    if (pattern >= count)
        fresh.assign(static_cast<size_t>(pattern) + 1 - static_cast<size_t>(count), EmptyPattern(song));
    return fresh;
}

// The words of a step that makes patterns first..last.
std::string NewPatternsWords(int first, int last) {
    // One number reads "New pattern 4"; a run reads "New patterns 3-5".
    if (first == last) return PatternWords("New pattern", first);
    return "New patterns " + std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

void AddPattern(AppState& state) {
    if (!CanAddPattern(state)) return;
    // The number in the words is the current count, which is the index the new pattern gets.
    AppendPattern(state, EmptyPattern(*state.doc.song),
                  PatternWords("New pattern", static_cast<int>(state.doc.song->patterns.size())));
}

// Reuses the first pattern other than `besides` that holds nothing and that no order step plays.
// Otherwise it gives the next new number while there is room, and -1 when there is none.
int FreePatternNumber(const Song& song, int besides) {
    const int count = static_cast<int>(song.patterns.size());
    for (int p = 0; p < count; ++p) {
        if (p == besides || !PatternIsEmpty(song.patterns[static_cast<size_t>(p)])) continue;
        if (std::find(song.orders.begin(), song.orders.end(), static_cast<uint8_t>(p)) == song.orders.end()) return p;
    }
    return count < kMaxPatterns ? count : -1;
}

int DuplicatePattern(AppState& state, int step) {
    if (!ValidPattern(state, state.editor.currentPattern)) return -1;
    Song& song = *state.doc.song;
    const int source = state.editor.currentPattern;
    const int target = FreePatternNumber(song, source);
    if (target < 0) {
        state.statusMessage =
            "Duplicate pattern: no free pattern number (a song holds " + std::to_string(kMaxPatterns) + " patterns).";
        return -1;
    }
    const int steps = static_cast<int>(song.orders.size());
    // A step out of range means after the first step that plays the source, or after the last step
    // when none does. Example: orders {0, 2, 2}, source 2 and step -1 give step 1, so the copy
    // goes in at 2. An empty list gives step -1 and puts the copy in at 0.
    if (step < 0 || step >= steps) {
        const auto playing = std::find(song.orders.begin(), song.orders.end(), static_cast<uint8_t>(source));
        step = playing != song.orders.end() ? static_cast<int>(playing - song.orders.begin()) : steps - 1;
    }
    // With the order list full, the copy is still made but no step plays it, and -1 is returned.
    const bool room = steps < kMaxOrders;
    std::vector<uint8_t> orders = song.orders;
    const int into = room ? step + 1 : -1;
    if (room) orders.insert(orders.begin() + into, static_cast<uint8_t>(target));
    // The source rows are copied outside EditSong and later swapped into the target.
    std::vector<PatternRow> rows = song.patterns[static_cast<size_t>(source)].rows;
    std::vector<Pattern> added;
    // Only a brand-new number needs a pattern appended; a reused empty pattern is written over in
    // place.
    if (target == static_cast<int>(song.patterns.size())) added.emplace_back();
    EditSong(state, PatternWords("Duplicate pattern", source) + " into " + std::to_string(target),
             [&](UndoTransaction& undo) {
                 // A new pattern is undone by cutting the pattern list back to its old size; a
                 // reused one is undone by putting back its old rows.
                 if (!added.empty()) {
                     undo.patterns = PatternListUndo{song.patterns.size(), {}};
                     song.patterns.push_back(std::move(added.front()));
                 } else {
                     undo.rows = PatternRowsUndo{target, {}};
                 }
                 // The free pattern's rows (empty) go into the step; the copy
                 // takes their place.
                 song.patterns[static_cast<size_t>(target)].rows.swap(rows);
                 if (undo.rows) undo.rows->rows = std::move(rows);
                 if (room) {
                     song.orders.swap(orders);
                     undo.orders = std::move(orders);
                 }
             });
    state.editor.currentPattern = target;
    state.editor.cursorRow = 0;
    if (!room) {
        state.statusMessage = "Duplicated into pattern " + std::to_string(target) + "; the order list is full (" +
                              std::to_string(kMaxOrders) + " steps), so no step plays it.";
    }
    // Returns the index of the step that now plays the copy, or -1.
    return into;
}

void ShowPattern(AppState& state, int pattern) {
    if (!state.doc.song || pattern < 0) return;
    // A number past the limit shows the last possible pattern. If it does not exist yet, it is
    // made together with the patterns in between, as one step.
    pattern = std::min(pattern, kMaxPatterns - 1);
    Song& song = *state.doc.song;
    const int count = static_cast<int>(song.patterns.size());
    if (pattern >= count) {
        std::vector<Pattern> fresh = PatternsUpTo(song, pattern);
        EditSong(state, NewPatternsWords(count, pattern), [&](UndoTransaction& step) {
            step.patterns = PatternListUndo{song.patterns.size(), {}};
            for (Pattern& p : fresh) song.patterns.push_back(std::move(p));
        });
        state.editor.cursorRow = 0;
    }
    // A marked block belongs to the pattern it was marked in, so showing another pattern drops it.
    if (state.editor.currentPattern != pattern) state.editor.selectionActive = false;
    state.editor.currentPattern = pattern;
}

void DeleteLastPattern(AppState& state) {
    if (!CanDeleteLastPattern(state)) return;
    std::vector<Pattern>& patterns = state.doc.song->patterns;
    const size_t last = patterns.size() - 1;
    std::vector<Pattern> tail;
    tail.reserve(1);
    EditSong(state, PatternWords("Delete pattern", static_cast<int>(last)), [&](UndoTransaction& step) {
        // The pattern is moved into `tail`, and the step keeps it so that undo can put it back at
        // `last`.
        tail.push_back(std::move(patterns.back()));
        patterns.pop_back();
        step.patterns = PatternListUndo{last, std::move(tail)};
    });
    // The pattern before the deleted one is shown.
    state.editor.currentPattern = std::max(0, static_cast<int>(patterns.size()) - 1);
}

void AddChannel(AppState& state) {
    if (!CanAddChannel(state)) return;
    EditSong(state, "Add channel", [&](UndoTransaction& step) {
        // The step keeps the old channel count. Each row of every pattern gets one empty cell at
        // the end.
        step.channels = state.doc.song->numChannels;
        for (Pattern& pattern : state.doc.song->patterns) {
            for (PatternRow& row : pattern.rows) row.cells.push_back(Cell{});
        }
        ++state.doc.song->numChannels;
    });
    // The engine is built again once the channel count has changed.
    RecreateEngine(state);
}

void RemoveLastChannel(AppState& state) {
    if (!CanRemoveLastChannel(state)) return;
    EditSong(state, "Remove channel", [&](UndoTransaction& step) {
        step.channels = state.doc.song->numChannels;
        for (Pattern& pattern : state.doc.song->patterns) {
            for (PatternRow& row : pattern.rows) {
                // A row with no cells has none to drop.
                if (!row.cells.empty()) row.cells.pop_back();
            }
        }
        --state.doc.song->numChannels;
    });
    // The cursor moves one channel in when it stood on the channel that was removed.
    state.editor.cursorChannel = std::min(state.editor.cursorChannel, state.doc.song->numChannels - 1);
    RecreateEngine(state);
}

void SetSongTitle(AppState& state, std::string title) {
    // An unchanged title, or no song at all, makes no step.
    if (!state.doc.song || state.doc.song->title == title) return;
    UndoHistory& history = state.doc.history;
    // Typing a title is one step: a title step on top, with nothing changed
    // since and not saved since, takes the later letters too.
    const bool joins = !history.undo.empty() && history.undo.back().title && history.undo.back().changes.empty() &&
                       history.savedAt != history.undo.size() && history.titleRevision == state.doc.revision;
    if (joins) {
        EditSong(state, "Song title", [&] { state.doc.song->title.swap(title); });
        // The step still takes the song back to the title before the typing,
        // and the save point was not on top: nothing more to note.
    } else {
        EditSong(state, "Song title", [&](UndoTransaction& step) {
            state.doc.song->title.swap(title);
            step.title = std::move(title);
        });
    }
    // This is taken after EditSong, so the next letter joins only when no other edit has moved the
    // revision in between.
    history.titleRevision = state.doc.revision;
}

// ---------------------------------------------------------------------------
// Order-list operations

namespace {

// Order entries hold pattern numbers in a byte.
constexpr int kLastPatternNumber = 255;

bool ValidStep(const AppState& state, int step) {
    return state.doc.song && step >= 0 && static_cast<size_t>(step) < state.doc.song->orders.size();
}

bool OrderListHasRoom(const Song& song) { return song.orders.size() < static_cast<size_t>(kMaxOrders); }

// Puts `orders` in place of the order list as one step that keeps the old
// list.
void ReplaceOrders(AppState& state, std::vector<uint8_t> orders, const char* what) {
    // A list equal to the current one makes no step.
    if (orders == state.doc.song->orders) return;
    EditSong(state, std::string("Order list: ") + what, [&](UndoTransaction& step) {
        state.doc.song->orders.swap(orders);
        step.orders = std::move(orders);
    });
}

}  // namespace

void SetOrderPattern(AppState& state, int step, int pattern) {
    if (!ValidStep(state, step)) return;
    Song& song = *state.doc.song;
    // The number is clamped to a real pattern number before it goes into the step's byte.
    pattern = std::clamp(pattern, 0, kMaxPatterns - 1);
    std::vector<uint8_t> orders = song.orders;
    orders[static_cast<size_t>(step)] = static_cast<uint8_t>(pattern);
    // A pattern past the last is made, with any between, as trackers do.
    std::vector<Pattern> fresh = PatternsUpTo(song, pattern);
    // Nothing happens when the step already plays that pattern and no pattern has to be made.
    if (orders == song.orders && fresh.empty()) return;
    // The old pattern count, which is the index of the first pattern the typing makes.
    const size_t count = song.patterns.size();
    const std::string what = fresh.empty() ? std::string("Order list: set the pattern")
                                           : "Order list: " + NewPatternsWords(static_cast<int>(count), pattern);
    UndoHistory& history = state.doc.history;
    // Typing a number ("1", then "12") is one step: the step of the digit
    // before it, with nothing changed and nothing saved since, takes it.
    const bool joins = history.orderStep == step && history.orderRevision == state.doc.revision &&
                       !history.undo.empty() && history.undo.back().orders && history.savedAt != history.undo.size();
    if (joins) {
        UndoTransaction& top = history.undo.back();
        EditSong(state, what, [&] {
            song.orders.swap(orders);
            for (Pattern& p : fresh) song.patterns.push_back(std::move(p));
        });
        // The step still puts back the list before the typing, and now also
        // takes away the patterns the typing made.
        if (!fresh.empty()) {
            // When a joining digit first makes patterns, the top step gains the record of where
            // the list grew; an earlier record keeps its first index. Example: with 5 patterns,
            // typing "1" makes none, then "12" makes patterns 5 to 12 and the words become "New
            // patterns 5-12".
            if (!top.patterns) top.patterns = PatternListUndo{count, {}};
            top.what = "Order list: " + NewPatternsWords(static_cast<int>(top.patterns->first), pattern);
        }
    } else {
        EditSong(state, what, [&](UndoTransaction& undo) {
            song.orders.swap(orders);
            undo.orders = std::move(orders);
            if (fresh.empty()) return;
            undo.patterns = PatternListUndo{count, {}};
            for (Pattern& p : fresh) song.patterns.push_back(std::move(p));
        });
    }
    // Kept for the next digit. EndOrderPatternTyping sets orderStep to -1, so the next digit
    // starts a new step.
    history.orderStep = step;
    history.orderRevision = state.doc.revision;
}

void EndOrderPatternTyping(AppState& state) { state.doc.history.orderStep = -1; }

void RemoveOrderStep(AppState& state, int step) {
    // The list never becomes empty: its last step cannot be removed.
    if (!ValidStep(state, step) || state.doc.song->orders.size() <= 1) return;
    std::vector<uint8_t> orders = state.doc.song->orders;
    orders.erase(orders.begin() + step);
    ReplaceOrders(state, std::move(orders), "delete step");
}

void MoveOrderStep(AppState& state, int step, int direction) {
    // Any negative direction moves the step up one and anything else moves it down one. At either
    // end of the list nothing happens.
    const int other = step + (direction < 0 ? -1 : 1);
    if (!ValidStep(state, step) || !ValidStep(state, other)) return;
    std::vector<uint8_t> orders = state.doc.song->orders;
    std::swap(orders[static_cast<size_t>(step)], orders[static_cast<size_t>(other)]);
    ReplaceOrders(state, std::move(orders), "move step");
}

void InsertOrderStepCopy(AppState& state, int step) {
    if (!ValidStep(state, step) || !OrderListHasRoom(*state.doc.song)) return;
    std::vector<uint8_t> orders = state.doc.song->orders;
    // The copy goes right after the step and plays the same pattern.
    orders.insert(orders.begin() + step + 1, orders[static_cast<size_t>(step)]);
    ReplaceOrders(state, std::move(orders), "insert step");
}

void AppendOrderStep(AppState& state, int pattern) {
    if (!state.doc.song || !OrderListHasRoom(*state.doc.song)) return;
    std::vector<uint8_t> orders = state.doc.song->orders;
    // The number is clamped to the byte's range, not to the patterns that exist.
    orders.push_back(static_cast<uint8_t>(std::clamp(pattern, 0, kLastPatternNumber)));
    ReplaceOrders(state, std::move(orders), "add step");
}
