// The sequencer and the effects, driven tick by tick, and the engine's
// controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "engine/effects.h"
#include "engine/replay_engine.h"
#include "song/amiga_periods.h"
#include "support/song_builder.h"

namespace {

using namespace enginetest;
// Expected voice step for a period, in sample frames read per output frame at 44100 Hz: the
// constant over twice the period, then over 44100. For period 856 that is 7093789.2 / 1712 ≈
// 4143.6, and / 44100 ≈ 0.094. Callers compare it with EXPECT_DOUBLE_EQ, which allows only a few
// ulps of difference, so the voice's step has to come out of the same arithmetic almost exactly.
double StepFor(int period) { return 7093789.2 / (2.0 * period) / 44100; }

// The first half of the vibrato and tremolo sine, 0..255.
constexpr int kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                           255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// A sequencer playing its own voices, stepped tick by tick. The voices are
// the test's: it may move a position on as the mixer would.
struct Player {
    // A song with zero channels still gets one voice. voices is declared before seq, so it is
    // built first and already has its full size when seq is constructed with it.
    explicit Player(const Song& song)
        : voices(song.numChannels == 0 ? 1 : song.numChannels), seq(song, 44100, voices) {}
    void AdvanceTick() { seq.AdvanceTick(); }
    const Channel& Ch(size_t k) const { return seq.ChannelAt(k); }
    int Order() const { return seq.State().order; }
    int Row() const { return seq.State().row; }
    int Tick() const { return seq.State().tick; }
    int Speed() const { return seq.State().speed; }
    int Bpm() const { return seq.State().bpm; }
    // Read straight after AdvanceTick, this gives the whole length of the tick just started,
    // because no frames have been mixed out of it yet.
    int FramesLeft() const { return seq.FramesLeftInTick(); }
    bool JumpPending() const { return seq.State().jumpPending; }
    bool BreakPending() const { return seq.State().breakPending; }
    bool StartPending() const { return seq.State().startPending; }
    bool FilterEnabled() const { return seq.State().filterEnabled; }

    // Tests write into these directly, for example a position between ticks, to stand in for the
    // mixer moving a sample on. That is how they tell a sample that was restarted from one that
    // went on.
    std::vector<Voice> voices;
    Sequencer seq;
};

// Renders `frames` frames and throws them away.
void Play(TrackerEngine& e, uint64_t frames) {
    // Interleaved stereo output, two int16 values per frame.
    std::vector<int16_t> out(2 * frames);
    e.RenderAudio(out.data(), frames, false);
}

// (order, row) at the start of each of the next `rows` rows.
std::vector<std::pair<int, int>> Rows(Player& e, int rows) {
    // A row is recorded each time a tick leaves the counter at 0. The first AdvanceTick starts the
    // song, so the first entry is the song's first row. At speed 1 every tick is tick 0, so every
    // tick gives an entry.
    std::vector<std::pair<int, int>> out;
    while (static_cast<int>(out.size()) < rows) {
        e.AdvanceTick();
        if (e.Tick() == 0) out.emplace_back(e.Order(), e.Row());
    }
    return out;
}

// Steps exactly n ticks without recording anything; tests use it to reach a row or tick before
// checking state.
void Ticks(Player& e, int n) {
    for (int i = 0; i < n; ++i) e.AdvanceTick();
}

// ---------------------------------------------------------------------------
// Tick clock

TEST(EngineClock, TickLengthsCarryTheRemainder) {
    // One tempo and its exact frames per tick, 44100 * 2.5 / tempo, which is often not a whole
    // number.
    struct Case {
        int tempo;
        double framesPerTick;  // 44100 * 2.5 / tempo
    };
    // For example 125 gives exactly 882 frames and 150 gives 735. At 32, 3445.3125 leaves a
    // fraction of 0.3125 on every tick, and at 255, about 432.35 leaves a fraction that never
    // repeats cleanly.
    for (const Case c : {Case{125, 882.0}, Case{150, 735.0}, Case{32, 3445.3125}, Case{255, 432.3529411764706}}) {
        SongBuilder b(4);
        b.Speed(6, c.tempo);
        const Song song = b.Build();
        Player e(song);
        long long total = 0;
        // Each tick's whole length is added up. After 16 ticks at tempo 32 the sum must be exactly
        // 16 * 3445.3125 = 55125, which holds only if each tick's fraction is carried into the
        // next tick and not dropped.
        for (int n = 1; n <= 64; ++n) {
            e.AdvanceTick();
            total += e.FramesLeft();
            // The carried remainder keeps the sum within one frame of the exact length.
            const long long exact = static_cast<long long>(std::floor(n * c.framesPerTick + 1e-9));
            // ASSERT stops this tempo at its first wrong tick, so one mistake does not flood the
            // log with the ticks that follow it.
            ASSERT_EQ(total, exact) << "tempo " << c.tempo << " tick " << n;
        }
    }
}

// At 3445.3125 frames per tick the carried fraction runs 0.3125, 0.625, 0.9375, then 1.25. That
// gives 3446 on tick 4 and leaves 0.25, then 0.5625, 0.875 and 1.1875, which gives 3446 on tick 7,
// then 0.5.
TEST(EngineClock, Tempo32Alternates3445And3446) {
    SongBuilder b(4);
    b.Speed(6, 32);
    const Song song = b.Build();
    Player e(song);
    std::vector<int> lengths;
    for (int i = 0; i < 8; ++i) {
        e.AdvanceTick();
        lengths.push_back(e.FramesLeft());
    }
    EXPECT_EQ(lengths, (std::vector<int>{3445, 3445, 3445, 3446, 3445, 3445, 3446, 3445}));
}

// The song stores 0 for speed and tempo. The sequencer must already hold 6 and 125 when it is
// built, before any tick, and the first tick then lasts 44100 * 2.5 / 125 = 882 frames.
TEST(EngineClock, ZeroSpeedAndTempoInTheSongMean6And125) {
    SongBuilder b(4);
    b.Speed(0, 0);
    const Song song = b.Build();
    Player e(song);
    EXPECT_EQ(e.Speed(), 6);
    EXPECT_EQ(e.Bpm(), 125);
    e.AdvanceTick();
    EXPECT_EQ(e.FramesLeft(), 882);
}

// Shows that ticks start lazily. A tick begins only when a frame needs it, and a tick whose frames
// have all been rendered stays current until the next frame is asked for.
TEST(EngineClock, RenderAudioAdvancesTickByTick) {
    SongBuilder b(4);
    const Song song = b.Build();
    TrackerEngine e(song, 44100);
    // A reference to the live transport, read again after every render call.
    const Transport& t = e.InspectSequencer().State();
    // One buffer for all the calls, big enough for the largest request, 882 * 5 frames.
    std::vector<int16_t> out(2 * 882 * 7);
    // The first rendered frame starts tick 0, so 881 frames leave 1 of its 882 frames.
    e.RenderAudio(out.data(), 881, false);
    EXPECT_EQ(t.tick, 0);
    EXPECT_EQ(t.framesLeftInTick, 1);
    // Using up the last frame does not start tick 1 yet, so framesLeftInTick reads 0 while tick is
    // still 0.
    e.RenderAudio(out.data(), 1, false);
    EXPECT_EQ(t.tick, 0);
    EXPECT_EQ(t.framesLeftInTick, 0);
    // One more frame is needed before tick 1 begins.
    e.RenderAudio(out.data(), 1, false);  // starts tick 1
    EXPECT_EQ(t.tick, 1);
    // Tick 1 has 881 frames left and ticks 2 to 5 have 882 each, 4409 in all. The 4410th frame
    // starts tick 0 of row 1 at speed 6.
    e.RenderAudio(out.data(), 882 * 5, false);
    EXPECT_EQ(t.row, 1);
    EXPECT_EQ(t.tick, 0);
    // Rendering zero frames must not start a tick or move the row.
    e.RenderAudio(out.data(), 0, false);
    EXPECT_EQ(t.row, 1);
}

// ---------------------------------------------------------------------------
// Speed and tempo

// A speed acts at once; a tempo from the next tick on: the tick that reads
// it still lasts as long as the tempo before.
TEST(EngineEffects, SpeedAndTempoCommands) {
    // One Fxx parameter and the speed, tempo and second-tick length that should follow from it.
    struct Case {
        uint8_t param;
        int speed;
        int bpm;
        int secondTickFrames;
    };
    // Parameters below 0x20 set the speed, and 0x00 here leaves speed 6. From 0x20 on they set the
    // tempo: 0x20 is 32, giving 3445 frames; 0x96 is 150, giving 735; 0xFF is 255, giving 432
    // after its fraction is carried. The speed effect is visible after tick 0, but a tempo effect
    // only shows in the length of the second tick.
    for (const Case c : {Case{0x00, 6, 125, 882}, Case{0x01, 1, 125, 882}, Case{0x1F, 31, 125, 882},
                         Case{0x20, 6, 32, 3445}, Case{0x96, 6, 150, 735}, Case{0xFF, 6, 255, 432}}) {
        SongBuilder b(4);
        // Set takes pattern, row, channel and cell, and C takes note, instrument, effect and
        // parameter, as their use all through this file shows. This puts F on channel 2 of row 0.
        b.Set(0, 0, 2, C(0, 0, 0xF, c.param));
        const Song song = b.Build();
        Player e(song);
        e.AdvanceTick();
        EXPECT_EQ(e.Speed(), c.speed) << int(c.param);
        EXPECT_EQ(e.Bpm(), c.bpm) << int(c.param);
        // The tick that reads Fxx always lasts the old 882 frames, whatever the parameter.
        EXPECT_EQ(e.FramesLeft(), 882) << int(c.param);
        e.AdvanceTick();
        EXPECT_EQ(e.FramesLeft(), c.secondTickFrames) << int(c.param);
    }
}

// Row 0: a note and F40; row 1 starts after one tick at 125 BPM and five
// at 64 BPM, 0.215 s.
TEST(EngineEffects, ATempoChangeStartsAtTheNextTick) {
    // F40 is tempo 64, which is 1722.65625 frames per tick. Five such ticks come to 8613 frames
    // with the fraction carried, and with the first tick of 882 that makes 9495 frames, 9495 /
    // 44100 ≈ 0.2153 s.
    SongBuilder b(4);
    b.Instrument(1, Looped(SquareSample(64, 20000, 16), 0, 64));
    b.Set(0, 0, 0, C(kC2, 1)).Set(0, 0, 1, C(0, 0, 0xF, 0x40)).Set(0, 1, 0, C(kC2, 1));
    const Song song = b.Build();
    Player e(song);
    int frames = 0;
    // Six ticks are row 0 at speed 6. Each tick's length is read just after the tick starts.
    for (int i = 0; i < 6; ++i) {
        e.AdvanceTick();
        frames += e.FramesLeft();
    }
    // The seventh tick must be the first tick of row 1.
    e.AdvanceTick();
    EXPECT_EQ(e.Row(), 1);
    EXPECT_NEAR(frames / 44100.0, 0.215, 0.0005);
}

// F01 makes every tick a tick 0, so each AdvanceTick moves on one row.
TEST(EngineEffects, SpeedOneGivesOneTickPerRow) {
    SongBuilder b(4);
    b.Set(0, 0, 0, C(0, 0, 0xF, 0x01));
    const Song song = b.Build();
    Player e(song);
    const auto rows = Rows(e, 4);
    EXPECT_EQ(rows, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
}

// ---------------------------------------------------------------------------
// Order list, jumps and breaks

Song FiveOrders() {
    // Five channels of four, five patterns, and an order list that plays each pattern once, in its
    // own order.
    SongBuilder b(4, 5);
    b.Orders({0, 1, 2, 3, 4});
    return b.Build();
}

TEST(EngineFlow, RowsAdvanceAndTheSongRestarts) {
    // SongBuilder's arguments here are channels, patterns and rows per pattern. Speed 1 makes each
    // tick a whole row.
    SongBuilder b(4, 2, 4);  // 4-row patterns
    // Restart(1) sends the song back to order 1, not order 0, once order 1 ends, so pattern 0 is
    // heard only once.
    b.Orders({0, 1}).Restart(1).Speed(1, 125);
    const Song song = b.Build();
    Player e(song);
    EXPECT_EQ(Rows(e, 12),
              (std::vector<std::pair<int, int>>{
                  {0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}));
}

TEST(EngineFlow, RestartPositionOutOfRangeMeansZero) {
    SongBuilder b(4, 2, 2);
    // With only orders 0 and 1, a restart position of 2 points past the list, and the song starts
    // again at order 0.
    b.Orders({0, 1}).Restart(2).Speed(1, 125);
    const Song song = b.Build();
    Player e(song);
    EXPECT_EQ(Rows(e, 6), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}}));
}

TEST(EngineFlow, PatternBreakAndJump) {
    struct Case {
        const char* name;
        // Each tuple puts a cell on one channel and row of pattern 3, which order 3 plays.
        std::vector<std::tuple<int, int, Cell>> cells;  // channel, row in order 3's pattern... (pattern 3 row 0)
        int order;
        int row;
    };
    // D reads its parameter as two decimal digits: 0x10 is row 10, 0x1F is 1 * 10 + 15 = 25, and
    // 0x64 is row 64, which is past the 64-row pattern and so gives row 0. When B and D share a
    // row, their channel order decides whether D's row survives. A later B or D overrides an
    // earlier one.
    const Case cases[] = {
        {"D10", {{0, 0, C(0, 0, 0xD, 0x10)}}, 4, 10},
        {"D64 out of range", {{0, 0, C(0, 0, 0xD, 0x64)}}, 4, 0},
        {"D1F counts digits", {{0, 0, C(0, 0, 0xD, 0x1F)}}, 4, 25},
        {"B02 then D05", {{0, 0, C(0, 0, 0xB, 0x02)}, {1, 0, C(0, 0, 0xD, 0x05)}}, 2, 5},
        {"D05 then B02: B clears the row", {{0, 0, C(0, 0, 0xD, 0x05)}, {1, 0, C(0, 0, 0xB, 0x02)}}, 2, 0},
        {"B01 alone", {{3, 0, C(0, 0, 0xB, 0x01)}}, 1, 0},
        {"B beyond the list", {{0, 0, C(0, 0, 0xB, 0x40)}}, 2, 0},  // restart position 2
        {"later B wins", {{0, 0, C(0, 0, 0xB, 0x01)}, {2, 0, C(0, 0, 0xB, 0x00)}}, 0, 0},
        {"later D wins", {{0, 0, C(0, 0, 0xD, 0x01)}, {2, 0, C(0, 0, 0xD, 0x02)}}, 4, 2},
    };
    for (const Case& c : cases) {
        SongBuilder b(4, 5);
        // Restart(2) is what "B beyond the list" lands on.
        b.Orders({0, 1, 2, 3, 4}).Restart(2).Speed(1, 125);
        for (const auto& [ch, row, cell] : c.cells) b.Set(3, row, ch, cell);
        const Song song = b.Build();
        Player e(song);
        // Orders 0..2 play 64 rows each; order 3 row 0 holds the commands.
        Ticks(e, 3 * 64 + 1);
        ASSERT_EQ(e.Order(), 3) << c.name;
        ASSERT_EQ(e.Row(), 0) << c.name;
        // The jump or break acts on the next row change, so both pending flags must be clear once
        // it has acted.
        e.AdvanceTick();
        EXPECT_EQ(e.Order(), c.order) << c.name;
        EXPECT_EQ(e.Row(), c.row) << c.name;
        EXPECT_FALSE(e.JumpPending()) << c.name;
        EXPECT_FALSE(e.BreakPending()) << c.name;
    }
}

TEST(EngineFlow, BreakOnTheLastOrderGoesToTheRestartPosition) {
    SongBuilder b(4, 2);
    b.Orders({0, 1}).Restart(0).Speed(1, 125);
    // D07 on the last order. Because no order follows it, the break goes to the restart position,
    // order 0, still landing on row 7.
    b.Set(1, 0, 0, C(0, 0, 0xD, 0x07));
    const Song song = b.Build();
    Player e(song);
    Ticks(e, 65);
    ASSERT_EQ(e.Order(), 1);
    e.AdvanceTick();
    EXPECT_EQ(e.Order(), 0);
    EXPECT_EQ(e.Row(), 7);
}

TEST(EngineFlow, BreakIntoAShorterPatternBeyondItsRowsStartsAtZero) {
    SongBuilder b(4, 2);
    // Pattern 1 is cut to 16 rows, so D20, which asks for row 20, is past its end.
    b.song().patterns[1].rows.resize(16);
    b.Orders({0, 1}).Speed(1, 125);
    b.Set(0, 0, 0, C(0, 0, 0xD, 0x20));
    const Song song = b.Build();
    Player e(song);
    // The first tick plays row 0 with D20, and the second applies the break, which lands on row 0.
    e.AdvanceTick();
    e.AdvanceTick();
    EXPECT_EQ(e.Order(), 1);
    EXPECT_EQ(e.Row(), 0);
}

TEST(EngineFlow, OrderListJumpFromTheUserInterface) {
    const Song song = FiveOrders();
    Player e(song);
    // Speed 6: three ticks into row 0 of order 0.
    Ticks(e, 3);
    // A jump asked for while playing waits for the current row to end, so the three remaining
    // ticks still play order 0.
    e.seq.JumpTo(3, 0);
    Ticks(e, 3);  // rest of the row
    EXPECT_EQ(e.Order(), 0);
    // The seventh tick is the first one at the jump target.
    e.AdvanceTick();
    EXPECT_EQ(e.Order(), 3);
    EXPECT_EQ(e.Row(), 0);
    EXPECT_EQ(e.Tick(), 0);
}

TEST(EngineFlow, OrderListJumpBeforeTheSongStartsIsWhereItStarts) {
    const Song song = FiveOrders();
    struct Case {
        int order;
        int row;
        int wantOrder;
    } cases[] = {{3, 0, 3}, {4, 0, 4}, {9, 0, 0}, {-1, 0, 0}};
    for (const Case& c : cases) {
        Player e(song);
        e.seq.JumpTo(c.order, c.row);
        e.AdvanceTick();
        EXPECT_EQ(e.Order(), c.wantOrder) << c.order;
        EXPECT_EQ(e.Row(), 0) << c.order;
        EXPECT_FALSE(e.JumpPending());
        EXPECT_FALSE(e.StartPending());
    }
    // Reset forgets a jump asked for before it.
    Player e(song);
    e.seq.JumpTo(3, 0);
    // Reset drops the pending jump, so the song starts at order 0.
    e.seq.Reset();
    e.AdvanceTick();
    EXPECT_EQ(e.Order(), 0);
}

TEST(EngineFlow, PatternLoopPlaysTheSectionThreeTimes) {
    SongBuilder b(4, 1);
    b.Speed(1, 125);
    // E60 on channel 1, row 8, marks the loop start. E62 on row 15 goes back to it twice more, so
    // rows 8 to 15 play three times in all.
    b.Set(0, 8, 1, C(0, 0, 0xE, 0x60));
    b.Set(0, 15, 1, C(0, 0, 0xE, 0x62));
    const Song song = b.Build();
    Player e(song);
    std::vector<int> rows;
    // 34 rows: 16 for the first pass over rows 0 to 15, 16 for the two repeats, then rows 16 and
    // 17.
    for (const auto& r : Rows(e, 34)) rows.push_back(r.second);
    std::vector<int> expected;
    for (int r = 0; r <= 15; ++r) expected.push_back(r);
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 8; r <= 15; ++r) expected.push_back(r);
    }
    expected.push_back(16);
    expected.push_back(17);
    EXPECT_EQ(rows, expected);
    // After its last repeat the channel's loop count is back at 0, while its loop row stays at 8.
    EXPECT_EQ(e.Ch(1).loopCount, 0);
    EXPECT_EQ(e.Ch(1).loopRow, 8);
}

TEST(EngineFlow, EachChannelKeepsItsOwnPatternLoop) {
    // Channel 1 loops rows 2..3 once more; channel 3 marks row 1 and, on
    // row 5, loops back to it once more. Channel 1's mark does not move
    // channel 3's loop row.
    SongBuilder b(4, 1);
    b.Speed(1, 125);
    b.Set(0, 1, 3, C(0, 0, 0xE, 0x60));
    b.Set(0, 2, 1, C(0, 0, 0xE, 0x60));
    b.Set(0, 3, 1, C(0, 0, 0xE, 0x61));
    b.Set(0, 5, 3, C(0, 0, 0xE, 0x61));
    const Song song = b.Build();
    Player e(song);
    std::vector<int> rows;
    // Fourteen row starts, enough to cover both loops and their nesting as traced below.
    for (const auto& r : Rows(e, 14)) rows.push_back(r.second);
    // 0 1 2 3 | 2 3 (channel 1 done) 4 5 | 1 2 3 | 2 3 (channel 1 again) 4 5 (channel 3 done) 6
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 3, 2, 3, 4, 5, 1, 2, 3, 2, 3, 4}));
    EXPECT_EQ(e.Ch(1).loopRow, 2);
    EXPECT_EQ(e.Ch(3).loopRow, 1);
}

TEST(EngineFlow, PatternDelayRepeatsTheRowsTicksNotItsCells) {
    SongBuilder b(4);
    b.Instrument(1, Looped(NoiseSample(20000, 1), 0, 20000));
    // EE2 stretches row 0 to 3 * 6 = 18 ticks while keeping its cells to one trigger.
    b.Set(0, 0, 0, C(kC2, 1, 0xE, 0xE2));
    b.Set(0, 0, 1, C(0, 0, 0xE, 0xB1));  // fine volume down by 1 on each pass
    const Song song = b.Build();
    Player e(song);
    std::vector<std::tuple<int, int, int>> pos;
    // 19 ticks: 18 for the stretched row 0 and one to start row 1.
    for (int t = 0; t < 19; ++t) {
        e.AdvanceTick();
        pos.emplace_back(e.Order(), e.Row(), e.Tick());
        // Between the repeats: a retrigger would start the sample again.
        if (t == 5) e.voices[0].position = 1234.5;
    }
    for (int t = 0; t < 18; ++t) {
        EXPECT_EQ(std::get<1>(pos[static_cast<size_t>(t)]), 0) << t;
        // Each pass over the row counts its ticks from 0 to 5 again.
        EXPECT_EQ(std::get<2>(pos[static_cast<size_t>(t)]), t % 6) << t;
    }
    EXPECT_EQ(std::get<1>(pos[18]), 1);
    // Ticks 6..17 did not trigger the row's note again (row 1 is empty);
    // the fine volume change acted on each of the three passes.
    EXPECT_EQ(e.voices[0].position, 1234.5);
    // EB1 acted once on each of the three passes: 64 - 3 = 61.
    EXPECT_EQ(e.Ch(1).volume, 61);
}

TEST(EngineFlow, MissingPatternPlays64EmptyRowsWhileEffectsGoOn) {
    SongBuilder b(4, 1);
    b.Instrument(1, Looped(NoiseSample(2000, 1), 0, 2000));
    // Order 1 names pattern 9, which the song does not have.
    b.Orders({0, 9}).Speed(1, 125);
    // A01 goes on into the missing pattern's rows, where there are no cells to clear it.
    b.Set(0, 63, 0, C(kC2, 1, 0xA, 0x01));  // slides down one per tick from tick 1
    const Song song = b.Build();
    Player e(song);
    // 129 row starts: 64 of order 0, 64 empty rows of order 1, then the wrap back to order 0.
    std::vector<std::pair<int, int>> rows = Rows(e, 64 + 64 + 1);
    EXPECT_EQ(rows[64], std::make_pair(1, 0));
    EXPECT_EQ(rows[127], std::make_pair(1, 63));
    EXPECT_EQ(rows[128], std::make_pair(0, 0));
    // Speed 1: every tick is tick 0, so set speed 2 to see the slide go on.
    SongBuilder b2(4, 1);
    b2.Instrument(1, Looped(NoiseSample(2000, 1), 0, 2000));
    b2.Orders({0, 9}).Speed(2, 125);
    b2.Set(0, 63, 0, C(kC2, 1, 0xA, 0x01));
    const Song song2 = b2.Build();
    Player e2(song2);
    // At speed 2 each row has one slide tick, so row 63 brings the volume from 64 to 63.
    Ticks(e2, 64 * 2);  // through row 63 of order 0
    EXPECT_EQ(e2.Ch(0).volume, 63);
    // Ten empty rows give ten more slide ticks: 63 - 10 = 53, and the voice keeps playing.
    Ticks(e2, 20);  // ten rows of the missing pattern
    EXPECT_EQ(e2.Order(), 1);
    EXPECT_EQ(e2.Ch(0).volume, 53);
    EXPECT_TRUE(e2.voices[0].active);
}

TEST(EngineFlow, EmptyOrderListAndNoPatterns) {
    // A default Song, with no orders and no patterns, and only the instrument list sized. A full
    // second rendered from it must stay at order 0 and be all zero samples.
    Song song;
    song.instruments.resize(31);
    TrackerEngine e(song, 44100);
    std::vector<int16_t> out(2 * 44100);
    e.RenderAudio(out.data(), 44100, false);
    EXPECT_EQ(e.Snapshot().order, 0);
    for (int16_t v : out) ASSERT_EQ(v, 0);
}

// ---------------------------------------------------------------------------
// Notes and instruments

struct OneChannel {
    Song song;
    // Puts the given rows on channel 0 of pattern 0. Instrument 1 is the given sample and
    // instrument 2 a flat looped one. speed is the song's starting speed, and cases that pass 1
    // get one row per tick.
    explicit OneChannel(std::vector<Cell> rows, Sample s = Looped(NoiseSample(30000, 5), 0, 30000), int speed = 6) {
        SongBuilder b(4);
        b.Instrument(1, std::move(s));
        b.Instrument(2, Looped(FlatSample(1000, 1000, 20), 0, 1000));
        // Instrument numbers are 1-based and the list 0-based, so instruments[1] is instrument 2.
        // Its finetune of -8 is why a C-2 on instrument 2 sounds at period 907 and not 856.
        b.song().instruments[1].samples[0].finetune = -8;
        b.Speed(speed, 125);
        for (size_t r = 0; r < rows.size(); ++r) b.Set(0, static_cast<int>(r), 0, rows[r]);
        song = b.Build();
    }
};

TEST(EngineNotes, NoteWithInstrumentStartsTheSample) {
    OneChannel f({C(kC2, 1)});
    Player e(f.song);
    // One tick plays row 0. The voice should then point at instrument 1's first sample and start
    // from position 0.
    e.AdvanceTick();
    const Voice& v = e.voices[0];
    const Channel& ch = e.Ch(0);
    EXPECT_TRUE(v.active);
    EXPECT_EQ(v.sample, &f.song.instruments[0].samples[0]);
    // C-2 at finetune 0 is period 856, and the channel stores the instrument as its 0-based index.
    EXPECT_EQ(ch.period, 856);
    EXPECT_EQ(ch.note, kC2);
    EXPECT_EQ(ch.instrument, 0);
    EXPECT_DOUBLE_EQ(v.step, StepFor(856));
    EXPECT_EQ(v.position, 0.0);
}

TEST(EngineNotes, CellsAndTheirResult) {
    struct Case {
        const char* name;
        std::vector<Cell> rows;
        bool active;
        int period;
        uint8_t volume;
        int8_t finetune;
    };
    // Each case ends on its last row's first tick. E5y sets finetune y as a signed nibble, so E51
    // gives 1 and period 850, and E5F gives -1 and period 862. Cxx caps at 64. Fine slides act
    // once on tick 0: E13 takes 856 to 853, and E2F takes C-3's 428 to 443.
    const Case cases[] = {
        {"note off stops", {C(kC2, 1), C(kNoteOff)}, false, 856, 64, 0},
        {"note without any instrument is silent", {C(kC2)}, false, 856, 64, 0},
        {"empty instrument slot is silent", {C(kC2, 9)}, false, 856, 64, 0},
        {"instrument beyond the list is silent", {C(kC2, 200)}, false, 856, 64, 0},
        {"later note reuses the instrument", {C(kC2, 1), C(kC3)}, true, 428, 64, 0},
        {"instrument finetune", {C(kC2, 2)}, true, 907, 20, -8},
        {"E51 after the note", {C(kC2, 1, 0xE, 0x51)}, true, 850, 64, 1},
        {"E5F is -1", {C(kC2, 1, 0xE, 0x5F)}, true, 862, 64, -1},
        {"E50 without a note: the sounding note keeps its pitch", {C(kC2, 2), C(0, 0, 0xE, 0x50)}, true, 907, 20, 0},
        {"E50 with a note", {C(kC2, 2, 0xE, 0x50)}, true, 856, 20, 0},
        {"E50 then a note without instrument", {C(kC2, 2), C(0, 0, 0xE, 0x50), C(kC2)}, true, 856, 20, 0},
        {"E5y without a note sets finetune only", {C(0, 0, 0xE, 0x57)}, false, 0, 64, 7},
        {"note above 97 is active at period 0", {C(kC2, 1), C(98)}, true, 0, 64, 0},
        {"Cxx sets volume", {C(kC2, 1, 0xC, 0x20)}, true, 856, 32, 0},
        {"Cxx caps at 64", {C(kC2, 1, 0xC, 0x99)}, true, 856, 64, 0},
        {"EAy fine volume up", {C(kC2, 2, 0xE, 0xA5)}, true, 907, 25, -8},
        {"EBy fine volume down to 0", {C(kC2, 2, 0xE, 0xBF), C(0, 0, 0xE, 0xBF)}, true, 907, 0, -8},
        {"E1y fine slide up", {C(kC2, 1, 0xE, 0x13)}, true, 853, 64, 0},
        {"E2y fine slide down", {C(kC3, 1, 0xE, 0x2F)}, true, 443, 64, 0},
    };
    for (const Case& c : cases) {
        OneChannel f(c.rows, Looped(NoiseSample(30000, 5), 0, 30000), 1);
        Player e(f.song);
        // At speed 1, one tick per row reaches the last row's first tick.
        Ticks(e, static_cast<int>(c.rows.size()));
        const Voice& v = e.voices[0];
        EXPECT_EQ(v.active, c.active) << c.name;
        EXPECT_EQ(e.Ch(0).period, c.period) << c.name;
        EXPECT_EQ(e.Ch(0).volume, c.volume) << c.name;
        EXPECT_EQ(e.Ch(0).finetune, c.finetune) << c.name;
        // A voice can be active with period 0, as the note-98 case shows. Its step is then 0, so
        // only a nonzero period counts as sounding.
        const bool sounding = c.active && c.period > 0;
        EXPECT_EQ(v.step > 0, sounding) << c.name;
        if (sounding) {
            EXPECT_DOUBLE_EQ(v.step, StepFor(c.period)) << c.name;
        }
    }
}

TEST(EngineNotes, InstrumentOnlyCellResetsVolumeAndFinetuneWithoutRestart) {
    // Row 0 plays the note at volume 0x10. Row 1 sets finetune 3. Row 2 has only instrument 1,
    // which brings back that sample's own volume and finetune.
    OneChannel f({C(kC2, 1, 0xC, 0x10), C(0, 0, 0xE, 0x53), C(0, 1)}, Looped(NoiseSample(30000, 5), 0, 30000), 1);
    f.song.instruments[0].samples[0].volume = 50;
    f.song.instruments[0].samples[0].finetune = -2;
    Player e(f.song);
    Ticks(e, 2);
    EXPECT_EQ(e.Ch(0).volume, 16);
    EXPECT_EQ(e.Ch(0).finetune, 3);
    // Set before the instrument-only row. If it survives the row, the sample was not restarted.
    e.voices[0].position = 777.25;
    e.AdvanceTick();
    EXPECT_EQ(e.Ch(0).volume, 50);
    EXPECT_EQ(e.Ch(0).finetune, -2);
    EXPECT_EQ(e.voices[0].position, 777.25);
    EXPECT_TRUE(e.voices[0].active);
}

TEST(EngineNotes, FineSlidesStayInTheirRange) {
    struct Case {
        const char* name;
        std::vector<Cell> rows;
        int period;
    };
    // Fine slides stop at the ends of the period range that applies to the note's octave: 113 for
    // A-4 going up, 856 for C-2 going down. Notes outside the classic octaves stop at the table's
    // extremes instead, 15 for B-7 and 3424 for C-0. C-1 keeps going: 1712 + 15 = 1727.
    const Case cases[] = {
        {"E1F on B-7 stops at its period", {C(96, 1, 0xE, 0x1F), C(0, 0, 0xE, 0x1F)}, 15},
        {"E1F on A-4 stops at 113", {C(58, 1, 0xE, 0x1F)}, 113},
        {"E2F on C-2 stops at 856", {C(kC2, 1, 0xE, 0x2F)}, 856},
        {"E2F on C-1 goes on", {C(13, 1, 0xE, 0x2F)}, 1727},
        {"E2F on C-0 stops at its period", {C(1, 1, 0xE, 0x2F)}, 3424},
    };
    for (const Case& c : cases) {
        OneChannel f(c.rows, Looped(NoiseSample(30000, 5), 0, 30000), 1);
        Player e(f.song);
        Ticks(e, static_cast<int>(c.rows.size()));
        EXPECT_EQ(e.Ch(0).period, c.period) << c.name;
    }
}

TEST(EngineNotes, SampleOffset) {
    struct Case {
        const char* name;
        std::vector<Cell> rows;
        // The looped variant loops from 1000 to 30000, and the other variant plays its 30000
        // frames once.
        bool looped;  // the sample loops over 1000..30000
        bool active;
        double position;
    };
    // 9xx starts the sample xx * 256 frames in. 0x02 gives 512, and 0x75 = 117 gives 29952, still
    // inside 30000, while 0x76 gives 30208, past the end. 900 reuses the last offset. An offset
    // with no note only moves the stored start by xx * 256, here 4096, and the offset adds as much
    // again when the note plays, 8192.
    const Case cases[] = {
        {"902", {C(kC2, 1, 9, 0x02)}, true, true, 512.0},
        {"900 reuses the last offset", {C(kC2, 1, 9, 0x02), C(kC2, 1, 9, 0x00)}, true, true, 512.0},
        {"900 before any offset is the start", {C(kC2, 1, 9, 0x00)}, true, true, 0.0},
        {"without a note the sample goes on", {C(kC2, 1), C(0, 0, 9, 0x10)}, true, true, 99.5},
        // The stored start moved on by 4096 on the row without a note, and
        // moves on by as much again before the note starts.
        {"without a note it moves the stored start",
         {C(kC2, 1), C(0, 1, 9, 0x10), C(kC2, 0, 9, 0x00)},
         true,
         true,
         8192.0},
        {"last possible offset", {C(kC2, 1, 9, 0x75)}, true, true, 29952.0},
        {"beyond a looped sample starts its loop", {C(kC2, 1, 9, 0x76)}, true, true, 1000.0},
        {"last offset of an unlooped sample", {C(kC2, 1, 9, 0x75)}, false, true, 29952.0},
        {"beyond an unlooped sample is silent", {C(kC2, 1, 9, 0x76)}, false, false, 0.0},
        {"on a channel without a sample", {C(0, 0, 9, 0x01)}, true, false, 0.0},
    };
    for (const Case& c : cases) {
        const Sample s = c.looped ? Looped(NoiseSample(30000, 5), 1000, 30000) : NoiseSample(30000, 5);
        OneChannel f(c.rows, s, 1);
        Player e(f.song);
        // Stop one row short, so that the last row runs from a position the earlier rows could not
        // have produced.
        Ticks(e, static_cast<int>(c.rows.size()) - 1);
        // 99.5 marks "not restarted". A voice that keeps it went on, and any other value came from
        // a restart or an offset.
        e.voices[0].position = 99.5;  // the row before moved it
        e.AdvanceTick();
        EXPECT_EQ(e.voices[0].active, c.active) << c.name;
        if (c.active) {
            EXPECT_EQ(e.voices[0].position, c.position) << c.name;
        }
    }
}

// An instrument number without a note (or with a tone portamento) while a
// sample sounds: volume and finetune at once, the sample itself at the end of
// the current pass through it (its loop end, or its end): the voice goes on in
// the new sample's loop, plays a one-shot through once from its start, or
// falls silent on an empty slot.
TEST(EngineNotes, InstrumentWithoutANoteSwapsTheSampleAtTheEndOfItsPass) {
    struct Case {
        // With one instrument playing, a cell that names another instrument but no new note
        // changes volume and finetune at once. The sample itself changes only at the end of the
        // current pass, and these cases check which sample sounds after that point.
        const char* name;
        std::vector<Cell> rows;  // one row per 882 * 6 frames
        int sampleAfter;         // instrument whose sample sounds after the pass, 0 = silent
    };
    // Sample 1 loops over its 3000 frames: one pass at C-3 lasts about 16000
    // output frames, three rows.
    const Case cases[] = {
        {"to a one-shot sample: from its start", {C(kC3, 1), C(0, 2)}, 2},
        {"to a looped sample: its loop", {C(kC3, 1), C(0, 3)}, 3},
        {"to an empty slot: silence", {C(kC3, 1), C(0, 9)}, 0},
        {"back before the end: no swap", {C(kC3, 1), C(0, 3), C(0, 1)}, 1},
        {"with a tone portamento", {C(kC3, 1), C(kC2, 3, 3, 0x01)}, 3},
        {"a new note cancels it", {C(kC3, 1), C(0, 3), C(kC3, 1)}, 1},
    };
    for (const Case& c : cases) {
        SongBuilder b(4);
        // Instrument 1 loops over all its 3000 frames. Instrument 2 is a one-shot, and instrument
        // 3 loops over 1000 to 2000.
        b.Instrument(1, Looped(NoiseSample(3000, 1), 0, 3000));
        b.Instrument(2, NoiseSample(3000, 2));
        b.Instrument(3, Looped(NoiseSample(3000, 3), 1000, 2000));
        for (size_t r = 0; r < c.rows.size(); ++r) b.Set(0, static_cast<int>(r), 0, c.rows[r]);
        const Song song = b.Build();
        TrackerEngine e(song, 44100);
        // Two rows of 882 * 6 = 5292 frames each, 10584 in all. At C-3 the first pass through 3000
        // frames lasts about 16000 frames, so it is still going.
        Play(e, 882 * 6 * 2);  // rows 0 and 1: the first pass goes on
        EXPECT_EQ(e.InspectVoice(0).sample, &song.instruments[0].samples[0]) << c.name;
        EXPECT_TRUE(e.InspectVoice(0).active) << c.name;
        // Three more rows bring the total to about 26000 frames, past the end of the first pass.
        Play(e, 882 * 6 * 3);  // past the end of the pass
        const Voice& v = e.InspectVoice(0);
        if (c.sampleAfter == 0) {
            EXPECT_FALSE(v.active) << c.name;
            continue;
        }
        // sampleAfter is a 1-based instrument number, hence the minus one.
        const Sample& expected = song.instruments[static_cast<size_t>(c.sampleAfter - 1)].samples[0];
        EXPECT_TRUE(v.active) << c.name;
        EXPECT_EQ(v.sample, &expected) << c.name;
        // Instrument 3 must be playing inside its loop, 1000 to 2000, not from its start.
        if (c.sampleAfter == 3) {
            EXPECT_GE(v.position, 1000.0) << c.name;
            EXPECT_LT(v.position, 2000.0) << c.name;
        }
    }
    // A sample that has ended still plays its silent loop: the looped sample
    // takes over at once, from its loop start.
    SongBuilder b(4);
    // A 100-frame one-shot runs out within the first row, leaving the voice on its silent loop.
    b.Instrument(1, NoiseSample(100, 1));
    b.Instrument(2, Looped(NoiseSample(3000, 2), 0, 3000));
    b.Set(0, 0, 0, C(kC3, 1));
    // Because that pass has already ended, the new looped sample takes over straight away.
    b.Set(0, 1, 0, C(0, 2));
    const Song song = b.Build();
    TrackerEngine e(song, 44100);
    Play(e, 882 * 6 * 4);
    EXPECT_TRUE(e.InspectVoice(0).active);
    EXPECT_EQ(e.InspectVoice(0).sample, &song.instruments[1].samples[0]);
}

TEST(EngineNotes, ZeroChannelSongRunsOneChannel) {
    SongBuilder b(0);
    const Song song = b.Build();
    TrackerEngine e(song, 44100);
    // A song with zero channels is run as one channel.
    EXPECT_EQ(e.ChannelCount(), 1);
    // The mute and solo flags cover that one channel.
    e.SetChannelMuted(0, true);
    e.SetChannelSolo(0, true);
    e.SetChannelMuted(1, true);
    e.SetChannelSolo(1, true);
    EXPECT_TRUE(e.IsChannelMuted(0));
    EXPECT_TRUE(e.IsChannelSolo(0));
    EXPECT_FALSE(e.IsChannelMuted(1));
    EXPECT_FALSE(e.IsChannelSolo(1));
    std::vector<int16_t> out(2 * 4410);
    e.RenderAudio(out.data(), 4410, false);  // rows without cells trigger nothing
    EXPECT_FALSE(e.InspectVoice(0).active);
}

TEST(EngineNotes, RowWithFewerCellsThanChannelsStopsAtTheLastCell) {
    SongBuilder b(4);
    b.Instrument(1, Looped(NoiseSample(2000, 1), 0, 2000));
    // Four notes are set on row 0, one per channel, and then the row is cut to two cells, so only
    // channels 0 and 1 keep theirs.
    for (int c = 0; c < 4; ++c) b.Set(0, 0, c, C(kC2, 1));
    b.song().patterns[0].rows[0].cells.resize(2);
    const Song song = b.Build();
    Player e(song);
    e.AdvanceTick();
    // Cells 0 and 1 play. Channels 2 and 3 find no cell and stay silent, and reading past the cut
    // row must not fault.
    EXPECT_TRUE(e.voices[1].active);
    EXPECT_FALSE(e.voices[2].active);
    EXPECT_FALSE(e.voices[3].active);
}

TEST(EngineNotes, TriggerCellNowIgnoresChannelsOutOfRange) {
    OneChannel f({});
    Player e(f.song);
    // -1 and 4 are both outside the four channels, so neither call may start a voice.
    e.seq.TriggerCellNow(-1, C(kC2, 1));
    e.seq.TriggerCellNow(4, C(kC2, 1));
    for (const Voice& v : e.voices) EXPECT_FALSE(v.active);
    // 3 is the last channel in range, and it plays at once, with no tick needed.
    e.seq.TriggerCellNow(3, C(kC2, 1));
    EXPECT_TRUE(e.voices[3].active);
}

// ---------------------------------------------------------------------------
// Delays, cuts, retriggers

// Records per tick: active, the volume heard, position and period after the tick.
struct TickTrace {
    std::vector<bool> active;
    std::vector<int> outputVolume;
    std::vector<double> position;
    std::vector<int> period;
};

// setPosition of 0 or more is written into voice 0 before each tick, so a tick that restarts the
// sample leaves a different position. The default of -1 leaves the voice alone.
TickTrace Trace(Player& e, int ticks, double setPosition = -1) {
    TickTrace t;
    for (int i = 0; i < ticks; ++i) {
        if (setPosition >= 0) e.voices[0].position = setPosition;
        e.AdvanceTick();
        t.active.push_back(e.voices[0].active);
        t.outputVolume.push_back(e.voices[0].volume);
        // The position is read after the tick, so a restart shows as the value it started from.
        t.position.push_back(e.voices[0].position);
        t.period.push_back(e.Ch(0).period);
    }
    return t;
}

TEST(EngineEffects, NoteDelay) {
    // ED3 holds the note back to tick 3, so the voice is silent on ticks 0 to 2.
    OneChannel f({C(kC2, 1, 0xE, 0xD3)});
    Player e(f.song);
    const TickTrace t = Trace(e, 6);
    EXPECT_EQ(t.active, (std::vector<bool>{false, false, false, true, true, true}));
    EXPECT_EQ(t.period[3], 856);
}

// A delay at or past the speed never fires in its row; the next row, when
// it has no note, goes on at the delayed note's period without starting the
// sample again; a note there drops it.
TEST(EngineEffects, NoteDelayBeyondTheRowCarriesItsPeriodOver) {
    struct Case {
        const char* name;
        Cell next;
        int period;  // on the next row
    };
    const Case cases[] = {
        {"empty row", C(0), 856},
        {"row with another effect", C(0, 0, 0xC, 0x20), 856},
        {"row with a note", C(37, 0, 0, 0), 428},
    };
    for (const Case& c : cases) {
        // Row 0 plays C-3 on instrument 2, whose finetune -8 gives period 453. Row 1's ED7 asks
        // for tick 7, but speed 6 has only ticks 0 to 5, so the delay never fires.
        OneChannel f({C(kC3, 2), C(kC2, 1, 0xE, 0xD7), c.next}, Looped(NoiseSample(30000, 5), 0, 30000), 6);
        Player e(f.song);
        // Six ticks play row 0.
        Ticks(e, 6);
        const Sample* before = e.voices[0].sample;
        // All through row 1 the period stays 453 and the position written before each tick
        // survives, so nothing was restarted.
        const TickTrace t = Trace(e, 6, 100.0);
        EXPECT_EQ(t.period, std::vector<int>(6, 453)) << c.name;
        EXPECT_EQ(t.active, std::vector<bool>(6, true)) << c.name;
        EXPECT_EQ(t.position[5], 100.0) << c.name;  // not restarted
        e.voices[0].position = 100.0;
        // First tick of row 2. Its period is 856 when the row has no note, the delayed note's
        // period, and 428 when it brings note 37. Either way the pending delay is cleared.
        e.AdvanceTick();
        EXPECT_EQ(e.Ch(0).period, c.period) << c.name;
        EXPECT_DOUBLE_EQ(e.voices[0].step, StepFor(c.period)) << c.name;
        EXPECT_FALSE(e.Ch(0).delayPending) << c.name;
        if (c.next.note == 0) {
            // With no new note, the instrument named in row 1 waits for the end of the current
            // pass and leaves the playing sample as it was.
            EXPECT_EQ(e.voices[0].sample, before) << c.name;  // the swap waits for the pass's end
            EXPECT_EQ(e.voices[0].position, 100.0) << c.name;
        }
    }
}

TEST(EngineEffects, NoteCut) {
    struct Case {
        uint8_t param;
        std::vector<int> volumes;
    };
    for (const Case& c :
         {Case{0xC0, {0, 0, 0, 0, 0, 0}}, Case{0xC2, {64, 64, 0, 0, 0, 0}}, Case{0xC6, {64, 64, 64, 64, 64, 64}}}) {
        OneChannel f({C(kC2, 1, 0xE, c.param)});
        Player e(f.song);
        EXPECT_EQ(Trace(e, 6).outputVolume, c.volumes) << int(c.param);
    }
}

TEST(EngineEffects, Retrigger) {
    struct Case {
        uint8_t note;  // of the E9y cell
        uint8_t param;
        std::vector<bool> restarted;  // per tick 0..5
    };
    // Without a note tick 0 restarts the sample too; with one, the note does.
    for (const Case& c :
         {Case{0, 0x93, {true, false, false, true, false, false}}, Case{0, 0x91, {true, true, true, true, true, true}},
          Case{0, 0x90, {false, false, false, false, false, false}},
          Case{kC2, 0x93, {true, false, false, true, false, false}},
          Case{kC2, 0x94, {true, false, false, false, true, false}}}) {
        // Row 0 starts the sample, and row 1 holds the E9y cell, with or without a note.
        OneChannel f({C(kC2, 1), C(c.note, 0, 0xE, c.param)});
        Player e(f.song);
        Ticks(e, 6);
        // Row 1 is traced with position 50 written before each tick, so a position of 0 after a
        // tick means that tick restarted the sample.
        const TickTrace t = Trace(e, 6, 50.0);
        // E93 restarts on ticks 0 and 3, E91 on every tick, E94 on ticks 0 and 4. E90 never
        // restarts.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(t.position[static_cast<size_t>(i)] == 0.0, c.restarted[static_cast<size_t>(i)])
                << int(c.param) << " tick " << i;
    }
}

TEST(EngineEffects, RetriggerRestartsAStoppedVoice) {
    // A 100-frame one-shot at C-2.
    OneChannel f({C(kC2, 1), C(0, 0, 0xE, 0x92)}, NoiseSample(100, 3));
    TrackerEngine e(f.song, 44100);
    // At a step of about 0.094 the 100 frames last about 1060 output frames, well inside the first
    // row, so the voice has stopped by its end.
    Play(e, 882 * 6);  // 100 frames at step 0.09 run out
    EXPECT_FALSE(e.InspectVoice(0).active);
    Play(e, 882 * 2);  // ticks 0 and 1 of the next row
    EXPECT_FALSE(e.InspectVoice(0).active);
    // The frame that starts tick 2 applies E92 and brings the stopped voice back with a nonzero
    // step.
    Play(e, 1);  // tick 2
    EXPECT_TRUE(e.InspectVoice(0).active);
    EXPECT_GT(e.InspectVoice(0).step, 0.0);
}

// ---------------------------------------------------------------------------
// Pitch effects

TEST(EngineEffects, SlidesHaveNoMemoryAndStayInTheirRange) {
    struct Case {
        const char* name;
        std::vector<Cell> rows;
        std::vector<int> periods;  // after each tick of the last row
    };
    // 1xx and 2xx change the period by xx on each of ticks 1 to 5, and 00 does nothing, with no
    // memory of the last value. 110 from 856 ends row 0 at 856 - 5 * 16 = 776. From 762, 2xx 0x40
    // gives 826, and the next step would reach 890, so it clamps to 856. A finetuned C-2 already
    // past 856 does not move down.
    const Case cases[] = {
        {"101", {C(kC2, 1, 1, 0x01)}, {856, 855, 854, 853, 852, 851}},
        {"203", {C(kC3, 1, 2, 0x03)}, {428, 431, 434, 437, 440, 443}},
        {"200 does nothing", {C(kC3, 1, 2, 0x03), C(0, 0, 2, 0x00)}, {443, 443, 443, 443, 443, 443}},
        {"100 does nothing", {C(kC2, 1, 1, 0x10), C(0, 0, 1, 0x00)}, {776, 776, 776, 776, 776, 776}},
        // The classic three octaves: 113 and 856 at most.
        {"1xx stops at 113", {C(58, 1, 1, 0x08)}, {127, 119, 113, 113, 113, 113}},
        {"2xx stops at 856", {C(27, 1, 2, 0x40)}, {762, 826, 856, 856, 856, 856}},
        {"2xx on a finetuned C-2 beyond 856 stays", {C(kC2, 2, 2, 0x01)}, {907, 907, 907, 907, 907, 907}},
        {"1xx on it goes up", {C(kC2, 2, 1, 0x10)}, {907, 891, 875, 859, 843, 827}},
        // Beyond them: the table's own ends.
        {"1xx above B-4 goes on", {C(61, 1, 1, 0x10)}, {107, 91, 75, 59, 43, 27}},
        {"1FF stops at B-7's period", {C(96, 1, 1, 0xFF)}, {15, 15, 15, 15, 15, 15}},
        {"2xx below C-2 goes on", {C(13, 1, 2, 0x40)}, {1712, 1776, 1840, 1904, 1968, 2032}},
        {"2FF stops at C-0's period", {C(1, 1, 2, 0xFF)}, {3424, 3424, 3424, 3424, 3424, 3424}},
    };
    for (const Case& c : cases) {
        OneChannel f(c.rows);
        Player e(f.song);
        // Skip every row but the last, which Trace then follows tick by tick.
        Ticks(e, 6 * (static_cast<int>(c.rows.size()) - 1));
        const TickTrace t = Trace(e, 6);
        EXPECT_EQ(t.period, c.periods) << c.name;
        EXPECT_DOUBLE_EQ(e.voices[0].step, StepFor(c.periods.back())) << c.name;
    }
}

TEST(EngineEffects, TonePortamento) {
    // 3xx with a note: no restart, the period walks toward the note from tick 1.
    OneChannel f({C(kC2, 1), C(kC3, 0, 3, 0x40), C(0, 0, 3, 0x00)});
    Player e(f.song);
    Ticks(e, 6);
    // The voice position is set just before the 340 row. Since the row's note does not restart the
    // sample, the position can only grow from here.
    e.voices[0].position = 321.0;
    const TickTrace t = Trace(e, 6);
    EXPECT_EQ(t.period, (std::vector<int>{856, 792, 728, 664, 600, 536}));
    EXPECT_EQ(e.Ch(0).portaTarget, 428);
    EXPECT_GE(t.position[0], 321.0);   // not restarted
    const TickTrace t2 = Trace(e, 6);  // 300 keeps the speed and stops at the target
    // 536 - 64 = 472. The next step would pass the target, so the period stops at 428 and stays
    // there.
    EXPECT_EQ(t2.period, (std::vector<int>{536, 472, 428, 428, 428, 428}));
}

TEST(EngineEffects, TonePortamentoWithGlissandoIsHeardInSemitones) {
    // The period slides on smoothly; the note is heard at the semitone at or
    // just above it (the first note whose period is at most the period).
    struct Case {
        uint8_t speed;
        std::vector<int> periods;  // the channel's period after each tick
        std::vector<int> heard;
    };
    // At speed 0x10 the period moves 16 per tick, but the pitch heard jumps only when a semitone's
    // period is reached: 840 and 824 are heard as 808. At 0x30 each tick passes a semitone.
    const Case cases[] = {
        {0x10, {856, 840, 824, 808, 792, 776}, {856, 808, 808, 808, 762, 762}},
        {0x30, {856, 808, 760, 712, 664, 616}, {856, 808, 720, 678, 640, 604}},
    };
    for (const Case& c : cases) {
        // E31 turns glissando on, and the next row's 3xx slides from C-2 toward C-3.
        OneChannel f({C(kC2, 1, 0xE, 0x31), C(kC3, 0, 3, c.speed)});
        Player e(f.song);
        Ticks(e, 6);
        EXPECT_TRUE(e.Ch(0).glissando);
        for (int i = 0; i < 6; ++i) {
            e.AdvanceTick();
            EXPECT_EQ(e.Ch(0).period, c.periods[static_cast<size_t>(i)]) << int(c.speed) << " tick " << i;
            EXPECT_DOUBLE_EQ(e.voices[0].step, StepFor(c.heard[static_cast<size_t>(i)]))
                << int(c.speed) << " tick " << i;
        }
    }
}

// The classic three octaves: the note's place in the finetune's row of 36
// periods, plus x or y; one past B-4 reads period 0, which Paula plays as
// its longest (65536: the voice goes on, holding its value, as the
// reference players play it), beyond it the count starts again at C-2. The
// octaves beyond go up to B-7 at most.
TEST(EngineEffects, Arpeggio) {
    struct Case {
        const char* name;
        uint8_t note;
        uint8_t param;
        int8_t finetune;
        int tick1;  // the period heard in ticks 1 and 2
        int tick2;
    };
    // B-4's period at finetune 0, the expected sound for "A-4 020", two semitones up.
    const int b4 = amiga::NoteToPeriod(60, 0);
    // Each case gives the periods heard on ticks 1 and 2. They land on x and y semitones up when
    // the step stays within the note's range, and wrap or hold as the comment above describes when
    // it does not.
    const Case cases[] = {
        {"C-2 037", kC2, 0x37, 0, amiga::NoteToPeriod(28, 0), amiga::NoteToPeriod(32, 0)},
        {"finetuned", kC2, 0x37, 5, amiga::NoteToPeriod(28, 5), amiga::NoteToPeriod(32, 5)},
        {"A-4 020 reaches B-4", 58, 0x20, 0, b4, 856},
        {"B-4 010: Paula's longest period", 60, 0x10, 0, 65536, 856},
        {"B-4 020 wraps to C-2", 60, 0x20, 0, 856, 856},
        {"B-4 030 wraps to C#2", 60, 0x30, 0, 808, 856},
        {"B-4 37 at finetune -8", 60, 0x37, -8, amiga::NoteToPeriod(26, -8), amiga::NoteToPeriod(30, -8)},
        {"octave 7 stops at B-7", 94, 0x37, 0, amiga::NoteToPeriod(96, 0), amiga::NoteToPeriod(96, 0)},
        {"octave 1 goes on up", 13, 0x37, 0, amiga::NoteToPeriod(16, 0), amiga::NoteToPeriod(20, 0)},
    };
    for (const Case& c : cases) {
        // y is the low nibble of the parameter.
        const uint8_t y = c.param & 0x0F;
        // The tick-2 column is for y; with y = 0 tick 2 plays the note itself.
        OneChannel f({C(c.note, 1, 0, c.param)}, Looped(SquareSample(64, 20000, 16), 0, 64));
        f.song.instruments[0].samples[0].finetune = c.finetune;
        Player e(f.song);
        // The channel's period must stay at the note's own period throughout. Only the step the
        // voice plays changes.
        const int base = amiga::NoteToPeriod(c.note, c.finetune);
        // The arpeggio cycles over three ticks, base, x, y, so ticks 3 to 5 repeat ticks 0 to 2.
        // With y = 0, the third tick of each cycle plays the base note.
        const int expected[6] = {base, c.tick1, y != 0 ? c.tick2 : base, base, c.tick1, y != 0 ? c.tick2 : base};
        for (int tick = 0; tick < 6; ++tick) {
            e.AdvanceTick();
            const int heard = expected[tick];
            // A heard period of 0 would mean the voice stands still at step 0, which StepFor
            // cannot express.
            if (heard == 0) {
                EXPECT_EQ(e.voices[0].step, 0.0) << c.name << " tick " << tick;
            } else {
                EXPECT_DOUBLE_EQ(e.voices[0].step, StepFor(heard)) << c.name << " tick " << tick;
            }
            EXPECT_EQ(e.Ch(0).period, base) << c.name;
        }
    }
}

TEST(EngineEffects, WaveformsOfVibratoAndTremolo) {
    struct Case {
        uint8_t waveform;
        uint16_t pos;
        int vibrato;  // depth 15
        int tremolo;  // depth 15
    };
    // The wave is 0..255 (sine 255 at phase 16, ramp 8 per phase, square
    // 255), + in the first half; vibrato takes it times depth / 128, tremolo
    // times depth / 64.
    const Case cases[] = {
        {0, 0, 0, 0},    {0, 16, 29, 59},   {0, 48, -29, -59}, {0, 8, 21, 42},    {0, 40, -21, -42},
        {1, 0, 0, 0},    {1, 16, 15, 30},   {1, 32, -29, -59}, {1, 63, 0, -1},    {2, 0, 29, 59},
        {2, 31, 29, 59}, {2, 32, -29, -59}, {3, 16, 29, 59},   {3, 48, -29, -59},
    };
    for (const Case& c : cases) {
        // A bare Channel with only the wave fields set, so the offsets depend on nothing else.
        Channel ch;
        ch.vibratoWaveform = c.waveform;
        ch.tremoloWaveform = c.waveform;
        ch.vibratoPos = c.pos;
        ch.tremoloPos = c.pos;
        ch.vibratoDepth = 15;
        ch.tremoloDepth = 15;
        EXPECT_EQ(effects::VibratoOffset(ch), c.vibrato) << int(c.waveform) << " " << c.pos;
        EXPECT_EQ(effects::TremoloOffset(ch), c.tremolo) << int(c.waveform) << " " << c.pos;
    }
}

TEST(EngineEffects, VibratoMovesThePitchNotThePeriod) {
    // 48F sets vibrato speed 8 and depth 15. The next row's 404 keeps speed 8 and sets depth 4,
    // and the third row brings a new note.
    OneChannel f({C(kC2, 1, 4, 0x8F), C(0, 0, 4, 0x04), C(kC2, 1, 4, 0)});
    Player e(f.song);
    for (int tick = 0; tick < 6; ++tick) {
        e.AdvanceTick();
        EXPECT_EQ(e.Ch(0).period, 856);
        // Tick 0 sounds the note itself; tick t the phase 8 * (t - 1).
        const int phase = 8 * (tick - 1);
        // The sine table holds one half, so the phase is wrapped to 0 to 31 and negated for the
        // second half. Tick 3, phase 16, gives 255 * 15 / 128 = 29, heard as period 885.
        const int offset = tick == 0 ? 0 : kSine[phase & 31] * 15 / 128 * (phase < 32 ? 1 : -1);
        EXPECT_DOUBLE_EQ(e.voices[0].step, StepFor(856 + offset)) << tick;
    }
    // Five ticks, 1 to 5, advance the phase by 8 each: 5 * 8 = 40.
    EXPECT_EQ(e.Ch(0).vibratoPos, 40);
    e.AdvanceTick();  // 404: speed kept (8), depth 4
    EXPECT_EQ(e.Ch(0).vibratoSpeed, 8);
    EXPECT_EQ(e.Ch(0).vibratoDepth, 4);
    Ticks(e, 5);
    // Five more steps of 8: 40 + 40 = 80, which wraps modulo 64 to 16.
    EXPECT_EQ(e.Ch(0).vibratoPos, 16);
    e.AdvanceTick();  // new note: phase back to 0
    EXPECT_EQ(e.Ch(0).vibratoPos, 0);
    EXPECT_EQ(e.Ch(0).vibratoDepth, 4);
}

TEST(EngineEffects, VibratoWithVolumeSlideGoesOnWithTheVibratosMemory) {
    // 4xy sets speed 8 and depth 15; 6xy's parameter is only the volume slide.
    OneChannel f({C(kC2, 1, 4, 0x8F), C(0, 0, 6, 0x02), C(0, 0, 6, 0x00)});
    Player e(f.song);
    Ticks(e, 6);
    ASSERT_EQ(e.Ch(0).vibratoPos, 40);
    for (int tick = 0; tick < 6; ++tick) {
        e.AdvanceTick();
        // The phase goes on from 40 on the ticks after the first.
        const int phase = (40 + 8 * (tick - 1)) & 63;
        const int offset = tick == 0 ? 0 : kSine[phase & 31] * 15 / 128 * (phase < 32 ? 1 : -1);
        EXPECT_DOUBLE_EQ(e.voices[0].step, StepFor(856 + offset)) << tick;
        EXPECT_EQ(e.Ch(0).volume, 64 - 2 * tick) << tick;
    }
    EXPECT_EQ(e.Ch(0).vibratoSpeed, 8);
    EXPECT_EQ(e.Ch(0).vibratoDepth, 15);
    // 600: the vibrato goes on, the volume stays.
    Ticks(e, 6);
    // Two rows of five steps of 8: (40 + 80) & 63 = 56. The volume stays at 64 - 5 * 2 = 54.
    EXPECT_EQ(e.Ch(0).vibratoPos, (40 + 80) & 63);
    EXPECT_EQ(e.Ch(0).volume, 54);
}

TEST(EngineEffects, VibratoNoRetriggerKeepsThePhase) {
    // E44 is waveform 0 plus 4, the bit that keeps the phase on a new note. 44F moves the phase 4
    // per tick, so it reaches 5 * 4 = 20 by the end of row 1.
    OneChannel f({C(0, 0, 0xE, 0x44), C(kC2, 1, 4, 0x4F), C(kC2, 1, 4, 0x00)});
    Player e(f.song);
    Ticks(e, 12);
    EXPECT_EQ(e.Ch(0).vibratoPos, 20);
    EXPECT_TRUE(e.Ch(0).vibratoNoRetrigger);
    // The note on row 2 leaves the phase at 20 and does not reset it.
    e.AdvanceTick();
    EXPECT_EQ(e.Ch(0).vibratoPos, 20);
}

TEST(EngineEffects, TremoloIsHeardInTheSameTick) {
    // C20 sets volume 32 on row 0. Row 1's 78F is tremolo with speed 8 and depth 15, and depth 15
    // divided by 64 gives a swing of up to 59.
    OneChannel f({C(kC2, 1, 0xC, 0x20), C(0, 0, 7, 0x8F)});
    Player e(f.song);
    Ticks(e, 6);
    const TickTrace t = Trace(e, 6);
    std::vector<int> expected;
    for (int tick = 0; tick < 6; ++tick) {
        // Tick 0 sounds the volume itself; tick t the phase 8 * (t - 1).
        const int phase = 8 * (tick - 1);
        const int off = tick == 0 ? 0 : kSine[phase & 31] * 15 / 64 * (phase < 32 ? 1 : -1);
        // The heard volume is kept within 0 to 64. At phase 16, 32 + 59 would be 91, so it is
        // heard as 64.
        expected.push_back(std::clamp(32 + off, 0, 64));
    }
    EXPECT_EQ(t.outputVolume, expected);
    // Tremolo changes only what is heard. The channel's own volume stays at 32.
    EXPECT_EQ(e.Ch(0).volume, 32);
}

// Axy and the volume part of 5xy and 6xy change the volume on ticks 1 to
// speed - 1, heard from the start of the tick that computes it.
TEST(EngineEffects, VolumeSlidesAreHeardInTheTickTheyAreComputed) {
    struct Case {
        const char* name;
        std::vector<Cell> rows;
        std::vector<int> volumes;  // the volume heard in each tick of the last row
        int speed = 6;
    };
    // Axy slides up by x or, when x is 0, down by y, and only on ticks 1 to speed - 1. When both
    // are set the up value is used: A21 gives +2. The result is clamped to 0 to 64, so A0F from 64
    // gives 49, 34, 19, 4 and then 0. "A08 then A08": 64 - 5 * 8 = 24 after row 0, then down to 0.
    const Case cases[] = {
        {"A0C", {C(kC2, 1, 0xA, 0x0C)}, {64, 52, 40, 28, 16, 4}},
        {"A08", {C(kC2, 1, 0xA, 0x08)}, {64, 56, 48, 40, 32, 24}},
        {"A40 after C00", {C(kC2, 1, 0xC, 0x00), C(0, 0, 0xA, 0x40)}, {0, 4, 8, 12, 16, 20}},
        {"508", {C(kC2, 1), C(0, 0, 5, 0x08)}, {64, 56, 48, 40, 32, 24}},
        {"608", {C(kC2, 1), C(0, 0, 6, 0x08)}, {64, 56, 48, 40, 32, 24}},
        {"A0F clamps at 0", {C(kC2, 1, 0xA, 0x0F)}, {64, 49, 34, 19, 4, 0}},
        {"AF0 clamps at 64", {C(kC2, 1, 0xC, 60), C(0, 0, 0xA, 0xF0)}, {60, 64, 64, 64, 64, 64}},
        {"up wins", {C(kC2, 1, 0xC, 10), C(0, 0, 0xA, 0x21)}, {10, 12, 14, 16, 18, 20}},
        {"A08 then C30", {C(kC2, 1, 0xA, 0x08), C(0, 0, 0xC, 0x30)}, {48, 48, 48, 48, 48, 48}},
        {"A08 then A08", {C(kC2, 1, 0xA, 0x08), C(0, 0, 0xA, 0x08)}, {24, 16, 8, 0, 0, 0}},
        {"A0F at speed 3", {C(kC2, 1, 0xA, 0x0F), C(0, 0, 0xA, 0x0F)}, {34, 19, 4}, 3},
        {"A00 does nothing", {C(kC2, 1, 0xA, 0x02), C(0, 0, 0xA, 0x00)}, {54, 54, 54, 54, 54, 54}},
        {"500 does nothing", {C(kC2, 1, 0xA, 0x02), C(0, 0, 5, 0x00)}, {54, 54, 54, 54, 54, 54}},
        {"600 does nothing", {C(kC2, 1, 0xA, 0x02), C(0, 0, 6, 0x00)}, {54, 54, 54, 54, 54, 54}},
    };
    for (const Case& c : cases) {
        // A short looped square sample, so the voice plays all through and the heard volume can be
        // read on every tick.
        OneChannel f(c.rows, Looped(SquareSample(64, 20000, 16), 0, 64), c.speed);
        Player e(f.song);
        // Skip every row but the last.
        Ticks(e, c.speed * (static_cast<int>(c.rows.size()) - 1));
        std::vector<int> volumes;
        std::vector<int> heard;
        for (int i = 0; i < c.speed; ++i) {
            e.AdvanceTick();
            volumes.push_back(e.Ch(0).volume);
            heard.push_back(e.voices[0].volume);
        }
        EXPECT_EQ(heard, c.volumes) << c.name;
        // Computed and heard volumes must match on every tick, including the tick that computes
        // the change.
        EXPECT_EQ(volumes, c.volumes) << c.name;
    }
}

TEST(EngineEffects, ParameterMemories) {
    struct Case {
        const char* name;
        std::vector<Cell> rows;
        int field;  // which memory to read
        int value;
    };
    // Indexes into the values array built for each case below.
    enum { kPorta, kVibSpeed, kVibDepth, kTremSpeed, kTremDepth, kOffset };
    // A zero parameter, or a zero nibble of 4xy and 7xy, keeps the stored value. 6xy and other
    // effects leave the vibrato, portamento and offset memories alone, and 9xx stores its offset
    // even with no note.
    const Case cases[] = {
        {"3xx", {C(0, 0, 3, 0x56), C(0, 0, 3, 0x00)}, kPorta, 0x56},
        {"4x0 keeps depth", {C(0, 0, 4, 0x12), C(0, 0, 4, 0x30)}, kVibDepth, 2},
        {"40y keeps speed", {C(0, 0, 4, 0x12), C(0, 0, 4, 0x05)}, kVibSpeed, 1},
        {"6xy keeps the vibrato speed", {C(0, 0, 4, 0x12), C(0, 0, 6, 0x34)}, kVibSpeed, 1},
        {"6xy keeps the vibrato depth", {C(0, 0, 4, 0x12), C(0, 0, 6, 0x34)}, kVibDepth, 2},
        {"7x0 keeps depth", {C(0, 0, 7, 0x34), C(0, 0, 7, 0x50)}, kTremDepth, 4},
        {"70y keeps speed", {C(0, 0, 7, 0x34), C(0, 0, 7, 0x06)}, kTremSpeed, 3},
        {"9xx without a note", {C(0, 0, 9, 0x12), C(0, 0, 9, 0x00)}, kOffset, 0x12},
        {"another effect keeps memories", {C(0, 0, 3, 0x12), C(0, 0, 0xC, 0x00)}, kPorta, 0x12},
    };
    for (const Case& c : cases) {
        OneChannel f(c.rows);
        Player e(f.song);
        // Every row is played out, six ticks each.
        Ticks(e, 6 * static_cast<int>(c.rows.size()));
        const Channel& v = e.Ch(0);
        const int values[] = {v.portaSpeed,   v.vibratoSpeed, v.vibratoDepth,
                              v.tremoloSpeed, v.tremoloDepth, v.sampleOffset};
        EXPECT_EQ(values[c.field], c.value) << c.name;
    }
}

TEST(EngineEffects, PanningAndFilterSwitches) {
    // Speed 1, so each row is one tick. 8FF pans full right, E00 turns the filter on and E01 turns
    // it off, and 800 pans full left.
    OneChannel f({C(0, 0, 8, 0xFF), C(0, 0, 0xE, 0x00), C(0, 0, 8, 0x00), C(0, 0, 0xE, 0x01)}, NoiseSample(10, 1), 1);
    Player e(f.song);
    e.AdvanceTick();
    EXPECT_TRUE(e.voices[0].panOverride);
    EXPECT_EQ(e.voices[0].pan, 1.0f);
    e.AdvanceTick();
    EXPECT_TRUE(e.FilterEnabled());
    e.AdvanceTick();
    EXPECT_EQ(e.voices[0].pan, 0.0f);
    e.AdvanceTick();
    EXPECT_FALSE(e.FilterEnabled());
}

// ---------------------------------------------------------------------------
// Control

TEST(EngineControl, ResetRestartsTheSongAndKeepsTheSettings) {
    SongBuilder b(4, 2);
    b.Instrument(1, Looped(NoiseSample(2000, 1), 0, 2000));
    // Speed and tempo 0 in the song, so Reset must give 6 and 125.
    b.Orders({0, 1}).Speed(0, 0);
    // E00 on row 0 turns the filter on. Row 1's F03 sets speed 3 and F40 sets tempo 64.
    b.Set(0, 0, 0, C(kC2, 1, 0xE, 0x00));
    b.Set(0, 1, 1, C(kC2, 1, 0xF, 0x03));
    b.Set(0, 1, 2, C(0, 0, 0xF, 0x40));
    const Song song = b.Build();
    TrackerEngine e(song, 44100);
    const Transport& t = e.InspectSequencer().State();
    const Sample preview = NoiseSample(5000, 2);
    std::vector<int16_t> out(2 * 44100);
    // One second of play passes row 1, so speed 3 and the filter state are in place before Reset.
    e.RenderAudio(out.data(), 44100, false);
    // The mix settings and the preview note below must all survive Reset.
    e.SetChannelMuted(1, true);
    e.SetChannelSolo(2, true);
    e.SetMasterVolume(0.5f);
    e.SetStereoSeparation(0.1f);
    e.SetFilterCutoffHz(2000.0f);
    e.PreviewNote(&preview, 40, 0, 64);
    ASSERT_NE(t.row, 0);
    ASSERT_EQ(t.speed, 3);
    ASSERT_TRUE(t.filterEnabled);

    // Reset puts the song back at its start, with the song's speed and tempo, no tick started, no
    // frame fraction carried, the filter off with its state cleared, and every channel without an
    // instrument at volume 64. Mute, solo, volumes, separation, cutoff and the playing preview are
    // kept.
    e.Reset();
    EXPECT_EQ(t.order, 0);
    EXPECT_EQ(t.row, 0);
    EXPECT_EQ(t.tick, 0);
    EXPECT_EQ(t.speed, 6);
    EXPECT_EQ(t.bpm, 125);
    EXPECT_EQ(t.framesLeftInTick, 0);
    EXPECT_EQ(t.tickFrameRemainder, 0.0);
    EXPECT_TRUE(t.startPending);
    EXPECT_TRUE(e.AtSongStart());
    EXPECT_FALSE(t.filterEnabled);
    EXPECT_EQ(e.InspectMixer().FilterStateLeft(), 0.0f);
    for (int k = 0; k < e.ChannelCount(); ++k) {
        EXPECT_FALSE(e.InspectVoice(k).active);
        EXPECT_EQ(e.InspectChannel(k).instrument, -1);
        EXPECT_EQ(e.InspectChannel(k).volume, 64);
    }
    EXPECT_TRUE(e.IsChannelMuted(1));
    EXPECT_TRUE(e.IsChannelSolo(2));
    EXPECT_EQ(e.MasterVolume(), 0.5f);
    EXPECT_EQ(e.StereoSeparation(), 0.1f);
    EXPECT_EQ(e.FilterCutoffHz(), 2000.0f);
    EXPECT_TRUE(e.InspectPreview().active);

    // One frame starts the song again, and row 0's note plays on channel 0.
    e.RenderAudio(out.data(), 1, false);
    EXPECT_EQ(t.row, 0);
    EXPECT_TRUE(e.InspectVoice(0).active);
}

// ---------------------------------------------------------------------------
// Playing from a place, looping a pattern, silencing

// (pattern, row) at the start of each of the next `rows` rows.
std::vector<std::pair<int, int>> PatternRows(Player& e, int rows) {
    std::vector<std::pair<int, int>> out;
    while (static_cast<int>(out.size()) < rows) {
        e.AdvanceTick();
        // Like Rows, but records the pattern number instead of the order.
        if (e.Tick() == 0) out.emplace_back(e.seq.State().pattern, e.Row());
    }
    return out;
}

TEST(EngineTransport, StartAtPlaysFromThereAtOnceWithWhatSoundedStopped) {
    SongBuilder b(4, 3, 8);
    // Orders 2, 0, 1, with 8-row patterns and speed 3 at the start.
    b.Orders({2, 0, 1}).Speed(3, 125);
    b.Instrument(1, Looped(NoiseSample(2000, 1), 0, 2000));
    // F02 on pattern 2, row 0, which order 0 plays first.
    b.Set(2, 0, 0, C(kC2, 1, 0xF, 0x02));  // speed 2 from the first row
    b.Set(1, 5, 1, C(kC2, 1));
    const Song song = b.Build();
    Player e(song);
    // Two rows at speed 2: row 0's note is sounding and the speed is 2.
    Ticks(e, 4);
    ASSERT_TRUE(e.voices[0].active);
    ASSERT_EQ(e.Speed(), 2);
    e.seq.JumpTo(0, 3);  // a jump waiting for the row change is forgotten
    // StartAt drops the waiting jump, stops every voice and resets the channels at once. The next
    // tick plays order 2, pattern 1, from row 5.
    e.seq.StartAt(2, 5);
    EXPECT_FALSE(e.voices[0].active) << "what sounded stops at once";
    EXPECT_EQ(e.Ch(0).instrument, -1) << "the channels start afresh";
    e.AdvanceTick();
    EXPECT_EQ(e.Order(), 2);
    EXPECT_EQ(e.Row(), 5);
    EXPECT_EQ(e.Tick(), 0);
    EXPECT_EQ(e.seq.State().pattern, 1);
    EXPECT_TRUE(e.voices[1].active) << "the row is played at once";
    EXPECT_EQ(e.Speed(), 2) << "speed and tempo stay";
    // After rows 6 and 7 the song passes its last order and goes back to order 0, pattern 2.
    EXPECT_EQ(PatternRows(e, 4), (std::vector<std::pair<int, int>>{{1, 6}, {1, 7}, {2, 0}, {2, 1}}))
        << "then the song goes on through the order list";
    // Out of range: order 0, row 0 of the pattern.
    e.seq.StartAt(7, 99);
    e.AdvanceTick();
    EXPECT_EQ(e.Order(), 0);
    EXPECT_EQ(e.Row(), 0);
}

TEST(EngineTransport, ALoopedPatternPlaysAgainWithItsBreaksInsideIt) {
    struct Case {
        const char* name;
        Cell cell;  // at row 2 of pattern 3 (not in the order list)
        std::vector<int> rows;
    };
    // The loop keeps pattern 3 playing and the order stays 1. D goes to a row of the same pattern,
    // B starts it again from row 0, and a D row past its four rows gives row 0.
    const Case cases[] = {
        {"plain", C(0), {1, 2, 3, 0, 1, 2, 3, 0}},
        {"D01 goes to row 1 of the same pattern", C(0, 0, 0xD, 0x01), {1, 2, 1, 2, 1, 2, 1, 2}},
        {"B00 starts the pattern again", C(0, 0, 0xB, 0x00), {1, 2, 0, 1, 2, 0, 1, 2}},
        {"B04 starts the pattern again", C(0, 0, 0xB, 0x04), {1, 2, 0, 1, 2, 0, 1, 2}},
        {"D09 beyond the rows is row 0", C(0, 0, 0xD, 0x09), {1, 2, 0, 1, 2, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SongBuilder b(4, 4, 4);
        b.Orders({0, 1, 2}).Speed(1, 125);
        b.Set(3, 2, 0, c.cell);
        const Song song = b.Build();
        Player e(song);
        // Loops pattern 3, which no order plays, while order 1 is reported, starting from row 1.
        e.seq.StartPatternLoop(1, 3, 1);
        std::vector<int> rows;
        for (const auto& [pattern, row] : PatternRows(e, 8)) {
            EXPECT_EQ(pattern, 3) << c.name;
            rows.push_back(row);
        }
        EXPECT_EQ(rows, c.rows) << c.name;
        EXPECT_EQ(e.Order(), 1) << c.name;
        EXPECT_TRUE(e.seq.State().loopPattern) << c.name;
    }
}

TEST(EngineTransport, PatternLoopInsideALoopedPatternStillRepeats) {
    SongBuilder b(4, 2, 8);
    b.Orders({0}).Speed(1, 125);
    // E60 on row 2 and E61 on row 3 of pattern 1, so rows 2 and 3 play twice each time round.
    b.Set(1, 2, 0, C(0, 0, 0xE, 0x60));
    b.Set(1, 3, 0, C(0, 0, 0xE, 0x61));
    const Song song = b.Build();
    Player e(song);
    // Order 0 plays pattern 0, but the loop plays pattern 1 from row 0.
    e.seq.StartPatternLoop(0, 1, 0);
    std::vector<int> rows;
    for (const auto& r : PatternRows(e, 12)) rows.push_back(r.second);
    // Rows 0 to 7 with rows 2 and 3 twice, then back to row 0 of the same pattern: the pattern
    // loop has reset itself for the next time round.
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 3, 2, 3, 4, 5, 6, 7, 0, 1}));
}

TEST(EngineTransport, SwitchingTheLoopOnAndOffWhilePlaying) {
    SongBuilder b(4, 4, 4);
    b.Orders({0, 1, 2}).Speed(1, 125);
    const Song song = b.Build();
    {
        Player e(song);
        // Four rows of order 0, then rows 0 and 1 of order 1.
        Ticks(e, 6);  // order 1, row 1
        ASSERT_EQ(e.Order(), 1);
        // Switching the loop on mid-pattern keeps playing the current pattern from row 2 and wraps
        // it at its end.
        e.seq.SetPatternLoop(true);
        EXPECT_EQ(PatternRows(e, 6), (std::vector<std::pair<int, int>>{{1, 2}, {1, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}))
            << "the pattern playing loops";
        // Switched off, the pattern plays to its end and the song goes on to order 2.
        e.seq.SetPatternLoop(false);
        EXPECT_EQ(PatternRows(e, 3), (std::vector<std::pair<int, int>>{{2, 0}, {2, 1}, {2, 2}}))
            << "and the song goes on from its end";
    }
    {
        // Looping a pattern the order list does not play here: switched off,
        // it plays to its end, then the song goes on from the start of the
        // order.
        Player e(song);
        // Loops pattern 3 while order 2 is current, from row 0.
        e.seq.StartPatternLoop(2, 3, 0);
        Ticks(e, 2);
        ASSERT_EQ(e.Row(), 1);
        e.seq.SetPatternLoop(false);
        // Rows 2 and 3 finish pattern 3, then order 2's own pattern 2 plays from row 0.
        EXPECT_EQ(PatternRows(e, 4), (std::vector<std::pair<int, int>>{{3, 2}, {3, 3}, {2, 0}, {2, 1}}));
        EXPECT_EQ(e.Order(), 2);
    }
    {
        // Switched on before the song starts: the first pattern played loops.
        Player e(song);
        // Set before the first tick, the loop takes whichever pattern plays first, here order 0's
        // pattern 0.
        e.seq.SetPatternLoop(true);
        EXPECT_EQ(PatternRows(e, 6),
                  (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 0}, {0, 1}}));
    }
    {
        // A jump from the order list moves the loop to that order's pattern.
        Player e(song);
        e.seq.StartPatternLoop(0, 3, 0);
        e.AdvanceTick();
        // JumpTo waits for the row change, then both moves to order 2, row 1, and makes pattern 2
        // the looped one.
        e.seq.JumpTo(2, 1);
        EXPECT_EQ(PatternRows(e, 4), (std::vector<std::pair<int, int>>{{2, 1}, {2, 2}, {2, 3}, {2, 0}}));
        EXPECT_EQ(e.Order(), 2);
    }
}

TEST(EngineTransport, SilenceAllStopsEveryVoiceAndKeepsThePlace) {
    SongBuilder b(4, 1);
    b.Instrument(1, Looped(NoiseSample(2000, 3), 0, 2000));
    for (int ch = 0; ch < 4; ++ch) b.Set(0, 0, ch, C(kC2, 1));
    // A note on row 4 of channel 0, one octave above C-2, which plays after SilenceAll.
    b.Set(0, 4, 0, C(kC2 + 12, 1));
    const Song song = b.Build();
    TrackerEngine e(song, 44100);
    const Sample preview = NoiseSample(5000, 2);
    // 3000 frames, still inside row 0 of six ticks at 882 frames.
    Play(e, 3000);
    e.PreviewNote(&preview, 40, 0, 64);
    const PlaybackSnapshot before = e.Snapshot();
    e.SilenceAll();
    for (int k = 0; k < 4; ++k) EXPECT_FALSE(e.InspectVoice(k).active) << k;
    EXPECT_FALSE(e.InspectPreview().active);
    std::vector<int16_t> out(2 * 256);
    e.RenderAudio(out.data(), 256, false);
    // Every sample of the next 256 frames is zero, so nothing fades out or lingers.
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; })) << "silence at once";
    EXPECT_EQ(e.Snapshot().order, before.order);
    EXPECT_EQ(e.Snapshot().row, before.row);
    // The next note plays.
    Play(e, 44100);
    EXPECT_TRUE(e.InspectVoice(0).active);
}

TEST(EngineTransport, SnapshotNamesThePatternPlayedAndTheLoop) {
    SongBuilder b(4, 3, 4);
    // Order 0 plays pattern 2 and order 1 plays pattern 1.
    b.Orders({2, 1}).Speed(1, 125);
    const Song song = b.Build();
    TrackerEngine e(song, 44100);
    Play(e, 1);
    EXPECT_EQ(e.Snapshot().pattern, 2);
    EXPECT_FALSE(e.Snapshot().loopPattern);
    // Loops pattern 0 from row 0 at order 0. Like the other calls here, it is seen after the next
    // frame is played.
    e.PlayPatternLoop(0, 0, 0);
    Play(e, 1);
    EXPECT_EQ(e.Snapshot().pattern, 0);
    EXPECT_EQ(e.Snapshot().order, 0);
    EXPECT_TRUE(e.Snapshot().loopPattern);
    EXPECT_TRUE(e.PatternLoop());
    // PlayFrom goes to order 1, row 2, and turns the pattern loop off.
    e.PlayFrom(1, 2);
    Play(e, 1);
    EXPECT_EQ(e.Snapshot().pattern, 1);
    EXPECT_EQ(e.Snapshot().row, 2);
    EXPECT_FALSE(e.PatternLoop());
}

TEST(EngineTransport, PreviewIsHeardWhereItsChannelIsPanned) {
    SongBuilder b(4);
    const Song song = b.Build();
    const Sample sample = FlatSample(4000, 16384);
    struct Case {
        int channel;
        int side;  // -1 left louder, 0 equal, 1 right louder
    } cases[] = {{-1, 0}, {0, -1}, {1, 1}, {2, 1}, {3, -1}, {9, 0}};
    for (const Case& c : cases) {
        TrackerEngine e(song, 44100);
        e.SetStereoSeparation(1.0f);
        e.PreviewNote(&sample, 37, 0, 64, c.channel);
        // Heard once through the limiter's look-ahead.
        const size_t at = 32 + Limiter::kLatency;
        std::vector<int16_t> out(2 * (at + 1));
        e.RenderAudio(out.data(), at + 1, true);
        const int left = std::abs(out[2 * at]);
        const int right = std::abs(out[2 * at + 1]);
        ASSERT_GT(left + right, 0) << c.channel;
        // The sign of right minus left: 1 when the right side is louder, -1 when the left side is
        // louder, 0 when they are equal.
        EXPECT_EQ((right > left) - (left > right), c.side) << c.channel;
    }
}

TEST(EngineControl, ChannelArgumentsOutOfRange) {
    SongBuilder b(4);
    const Song song = b.Build();
    TrackerEngine e(song, 44100);
    // 99, -1 and 4 are all outside the four channels, so none of these calls may set a flag.
    e.SetChannelSolo(99, true);
    e.SetChannelMuted(-1, true);
    e.SetChannelMuted(4, true);
    for (int c = 0; c < 4; ++c) {
        EXPECT_FALSE(e.IsChannelSolo(c));
        EXPECT_FALSE(e.IsChannelMuted(c));
    }
    EXPECT_FALSE(e.IsChannelMuted(-1));
    EXPECT_FALSE(e.IsChannelSolo(4));
    e.SetChannelMuted(3, true);
    EXPECT_TRUE(e.IsChannelMuted(3));

    // Levels: channels 0..15 only.
    SongBuilder wide(17);
    wide.Instrument(1, Looped(FlatSample(1000, 16384), 0, 1000));
    wide.Set(0, 0, 15, C(kC2, 1));
    wide.Set(0, 0, 16, C(kC2, 1));
    const Song wideSong = wide.Build();
    TrackerEngine w(wideSong, 44100);
    // 100 frames are enough for both notes on row 0 to sound.
    Play(w, 100);
    EXPECT_GT(w.ChannelLevel(15), 0.0f);
    // Channel 16 is playing but reports level 0, the same as channel -1.
    EXPECT_EQ(w.ChannelLevel(16), 0.0f);
    EXPECT_EQ(w.ChannelLevel(-1), 0.0f);
}

TEST(EngineControl, ConstructionDefaults) {
    SongBuilder b(6);
    // Speed 4 and tempo 140 must be in place right after construction.
    b.Speed(4, 140);
    const Song song = b.Build();
    TrackerEngine e(song, 44100);
    const Transport& t = e.InspectSequencer().State();
    EXPECT_EQ(&e.PlayedSong(), &song);
    EXPECT_EQ(e.ChannelCount(), 6);
    EXPECT_EQ(t.speed, 4);
    EXPECT_EQ(t.bpm, 140);
    EXPECT_TRUE(t.startPending);
    EXPECT_FALSE(e.InspectPreview().active);
    // The mix settings start at 0.6 separation, full volume and a 5000 Hz cutoff. The master level
    // is 0 before any audio.
    EXPECT_EQ(e.StereoSeparation(), 0.6f);
    EXPECT_EQ(e.MasterVolume(), 1.0f);
    EXPECT_EQ(e.FilterCutoffHz(), 5000.0f);
    EXPECT_NEAR(e.InspectMixer().FilterAlpha(), 0.41602f, 1e-5f);
    EXPECT_EQ(e.Snapshot().masterLevel, 0.0f);
    // The rate: a tick at tempo 140 lasts 44100 * 2.5 / 140 = 787.5 frames.
    Play(e, 1);
    // The first frame starts a tick of floor(787.5) = 787 frames, with 0.5 carried, and takes one
    // of them, leaving 786.
    EXPECT_EQ(t.framesLeftInTick, 786);
}

}  // namespace
