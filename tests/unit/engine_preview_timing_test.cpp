// Preview notes placed at a frame within a render: a note starts, or the
// preview stops, exactly at its frame, and a render split at those frames
// is the same as the notes played between two renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/master_section.h"
#include "engine/replay_engine.h"
#include "support/song_builder.h"

namespace {

using enginetest::SongBuilder;

// Instrument 1 a loud looped square; instrument 2 empty. The song itself
// stays silent (no notes).
Song PreviewSong() {
    SongBuilder b(4, 1, 64);
    b.Instrument(1, enginetest::Looped(enginetest::SquareSample(64, 20000, 16), 0, 64));
    return b.Build();
}

// The first frame at or after `from` where either side is not zero; -1 for none.
long FirstSound(const std::vector<int16_t>& out, size_t from = 0) {
    for (size_t f = from; f * 2 < out.size(); ++f) {
        if (out[2 * f] != 0 || out[2 * f + 1] != 0) return static_cast<long>(f);
    }
    return -1;
}

constexpr uint64_t kFrames = 4096;

TEST(PreviewTiming, ANoteStartsAtItsFrame) {
    const Song song = PreviewSong();
    // Frames at a block's start and end, inside one, past the mixer's block
    // of 1024 frames, and past the render (plays from its end on).
    struct Case {
        uint32_t frame;
        long expected;
    };
    // Everything comes out the limiter's look-ahead late.
    const long late = static_cast<long>(Limiter::kLatency);
    const Case cases[] = {{0, late},           {1, 1 + late},       {100, 100 + late}, {1023, 1023 + late},
                          {1024, 1024 + late}, {3000, 3000 + late}, {5000, -1}};
    for (const Case& c : cases) {
        TrackerEngine engine(song, 48000);
        std::vector<int16_t> out(kFrames * 2, 0x5555);
        const TimedPreview note{c.frame, true, enginetest::kC3, 0, -1};
        engine.RenderAudio(out.data(), kFrames, true, std::span<const TimedPreview>(&note, 1));
        EXPECT_EQ(FirstSound(out), c.expected) << "note at frame " << c.frame;
        if (c.expected < 0) EXPECT_TRUE(engine.InspectPreview().active) << "a note past the end sounds next";
    }
}

TEST(PreviewTiming, StopsAndStartsInOneRenderAndEmptySlotsPlayNothing) {
    const Song song = PreviewSong();
    TrackerEngine engine(song, 44100);
    std::vector<int16_t> out(kFrames * 2);
    const TimedPreview notes[] = {
        {200, true, enginetest::kC3, 0, -1},   {1500, false, 0, 0, -1},
        {2000, true, enginetest::kC3, 1, -1},   // instrument 2 has no sample
        {2500, true, enginetest::kC3, 31, -1},  // past the song's slots
        {3000, true, enginetest::kC3, 0, 1},
    };
    engine.RenderAudio(out.data(), kFrames, true, notes);
    const long late = static_cast<long>(Limiter::kLatency);
    EXPECT_EQ(FirstSound(out), 200 + late);
    // Silent from the stop to the last note.
    EXPECT_EQ(FirstSound(out, 1500 + late), 3000 + late);
    // Heard where channel 2 is (right of the L/R/R/L panning).
    EXPECT_NE(out[2 * (3000 + late) + 1], 0);
}

TEST(PreviewTiming, ASplitRenderEqualsTheNotePlayedBetweenTwoRenders) {
    const Song song = PreviewSong();
    TrackerEngine timed(song, 44100);
    TrackerEngine between(song, 44100);
    std::vector<int16_t> a(kFrames * 2);
    std::vector<int16_t> b(kFrames * 2);
    const TimedPreview note{777, true, enginetest::kC3 + 5, 0, -1};
    timed.RenderAudio(a.data(), kFrames, false, std::span<const TimedPreview>(&note, 1));
    between.RenderAudio(b.data(), 777, false);
    between.PreviewNote(&song.instruments[0].samples[0], note.note, 0, 64);
    between.RenderAudio(b.data() + 777 * 2, kFrames - 777, false);
    EXPECT_EQ(a, b);
}

}  // namespace
