/*
 * Exercises the pattern-editing operations on an AppState holding a built song: transposing a
 * channel or the marked block, shifting, inserting and deleting cells in one channel, inserting
 * and deleting whole rows, adding, duplicating and deleting patterns, replacing an instrument,
 * making patterns from the order list, and adding or removing channels. Each test builds a song
 * with SongBuilder, installs it through the fixture's Use, runs an operation, and checks the cells
 * through CellOf and SameCell and the steps in state.doc.history. Most tests also undo, and some
 * redo, to show the step comes back whole. Several call operations with indices out of range to
 * show that nothing is recorded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/edit_ops.h"
#include "app/undo.h"
#include "app_test_support.h"
#include "audio/audio_backend.h"
#include "support/song_builder.h"

namespace {

using apptest::CellOf;
using apptest::Note;
using apptest::SameCell;
using enginetest::SongBuilder;

// Fixture owning an AudioBackend and an AppState built with its address; audio is declared first,
// so it is constructed before state and destroyed after it.
class EditOpsTest : public ::testing::Test {
protected:
    // Installs a song through the shared helper; tests call it again with a fresh Build() to reset
    // the song between two operations.
    void Use(const Song& song) { apptest::UseSong(state, song); }
    AudioBackend audio;
    AppState state{&audio};
};

// ---------------------------------------------------------------------------
// Transpose

TEST_F(EditOpsTest, TransposeChannelClampsSkipsEmptyAndNoteOffAndKeepsOtherFields) {
    // Four channels and one pattern of eight rows. Channel 2 gets one cell of each kind the
    // transpose must treat differently, and channel 1 gets a note that must not move.
    SongBuilder b(4, 1, 8);
    b.Set(0, 0, 2, Note(96, 3, 0xA, 0x12));   // B-7 at the top already
    b.Set(0, 1, 2, Note(2, 4, 0xC, 0x40));    // C#0
    b.Set(0, 2, 2, Note(0, 5, 0xF, 6));       // no note, only instrument/effect
    b.Set(0, 3, 2, Note(kNoteOff, 1, 1, 1));  // note-off
    b.Set(0, 4, 2, Note(50, 2, 3, 4));
    b.Set(0, 4, 1, Note(50));  // other channel
    Use(b.Build());

    // Applying -5 moves 96 to 91 and 50 to 45, and clamps 2 (which would become -3) to 1. The
    // note-less cell and the note-off stay as they are, so exactly three changes are recorded.
    ApplyTranspose(state, 0, 2, -5);
    EXPECT_TRUE(SameCell(CellOf(state, 0, 0, 2), Note(91, 3, 0xA, 0x12)));
    EXPECT_TRUE(SameCell(CellOf(state, 0, 1, 2), Note(1, 4, 0xC, 0x40)));
    EXPECT_TRUE(SameCell(CellOf(state, 0, 2, 2), Note(0, 5, 0xF, 6)));
    EXPECT_TRUE(SameCell(CellOf(state, 0, 3, 2), Note(kNoteOff, 1, 1, 1)));
    EXPECT_TRUE(SameCell(CellOf(state, 0, 4, 2), Note(45, 2, 3, 4)));
    EXPECT_EQ(CellOf(state, 0, 4, 1).note, 50);
    ASSERT_EQ(state.doc.history.undo.size(), 1u);
    EXPECT_EQ(state.doc.history.undo[0].changes.size(), 3u);

    // Undo puts the column back as built before the upward transpose.
    Undo(state);
    ApplyTranspose(state, 0, 2, +1);
    // B-7 cannot go up: left out of the step.
    ASSERT_EQ(state.doc.history.undo.size(), 1u);
    // Row 0 is skipped, so the two changes are rows 1 and 4, and row 1 comes first.
    ASSERT_EQ(state.doc.history.undo[0].changes.size(), 2u);
    EXPECT_EQ(state.doc.history.undo[0].changes[0].row, 1);
    EXPECT_EQ(CellOf(state, 0, 0, 2).note, 96);

    // Large amounts clamp to the ends: the highest note a MOD file keeps
    // (A#7), while B-7 from elsewhere stays where it is.
    ApplyTranspose(state, 0, 2, 1000);
    EXPECT_EQ(CellOf(state, 0, 1, 2).note, 95);
    EXPECT_EQ(CellOf(state, 0, 0, 2).note, 96);
    // Row 4 went from 50 up to 51 and then to 95; -1000 clamps it to 1, the lowest note, because 0
    // means a cell with no note.
    ApplyTranspose(state, 0, 2, -1000);
    EXPECT_EQ(CellOf(state, 0, 4, 2).note, 1);
}

// Each call below is a no-op for one reason: a zero amount, pattern 1 or -1 when only pattern 0
// exists, channel 4 or -1 when channels run 0..3, or a channel that holds no notes.
TEST_F(EditOpsTest, TransposeRefusals) {
    SongBuilder b(4, 1, 8);
    b.Set(0, 0, 0, Note(40));
    Use(b.Build());
    // Cleared so that the final check shows that none of the refused calls marked the document
    // dirty.
    state.doc.dirty = false;
    ApplyTranspose(state, 0, 0, 0);
    ApplyTranspose(state, 1, 0, 1);
    ApplyTranspose(state, -1, 0, 1);
    ApplyTranspose(state, 0, 4, 1);
    ApplyTranspose(state, 0, -1, 1);
    ApplyTranspose(state, 0, 1, 1);  // channel with no notes: nothing recorded
    EXPECT_TRUE(state.doc.history.undo.empty());
    EXPECT_FALSE(state.doc.dirty);
    EXPECT_EQ(CellOf(state, 0, 0, 0).note, 40);
}

// The block spans from the smaller to the larger of anchor and cursor on each axis. Here the
// cursor (row 2, channel 1) sits above and to the left of the anchor (row 4, channel 2), so rows
// 2..4 of channels 1..2 are raised by 12.
TEST_F(EditOpsTest, TransposeSelectionCoversTheBlockWhicheverWayItWasDrawn) {
    SongBuilder b(4, 2, 8);
    // Every cell gets note 20 + row, so each expected value follows from its position alone.
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 4; ++c) b.Set(0, r, c, Note(static_cast<uint8_t>(20 + r)));
    }
    Use(b.Build());
    state.editor.currentPattern = 0;
    state.editor.selectionActive = true;
    state.editor.cursorRow = 2;
    state.editor.cursorChannel = 1;
    state.editor.selectionAnchorRow = 4;
    state.editor.selectionAnchorChannel = 2;
    ApplyTransposeSelection(state, 12);
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 4; ++c) {
            const bool inside = r >= 2 && r <= 4 && c >= 1 && c <= 2;
            EXPECT_EQ(CellOf(state, 0, r, c).note, 20 + r + (inside ? 12 : 0)) << r << "," << c;
        }
    }
    ASSERT_EQ(state.doc.history.undo.size(), 1u);
    // The first recorded change is the block's top-left cell, row 2 channel 1, even though the
    // block was drawn from the cursor upward.
    EXPECT_EQ(state.doc.history.undo[0].changes.front().row, 2);
    EXPECT_EQ(state.doc.history.undo[0].changes.front().channel, 1);
    // The block stays marked after the edit, so the same block can be transposed again.
    EXPECT_TRUE(state.editor.selectionActive);

    // A block reaching past the pattern's end visits only what exists.
    state.editor.cursorRow = 100;
    // With the anchor still at (4, 2) and the cursor past the end at (100, 10), the block is
    // clipped to the cells that exist.
    state.editor.cursorChannel = 10;
    // All eight of those cells hold notes above 1, so -1 writes each of them once.
    ApplyTransposeSelection(state, -1);
    ASSERT_EQ(state.doc.history.undo.size(), 2u);
    EXPECT_EQ(state.doc.history.undo[1].changes.size(), 4u * 2u);  // rows 4..7, channels 2..3

    // No selection: nothing.
    state.editor.selectionActive = false;
    // With selectionActive false, the cursor and anchor are ignored and no step is added.
    ApplyTransposeSelection(state, 1);
    EXPECT_EQ(state.doc.history.undo.size(), 2u);
}

// ---------------------------------------------------------------------------
// Shift

TEST_F(EditOpsTest, ShiftChannelMovesOneColumnAsOneStep) {
    // Channel 1 holds notes 1..64, each with a parameter equal to its row. Channel 2 holds a
    // constant 90 that the shift must not touch.
    SongBuilder b(4, 1, 64);
    for (int r = 0; r < 64; ++r) {
        b.Set(0, r, 1, Note(static_cast<uint8_t>(1 + r), 1, 0, static_cast<uint8_t>(r)));
        b.Set(0, r, 2, Note(90));
    }
    Use(b.Build());
    // A full copy of the song, kept so each cell can be compared after undo.
    const Song before = *state.doc.song;

    // Shifting down by one writes all 64 rows as one step. Row 0 becomes empty, row r gets what
    // row r-1 held (note r), and the last note falls off the end.
    ShiftChannel(state, 0, 1, +1);
    ASSERT_EQ(state.doc.history.undo.size(), 1u);
    EXPECT_EQ(state.doc.history.undo[0].changes.size(), 64u);
    EXPECT_TRUE(SameCell(CellOf(state, 0, 0, 1), Cell{}));
    for (int r = 1; r < 64; ++r) EXPECT_EQ(CellOf(state, 0, r, 1).note, r);
    for (int r = 0; r < 64; ++r) EXPECT_EQ(CellOf(state, 0, r, 2).note, 90);

    Undo(state);
    for (int r = 0; r < 64; ++r) EXPECT_TRUE(SameCell(CellOf(state, 0, r, 1), before.patterns[0].rows[r].cells[1]));

    // Shifting up by one from the original gives row r the note of row r+1 (r + 2), and row 63
    // becomes empty.
    ShiftChannel(state, 0, 1, -1);
    for (int r = 0; r < 63; ++r) EXPECT_EQ(CellOf(state, 0, r, 1).note, r + 2);
    EXPECT_TRUE(SameCell(CellOf(state, 0, 63, 1), Cell{}));

    // Shifts of any size, also ones that would overflow a row index.
    for (int rows : {64, -64, 1 << 30, -(1 << 30), 2147483647, -2147483647 - 1}) {
        // A shift of 64 or more rows either way moves every cell out of the pattern. At INT_MAX
        // and INT_MIN, adding the amount to a row index would overflow int, and the channel must
        // still come out empty.
        ShiftChannel(state, 0, 1, rows);
        for (int r = 0; r < 64; ++r) EXPECT_TRUE(SameCell(CellOf(state, 0, r, 1), Cell{}));
    }
    // The step count is kept so the three refused shifts below can be shown to add none: channels
    // 4 and -1 fall outside 0..3, and pattern 1 does not exist.
    const size_t steps = state.doc.history.undo.size();
    ShiftChannel(state, 0, 4, 1);
    ShiftChannel(state, 0, -1, 1);
    ShiftChannel(state, 1, 0, 1);
    EXPECT_EQ(state.doc.history.undo.size(), steps);
}

// Channel 1 holds notes 10..17 and channel 2 holds 50..57; each edit touches only channel 1, from
// the given row down.
TEST_F(EditOpsTest, InsertAndDeleteACellMoveOneChannelBelowTheCursor) {
    SongBuilder b(4, 1, 8);
    for (int r = 0; r < 8; ++r) {
        b.Set(0, r, 1, Note(static_cast<uint8_t>(10 + r), 1));
        b.Set(0, r, 2, Note(static_cast<uint8_t>(50 + r), 2));
    }
    Use(b.Build());
    // Reads one channel's notes from top to bottom, so whole columns can be compared at once.
    auto column = [&](int channel) {
        std::vector<int> notes;
        for (int r = 0; r < 8; ++r) notes.push_back(CellOf(state, 0, r, channel).note);
        return notes;
    };
    const std::vector<int> other = column(2);

    // Each case names an edit, the column it must leave, and how many cells it writes. That count
    // covers the given row through the last one: row 3 of eight rows writes rows 3..7, five cells,
    // while row 7 writes one.
    struct Case {
        const char* what;
        std::function<void()> edit;
        std::vector<int> notes;
        size_t written;
    };
    const Case cases[] = {
        {"insert at row 3", [&] { InsertCellInChannel(state, 0, 1, 3); }, {10, 11, 12, 0, 13, 14, 15, 16}, 5},
        {"insert at row 0", [&] { InsertCellInChannel(state, 0, 1, 0); }, {0, 10, 11, 12, 13, 14, 15, 16}, 8},
        {"insert at the last row", [&] { InsertCellInChannel(state, 0, 1, 7); }, {10, 11, 12, 13, 14, 15, 16, 0}, 1},
        {"delete row 3", [&] { DeleteCellInChannel(state, 0, 1, 3); }, {10, 11, 12, 14, 15, 16, 17, 0}, 5},
        {"delete row 0", [&] { DeleteCellInChannel(state, 0, 1, 0); }, {11, 12, 13, 14, 15, 16, 17, 0}, 8},
        {"delete the last row", [&] { DeleteCellInChannel(state, 0, 1, 7); }, {10, 11, 12, 13, 14, 15, 16, 0}, 1},
    };
    // The starting column, 10..17, which undo must restore after every case.
    const std::vector<int> start = column(1);
    for (const Case& c : cases) {
        c.edit();
        EXPECT_EQ(column(1), c.notes) << c.what;
        EXPECT_EQ(column(2), other) << c.what << ": other channels stay";
        ASSERT_EQ(state.doc.history.undo.size(), 1u) << c.what << ": one step";
        EXPECT_EQ(state.doc.history.undo[0].changes.size(), c.written) << c.what;
        Undo(state);
        EXPECT_EQ(column(1), start) << c.what << ": undone";
        // The history is reset so each case's step is undo[0] and the one-step check holds.
        state.doc.history = UndoHistory{};
    }
    // Out of range: nothing.
    InsertCellInChannel(state, 0, 1, 8);
    DeleteCellInChannel(state, 0, 4, 2);
    InsertCellInChannel(state, 1, 1, 2);
    // None of the three calls above may record a step: row 8 of an eight-row pattern, channel 4 of
    // four channels, and pattern 1 of a one-pattern song.
    EXPECT_TRUE(state.doc.history.undo.empty());
}

// StorableCell maps a cell to what a MOD file can hold and sets adjusted when it changed
// something. A note above 95 becomes 95, a note-off becomes no note, and an instrument above 31
// becomes 0; effect and parameter pass through unchanged.
TEST(StorableCell, KeepsWhatAModFileStoresAndSaysWhenItChangedSomething) {
    struct Case {
        Cell in;
        Cell out;
        bool adjusted;
    } cases[] = {
        {Note(95, 31, 0xC, 0x40), Note(95, 31, 0xC, 0x40), false},
        {Note(1, 1), Note(1, 1), false},
        {Note(0, 0, 0xF, 6), Note(0, 0, 0xF, 6), false},
        {Note(96, 3), Note(95, 3), true},
        {Note(kNoteOff, 3), Note(0, 3), true},
        {Note(37, 32), Note(37, 0), true},
        {Note(37, 99, 1, 2), Note(37, 0, 1, 2), true},
    };
    for (const Case& c : cases) {
        // Declared fresh for each case, so the flag reflects only that case's call.
        bool adjusted = false;
        EXPECT_TRUE(SameCell(StorableCell(c.in, adjusted), c.out)) << int(c.in.note) << "/" << int(c.in.instrument);
        EXPECT_EQ(adjusted, c.adjusted) << int(c.in.note) << "/" << int(c.in.instrument);
    }
}

// ---------------------------------------------------------------------------
// Shape operations

TEST_F(EditOpsTest, InsertAndDeleteRowsKeepThePatternAt64Rows) {
    // Three channels and two patterns of kRowsPerPattern rows. Notes 10..13 fill the top of
    // channel 0, and row 63 of channel 2 holds a note, so the first row insert has something to
    // push out.
    SongBuilder b(3, 2, kRowsPerPattern);
    for (int r = 0; r < 4; ++r) b.Set(0, r, 0, Note(static_cast<uint8_t>(10 + r)));
    b.Set(0, 63, 2, Note(99 - 50));
    Use(b.Build());
    const Song original = *state.doc.song;
    auto notes = [&](int first, int count) {
        std::vector<int> v;
        for (int r = first; r < first + count; ++r) v.push_back(CellOf(state, 0, r, 0).note);
        return v;
    };
    // Checks that every pattern still has kRowsPerPattern rows of three cells after each change of
    // shape.
    auto rowCountsStay = [&] {
        for (const Pattern& p : state.doc.song->patterns) {
            ASSERT_EQ(p.rows.size(), static_cast<size_t>(kRowsPerPattern));
            for (const PatternRow& row : p.rows) ASSERT_EQ(row.cells.size(), 3u);
        }
    };

    // The cursor is placed on row 3 to show that inserting at row 1 leaves it there.
    state.editor.cursorRow = 3;
    // Inserting at row 1 moves rows 1..62 down by one, so the column reads 10, 0, 11, 12, 13. Row
    // 63 is lost, and the status line reports it.
    InsertPatternRow(state, 0, 1);
    rowCountsStay();
    EXPECT_EQ(notes(0, 5), (std::vector<int>{10, 0, 11, 12, 13}));
    EXPECT_EQ(CellOf(state, 0, 63, 2).note, 0) << "the last row was pushed out";
    EXPECT_NE(state.statusMessage.find("pushed out"), std::string::npos) << state.statusMessage;
    EXPECT_EQ(state.editor.cursorRow, 3);
    EXPECT_EQ(state.doc.history.undo.back().what, "Insert row");

    state.statusMessage.clear();
    // Inserting at row 0 pushes out row 63, which is empty after the first insert, so no message
    // is set.
    InsertPatternRow(state, 0, 0);
    EXPECT_EQ(state.statusMessage, "") << "an empty last row goes without a word";
    // Deleting rows 0 and 1 removes the two blank rows the inserts added, so 10..13 return to rows
    // 0..3. Each delete brings an empty row in at the bottom.
    DeletePatternRow(state, 0, 0);
    DeletePatternRow(state, 0, 1);
    rowCountsStay();
    EXPECT_EQ(notes(0, 4), (std::vector<int>{10, 11, 12, 13}));
    EXPECT_TRUE(IsEmptyCell(state.doc.song->patterns[0].rows[63].cells[2])) << "an empty row comes in at the end";

    // Rows and patterns that do not exist change nothing.
    const size_t steps = state.doc.history.undo.size();
    InsertPatternRow(state, 0, 64);
    InsertPatternRow(state, 0, -1);
    DeletePatternRow(state, 0, 64);
    DeletePatternRow(state, 2, 0);
    EXPECT_EQ(state.doc.history.undo.size(), steps);

    while (!state.doc.history.undo.empty()) Undo(state);
    // Undoing all four steps must give the same MOD bytes as the original song, which includes the
    // row-63 note the first insert pushed out.
    EXPECT_EQ(apptest::ModImageOf(*state.doc.song), apptest::ModImageOf(original)) << "the pushed-out row comes back";
}

TEST_F(EditOpsTest, AddDuplicateAndDeletePatterns) {
    // Five channels, two patterns of 16 rows, one note in pattern 1, and an order list that plays
    // 0 and then 1.
    SongBuilder b(5, 2, 16);
    b.Set(1, 3, 4, Note(33, 2));
    b.Orders({0, 1});
    Use(b.Build());

    state.editor.currentPattern = 1;
    state.editor.cursorRow = 15;
    // Duplicating pattern 1 gives pattern 2, placed in the order list after the step that plays
    // pattern 1. The return value is that new step's index, 2. The copy keeps 16 rows and the note
    // at row 3, channel 4.
    EXPECT_EQ(DuplicatePattern(state), 2) << "after the step that plays pattern 1";
    ASSERT_EQ(state.doc.song->patterns.size(), 3u);
    EXPECT_EQ(state.editor.currentPattern, 2);
    EXPECT_EQ(state.editor.cursorRow, 0) << "shown from its first row";
    EXPECT_EQ(state.doc.song->patterns[2].rows.size(), 16u);
    EXPECT_EQ(CellOf(state, 2, 3, 4).note, 33);
    EXPECT_TRUE(state.doc.dirty);

    state.editor.cursorRow = 9;
    // A new pattern gets 64 rows of five cells regardless of the 16-row patterns around it, and it
    // is not added to the order list.
    AddPattern(state);
    ASSERT_EQ(state.doc.song->patterns.size(), 4u);
    EXPECT_EQ(state.editor.currentPattern, 3);
    EXPECT_EQ(state.editor.cursorRow, 0) << "shown from its first row";
    EXPECT_EQ(state.doc.song->patterns[3].rows.size(), 64u);
    for (const PatternRow& row : state.doc.song->patterns[3].rows) ASSERT_EQ(row.cells.size(), 5u);
    EXPECT_EQ(state.doc.song->orders, (std::vector<uint8_t>{0, 1, 2})) << "the duplicate's step; none for a new one";

    // Pattern 3 is last, shown, and not played by any step, so it may be deleted; the view then
    // moves to pattern 2.
    EXPECT_TRUE(CanDeleteLastPattern(state));
    DeleteLastPattern(state);
    EXPECT_EQ(state.doc.song->patterns.size(), 3u);
    EXPECT_EQ(state.editor.currentPattern, 2);

    // Refusals: not the current pattern, used in the order list, only pattern.
    state.editor.currentPattern = 1;
    // Pattern 1 is shown but is not the last pattern.
    EXPECT_FALSE(CanDeleteLastPattern(state));
    DeleteLastPattern(state);
    EXPECT_EQ(state.doc.song->patterns.size(), 3u);
    state.editor.currentPattern = 2;
    // Pattern 2 is now last and shown, but step 2 plays it.
    EXPECT_FALSE(CanDeleteLastPattern(state));
    DeleteLastPattern(state);
    EXPECT_EQ(state.doc.song->patterns.size(), 3u);
    // Three steps were recorded: the duplicate, the add, and the one delete that was allowed. The
    // refused deletes added none.
    EXPECT_EQ(state.doc.history.undo.size(), 3u);

    // With an empty order list and a single pattern, the only pattern may not be deleted.
    Use(SongBuilder(4, 1, 64).Orders({}).Build());
    state.editor.currentPattern = 0;
    EXPECT_FALSE(CanDeleteLastPattern(state));
    DeleteLastPattern(state);
    EXPECT_EQ(state.doc.song->patterns.size(), 1u);
}

// The duplicate goes into the next free pattern number (an empty pattern no
// step plays, else a new one after the last) and into the order list after
// the current step, as one step that undo takes back whole.
TEST_F(EditOpsTest, DuplicatePatternTakesTheNextFreeNumberAndTheNextStep) {
    // Each case gives the song's pattern count, its order list, and which patterns hold a note. It
    // also gives the shown pattern and the step asked for (-1 for none). Finally it gives the
    // expected target pattern, the order list afterwards, and the returned step.
    struct Case {
        const char* what;
        int patterns;
        std::vector<uint8_t> orders;
        std::vector<int> filled;  // patterns holding a note (the others are empty)
        int current, step;
        int target;  // the pattern it goes into
        std::vector<uint8_t> ordersAfter;
        int into;  // the step it went into
    };
    // Second case: among four patterns, with orders {0, 3} and notes in 0, 1 and 3, pattern 2 is
    // empty and unplayed, so it is reused, giving {0, 2, 3} and step 1. Fourth case: pattern 1 is
    // empty and unplayed but is the source, so a new pattern 2 is made. Last case: with orders {1,
    // 0, 0}, step 1 is the first to play pattern 0, so the copy goes in at step 2.
    const Case cases[] = {
        {"every pattern played: a new one", 2, {0, 1}, {0, 1}, 1, -1, 2, {0, 1, 2}, 2},
        {"an empty pattern no step plays", 4, {0, 3}, {0, 1, 3}, 0, 0, 2, {0, 2, 3}, 1},
        {"a pattern holding notes is not free", 3, {0}, {0, 1}, 0, 0, 2, {0, 2}, 1},
        {"the current pattern is not its own copy", 2, {0}, {0}, 1, -1, 2, {0, 2}, 1},
        {"after the step asked for", 2, {0, 1, 0}, {0, 1}, 0, 2, 2, {0, 1, 0, 2}, 3},
        {"after the first step that plays it", 2, {1, 0, 0}, {0, 1}, 0, -1, 2, {1, 0, 2, 0}, 2},
    };
    // Each case starts from a fresh song and an empty history, with the cursor on row 30 to show
    // it moves to row 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongBuilder b(4, c.patterns, 64);
        b.Orders(c.orders);
        // A note at row 5 of channel 1 marks a pattern as holding notes. The note is 20 plus the
        // pattern number, so a copy can be told from its neighbours.
        for (int p : c.filled) b.Set(p, 5, 1, Note(static_cast<uint8_t>(20 + p), 3));
        Use(b.Build());
        const Song before = *state.doc.song;
        state.doc.history = UndoHistory{};
        state.editor.currentPattern = c.current;
        state.editor.cursorRow = 30;
        EXPECT_EQ(DuplicatePattern(state, c.step), c.into);
        ASSERT_GT(state.doc.song->patterns.size(), static_cast<size_t>(c.target));
        EXPECT_EQ(state.editor.currentPattern, c.target);
        EXPECT_EQ(state.editor.cursorRow, 0);
        EXPECT_EQ(state.doc.song->orders, c.ordersAfter);
        for (int r = 0; r < 64; ++r) {
            ASSERT_TRUE(SameCell(CellOf(state, c.target, r, 1),
                                 before.patterns[static_cast<size_t>(c.current)].rows[static_cast<size_t>(r)].cells[1]))
                << r;
        }
        ASSERT_EQ(state.doc.history.undo.size(), 1u);
        // Undo must restore the order list and the pattern count, dropping any pattern that was
        // appended.
        Undo(state);
        EXPECT_EQ(state.doc.song->orders, before.orders);
        ASSERT_EQ(state.doc.song->patterns.size(), before.patterns.size());
        for (size_t p = 0; p < before.patterns.size(); ++p) {
            for (int r = 0; r < 64; ++r) {
                ASSERT_TRUE(SameCell(CellOf(state, static_cast<int>(p), r, 1),
                                     before.patterns[p].rows[static_cast<size_t>(r)].cells[1]))
                    << p << "/" << r;
            }
        }
        // Redo puts the same order list back.
        Redo(state);
        EXPECT_EQ(state.doc.song->orders, c.ordersAfter);
    }
}

TEST_F(EditOpsTest, DuplicatePatternWithoutRoom) {
    // A full order list: the copy is made and no step plays it.
    SongBuilder full(4, 1, 64);
    // kMaxOrders steps, all playing pattern 0, leave no room for another step.
    full.Orders(std::vector<uint8_t>(kMaxOrders, 0));
    Use(full.Build());
    // The copy is still made as pattern 1, but -1 is returned because no step was added, and the
    // status line says why.
    EXPECT_EQ(DuplicatePattern(state), -1);
    EXPECT_EQ(state.doc.song->patterns.size(), 2u);
    EXPECT_EQ(state.doc.song->orders.size(), static_cast<size_t>(kMaxOrders));
    EXPECT_NE(state.statusMessage.find("order list is full"), std::string::npos) << state.statusMessage;

    // Every number taken by a pattern that holds notes: nothing.
    SongBuilder taken(4, kMaxPatterns, 64);
    // Every one of the kMaxPatterns patterns holds a note, so no number is free and duplicating
    // records nothing.
    for (int p = 0; p < kMaxPatterns; ++p) taken.Set(p, 0, 0, Note(13));
    Use(taken.Build());
    state.doc.history = UndoHistory{};
    EXPECT_EQ(FreePatternNumber(*state.doc.song, 0), -1);
    EXPECT_EQ(DuplicatePattern(state), -1);
    EXPECT_EQ(state.doc.song->patterns.size(), static_cast<size_t>(kMaxPatterns));
    EXPECT_TRUE(state.doc.history.undo.empty());
    EXPECT_NE(state.statusMessage.find("no free pattern number"), std::string::npos) << state.statusMessage;
}

// Instrument X by Y in the block, the pattern or the song: one step, which
// undo takes back whole.
TEST_F(EditOpsTest, ReplaceInstrumentInTheBlockThePatternOrTheSong) {
    struct Case {
        const char* what;
        int from, to;
        EditScope scope;
        bool block;
        std::vector<std::pair<int, int>> replaced;  // (pattern, row) of the cells that change, channel 1
        const char* says;
    };
    // Instrument 3 at rows 2, 10 and 40 of pattern 0 and row 2 of pattern 1
    // (channel 1); instrument 4 at row 11 of pattern 0.
    const Case cases[] = {
        {"the block", 3, 5, EditScope::Block, true, {{0, 10}}, "in 1 cell of the block"},
        {"the pattern", 3, 5, EditScope::Pattern, false, {{0, 2}, {0, 10}, {0, 40}}, "in 3 cells of the pattern"},
        {"the song", 3, 5, EditScope::Song, false, {{0, 2}, {0, 10}, {0, 40}, {1, 2}}, "in 4 cells of the song"},
        {"no cell holds it", 9, 5, EditScope::Song, false, {}, "no cell of the song holds instrument 9"},
        {"no block marked", 3, 5, EditScope::Block, false, {}, "no block is marked"},
        {"the same instrument", 3, 3, EditScope::Song, false, {}, "3 by itself changes nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongBuilder b(4, 2, 64);
        for (const auto& [p, r] : std::vector<std::pair<int, int>>{{0, 2}, {0, 10}, {0, 40}, {1, 2}})
            b.Set(p, r, 1, Note(25, 3, 0xC, 0x20));
        b.Set(0, 11, 1, Note(26, 4));
        Use(b.Build());
        // A nonzero period on the row-10 cell shows that a replaced cell's period is reset to 0,
        // as the expected cells built below require.
        state.doc.song->patterns[0].rows[10].cells[1].period = 430;
        const Song before = *state.doc.song;
        state.doc.history = UndoHistory{};
        state.statusMessage.clear();
        state.editor.currentPattern = 0;
        state.editor.selectionActive = c.block;
        // The block runs from the anchor (row 8, channel 0) to the cursor (row 12, channel 2). Of
        // the instrument-3 cells in channel 1, only row 10 falls inside it; row 11 is also inside
        // but holds instrument 4.
        state.editor.selectionAnchorRow = 8;
        state.editor.selectionAnchorChannel = 0;
        state.editor.cursorRow = 12;
        state.editor.cursorChannel = 2;
        // The return value is the number of cells changed, so every refused case returns 0 and
        // leaves a status message saying why.
        EXPECT_EQ(ReplaceInstrument(state, c.from, c.to, c.scope), static_cast<int>(c.replaced.size()));
        for (int p = 0; p < 2; ++p) {
            for (int r = 0; r < 64; ++r) {
                const bool replaced =
                    std::find(c.replaced.begin(), c.replaced.end(), std::make_pair(p, r)) != c.replaced.end();
                // The expected cell is the original one, or, for a replaced cell, the original
                // with the new instrument and period 0; note, effect and parameter stay.
                Cell want = before.patterns[static_cast<size_t>(p)].rows[static_cast<size_t>(r)].cells[1];
                if (replaced) {
                    want.instrument = static_cast<uint8_t>(c.to);
                    want.period = 0;
                }
                ASSERT_TRUE(SameCell(CellOf(state, p, r, 1), want)) << p << "/" << r;
            }
        }
        EXPECT_NE(state.statusMessage.find(c.says), std::string::npos) << state.statusMessage;
        // A case that changes nothing records no step, so undo is checked only for the other
        // cases.
        EXPECT_EQ(state.doc.history.undo.size(), c.replaced.empty() ? 0u : 1u);
        if (c.replaced.empty()) continue;
        EXPECT_EQ(state.doc.history.undo.back().what, "Replace instrument");
        Undo(state);
        for (int p = 0; p < 2; ++p) {
            for (int r = 0; r < 64; ++r) {
                ASSERT_TRUE(SameCell(CellOf(state, p, r, 1),
                                     before.patterns[static_cast<size_t>(p)].rows[static_cast<size_t>(r)].cells[1]))
                    << "undone " << p << "/" << r;
            }
        }
    }
}

// A pattern number past the last, typed into a step or shown, makes the
// patterns up to it (empty) in the same step; typing digits in a row is one
// step, which undo takes back with the patterns it made.
TEST_F(EditOpsTest, PatternsPastTheLastAreMadeAsTrackersDo) {
    // Three patterns played in order, with a note in pattern 2, to show that undo leaves the
    // existing patterns intact.
    SongBuilder b(4, 3, 64);
    b.Orders({0, 1, 2});
    b.Set(2, 0, 0, Note(13));
    Use(b.Build());
    state.doc.history = UndoHistory{};
    SetOrderPattern(state, 1, 1);  // unchanged: no step
    EXPECT_TRUE(state.doc.history.undo.empty());
    // Setting step 1 to pattern 3, one past the last, appends pattern 3.
    SetOrderPattern(state, 1, 3);
    EXPECT_EQ(state.doc.song->patterns.size(), 4u);
    EXPECT_EQ(state.doc.song->orders, (std::vector<uint8_t>{0, 3, 2}));
    // Typing on to 30 appends patterns 4..30 within the same step, giving 31 patterns of 64 rows
    // and four channels, all empty.
    SetOrderPattern(state, 1, 30);  // typed on: "3", then "30"
    ASSERT_EQ(state.doc.song->patterns.size(), 31u);
    for (const Pattern& p : state.doc.song->patterns) ASSERT_EQ(p.rows.size(), 64u);
    EXPECT_EQ(state.doc.song->patterns[30].rows[0].cells.size(), 4u);
    EXPECT_TRUE(IsEmptyCell(state.doc.song->patterns[30].rows[0].cells[0]));
    EXPECT_EQ(state.doc.song->orders[1], 30);
    ASSERT_EQ(state.doc.history.undo.size(), 1u) << "the digits typed on join one step";
    EXPECT_EQ(state.doc.history.undo.back().what, "Order list: New patterns 3-30");
    // Undo removes all 28 new patterns and restores step 1 to pattern 1.
    Undo(state);
    EXPECT_EQ(state.doc.song->patterns.size(), 3u);
    EXPECT_EQ(state.doc.song->orders, (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(CellOf(state, 2, 0, 0).note, 13);
    Redo(state);
    EXPECT_EQ(state.doc.song->patterns.size(), 31u);
    EXPECT_EQ(state.doc.song->orders[1], 30);

    // No further than a song holds.
    EndOrderPatternTyping(state);
    // After typing has ended, 500 asks for more than a song holds. Patterns are made only up to
    // kMaxPatterns - 1, the step then plays that pattern, and a second step is recorded.
    SetOrderPattern(state, 0, 500);
    EXPECT_EQ(state.doc.song->patterns.size(), static_cast<size_t>(kMaxPatterns));
    EXPECT_EQ(state.doc.song->orders[0], kMaxPatterns - 1);
    EXPECT_EQ(state.doc.history.undo.size(), 2u);

    // Shown past the last (the top strip's field): made, one step.
    Use(b.Build());
    state.doc.history = UndoHistory{};
    state.editor.cursorRow = 20;
    // Showing an existing pattern records nothing and keeps the cursor on its row.
    ShowPattern(state, 1);
    EXPECT_EQ(state.editor.currentPattern, 1);
    EXPECT_EQ(state.editor.cursorRow, 20) << "an existing pattern keeps the cursor's row";
    EXPECT_TRUE(state.doc.history.undo.empty());
    // Showing pattern 5 appends patterns 3..5 as one step and puts the cursor on row 0.
    ShowPattern(state, 5);
    EXPECT_EQ(state.doc.song->patterns.size(), 6u);
    EXPECT_EQ(state.editor.currentPattern, 5);
    EXPECT_EQ(state.editor.cursorRow, 0);
    ASSERT_EQ(state.doc.history.undo.size(), 1u);
    EXPECT_EQ(state.doc.history.undo.back().what, "New patterns 3-5");
    // Undo removes patterns 3..5, so the shown pattern no longer exists and the view falls back to
    // pattern 2, the last one.
    Undo(state);
    EXPECT_EQ(state.doc.song->patterns.size(), 3u);
    EXPECT_EQ(state.editor.currentPattern, 2) << "kept inside the song";
}

TEST_F(EditOpsTest, ChannelRules) {
    struct Case {
        const char* what;
        int channels;
        std::function<void(Song&)> prepare;
        bool canAdd;
        bool canRemove;
    };
    // Adding a channel is refused at 16 channels. Removing is refused when the song has one
    // channel, or when the last channel holds a note, instrument, effect or parameter in any
    // pattern, even a lone parameter of 1.
    const std::vector<Case> cases = {
        {"four empty channels", 4, [](Song&) {}, true, true},
        {"one channel", 1, [](Song&) {}, true, false},
        {"fifteen channels", 15, [](Song&) {}, true, true},
        {"sixteen channels", 16, [](Song&) {}, false, true},
        {"effect only in the last channel of a later pattern", 4,
         [](Song& s) { s.patterns[1].rows[63].cells[3].effect = 0xF; }, true, false},
        {"parameter only", 4, [](Song& s) { s.patterns[0].rows[0].cells[3].param = 1; }, true, false},
        {"instrument only", 4, [](Song& s) { s.patterns[0].rows[5].cells[3].instrument = 1; }, true, false},
        {"note in another channel", 4, [](Song& s) { s.patterns[0].rows[5].cells[2].note = 10; }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongBuilder b(c.channels, 2, 64);
        // prepare edits the builder's song before Build, so its content is in the song that Use
        // installs.
        c.prepare(b.song());
        Use(b.Build());
        // Cleared so the check below shows that only an add which actually happened marks the
        // document dirty.
        state.doc.dirty = false;
        EXPECT_EQ(CanAddChannel(state), c.canAdd);
        EXPECT_EQ(CanRemoveLastChannel(state), c.canRemove);

        AddChannel(state);
        EXPECT_EQ(state.doc.song->numChannels, c.channels + (c.canAdd ? 1 : 0));
        EXPECT_EQ(state.doc.dirty, c.canAdd);

        // The prepared song is installed again, so removal is tested from the original channel
        // count rather than after the add.
        Use(b.Build());
        RemoveLastChannel(state);
        EXPECT_EQ(state.doc.song->numChannels, c.channels - (c.canRemove ? 1 : 0));
        // After a removal or a refusal, every row holds exactly numChannels cells.
        for (const Pattern& p : state.doc.song->patterns) {
            for (const PatternRow& row : p.rows) ASSERT_EQ(row.cells.size(), state.doc.song->numChannels);
        }
    }
}

TEST_F(EditOpsTest, ChannelChangesRebuildTheEngineWithoutPausing) {
    SongBuilder b(4, 1, 64);
    b.Set(0, 0, 2, Note(25));
    Use(b.Build());
    // The output is set playing first, so the test can show that channel changes do not pause it.
    audio.paused = false;
    state.editor.cursorChannel = 3;
    // A step already in the history shows that adding a channel records one more step, making two.
    PushUndo(state, {CellChange{0, 1, 1, Note(3)}});

    AddChannel(state);
    // Adding a channel rebuilds the engine with five channels and hands it to the audio backend.
    ASSERT_NE(state.engine, nullptr);
    EXPECT_EQ(state.engine->ChannelCount(), 5);
    EXPECT_EQ(audio.engine, state.engine.get());
    EXPECT_FALSE(audio.paused);
    for (const PatternRow& row : state.doc.song->patterns[0].rows) ASSERT_EQ(row.cells.size(), 5u);
    EXPECT_EQ(state.doc.history.undo.size(), 2u);

    state.editor.cursorChannel = 4;
    RemoveLastChannel(state);
    EXPECT_EQ(state.engine->ChannelCount(), 4);
    EXPECT_EQ(audio.engine, state.engine.get());
    EXPECT_FALSE(audio.paused);
    EXPECT_EQ(state.editor.cursorChannel, 3) << "a cursor on the removed channel moves to the new last one";
    EXPECT_EQ(CellOf(state, 0, 0, 2).note, 25);

    // Pausing before the add shows the channel change leaves a paused output paused.
    audio.paused = true;
    AddChannel(state);
    EXPECT_TRUE(audio.paused) << "a paused song stays paused";
}

// With no song loaded, every edit must leave the state untouched, and every Can query must return
// false.
TEST(EditOpsWithoutSong, EveryOperationDoesNothing) {
    AppState state;
    ApplyTranspose(state, 0, 0, 1);
    ApplyTransposeSelection(state, 1);
    ShiftChannel(state, 0, 0, 1);
    InsertPatternRow(state, 0, 0);
    DeletePatternRow(state, 0, 0);
    AddPattern(state);
    DuplicatePattern(state);
    DeleteLastPattern(state);
    AddChannel(state);
    RemoveLastChannel(state);
    EXPECT_FALSE(state.songLoaded());
    EXPECT_FALSE(state.doc.dirty);
    EXPECT_EQ(state.editor.currentPattern, 0);
    EXPECT_FALSE(CanDeleteLastPattern(state));
    EXPECT_FALSE(CanAddChannel(state));
    EXPECT_FALSE(CanRemoveLastChannel(state));
}

}  // namespace
