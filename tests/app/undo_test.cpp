/*
 * Tests cell-edit undo and redo. PushUndo writes a list of CellChange values into the loaded song
 * and records a step that holds the old values at the same positions. Undo and Redo move steps
 * between history.undo and history.redo, rewriting the cells each time, jumping the cursor to the
 * edited place and updating doc.dirty. The fixture loads a small song; other tests cover empty
 * input, no song, positions out of range, the step limit, the song lock and a MOD file's stored
 * period.
 */
#include <gtest/gtest.h>

#include <utility>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "app/pattern_edit.h"
#include "app/undo.h"
#include "app_test_support.h"
#include "audio/audio_backend.h"
#include "formats/mod_loader.h"
#include "support/song_builder.h"

namespace {

using apptest::CellOf;
using apptest::Note;
using apptest::SameCell;

class UndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Four channels, two patterns and 64 rows each; PositionsThatDoNotExistAreSkipped depends
        // on exactly these bounds.
        enginetest::SongBuilder b(4, 2, 64);
        b.Set(0, 5, 1, Note(30, 2, 0xC, 0x20));
        b.Set(1, 7, 3, Note(40, 1));
        apptest::UseSong(state, b.Build());
    }
    AudioBackend audio;
    // audio is declared before state so it is built first; state keeps its address.
    AppState state{&audio};
};

TEST_F(UndoTest, EditUndoRedoRoundTripRestoresCellsAndMovesCursor) {
    const Cell original51 = CellOf(state, 0, 5, 1);
    // Two changes in one step; afterwards the undo stack holds a single entry with both old cells.
    PushUndo(state, {CellChange{0, 5, 1, Note(50, 3)}, CellChange{0, 6, 2, Note(51, 3, 0xF, 3)}});
    EXPECT_EQ(CellOf(state, 0, 5, 1).note, 50);
    EXPECT_EQ(CellOf(state, 0, 6, 2).effect, 0xF);
    EXPECT_TRUE(state.doc.dirty);
    ASSERT_EQ(state.doc.history.undo.size(), 1u);
    // The stored step is the inverse: the old values at the same positions.
    ASSERT_EQ(state.doc.history.undo[0].changes.size(), 2u);
    EXPECT_TRUE(SameCell(state.doc.history.undo[0].changes[0].value, original51));

    state.editor.currentPattern = 1;
    state.editor.cursorRow = 40;
    state.editor.cursorChannel = 3;
    state.editor.cursorField = CellField::Effect;
    state.editor.octave = 6;
    state.editor.selectionActive = true;

    // Running two rounds shows a redone step can be undone again with the same result.
    for (int round = 0; round < 2; ++round) {
        Undo(state);
        EXPECT_TRUE(SameCell(CellOf(state, 0, 5, 1), original51));
        EXPECT_TRUE(SameCell(CellOf(state, 0, 6, 2), Cell{}));
        EXPECT_EQ(state.editor.currentPattern, 0);
        EXPECT_EQ(state.editor.cursorRow, 5);
        EXPECT_EQ(state.editor.cursorChannel, 1);
        EXPECT_FALSE(state.doc.dirty) << "back where the song was loaded";
        EXPECT_TRUE(state.doc.history.undo.empty());
        EXPECT_EQ(state.doc.history.redo.size(), 1u);

        // Moving the cursor away first makes Redo's jump back to row 5 visible.
        state.editor.cursorRow = 63;
        Redo(state);
        EXPECT_TRUE(SameCell(CellOf(state, 0, 5, 1), Note(50, 3)));
        EXPECT_TRUE(SameCell(CellOf(state, 0, 6, 2), Note(51, 3, 0xF, 3)));
        EXPECT_EQ(state.editor.cursorRow, 5);
        EXPECT_TRUE(state.doc.dirty);
        EXPECT_EQ(state.doc.history.undo.size(), 1u);
        EXPECT_TRUE(state.doc.history.redo.empty());
    }
    // The cursor field, octave and selection are not touched.
    EXPECT_EQ(state.editor.cursorField, CellField::Effect);
    EXPECT_EQ(state.editor.octave, 6);
    EXPECT_TRUE(state.editor.selectionActive);
}

TEST_F(UndoTest, NewEditClearsRedo) {
    PushUndo(state, {CellChange{0, 0, 0, Note(1)}});
    Undo(state);
    ASSERT_EQ(state.doc.history.redo.size(), 1u);
    PushUndo(state, {CellChange{0, 1, 0, Note(2)}});
    EXPECT_TRUE(state.doc.history.redo.empty());
    // The redo entry was discarded by the new push, so the first edit stays undone and cell 0,0,0
    // keeps note 0.
    Redo(state);  // nothing to redo
    EXPECT_EQ(CellOf(state, 0, 0, 0).note, 0);
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
}

TEST_F(UndoTest, EmptyListAndEmptyStacksChangeNothing) {
    PushUndo(state, {CellChange{0, 0, 0, Note(1)}});
    Undo(state);
    // Clearing dirty by hand lets the check below show that an empty push does not set it again.
    state.doc.dirty = false;
    // An empty list records no step and, unlike a real edit, leaves the redo stack as it was.
    PushUndo(state, {});
    EXPECT_TRUE(state.doc.history.undo.empty());
    EXPECT_EQ(state.doc.history.redo.size(), 1u);
    EXPECT_FALSE(state.doc.dirty);

    // A copy of the song with empty stacks: Undo and Redo must leave the cursor and dirty
    // untouched.
    AppState fresh{&audio};
    fresh.doc.song.emplace(*state.doc.song);
    fresh.editor.cursorRow = 9;
    Undo(fresh);
    Redo(fresh);
    EXPECT_FALSE(fresh.doc.dirty);
    EXPECT_EQ(fresh.editor.cursorRow, 9);
}

TEST(UndoWithoutSong, NothingHappens) {
    // Without a song, a push records nothing, and a step placed by hand stays on the undo stack
    // when Undo is called.
    AppState state;
    PushUndo(state, {CellChange{0, 0, 0, Note(1)}});
    EXPECT_TRUE(state.doc.history.undo.empty());
    EXPECT_FALSE(state.doc.dirty);
    UndoTransaction step;
    step.changes = {CellChange{0, 0, 0, Note(1)}};
    state.doc.history.undo.push_back(std::move(step));
    Undo(state);
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
    EXPECT_TRUE(state.doc.history.redo.empty());
    EXPECT_FALSE(state.doc.dirty);
}

TEST_F(UndoTest, PositionsThatDoNotExistAreSkipped) {
    // Six positions are just past a bound: pattern 2 or -1, row 64 or -1, channel 4 or -1. Only
    // pattern 1, row 63, channel 3 is applied and recorded.
    PushUndo(state, {CellChange{2, 0, 0, Note(1)}, CellChange{-1, 0, 0, Note(1)}, CellChange{0, 64, 0, Note(1)},
                     CellChange{0, -1, 0, Note(1)}, CellChange{0, 0, 4, Note(1)}, CellChange{0, 0, -1, Note(1)},
                     CellChange{1, 63, 3, Note(9)}});
    ASSERT_EQ(state.doc.history.undo.size(), 1u);
    ASSERT_EQ(state.doc.history.undo[0].changes.size(), 1u);
    EXPECT_EQ(state.doc.history.undo[0].changes[0].pattern, 1);
    EXPECT_EQ(CellOf(state, 1, 63, 3).note, 9);

    // A step whose every change is skipped is still recorded, empty, and
    // leaves the cursor where it is when undone.
    PushUndo(state, {CellChange{5, 0, 0, Note(1)}});
    ASSERT_EQ(state.doc.history.undo.size(), 2u);
    EXPECT_TRUE(state.doc.history.undo[1].changes.empty());
    state.editor.cursorRow = 33;
    Undo(state);
    EXPECT_EQ(state.editor.cursorRow, 33);

    // A recorded position that vanished since is skipped on undo and is then
    // missing from the redo step too.
    state.doc.song->patterns[1].rows.pop_back();
    Undo(state);
    ASSERT_EQ(state.doc.history.redo.size(), 2u);
    EXPECT_TRUE(state.doc.history.redo.back().changes.empty());
}

TEST_F(UndoTest, AtMost200StepsOldestDropped) {
    for (int i = 0; i < 201; ++i) {
        // Edit i writes row i%64 and channel i/64, so the last edit (i=200) lands on row 8,
        // channel 3 with note 1+200%96 = 9. The 201st push drops edit 0.
        PushUndo(state, {CellChange{0, i % 64, i / 64, Note(static_cast<uint8_t>(1 + i % 96))}});
    }
    EXPECT_EQ(state.doc.history.undo.size(), kMaxUndoSteps);
    int undone = 0;
    while (!state.doc.history.undo.empty()) {
        Undo(state);
        ++undone;
    }
    EXPECT_EQ(undone, 200);
    // The first edit (row 0, channel 0) can no longer be undone.
    EXPECT_EQ(CellOf(state, 0, 0, 0).note, 1);
    EXPECT_EQ(CellOf(state, 0, 1, 0).note, 0);
    EXPECT_EQ(state.doc.history.redo.size(), 200u);
    // Redo does not trim, and stays bounded by what undo gave it.
    while (!state.doc.history.redo.empty()) Redo(state);
    EXPECT_EQ(state.doc.history.undo.size(), 200u);
    // This is the last edit's cell, holding 1 + 200%96 = 9 again.
    EXPECT_EQ(CellOf(state, 0, 8, 3).note, 1 + 200 % 96);
}

TEST_F(UndoTest, WritesHappenUnderTheSongLock) {
    // While the lock is held elsewhere, a push cannot complete.
    std::unique_lock<std::mutex> held(audio.mutex);
    std::atomic<bool> done{false};
    std::thread editor([&] {
        PushUndo(state, {CellChange{0, 0, 0, Note(12)}});
        done = true;
    });
    // After 30 ms the push should still be blocked; done only becomes true after unlock.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done.load());
    held.unlock();
    editor.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(CellOf(state, 0, 0, 0).note, 12);
}

// A period the file held off the table (430 where C-3 is 428) is saved as it
// was until the user enters a note into that cell, the same note included;
// undoing the entry brings the file's period back.
TEST(UndoStoredPeriod, EnteringANoteDropsTheStoredPeriodAndUndoBringsItBack) {
    enginetest::SongBuilder b(4, 1, 64);
    b.Set(0, 0, 0, Note(37, 1));
    std::vector<uint8_t> image = apptest::ModImageOf(b.Build());
    // Pattern data in a 31-sample MOD starts after the header: 20 + 31*30 + 1 + 1 + 128 + 4 =
    // 1084.
    const size_t at = 1084;  // row 0, channel 0
    // The period is 12 bits: the low nibble of this byte plus the next byte. The sample's high
    // nibble is kept, so 430 is written as 1 and 174.
    image[at] = static_cast<uint8_t>((image[at] & 0xF0) | (430 >> 8));
    image[at + 1] = 430 & 0xFF;
    std::string error;
    std::optional<Song> song = modloader::LoadModFromMemory(image.data(), image.size(), error);
    ASSERT_TRUE(song) << error;
    AudioBackend audio;
    AppState state{&audio};
    apptest::UseSong(state, std::move(*song));
    auto storedPeriod = [&state] {
        const std::vector<uint8_t> saved = apptest::ModImageOf(*state.doc.song);
        return ((saved.at(at) & 0x0F) << 8) | saved.at(at + 1);
    };
    EXPECT_EQ(CellOf(state, 0, 0, 0).note, 37);
    EXPECT_EQ(storedPeriod(), 430);

    state.editor.cursorRow = 0;
    // The same note 37 entered again still replaces the file's 430 with the table's 428.
    ASSERT_TRUE(patternedit::EnterNote(state, 37, 1, std::nullopt, 0));
    EXPECT_EQ(storedPeriod(), 428);
    Undo(state);
    EXPECT_EQ(storedPeriod(), 430);
    Redo(state);
    EXPECT_EQ(storedPeriod(), 428);
}

}  // namespace
