// What the engine reports of its voices for display: which instrument each
// channel and the preview voice play and how far they are, read from the
// snapshot without the song lock.
#include <gtest/gtest.h>

#include <vector>

#include "engine/replay_engine.h"
#include "support/song_builder.h"

namespace {

constexpr int kRate = 44100;

Song TwoChannelSong() {
    enginetest::SongBuilder b(2, 1, 64);
    b.Instrument(3, enginetest::FlatSample(40000, 1000));
    b.Instrument(5, enginetest::Looped(enginetest::FlatSample(2000, 500), 1000, 2000));
    b.Set(0, 0, 1, enginetest::C(37, 3));
    b.Set(0, 0, 0, enginetest::C(25, 5));
    return b.Build();
}

void Render(TrackerEngine& engine, int frames, bool previewOnly = false) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    engine.RenderAudio(out.data(), static_cast<uint64_t>(frames), previewOnly);
}

TEST(EnginePositions, ChannelsReportTheirInstrumentAndFrame) {
    const Song song = TwoChannelSong();
    TrackerEngine engine(song, kRate);
    EXPECT_FALSE(engine.Snapshot().channels[0].sounding) << "nothing plays before the song starts";

    Render(engine, 1000);
    const PlaybackSnapshot first = engine.Snapshot();
    EXPECT_TRUE(first.channels[1].sounding);
    EXPECT_EQ(first.channels[1].instrument, 2);
    EXPECT_EQ(first.channels[1].frame, static_cast<uint32_t>(engine.InspectVoice(1).position));
    EXPECT_GT(first.channels[1].frame, 0u);
    EXPECT_EQ(first.channels[0].instrument, 4);
    EXPECT_FALSE(first.channels[2].sounding) << "a channel the song does not have";
    EXPECT_EQ(first.channels[2].instrument, -1);
    EXPECT_FALSE(first.preview.sounding);

    Render(engine, 1000);
    EXPECT_GT(engine.Snapshot().channels[1].frame, first.channels[1].frame);
    // The looping sample stays inside its loop.
    Render(engine, 20000);
    const VoicePosition looping = engine.Snapshot().channels[0];
    EXPECT_TRUE(looping.sounding);
    EXPECT_GE(looping.frame, 1000u);
    EXPECT_LT(looping.frame, 2000u);
}

TEST(EnginePositions, PreviewReportsAtOnceAndWhenItStops) {
    Song song = TwoChannelSong();
    TrackerEngine engine(song, kRate);
    engine.PreviewNote(&song.instruments[2].samples[0], 49, 0, 64);
    VoicePosition preview = engine.Snapshot().preview;
    EXPECT_TRUE(preview.sounding);
    EXPECT_EQ(preview.instrument, 2);
    EXPECT_EQ(preview.frame, 0u);

    Render(engine, 500, true);
    EXPECT_GT(engine.Snapshot().preview.frame, 0u);
    EXPECT_FALSE(engine.Snapshot().channels[1].sounding) << "preview only: the song stays where it is";

    engine.StopPreview();
    EXPECT_FALSE(engine.Snapshot().preview.sounding);

    // A sample that is none of the song's instruments'.
    const Sample loose = enginetest::FlatSample(100, 5);
    engine.PreviewNote(&loose, 49, 0, 64);
    preview = engine.Snapshot().preview;
    EXPECT_TRUE(preview.sounding);
    EXPECT_EQ(preview.instrument, -1);
    // Played to its end, it falls silent.
    Render(engine, 2000, true);
    EXPECT_FALSE(engine.Snapshot().preview.sounding);
}

}  // namespace
