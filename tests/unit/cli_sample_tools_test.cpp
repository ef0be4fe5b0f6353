// orvane-cli's sample tool options and render --pattern / --orders, run as
// the program itself.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/mod_loader.h"
#include "formats/wav_sample.h"
#include "song/sample_tools.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"

namespace {

// Holds one run of the tool: its exit code, or -1 when it did not exit normally, and the full text
// it wrote to standard output and standard error.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Fixture whose TempDir gives each test its own folder. Run, WriteTone and Read all write or find
// their files there, so no two tests share inputs or outputs.
class CliToolsTest : public ::testing::Test {
protected:
    // Builds one shell command from ORVANE_CLI_PATH and args, sends the two streams into files in
    // the test folder, runs it through std::system and reads both files back. Only the tool path
    // and the two capture files are quoted here; args goes in as given, so callers single-quote
    // every path they put in it.
    RunResult Run(const std::string& args) {
        const std::string outPath = dir.File("stdout.txt");
        const std::string errPath = dir.File("stderr.txt");
        const std::string command =
            std::string("'") + ORVANE_CLI_PATH + "' " + args + " >'" + outPath + "' 2>'" + errPath + "'";
        const int raw = std::system(command.c_str());
        RunResult r;
        // std::system returns a wait status, not an exit code. WIFEXITED is false when the shell
        // or the tool died of a signal, and that case is reported as -1 so it never matches an
        // expected status.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        const std::vector<uint8_t> o = ReadBytes(outPath);
        const std::vector<uint8_t> e = ReadBytes(errPath);
        r.out.assign(o.begin(), o.end());
        r.err.assign(e.begin(), e.end());
        return r;
    }

    // A 440 Hz tone of a second at 44.1 kHz with an offset, as a WAV file.
    std::string WriteTone() {
        // The frames are interleaved stereo: each computed value is pushed and then pushed again
        // as the right channel. 44100 iterations give 88200 values, one second with both channels
        // the same.
        std::vector<int16_t> frames;
        for (int i = 0; i < 44100; ++i) {
            // 6.283185307 * 440 / 44100 is the phase step per frame for 440 Hz. The constant 2000
            // lifts the whole wave, so it peaks at 14000 and dips to -10000; --dc later has this
            // offset to take away.
            frames.push_back(static_cast<int16_t>(std::lround(2000 + 12000 * std::sin(i * 6.283185307 * 440 / 44100))));
            frames.push_back(frames.back());
        }
        std::string error;
        // EXPECT instead of ASSERT, because the helper returns a path. A failed save still fails
        // the test, and the run that follows fails on the missing file.
        EXPECT_TRUE(wavsample::SaveStereoPcmWav(frames, 44100, dir.File("tone.wav"), error)) << error;
        return dir.File("tone.wav");
    }

    // Loads a WAV the tool wrote. On failure it marks the test failed but still returns an empty
    // Sample, so the caller's later checks fail too instead of crashing.
    Sample Read(const std::string& path) {
        std::string error;
        std::optional<Sample> s = wavsample::LoadWavAsSample(path, error);
        EXPECT_TRUE(s.has_value()) << error;
        return s.value_or(Sample{});
    }

    TempDir dir;
};

// Status 2 is for a value whose form the option parser rejects. Status 1 is for a well-formed
// value that does not fit this sample. The one-second tone imports as a sample of 8288 frames,
// which gives the 4144 Hz limit (half of 8288) and the resample limit: 8288 * 16 = 132608 frames,
// above the 131070 a MOD file holds.
TEST_F(CliToolsTest, BadValuesAreOneLineNamingTheOption) {
    struct Case {
        const char* args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"--resample 0", 2, "--resample takes a ratio above 0, up to 16, not '0'"},
        {"--resample 17", 2, "--resample takes a ratio above 0, up to 16, not '17'"},
        {"--resample", 2, "--resample takes a ratio above 0, up to 16"},
        {"--lowpass -5", 2, "--lowpass takes a frequency in Hz above 0, not '-5'"},
        {"--highpass 1e3", 2, "--highpass takes a frequency in Hz above 0, not '1e3'"},
        {"--bandpass 3000:1000", 2, "--bandpass takes LOW:HIGH in Hz, LOW below HIGH, not '3000:1000'"},
        {"--bandpass 300", 2, "--bandpass takes LOW:HIGH in Hz, LOW below HIGH, not '300'"},
        {"--bits 16", 2, "--bits takes a whole number from 1 to 15, not '16'"},
        {"--loop 10:10", 2, "--loop takes START:END in frames, START below END, not '10:10'"},
        {"--loop a:b", 2, "--loop takes START:END in frames, START below END, not 'a:b'"},
        {"--crossfade 0", 2, "--crossfade takes milliseconds above 0, up to 10000, not '0'"},
        {"--lowpass 4200", 1, "--lowpass: the frequency must lie below 4144 Hz, half the sample's rate"},
        // A frequency has no bound of its own: any too high is the same error.
        {"--lowpass 100000", 1, "--lowpass: the frequency must lie below 4144 Hz, half the sample's rate"},
        {"--lowpass 100001", 1, "--lowpass: the frequency must lie below 4144 Hz, half the sample's rate"},
        {"--highpass 123456789012345678901234567890", 1,
         "--highpass: the frequency must lie below 4144 Hz, half the sample's rate"},
        {"--bandpass 100:5000", 1, "--bandpass: the frequency must lie below 4144 Hz, half the sample's rate"},
        {"--loop 0:9000", 1, "--loop: the sample has 8288 frames, not 9000"},
        {"--crossfade 10", 1, "--crossfade: the sample has no loop (give --loop)"},
        {"--loop 0:2000 --crossfade 10", 1,
         "--crossfade: the loop starts at the first frame, with nothing before it to fade from"},
        {"--zero-snap", 1, "--zero-snap: the sample has no loop (give --loop)"},
        {"--resample 16", 1,
         "--resample: Resampling would make the sample 132608 frames long; a MOD file holds 131070."},
    };
    // One tone file serves every case, and every case writes to the same o.wav.
    const std::string tone = WriteTone();
    for (const Case& c : cases) {
        // Both paths are single-quoted because Run pastes args into the shell command unchanged.
        const RunResult r = Run("sample '" + tone + "' '" + dir.File("o.wav") + "' " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err, std::string("orvane-cli: ") + c.message + "\n") << c.args;
        // Every case targets the same o.wav and every case is refused, so an empty read here means
        // no case wrote that file.
        EXPECT_TRUE(ReadBytes(dir.File("o.wav")).empty()) << c.args << ": a refused tool writes nothing";
    }
    // a.mod does not exist, so this message shows that --pattern and --orders are checked by form
    // before any input is opened.
    const RunResult patterns = Run("render a.mod b.wav --pattern x");
    EXPECT_EQ(patterns.err, "orvane-cli: --pattern takes a pattern number from 0 to 255, not 'x'\n");
    const RunResult orders = Run("render a.mod b.wav --orders 3-1");
    EXPECT_EQ(orders.err, "orvane-cli: --orders takes A-B, order steps from A to B, not '3-1'\n");
}

// A loop shorter than the distance between zero crossings has no loop left
// once both points are snapped: refused with the reason, as the program's
// "Snap to zero" refuses it, whether the loop was given or came with the
// file; a loop the crossings leave is kept.
TEST_F(CliToolsTest, ZeroSnapRefusesALoopItWouldLeaveEmpty) {
    // Two cycles of a sine of 40 frames: crossings at frames 20, 40 and 60.
    Sample cycle;
    // The (i + 0.5) shift keeps every frame off an exact zero. With a period of 40, the sign
    // changes between frames 19 and 20, 39 and 40, and 59 and 60: the crossings the cases count as
    // 20, 40 and 60.
    for (int i = 0; i < 80; ++i) {
        cycle.data.push_back(static_cast<int16_t>(std::lround(10000 * std::sin((i + 0.5) * 6.283185307 / 40))));
    }
    std::string error;
    // cycle.wav carries no loop. looped.wav stores loop 10..20 in the file itself, so the third
    // case snaps a loop that came with the input and not from --loop.
    ASSERT_TRUE(wavsample::SaveSampleAsWav(cycle, dir.File("cycle.wav"), error)) << error;
    Sample looped = cycle;
    looped.loopEnabled = true;
    looped.loopStart = 10;
    looped.loopEnd = 20;
    ASSERT_TRUE(wavsample::SaveSampleAsWav(looped, dir.File("looped.wav"), error)) << error;
    struct Case {
        const char* in;
        const char* args;
        int status;
        std::optional<std::pair<uint32_t, uint32_t>> loop;  // written, when the status is 0
    };
    // Snapping 10:20 or 0:4 leaves no loop between the snapped ends, and the file's own 10..20
    // loop fails the same way. Snapping 18:42 moves the ends to the crossings at 20 and 40: one
    // whole cycle, which is kept.
    const Case cases[] = {
        {"cycle.wav", "--loop 10:20 --zero-snap", 1, std::nullopt},
        {"cycle.wav", "--loop 0:4 --zero-snap", 1, std::nullopt},
        {"looped.wav", "--zero-snap", 1, std::nullopt},
        {"cycle.wav", "--loop 18:42 --zero-snap", 0, std::pair<uint32_t, uint32_t>{20, 40}},
    };
    for (const Case& c : cases) {
        const std::string out = dir.File("snapped.wav");
        // Deleted before each run. A refused case must leave no file, and a file left by an
        // earlier accepted case would otherwise look like this case's output.
        std::remove(out.c_str());
        const RunResult r = Run("sample '" + dir.File(c.in) + "' '" + out + "' " + c.args);
        EXPECT_EQ(r.status, c.status) << c.in << " " << c.args;
        if (c.status != 0) {
            EXPECT_EQ(r.err, "orvane-cli: --zero-snap: no zero crossings leave a loop here\n") << c.args;
            EXPECT_TRUE(ReadBytes(out).empty()) << c.args;
            continue;
        }
        const Sample written = Read(out);
        // Only an accepted case gets here, and its written file must still carry a loop, at
        // exactly the snapped points.
        ASSERT_TRUE(SampleLoops(written)) << c.args;
        EXPECT_EQ(std::pair(written.loopStart, written.loopEnd), *c.loop) << c.args;
    }
}

TEST_F(CliToolsTest, TheUsageNamesEveryToolAndPassageOption) {
    const RunResult r = Run("--help");
    ASSERT_EQ(r.status, 0);
    // Each tool and passage option must appear in --help together with its argument name. The
    // phrase "whatever the order given" checks that the usage also says the tools run in a fixed
    // order.
    for (const char* option : {"--resample RATIO", "--dc", "--highpass HZ", "--lowpass HZ", "--bandpass LOW:HIGH",
                               "--bits N", "--loop START:END", "--zero-snap", "--crossfade MS", "--tune", "--pattern N",
                               "--orders A-B", "whatever the order given"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

// The tools run in their fixed order whatever the order given: the loop is
// set on the resampled frames, then crossfaded; --tune prints the pitch.
TEST_F(CliToolsTest, ToolsRunInTheirOrderAfterTheImport) {
    const std::string tone = WriteTone();
    const std::string out = dir.File("out.wav");
    // The options are listed roughly in reverse of how they run. The result should still show
    // resampling first, the loop set on the resampled frames, then the snap and the crossfade.
    const RunResult r = Run("sample '" + tone + "' '" + out +
                            "' --tune --crossfade 5 --zero-snap --loop 1000:3001 --bits 12 --lowpass 3000 --dc "
                            "--resample 2");
    ASSERT_EQ(r.status, 0) << r.err;
    // 440 Hz made twice as long plays at 220 Hz, an A, in tune.
    ASSERT_EQ(r.out.rfind("pitch ", 0), 0u) << r.out;
    // 1200 * log2(f / 220) is the distance from 220 Hz in cents, and it must be under 5. substr(6)
    // skips the "pitch " prefix checked just above.
    EXPECT_LT(std::abs(1200.0 * std::log2(std::stod(r.out.substr(6)) / 220.0)), 5.0) << r.out;
    EXPECT_NE(r.out.find("; finetune 0 ("), std::string::npos) << r.out;
    const Sample sample = Read(out);
    // --resample 2 doubles the one-second tone, which imported at about 8287 frames, to about
    // 16574 frames.
    EXPECT_NEAR(static_cast<double>(sample.data.size()), 2 * 8287.0, 2.0);
    ASSERT_TRUE(sample.loopEnabled);
    EXPECT_NEAR(sample.loopStart, 1000.0, 20.0);
    EXPECT_NEAR(sample.loopEnd, 3002.0, 20.0);
    // The loop start must already sit where NearestZeroCrossing would move it, which shows
    // --zero-snap ran after --loop.
    EXPECT_EQ(sampletools::NearestZeroCrossing(sample.data, sample.loopStart, true), sample.loopStart);
    double mean = 0.0;
    for (int16_t v : sample.data) mean += v;
    // At 12 bits the low 4 of 16 bits are zero, so every value is a multiple of 16. Only frames
    // before the loop start are checked, because the crossfade rewrites the frames at the loop's
    // end.
    for (uint32_t i = 0; i < sample.loopStart; ++i) ASSERT_EQ(sample.data[i] % 16, 0) << i << ": 12 bits";
    // The tone carried an offset of 2000. After --dc the mean over all frames must be within 20 of
    // zero.
    EXPECT_NEAR(mean / static_cast<double>(sample.data.size()), 0.0, 20.0);
    // The crossfade: the last frame of the loop is the one before its start.
    EXPECT_EQ(sample.data[sample.loopEnd - 1], sample.data[sample.loopStart - 1]);
}

TEST_F(CliToolsTest, RenderAPatternOrOrderStepsOnce) {
    // Four channels and two patterns. Pattern 1 breaks at row 9, so it plays 10 rows. The order
    // list 0, 1, 0 plays pattern 0 on both sides of pattern 1.
    enginetest::SongBuilder b(4, 2, 64);
    b.Instrument(1, enginetest::Looped(enginetest::SineSample(64, 32.0, 20000), 0, 64));
    b.Set(0, 0, 0, enginetest::C(enginetest::kC3, 1));
    b.Set(1, 0, 1, enginetest::C(enginetest::kC3, 1));
    b.Set(1, 9, 2, enginetest::C(0, 0, 0xD, 0));
    b.Orders({0, 1, 0});
    std::string error;
    ASSERT_TRUE(modloader::SaveModFile(b.Build(), dir.File("song.mod"), error)) << error;
    // One row at the default speed 6 and 125 BPM is 6 ticks of 882 frames: 5292 frames.
    const uint64_t row = 6 * 882;
    struct Case {
        const char* option;
        uint64_t rows;
    };
    // --pattern 0 plays 64 rows and --pattern 1 plays 10. --orders 0-1 plays 64 + 10 = 74 rows,
    // and so does --orders 1-2, which plays 10 + 64.
    const Case cases[] = {{"--pattern 0", 64}, {"--pattern 1", 10}, {"--orders 0-1", 74}, {"--orders 1-2", 74}};
    for (const Case& c : cases) {
        const RunResult r = Run("render '" + dir.File("song.mod") + "' '" + dir.File("p.wav") + "' " + c.option);
        ASSERT_EQ(r.status, 0) << c.option << ": " << r.err;
        // The file is a 44-byte header plus 4 bytes per frame. For --pattern 1 that is 44 + 4 * 10
        // * 5292 = 211724 bytes.
        EXPECT_EQ(ReadBytes(dir.File("p.wav")).size(), 44 + 4 * c.rows * row) << c.option;
    }
    struct Refused {
        const char* args;
        int status;
        const char* message;
    };
    // Both values are well formed but lie outside this two-pattern, three-step song, so the status
    // is 1, not 2.
    const Refused refused[] = {
        {"--pattern 2", 1, "orvane-cli: --pattern: The song has no pattern 2 (it has 2)\n"},
        {"--orders 1-3", 1, "orvane-cli: --orders: The song has order steps 0 to 2, not 1-3\n"},
    };
    for (const Refused& c : refused) {
        const RunResult r = Run("render '" + dir.File("song.mod") + "' '" + dir.File("p.wav") + "' " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err, c.message) << c.args;
    }
    // A passage cannot be combined with --once, with --stems, or with the other kind of passage.
    // These pairs are refused as usage errors, status 2.
    for (const char* args : {"--pattern 0 --once", "--orders 0-1 --stems", "--pattern 0 --orders 0-1"}) {
        const RunResult r = Run("render '" + dir.File("song.mod") + "' '" + dir.File("p.wav") + "' " + args);
        EXPECT_EQ(r.status, 2) << args;
    }
}

}  // namespace
