// Live control as the program does it: the cue, the jump, the pattern loop
// and mute / solo set from the main thread between two periods of the audio
// output, heard in what the output renders (AudioBackend::RenderInto, the
// callback's own work), and none of it a change of the song.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/recovery.h"
#include "app/transport.h"
#include "app_test_support.h"
#include "support/temp_dir.h"

namespace {

using apptest::Note;
using enginetest::SongBuilder;

constexpr uint32_t kPeriod = 256;         // frames the output renders at a time
constexpr uint64_t kRowFrames = 2 * 882;  // speed 2 at 125 BPM
constexpr uint64_t kPatternFrames = 16 * kRowFrames;

// Four 16-row patterns, each a note of its own instrument every four rows
// on two channels, with slides that ring on across pattern ends.
Song FourPatterns(std::vector<uint8_t> orders) {
    SongBuilder b(4, 4, 16);
    b.Orders(std::move(orders)).Speed(2, 125);
    for (int p = 0; p < 4; ++p) {
        b.Instrument(p + 1, enginetest::Looped(enginetest::NoiseSample(3000, 20 + p), 500, 3000));
        for (int row = 0; row < 16; row += 4) {
            b.Set(p, row, 0, Note(static_cast<uint8_t>(25 + 3 * p + row / 4), static_cast<uint8_t>(p + 1)));
            b.Set(p, row + 1, 1, Note(static_cast<uint8_t>(37 - p), static_cast<uint8_t>(p + 1), 0x1, 0x03));
        }
    }
    return b.Build();
}

class LiveControlTest : public ::testing::Test {
protected:
    LiveControlTest() : state(&audio) {
        NewSongIntoState(state);
        apptest::UseSong(state, FourPatterns({0, 1, 2, 3}));
        audio.paused = false;
        revision = state.doc.revision;
        image = apptest::ModImageOf(*state.doc.song);
    }

    // What the output plays over `periods` periods, `between(period)` run
    // on this thread before each, as the frame loop acts between callbacks.
    std::vector<int16_t> Record(AudioBackend& output, int periods, const std::function<void(int)>& between) {
        std::vector<int16_t> recording(static_cast<size_t>(periods) * kPeriod * 2);
        for (int p = 0; p < periods; ++p) {
            if (between) between(p);
            output.RenderInto(recording.data() + static_cast<size_t>(p) * kPeriod * 2, kPeriod);
        }
        return recording;
    }

    // Nothing of the song changed: no undo step, not unsaved, the same MOD
    // file, no recovery copy due.
    void ExpectSongUntouched(const char* what) {
        EXPECT_FALSE(state.doc.dirty) << what;
        EXPECT_EQ(state.doc.revision, revision) << what;
        EXPECT_TRUE(state.doc.history.undo.empty()) << what;
        EXPECT_EQ(apptest::ModImageOf(*state.doc.song), image) << what;
        TempDir folder;
        recovery::Autosaver saver(folder.path().string(), "live");
        saver.Tick(state, 1000.0);
        saver.Tick(state, 5000.0);
        saver.Wait(state);
        EXPECT_FALSE(std::filesystem::exists(saver.SongPath())) << what;
    }

    AudioBackend audio;  // never started: the test renders its periods
    AppState state;
    uint64_t revision = 0;
    std::vector<uint8_t> image;
};

TEST_F(LiveControlTest, TheOutputSwitchesToTheCuedStepWherePatternZeroEnds) {
    // The key pressed in period 40 (in row 5), with the order list's step 2.
    // The status line tells of the cue until the step plays, then that it
    // plays (the frame loop follows the cue each frame).
    const std::vector<int16_t> recording = Record(audio, 260, [&](int period) {
        FollowCuedStep(state);
        if (period == 40) QueueStep(state, 2);
        if (period == 41 || period == 100) {
            EXPECT_EQ(CuedStep(state), 2);
            EXPECT_EQ(state.engine->Snapshot().cuedOrder, 2) << "the order list's marker reads it";
            EXPECT_NE(state.statusMessage.find("Step 2 (pattern 2) cued"), std::string::npos) << state.statusMessage;
        }
    });
    FollowCuedStep(state);
    EXPECT_EQ(CuedStep(state), -1);
    EXPECT_EQ(state.statusMessage, "Step 2 plays.");

    // The same song with the order list 0 2 3, and the song as it was.
    for (const auto& [orders, switches] : {std::make_pair(std::vector<uint8_t>{0, 2, 3}, false),
                                           std::make_pair(std::vector<uint8_t>{0, 1, 2, 3}, true)}) {
        AudioBackend other;
        AppState reference(&other);
        NewSongIntoState(reference);
        apptest::UseSong(reference, FourPatterns(orders));
        other.paused = false;
        const std::vector<int16_t> heard = Record(other, 260, {});
        const auto [a, b] = std::mismatch(recording.begin(), recording.end(), heard.begin(), heard.end());
        const uint64_t frame = static_cast<uint64_t>(a - recording.begin()) / 2;
        if (!switches) {
            EXPECT_EQ(frame, recording.size() / 2) << "the recording is the order list 0 2 3, frame for frame";
        } else {
            // Without the cue it sounds the same up to the pattern's end (the
            // limiter's look-ahead later: the output runs that much behind).
            EXPECT_GE(frame, kPatternFrames) << "it switched before the pattern's end";
            EXPECT_LT(frame, kPatternFrames + kRowFrames) << "it did not switch where the pattern ended";
        }
    }
    ExpectSongUntouched("a cue");
}

TEST_F(LiveControlTest, QueueOnTheCuedStepTakesItBackAndJumpGoesAtOnce) {
    Record(audio, 10, {});
    QueueStep(state, 3);
    ASSERT_EQ(CuedStep(state), 3);
    QueueStep(state, 3);
    EXPECT_EQ(CuedStep(state), -1);
    EXPECT_NE(state.statusMessage.find("no longer cued"), std::string::npos) << state.statusMessage;
    QueueStep(state, 99);  // no such step: nothing
    EXPECT_EQ(CuedStep(state), -1);

    QueueStep(state, 3);
    JumpToStep(state, 2);
    EXPECT_EQ(CuedStep(state), -1) << "the jump takes the cue's place";
    Record(audio, 8, {});  // past the next row change, not the pattern's end
    EXPECT_EQ(state.engine->Snapshot().order, 2);
    EXPECT_EQ(state.engine->Snapshot().row, 0);
    FollowCuedStep(state);
    EXPECT_NE(state.statusMessage.find("Step 2 (pattern 2) plays from the next row"), std::string::npos)
        << "the jump's line stays: " << state.statusMessage;
    ExpectSongUntouched("queue and jump");
}

TEST_F(LiveControlTest, TheLoopSwitchesWithoutARestart) {
    Record(audio, 30, {});
    const PlaybackSnapshot before = state.engine->Snapshot();
    TogglePatternLoop(state);
    EXPECT_TRUE(PatternLoopOn(state));
    Record(audio, 1, {});
    EXPECT_EQ(state.engine->Snapshot().order, before.order);
    EXPECT_GE(state.engine->Snapshot().row, before.row) << "no restart";
    Record(audio, static_cast<int>(kPatternFrames / kPeriod), {});
    EXPECT_EQ(state.engine->Snapshot().order, 0) << "the pattern repeats";
    TogglePatternLoop(state);
    EXPECT_FALSE(PatternLoopOn(state));
    Record(audio, static_cast<int>(kPatternFrames / kPeriod) + 1, {});
    EXPECT_EQ(state.engine->Snapshot().order, 1) << "and the song goes on at its end";
    ExpectSongUntouched("the loop");
}

TEST_F(LiveControlTest, MuteSoloAndUnmuteAll) {
    ToggleChannelMute(state, 1);
    ToggleChannelSolo(state, 2);
    EXPECT_TRUE(state.engine->IsChannelMuted(1));
    EXPECT_TRUE(state.engine->IsChannelSolo(2));
    ToggleChannelMute(state, 1);
    EXPECT_FALSE(state.engine->IsChannelMuted(1));
    ToggleChannelMute(state, 0);
    ToggleChannelMute(state, 3);
    UnmuteAll(state);
    for (int c = 0; c < 4; ++c) {
        EXPECT_FALSE(state.engine->IsChannelMuted(c)) << c;
        EXPECT_FALSE(state.engine->IsChannelSolo(c)) << c;
    }
    ToggleChannelMute(state, 6);  // a four-channel song
    EXPECT_NE(state.statusMessage.find("no channel 7"), std::string::npos) << state.statusMessage;
    // A muted channel is silent in what the output plays.
    for (int c = 1; c < 4; ++c) ToggleChannelMute(state, c);
    ToggleChannelMute(state, 0);
    const std::vector<int16_t> silent = Record(audio, 100, {});
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int16_t v) { return v == 0; }));
    ExpectSongUntouched("mute and solo");
}

TEST_F(LiveControlTest, AnEngineRebuiltAtTheOutputsRateKeepsTheCue) {
    Record(audio, 20, {});
    QueueStep(state, 3);
    ToggleChannelMute(state, 2);
    const PlaybackSnapshot before = state.engine->Snapshot();
    RecreateEngineKeepingPlace(state);
    EXPECT_EQ(CuedStep(state), 3);
    EXPECT_TRUE(state.engine->IsChannelMuted(2));
    Record(audio, 1, {});
    EXPECT_EQ(state.engine->Snapshot().order, before.order);
    EXPECT_EQ(state.engine->Snapshot().row, before.row);
}

}  // namespace
