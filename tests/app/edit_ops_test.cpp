#include <gtest/gtest.h>

#include <functional>
#include <string>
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

class EditOpsTest : public ::testing::Test {
protected:
    void Use(const Song& song) { apptest::UseSong(state, song); }
    AudioBackend audio;
    AppState state{&audio};
};

// ---------------------------------------------------------------------------
// Transpose

TEST_F(EditOpsTest, TransposeChannelClampsSkipsEmptyAndNoteOffAndKeepsOtherFields) {
    SongBuilder b(4, 1, 8);
    b.Set(0, 0, 2, Note(96, 3, 0xA, 0x12));   // B-7 at the top already
    b.Set(0, 1, 2, Note(2, 4, 0xC, 0x40));    // C#0
    b.Set(0, 2, 2, Note(0, 5, 0xF, 6));       // no note, only instrument/effect
    b.Set(0, 3, 2, Note(kNoteOff, 1, 1, 1));  // note-off
    b.Set(0, 4, 2, Note(50, 2, 3, 4));
    b.Set(0, 4, 1, Note(50));  // other channel
    Use(b.Build());

    ApplyTranspose(state, 0, 2, -5);
    EXPECT_TRUE(SameCell(CellOf(state, 0, 0, 2), Note(91, 3, 0xA, 0x12)));
    EXPECT_TRUE(SameCell(CellOf(state, 0, 1, 2), Note(1, 4, 0xC, 0x40)));
    EXPECT_TRUE(SameCell(CellOf(state, 0, 2, 2), Note(0, 5, 0xF, 6)));
    EXPECT_TRUE(SameCell(CellOf(state, 0, 3, 2), Note(kNoteOff, 1, 1, 1)));
    EXPECT_TRUE(SameCell(CellOf(state, 0, 4, 2), Note(45, 2, 3, 4)));
    EXPECT_EQ(CellOf(state, 0, 4, 1).note, 50);
    ASSERT_EQ(state.doc.history.undo.size(), 1u);
    EXPECT_EQ(state.doc.history.undo[0].changes.size(), 3u);

    Undo(state);
    ApplyTranspose(state, 0, 2, +1);
    // B-7 cannot go up: left out of the step.
    ASSERT_EQ(state.doc.history.undo.size(), 1u);
    ASSERT_EQ(state.doc.history.undo[0].changes.size(), 2u);
    EXPECT_EQ(state.doc.history.undo[0].changes[0].row, 1);
    EXPECT_EQ(CellOf(state, 0, 0, 2).note, 96);

    // Large amounts clamp to the ends: the highest note a MOD file keeps
    // (A#7), while B-7 from elsewhere stays where it is.
    ApplyTranspose(state, 0, 2, 1000);
    EXPECT_EQ(CellOf(state, 0, 1, 2).note, 95);
    EXPECT_EQ(CellOf(state, 0, 0, 2).note, 96);
    ApplyTranspose(state, 0, 2, -1000);
    EXPECT_EQ(CellOf(state, 0, 4, 2).note, 1);
}

TEST_F(EditOpsTest, TransposeRefusals) {
    SongBuilder b(4, 1, 8);
    b.Set(0, 0, 0, Note(40));
    Use(b.Build());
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

TEST_F(EditOpsTest, TransposeSelectionCoversTheBlockWhicheverWayItWasDrawn) {
    SongBuilder b(4, 2, 8);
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
    EXPECT_EQ(state.doc.history.undo[0].changes.front().row, 2);
    EXPECT_EQ(state.doc.history.undo[0].changes.front().channel, 1);
    EXPECT_TRUE(state.editor.selectionActive);

    // A block reaching past the pattern's end visits only what exists.
    state.editor.cursorRow = 100;
    state.editor.cursorChannel = 10;
    ApplyTransposeSelection(state, -1);
    ASSERT_EQ(state.doc.history.undo.size(), 2u);
    EXPECT_EQ(state.doc.history.undo[1].changes.size(), 4u * 2u);  // rows 4..7, channels 2..3

    // No selection: nothing.
    state.editor.selectionActive = false;
    ApplyTransposeSelection(state, 1);
    EXPECT_EQ(state.doc.history.undo.size(), 2u);
}

// ---------------------------------------------------------------------------
// Shift

TEST_F(EditOpsTest, ShiftChannelMovesOneColumnAsOneStep) {
    SongBuilder b(4, 1, 64);
    for (int r = 0; r < 64; ++r) {
        b.Set(0, r, 1, Note(static_cast<uint8_t>(1 + r), 1, 0, static_cast<uint8_t>(r)));
        b.Set(0, r, 2, Note(90));
    }
    Use(b.Build());
    const Song before = *state.doc.song;

    ShiftChannel(state, 0, 1, +1);
    ASSERT_EQ(state.doc.history.undo.size(), 1u);
    EXPECT_EQ(state.doc.history.undo[0].changes.size(), 64u);
    EXPECT_TRUE(SameCell(CellOf(state, 0, 0, 1), Cell{}));
    for (int r = 1; r < 64; ++r) EXPECT_EQ(CellOf(state, 0, r, 1).note, r);
    for (int r = 0; r < 64; ++r) EXPECT_EQ(CellOf(state, 0, r, 2).note, 90);

    Undo(state);
    for (int r = 0; r < 64; ++r) EXPECT_TRUE(SameCell(CellOf(state, 0, r, 1), before.patterns[0].rows[r].cells[1]));

    ShiftChannel(state, 0, 1, -1);
    for (int r = 0; r < 63; ++r) EXPECT_EQ(CellOf(state, 0, r, 1).note, r + 2);
    EXPECT_TRUE(SameCell(CellOf(state, 0, 63, 1), Cell{}));

    // Shifts of any size, also ones that would overflow a row index.
    for (int rows : {64, -64, 1 << 30, -(1 << 30), 2147483647, -2147483647 - 1}) {
        ShiftChannel(state, 0, 1, rows);
        for (int r = 0; r < 64; ++r) EXPECT_TRUE(SameCell(CellOf(state, 0, r, 1), Cell{}));
    }
    const size_t steps = state.doc.history.undo.size();
    ShiftChannel(state, 0, 4, 1);
    ShiftChannel(state, 0, -1, 1);
    ShiftChannel(state, 1, 0, 1);
    EXPECT_EQ(state.doc.history.undo.size(), steps);
}

TEST_F(EditOpsTest, InsertAndDeleteACellMoveOneChannelBelowTheCursor) {
    SongBuilder b(4, 1, 8);
    for (int r = 0; r < 8; ++r) {
        b.Set(0, r, 1, Note(static_cast<uint8_t>(10 + r), 1));
        b.Set(0, r, 2, Note(static_cast<uint8_t>(50 + r), 2));
    }
    Use(b.Build());
    auto column = [&](int channel) {
        std::vector<int> notes;
        for (int r = 0; r < 8; ++r) notes.push_back(CellOf(state, 0, r, channel).note);
        return notes;
    };
    const std::vector<int> other = column(2);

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
    const std::vector<int> start = column(1);
    for (const Case& c : cases) {
        c.edit();
        EXPECT_EQ(column(1), c.notes) << c.what;
        EXPECT_EQ(column(2), other) << c.what << ": other channels stay";
        ASSERT_EQ(state.doc.history.undo.size(), 1u) << c.what << ": one step";
        EXPECT_EQ(state.doc.history.undo[0].changes.size(), c.written) << c.what;
        Undo(state);
        EXPECT_EQ(column(1), start) << c.what << ": undone";
        state.doc.history = UndoHistory{};
    }
    // Out of range: nothing.
    InsertCellInChannel(state, 0, 1, 8);
    DeleteCellInChannel(state, 0, 4, 2);
    InsertCellInChannel(state, 1, 1, 2);
    EXPECT_TRUE(state.doc.history.undo.empty());
}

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
        bool adjusted = false;
        EXPECT_TRUE(SameCell(StorableCell(c.in, adjusted), c.out)) << int(c.in.note) << "/" << int(c.in.instrument);
        EXPECT_EQ(adjusted, c.adjusted) << int(c.in.note) << "/" << int(c.in.instrument);
    }
}

// ---------------------------------------------------------------------------
// Shape operations

TEST_F(EditOpsTest, InsertAndDeleteRowsKeepThePatternAt64Rows) {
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
    auto rowCountsStay = [&] {
        for (const Pattern& p : state.doc.song->patterns) {
            ASSERT_EQ(p.rows.size(), static_cast<size_t>(kRowsPerPattern));
            for (const PatternRow& row : p.rows) ASSERT_EQ(row.cells.size(), 3u);
        }
    };

    state.editor.cursorRow = 3;
    InsertPatternRow(state, 0, 1);
    rowCountsStay();
    EXPECT_EQ(notes(0, 5), (std::vector<int>{10, 0, 11, 12, 13}));
    EXPECT_EQ(CellOf(state, 0, 63, 2).note, 0) << "the last row was pushed out";
    EXPECT_NE(state.statusMessage.find("pushed out"), std::string::npos) << state.statusMessage;
    EXPECT_EQ(state.editor.cursorRow, 3);
    EXPECT_EQ(state.doc.history.undo.back().what, "Insert row");

    state.statusMessage.clear();
    InsertPatternRow(state, 0, 0);
    EXPECT_EQ(state.statusMessage, "") << "an empty last row goes without a word";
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
    EXPECT_EQ(apptest::ModImageOf(*state.doc.song), apptest::ModImageOf(original)) << "the pushed-out row comes back";
}

TEST_F(EditOpsTest, AddDuplicateAndDeletePatterns) {
    SongBuilder b(5, 2, 16);
    b.Set(1, 3, 4, Note(33, 2));
    b.Orders({0, 1});
    Use(b.Build());

    state.editor.currentPattern = 1;
    state.editor.cursorRow = 15;
    DuplicatePattern(state);
    ASSERT_EQ(state.doc.song->patterns.size(), 3u);
    EXPECT_EQ(state.editor.currentPattern, 2);
    EXPECT_EQ(state.editor.cursorRow, 0) << "shown from its first row";
    EXPECT_EQ(state.doc.song->patterns[2].rows.size(), 16u);
    EXPECT_EQ(CellOf(state, 2, 3, 4).note, 33);
    EXPECT_TRUE(state.doc.dirty);

    state.editor.cursorRow = 9;
    AddPattern(state);
    ASSERT_EQ(state.doc.song->patterns.size(), 4u);
    EXPECT_EQ(state.editor.currentPattern, 3);
    EXPECT_EQ(state.editor.cursorRow, 0) << "shown from its first row";
    EXPECT_EQ(state.doc.song->patterns[3].rows.size(), 64u);
    for (const PatternRow& row : state.doc.song->patterns[3].rows) ASSERT_EQ(row.cells.size(), 5u);
    EXPECT_EQ(state.doc.song->orders, (std::vector<uint8_t>{0, 1}));

    EXPECT_TRUE(CanDeleteLastPattern(state));
    DeleteLastPattern(state);
    EXPECT_EQ(state.doc.song->patterns.size(), 3u);
    EXPECT_EQ(state.editor.currentPattern, 2);

    // Refusals: not the current pattern, used in the order list, only pattern.
    state.editor.currentPattern = 1;
    EXPECT_FALSE(CanDeleteLastPattern(state));
    DeleteLastPattern(state);
    EXPECT_EQ(state.doc.song->patterns.size(), 3u);
    state.editor.currentPattern = 2;
    state.doc.song->orders.push_back(2);
    EXPECT_FALSE(CanDeleteLastPattern(state));
    DeleteLastPattern(state);
    EXPECT_EQ(state.doc.song->patterns.size(), 3u);
    EXPECT_EQ(state.doc.history.undo.size(), 3u);

    Use(SongBuilder(4, 1, 64).Orders({}).Build());
    state.editor.currentPattern = 0;
    EXPECT_FALSE(CanDeleteLastPattern(state));
    DeleteLastPattern(state);
    EXPECT_EQ(state.doc.song->patterns.size(), 1u);
}

TEST_F(EditOpsTest, ChannelRules) {
    struct Case {
        const char* what;
        int channels;
        std::function<void(Song&)> prepare;
        bool canAdd;
        bool canRemove;
    };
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
        c.prepare(b.song());
        Use(b.Build());
        state.doc.dirty = false;
        EXPECT_EQ(CanAddChannel(state), c.canAdd);
        EXPECT_EQ(CanRemoveLastChannel(state), c.canRemove);

        AddChannel(state);
        EXPECT_EQ(state.doc.song->numChannels, c.channels + (c.canAdd ? 1 : 0));
        EXPECT_EQ(state.doc.dirty, c.canAdd);

        Use(b.Build());
        RemoveLastChannel(state);
        EXPECT_EQ(state.doc.song->numChannels, c.channels - (c.canRemove ? 1 : 0));
        for (const Pattern& p : state.doc.song->patterns) {
            for (const PatternRow& row : p.rows) ASSERT_EQ(row.cells.size(), state.doc.song->numChannels);
        }
    }
}

TEST_F(EditOpsTest, ChannelChangesRebuildTheEngineWithoutPausing) {
    SongBuilder b(4, 1, 64);
    b.Set(0, 0, 2, Note(25));
    Use(b.Build());
    audio.paused = false;
    state.editor.cursorChannel = 3;
    PushUndo(state, {CellChange{0, 1, 1, Note(3)}});

    AddChannel(state);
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

    audio.paused = true;
    AddChannel(state);
    EXPECT_TRUE(audio.paused) << "a paused song stays paused";
}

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
