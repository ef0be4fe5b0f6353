// Live control of a playing song: a cued order step taken where the pattern
// playing ends, on the very frame, and the pattern loop switched on and off
// without a restart. Each is compared, frame for frame, with a render of a
// song whose order list goes there by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <tuple>
#include <vector>

#include "engine/replay_engine.h"
#include "support/song_builder.h"

namespace {

using namespace enginetest;

constexpr int kRows = 16;
constexpr int kSpeed = 2;
constexpr uint64_t kTickFrames = 882;  // 44100 * 2.5 / 125
constexpr uint64_t kRowFrames = kSpeed * kTickFrames;
constexpr uint64_t kPatternFrames = kRows * kRowFrames;

// Four 16-row patterns of busy random cells (notes on looped and one-shot
// samples that ring on across pattern ends, slides, vibrato, offsets...),
// at speed 2 and 125 BPM throughout: no speed or flow command of their own.
Song LiveSong() {
    Song song = RandomSong(4, 4, 11, false);
    for (Pattern& pattern : song.patterns) {
        pattern.rows.resize(kRows);
        for (PatternRow& row : pattern.rows) {
            for (Cell& cell : row.cells) {
                if (cell.effect == 0xF) cell.effect = cell.param = 0;
            }
        }
    }
    song.initialSpeed = kSpeed;
    song.initialTempo = 125;
    song.orders = {0, 1, 2, 3};
    return song;
}

using Edit = std::function<void(TrackerEngine&)>;

// Renders `frames` frames in chunks of changing sizes (1 to 333 frames, so
// chunk edges fall anywhere in a tick), running each (frame, edit) pair
// between chunks exactly when that many frames have been rendered, as the
// main thread acts between two periods of the output.
std::vector<int16_t> Render(TrackerEngine& engine, uint64_t frames, std::vector<std::pair<uint64_t, Edit>> edits = {}) {
    static constexpr uint64_t kChunks[] = {1, 7, 64, 333, 2, 129};
    std::vector<int16_t> out(frames * 2);
    uint64_t done = 0;
    size_t chunk = 0;
    size_t next = 0;
    while (done < frames) {
        while (next < edits.size() && edits[next].first <= done) edits[next++].second(engine);
        uint64_t n = std::min(kChunks[chunk++ % std::size(kChunks)], frames - done);
        if (next < edits.size()) n = std::min(n, edits[next].first - done);
        engine.RenderAudio(out.data() + done * 2, n, false);
        done += n;
    }
    return out;
}

// The first frame at which two renders differ, or their length.
uint64_t FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return static_cast<uint64_t>(ia - a.begin()) / 2;
}

// The order step playing after exactly `frames` frames, and one frame later.
std::pair<int, int> StepAround(const Song& song, uint64_t frames, const std::vector<std::pair<uint64_t, Edit>>& edits) {
    TrackerEngine engine(song, 44100);
    Render(engine, frames, edits);
    const int before = engine.Snapshot().order;
    Render(engine, 1);
    return {before, engine.Snapshot().order};
}

TEST(EngineCue, TheCuedStepStartsOnTheFrameThePatternEnds) {
    using Cells = std::vector<std::tuple<int, int, Cell>>;  // row, channel, cell of pattern 0
    struct Case {
        const char* name;
        Cells cells;           // in the played song
        Cells referenceCells;  // in the song that goes there by itself
        int cue;               // the step cued while order 0 plays
        bool loop;             // the pattern loop is on
        std::vector<uint8_t> referenceOrders;
        uint64_t endFrame;  // where pattern 0 ends
    };
    const Case cases[] = {
        {"at its last row", {}, {}, 2, false, {0, 2, 3}, kPatternFrames},
        {"the step playing, once more", {}, {}, 0, false, {0, 0, 1, 2}, kPatternFrames},
        {"at a break: the cued step from its first row, not the break's row",
         {{9, 1, C(0, 0, 0xD, 0x05)}},
         {{9, 1, C(0, 0, 0xD, 0x00)}},
         2,
         false,
         {0, 2, 3},
         10 * kRowFrames},
        {"at a position jump",
         {{11, 3, C(0, 0, 0xB, 0x00)}},
         {{11, 3, C(0, 0, 0xB, 0x01)}},
         3,
         false,
         {0, 3},
         12 * kRowFrames},
        {"a pattern loop going back is no end: the section repeats first",
         {{4, 0, C(0, 0, 0xE, 0x60)}, {7, 0, C(0, 0, 0xE, 0x61)}},
         {{4, 0, C(0, 0, 0xE, 0x60)}, {7, 0, C(0, 0, 0xE, 0x61)}},
         2,
         false,
         {0, 2, 3},
         (kRows + 4) * kRowFrames},
        {"while the pattern loops: the loop moves to the cued step's pattern",
         {},
         {},
         1,
         true,
         {0, 1, 1},
         kPatternFrames},
    };
    for (const Case& c : cases) {
        Song song = LiveSong();
        Song reference = LiveSong();
        for (const auto& [row, channel, cell] : c.cells) song.patterns[0].rows[row].cells[channel] = cell;
        for (const auto& [row, channel, cell] : c.referenceCells) reference.patterns[0].rows[row].cells[channel] = cell;
        reference.orders = c.referenceOrders;
        // Cued in the middle of a tick of the pattern's fourth row.
        const uint64_t cueAt = 3 * kRowFrames + 301;
        std::vector<std::pair<uint64_t, Edit>> edits{{cueAt, [&](TrackerEngine& e) { e.CueStep(c.cue); }}};
        if (c.loop) edits.insert(edits.begin(), {0, [](TrackerEngine& e) { e.SetPatternLoop(true); }});
        const uint64_t frames = c.endFrame + kPatternFrames + kPatternFrames / 2;

        TrackerEngine played(song, 44100);
        const std::vector<int16_t> live = Render(played, frames, edits);
        TrackerEngine by(reference, 44100);
        const std::vector<int16_t> expected = Render(by, frames);
        EXPECT_EQ(FirstDifference(live, expected), frames) << c.name << ": the render differs from the reference";
        EXPECT_EQ(played.CuedStep(), -1) << c.name << ": the cue is taken";

        // Not the same as without the cue, from the pattern's end on.
        TrackerEngine plain(song, 44100);
        if (c.loop) plain.SetPatternLoop(true);
        const uint64_t differs = FirstDifference(live, Render(plain, frames));
        EXPECT_GE(differs, c.endFrame) << c.name;
        EXPECT_LT(differs, frames) << c.name;
        // The step changes on exactly that frame.
        EXPECT_EQ(StepAround(song, c.endFrame, edits), std::make_pair(0, c.cue)) << c.name;
    }
}

TEST(EngineCue, ACueTakenBackReplacedOrOverriddenLeavesTheSongItsWay) {
    const Song song = LiveSong();
    const uint64_t at = 5 * kRowFrames + 17;  // in row 5 of order 0
    const uint64_t later = at + 900;          // still in row 5
    const Edit cue2 = [](TrackerEngine& e) { e.CueStep(2); };
    struct Case {
        const char* name;
        Edit then;
        std::pair<int, int> placeAfterPattern0;  // (order, row) once pattern 0 would have ended
    };
    const Case cases[] = {
        {"taken back", [](TrackerEngine& e) { e.CueStep(-1); }, {1, 0}},
        {"another step cued in its place", [](TrackerEngine& e) { e.CueStep(3); }, {3, 0}},
        // Order 3 from row 6 on, its tenth row by then.
        {"a jump takes its place", [](TrackerEngine& e) { e.JumpTo(3, 0); }, {3, 10}},
        // Order 0 again from frame `later`, in its tenth row by then.
        {"a restart from a place takes it back", [](TrackerEngine& e) { e.PlayFrom(0, 0); }, {0, 10}},
    };
    for (const Case& c : cases) {
        TrackerEngine engine(song, 44100);
        Render(engine, kPatternFrames + 1, {{at, cue2}, {later, c.then}});
        const PlaybackSnapshot now = engine.Snapshot();
        EXPECT_EQ(std::make_pair(now.order, now.row), c.placeAfterPattern0) << c.name;
        EXPECT_EQ(engine.CuedStep(), -1) << c.name;
    }
}

TEST(EngineCue, AStepGoneFromTheOrderListIsDropped) {
    Song song = LiveSong();
    TrackerEngine engine(song, 44100);
    Render(engine, kRowFrames);
    engine.CueStep(3);
    song.orders.resize(2);  // an edit of the order list while it is cued
    Render(engine, kPatternFrames);
    EXPECT_EQ(engine.Snapshot().order, 1) << "the song goes on its way";
    EXPECT_EQ(engine.CuedStep(), -1);
}

TEST(EngineLoop, SwitchedOnAndOffWhilePlayingItNeverRestarts) {
    // On in the middle of pattern 0: it plays again from its first row; off
    // in the middle of its second pass: the song goes on at its end. Heard
    // exactly as the order list 0 0 1 plays.
    const Song song = LiveSong();
    Song reference = LiveSong();
    reference.orders = {0, 0, 1, 2};
    const uint64_t frames = 3 * kPatternFrames + kRowFrames;
    TrackerEngine played(song, 44100);
    const std::vector<int16_t> live =
        Render(played, frames,
               {{6 * kRowFrames + 5, [](TrackerEngine& e) { e.SetPatternLoop(true); }},
                {kPatternFrames + 9 * kRowFrames + 400, [](TrackerEngine& e) { e.SetPatternLoop(false); }}});
    TrackerEngine by(reference, 44100);
    EXPECT_EQ(FirstDifference(live, Render(by, frames)), frames);
    // Order 0 twice, order 1, then order 2's first row.
    EXPECT_EQ(played.Snapshot().order, 2);
    EXPECT_EQ(played.Snapshot().row, 0);
    EXPECT_FALSE(played.PatternLoop());
}

TEST(EngineLoop, APatternTheOrderListDoesNotPlayHereEndsBeforeTheSongGoesOn) {
    // Pattern 3 looped at order 1 (as F6 plays a pattern): switched off, it
    // plays to its end, then order 1 from its start.
    const Song song = LiveSong();
    TrackerEngine engine(song, 44100);
    engine.PlayPatternLoop(1, 3, 0);
    Render(engine, 5 * kRowFrames + 100);
    engine.SetPatternLoop(false);
    EXPECT_FALSE(engine.PatternLoop());
    Render(engine, (kRows - 5) * kRowFrames - 100);
    EXPECT_EQ(engine.Snapshot().pattern, 3);
    EXPECT_EQ(engine.Snapshot().row, kRows - 1);
    Render(engine, 1);
    EXPECT_EQ(engine.Snapshot().order, 1);
    EXPECT_EQ(engine.Snapshot().pattern, 1);
    EXPECT_EQ(engine.Snapshot().row, 0);
    // And on through the order list.
    Render(engine, kPatternFrames);
    EXPECT_EQ(engine.Snapshot().order, 2);
}

}  // namespace
