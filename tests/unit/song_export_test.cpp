#include <gtest/gtest.h>

#include "engine/replay_engine.h"
#include "engine/song_export.h"
#include "formats/wav_sample.h"
#include "support/file_size_limit.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"

namespace {

using enginetest::RampData;
using enginetest::SetSample;
using enginetest::SongBuilder;

// A song that keeps changing: notes, slides, a loop and a speed change, so
// that block boundaries fall in the middle of ticks and effects.
Song BusySong() {
    Song song = SongBuilder(4, 2).Build();
    song.orders = {0, 1, 0};
    Sample& a = SetSample(song, 1, RampData(3000, 1));
    a.loopEnabled = true;
    a.loopStart = 1000;
    a.loopEnd = 2900;
    SetSample(song, 2, RampData(1500, 7), 50);
    for (int p = 0; p < 2; ++p) {
        for (int r = 0; r < 64; r += 4) {
            Cell& c = song.patterns[p].rows[r].cells[r % 4];
            c.note = static_cast<uint8_t>(20 + (r + p * 7) % 30);
            c.instrument = static_cast<uint8_t>(1 + r % 2);
            c.effect = static_cast<uint8_t>(r % 3 == 0 ? 0xA : 0x4);
            c.param = 0x24;
        }
    }
    song.patterns[1].rows[10].cells[3] = Cell{0, 0, 0xF, 0x07};
    song.patterns[1].rows[12].cells[2] = Cell{0, 0, 0xF, 0x96};
    return song;
}

TEST(SongExport, WritesTheSameBytesAsRenderingEverythingAtOnce) {
    TempDir dir;
    const Song song = BusySong();
    const int seconds = 7;
    std::string error;
    ASSERT_TRUE(wavsample::ExportSongToWav(song, seconds, dir.File("song.wav"), error)) << error;

    // Rendered in one go, less the frames the limiter's look-ahead delays
    // the sound by.
    TrackerEngine engine(song, 44100);
    std::vector<int16_t> whole(static_cast<size_t>(seconds) * 88200 + 2 * Limiter::kLatency, 0);
    engine.RenderAudio(whole.data(), static_cast<uint64_t>(seconds) * 44100 + Limiter::kLatency, false);
    whole.erase(whole.begin(), whole.begin() + 2 * Limiter::kLatency);
    ASSERT_TRUE(wavsample::SaveStereoPcmWav(whole, 44100, dir.File("expected.wav"), error)) << error;

    const std::vector<uint8_t> got = ReadBytes(dir.File("song.wav"));
    EXPECT_EQ(got.size(), 44u + static_cast<size_t>(seconds) * 176400);
    EXPECT_TRUE(got == ReadBytes(dir.File("expected.wav")));

    // A second export of the same song is byte-identical.
    ASSERT_TRUE(wavsample::ExportSongToWav(song, seconds, dir.File("again.wav"), error)) << error;
    EXPECT_TRUE(got == ReadBytes(dir.File("again.wav")));
}

TEST(SongExport, OneSecondHasTheDocumentedSizes) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(wavsample::ExportSongToWav(SongBuilder().Build(), 1, dir.File("one.wav"), error)) << error;
    const std::vector<uint8_t> b = ReadBytes(dir.File("one.wav"));
    ASSERT_EQ(b.size(), 44u + 176400u);
    auto u32 = [&](size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; };
    EXPECT_EQ(u32(4), 176436u);
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(28), 176400u);
    EXPECT_EQ(u32(40), 176400u);
}

// "Whole song, once" renders to the song's end: what rendering that many
// frames writes (from the song's first frame, once through the limiter's
// look-ahead), and nothing after it.
TEST(SongExport, TheWholeSongOnceEndsWhereTheSongEnds) {
    TempDir dir;
    Song song = BusySong();
    song.patterns[0].rows[20].cells[1] = Cell{0, 0, 0xB, 0x01};  // order 2 (pattern 0) jumps back to order 1
    const wavsample::ExportLength once{true, 0};
    const uint64_t frames = wavsample::ExportFrames(song, once);
    EXPECT_EQ(frames, FramesToSongEnd(song, 44100, frames + 1));
    std::string error;
    ASSERT_TRUE(wavsample::ExportSongToWav(song, once, dir.File("once.wav"), error)) << error;

    TrackerEngine engine(song, 44100);
    std::vector<int16_t> whole((frames + Limiter::kLatency) * 2, 0);
    engine.RenderAudio(whole.data(), frames + Limiter::kLatency, false);
    whole.erase(whole.begin(), whole.begin() + 2 * Limiter::kLatency);
    ASSERT_TRUE(wavsample::SaveStereoPcmWav(whole, 44100, dir.File("expected.wav"), error)) << error;
    EXPECT_TRUE(ReadBytes(dir.File("once.wav")) == ReadBytes(dir.File("expected.wav")));
}

TEST(SongExport, FailuresReportAndKeepTheOldFile) {
    TempDir dir;
    const std::string target = dir.File("song.wav");
    const std::vector<uint8_t> old = {1, 2, 3, 4, 5};
    WriteBytes(target, old);
    const Song song = BusySong();

    std::string error = "untouched";
    EXPECT_FALSE(wavsample::ExportSongToWav(song, 0, target, error));
    EXPECT_EQ(error, "No audio data to export");

    EXPECT_FALSE(wavsample::ExportSongToWav(song, 1, dir.File("missing/x.wav"), error));
    EXPECT_EQ(error, "Cannot open file for writing: " + dir.File("missing/x.wav") + ": No such file or directory");

    {
        FileSizeLimit limit(100000);
        EXPECT_FALSE(wavsample::ExportSongToWav(song, 3, target, error));
    }
    EXPECT_EQ(error, "Write error while saving " + target + ": File too large");
    EXPECT_EQ(ReadBytes(target), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"song.wav"});
}

}  // namespace
