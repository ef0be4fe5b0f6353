/*
 * Tests EditSong and ControlEngine, which both run a caller's action while holding the audio
 * backend's mutex. EditSong marks the document dirty and raises its revision by one, and records
 * an undo step under the given name only when the change fills one. ControlEngine takes the same
 * lock but changes neither the song nor its revision, and it skips the action when there is no
 * engine.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "app/edit_song.h"
#include "app_test_support.h"
#include "audio/audio_backend.h"
#include "support/song_builder.h"

namespace {

using apptest::Note;

class EditSongTest : public ::testing::Test {
protected:
    void SetUp() override { apptest::UseSong(state, enginetest::SongBuilder(4, 1, 64).Build()); }

    // Reports whether audio.mutex is held by trying to take it and, if that succeeds, releasing it
    // at once.
    bool SongLockHeld() {
        const bool free = audio.mutex.try_lock();
        if (free) audio.mutex.unlock();
        return !free;
    }

    AudioBackend audio;
    AppState state{&audio};
};

TEST_F(EditSongTest, AChangeRunsUnderTheLockAndMovesTheSongOn) {
    const uint64_t revision = state.doc.revision;
    bool heldDuringChange = false;
    EditSong(state, "Title", [&] {
        heldDuringChange = SongLockHeld();
        state.doc.song->title = "new";
    });
    EXPECT_TRUE(heldDuringChange);
    EXPECT_FALSE(SongLockHeld());
    EXPECT_EQ(state.doc.song->title, "new");
    EXPECT_TRUE(state.doc.dirty);
    EXPECT_EQ(state.doc.revision, revision + 1);
    EXPECT_TRUE(state.doc.history.undo.empty()) << "a change that fills no step is not recorded";

    // Without an audio output there is no lock to take; the rest is the same.
    AppState silent;
    // A default AppState has no audio backend, so EditSong runs the change without a lock, yet
    // still marks the document dirty and moves the revision to 1.
    silent.doc.song.emplace();
    EditSong(silent, "Title", [&] { silent.doc.song->title = "x"; });
    EXPECT_TRUE(silent.doc.dirty);
    EXPECT_EQ(silent.doc.revision, 1u);
}

TEST_F(EditSongTest, AnUndoableChangeRecordsItsStepUnderItsName) {
    // Pushing and then undoing a step leaves one redo step, which the new edit must clear.
    PushUndo(state, {CellChange{0, 1, 0, Note(5)}});
    Undo(state);
    ASSERT_EQ(state.doc.history.redo.size(), 1u);
    // The step saves the cell's old value before the cell is overwritten, so undo can restore note
    // 0 there.
    EditSong(state, "Nudge", [&](UndoTransaction& step) {
        step.changes.push_back(CellChange{0, 2, 1, state.doc.song->patterns[0].rows[2].cells[1]});
        state.doc.song->patterns[0].rows[2].cells[1] = Note(9);
    });
    ASSERT_EQ(state.doc.history.undo.size(), 1u);
    EXPECT_EQ(state.doc.history.undo.back().what, "Nudge");
    EXPECT_TRUE(state.doc.history.redo.empty()) << "a new edit drops the redo steps";
    Undo(state);
    EXPECT_EQ(state.doc.song->patterns[0].rows[2].cells[1].note, 0);
    ASSERT_EQ(state.doc.history.redo.size(), 1u);
    EXPECT_EQ(state.doc.history.redo.back().what, "Nudge") << "the inverse keeps the name";
}

TEST_F(EditSongTest, EngineControlsLockButChangeNoSong) {
    const uint64_t revision = state.doc.revision;
    bool heldDuringAction = false;
    ControlEngine(state, [&](TrackerEngine& engine) {
        heldDuringAction = SongLockHeld();
        engine.SetChannelMuted(1, true);
    });
    EXPECT_TRUE(heldDuringAction);
    EXPECT_TRUE(state.engine->IsChannelMuted(1));
    EXPECT_FALSE(state.doc.dirty);
    EXPECT_EQ(state.doc.revision, revision);

    // Once the engine is removed from both the backend and the state, the action is not run.
    audio.SetEngine(nullptr);
    state.engine.reset();
    bool ran = false;
    ControlEngine(state, [&](TrackerEngine&) { ran = true; });
    EXPECT_FALSE(ran) << "nothing to control without an engine";
}

}  // namespace
