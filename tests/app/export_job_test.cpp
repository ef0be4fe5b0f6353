// The song export on its worker thread: what it writes, that it renders the
// song as it was when it started, and that a cancelled (or abandoned)
// export leaves the folder as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/export_job.h"
#include "app_test_support.h"
#include "formats/wav_sample.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"

namespace {

using namespace enginetest;

Song ToneSong() {
    return SongBuilder(4, 1)
        .Instrument(1, Looped(SineSample(64, 32.0, 12000), 0, 64))
        .Set(0, 0, 0, C(kC3, 1))
        .Set(0, 0, 3, C(kC3 + 12, 1))
        .Build();
}

ExportJob::Result Wait(ExportJob& job) {
    while (!job.Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::optional<ExportJob::Result> result = job.TakeResult();
    EXPECT_TRUE(result.has_value());
    EXPECT_FALSE(job.Active());
    return result.value_or(ExportJob::Result{});
}

wavsample::ExportOptions Seconds(int seconds) {
    wavsample::ExportOptions options;
    options.length.seconds = seconds;
    return options;
}

// The export renders the song it was given at the start, with the player's
// mixer settings, whatever happens to the song meanwhile.
TEST(ExportJob, WritesTheSongAsItWasWhenItStarted) {
    TempDir dir;
    Song song = ToneSong();
    MixerSettings mixer;
    mixer.masterVolume = 0.5f;
    ExportJob job;
    ASSERT_TRUE(job.Start(song, mixer, Seconds(2), dir.File("job.wav")));
    EXPECT_FALSE(job.Start(song, mixer, Seconds(2), dir.File("second.wav"))) << "one export at a time";
    song.instruments[0].samples.clear();  // the live song changes at once
    const ExportJob::Result result = Wait(job);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.path, dir.File("job.wav"));
    EXPECT_FLOAT_EQ(job.Fraction(), 1.0f);

    wavsample::ExportOptions expected = Seconds(2);
    expected.setupEngine = [](TrackerEngine& engine) { engine.SetMasterVolume(0.5f); };
    std::string error;
    ASSERT_TRUE(wavsample::ExportSong(ToneSong(), expected, dir.File("direct.wav"), error)) << error;
    EXPECT_TRUE(ReadBytes(dir.File("job.wav")) == ReadBytes(dir.File("direct.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("second.wav")));

    // Free for the next one.
    EXPECT_TRUE(job.Start(song, mixer, Seconds(1), dir.File("next.wav")));
    EXPECT_TRUE(Wait(job).ok);
}

// Cancelled, failed or abandoned (the program ending mid-export): the file
// that was there stays, and no other file is left.
TEST(ExportJob, CancelledFailedOrAbandonedKeepsTheOldFile) {
    TempDir dir;
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    for (const char* name : {"song.wav", "song.flac"}) {
        SCOPED_TRACE(name);
        WriteBytes(dir.File(name), old);
        ExportJob job;
        ASSERT_TRUE(job.Start(ToneSong(), MixerSettings{}, Seconds(wavsample::kMaxExportSeconds), dir.File(name)));
        while (job.Fraction() == 0.0f && !job.Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        job.Cancel();
        const ExportJob::Result result = Wait(job);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.cancelled);
        EXPECT_TRUE(ReadBytes(dir.File(name)) == old);
    }
    {
        ExportJob abandoned;
        ASSERT_TRUE(
            abandoned.Start(ToneSong(), MixerSettings{}, Seconds(wavsample::kMaxExportSeconds), dir.File("song.wav")));
    }  // destroyed while running: cancelled and waited for
    EXPECT_TRUE(ReadBytes(dir.File("song.wav")) == old);

    ExportJob failing;
    ASSERT_TRUE(failing.Start(ToneSong(), MixerSettings{}, Seconds(1), dir.File("missing/song.wav")));
    const ExportJob::Result result = Wait(failing);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.cancelled);
    EXPECT_NE(result.error.find("missing/song.wav"), std::string::npos) << result.error;
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"song.flac", "song.wav"}));

    // A name of no type an export writes (typed under "All files") is
    // refused with the types, not written as WAV under that name.
    ExportJob misnamed;
    ASSERT_TRUE(misnamed.Start(ToneSong(), MixerSettings{}, Seconds(1), dir.File("song.txt")));
    const ExportJob::Result refused = Wait(misnamed);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("names no type a song is exported as: WAV (.wav), FLAC (.flac)"), std::string::npos)
        << refused.error;
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"song.flac", "song.wav"}));
}

}  // namespace
