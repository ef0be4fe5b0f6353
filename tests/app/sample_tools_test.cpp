/*
 * Runs the sample tools over table rows. Each row gives a tool, an input sample with loop
 * settings, and the frames, loop settings and dirty flag expected afterward. RunCases gives every
 * row a fresh AudioBackend and AppState and applies the tool once. It also checks the document
 * revision, which tells the waveform that the data changed. Two further tests show that a tool
 * waits while another thread holds the song lock, and that tools work on an AppState made without
 * audio output.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/sample_tools.h"
#include "audio/audio_backend.h"
#include "support/song_builder.h"

namespace {

using Data = std::vector<int16_t>;

// The default is loop off with both points at 0, which is what {} stands for in the tables.
struct Loop {
    bool enabled = false;
    uint32_t start = 0;
    uint32_t end = 0;
};

struct ToolCase {
    const char* what;
    std::function<void(AppState&, Sample&)> tool;
    Data in;
    Loop loopIn;
    Data out;
    Loop loopOut;
    bool dirty;
};

// Overwrites all three loop fields from the row, so the tables, not the shared helper, decide
// them.
Sample MakeSample(const Data& data, Loop loop) {
    Sample s = enginetest::MakeSample(data);
    s.loopEnabled = loop.enabled;
    s.loopStart = loop.start;
    s.loopEnd = loop.end;
    return s;
}

void RunCases(const std::vector<ToolCase>& cases) {
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh backend and state for each row keep dirty and revision from carrying over; a
        // fresh state is expected to be at revision 0.
        AudioBackend audio;
        AppState state(&audio);
        Sample sample = MakeSample(c.in, c.loopIn);
        c.tool(state, sample);
        EXPECT_EQ(sample.data, c.out);
        EXPECT_EQ(sample.loopEnabled, c.loopOut.enabled);
        EXPECT_EQ(sample.loopStart, c.loopOut.start);
        EXPECT_EQ(sample.loopEnd, c.loopOut.end);
        EXPECT_EQ(state.doc.dirty, c.dirty);
        // The waveform learns of every change of the data.
        if (c.out != c.in) {
            EXPECT_GT(state.doc.revision, 0u);
        }
        // Revision is pinned to 0 only when neither the data nor dirty changed. Rows with equal
        // data but dirty set, like the one-frame fade-in, check no revision at all.
        if (c.out == c.in && !c.dirty) {
            EXPECT_EQ(state.doc.revision, 0u);
        }
    }
}

auto Normalize = [](AppState& s, Sample& x) { NormalizeSample(s, x); };
auto Reverse = [](AppState& s, Sample& x) { ReverseSample(s, x); };
auto Trim = [](AppState& s, Sample& x) { TrimSilenceSample(s, x, sampletools::kTrimSilenceThreshold); };
auto Amplify = [](float p) { return [p](AppState& s, Sample& x) { AmplifySample(s, x, p); }; };
auto FadeIn = [](float p) { return [p](AppState& s, Sample& x) { FadeSample(s, x, true, p); }; };
auto FadeOut = [](float p) { return [p](AppState& s, Sample& x) { FadeSample(s, x, false, p); }; };

// The largest magnitude scales to 32767 and the rest scale with it: in {1000, -2000} the -2000
// becomes -32767. -32768 counts as the peak. All-zero, full-scale and empty data stay clean.
TEST(SampleTools, Normalize) {
    RunCases({
        {"peak 2000", Normalize, {1000, -2000}, {}, {16383, -32767}, {}, true},
        {"all zeros", Normalize, {0, 0, 0}, {}, {0, 0, 0}, {}, false},
        {"holds -32768", Normalize, {-32768, 100}, {}, {-32767, 100}, {}, true},
        {"already at full scale", Normalize, {32767, -5}, {}, {32767, -5}, {}, false},
        {"empty", Normalize, {}, {}, {}, {}, false},
        {"loop points kept", Normalize, {100, 200}, {true, 0, 2}, {16384, 32767}, {true, 0, 2}, true},
    });
}

// Loop points mirror around the length: in the first row, 2..4 of 8 frames mirrors to 4..6, which
// is one word, and the expected loop widens to 4..8. With the loop off, the points stay as they
// were.
TEST(SampleTools, Reverse) {
    RunCases({
        // A loop that is on stays one a MOD file keeps: whole words within
        // the whole words stored, two at least.
        {"loop on", Reverse, {1, 2, 3, 4, 5, 6, 7, 8}, {true, 2, 4}, {8, 7, 6, 5, 4, 3, 2, 1}, {true, 4, 8}, true},
        {"loop on, odd length",
         Reverse,
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         {true, 2, 6},
         {9, 8, 7, 6, 5, 4, 3, 2, 1},
         {true, 2, 8},
         true},
        {"loop on, mirrored onto an odd frame",
         Reverse,
         {1, 2, 3, 4, 5},
         {true, 1, 3},
         {5, 4, 3, 2, 1},
         {true, 0, 4},
         true},
        {"loop off keeps loop points", Reverse, {1, 2, 3, 4, 5}, {false, 1, 3}, {5, 4, 3, 2, 1}, {false, 1, 3}, true},
        {"one frame", Reverse, {7}, {true, 0, 1}, {7}, {true, 0, 1}, false},
        {"empty", Reverse, {}, {}, {}, {}, false},
        // Loop points past the end mirror the part of the loop that exists
        // instead of wrapping around to huge values.
        {"loop end past the data",
         Reverse,
         {1, 2, 3, 4, 5, 6, 7},
         {true, 4, 9},
         {7, 6, 5, 4, 3, 2, 1},
         {true, 0, 4},
         true},
        {"whole loop past the data", Reverse, {1, 2, 3, 4}, {true, 6, 9}, {4, 3, 2, 1}, {true, 0, 4}, true},
    });
}

// By these rows, magnitudes up to 128 are silent and 129 is loud. Loop points shift left by the
// frames cut from the front and clamp to the new length: 1..6 after cutting two frames gives 0..3.
TEST(SampleTools, TrimSilence) {
    RunCases({
        // Too short to loop in a MOD file: the loop spans the stored words.
        {"both ends", Trim, {0, 50, 300, 0, -129, 100, 0}, {true, 1, 6}, {300, 0, -129}, {true, 0, 2}, true},
        {"loop off still moves points",
         Trim,
         {0, 50, 300, 0, -129, 100, 0},
         {false, 1, 6},
         {300, 0, -129},
         {false, 0, 3},
         true},
        {"only quiet values", Trim, {128, -128, 5, 0, 17}, {}, {17}, {}, true},
        {"no silent ends", Trim, {200, 0, -200}, {true, 0, 3}, {200, 0, -200}, {true, 0, 3}, false},
        {"-32768 is loud", Trim, {0, -32768, 0}, {}, {-32768}, {}, true},
        {"one frame", Trim, {3}, {}, {3}, {}, false},
        {"empty", Trim, {}, {}, {}, {}, false},
        {"loop before the kept part",
         Trim,
         {0, 0, 0, 0, 500, 600, 700, 800, 900},
         {true, 0, 2},
         {500, 600, 700, 800, 900},
         {true, 0, 4},
         true},
        // Loop points far beyond the data clamp to the new length.
        {"huge loop points",
         Trim,
         {0, 500, 600, 700, 800, 900, 1000},
         {true, 0x80000000u, 0xFFFFFFFFu},
         {500, 600, 700, 800, 900, 1000},
         {true, 2, 6},
         true},
    });
}

// Halves round away from zero: 3 at 50 percent is 1.5, giving 2, and 1 gives 1. A gain that alters
// no value leaves the document clean.
TEST(SampleTools, Amplify) {
    RunCases({
        {"200 percent clips", Amplify(200), {20000, -20000, 3}, {}, {32767, -32768, 6}, {}, true},
        {"50 percent rounds halves away from zero", Amplify(50), {3, -3, 1}, {}, {2, -2, 1}, {}, true},
        {"exactly 100", Amplify(100), {3, -3}, {}, {3, -3}, {}, false},
        {"empty", Amplify(300), {}, {}, {}, {}, false},
        {"a gain that changes no value", Amplify(100.001f), {3, -3}, {}, {3, -3}, {}, false},
    });
}

TEST(SampleTools, Fade) {
    // Fading out 50 percent of eight frames ramps the last four by 1, 2/3, 1/3 and 0, giving 1000,
    // 667, 333, 0; the fade-in mirrors this at the front.
    const Data eight(8, 1000);
    Data fifty(50, 1000);
    // In the rows below, 1 percent of 50 frames fades only the last frame to 0. The matching
    // fade-in leaves the data equal yet marks the document dirty.
    Data fiftyLastZero = fifty;
    fiftyLastZero.back() = 0;
    RunCases({
        {"fade out 50", FadeOut(50), eight, {}, {1000, 1000, 1000, 1000, 1000, 667, 333, 0}, {}, true},
        {"fade in 50", FadeIn(50), eight, {}, {0, 333, 667, 1000, 1000, 1000, 1000, 1000}, {}, true},
        {"fade in 1 percent of 50 frames", FadeIn(1), fifty, {}, fifty, {}, true},
        {"fade out 1 percent of 50 frames", FadeOut(1), fifty, {}, fiftyLastZero, {}, true},
        {"below 1 percent counts as 1", FadeOut(0.2f), fifty, {}, fiftyLastZero, {}, true},
        {"above 100 counts as 100", FadeIn(250), {1000, 1000, 1000}, {}, {0, 500, 1000}, {}, true},
        {"loop points kept", FadeIn(100), {1000, 1000}, {true, 0, 2}, {0, 1000}, {true, 0, 2}, true},
        {"empty", FadeIn(50), {}, {}, {}, {}, false},
    });
}

// Every change of a sample happens under the song lock: while another
// thread holds it, a tool cannot finish.
TEST(SampleTools, ChangeUnderTheSongLock) {
    AudioBackend audio;
    AppState state(&audio);
    Sample sample = enginetest::MakeSample({0, 0, 100, 200, 0});
    std::unique_lock<std::mutex> held(audio.mutex);
    std::atomic<bool> done{false};
    std::thread ui([&] {
        TrimSilenceSample(state, sample, sampletools::kTrimSilenceThreshold);
        done = true;
    });
    // The sleep gives the thread time to run; done still being false means the tool did not finish
    // while the lock was held.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done.load());
    held.unlock();
    ui.join();
    // Trim drops the quiet 0, 0 and 100 and the trailing 0, leaving {200}.
    EXPECT_EQ(sample.data, (Data{200}));
}

TEST(SampleTools, WorkWithoutAudioOutput) {
    AppState state;
    Sample sample = enginetest::MakeSample({1, 2, 3});
    // {1, 2, 3} reverses to {3, 2, 1} and then doubles to {6, 4, 2}, with no backend at all.
    ReverseSample(state, sample);
    AmplifySample(state, sample, 200);
    EXPECT_EQ(sample.data, (Data{6, 4, 2}));
    EXPECT_TRUE(state.doc.dirty);
}

}  // namespace
