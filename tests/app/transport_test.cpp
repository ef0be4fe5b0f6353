// The transport: playing the song, a pattern or from the cursor, stopping,
// the pattern loop, and what the status line says without audio output.
#include <gtest/gtest.h>

#include <vector>

#include "app/transport.h"
#include "app_test_support.h"

namespace {

using apptest::Note;
using enginetest::SongBuilder;

// Every pattern gets a note on row 0 of channel 0. The order list 1, 3, 0, 3 plays pattern 3 at
// two steps and pattern 4 at none.
class TransportTest : public ::testing::Test {
protected:
    TransportTest() : state(&audio) {
        NewSongIntoState(state);
        SongBuilder b(4, 5, 16);
        // Speed 1 makes each row a single tick, and the tests rely on each 882-frame render in
        // PlayRows moving on exactly one row.
        b.Orders({1, 3, 0, 3}).Speed(1, 125);
        b.Instrument(1, enginetest::Looped(enginetest::NoiseSample(2000, 7), 0, 2000));
        for (int p = 0; p < 5; ++p) b.Set(p, 0, 0, Note(37, 1));
        apptest::UseSong(state, b.Build());
    }

    // Renders one tick's worth of frames at a time, as the audio output
    // would (the output here is never started).
    void PlayRows(int rows) {
        // Room for 900 frames of two samples each, though only 882 frames are rendered per call.
        std::vector<int16_t> out(2 * 900);
        for (int i = 0; i < rows; ++i) state.engine->RenderAudio(out.data(), 882, false);
    }
    PlaybackSnapshot Now() const { return state.engine->Snapshot(); }

    AudioBackend audio;  // never started: its pause flag is what moves
    AppState state;
};

TEST_F(TransportTest, PlaySongStartsAtTheTop) {
    // Forty rows carry playback past order 0, so the check that PlaySong goes back to the top
    // actually tests something.
    PlayRows(40);
    ASSERT_NE(Now().order, 0);
    PlaySong(state);
    EXPECT_FALSE(audio.paused);
    // The engine is back at the start before any frame is rendered, and the first row rendered is
    // then order 0, row 0.
    EXPECT_TRUE(state.engine->AtSongStart());
    PlayRows(1);
    EXPECT_EQ(Now().order, 0);
    EXPECT_EQ(Now().row, 0);
    EXPECT_FALSE(Now().loopPattern);
}

TEST_F(TransportTest, PlayPatternLoopsTheCurrentPatternFromItsFirstRow) {
    // In the cases, pattern 3 is found first at order step 1 and pattern 0 at step 2. The -1 marks
    // pattern 4, which no step plays, so the order stays where it was.
    struct Case {
        int pattern;
        int order;  // where the song goes on once the loop is off
    } cases[] = {{3, 1}, {0, 2}, {4, -1}};
    for (const Case& c : cases) {
        PlayRows(3);
        const int orderBefore = Now().order;
        state.editor.currentPattern = c.pattern;
        // The cursor row is set away from 0 to show that playing a pattern ignores it and starts
        // at row 0.
        state.editor.cursorRow = 9;
        PlayPattern(state);
        EXPECT_FALSE(audio.paused);
        // Forty rows run two and a half times through the 16 rows, so i % 16 checks the wrap back
        // to row 0 of the same pattern.
        for (int i = 0; i < 40; ++i) {
            PlayRows(1);
            ASSERT_EQ(Now().pattern, c.pattern) << c.pattern << " row " << i;
            ASSERT_EQ(Now().row, i % 16) << c.pattern;
        }
        EXPECT_TRUE(Now().loopPattern);
        EXPECT_EQ(Now().order, c.order >= 0 ? c.order : orderBefore) << c.pattern;
        // Stopping between cases makes each case start its pattern from a stopped transport.
        StopPlayback(state);
    }
}

TEST_F(TransportTest, PlayFromCursorGoesOnThroughTheOrderList) {
    // Pattern 3 is first played at order step 1, so play starts there at the cursor's row 14. Two
    // rows later, past row 15, it moves on to step 2, which plays pattern 0.
    state.editor.currentPattern = 3;
    state.editor.cursorRow = 14;
    PlayFromCursor(state);
    PlayRows(1);
    EXPECT_EQ(Now().order, 1);
    EXPECT_EQ(Now().row, 14);
    PlayRows(2);
    EXPECT_EQ(Now().order, 2);
    EXPECT_EQ(Now().pattern, 0);
    EXPECT_EQ(Now().row, 0);
    EXPECT_FALSE(Now().loopPattern);

    // Where the engine already plays the pattern, that order is taken.
    PlayRows(16);
    // From step 2 row 0, sixteen rows land on step 3, which plays pattern 3 just as step 1 does.
    // Staying on step 3 shows that the step already playing wins over the first match.
    ASSERT_EQ(Now().order, 3);
    state.editor.cursorRow = 2;
    PlayFromCursor(state);
    PlayRows(1);
    EXPECT_EQ(Now().order, 3);
    EXPECT_EQ(Now().row, 2);

    // A pattern no order plays loops from the cursor, and the status line
    // says why.
    state.statusMessage.clear();
    // Pattern 4 is in no order step.
    state.editor.currentPattern = 4;
    state.editor.cursorRow = 5;
    PlayFromCursor(state);
    PlayRows(1);
    EXPECT_EQ(Now().pattern, 4);
    EXPECT_EQ(Now().row, 5);
    EXPECT_TRUE(Now().loopPattern);
    EXPECT_NE(state.statusMessage.find("Pattern 4"), std::string::npos) << state.statusMessage;
}

TEST_F(TransportTest, StopSilencesAndKeepsThePlaceAndSpaceGoesOn) {
    PlaySong(state);
    PlayRows(20);
    ASSERT_TRUE(state.engine->InspectVoice(0).active);
    const PlaybackSnapshot before = Now();
    StopPlayback(state);
    EXPECT_TRUE(audio.paused);
    EXPECT_FALSE(state.engine->InspectVoice(0).active);
    EXPECT_EQ(Now().order, before.order);
    EXPECT_EQ(Now().row, before.row);
    TogglePlayback(state);
    EXPECT_FALSE(audio.paused);
    TogglePlayback(state);
    EXPECT_TRUE(audio.paused);
}

TEST_F(TransportTest, LoopSwitchFollowsTheEngine) {
    PlaySong(state);
    PlayRows(2);
    EXPECT_FALSE(PatternLoopOn(state));
    SetPatternLoop(state, true);
    EXPECT_TRUE(PatternLoopOn(state));
    PlayRows(40);
    EXPECT_EQ(Now().order, 0);
    SetPatternLoop(state, false);
    PlayRows(16);
    EXPECT_EQ(Now().order, 1);
}

TEST_F(TransportTest, WithoutAudioOutputPlayingSaysSo) {
    using Action = void (*)(AppState&);
    // Each starting action, the toggle included, is tried with the pause flag forced on, and none
    // of them may start playback.
    for (Action play : {Action{PlaySong}, Action{PlayPattern}, Action{PlayFromCursor}, Action{TogglePlayback}}) {
        audio.paused = true;
        state.statusMessage.clear();
        play(state);
        EXPECT_EQ(state.statusMessage, kNoAudioOutputMessage);
        EXPECT_FALSE(IsPlaying(state)) << "nothing plays without an output";
    }
    // Stopping needs no output and says nothing.
    state.statusMessage.clear();
    StopPlayback(state);
    EXPECT_TRUE(state.statusMessage.empty());

    // A separate backend, switched to its null backend and started, counts as a running output.
    // PlaySong then succeeds with an empty status line.
    AudioBackend running;
    running.UseNullBackendForTesting();
    ASSERT_TRUE(running.Start(44100));
    AppState playing(&running);
    NewSongIntoState(playing);
    PlaySong(playing);
    EXPECT_TRUE(playing.statusMessage.empty()) << playing.statusMessage;
    EXPECT_TRUE(IsPlaying(playing));
    StopPlayback(playing);
    EXPECT_FALSE(IsPlaying(playing));
    running.Stop();
}

TEST_F(TransportTest, NothingHappensWithoutASong) {
    // Built without NewSongIntoState, this state holds no song. The play actions leave the pause
    // flag set, and OrderOfCurrentPattern reports -1.
    AppState empty(&audio);
    audio.paused = true;
    PlaySong(empty);
    PlayPattern(empty);
    PlayFromCursor(empty);
    EXPECT_TRUE(audio.paused);
    EXPECT_EQ(OrderOfCurrentPattern(empty), -1);
}

}  // namespace
