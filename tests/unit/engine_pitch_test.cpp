// The pitch a period stored in a MOD file is heard at: a looped one-cycle
// sine played at each stored period, its frequency measured from the output
// in every sound mode, against the Amiga's rate for that period.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/replay_engine.h"
#include "formats/mod_loader.h"
#include "mod_image_builder.h"

namespace {

constexpr int kRate = 44100;
constexpr int kCycle = 32;  // sample frames in the sine's one cycle

// A song whose first row plays the looped sine at `period` on channel 0.
Song SineAtStoredPeriod(uint16_t period) {
    ModImageBuilder m;
    std::vector<int8_t> sine(kCycle);
    for (int i = 0; i < kCycle; ++i)
        sine[static_cast<size_t>(i)] = static_cast<int8_t>(std::lround(100.0 * std::sin(2.0 * M_PI * i / kCycle)));
    m.AddSample(1, "sine", sine);
    m.samples[0].loopStartWords = 0;
    m.samples[0].loopLengthWords = kCycle / 2;
    m.AddPatterns(1);
    m.SetCell(0, 0, 0, static_cast<uint8_t>(period >> 8), static_cast<uint8_t>(period & 0xFF), 0x10, 0x00);
    const std::vector<uint8_t> image = m.Build();
    std::string error;
    std::optional<Song> song = modloader::LoadModFromMemory(image.data(), image.size(), error);
    EXPECT_TRUE(song.has_value()) << error;
    return song ? *song : Song{};
}

// The frequency of the left output from its rising zero crossings (placed
// between frames by the line through the two around each; a crossing counts
// once the wave has been well below zero, so the ripple of a step near zero
// does not count twice), skipping the first tenth of a second.
double MeasuredFrequency(TrackerEngine& engine, int frames) {
    std::vector<int16_t> out(2 * static_cast<size_t>(frames));
    engine.RenderAudio(out.data(), static_cast<uint64_t>(frames), false);
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    bool armed = false;
    for (int f = kRate / 10; f < frames; ++f) {
        const double a = out[2 * static_cast<size_t>(f - 1)];
        const double b = out[2 * static_cast<size_t>(f)];
        if (b < -2000.0) armed = true;
        if (armed && a < 0.0 && b >= 0.0) {
            armed = false;
            const double t = (f - 1) + (-a) / (b - a);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) / (last - first) * kRate;
}

TEST(EnginePitch, StoredPeriodsPlayAtTheirOwnPitch) {
    const std::vector<uint16_t> periods = {
        // the octave above the classic three, and the one below
        107,
        101,
        95,
        90,
        85,
        80,
        75,
        71,
        67,
        63,
        60,
        56,
        1712,
        1616,
        1525,
        1440,
        1357,
        1281,
        1209,
        1141,
        1077,
        1017,
        961,
        907,
        // the classic three at their ends and in the middle
        856,
        453,
        428,
        254,
        113,
    };
    for (const uint16_t period : periods) {
        const Song song = SineAtStoredPeriod(period);
        const double expected = 7093789.2 / (2.0 * period) / kCycle;
        for (const SoundModeName& m : kSoundModeNames) {
            TrackerEngine engine(song, kRate);
            engine.SetSoundMode(m.mode);
            const double heard = MeasuredFrequency(engine, kRate * 6 / 10);
            EXPECT_NEAR(heard / expected, 1.0, 0.001)
                << "period " << period << " in " << m.id << ": " << heard << " Hz, not " << expected;
        }
    }
}

}  // namespace
