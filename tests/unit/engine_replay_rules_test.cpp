// The finer rules of the classic replay: what a row delay repeats, where a
// jump from a delayed row lands, the channel's stored sample start, how an
// instrument number without a note meets a retrigger, a note delay or a
// channel whose sample has ended, and the tone portamento's target; and
// which of ProTracker's rules the songs of the other trackers' tags keep,
// played against the reference players.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/master_section.h"
#include "engine/replay_engine.h"
#include "formats/mod_loader.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"

namespace {

using namespace enginetest;

constexpr uint8_t kC4 = 49;  // period 214
constexpr uint8_t kD2 = 27;  // period 762
constexpr uint8_t kG4 = 56;  // period 143
constexpr uint8_t kA4 = 58;  // period 127
constexpr uint8_t kB4 = 60;  // period 113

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
        Play(e, uint64_t{882} * 6 * (c.rows.size() - 1) + 1);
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

// An arpeggio that runs one step past B-4 reads period 0 there, which Paula
// plays as its longest period: the note goes on sounding on those ticks (all
// but holding its value), as the reference players play it, not silence.
TEST(ReplayRules, AnArpeggioPastTheEndOfThePeriodTableGoesOnSounding) {
    struct Case {
        const char* name;
        uint8_t param;
    };
    for (const Case c : {Case{"on the second tick of three", 0x01}, Case{"on the first tick of three", 0x10}}) {
        SongBuilder b(4);
        b.Instrument(1, Looped(SquareSample(64, 20000, 16), 0, 64));
        b.Set(0, 0, 0, C(60, 1)).Set(0, 1, 0, C(0, 0, 0, c.param));  // B-4, then the arpeggio
        const Song song = b.Build();
        TrackerEngine e(song, 44100);
        Play(e, uint64_t{6} * 882);
        for (int tick = 0; tick < 6; ++tick) {
            Play(e, 882);
            EXPECT_GT(e.ChannelLevel(0), 0.1f) << c.name << ", tick " << tick;
        }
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

// ---------------------------------------------------------------------------
// Songs of the other trackers' tags

// ProTracker's family (4 channels, M.K., M!K! or no tag) keeps every rule of
// ProTracker; FLT4 keeps some; every other tag none. A song whose channel
// count was changed plays by the tag it is saved with.
TEST(ReplayRules, TheTagAndChannelCountChooseTheRules) {
    struct Case {
        const char* tag;
        int channels;
        bool proTracker;  // every rule ProTracker's
        bool vibratoRests;
        bool fineSlidesClassic;
    };
    const Case cases[] = {
        {"M.K.", 4, true, true, true},     {"M!K!", 4, true, true, true},    {"", 4, true, true, true},
        {"4CHN", 4, false, false, false},  {"FLT4", 4, false, false, true},  {"6CHN", 6, false, false, false},
        {"8CHN", 8, false, false, false},  {"FLT8", 8, false, false, false}, {"", 8, false, false, false},
        {"M.K.", 6, false, false, false},  // a 4-channel song given two more channels: saved as 6CHN
        {"6CHN", 4, true, true, true},     // a 6-channel song cut down to 4: saved as M.K.
        {"12CH", 12, false, false, false},
    };
    for (const Case& c : cases) {
        SongBuilder b(c.channels);
        b.song().formatTag = c.tag;
        const effects::ReplayRules rules = effects::RulesOf(b.Build());
        const std::string name = std::string(c.tag) + " " + std::to_string(c.channels);
        EXPECT_EQ(rules == effects::ReplayRules{}, c.proTracker) << name;
        EXPECT_EQ(rules.vibratoRestsOnTickZero, c.vibratoRests) << name;
        EXPECT_EQ(rules.fineSlidesKeepClassicRange, c.fineSlidesClassic) << name;
    }
}

constexpr int kRate = 44100;
constexpr size_t kTickFrames = 882;  // 125 BPM

// What a tick of a mono render sounds like: the tone's frequency in its
// middle, by the rising zero crossings (0 when fewer than three), and the
// level (RMS) of its last part, where a player that slides the volume over
// the tick has reached it.
struct TickTone {
    double hz = 0.0;
    double rms = 0.0;
};

std::vector<TickTone> MeasureTicks(const std::vector<double>& x, size_t ticks) {
    std::vector<TickTone> out(ticks);
    for (size_t t = 0; t < ticks; ++t) {
        const size_t begin = t * kTickFrames;
        if (begin + kTickFrames > x.size()) break;
        TickTone& m = out[t];
        double power = 0.0;
        for (size_t i = begin + kTickFrames - 340; i < begin + kTickFrames - 40; ++i) power += x[i] * x[i];
        m.rms = std::sqrt(power / 300.0);
        const size_t from = begin + 150;
        const size_t to = begin + kTickFrames - 120;
        double mean = 0.0;
        for (size_t i = from; i < to; ++i) mean += x[i];
        mean /= static_cast<double>(to - from);
        std::vector<double> crossings;
        for (size_t i = from; i + 1 < to; ++i) {
            const double a = x[i] - mean;
            const double b = x[i + 1] - mean;
            if (a < 0 && b >= 0) crossings.push_back(static_cast<double>(i) + -a / (b - a));
        }
        if (crossings.size() >= 3 && m.rms >= 20.0) {
            m.hz = static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front()) * kRate;
        }
    }
    return out;
}

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

// A 16-bit PCM WAV file as mono frames (the channels' mean); empty when it
// cannot be read.
std::vector<double> ReadMonoWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF") return {};
    size_t channels = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + static_cast<std::ptrdiff_t>(at),
                             b.begin() + static_cast<std::ptrdiff_t>(at) + 4);
        const size_t length = Le(b, at + 4, 4);
        const size_t body = at + 8;
        if (id == "fmt " && body + 16 <= b.size()) channels = Le(b, body + 2, 2);
        if (id == "data" && channels > 0) {
            const size_t frames = std::min(length, b.size() - body) / (2 * channels);
            std::vector<double> mono(frames);
            for (size_t f = 0; f < frames; ++f) {
                double sum = 0.0;
                for (size_t c = 0; c < channels; ++c) {
                    sum += static_cast<int16_t>(Le(b, body + 2 * (f * channels + c), 2));
                }
                mono[f] = sum / static_cast<double>(channels);
            }
            return mono;
        }
        at = body + length + (length & 1);
    }
    return {};
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

bool HavePlayer(const std::string& player) {
    return std::system(("command -v " + player + " >/dev/null 2>&1").c_str()) == 0;
}

// A reference player's render of dir/name, at 44100 Hz with linear
// interpolation (openmpt123 writes NAME.wav beside the song).
std::vector<double> RenderWithPlayer(const std::string& player, const TempDir& dir, const std::string& name,
                                     int seconds) {
    std::string wav;
    std::string command;
    if (player == "openmpt123") {
        wav = dir.File(name + ".wav");
        command = "cd " + Quoted(dir.path().string()) +
                  " && openmpt123 -q --force --render --samplerate 44100 --no-float --filter 2 --dither 0"
                  " --ramping 0 --end-time " +
                  std::to_string(seconds) + " " + Quoted(name);
    } else {
        wav = dir.File(name + ".xmp.wav");
        command = "xmp --norc --nocmd -q -f 44100 -i linear -t " + std::to_string(seconds) + " -d wav -o " +
                  Quoted(wav) + " " + Quoted(dir.File(name));
    }
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return {};
    return ReadMonoWav(wav);
}

// Orvane's render from the song's first frame (the limiter's delay left
// out, as a song export does).
std::vector<double> RenderOurs(const Song& song, size_t frames) {
    TrackerEngine e(song, kRate);
    const size_t total = frames + Limiter::kLatency;
    std::vector<int16_t> out(2 * total);
    e.RenderAudio(out.data(), total, false);
    std::vector<double> mono(frames);
    for (size_t f = 0; f < frames; ++f) {
        const size_t at = f + Limiter::kLatency;
        mono[f] = (out[2 * at] + out[2 * at + 1]) / 2.0;
    }
    return mono;
}

// Instruments of the songs played against the reference players. 1: a
// looped sine of 16 frames a cycle; 2: an octave higher; 3: the first at
// volume 16; 4: a one-shot of 500 frames (it ends early in the fourth tick
// of a row at C-3). The restart byte is ProTracker's (127): xmp takes an
// M.K. song with another restart byte for a Noisetracker song.
SongBuilder ReferenceSong(int channels, const char* tag) {
    SongBuilder b(channels);
    b.Instrument(1, Looped(SineSample(64, 16.0, 25600), 0, 64));
    b.Instrument(2, Looped(SineSample(64, 8.0, 25600), 0, 64));
    b.Instrument(3, Looped(SineSample(64, 16.0, 25600), 0, 64));
    b.song().instruments[2].samples[0].volume = 16;
    b.Instrument(4, SineSample(500, 16.0, 25600));
    b.Restart(127);
    b.song().formatTag = tag;
    return b;
}

// Saves the song as a MOD file in `dir` and loads it again: what Orvane
// plays is what the reference players read.
Song SavedAndLoaded(const Song& song, const TempDir& dir, const std::string& file) {
    std::string error;
    EXPECT_TRUE(modloader::SaveModFile(song, dir.File(file), error)) << error;
    auto loaded = modloader::LoadModFile(dir.File(file), error);
    EXPECT_TRUE(loaded) << error;
    if (!loaded) return song;
    EXPECT_EQ(loaded->formatTag, song.formatTag);
    return *loaded;
}

// A passage of channel 0 in a song of each tag, saved as a MOD file, then
// played by Orvane and by a reference player: every tick sounds at the same
// pitch (within 12 cents) and, where the case says, the same level (within
// 2 dB), each relative to the player's own row 0 (a plain note); a tick
// without a tone in one (silence, or what is left of a sample that ended)
// has none in the other. Each case is a rule that the songs
// of ProTracker's family and the others play differently, where the two
// reference players agree (for the tremolo xmp: openmpt123 slides the
// volume over each tick).
TEST(ReplayRules, EachTagPlaysItsRulesAsTheReferencePlayersDo) {
    const std::vector<Cell> vibrato = {C(kC3, 1), C(0, 0, 4, 0x48), C(0), C(0, 0, 4, 0x00), C(0, 0, 4, 0x00),
                                       C(0),      C(0, 0, 6, 0x00), C(0)};
    const std::vector<Cell> tremolo = {C(kC3, 1, 0xC, 0x20), C(0, 0, 7, 0x48), C(0),
                                       C(0, 0, 7, 0x00),     C(0, 0, 7, 0x00), C(0)};
    const std::vector<Cell> arpeggio = {C(kB4, 1),        C(0, 0, 0, 0x01), C(0, 0, 0, 0x10),  C(kA4, 1),
                                        C(0, 0, 0, 0x03), C(0, 0, 0, 0x35), C(kG4, 1, 0, 0xC7)};
    const std::vector<Cell> slides = {C(kC3, 1),          C(kA4, 1),          C(0, 0, 1, 0x08), C(0, 0, 1, 0x04),
                                      C(kD2, 2),          C(0, 0, 2, 0x30),   C(0, 0, 2, 0x30), C(kC2, 2),
                                      C(0, 0, 0xE, 0x2F), C(0, 0, 0xE, 0x2F), C(kB4, 1),        C(0, 0, 0xE, 0x1F),
                                      C(0, 0, 0xE, 0x1F)};
    const std::vector<Cell> instruments = {C(kC3, 1), C(0, 2),   C(0), C(kC3),  C(kC3, 1), C(kC4, 2, 3, 0x08),
                                           C(0),      C(kC3, 4), C(0), C(0, 1), C(0)};
    const std::vector<Cell> delays = {C(kC3, 1), C(kC4, 0, 0xE, 0xD6), C(0), C(kC3, 3, 0xE, 0xD3), C(0)};
    struct Case {
        const char* name;
        const char* tag;
        int channels;
        const char* player;
        const std::vector<Cell>* rows;
        bool level;
    };
    const Case cases[] = {
        {"vibrato over rows", "M.K.", 4, "openmpt123", &vibrato, false},
        {"vibrato over rows", "6CHN", 6, "openmpt123", &vibrato, false},
        {"vibrato over rows", "8CHN", 8, "openmpt123", &vibrato, false},
        {"vibrato over rows", "FLT4", 4, "openmpt123", &vibrato, false},
        {"tremolo over rows", "M.K.", 4, "xmp", &tremolo, true},
        {"tremolo over rows", "6CHN", 6, "xmp", &tremolo, true},
        {"arpeggio past B-4", "M.K.", 4, "openmpt123", &arpeggio, false},
        {"arpeggio past B-4", "6CHN", 6, "openmpt123", &arpeggio, false},
        {"slides past the classic octaves", "M.K.", 4, "openmpt123", &slides, false},
        {"slides past the classic octaves", "8CHN", 8, "openmpt123", &slides, false},
        // FLT4: 1xx and 2xx slide on; E1x and E2x do nothing in openmpt123's
        // and xmp's FLT4 songs, which ends where the classic range stops them.
        {"slides past the classic octaves", "FLT4", 4, "openmpt123", &slides, false},
        {"instrument numbers without a new sound", "6CHN", 6, "openmpt123", &instruments, true},
        {"instrument numbers without a new sound", "4CHN", 4, "openmpt123", &instruments, true},
        {"instrument numbers without a new sound", "FLT4", 4, "openmpt123", &instruments, true},
        {"note delays", "M.K.", 4, "openmpt123", &delays, false},  // xmp loads the instrument with the note
        {"note delays", "6CHN", 6, "openmpt123", &delays, true},
    };
    for (const char* player : {"openmpt123", "xmp"}) {
        if (!HavePlayer(player)) GTEST_SKIP() << player << " is not installed";
    }
    TempDir dir;
    for (const Case& c : cases) {
        const std::string name = std::string(c.name) + ", " + c.tag;
        SongBuilder b = ReferenceSong(c.channels, c.tag);
        for (size_t r = 0; r < c.rows->size(); ++r) b.Set(0, static_cast<int>(r), 0, (*c.rows)[r]);
        const std::string file = "song-" + std::to_string(&c - cases) + ".mod";
        const Song song = SavedAndLoaded(b.Build(), dir, file);

        const size_t ticks = 6 * c.rows->size();
        const int seconds = static_cast<int>(ticks * kTickFrames / kRate) + 2;
        const std::vector<TickTone> ours = MeasureTicks(RenderOurs(song, (ticks + 1) * kTickFrames), ticks);
        const std::vector<TickTone> theirs = MeasureTicks(RenderWithPlayer(c.player, dir, file, seconds), ticks);
        const TickTone ourNote = ours[3];
        const TickTone theirNote = theirs[3];
        ASSERT_GT(ourNote.hz, 0.0) << name;
        ASSERT_GT(theirNote.hz, 0.0) << name << ": " << c.player << " rendered nothing";
        for (size_t t = 0; t < ticks; ++t) {
            const std::string at = name + ", row " + std::to_string(t / 6) + " tick " + std::to_string(t % 6);
            EXPECT_EQ(ours[t].hz > 0, theirs[t].hz > 0) << at << ": a tone in only one of them";
            if (ours[t].hz <= 0 || theirs[t].hz <= 0) continue;
            const double cents = 1200 * (std::log2(ours[t].hz / ourNote.hz) - std::log2(theirs[t].hz / theirNote.hz));
            EXPECT_LT(std::abs(cents), 12.0) << at;
            if (c.level) {
                const double db =
                    20 * (std::log10(ours[t].rms / ourNote.rms) - std::log10(theirs[t].rms / theirNote.rms));
                EXPECT_LT(std::abs(db), 2.0) << at;
            }
        }
    }
}

// A tempo (F20..FF) read on tick 0 of the first row, here 33 BPM (3340.9
// frames a tick): ProTracker's family times that tick at the tempo before
// (the note of the next row starts after 1 tick of 125 BPM and 5 of 33
// BPM), the other tags at the new one (6 ticks), and cut every tick to whole
// frames (the note two rows later 12 * 3340 frames after it), as openmpt123
// and xmp both play the 8CHN song. openmpt123 plays the M.K. song's first
// tick as ProTracker does; ProTracker's family keeps the fraction of a frame
// from tick to tick, as the Amiga's timer does, where both reference players
// drop it (12 ticks come out 11 frames longer), so the M.K. case leaves the
// second note out.
TEST(ReplayRules, ATempoTakesEffectWhereTheReferencePlayersHaveIt) {
    struct Case {
        const char* tag;
        int channels;
        const char* player;
        bool secondNote;
    };
    const Case cases[] = {{"M.K.", 4, "openmpt123", false}, {"8CHN", 8, "openmpt123", true}, {"8CHN", 8, "xmp", true}};
    if (!HavePlayer("openmpt123") || !HavePlayer("xmp")) GTEST_SKIP() << "openmpt123 or xmp is not installed";
    TempDir dir;
    // Where each note starts: the first frame that sounds after at least
    // 1000 silent ones (the one-shot lasts 2661 frames at C-3).
    auto starts = [](const std::vector<double>& x) {
        std::vector<long> out;
        size_t silent = 1000;
        for (size_t i = 0; i < x.size(); ++i) {
            if (std::abs(x[i]) <= 50) {
                ++silent;
                continue;
            }
            if (silent >= 1000) out.push_back(static_cast<long>(i));
            silent = 0;
        }
        return out;
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.tag) + ", " + c.player;
        SongBuilder b = ReferenceSong(c.channels, c.tag);
        b.Set(0, 0, 0, C(0, 0, 0xF, 0x21)).Set(0, 1, 0, C(kC3, 4)).Set(0, 3, 0, C(kC3, 4));
        const std::string file = "tempo-" + std::to_string(&c - cases) + ".mod";
        const Song song = SavedAndLoaded(b.Build(), dir, file);
        const std::vector<long> ours = starts(RenderOurs(song, size_t{3} * kRate));
        const std::vector<long> theirs = starts(RenderWithPlayer(c.player, dir, file, 3));
        ASSERT_EQ(ours.size(), 2u) << name;
        ASSERT_EQ(theirs.size(), 2u) << name;
        EXPECT_NEAR(ours[0], theirs[0], 8) << name;
        if (c.secondNote) EXPECT_NEAR(ours[1] - ours[0], theirs[1] - theirs[0], 2) << name;
    }
}

}  // namespace
