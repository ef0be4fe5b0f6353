// Sound files of every type in and out: fixtures are made in the test with
// libsndfile (and the program's own writers), then read through orvane-cli
// or the readers, and measured.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "engine/replay_engine.h"
#include "engine/song_export.h"
#include "formats/mod_loader.h"
#include "formats/sound_export.h"
#include "formats/sound_import.h"
#include "formats/svx_sample.h"
#include "formats/wav_sample.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"

// Under LeakSanitizer: libvorbis (through libsndfile) keeps what a damaged
// Ogg file made it allocate; that leak is the system library's, not the
// program's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbis.so\n"; }

namespace {

using soundimport::ChannelChoice;
using soundimport::ImportChoices;
using soundimport::ImportPitch;

constexpr double kC3Rate = 8287.136915887852;

// Writes `seconds` of a sine at `hz` and `amplitude` in every channel
// through libsndfile.
void WriteTone(const std::string& path, int format, int rate, double hz, double seconds, int channels = 1,
               double amplitude = 0.5) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    const auto frames = static_cast<size_t>(seconds * rate);
    std::vector<float> values(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        const auto v =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
        for (int c = 0; c < channels; ++c) values[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = v;
    }
    sf_writef_float(sf, values.data(), static_cast<sf_count_t>(frames));
    sf_close(sf);
}

int RunCli(const std::string& args) {
    const std::string command = std::string("'") + ORVANE_CLI_PATH + "' " + args + " 2>/dev/null";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A sample file the program wrote (8287 Hz, so read back unchanged).
std::vector<int16_t> ReadSampleFrames(const std::string& path) {
    std::string error;
    const auto sample = soundimport::LoadSoundFile(path, ImportChoices{}, error);
    EXPECT_TRUE(sample.has_value()) << error;
    return sample ? sample->data : std::vector<int16_t>{};
}

// The middle of a sample, away from the filters' onsets at both ends.
std::vector<double> Middle(const std::vector<int16_t>& data) {
    const size_t edge = data.size() / 10;
    std::vector<double> out;
    for (size_t i = edge; i + edge < data.size(); ++i) out.push_back(data[i] / 32767.0);
    return out;
}

double Rms(const std::vector<double>& x) {
    double sum = 0;
    for (const double v : x) sum += v * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

// Frequency from the rising zero crossings, interpolated between frames.
double Frequency(const std::vector<double>& x, double rate) {
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double at = static_cast<double>(i - 1) + (-x[i - 1]) / (x[i] - x[i - 1]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

double Db(double ratio) { return 20.0 * std::log10(ratio); }

// The 16-bit values of a WAV file the program wrote (its 44-byte header
// skipped), left and right interleaved.
std::vector<int> WavValues(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    std::vector<int> values;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        values.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    return values;
}

class SoundFiles : public ::testing::Test {
protected:
    TempDir dir;
    std::string Q(const std::string& name) { return "'" + dir.File(name) + "'"; }
};

// A 1 kHz tone at half scale from every type reads as a 1 kHz tone at its
// level: lossless types within 0.1 dB, the lossy ones within 0.5 dB.
TEST_F(SoundFiles, AToneFromEveryTypeKeepsItsPitchAndLevel) {
    struct Case {
        const char* file;
        int format;
        int rate;
        int channels;
        double levelToleranceDb;
    };
    const std::vector<Case> cases = {
        {"tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.1},
        {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.1},
        {"tone.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 48000, 1, 0.1},
        {"tone.iff", SF_FORMAT_SVX | SF_FORMAT_PCM_S8, 22050, 1, 0.1},
        {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 0.5},
        {"tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 0.5},
        {"tone.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1, 0.5},
    };
    const double expectedRms = 0.5 / std::sqrt(2.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteTone(dir.File(c.file), c.format, c.rate, 1000.0, 1.0, c.channels);
        ASSERT_EQ(RunCli("sample " + Q(c.file) + " " + Q("out.wav")), 0);
        const std::vector<double> x = Middle(ReadSampleFrames(dir.File("out.wav")));
        ASSERT_FALSE(x.empty());
        EXPECT_NEAR(Frequency(x, kC3Rate), 1000.0, 1.0);
        EXPECT_NEAR(Db(Rms(x) / expectedRms), 0.0, c.levelToleranceDb);
    }
}

// A tone far above what the sample can hold is filtered out, not folded
// back as an alias.
TEST_F(SoundFiles, ATone15kHzFrom44kHzIsFilteredOut) {
    WriteTone(dir.File("high.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 15000.0, 1.0);
    WriteTone(dir.File("low.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1000.0, 1.0);
    ASSERT_EQ(RunCli("sample " + Q("high.wav") + " " + Q("high-out.wav")), 0);
    ASSERT_EQ(RunCli("sample " + Q("low.wav") + " " + Q("low-out.wav")), 0);
    const double high = Rms(Middle(ReadSampleFrames(dir.File("high-out.wav"))));
    const double low = Rms(Middle(ReadSampleFrames(dir.File("low-out.wav"))));
    // Below 16-bit quantization, the high tone is all but silence: an RMS
    // of zero counts as the quietest.
    EXPECT_LT(Db(std::max(high, 1e-9) / low), -80.0);
}

TEST_F(SoundFiles, AtC4TheSampleHasTwiceTheFrames) {
    WriteTone(dir.File("in.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 440.0, 1.0, 2);
    ASSERT_EQ(RunCli("sample " + Q("in.flac") + " " + Q("c3.wav") + " --at C-3"), 0);
    ASSERT_EQ(RunCli("sample " + Q("in.flac") + " " + Q("c4.wav") + " --at C-4"), 0);
    const size_t c3 = ReadSampleFrames(dir.File("c3.wav")).size();
    const size_t c4 = ReadSampleFrames(dir.File("c4.wav")).size();
    EXPECT_EQ(c3, 8288u);
    EXPECT_NEAR(static_cast<double>(c4), 2.0 * static_cast<double>(c3), 2.0);
}

// Every frame of the source reaches the sample, whatever its rate and
// length: a 1 kHz burst in the last 30 ms of silence is still there at the
// end of the sample, at its level (the resampler holds back the end of the
// sound until it is drained).
TEST_F(SoundFiles, TheEndOfTheSoundSurvivesImport) {
    constexpr double kBurstSeconds = 0.03;
    for (const int rate : {8287, 22050, 44100, 48000, 96000}) {
        for (const double seconds : {0.2, 2.0}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(seconds) + " s");
            const auto frames = static_cast<size_t>(seconds * rate);
            const auto burst = static_cast<size_t>(kBurstSeconds * rate);
            std::vector<float> values(frames, 0.0f);
            for (size_t i = frames - burst; i < frames; ++i) {
                values[i] =
                    static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate));
            }
            SF_INFO info{};
            info.samplerate = rate;
            info.channels = 1;
            info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
            SNDFILE* sf = sf_open(dir.File("end.wav").c_str(), SFM_WRITE, &info);
            ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
            sf_writef_float(sf, values.data(), static_cast<sf_count_t>(frames));
            sf_close(sf);

            std::string error;
            const auto sample = soundimport::LoadSoundFile(dir.File("end.wav"), ImportChoices{}, error);
            ASSERT_TRUE(sample.has_value()) << error;
            const double expected = static_cast<double>(frames) * kC3Rate / rate;
            EXPECT_NEAR(static_cast<double>(sample->data.size()), expected, 2.0);
            // The burst's last 20 ms, short of the filter's edge at the end.
            const auto window = static_cast<size_t>(0.02 * kC3Rate);
            const size_t end = static_cast<size_t>(expected) - 4;
            std::vector<double> tail;
            for (size_t i = end - window; i < end; ++i) tail.push_back(sample->data[i] / 32767.0);
            EXPECT_NEAR(Db(Rms(tail) / (0.5 / std::sqrt(2.0))), 0.0, 1.0);
        }
    }
}

// WAV files the program's own reader does not decode (compressed
// encodings, 4 bits, float in an extensible header) go to libsndfile, and
// a WAV written to a stream (its data size the placeholder 0x7ffff000) is
// read to its end: each is the half-second 440 Hz tone it holds.
TEST_F(SoundFiles, WavFilesOfEveryEncodingSoxWritesAreRead) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    const std::string tone = Q("tone.wav");
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 " + tone + " synth 0.5 sine 440 vol 0.5").c_str()), 0);
    struct Case {
        const char* file;
        std::string soxArgs;  // from tone.wav to the file
    };
    const std::vector<Case> cases = {
        {"adpcm.wav", "-e ima-adpcm"},
        {"ms-adpcm.wav", "-e ms-adpcm"},
        {"ulaw.wav", "-e u-law"},
        {"alaw.wav", "-e a-law"},
        {"float-ext.wav", "-e floating-point -b 32 -c 4"},
        {"pcm24-ext.wav", "-b 24 -c 4"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(std::system(("sox " + tone + " " + c.soxArgs + " " + Q(c.file)).c_str()), 0) << c.file;
    }
    // Written to a pipe, sox cannot go back to fill in the sizes.
    ASSERT_EQ(std::system(("sox " + tone +
                           " -t raw - | sox -t raw -r 44100 -e signed -b 16 -c 1 - -t wav - 2>/dev/null | cat > " +
                           Q("stream.wav"))
                              .c_str()),
              0);
    std::vector<std::string> files = {"stream.wav"};
    for (const Case& c : cases) files.emplace_back(c.file);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::string error;
        const auto sample = soundimport::LoadSoundFile(dir.File(file), ImportChoices{}, error);
        ASSERT_TRUE(sample.has_value()) << error;
        // ADPCM fills its last block with silence: up to 50 ms more.
        EXPECT_GE(static_cast<double>(sample->data.size()), 0.5 * kC3Rate - 16.0);
        EXPECT_LE(static_cast<double>(sample->data.size()), 0.55 * kC3Rate);
        const std::vector<double> x = Middle(sample->data);
        EXPECT_NEAR(Frequency(x, kC3Rate), 440.0, 1.0);
        EXPECT_NEAR(Db(Rms(x) / (0.5 / std::sqrt(2.0))), 0.0, 0.5);
    }
}

// The program's own sample files (8287 Hz) load back frame for frame, the
// longest one included.
TEST_F(SoundFiles, SavedSamplesLoadBackUnchanged) {
    Sample longest;
    longest.name = "longest";
    longest.data.resize(kMaxSampleFrames);
    for (size_t i = 0; i < longest.data.size(); ++i) longest.data[i] = static_cast<int16_t>((i * 7919) % 65535 - 32767);
    for (const char* name : {"longest.wav", "longest.aiff", "longest.flac"}) {
        SCOPED_TRACE(name);
        std::string error;
        ASSERT_TRUE(soundexport::SaveSample(longest, dir.File(name), error)) << error;
        const auto back = soundimport::LoadSoundFile(dir.File(name), ImportChoices{}, error);
        ASSERT_TRUE(back.has_value()) << error;
        EXPECT_TRUE(back->data == longest.data);
    }
}

// A loop the file carries becomes the sample's loop; each writable type
// keeps the loop and volume it holds.
TEST_F(SoundFiles, LoopsAndVolumeRoundTrip) {
    Sample looped = enginetest::SineSample(4000, 40.0, 20000);
    looped.name = "loop";
    looped.loopEnabled = true;
    looped.loopStart = 1000;
    looped.loopEnd = 3000;
    looped.volume = 40;
    struct Case {
        const char* file;
        bool keepsVolume;
        size_t frames;  // 8SVX stops at the loop's end
    };
    const std::vector<Case> cases = {{"loop.wav", false, 4000}, {"loop.aiff", false, 4000}, {"loop.iff", true, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string error;
        ASSERT_TRUE(soundexport::SaveSample(looped, dir.File(c.file), error)) << error;
        const auto back = soundimport::LoadSoundFile(dir.File(c.file), ImportChoices{}, error);
        ASSERT_TRUE(back.has_value()) << error;
        EXPECT_EQ(back->data.size(), c.frames);
        EXPECT_TRUE(back->loopEnabled);
        EXPECT_EQ(back->loopStart, 1000u);
        EXPECT_EQ(back->loopEnd, 3000u);
        EXPECT_EQ(back->volume, c.keepsVolume ? 40 : 64);
    }
    // A loop at another rate moves with the frames, in whole words.
    WriteTone(dir.File("rate.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16574, 200.0, 0.5);
    std::string error;
    auto sample = soundimport::LoadSoundFile(dir.File("rate.wav"), ImportChoices{}, error);
    ASSERT_TRUE(sample.has_value()) << error;
    EXPECT_FALSE(sample->loopEnabled);
}

TEST_F(SoundFiles, ChannelChoiceAndNormalize) {
    // Left at +0.5, right at -0.25, at the reference rate so nothing is
    // resampled.
    SF_INFO info{};
    info.samplerate = 8287;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open(dir.File("lr.flac").c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr);
    std::vector<short> frames;
    for (int i = 0; i < 100; ++i) frames.insert(frames.end(), {16384, -8192});
    sf_writef_short(sf, frames.data(), 100);
    sf_close(sf);
    struct Case {
        ChannelChoice channel;
        bool normalize;
        int16_t expected;
    };
    const std::vector<Case> cases = {
        {ChannelChoice::kMix, false, 4096},    {ChannelChoice::kLeft, false, 16384},
        {ChannelChoice::kRight, false, -8192}, {ChannelChoice::kRight, true, -32768},
        {ChannelChoice::kMix, true, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(soundimport::ChannelName(c.channel)) + (c.normalize ? " normalized" : ""));
        std::string error;
        const auto sample = soundimport::LoadSoundFile(dir.File("lr.flac"),
                                                       ImportChoices{ImportPitch::kC3, c.channel, c.normalize}, error);
        ASSERT_TRUE(sample.has_value()) << error;
        ASSERT_EQ(sample->data.size(), 100u);
        EXPECT_EQ(sample->data[50], c.expected);
    }
}

// Files that are not sound, or are damaged, give a reason and no sample.
TEST_F(SoundFiles, DamagedAndForeignFilesAreRefused) {
    WriteTone(dir.File("good.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1000.0, 0.5);
    WriteTone(dir.File("good.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1000.0, 0.5);
    std::vector<uint8_t> flac = ReadBytes(dir.File("good.flac"));
    std::vector<uint8_t> ogg = ReadBytes(dir.File("good.ogg"));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> svxNoBody = {'F', 'O', 'R', 'M', 0,   0,   0, 32, '8', 'S',
                                      'V', 'X', 'V', 'H', 'D', 'R', 0, 0,  0,   20};
    svxNoBody.resize(svxNoBody.size() + 20, 0);
    const std::vector<Case> cases = {
        {"empty", {}},
        {"text", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}},
        {"FLAC header only", std::vector<uint8_t>(flac.begin(), flac.begin() + 42)},
        {"Ogg cut after its headers", std::vector<uint8_t>(ogg.begin(), ogg.begin() + 200)},
        {"8SVX without a body", svxNoBody},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const auto sample =
            soundimport::LoadSoundFromMemory(c.bytes.data(), c.bytes.size(), "x", ImportChoices{}, error);
        EXPECT_FALSE(sample.has_value());
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    // The command line names the file.
    WriteBytes(dir.File("notes.txt"), std::vector<uint8_t>{'h', 'i'});
    const std::string command =
        std::string("'") + ORVANE_CLI_PATH + "' sample " + Q("notes.txt") + " " + Q("x.wav") + " 2>" + Q("err.txt");
    EXPECT_NE(std::system(command.c_str()), 0);
    const std::vector<uint8_t> err = ReadBytes(dir.File("err.txt"));
    EXPECT_EQ(std::string(err.begin(), err.end()),
              "orvane-cli: " + dir.File("notes.txt") +
                  ": Not a sound file of a known type (WAV, AIFF, FLAC, Ogg, Opus, MP3, 8SVX)\n");
}

// A damaged or cut-short file never gives a shorter sample without a word:
// it is refused, or what was read is kept with a notice of how much of what
// the file announced is missing. The command line says it on standard error
// and ends with 3.
TEST_F(SoundFiles, DamagedFilesAreRefusedOrSayWhatIsMissing) {
    struct Type {
        const char* file;
        int format;
        int rate;
    };
    const std::vector<Type> types = {
        {"t.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100},
        {"t.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
        {"t.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100},
        {"t.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
        {"t.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
    };
    struct Damage {
        const char* what;
        void (*apply)(std::vector<uint8_t>&);
    };
    const std::vector<Damage> damages = {
        {"cut in half", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }},
        {"cut at nine tenths", [](std::vector<uint8_t>& b) { b.resize(b.size() * 9 / 10); }},
        {"bytes flipped a third of the way in",
         [](std::vector<uint8_t>& b) {
             for (size_t i = b.size() / 3; i < b.size() / 3 + 200; ++i) b[i] ^= 0xFF;
         }},
    };
    constexpr double kSeconds = 2.0;
    for (const Type& t : types) {
        WriteTone(dir.File(t.file), t.format, t.rate, 440.0, kSeconds);
        const std::vector<uint8_t> whole = ReadBytes(dir.File(t.file));
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(t.file) + " " + d.what);
            std::vector<uint8_t> bytes = whole;
            d.apply(bytes);
            std::string error;
            std::string notice = "untouched";
            const auto sample =
                soundimport::LoadSoundFromMemory(bytes.data(), bytes.size(), t.file, ImportChoices{}, error, &notice);
            if (!sample) {
                EXPECT_FALSE(error.empty());
                continue;
            }
            // Lossy decoders may end a little short of the whole; more than
            // 20 ms short must be said.
            const double full = kSeconds * kC3Rate;
            if (static_cast<double>(sample->data.size()) < full - 0.02 * kC3Rate) {
                EXPECT_NE(notice.find("missing"), std::string::npos) << sample->data.size() << " of " << full;
                EXPECT_NE(notice.find("damaged"), std::string::npos) << notice;
            } else {
                EXPECT_NE(notice, "untouched");
            }
        }
    }
    // Said on the command line, with the file's name, and the status tells.
    std::vector<uint8_t> cut = ReadBytes(dir.File("t.flac"));
    cut.resize(cut.size() / 2);
    WriteBytes(dir.File("cut.flac"), cut);
    const std::string command =
        std::string("'") + ORVANE_CLI_PATH + "' sample " + Q("cut.flac") + " " + Q("x.wav") + " 2>" + Q("err.txt");
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 3);
    const std::vector<uint8_t> err = ReadBytes(dir.File("err.txt"));
    const std::string text(err.begin(), err.end());
    EXPECT_EQ(text.rfind("orvane-cli: " + dir.File("cut.flac") + ": The FLAC file is damaged or cut short: ", 0), 0u)
        << text;
    EXPECT_NE(text.find(" of its 88200 frames are missing ("), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(dir.File("x.wav")));
}

// A song rendered to each type is a real file of that type, of the length
// asked, with the song's title.
TEST_F(SoundFiles, RenderWritesEveryTypeWithItsTitle) {
    Song song = enginetest::SongBuilder(4, 1)
                    .Instrument(1, enginetest::Looped(enginetest::SineSample(64, 32.0, 12000), 0, 64))
                    .Set(0, 0, 0, enginetest::C(enginetest::kC3, 1))
                    .Build();
    song.title = "tagged tune";
    struct Case {
        const char* file;
        int type;
    };
    const std::vector<Case> cases = {{"song.wav", SF_FORMAT_WAV},
                                     {"song.flac", SF_FORMAT_FLAC},
                                     {"song.ogg", SF_FORMAT_OGG},
                                     {"song.mp3", SF_FORMAT_MPEG},
                                     {"song.aiff", SF_FORMAT_AIFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        wavsample::ExportOptions options;
        options.length.seconds = 5;
        std::string error;
        ASSERT_TRUE(wavsample::ExportSong(song, options, dir.File(c.file), error)) << error;
        SF_INFO info{};
        SNDFILE* sf = sf_open(dir.File(c.file).c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.type);
        EXPECT_EQ(info.channels, 2);
        // Counted by decoding, not from the header.
        std::vector<short> block(8192);
        sf_count_t frames = 0;
        for (sf_count_t got; (got = sf_readf_short(sf, block.data(), 4096)) > 0;) frames += got;
        EXPECT_NEAR(static_cast<double>(frames) / info.samplerate, 5.0, 0.05);
        if (c.type != SF_FORMAT_WAV) {
            const char* title = sf_get_string(sf, SF_STR_TITLE);
            EXPECT_STREQ(title == nullptr ? "" : title, "tagged tune");
        }
        sf_close(sf);
    }
}

// The stems added together give the mix.
TEST_F(SoundFiles, StemsSumToTheMix) {
    using namespace enginetest;
    Song song = SongBuilder(4, 1)
                    .Instrument(1, Looped(SineSample(64, 32.0, 9000), 0, 64))
                    .Instrument(2, Looped(SquareSample(100, 7000, 25), 0, 100))
                    .Set(0, 0, 0, C(kC3, 1))
                    .Set(0, 0, 1, C(kC2, 2, 0xC, 0x20))
                    .Set(0, 8, 2, C(kC3 + 7, 1, 0x8, 0x40))
                    .Set(0, 16, 3, C(kC3 + 12, 2))
                    .Build();
    std::string error;
    ASSERT_TRUE(modloader::SaveModFile(song, dir.File("song.mod"), error)) << error;
    ASSERT_EQ(RunCli("render " + Q("song.mod") + " " + Q("mix.wav") + " --seconds 3"), 0);
    ASSERT_EQ(RunCli("render " + Q("song.mod") + " " + Q("out.wav") + " --seconds 3 --stems"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav")));
    const std::vector<int> mix = WavValues(dir.File("mix.wav"));
    std::vector<int> sum(mix.size(), 0);
    for (int ch = 1; ch <= 4; ++ch) {
        const std::vector<int> stem = WavValues(dir.File("out-ch" + std::to_string(ch) + ".wav"));
        ASSERT_EQ(stem.size(), mix.size()) << ch;
        int peak = 0;
        for (size_t i = 0; i < stem.size(); ++i) {
            sum[i] += stem[i];
            peak = std::max(peak, std::abs(stem[i]));
        }
        EXPECT_GT(peak, 500) << "channel " << ch << " is silent";
    }
    // Each stem is rounded to 16 bits on its own: at most a step apiece.
    int worst = 0;
    for (size_t i = 0; i < mix.size(); ++i) worst = std::max(worst, std::abs(sum[i] - mix[i]));
    EXPECT_LE(worst, 4);
}

// Where the mix reaches the limiter the stems still add up to it: each is
// limited by the mix's gain, frame by frame, not by a limiter of its own,
// in every sound mode. Four full-scale squares at the highest master volume
// go far beyond full scale together (not alone), and at different pitches
// the gain moves.
TEST_F(SoundFiles, StemsSumToTheMixWhereTheLimiterWorks) {
    using namespace enginetest;
    constexpr int kChannels = 4;
    const Song song = SongBuilder(kChannels, 1)
                          .Instrument(1, Looped(SquareSample(64, 32512, 32), 0, 64))
                          .Set(0, 0, 0, C(kC3, 1))
                          .Set(0, 0, 1, C(kC3 + 4, 1))
                          .Set(0, 0, 2, C(kC3 + 7, 1))
                          .Set(0, 0, 3, C(kC2 + 1, 1))
                          .Set(0, 16, 2, C(kC3 + 12, 1, 0xC, 0x20))
                          .Build();
    for (const SoundModeName& mode : kSoundModeNames) {
        SCOPED_TRACE(std::string(mode.id));
        wavsample::ExportOptions options;
        options.length.seconds = 3;
        options.sound = mode.mode;
        options.setupEngine = [](TrackerEngine& engine) { engine.SetMasterVolume(kMaxMasterVolume); };
        std::string error;
        ASSERT_TRUE(wavsample::ExportSong(song, options, dir.File("mix.wav"), error)) << error;
        options.stems = true;
        ASSERT_TRUE(wavsample::ExportSong(song, options, dir.File("out.wav"), error)) << error;

        const std::vector<int> mix = WavValues(dir.File("mix.wav"));
        int mixPeak = 0;
        for (const int v : mix) mixPeak = std::max(mixPeak, std::abs(v));
        EXPECT_LE(mixPeak, static_cast<int>(32767 * Limiter::kCeiling)) << "the mix is held at the limiter's ceiling";
        EXPECT_GT(mixPeak, static_cast<int>(32767 * Limiter::kCeiling * 0.8f));
        std::vector<int> sum(mix.size(), 0);
        for (int ch = 1; ch <= kChannels; ++ch) {
            const std::vector<int> stem = WavValues(dir.File("out-ch" + std::to_string(ch) + ".wav"));
            ASSERT_EQ(stem.size(), mix.size()) << ch;
            for (size_t i = 0; i < stem.size(); ++i) sum[i] += stem[i];
        }
        int worst = 0;
        for (size_t i = 0; i < mix.size(); ++i) worst = std::max(worst, std::abs(sum[i] - mix[i]));
        EXPECT_LE(worst, kChannels) << "each stem is rounded to 16 bits on its own: a step apiece";
    }
}

}  // namespace
