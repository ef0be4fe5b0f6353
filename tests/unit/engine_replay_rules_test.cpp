// The finer rules of the classic replay: what a row delay repeats, where a
// jump from a delayed row lands, the channel's stored sample start, how an
// instrument number without a note meets a retrigger, a note delay or a
// channel whose sample has ended, and the tone portamento's target.
#include <gtest/gtest.h>

#include <vector>

#include "engine/replay_engine.h"
#include "support/song_builder.h"

namespace {

using namespace enginetest;

constexpr uint8_t kC4 = 49;  // period 214

// A sequencer on its own voices, tick by tick; nothing moves the voices'
// positions on, so a position of 0 after a tick that began elsewhere is a
// restart.
struct Player {
    explicit Player(const Song& song) : voices(song.numChannels), seq(song, 44100, voices) {}
    void Tick() { seq.AdvanceTick(); }
    const Channel& Ch(size_t k = 0) const { return seq.ChannelAt(k); }
    std::vector<Voice> voices;
    Sequencer seq;
};

// The ticks (counted from the start of the song) at which channel 0's sample
// started from its beginning, over `ticks` ticks.
std::vector<int> Restarts(Player& p, int ticks) {
    std::vector<int> out;
    for (int t = 0; t < ticks; ++t) {
        p.voices[0].position = 5.0;
        p.Tick();
        if (p.voices[0].active && p.voices[0].position == 0.0) out.push_back(t);
    }
    return out;
}

void Play(TrackerEngine& e, uint64_t frames) {
    std::vector<int16_t> out(2 * frames);
    e.RenderAudio(out.data(), frames, false);
}

SongBuilder WithSamples(int patterns = 1) {
    SongBuilder b(4, patterns);
    b.Instrument(1, Looped(SquareSample(64, 20000, 16), 0, 64));
    return b;
}

// ---------------------------------------------------------------------------
// Row delays (EEx)

// A jump or break on a delayed row lands one row after its target once the
// repetitions are over.
TEST(ReplayRules, AJumpFromADelayedRowSkipsItsTargetRow) {
    struct Case {
        const char* name;
        Cell ch0;
        Cell ch1;
        int ticks;  // until the row change
        int order;
        int row;
    };
    const Case cases[] = {
        {"D00 with EE1", C(0, 0, 0xD, 0x00), C(0, 0, 0xE, 0xE1), 12, 1, 1},
        {"B01 with EE2", C(0, 0, 0xB, 0x01), C(0, 0, 0xE, 0xE2), 18, 1, 1},
        {"D05 with EE1", C(0, 0, 0xD, 0x05), C(0, 0, 0xE, 0xE1), 12, 1, 6},
        {"EE1 alone goes on to the next row", C(0), C(0, 0, 0xE, 0xE1), 12, 0, 1},
        {"D00 without a delay", C(0, 0, 0xD, 0x00), C(0), 6, 1, 0},
    };
    for (const Case& c : cases) {
        SongBuilder b = WithSamples(2);
        b.Orders({0, 1}).Set(0, 0, 0, c.ch0).Set(0, 0, 1, c.ch1);
        const Song song = b.Build();
        Player p(song);
        for (int t = 0; t < c.ticks; ++t) p.Tick();
        EXPECT_EQ(p.seq.State().order, 0) << c.name;
        EXPECT_EQ(p.seq.State().row, 0) << c.name;
        p.Tick();
        EXPECT_EQ(p.seq.State().order, c.order) << c.name;
        EXPECT_EQ(p.seq.State().row, c.row) << c.name;
    }
}

// Each repetition of a delayed row runs the E-commands of tick 0 again: fine
// slides, fine volume, a note delay and the retrigger of a row without a
// note. Notes and the other row commands are read once.
TEST(ReplayRules, EachRepetitionOfADelayedRowRunsItsECommandsAgain) {
    struct Case {
        const char* name;
        std::vector<Cell> ch0;  // rows of channel 0
        Cell ch1;               // channel 1 on the last row
        int period;             // after the last row
        int volume;
        std::vector<int> restarts;  // ticks of the last row at which the sample started
    };
    const Case cases[] = {
        {"E12 on five passes", {C(kC3, 1), C(0, 0, 0xE, 0x12)}, C(0, 0, 0xE, 0xE4), 418, 64, {}},
        {"EB4 on five passes", {C(kC3, 1), C(0, 0, 0xE, 0xB4)}, C(0, 0, 0xE, 0xE4), 428, 44, {}},
        {"C10 once, EA1 on each pass", {C(kC3, 1, 0xC, 0x10), C(0, 0, 0xE, 0xA1)}, C(0, 0, 0xE, 0xE2), 428, 19, {}},
        {"E93 without a note", {C(kC3, 1), C(0, 0, 0xE, 0x93)}, C(0, 0, 0xE, 0xE2), 428, 64, {0, 3, 6, 9, 12, 15}},
        {"E93 with a note", {C(kC3, 1), C(kC3, 1, 0xE, 0x93)}, C(0, 0, 0xE, 0xE2), 428, 64, {0, 3, 9, 15}},
        {"ED2", {C(kC3, 1), C(kC3, 1, 0xE, 0xD2)}, C(0, 0, 0xE, 0xE2), 428, 64, {2, 8, 14}},
    };
    for (const Case& c : cases) {
        SongBuilder b = WithSamples();
        b.Instrument(1, MakeSample(std::vector<int16_t>(20, 20000)));
        for (size_t r = 0; r < c.ch0.size(); ++r) b.Set(0, static_cast<int>(r), 0, c.ch0[r]);
        const int last = static_cast<int>(c.ch0.size()) - 1;
        b.Set(0, last, 1, c.ch1);
        const Song song = b.Build();
        Player p(song);
        for (int t = 0; t < 6 * last; ++t) p.Tick();
        const int passes = 1 + (c.ch1.param & 0x0F);
        std::vector<int> restarts = Restarts(p, 6 * passes);
        EXPECT_EQ(p.seq.State().row, last) << c.name;
        EXPECT_EQ(restarts, c.restarts) << c.name;
        EXPECT_EQ(p.Ch().period, c.period) << c.name;
        EXPECT_EQ(p.Ch().volume, c.volume) << c.name;
    }
}

// ---------------------------------------------------------------------------
// The channel's stored sample

// 9xx moves the start the channel's next notes play from; an instrument
// number starts it again at 0. With a note on the row the offset applies
// before the note starts and once more after.
TEST(ReplayRules, SampleOffsetMovesTheStoredStart) {
    // 32 blocks of 256 frames, each of its own value.
    std::vector<int16_t> blocks(8192);
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<int16_t>(256 * (i / 256));
    struct Row {
        Cell cell;
        int startBlock;  // where the note starts, -1 = no note starts
    };
    const std::vector<Row> rows = {
        {C(kC3, 1, 9, 0x02), 2},  {C(kC3), 4},  {C(0, 0, 9, 0x03), -1}, {C(kC3), 7}, {C(kC3, 1), 0},
        {C(kC3, 1, 9, 0x1F), 31}, {C(kC3), -2},  // the second offset ran past the end: only 2 frames are left, a
                                                 // one-shot is silent
    };
    SongBuilder b(4);
    b.Instrument(1, MakeSample(blocks));
    for (size_t r = 0; r < rows.size(); ++r) b.Set(0, static_cast<int>(r), 0, rows[r].cell);
    const Song song = b.Build();
    Player p(song);
    for (size_t r = 0; r < rows.size(); ++r) {
        p.voices[0].position = 3.5;
        p.Tick();
        const Voice& v = p.voices[0];
        if (rows[r].startBlock == -1) {
            EXPECT_EQ(v.position, 3.5) << "row " << r;
        } else if (rows[r].startBlock == -2) {
            EXPECT_FALSE(v.active) << "row " << r;
        } else {
            EXPECT_TRUE(v.active) << "row " << r;
            EXPECT_EQ(v.position, 256.0 * rows[r].startBlock) << "row " << r;
        }
        for (int t = 1; t < 6; ++t) p.Tick();
    }
}

// A sample edited while it plays (the same Sample, new data): a note without
// an instrument number still starts at the stored start, however long the
// sample is now.
TEST(ReplayRules, ASampleEditedAfterItsInstrumentNumberStillPlays) {
    struct Case {
        size_t framesAfter;
        bool active;
    };
    for (const Case& c : {Case{3000, true}, Case{500, true}, Case{0, false}}) {
        SongBuilder b(4);
        b.Instrument(1, NoiseSample(1000, 1));
        b.Set(0, 0, 0, C(kC3, 1)).Set(0, 1, 0, C(kC3));
        Song song = b.Build();
        Player p(song);
        for (int t = 0; t < 6; ++t) p.Tick();
        song.instruments[0].samples[0].data.assign(c.framesAfter, 1000);
        p.voices[0].position = 5.0;
        p.Tick();
        EXPECT_EQ(p.voices[0].active, c.active) << c.framesAfter;
        if (c.active) {
            EXPECT_EQ(p.voices[0].position, 0.0) << c.framesAfter;
        }
    }
}

// An instrument number without a note replaces the stored sample at once: a
// retrigger on its row starts the new sample, at its volume and the period
// that was playing. Without a retrigger the swap waits for the end of the
// sample's pass.
TEST(ReplayRules, ARetriggerAfterALoneInstrumentNumberStartsTheNewSample) {
    struct Case {
        uint8_t param;
        bool newSampleAtTickZero;
    };
    for (const Case& c : {Case{0x9F, true}, Case{0x93, true}, Case{0x90, false}}) {
        SongBuilder b(4);
        b.Instrument(1, SquareSample(4032, 20000, 16));
        b.Instrument(2, Looped(RampSample(64, 500), 0, 64));
        b.song().instruments[1].samples[0].volume = 30;
        b.Set(0, 0, 0, C(kC2, 1)).Set(0, 1, 0, C(0, 2, 0xE, c.param));
        const Song song = b.Build();
        Player p(song);
        for (int t = 0; t < 6; ++t) p.Tick();
        p.voices[0].position = 100.0;
        p.Tick();
        const Voice& v = p.voices[0];
        const Sample* saw = &song.instruments[1].samples[0];
        EXPECT_EQ(v.volume, 30) << int(c.param);
        EXPECT_EQ(p.Ch().period, 856) << int(c.param);
        if (c.newSampleAtTickZero) {
            EXPECT_EQ(v.sample, saw) << int(c.param);
            EXPECT_EQ(v.position, 0.0) << int(c.param);
            EXPECT_FALSE(v.swapPending) << int(c.param);
        } else {
            EXPECT_EQ(v.sample, &song.instruments[0].samples[0]) << int(c.param);
            EXPECT_TRUE(v.swapPending) << int(c.param);
            EXPECT_EQ(v.swapTo, saw) << int(c.param);
        }
    }
}

// Note, instrument and EDx: volume and finetune load on tick 0 (the new
// sample waits for the end of the old one's pass); only the note waits.
TEST(ReplayRules, ANoteDelayLoadsTheInstrumentOnTickZero) {
    SongBuilder b = WithSamples();
    b.Instrument(2, Looped(RampSample(64, 500), 0, 64));
    b.song().instruments[1].samples[0].volume = 16;
    b.song().instruments[1].samples[0].finetune = -8;
    b.Set(0, 0, 0, C(kC2, 1)).Set(0, 1, 0, C(kC3, 2, 0xE, 0xD3));
    const Song song = b.Build();
    Player p(song);
    for (int t = 0; t < 6; ++t) p.Tick();
    p.Tick();
    const Sample* square = &song.instruments[0].samples[0];
    const Sample* saw = &song.instruments[1].samples[0];
    EXPECT_EQ(p.voices[0].volume, 16);
    EXPECT_EQ(p.Ch().finetune, -8);
    EXPECT_EQ(p.voices[0].sample, square);
    EXPECT_EQ(p.voices[0].swapTo, saw);
    EXPECT_EQ(p.Ch().period, 856);
    for (int t = 1; t < 4; ++t) p.Tick();
    EXPECT_EQ(p.voices[0].sample, saw);
    EXPECT_EQ(p.voices[0].position, 0.0);
    EXPECT_EQ(p.Ch().period, 453);
}

// A channel whose sample has ended still plays (a silent loop): an
// instrument number there, alone or with a note and a tone portamento,
// takes over at once; a looped sample sounds from its loop start, a one-shot
// or an empty slot stays silent. A channel no note has started, or one a
// note-off stopped, stays silent.
TEST(ReplayRules, AnInstrumentNumberOnAnEndedChannelTakesOverAtOnce) {
    struct Case {
        const char* name;
        std::vector<Cell> rows;
        int sounding;  // instrument heard on the last row, 0 = silence
    };
    const Case cases[] = {
        {"after a note on an empty slot", {C(kC2, 4), C(0, 1)}, 1},
        {"after a one-shot ended", {C(kC2, 2), C(0), C(0, 1)}, 1},
        {"with a note and 3xx", {C(kC2, 2), C(0), C(kC2, 1, 3, 0x10)}, 1},
        {"with a note and 5xy", {C(kC2, 2), C(0), C(kC2, 1, 5, 0x00)}, 1},
        {"to another one-shot", {C(kC2, 2), C(0), C(0, 3)}, 0},
        {"to an empty slot", {C(kC2, 2), C(0), C(0, 4)}, 0},
        {"after a lone switch to a one-shot", {C(kC2, 1), C(0, 2), C(0), C(0), C(0, 1)}, 1},
        {"no note yet", {C(0), C(0, 1)}, 0},
        {"after a note-off", {C(kC2, 1), C(kNoteOff), C(0, 1)}, 0},
    };
    for (const Case& c : cases) {
        SongBuilder b(4);
        b.Instrument(1, Looped(SquareSample(256, 20000, 16), 64, 256));
        b.Instrument(2, MakeSample(std::vector<int16_t>(20, 9000)));
        b.Instrument(3, MakeSample(std::vector<int16_t>(20, -9000)));
        for (size_t r = 0; r < c.rows.size(); ++r) b.Set(0, static_cast<int>(r), 0, c.rows[r]);
        const Song song = b.Build();
        TrackerEngine e(song, 44100);
        Play(e, 882 * 6 * (c.rows.size() - 1) + 1);
        const Voice& v = e.InspectVoice(0);
        if (c.sounding == 0) {
            EXPECT_FALSE(v.active && v.step > 0) << c.name;
            continue;
        }
        EXPECT_TRUE(v.active) << c.name;
        EXPECT_EQ(v.sample, &song.instruments[static_cast<size_t>(c.sounding - 1)].samples[0]) << c.name;
        EXPECT_GE(v.position, 64.0) << c.name;
        EXPECT_DOUBLE_EQ(v.step, 7093789.2 / (2.0 * 856) / 44100) << c.name;
    }
}

// An instrument number alone while a sample sounds swaps at the end of the
// pass through it: a looped sample takes over in its loop, a one-shot after
// a loop plays through once from its start, a one-shot after a one-shot
// leaves silence. Once a one-shot has ended, a looped sample takes over at
// once and another one-shot brings nothing new.
TEST(ReplayRules, ALoneInstrumentNumberSwapsAtTheEndOfThePass) {
    struct Case {
        const char* name;
        std::vector<Cell> rows;
        std::vector<std::vector<int>> heard;  // per row, the instruments heard in turn
    };
    const Case cases[] = {
        {"square, drum, square, drum, then nothing new",
         {C(kC2, 1), C(0, 2), C(0, 1), C(0, 2), C(0, 3)},
         {{1}, {1, 2}, {1}, {1, 2}, {}}},
        {"a loop to another loop", {C(kC2, 1), C(0, 4)}, {{1}, {1, 4}}},
        {"a one-shot to a one-shot", {C(kC2, 5), C(0, 2)}, {{5}, {5}}},
        {"a one-shot to a loop", {C(kC2, 5), C(0, 1), C(0)}, {{5}, {5}, {5, 1}}},
    };
    for (const Case& c : cases) {
        SongBuilder b(4);
        b.Instrument(1, Looped(SquareSample(32, 20000, 16), 0, 32));    // a short looped square
        b.Instrument(2, MakeSample(std::vector<int16_t>(400, 9000)));   // drums, one-shots
        b.Instrument(3, MakeSample(std::vector<int16_t>(400, -9000)));  // shorter than a row
        b.Instrument(4, Looped(SquareSample(48, 12000, 24), 0, 48));    // another loop
        b.Instrument(5, MakeSample(std::vector<int16_t>(1200, 5000)));  // a one-shot over a row
        for (size_t r = 0; r < c.rows.size(); ++r) b.Set(0, static_cast<int>(r), 0, c.rows[r]);
        const Song song = b.Build();
        TrackerEngine e(song, 44100);
        std::vector<std::vector<int>> heard(c.rows.size());
        for (size_t r = 0; r < c.rows.size(); ++r) {
            for (int chunk = 0; chunk < 6 * 882 / 42; ++chunk) {
                Play(e, 42);
                const Voice& v = e.InspectVoice(0);
                if (!v.active || v.step <= 0 || v.sample == nullptr) continue;
                int instrument = 0;
                for (size_t i = 0; i < song.instruments.size(); ++i) {
                    if (!song.instruments[i].samples.empty() && &song.instruments[i].samples[0] == v.sample) {
                        instrument = static_cast<int>(i) + 1;
                    }
                }
                if (heard[r].empty() || heard[r].back() != instrument) heard[r].push_back(instrument);
            }
        }
        EXPECT_EQ(heard, c.heard) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Tone portamento

// Once 3xx reaches its target the target is cleared: a later 3xx without a
// note has nothing to slide to.
TEST(ReplayRules, AReachedPortamentoTargetIsCleared) {
    SongBuilder b = WithSamples();
    b.Set(0, 0, 0, C(kC3, 1)).Set(0, 1, 0, C(kC4, 1, 3, 0xFF)).Set(0, 2, 0, C(0, 0, 2, 0x10));
    b.Set(0, 3, 0, C(0, 0, 3, 0xFF)).Set(0, 4, 0, C(kC3, 0, 3, 0x20));
    const Song song = b.Build();
    Player p(song);
    std::vector<int> periods;  // at the end of each row
    for (int r = 0; r < 5; ++r) {
        for (int t = 0; t < 6; ++t) p.Tick();
        periods.push_back(p.Ch().period);
    }
    EXPECT_EQ(periods, (std::vector<int>{428, 214, 294, 294, 428}));
}

}  // namespace
