#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/replay_engine.h"
#include "engine/song_export.h"
#include "formats/mod_loader.h"
#include "formats/wav_sample.h"
#include "support/file_size_limit.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "support/true_peak.h"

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

// The level of the lossy types against the WAV export, in dB.
const double kLossyLevelDb = 20.0 * std::log10(wavsample::kLossyLevel);

// Every type decodes, with another program, as the WAV export sounds: FLAC
// sample for sample; Ogg and MP3 alike in envelope (0.99), level within
// 1 dB of the lossy level, without a clipped sample and of the same length.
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
        EXPECT_NEAR(RmsDb(decoded), RmsDb(wav) + kLossyLevelDb, 1.0);
        EXPECT_GE(EnvelopeSimilarity(dir.File(name) + ".decoded.wav", dir.File("song.wav"), kSeconds - 0.5), 0.99);
    }
}

// MP3 stems, each decoded, add up to the mix (at the lossy level).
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
    EXPECT_NEAR(RmsDb(sum), RmsDb(mix) + kLossyLevelDb, 1.0);
    EXPECT_GE(EnvelopeSimilarity(dir.File("sum.wav"), dir.File("mix.wav"), kSeconds - 0.5), 0.99);
}

// Full-scale noise (each value at full scale, of either sign at random) at
// full volume on eight channels, notes up to B-4: dense enough that its
// first lossy encoding decodes beyond full scale.
Song DenseNoiseSong() {
    std::vector<int16_t> signs(4096);
    std::mt19937 rng(5);
    for (int16_t& v : signs) v = (rng() & 1) != 0 ? 32512 : -32512;
    SongBuilder noise(8);
    noise.Instrument(1, enginetest::Looped(enginetest::MakeSample(std::move(signs)), 0, 4096));
    for (int c = 0; c < 8; ++c) {
        for (int r = 0; r < 64; r += 8) {
            noise.Set(0, r, c, enginetest::C(static_cast<uint8_t>(37 + (c * 5 + r) % 24), 1, 0xC, 64));
        }
    }
    return noise.Build();
}

// Decodes an Ogg or MP3 file with another program into 16-bit values.
std::vector<int> DecodedValues(const std::string& path) {
    const std::string decoded = path + ".decoded.wav";
    const bool mp3 = std::filesystem::path(path).extension() == ".mp3";
    const std::string command =
        mp3 ? "mpg123 -q -w " + Q(decoded) + " " + Q(path) : "sox " + Q(path) + " -b 16 " + Q(decoded);
    EXPECT_TRUE(Succeeds(command)) << command;
    return WavFileValues(decoded);
}

// Loud songs exported as Ogg and MP3 decode, with another program, without
// a sample at full scale and at -0.5 dBTP at most: square waves at full
// volume on every channel, and full-scale noise on eight (dense enough that
// its first encoding decodes beyond full scale and is encoded again, lower).
// The WAV export of the same song stays as the limiter leaves it.
TEST(ExportLossyHeadroom, LoudSongsDecodeBelowTheirCeiling) {
    if (!Succeeds("sox --version") || !Succeeds("mpg123 --version")) GTEST_SKIP() << "needs sox and mpg123";
    struct Case {
        const char* name;
        Song song;
    };
    SongBuilder squares(4);
    squares.Instrument(1, enginetest::Looped(enginetest::SquareSample(1024, 32512, 16), 0, 1024));
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 64; r += 8) {
            squares.Set(0, r, c, enginetest::C(static_cast<uint8_t>(37 + (c * 5 + r) % 24), 1, 0xC, 64));
        }
    }
    const Case cases[] = {{"full-volume squares", squares.Build()}, {"full-scale noise", DenseNoiseSong()}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"loud.wav", "loud.ogg", "loud.mp3"}) {
            SCOPED_TRACE(name);
            const std::string path = dir.File(name);
            std::string error;
            wavsample::ExportOptions options;
            options.length.seconds = 4;
            ASSERT_TRUE(wavsample::ExportSong(c.song, options, path, error)) << error;
            const std::string type = std::filesystem::path(path).extension().string();
            const std::vector<int> values = type == ".wav" ? WavFileValues(path) : DecodedValues(path);
            ASSERT_EQ(values.size(), size_t{2} * 4 * 44100);
            EXPECT_EQ(Clipped(values), 0);
            const std::vector<int16_t> pcm(values.begin(), values.end());
            const double peak = truepeak::Decibels(truepeak::OfPcm(pcm));
            if (type == ".wav") {
                // The limiter's ceiling, as the longer meter reads it.
                EXPECT_LE(peak, -0.8);
                EXPECT_GE(peak, -1.3);
            } else {
                EXPECT_LE(peak, -0.5);
            }
        }
    }
}

// The stems of a song whose mix must be encoded lower get the mix's level:
// decoded and added up, they are as loud as the mix exported alone, and
// none clips.
TEST(ExportLossyHeadroom, StemsGetTheLevelOfTheirMix) {
    if (!Succeeds("mpg123 --version")) GTEST_SKIP() << "needs mpg123";
    const Song song = DenseNoiseSong();
    TempDir dir;
    wavsample::ExportOptions options;
    options.length.seconds = 2;
    std::string error;
    ASSERT_TRUE(wavsample::ExportSong(song, options, dir.File("mix.mp3"), error)) << error;
    ASSERT_TRUE(wavsample::ExportSong(song, options, dir.File("mix.wav"), error)) << error;
    options.stems = true;
    ASSERT_TRUE(wavsample::ExportSong(song, options, dir.File("stem.mp3"), error)) << error;
    const std::vector<int> mix = DecodedValues(dir.File("mix.mp3"));
    // Encoded lower than the lossy level.
    EXPECT_LT(RmsDb(mix), RmsDb(WavFileValues(dir.File("mix.wav"))) + kLossyLevelDb - 0.5);
    std::vector<int> sum(mix.size(), 0);
    for (int channel = 0; channel < song.numChannels; ++channel) {
        const std::vector<int> stem = DecodedValues(wavsample::StemPath(dir.File("stem.mp3"), channel));
        ASSERT_EQ(stem.size(), mix.size()) << channel;
        EXPECT_EQ(Clipped(stem), 0) << channel;
        for (size_t i = 0; i < stem.size(); ++i) sum[i] += stem[i];
    }
    EXPECT_NEAR(RmsDb(sum), RmsDb(mix), 0.3);
    // Only the stems were kept.
    EXPECT_FALSE(std::filesystem::exists(dir.File("stem.mp3")));
    EXPECT_FALSE(std::filesystem::exists(wavsample::StemPath(dir.File("stem.mp3"), -1)));
}

}  // namespace
