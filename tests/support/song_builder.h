// Small songs for tests, built in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "song/song.h"

// A song shaped like a new one: 31 empty slots, the given number of empty
// 64-row patterns, orders {0}.
inline Song MakeSong(int channels = 4, int patterns = 1) {
    Song song;
    song.numChannels = static_cast<uint8_t>(channels);
    song.orders = {0};
    song.patterns.resize(static_cast<size_t>(patterns));
    for (Pattern& p : song.patterns) {
        p.rows.resize(64);
        for (PatternRow& r : p.rows) r.cells.resize(static_cast<size_t>(channels));
    }
    song.instruments.resize(31);
    return song;
}

// Puts a sample into slot `number` (1-based) and returns it.
inline Sample& SetSample(Song& song, int number, std::vector<int16_t> data, uint8_t volume = 64) {
    Instrument& ins = song.instruments.at(static_cast<size_t>(number - 1));
    ins.samples.resize(1);
    Sample& s = ins.samples[0];
    s.data = std::move(data);
    s.volume = volume;
    return s;
}

// A sample of `frames` frames holding a repeating ramp, multiples of 256 so
// that it survives a MOD file unchanged.
inline std::vector<int16_t> RampData(size_t frames, int seed = 0) {
    std::vector<int16_t> d(frames);
    for (size_t i = 0; i < frames; ++i) d[i] = static_cast<int16_t>(((static_cast<int>(i) * 5 + seed) % 256 - 128) * 256);
    return d;
}
