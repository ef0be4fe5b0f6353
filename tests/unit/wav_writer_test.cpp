/*
 * Checks the three WAV writers (SaveStereoPcmWav, SaveSampleAsWav, and PcmWavStreamWriter driven
 * by Open, any number of Writes, then Finish) by saving into a TempDir and reading the bytes back.
 * ExpectHeader checks the 44-byte 16-bit PCM header field by field, and the samples are compared
 * value by value. Each refusal must return false, and its error must start with the expected
 * message with no file left in the folder. Failed writes are forced with FileSizeLimit, and the
 * tests require the earlier file to survive byte for byte. The stream tests also check that the
 * target keeps its old content until Finish.
 */
#include <sys/resource.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/wav_sample.h"
#include "wav_test_support.h"

namespace {

using wavsample::PcmWavStreamWriter;
using wavsample::SaveSampleAsWav;
using wavsample::SaveStereoPcmWav;
using wavtest::Get16;
using wavtest::Get32;
using wavtest::ReadBytes;
using wavtest::TempDir;

// Lowers the largest file this process may write, with the signal that
// would kill it ignored, so writes past the limit fail with EFBIG. Restores
// both when it goes out of scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // SIGXFSZ is ignored before the limit drops, so going over the limit makes the write fail
        // instead of ending the process.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Starts from the current limits so that only the soft limit changes and the hard limit
        // stays as it was.
        rlimit lowered = old_;
        lowered.rlim_cur = bytes;
        // setrlimit fails, for example, when bytes exceeds the hard limit; the tests assert Active
        // so that they cannot pass without a limit in force.
        active_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // Restores the limit before the handler, so the process is never left with the low limit and
    // the default, killing signal together.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    bool Active() const { return active_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
    bool active_ = false;
};

void ExpectHeader(const std::vector<uint8_t>& f, uint16_t channels, uint32_t rate, uint32_t dataBytes) {
    // An ASSERT inside a void helper returns only from this helper, and the caller's test goes on.
    ASSERT_GE(f.size(), 44u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes: 44 - 8 = 36, plus the data.
    EXPECT_EQ(Get32(f, 4), dataBytes + 36);
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Get32(f, 16), 16u);
    EXPECT_EQ(Get16(f, 20), 1u);
    EXPECT_EQ(Get16(f, 22), channels);
    EXPECT_EQ(Get32(f, 24), rate);
    // Byte rate for 16-bit samples: 44100 Hz stereo gives 176400.
    EXPECT_EQ(Get32(f, 28), rate * channels * 2);
    EXPECT_EQ(Get16(f, 32), channels * 2u);
    EXPECT_EQ(Get16(f, 34), 16u);
    EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
    EXPECT_EQ(Get32(f, 40), dataBytes);
    // Nothing may follow the data chunk.
    EXPECT_EQ(f.size(), 44u + dataBytes);
}

std::vector<int16_t> Ramp(size_t count) {
    std::vector<int16_t> v(count);
    // The size_t result is cut to its low 16 bits, so the ramp wraps: i = 0 gives -20000, i = 1000
    // gives 17000, and i = 2000 gives 54000, stored as -11536.
    for (size_t i = 0; i < count; ++i) v[i] = static_cast<int16_t>(i * 37 - 20000);
    return v;
}

TEST(WavWriter, OneSecondStereoExport) {
    TempDir dir;
    const std::string path = dir.File("song.wav");
    // 88200 interleaved values are 44100 stereo frames, one second, which is 176400 bytes of data.
    std::vector<int16_t> buffer = Ramp(88200);
    // The most negative value and a value with distinct bytes come first, so the byte order and
    // sign can be checked directly.
    buffer[0] = -32768;
    buffer[1] = 0x1234;
    // A successful save must leave the error string as it was.
    std::string error = "left alone";
    ASSERT_TRUE(SaveStereoPcmWav(buffer, 44100, path, error));
    EXPECT_EQ(error, "left alone");
    const auto f = ReadBytes(path);
    ExpectHeader(f, 2, 44100, 176400);
    EXPECT_EQ(f.size(), 44u + 176400u);
    EXPECT_EQ(Get32(f, 4), 176436u);
    EXPECT_EQ(Get32(f, 28), 176400u);
    EXPECT_EQ(Get32(f, 40), 176400u);
    // Little-endian values, left then right, exactly as given.
    EXPECT_EQ(f[44], 0x00);
    // -32768 is 0x8000, so its low byte 00 comes first.
    EXPECT_EQ(f[45], 0x80);
    // 0x1234 is written low byte first: 34 then 12.
    EXPECT_EQ(f[46], 0x34);
    EXPECT_EQ(f[47], 0x12);
    for (size_t i = 0; i < buffer.size(); ++i) {
        ASSERT_EQ(static_cast<int16_t>(Get16(f, 44 + 2 * i)), buffer[i]) << i;
    }
    // Only the target remains in the folder, with no temporary file beside it.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"song.wav"});
}

TEST(WavWriter, SampleOfAThousandFrames) {
    TempDir dir;
    Sample sample;
    // The name is not written into the file; the size checks leave no room for it.
    sample.name = "not stored";
    sample.data = Ramp(1000);
    std::string error;
    // Without a loop: the canonical header and the frames. With one: a
    // 'smpl' chunk after the data holds it, its end the last frame played.
    // A loop reaching past the data (as a module may hold) is left out.
    struct Case {
        const char* what;
        bool enabled;
        uint32_t loopEnd;
        bool loops;
    };
    for (const Case& c : {Case{"not looped", false, 20, false}, Case{"looped", true, 20, true},
                          Case{"loop past the data", true, 1200, false}}) {
        SCOPED_TRACE(c.what);
        const bool loops = c.loops;
        const std::string path = dir.File(std::string(c.what) + ".wav");
        sample.loopEnabled = c.enabled;
        // The one Sample is reused across the cases, so every loop field is set again each time.
        sample.loopStart = 10;
        sample.loopEnd = c.loopEnd;
        ASSERT_TRUE(SaveSampleAsWav(sample, path, error)) << error;
        const auto f = ReadBytes(path);
        // 1000 mono frames take 2000 bytes plus the 44-byte header; a loop adds a 68-byte 'smpl'
        // chunk (an 8-byte header and a 60-byte body).
        const size_t extra = loops ? 68 : 0;
        ASSERT_EQ(f.size(), 2044u + extra);
        EXPECT_EQ(Get32(f, 4), 2036u + extra);
        // Samples are written at 8287 Hz, with a byte rate of 8287 * 2 = 16574.
        EXPECT_EQ(Get32(f, 24), 8287u);
        EXPECT_EQ(Get32(f, 28), 16574u);
        EXPECT_EQ(Get16(f, 32), 2u);
        EXPECT_EQ(Get32(f, 40), 2000u);
        for (size_t i = 0; i < sample.data.size(); ++i) {
            ASSERT_EQ(static_cast<int16_t>(Get16(f, 44 + 2 * i)), sample.data[i]) << i;
        }
        if (loops) {
            EXPECT_EQ(std::string(f.begin() + 2044, f.begin() + 2048), "smpl");
            EXPECT_EQ(Get32(f, 2044 + 8 + 28), 1u);       // one loop
            EXPECT_EQ(Get32(f, 2044 + 8 + 36 + 8), 10u);  // start
            // loopEnd 20 is stored as 19, the last frame played.
            EXPECT_EQ(Get32(f, 2044 + 8 + 36 + 12), 19u);
        }
    }
}

TEST(WavWriter, ReplacesAnExistingFile) {
    TempDir dir;
    const std::string path = dir.File("out.wav");
    wavtest::WriteBytes(path, std::vector<uint8_t>(5000, 0xAB));
    Sample sample;
    sample.data = {1, 2, 3, 4};
    std::string error;
    ASSERT_TRUE(SaveSampleAsWav(sample, path, error)) << error;
    // 44 + 4 values * 2 = 52: the 5000-byte file is replaced entirely, not overwritten from its
    // start.
    EXPECT_EQ(ReadBytes(path).size(), 52u);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.wav"});
}

// A saved sample comes back through the reader. The file says 8287 Hz and
// the reader resamples to 8287.137 Hz, so frames drift by 1/60000 of a frame
// each, and full scale shrinks from 32768 to 32767: the values come back
// within a step or two on a smooth signal, never exactly bigger.
TEST(WavWriter, SavedSampleReadsBackUnchanged) {
    TempDir dir;
    const std::string path = dir.File("tone.wav");
    Sample sample;
    sample.data.resize(1000);
    for (size_t i = 0; i < sample.data.size(); ++i) {
        // One full sine period over the 1000 frames, peaking at +-32767.
        sample.data[i] = static_cast<int16_t>(std::lround(32767.0 * std::sin(2.0 * M_PI * i / 1000.0)));
    }
    // The most negative value must also come back as it was.
    sample.data[10] = -32768;
    std::string error;
    ASSERT_TRUE(SaveSampleAsWav(sample, path, error)) << error;
    const auto back = wavsample::LoadWavAsSample(path, error);
    ASSERT_TRUE(back.has_value()) << error;
    // The reader names the sample after the file's stem.
    EXPECT_EQ(back->name, "tone");
    EXPECT_EQ(back->data, sample.data);
}

TEST(WavWriter, RefusalsAndOpenFailures) {
    TempDir dir;
    Sample empty;
    Sample some;
    some.data = {1, 2};
    const std::vector<int16_t> stereo = {1, 2, 3, 4};
    // Several missing folders deep, so the open cannot succeed.
    const std::string missingFolder = dir.File("no/such/folder/x.wav");
    struct Case {
        const char* what;
        std::function<bool(std::string&)> save;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"empty buffer", [&](std::string& e) { return SaveStereoPcmWav({}, 44100, dir.File("a.wav"), e); },
         "No audio data to export"},
        {"rate 0", [&](std::string& e) { return SaveStereoPcmWav(stereo, 0, dir.File("a.wav"), e); },
         "Invalid sample rate"},
        {"negative rate", [&](std::string& e) { return SaveStereoPcmWav(stereo, -44100, dir.File("a.wav"), e); },
         "Invalid sample rate"},
        // rate x 4 would not fit the 32-bit byte-rate field
        {"rate too high", [&](std::string& e) { return SaveStereoPcmWav(stereo, INT_MAX, dir.File("a.wav"), e); },
         "Invalid sample rate"},
        {"empty sample", [&](std::string& e) { return SaveSampleAsWav(empty, dir.File("a.wav"), e); },
         "Sample has no audio data"},
        {"stereo into a missing folder",
         [&](std::string& e) { return SaveStereoPcmWav(stereo, 44100, missingFolder, e); },
         "Cannot open file for writing: " + missingFolder},
        {"sample into a missing folder", [&](std::string& e) { return SaveSampleAsWav(some, missingFolder, e); },
         "Cannot open file for writing: " + missingFolder},
        {"empty path", [&](std::string& e) { return SaveSampleAsWav(some, "", e); }, "Cannot open file for writing: "},
        {"path is a folder", [&](std::string& e) { return SaveStereoPcmWav(stereo, 44100, dir.path().string(), e); },
         "Cannot open file for writing: " + dir.path().string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error = "untouched";
        EXPECT_FALSE(c.save(error));
        // rfind from 0 succeeds only when error starts with the message.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;  // the system's reason may follow
        // After each case, refused or failed, the folder is still empty.
        EXPECT_TRUE(dir.Entries().empty());
    }
}

// A write that fails half-way (here: the file-size limit) reports the
// failure and leaves the old file exactly as it was, with no temporary file
// left beside it.
TEST(WavWriter, FailedWriteKeepsTheOldFile) {
    Sample sample;
    // 4000 values are 8000 bytes of data, far past the 2048-byte limit.
    sample.data = Ramp(4000);
    const std::vector<int16_t> stereo = Ramp(4000);
    struct Case {
        const char* what;
        std::function<bool(const std::string&, std::string&)> save;
    };
    const std::vector<Case> cases = {
        {"stereo", [&](const std::string& p, std::string& e) { return SaveStereoPcmWav(stereo, 44100, p, e); }},
        {"sample", [&](const std::string& p, std::string& e) { return SaveSampleAsWav(sample, p, e); }},
        {"stream",
         [&](const std::string& p, std::string& e) {
             PcmWavStreamWriter w;
             // && stops at the first failing call, so whichever step hits the limit supplies the
             // result and the error.
             return w.Open(p, 2, 44100, 4000, e) && w.Write(stereo.data(), 2000, e) &&
                    w.Write(stereo.data() + 2000, 2000, e) && w.Finish(e);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.File("keep.wav");
        // The old file is larger than the limit, but it is written before the limit is lowered.
        const std::vector<uint8_t> old(3000, 0x5A);
        wavtest::WriteBytes(path, old);
        std::string error;
        bool saved;
        bool limited;
        {
            FileSizeLimit limit(2048);
            limited = limit.Active();
            saved = c.save(path, error);
        }
        // Without a lowered limit nothing would fail, so the case is stopped instead of passing
        // vacuously.
        ASSERT_TRUE(limited) << "could not lower RLIMIT_FSIZE";
        EXPECT_FALSE(saved);
        EXPECT_EQ(error.rfind("Write error while saving " + path, 0), 0u) << error;
        EXPECT_EQ(ReadBytes(path), old);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.wav"});
    }
}

TEST(WavStreamWriter, BlockByBlockEqualsTheWholeBuffer) {
    TempDir dir;
    const std::vector<int16_t> buffer = Ramp(2 * 44100);
    std::string error;
    ASSERT_TRUE(SaveStereoPcmWav(buffer, 44100, dir.File("whole.wav"), error)) << error;

    const std::string path = dir.File("blocks.wav");
    wavtest::WriteBytes(path, {'o', 'l', 'd'});
    PcmWavStreamWriter writer;
    error = "left alone";
    // The count given to Open is the total number of interleaved values (88200 here), not frames.
    ASSERT_TRUE(writer.Open(path, 2, 44100, static_cast<uint32_t>(buffer.size()), error));
    size_t done = 0;
    // Block sizes run 1, 4, 13, 40, 121 and so on, each cut to what is left, so the writes are
    // uneven and the last one is partial.
    for (size_t block = 1; done < buffer.size(); block = block * 3 + 1) {
        const size_t n = std::min(block, buffer.size() - done);
        ASSERT_TRUE(writer.Write(buffer.data() + done, n, error));
        done += n;
        // Until Finish the old file is what the folder shows.
        EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
    ASSERT_TRUE(writer.Finish(error));
    EXPECT_EQ(error, "left alone");
    // The streamed file must equal, byte for byte, the one saved in one call.
    EXPECT_EQ(ReadBytes(path), ReadBytes(dir.File("whole.wav")));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"blocks.wav", "whole.wav"}));
}

TEST(WavStreamWriter, MonoHeader) {
    TempDir dir;
    const std::string path = dir.File("mono.wav");
    const std::vector<int16_t> values = Ramp(1000);
    PcmWavStreamWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, 1, 8287, 1000, error)) << error;
    ASSERT_TRUE(writer.Write(values.data(), values.size(), error)) << error;
    ASSERT_TRUE(writer.Finish(error)) << error;
    // 1000 mono values give 2000 data bytes.
    ExpectHeader(ReadBytes(path), 1, 8287, 2000);
}

TEST(WavStreamWriter, WrongAmountOfDataLeavesNoFile) {
    TempDir dir;
    const std::string path = dir.File("out.wav");
    const std::vector<int16_t> values = Ramp(100);
    const std::string failed = "Write error while saving " + path;

    {
        SCOPED_TRACE("fewer values than announced");
        PcmWavStreamWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Open(path, 2, 44100, 100, error));
        // 98 of the 100 announced values; Finish has to refuse.
        ASSERT_TRUE(writer.Write(values.data(), 98, error));
        EXPECT_FALSE(writer.Finish(error));
        EXPECT_EQ(error, failed);
    }
    {
        SCOPED_TRACE("more values than announced");
        PcmWavStreamWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Open(path, 2, 44100, 100, error));
        ASSERT_TRUE(writer.Write(values.data(), 60, error));
        // 60 + 60 exceeds the announced 100, so the second Write fails.
        EXPECT_FALSE(writer.Write(values.data(), 60, error));
        EXPECT_EQ(error, failed);
        error.clear();
        // After a failed Write, Finish fails too and sets the same message again.
        EXPECT_FALSE(writer.Finish(error));
        EXPECT_EQ(error, failed);
    }
    {
        SCOPED_TRACE("abandoned without Finish");
        PcmWavStreamWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Open(path, 2, 44100, 100, error));
        // The writer is destroyed without Finish.
        ASSERT_TRUE(writer.Write(values.data(), 100, error));
    }
    // None of the three attempts leaves any file behind.
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(WavStreamWriter, OpenRefusals) {
    TempDir dir;
    const std::string missingFolder = dir.File("none/x.wav");
    struct Case {
        const char* what;
        std::string path;
        int channels;
        int rate;
        uint32_t values;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no values", dir.File("a.wav"), 2, 44100, 0, "No audio data to export"},
        {"rate 0", dir.File("a.wav"), 2, 0, 100, "Invalid sample rate"},
        {"no channels", dir.File("a.wav"), 0, 44100, 100, "Invalid channel count"},
        // 2 x 0xFFFFFFFF bytes cannot be described by the 32-bit size fields
        {"more than a WAV file holds", dir.File("a.wav"), 2, 44100, 0xFFFFFFFF, "Audio data too long for a WAV file"},
        {"missing folder", missingFolder, 2, 44100, 100,
         "Cannot open file for writing: " + missingFolder + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcmWavStreamWriter writer;
        std::string error;
        EXPECT_FALSE(writer.Open(c.path, c.channels, c.rate, c.values, error));
        EXPECT_EQ(error, c.message);
        const int16_t v[2] = {0, 0};
        // After a refused Open, Write also refuses.
        EXPECT_FALSE(writer.Write(v, 2, error));
        EXPECT_TRUE(dir.Entries().empty());
    }
}

}  // namespace
