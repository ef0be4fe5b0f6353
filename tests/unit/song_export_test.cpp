#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/replay_engine.h"
#include "engine/song_export.h"
#include "formats/mod_loader.h"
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

    TrackerEngine engine(song, 44100);
    std::vector<int16_t> whole(static_cast<size_t>(seconds) * 88200, 0);
    engine.RenderAudio(whole.data(), static_cast<uint64_t>(seconds) * 44100, false);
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
// frames writes, and nothing after it.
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
    std::vector<int16_t> whole(frames * 2, 0);
    engine.RenderAudio(whole.data(), frames, false);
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

// ---------------------------------------------------------------- decoded by other programs

// The folder shared beside the project (corpus, tools); ORVANE_SHARED_DIR
// names another.
std::string Shared(const std::string& sub) {
    const char* env = std::getenv("ORVANE_SHARED_DIR");
    return (env != nullptr ? std::string(env) : std::string(ORVANE_CORPUS_DIR) + "/..") + "/" + sub;
}

bool Succeeds(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string Q(const std::string& path) { return "'" + path + "'"; }

// The 16-bit values of a WAV file (any header), interleaved.
std::vector<int> WavFileValues(const std::string& path) {
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(sf, nullptr) << path << ": " << sf_strerror(nullptr);
    if (sf == nullptr) return {};
    std::vector<short> values(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    values.resize(static_cast<size_t>(sf_read_short(sf, values.data(), static_cast<sf_count_t>(values.size()))));
    sf_close(sf);
    return std::vector<int>(values.begin(), values.end());
}

void WriteStereoWav(const std::string& path, const std::vector<int>& values) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr);
    std::vector<short> clipped(values.size());
    for (size_t i = 0; i < values.size(); ++i) clipped[i] = static_cast<short>(std::clamp(values[i], -32768, 32767));
    sf_write_short(sf, clipped.data(), static_cast<sf_count_t>(clipped.size()));
    sf_close(sf);
}

double RmsDb(const std::vector<int>& values) {
    double sum = 0;
    for (const int v : values) sum += static_cast<double>(v) * v;
    return 10.0 * std::log10(std::max(sum / static_cast<double>(values.size()), 1e-9));
}

int Clipped(const std::vector<int>& values) {
    return static_cast<int>(
        std::count_if(values.begin(), values.end(), [](int v) { return v >= 32767 || v <= -32768; }));
}

// A Python that has numpy (the script needs it), or empty.
std::string PythonWithNumpy() {
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        if (Succeeds(std::string(python) + " -c 'import numpy'")) return python;
    }
    return {};
}

// How alike two renders sound (the envelope correlation script), or -1.
double EnvelopeSimilarity(const std::string& decoded, const std::string& reference, double seconds) {
    const std::string out = decoded + ".envcorr";
    const std::string command = PythonWithNumpy() + " " + Q(Shared("tools/envcorr.py")) + " " + Q(decoded) + " " +
                                Q(reference) + " " + std::to_string(seconds) + " >" + Q(out) + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return -1;
    const std::vector<uint8_t> text = ReadBytes(out);
    return std::atof(std::string(text.begin(), text.end()).c_str());
}

class ExportDecodes : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Succeeds("sox --version") || !Succeeds("mpg123 --version") || PythonWithNumpy().empty()) {
            GTEST_SKIP() << "needs sox, mpg123 and python3 with numpy";
        }
        if (!std::filesystem::exists(Shared("tools/envcorr.py"))) GTEST_SKIP() << "no " << Shared("tools/envcorr.py");
        std::string error;
        const auto loaded = modloader::LoadModFile(Shared("corpus/ironseed-chargen.mod"), error);
        if (!loaded) GTEST_SKIP() << error;
        song = *loaded;
    }
    bool Export(const std::string& name, bool stems) {
        wavsample::ExportOptions options;
        options.length.seconds = kSeconds;
        options.stems = stems;
        std::string error;
        const bool ok = wavsample::ExportSong(song, options, dir.File(name), error);
        EXPECT_TRUE(ok) << name << ": " << error;
        return ok;
    }
    // Decodes a file with another program into a WAV file, and reads it.
    std::vector<int> Decode(const std::string& name) {
        const std::string in = dir.File(name);
        const std::string out = in + ".decoded.wav";
        const bool mp3 = name.size() > 4 && name.compare(name.size() - 4, 4, ".mp3") == 0;
        // mpg123 drops the encoder's delay and padding as the file's tag says.
        const std::string command = mp3 ? "mpg123 -q -w " + Q(out) + " " + Q(in) : "sox " + Q(in) + " -b 16 " + Q(out);
        EXPECT_TRUE(Succeeds(command)) << command;
        return WavFileValues(out);
    }
    static constexpr int kSeconds = 5;
    Song song;
    TempDir dir;
};

// Every type decodes, with another program, as the WAV export sounds: FLAC
// sample for sample; Ogg and MP3 alike in envelope (0.99), level within
// 1 dB, without a clipped sample and of the same length.
TEST_F(ExportDecodes, EveryTypeSoundsAsTheWavExport) {
    ASSERT_TRUE(Export("song.wav", false));
    const std::vector<int> wav = WavFileValues(dir.File("song.wav"));
    ASSERT_EQ(wav.size(), size_t{2} * 44100 * kSeconds);

    ASSERT_TRUE(Export("song.flac", false));
    EXPECT_TRUE(Decode("song.flac") == wav) << "FLAC is lossless";
    ASSERT_TRUE(Export("song.aiff", false));
    EXPECT_TRUE(Decode("song.aiff") == wav) << "AIFF holds the same values";

    for (const char* name : {"song.ogg", "song.mp3"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Export(name, false));
        const std::vector<int> decoded = Decode(name);
        EXPECT_EQ(decoded.size(), wav.size());
        EXPECT_EQ(Clipped(decoded), 0);
        EXPECT_NEAR(RmsDb(decoded), RmsDb(wav), 1.0);
        EXPECT_GE(EnvelopeSimilarity(dir.File(name) + ".decoded.wav", dir.File("song.wav"), kSeconds - 0.5), 0.99);
    }
}

// MP3 stems, each decoded, add up to the mix.
TEST_F(ExportDecodes, Mp3StemsAddUpToTheMix) {
    ASSERT_TRUE(Export("mix.wav", false));
    ASSERT_TRUE(Export("stem.mp3", true));
    const std::vector<int> mix = WavFileValues(dir.File("mix.wav"));
    std::vector<int> sum(mix.size(), 0);
    for (int channel = 0; channel < song.numChannels; ++channel) {
        const std::vector<int> stem = Decode(std::filesystem::path(wavsample::StemPath("stem.mp3", channel)).string());
        ASSERT_EQ(stem.size(), mix.size()) << channel;
        EXPECT_EQ(Clipped(stem), 0) << channel;
        for (size_t i = 0; i < stem.size(); ++i) sum[i] += stem[i];
    }
    WriteStereoWav(dir.File("sum.wav"), sum);
    EXPECT_NEAR(RmsDb(sum), RmsDb(mix), 1.0);
    EXPECT_GE(EnvelopeSimilarity(dir.File("sum.wav"), dir.File("mix.wav"), kSeconds - 0.5), 0.99);
}

}  // namespace
