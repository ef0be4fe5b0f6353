// The song put at a frame of its own timing (TrackerEngine::PlaceAt, for
// JACK's transport): an engine placed at frame F renders exactly what a
// render from the song's start has from frame F on, with or without the
// timeline's kept states, in one call or walking a few ticks a call; and the
// timeline's rows, bars, beats and ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/master_section.h"
#include "engine/replay_engine.h"
#include "engine/sequencer.h"
#include "engine/song_timeline.h"
#include "support/song_builder.h"

namespace {

using namespace enginetest;

constexpr int kRate = 44100;
constexpr uint64_t kLatency = Limiter::kLatency;

// A song whose course is anything but straight, on looped and one-shot
// samples that ring across rows and patterns: speed and tempo changes in
// the middle, a pattern break into the middle of a pattern, a position jump,
// a pattern loop (E6x), a pattern delay (EEx), a note delay (EDx), an
// offset, vibrato, volume slides, and an instrument number without a note
// (a sample swap at the end of a pass). Its order list: 0 1 2 1 3.
Song FlowSong(int channels) {
    SongBuilder b(channels, 4, 64);
    b.Instrument(1, Looped(SquareSample(256, 9000, 37), 64, 256));
    b.Instrument(2, NoiseSample(9000, 5));
    b.Instrument(3, Looped(SineSample(3000, 41.7, 12000), 1000, 3000));
    b.Instrument(4, MakeSample(SineSample(20000, 97.1, 10000).data, 48));
    b.Speed(5, 130);
    // Pattern 0: notes, a speed and a tempo change, a note delay, a pattern
    // delay, vibrato and a slide; a break to row 8 of the next step.
    b.Set(0, 0, 0, C(kC3, 1)).Set(0, 0, 1, C(kC2, 3, 0x4, 0x46)).Set(0, 0, 2, C(kC3 + 7, 4));
    b.Set(0, 3, 0, C(kC3 + 5, 2, 0xF, 0x03)).Set(0, 5, 1, C(0, 0, 0xA, 0x04));
    b.Set(0, 6, 2, C(kC3, 1, 0xE, 0xD2)).Set(0, 9, 3 % channels, C(kC2 + 3, 3, 0xF, 0x9A));
    b.Set(0, 12, 0, C(kC3 + 12, 2, 0x9, 0x20)).Set(0, 14, 1, C(0, 0, 0xE, 0xE2));
    b.Set(0, 17, 2, C(0, 3)).Set(0, 20, 0, C(kC3, 4, 0xF, 0x06));
    b.Set(0, 23, 1, C(kC3 - 2, 1, 0xD, 0x08));
    // Pattern 1: a pattern loop over rows 8 to 11, played twice more.
    b.Set(1, 8, 0, C(kC3 + 3, 1, 0xE, 0x60)).Set(1, 9, 1, C(kC2 + 7, 2));
    b.Set(1, 11, 0, C(0, 0, 0xE, 0x62)).Set(1, 11, 2, C(kC3, 3, 0x1, 0x03));
    b.Set(1, 20, 3 % channels, C(kC3 + 2, 4, 0xF, 0x7D)).Set(1, 40, 0, C(0, 0, 0xD, 0x00));
    // Pattern 2: a tempo up, then a position jump to step 3 (pattern 1 once more).
    b.Set(2, 0, 0, C(kC3, 3, 0xF, 0xB4)).Set(2, 4, 1, C(kC3 + 4, 1));
    b.Set(2, 10, 2, C(kC2, 2, 0xC, 0x20)).Set(2, 30, 0, C(0, 0, 0xB, 0x03));
    // Pattern 3: slow, to the end.
    b.Set(3, 0, 0, C(kC3 + 9, 4, 0xF, 0x08)).Set(3, 2, 1, C(kC2, 1, 0xE, 0xA2));
    b.Orders({0, 1, 2, 1, 3});
    return b.Build();
}

// What a render from the song's start plays: the engine's output from its
// first frame, the limiter's delay left out (a song export's frames).
std::vector<int16_t> RenderFromStart(const Song& song, uint64_t frames, SoundMode mode, float volume = 1.0f) {
    TrackerEngine engine(song, kRate);
    engine.SetSoundMode(mode);
    engine.SetMasterVolume(volume);
    std::vector<int16_t> out((frames + kLatency) * 2);
    engine.RenderAudio(out.data(), frames + kLatency, false);
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(kLatency * 2));
    return out;
}

std::unique_ptr<SongTimeline> TimelineOf(const Song& song, SoundMode mode) {
    return std::make_unique<SongTimeline>(song, kRate, IsAmigaMode(mode), MusicalGrid{}, 60ull * kRate);
}

// Renders `frames` frames in chunks of changing sizes.
std::vector<int16_t> Render(TrackerEngine& engine, uint64_t frames) {
    static constexpr uint64_t kChunks[] = {256, 1, 333, 64, 1024};
    std::vector<int16_t> out(frames * 2);
    uint64_t done = 0;
    for (size_t i = 0; done < frames; ++i) {
        const uint64_t n = std::min(kChunks[i % std::size(kChunks)], frames - done);
        engine.RenderAudio(out.data() + done * 2, n, false);
        done += n;
    }
    return out;
}

// The first frame where `placed` differs from `whole` from `frame` on, or
// the length compared.
uint64_t FirstDifference(const std::vector<int16_t>& whole, uint64_t frame, const std::vector<int16_t>& placed) {
    const auto begin = whole.begin() + static_cast<std::ptrdiff_t>(frame * 2);
    const auto [a, b] = std::mismatch(placed.begin(), placed.end(), begin, whole.end());
    return static_cast<uint64_t>(a - placed.begin()) / 2;
}

// Frames where something happens in the flow song (found from its
// timeline) and a few in between: the first, mid-tick, tick and row starts,
// inside the pattern delay and the pattern loop's repeats, after the break
// and the jump back, past the last state kept.
std::vector<uint64_t> FramesToPlace(const SongTimeline& timeline) {
    std::vector<uint64_t> frames = {0, 1, 45, 46, 47, 881, 4410, 30001, 123457};
    for (const auto& [order, row] : std::vector<std::pair<int, int>>{
             {0, 3}, {0, 6}, {0, 14}, {0, 15}, {0, 20}, {1, 8}, {1, 10}, {1, 12}, {2, 0}, {2, 31}, {4, 2}}) {
        const std::optional<uint64_t> at = timeline.FrameOfRow(order, row);
        if (!at) continue;
        frames.push_back(*at);
        frames.push_back(*at + 7);
        if (*at > 0) frames.push_back(*at - 1);
    }
    const std::vector<SongTimeline::Checkpoint>& kept = timeline.Checkpoints();
    frames.push_back(kept[kept.size() / 2].frame);
    frames.push_back(kept.back().frame + 3000);
    return frames;
}

TEST(EnginePlacement, PlacedAtAFrameTheEngineRendersWhatARenderFromTheStartHasThere) {
    // The limiter's hold (the gain coming back over 80 ms) depends on the
    // sound before, which a placed engine has not played: the random song,
    // loud enough to be held down, plays at a master volume that never is.
    struct Case {
        const char* name;
        Song song;
        float volume;
    };
    const Case cases[] = {
        {"4 channels (ProTracker's rules: ticks keep frame fractions)", FlowSong(4), 1.0f},
        {"8 channels (ticks of whole frames)", FlowSong(8), 1.0f},
        {"a busy random song with breaks and jumps", RandomSong(4, 6, 77, true), 0.25f},
    };
    constexpr uint64_t kCompared = 9000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<SongTimeline> timeline = TimelineOf(c.song, SoundMode::kLinear);
        ASSERT_GT(timeline->Checkpoints().size(), 2u);
        const std::vector<uint64_t> frames = FramesToPlace(*timeline);
        const uint64_t last = *std::max_element(frames.begin(), frames.end());
        const std::vector<int16_t> whole = RenderFromStart(c.song, last + kCompared, SoundMode::kLinear, c.volume);
        for (const bool withTimeline : {false, true}) {
            // One engine placed again and again, as the transport locates,
            // forwards and back, from wherever it plays.
            TrackerEngine engine(c.song, kRate);
            engine.SetMasterVolume(c.volume);
            std::unique_ptr<SongTimeline> own = TimelineOf(c.song, SoundMode::kLinear);
            if (withTimeline) engine.SwapTimeline(own);
            Render(engine, 5000);
            for (const uint64_t frame : frames) {
                SCOPED_TRACE("placed at frame " + std::to_string(frame) + (withTimeline ? " (timeline)" : ""));
                ASSERT_TRUE(engine.PlaceAt(frame));
                EXPECT_EQ(engine.PlaceOnTimeline(), frame);
                const std::vector<int16_t> placed = Render(engine, kCompared);
                EXPECT_EQ(FirstDifference(whole, frame, placed), kCompared);
            }
        }
    }
}

TEST(EnginePlacement, AWalkOfAFewTicksACallGetsThereAsTheOutputGoesOn) {
    const Song song = FlowSong(4);
    const std::vector<int16_t> whole = RenderFromStart(song, 300000, SoundMode::kLinear);
    TrackerEngine engine(song, kRate);
    // No timeline: the walk starts at the song's start; 256 frames a
    // period, 5 ticks a call.
    uint64_t frame = 200000;
    int calls = 1;
    while (!engine.PlaceAt(frame, 5)) {
        frame += 256;
        ++calls;
        ASSERT_LT(calls, 1000);
    }
    EXPECT_GT(calls, 10);
    const std::vector<int16_t> placed = Render(engine, 5000);
    EXPECT_EQ(FirstDifference(whole, frame, placed), 5000u);
}

TEST(EnginePlacement, ThePlacedSongLeavesTheLiveControlsBehindAndAJumpLeavesTheTimeline) {
    const Song song = FlowSong(4);
    TrackerEngine engine(song, kRate);
    engine.CueStep(3);
    engine.SetPatternLoop(true);
    Render(engine, 3000);
    EXPECT_EQ(engine.PlaceOnTimeline(), std::nullopt);
    ASSERT_TRUE(engine.PlaceAt(20000));
    EXPECT_EQ(engine.CuedStep(), -1);
    EXPECT_FALSE(engine.PatternLoop());
    Render(engine, 100);
    EXPECT_EQ(engine.PlaceOnTimeline(), 20100u);
    engine.JumpTo(3, 0);
    EXPECT_EQ(engine.PlaceOnTimeline(), std::nullopt);
    engine.Reset();
    Render(engine, 500);
    EXPECT_EQ(engine.PlaceOnTimeline(), 500u - kLatency);
}

TEST(EnginePlacement, TheVoicesAreWhereTheRenderLeftThemInEveryMode) {
    // The Amiga modes round positions where a block ends, so theirs are
    // near, not equal; the other modes' are the render's bit for bit.
    const Song song = FlowSong(4);
    for (const SoundMode mode : {SoundMode::kLinear, SoundMode::kClean, SoundMode::kAmiga500}) {
        SCOPED_TRACE(static_cast<int>(mode));
        for (const uint64_t frame : {7000ull, 61234ull, 150001ull}) {
            TrackerEngine rendered(song, kRate);
            rendered.SetSoundMode(mode);
            std::vector<int16_t> out((frame + kLatency) * 2);
            rendered.RenderAudio(out.data(), frame + kLatency, false);
            TrackerEngine placed(song, kRate);
            placed.SetSoundMode(mode);
            std::unique_ptr<SongTimeline> timeline = TimelineOf(song, mode);
            placed.SwapTimeline(timeline);
            ASSERT_TRUE(placed.PlaceAt(frame));
            const Transport& a = rendered.InspectSequencer().State();
            const Transport& b = placed.InspectSequencer().State();
            EXPECT_EQ(a.order, b.order);
            EXPECT_EQ(a.row, b.row);
            EXPECT_EQ(a.tick, b.tick);
            EXPECT_EQ(a.speed, b.speed);
            EXPECT_EQ(a.bpm, b.bpm);
            EXPECT_EQ(a.framesLeftInTick, b.framesLeftInTick);
            for (int k = 0; k < 4; ++k) {
                const Voice& va = rendered.InspectVoice(k);
                const Voice& vb = placed.InspectVoice(k);
                EXPECT_EQ(va.sample, vb.sample) << "channel " << k;
                EXPECT_EQ(va.active, vb.active) << "channel " << k;
                EXPECT_EQ(va.volume, vb.volume) << "channel " << k;
                EXPECT_EQ(va.step, vb.step) << "channel " << k;
                if (IsAmigaMode(mode)) {
                    EXPECT_NEAR(va.position, vb.position, 1e-6) << "channel " << k;
                } else {
                    EXPECT_EQ(va.position, vb.position) << "channel " << k;
                }
                EXPECT_EQ(rendered.InspectChannel(k).period, placed.InspectChannel(k).period) << "channel " << k;
                EXPECT_EQ(rendered.InspectChannel(k).volume, placed.InspectChannel(k).volume) << "channel " << k;
            }
        }
    }
}

TEST(EnginePlacement, ATimelineOfAnotherRateIsNotUsed) {
    const Song song = FlowSong(4);
    TrackerEngine engine(song, kRate);
    std::unique_ptr<SongTimeline> other =
        std::make_unique<SongTimeline>(song, 48000, false, MusicalGrid{}, 60ull * 48000);
    engine.SwapTimeline(other);
    ASSERT_TRUE(engine.PlaceAt(100000));
    const std::vector<int16_t> whole = RenderFromStart(song, 110000, SoundMode::kLinear);
    EXPECT_EQ(FirstDifference(whole, 100000, Render(engine, 5000)), 5000u);
}

// ---- The timeline

// One pattern of 64 rows, speed 6 at 125 BPM (a tick 882 frames, a row
// 5292): speed 3 from row 8, back to 6 at row 12, and a break from row 40 to
// row 4 of the next step (the same pattern); the song ends when it comes
// back to a row played.
Song GridSong() {
    SongBuilder b(4, 1, 64);
    b.Instrument(1, Looped(SquareSample(64, 8000, 16), 0, 64));
    b.Set(0, 0, 0, C(kC3, 1));
    b.Set(0, 8, 0, C(0, 0, 0xF, 0x03)).Set(0, 12, 0, C(0, 0, 0xF, 0x06));
    b.Set(0, 40, 1, C(0, 0, 0xD, 0x04));
    b.Orders({0, 0});
    b.Speed(6, 125);
    return b.Build();
}

// Three patterns at speed 6: 150 BPM from row 4 (a tick 735 frames, a row
// 4410; row 4's first tick still at 125, as the engine plays a tempo
// change from the tick after the one it is read on), a position jump at row 8 to step 2, so step 1 and the rest of
// step 0 are never played.
Song JumpSong() {
    SongBuilder b(4, 3, 64);
    b.Instrument(1, Looped(SquareSample(64, 8000, 16), 0, 64));
    b.Set(0, 0, 0, C(kC3, 1));
    b.Set(0, 4, 0, C(0, 0, 0xF, 0x96)).Set(0, 8, 1, C(0, 0, 0xB, 0x02));
    b.Orders({0, 1, 2});
    b.Speed(6, 125);
    return b.Build();
}

TEST(SongTimeline, RowsBeginWhereTheSongBeginsThemAndFramesGiveTheirRows) {
    const Song grid = GridSong();
    const Song jump = JumpSong();
    const SongTimeline gridTimeline(grid, kRate, false, MusicalGrid{}, 600ull * kRate);
    const SongTimeline jumpTimeline(jump, kRate, false, MusicalGrid{}, 600ull * kRate);
    constexpr uint64_t kRow = 5292;
    constexpr uint64_t kFastRow = 4410;
    const uint64_t row40 = 10 * kRow + 28 * kRow;  // rows 8 to 11 at half length
    constexpr uint64_t kTempoRow = 882 + 5 * 735;
    const uint64_t jumped = 4 * kRow + kTempoRow + 4 * kFastRow;
    struct Case {
        const char* name;
        const SongTimeline* timeline;
        int order;
        int row;
        std::optional<uint64_t> frame;  // none: never played
        uint64_t length;                // the row's frames
    };
    const Case cases[] = {
        {"the start", &gridTimeline, 0, 0, 0, kRow},
        {"the row of a speed change: at the new speed", &gridTimeline, 0, 8, 8 * kRow, kRow / 2},
        {"at speed 3", &gridTimeline, 0, 9, 8 * kRow + kRow / 2, kRow / 2},
        {"back at speed 6", &gridTimeline, 0, 12, 8 * kRow + 4 * kRow / 2, kRow},
        {"the row of a break", &gridTimeline, 0, 40, row40, kRow},
        {"where the break goes", &gridTimeline, 1, 4, row40 + kRow, kRow},
        {"a row the break skips", &gridTimeline, 1, 0, std::nullopt, 0},
        {"a step past the order list", &gridTimeline, 5, 0, std::nullopt, 0},
        {"before the tempo change", &jumpTimeline, 0, 3, 3 * kRow, kRow},
        {"the row of a tempo change: at the new tempo from its second tick", &jumpTimeline, 0, 4, 4 * kRow, kTempoRow},
        {"the row of a jump", &jumpTimeline, 0, 8, 4 * kRow + kTempoRow + 3 * kFastRow, kFastRow},
        {"where the jump goes", &jumpTimeline, 2, 0, jumped, kFastRow},
        {"further on at the new tempo", &jumpTimeline, 2, 10, jumped + 10 * kFastRow, kFastRow},
        {"a row after the jump in its step", &jumpTimeline, 0, 9, std::nullopt, 0},
        {"a step the jump passes over", &jumpTimeline, 1, 0, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.timeline->FrameOfRow(c.order, c.row), c.frame);
        if (!c.frame) continue;
        // And back: the row's first and last frames are in it.
        for (const uint64_t frame : {*c.frame, *c.frame + c.length - 1}) {
            const SongTimeline::RowStart* row = c.timeline->RowAt(frame);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->order, c.order);
            EXPECT_EQ(row->row, c.row);
        }
        const SongTimeline::RowStart* next = c.timeline->RowAt(*c.frame + c.length);
        if (next != nullptr) EXPECT_FALSE(next->order == c.order && next->row == c.row);
    }
    // Step 1 of the grid song plays rows 4 to 40 and breaks back to row 4,
    // which it played: the song ends there.
    ASSERT_TRUE(gridTimeline.SongEnd().has_value());
    EXPECT_EQ(*gridTimeline.SongEnd(), FramesToSongEnd(grid, kRate, 600ull * kRate));
    EXPECT_EQ(gridTimeline.Frames(), *gridTimeline.SongEnd());
    ASSERT_TRUE(jumpTimeline.SongEnd().has_value());
    EXPECT_EQ(*jumpTimeline.SongEnd(), jumped + 64 * kFastRow);
    EXPECT_EQ(gridTimeline.RowAt(8 * kRow + kRow / 2 + 100)->speed, 3);
    EXPECT_EQ(jumpTimeline.RowAt(jumped)->bpm, 150);
}

TEST(SongTimeline, BarBeatAndTickFollowTheHighlightsAndTheTempo) {
    const Song song = GridSong();
    const SongTimeline timeline(song, kRate, false, MusicalGrid{4, 16}, 600ull * kRate);
    constexpr uint64_t kRow = 5292;
    const uint64_t row12 = 10 * kRow;  // rows 8 to 11 at half length
    const uint64_t row40 = row12 + 28 * kRow;
    struct Case {
        const char* name;
        uint64_t frame;
        BarBeatTick bbt;  // bar, beat, tick, bar start tick, beats a bar, BPM
    };
    const auto bbt = [](int bar, int beat, int tick, double bpm) {
        BarBeatTick b;
        b.bar = bar;
        b.beat = beat;
        b.tick = tick;
        b.barStartTick = (bar - 1) * 4 * 1920.0;
        b.beatsPerMinute = bpm;
        return b;
    };
    const Case cases[] = {
        {"the start", 0, bbt(1, 1, 0, 125.0)},
        {"half way into row 1", kRow + kRow / 2, bbt(1, 1, 720, 125.0)},
        {"row 5: beat 2", 5 * kRow, bbt(1, 2, 480, 125.0)},
        {"row 8 at speed 3: twice the beats a minute", 8 * kRow, bbt(1, 3, 0, 250.0)},
        {"row 16: bar 2", row12 + 4 * kRow, bbt(2, 1, 0, 125.0)},
        {"row 40", row40, bbt(3, 3, 0, 125.0)},
        {"row 4 of the next step, after the break: still bar 3 (its row 0 skipped)", row40 + kRow, bbt(3, 2, 0, 125.0)},
        {"row 16 of the next step", row40 + 11 * kRow, bbt(4, 1, 0, 125.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timeline.BarBeatTickAt(c.frame), c.bbt);
    }
    // Past the walk the last row's length goes on: a bar of 16 rows later
    // the bar is one more.
    const uint64_t end = timeline.Frames();
    const BarBeatTick atEnd = timeline.BarBeatTickAt(end);
    const BarBeatTick later = timeline.BarBeatTickAt(end + 16 * kRow);
    EXPECT_EQ(later.bar, atEnd.bar + 1);
    EXPECT_EQ(later.beat, atEnd.beat);
    EXPECT_EQ(later.tick, atEnd.tick);
}

TEST(SongTimeline, TheGridComesFromTheHighlights) {
    EXPECT_EQ(MusicalGrid::FromHighlights(4, 16), (MusicalGrid{4, 16}));
    EXPECT_EQ(MusicalGrid::FromHighlights(0, 0), (MusicalGrid{4, 16}));
    EXPECT_EQ(MusicalGrid::FromHighlights(3, 0), (MusicalGrid{3, 12}));
    EXPECT_EQ(MusicalGrid::FromHighlights(8, 4), (MusicalGrid{8, 8}));
    const SongTimeline waltz(GridSong(), kRate, false, MusicalGrid{4, 12}, 600ull * kRate);
    const BarBeatTick b = waltz.BarBeatTickAt(12 * 5292);  // row 14 (rows 8 to 11 at half length)
    EXPECT_EQ(b.beatsPerBar, 3.0f);
    EXPECT_EQ(b.bar, 2);
}

}  // namespace
