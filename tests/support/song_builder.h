// Small songs for tests, built in memory: samples of known shapes and
// patterns with chosen cells.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "song/song.h"

namespace enginetest {

// Builds a sample named "test" from the given frames, volume and finetune; every other field, loop
// settings included, keeps the value a default-constructed Sample has.
inline Sample MakeSample(std::vector<int16_t> data, uint8_t volume = 64, int8_t finetune = 0) {
    Sample s;
    s.name = "test";
    s.data = std::move(data);
    s.volume = volume;
    s.finetune = finetune;
    return s;
}

// Takes the sample by value and returns the changed copy. The loop points are not checked against
// the data's length, and RandomSong relies on this to make loops that end or lie past the data.
inline Sample Looped(Sample s, uint32_t loopStart, uint32_t loopEnd) {
    s.loopStart = loopStart;
    s.loopEnd = loopEnd;
    s.loopEnabled = true;
    return s;
}

// Constant value.
inline Sample FlatSample(size_t frames, int16_t value, uint8_t volume = 64) {
    return MakeSample(std::vector<int16_t>(frames, value), volume);
}

// Square wave between +amp and -amp, `half` frames per half period.
inline Sample SquareSample(size_t frames, int16_t amp, size_t half) {
    std::vector<int16_t> d(frames);
    // `half` must be above zero, as it divides. With half 16, frames 0..15 are +amp, 16..31 are
    // -amp, and 32..47 are +amp again.
    for (size_t i = 0; i < frames; ++i) d[i] = ((i / half) % 2 == 0) ? amp : static_cast<int16_t>(-amp);
    return MakeSample(std::move(d));
}

// Full-scale extremes, the ramp 0, 1, 2, ... times `scale`.
inline Sample RampSample(size_t frames, int scale = 1) {
    std::vector<int16_t> d(frames);
    // The product is converted to int16_t and wraps past 32767: RampSample(300, 100) tops out at
    // 29900, but frame 400 at scale 100 would give 40000, stored as -25536.
    for (size_t i = 0; i < frames; ++i) d[i] = static_cast<int16_t>(static_cast<int>(i) * scale);
    return MakeSample(std::move(d));
}

// Pseudo-random 8-bit-style data (multiples of 256, like MOD samples), full range.
inline Sample NoiseSample(size_t frames, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int16_t> d(frames);
    // rng() % 256 - 128 spans -128..127, so the values run from -32768 to 32512 in steps of 256.
    // The same seed always gives the same data.
    for (auto& v : d) v = static_cast<int16_t>(static_cast<int>(rng() % 256) - 128) * 256;
    return MakeSample(std::move(d));
}

inline Sample SineSample(size_t frames, double periodFrames, int16_t amp) {
    std::vector<int16_t> d(frames);
    for (size_t i = 0; i < frames; ++i) {
        // The constant is 2π. `periodFrames` may be fractional, as with 37.3 in RandomSong, so the
        // wave need not repeat on whole frames.
        d[i] = static_cast<int16_t>(
            std::lround(amp * std::sin(6.283185307179586 * static_cast<double>(i) / periodFrames)));
    }
    return MakeSample(std::move(d));
}

// Shorthand for a pattern cell. Instrument, effect and param default to 0; any other Cell field
// keeps its default.
inline Cell C(uint8_t note, uint8_t instrument = 0, uint8_t effect = 0, uint8_t param = 0) {
    Cell c;
    c.note = note;
    c.instrument = instrument;
    c.effect = effect;
    c.param = param;
    return c;
}

// Note numbers: 1 = C-0, 25 = C-2 (period 856), 37 = C-3 (428).
constexpr uint8_t kC2 = 25;
constexpr uint8_t kC3 = 37;

// Holds one Song that the chained setters edit in place. song() hands out that Song for direct
// changes, and Build() returns a copy, so the builder stays usable afterwards.
class SongBuilder {
public:
    // Starts with 31 instrument slots, an order list that plays pattern 0 once, and `patterns`
    // patterns of `rows` rows, each row `channels` default cells wide.
    explicit SongBuilder(int channels = 4, int patterns = 1, int rows = 64) {
        song_.numChannels = static_cast<uint8_t>(channels);
        song_.instruments.resize(31);
        song_.orders = {0};
        const size_t width = channels == 0 ? 0 : static_cast<size_t>(channels);
        for (int p = 0; p < patterns; ++p) {
            Pattern pat;
            pat.rows.resize(static_cast<size_t>(rows));
            for (auto& r : pat.rows) r.cells.resize(width);
            song_.patterns.push_back(std::move(pat));
        }
    }

    // Instrument numbers are one-based, as in cells.
    SongBuilder& Instrument(int number, Sample s) {
        // `number` must be 1..31, because operator[] does no bounds check. Any samples already in
        // the slot are replaced by the single one given.
        auto& ins = song_.instruments[static_cast<size_t>(number - 1)];
        ins.samples.clear();
        ins.samples.push_back(std::move(s));
        return *this;
    }
    SongBuilder& Set(int pattern, int row, int channel, Cell c) {
        // Indices are zero-based and unchecked: pattern, row and channel must lie within the sizes
        // given to the constructor.
        song_.patterns[static_cast<size_t>(pattern)]
            .rows[static_cast<size_t>(row)]
            .cells[static_cast<size_t>(channel)] = c;
        return *this;
    }
    SongBuilder& Orders(std::vector<uint8_t> orders) {
        song_.orders = std::move(orders);
        return *this;
    }
    SongBuilder& Speed(int speed, int tempo) {
        song_.initialSpeed = static_cast<uint16_t>(speed);
        song_.initialTempo = static_cast<uint16_t>(tempo);
        return *this;
    }
    SongBuilder& Restart(uint8_t position) {
        song_.restartPosition = position;
        return *this;
    }
    Song& song() { return song_; }
    Song Build() const { return song_; }

private:
    Song song_;
};

// A busy random song: every channel gets notes, instrument changes and a mix
// of effects; samples of several shapes with and without loops, some of them
// with loop points past the data.
inline Song RandomSong(int channels, int patterns, uint32_t seed, bool withFlowEffects) {
    std::mt19937 rng(seed);
    // R(n) draws 0..n-1 and needs n above 0. The same seed always rebuilds the same song.
    auto R = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    SongBuilder b(channels, patterns, 64);
    // Nine slots get samples, but cells draw instruments 1..10, so instrument 10 names a slot this
    // function never fills.
    b.Instrument(1, Looped(SquareSample(64, 20000, 16), 0, 64));
    b.Instrument(2, NoiseSample(3000, seed + 1));
    b.Instrument(3, Looped(NoiseSample(1000, seed + 2), 400, 1000));
    b.Instrument(4, Looped(SineSample(2000, 37.3, 32000), 1500, 2600));  // loop end past the data
    b.Instrument(5, MakeSample({32767}));                                // one frame
    b.Instrument(6, Looped(MakeSample({-32768, 32767}), 0, 2));
    b.Instrument(7, Looped(RampSample(300, 100), 299, 300));        // one-frame loop
    b.Instrument(8, Looped(NoiseSample(600, seed + 3), 700, 900));  // loop beyond the data
    b.Instrument(9, MakeSample(NoiseSample(5000, seed + 4).data, 40, -3));
    for (int p = 0; p < patterns; ++p) {
        for (int r = 0; r < 64; ++r) {
            for (int c = 0; c < channels; ++c) {
                Cell cell;
                if (R(3) == 0) cell.note = static_cast<uint8_t>(1 + R(96));
                // One cell in 20 gets a note-off, which overrides any note just drawn.
                if (R(20) == 0) cell.note = kNoteOff;
                if (R(3) == 0) cell.instrument = static_cast<uint8_t>(1 + R(10));
                if (R(2) == 0) {
                    static const uint8_t kEffects[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xA, 0xC, 0xE, 0xF};
                    // sizeof gives the element count here only because the table holds one-byte
                    // values, 14 of them.
                    cell.effect = kEffects[R(sizeof kEffects)];
                    cell.param = static_cast<uint8_t>(R(256));
                    // F's parameter is either 1..8 or 0x20..0xFF, since 0x20 + 223 = 0xFF; 0 and
                    // 0x09..0x1F never occur.
                    if (cell.effect == 0xF) cell.param = static_cast<uint8_t>(R(2) ? 1 + R(8) : 0x20 + R(224));
                    if (cell.effect == 0xE) {
                        static const uint8_t kSub[] = {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x7, 0x9, 0xA, 0xB, 0xC, 0xD};
                        // The high nibble comes from the sub-command table and the low nibble is
                        // 0..15. For example, a draw of 0xC and then 5 gives 0xC5.
                        cell.param = static_cast<uint8_t>((kSub[R(sizeof kSub)] << 4) | R(16));
                    }
                    if (cell.effect == 9) cell.param = static_cast<uint8_t>(R(24));
                }
                if (withFlowEffects && R(200) == 0) {
                    // These override any effect drawn above. The parameter is either 0..patterns
                    // inclusive or two decimal-like digits: R(7) = 3 and R(10) = 4 give 0x34.
                    cell.effect = static_cast<uint8_t>(R(2) ? 0xB : 0xD);
                    cell.param = static_cast<uint8_t>(R(2) ? R(patterns + 1) : 0x10 * R(7) + R(10));
                }
                b.Set(p, r, c, cell);
            }
        }
    }
    std::vector<uint8_t> orders;
    // Twice as many orders as patterns, each drawn at random, so a pattern may repeat or never be
    // played.
    for (int i = 0; i < patterns * 2; ++i) orders.push_back(static_cast<uint8_t>(R(patterns)));
    b.Orders(orders);
    return b.Build();
}

// Puts a sample into slot `number` (1-based) of a song and returns it.
inline Sample& SetSample(Song& song, int number, std::vector<int16_t> data, uint8_t volume = 64) {
    ::Instrument& ins = song.instruments.at(static_cast<size_t>(number - 1));
    // at() throws for a slot outside the vector. The returned reference lasts only until the
    // slot's sample list is changed again.
    ins.samples.assign(1, MakeSample(std::move(data), volume));
    return ins.samples[0];
}

// A repeating ramp in multiples of 256, so that it survives a MOD file unchanged.
inline std::vector<int16_t> RampData(size_t frames, int seed = 0) {
    std::vector<int16_t> d(frames);
    for (size_t i = 0; i < frames; ++i) {
        // Multiples of 256 divide back to exact 8-bit values. For seed 0, frame 0 is -32768, frame
        // 51 is 127 × 256 = 32512, and frame 52 wraps to (4 - 128) × 256. The pattern repeats
        // every 256 frames.
        d[i] = static_cast<int16_t>(((static_cast<int>(i) * 5 + seed) % 256 - 128) * 256);
    }
    return d;
}

}  // namespace enginetest
