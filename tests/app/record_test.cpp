// Recording a sample: the recorder fed by a fake source, the capture thread
// against a sound system of the test's that hangs, and the whole capture
// path against a PulseAudio server the test starts itself (a null sink whose
// monitor is recorded while a known tone plays into it).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/capture_device.h"
#include "audio/recorder.h"
#include "formats/wav_sample.h"
#include "support/fake_capture.h"
#include "support/temp_dir.h"

namespace {

constexpr double kC3Rate = 8287.136915887852;

// Interleaved frames of a sine at `hz` in every channel.
std::vector<float> Tone(double hz, int rate, int channels, size_t frames, size_t from = 0) {
    std::vector<float> v(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        const auto x =
            static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(from + i) / rate));
        for (int c = 0; c < channels; ++c) v[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = x;
    }
    return v;
}

// Frequency from rising zero crossings over the middle of a sample.
double Frequency(const std::vector<int16_t>& data, double rate) {
    const size_t edge = data.size() / 5;
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (size_t i = edge + 1; i + edge < data.size(); ++i) {
        if (data[i - 1] < 0 && data[i] >= 0) {
            const double at = static_cast<double>(i - 1) + -data[i - 1] / static_cast<double>(data[i] - data[i - 1]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

TEST(Recorder, ATakeBecomesASampleThroughTheImportChoices) {
    Recorder recorder;
    const soundimport::ImportChoices choices;
    recorder.Begin(2, 48000, choices);
    // Blocks as a device delivers them.
    for (size_t done = 0; done < 48000; done += 480) {
        const std::vector<float> block = Tone(1000.0, 48000, 2, 480, done);
        recorder.Push(block.data(), 480);
    }
    EXPECT_NEAR(recorder.Seconds(), 1.0, 1e-9);
    EXPECT_NEAR(recorder.TakePeak(), 0.5f, 0.01f);
    EXPECT_EQ(recorder.TakePeak(), 0.0f) << "the peak starts over once read";
    const DecodedSound take = recorder.Take();
    EXPECT_EQ(recorder.Frames(), 0u);
    std::string error;
    const auto sample = SampleFromRecording(take, choices, error);
    ASSERT_TRUE(sample.has_value()) << error;
    EXPECT_EQ(sample->name, "Recording");
    EXPECT_EQ(sample->data.size(), 8288u);
    EXPECT_NEAR(Frequency(sample->data, kC3Rate), 1000.0, 1.0);

    // Nothing recorded: a reason, no sample.
    recorder.Begin(1, 44100, choices);
    EXPECT_FALSE(SampleFromRecording(recorder.Take(), choices, error).has_value());
    EXPECT_EQ(error, "Nothing was recorded");
}

// The recorder never holds more than the longest sample: the rest is
// dropped and it says it is full.
TEST(Recorder, StopsTakingAtTheLongestSample) {
    for (const auto at : {soundimport::ImportPitch::kC3, soundimport::ImportPitch::kC4}) {
        Recorder recorder;
        soundimport::ImportChoices choices;
        choices.at = at;
        recorder.Begin(1, 44100, choices);
        const std::vector<float> block(44100, 0.25f);
        for (int i = 0; i < 20 && !recorder.Full(); ++i) recorder.Push(block.data(), 44100);
        EXPECT_TRUE(recorder.Full());
        recorder.Push(block.data(), 44100);  // nothing more goes in
        std::string error;
        const auto sample = SampleFromRecording(recorder.Take(), choices, error);
        ASSERT_TRUE(sample.has_value()) << error;
        EXPECT_LE(sample->data.size(), kMaxSampleFrames);
        EXPECT_GE(sample->data.size(), kMaxSampleFrames - 4);
    }
}

// What the Record window would see, waiting for the capture thread's
// answer (within a limit: the frame loop never waits).
void Answered(CaptureDevice& capture) {
    ASSERT_TRUE(capture.WaitForAnswer(10.0));
    capture.Poll();
}

// Polls as the window does each frame until the capture thread has waited on
// the server for kNotAnsweringSeconds (within a limit).
bool TurnsNotAnswering(CaptureDevice& capture) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        capture.Poll();
        if (capture.NotAnswering()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Waits (within a limit) until the recorder holds `frames` at least.
bool Holds(const Recorder& recorder, uint64_t frames) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (recorder.Frames() < frames && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return recorder.Frames() >= frames;
}

class CaptureThread : public ::testing::Test {
protected:
    capturetest::FakeCaptureServer server;
    Recorder recorder;  // before the device that pushes into it
    CaptureDevice capture{capturetest::FakeCapture(server)};
    const soundimport::ImportChoices choices;
};

// A server that hangs while the device records and is stopped: Stop returns
// at once with the take (nothing the hung device delivers after joins it),
// the window is told the input is not answering, a start meanwhile waits
// and can be called off, and the program's end does not wait.
TEST_F(CaptureThread, AHungServerKeepsNothingWaitingAndAStoppedTakeIsKept) {
    capture.List();
    capture.Probe("");
    Answered(capture);
    ASSERT_TRUE(capture.Listed());
    ASSERT_EQ(capture.Inputs().size(), 1u);
    EXPECT_TRUE(capture.Probed(""));
    EXPECT_TRUE(capture.ProbeProblem().empty()) << capture.ProbeProblem();

    capture.Start("", recorder, choices);
    EXPECT_TRUE(capture.Starting()) << "the recorder is the capture thread's until it answers";
    Answered(capture);
    ASSERT_TRUE(capture.Recording());
    EXPECT_FALSE(capture.Starting());
    ASSERT_TRUE(Holds(recorder, 10 * capturetest::FakeCaptureServer::kBlockFrames));

    server.Hang(true);
    EXPECT_TRUE(capture.Stop()) << "the take is the caller's at once";
    ASSERT_TRUE(server.SomeCallWaits()) << "closing the device waits on the server";
    const DecodedSound take = recorder.Take();
    EXPECT_GE(take.Frames(), 10u * capturetest::FakeCaptureServer::kBlockFrames);
    EXPECT_EQ(take.Frames() % capturetest::FakeCaptureServer::kBlockFrames, 0u) << "whole blocks only";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(recorder.Frames(), 0u) << "the device still calling back adds nothing once stopped";
    EXPECT_FALSE(capture.Recording());

    ASSERT_TRUE(TurnsNotAnswering(capture));
    EXPECT_TRUE(capture.Busy()) << "the window is drawn again until the answer comes";
    // Record again: it waits behind the hung call, and Stop calls it off.
    capture.Start("", recorder, choices);
    capture.Poll();
    EXPECT_TRUE(capture.Starting());
    EXPECT_FALSE(capture.Stop()) << "nothing recorded; the recorder is still lent";

    server.Hang(false);
    Answered(capture);
    EXPECT_FALSE(capture.NotAnswering());
    EXPECT_FALSE(capture.Starting());
    EXPECT_FALSE(capture.Recording());
    EXPECT_TRUE(capture.TakeError().empty());
    const std::vector<std::string> calls = server.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start"), 1) << "the start called off never started";

    // The end, a start waiting on the hung server.
    server.Hang(true);
    capture.Start("", recorder, choices);
    ASSERT_TRUE(server.SomeCallWaits());
    EXPECT_FALSE(capture.Shutdown(0.1)) << "the capture thread waits on the server";
    server.Hang(false);
    EXPECT_TRUE(capture.Shutdown(10.0));
    EXPECT_EQ(server.Calls().back(), "close") << "what opened meanwhile is closed";
}

// What cannot record is said: before Record (the probe) and after it (the
// start's error, once).
TEST_F(CaptureThread, AnInputThatCannotRecordSaysWhy) {
    struct Case {
        const char* what;
        std::vector<AudioDeviceInfo> inputs;
        std::string openError;
        std::string probeProblem;
    };
    const std::string refused = "No input device: the default audio input cannot be opened.";
    for (const Case& c : {Case{"no inputs", {}, "", "No input device: there is no recording device to record from."},
                          Case{"refused", {AudioDeviceInfo{"Fake input", 0}}, refused, refused}}) {
        {
            std::lock_guard lock(server.mutex);
            server.inputs = c.inputs;
            server.openError = c.openError;
        }
        capture.List();
        capture.Probe("");
        Answered(capture);
        EXPECT_TRUE(capture.Probed("")) << c.what;
        EXPECT_FALSE(capture.Probed("Other")) << c.what;
        EXPECT_EQ(capture.ProbeProblem(), c.probeProblem) << c.what;
    }
    capture.Start("", recorder, choices);
    Answered(capture);
    EXPECT_FALSE(capture.Recording());
    EXPECT_FALSE(capture.Starting());
    EXPECT_EQ(capture.TakeError(), refused);
    EXPECT_TRUE(capture.TakeError().empty()) << "said once";
}

// A private PulseAudio server with a null sink and no hardware, as this
// user; stopped with the test.
class PulseServer {
public:
    explicit PulseServer(const TempDir& dir) : runtime_(dir.File("run")), home_(dir.File("home")) {
        const std::string command =
            "mkdir -p '" + runtime_ + "' '" + home_ + "' && XDG_RUNTIME_DIR='" + runtime_ + "' HOME='" + home_ +
            "' pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes "
            "-L 'module-null-sink sink_name=orvane_test' "
            "-L 'module-native-protocol-unix socket=" +
            runtime_ + "/native auth-anonymous=1' >/dev/null 2>&1 & echo $! > '" + runtime_ + ".pid'";
        if (std::system(command.c_str()) != 0) return;
        server_ = "unix:" + runtime_ + "/native";
        for (int i = 0; i < 100; ++i) {
            if (Run("pactl list short sinks 2>/dev/null | grep -q orvane_test") == 0) {
                up_ = Run("pactl set-default-source orvane_test.monitor && pactl set-default-sink orvane_test") == 0;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~PulseServer() { std::system(("kill $(cat '" + runtime_ + ".pid') 2>/dev/null").c_str()); }
    bool Up() const { return up_; }
    int Run(const std::string& command) const {
        const int raw = std::system(("export PULSE_SERVER='" + server_ + "'; " + command).c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    const std::string& Server() const { return server_; }

private:
    std::string runtime_;
    std::string home_;
    std::string server_;
    bool up_ = false;
};

TEST(Recording, ATonePlayedIntoAPulseAudioNullSinkIsRecordedAtItsPitch) {
#if defined(__SANITIZE_THREAD__)
    // The sound server's client library runs threads of its own that
    // ThreadSanitizer cannot see into.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    if (std::system("command -v pulseaudio >/dev/null && command -v paplay >/dev/null") != 0) {
        GTEST_SKIP() << "pulseaudio is not installed (scripts/install-deps.sh installs it)";
    }
    TempDir dir;
    PulseServer pulse(dir);
    ASSERT_TRUE(pulse.Up()) << "the private PulseAudio server did not start";
    ::setenv("PULSE_SERVER", pulse.Server().c_str(), 1);

    // Five seconds of 1 kHz, played while two are recorded.
    std::vector<int16_t> tone;
    for (const float v : Tone(1000.0, 44100, 2, 5 * 44100)) tone.push_back(static_cast<int16_t>(v * 32767));
    std::string error;
    ASSERT_TRUE(wavsample::SaveStereoPcmWav(tone, 44100, dir.File("tone.wav"), error)) << error;
    pulse.Run("paplay '" + dir.File("tone.wav") + "' >/dev/null 2>&1 &");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));

    Recorder recorder;
    CaptureDevice capture;
    const soundimport::ImportChoices choices;
    capture.List();
    Answered(capture);
    ASSERT_FALSE(capture.Inputs().empty());
    capture.Start("", recorder, choices);
    Answered(capture);
    ASSERT_TRUE(capture.Recording()) << capture.TakeError();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    ASSERT_TRUE(capture.Stop());
    ASSERT_TRUE(capture.Shutdown(10.0));
    ::unsetenv("PULSE_SERVER");
    // The server's buffering and start take part of the time.
    EXPECT_GT(recorder.Seconds(), 0.2);
    const auto sample = SampleFromRecording(recorder.Take(), choices, error);
    ASSERT_TRUE(sample.has_value()) << error;
    EXPECT_NEAR(Frequency(sample->data, kC3Rate), 1000.0, 2.0);
    int peak = 0;
    for (const int16_t v : sample->data) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_GT(peak, 8000) << "the tone, not silence";
}

}  // namespace
