// MIDI input against a JACK server the test starts itself (dummy driver, a
// name of its own): while it runs the status names the JACK port; once it
// has ended, the status no longer does. The JACK client name is left to the
// audio output and taken back; and a JACK server that hangs (stopped) while
// the input closes its port there, or opens one, keeps neither the frame
// loop's calls nor the program's end waiting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "audio/midi_input.h"

namespace {

// A jackd of its own; `pid` is 0 when it could not start.
struct JackServer {
    explicit JackServer(const std::string& name) {
        pid = ::fork();
        if (pid == 0) {
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            ::execlp("jackd", "jackd", "-r", "-n", name.c_str(), "-d", "dummy", "-r", "44100", "-p", "512",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~JackServer() { Stop(); }
    void Stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGCONT);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = 0;
    }
    pid_t pid = 0;
};

bool NamesJack(const midi::Input& input) { return input.StatusText().find("(JACK)") != std::string::npos; }

class MidiInput : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = "orvane-midi-test-" + std::to_string(::getpid());
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        server = std::make_unique<JackServer>(name);
        ASSERT_GT(server->pid, 0);
    }
    // The next look at the devices, as the frame loop asks for it every
    // kPollSeconds, waited for (the frame loop never waits) and taken in.
    midi::InputNews Look() {
        now += midi::Input::kPollSeconds;
        midi::InputNews news = input.Poll(now);
        EXPECT_TRUE(input.WaitForAnswer(10.0));
        const midi::InputNews taken = input.Poll(now);
        news.connectionEnded |= taken.connectionEnded;
        news.openAnswered |= taken.openAnswered;
        return news;
    }
    // Opens the input once the server is up (it takes a moment): false when
    // it never is.
    bool ListeningOnJack() {
        input.Open();
        for (int i = 0; i < 50 && !NamesJack(input); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Look();
        }
        return NamesJack(input);
    }

    std::unique_ptr<JackServer> server;
    midi::Input input;
    double now = 0.0;
};

TEST_F(MidiInput, TheStatusStopsNamingJackOnceItsServerEnded) {
    if (!ListeningOnJack()) GTEST_SKIP() << "jackd cannot start here";
    server->Stop();
    Look();
    EXPECT_EQ(input.StatusText().find("(JACK)"), std::string::npos) << input.StatusText();
    EXPECT_EQ(input.StatusText().find("orvane:"), std::string::npos) << input.StatusText();
}

// One JACK client of the name: the audio output's thread has the input let
// go of its own before it opens one, and the input listens there again once
// the output holds none.
TEST_F(MidiInput, TheJackClientNameIsLeftToTheAudioOutputAndTakenBack) {
    if (!ListeningOnJack()) GTEST_SKIP() << "jackd cannot start here";
    bool left = false;
    std::thread output([&] { left = input.LeaveJackToOutput(true, 10.0); });
    output.join();
    EXPECT_TRUE(left) << "the input's JACK port is closed when it returns";
    Look();
    EXPECT_FALSE(NamesJack(input)) << input.StatusText();
    Look();
    EXPECT_FALSE(NamesJack(input)) << "the next look does not take the name again: " << input.StatusText();

    output = std::thread([&] { input.LeaveJackToOutput(false, 10.0); });
    output.join();
    Look();
    EXPECT_TRUE(NamesJack(input)) << input.StatusText();
}

// The JACK server stopped (SIGSTOP) while the input closes its port there:
// the frame loop's calls return, the status says the server is not
// answering, and the end does not wait for it. Continued, it answers again.
TEST_F(MidiInput, AHungJackServerKeepsNoCallerWaiting) {
    if (!ListeningOnJack()) GTEST_SKIP() << "jackd cannot start here";
    ASSERT_EQ(::kill(server->pid, SIGSTOP), 0);
    midi::MessageQueue audioPort;
    input.UseJackAudioPort(&audioPort);  // the MIDI thread closes its JACK client: it waits on the server
    bool told = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!told && std::chrono::steady_clock::now() < deadline) {
        now += midi::Input::kPollSeconds;  // a look asked for each time, as every 1.5 s
        told = input.Poll(now).notAnswering;
        EXPECT_TRUE(input.Drain().empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(told);
    EXPECT_TRUE(input.NotAnswering());
    EXPECT_EQ(input.StatusText().rfind(midi::Input::kNotAnsweringText, 0), 0u) << input.StatusText();
    EXPECT_FALSE(input.Shutdown(0.1)) << "the MIDI thread waits on the server";

    ASSERT_EQ(::kill(server->pid, SIGCONT), 0);
    EXPECT_TRUE(input.Shutdown(10.0));
    EXPECT_TRUE(input.Poll(now).answersAgain);
    EXPECT_EQ(input.StatusText().find(midi::Input::kNotAnsweringText), std::string::npos) << input.StatusText();
}

// The program started while the JACK server hangs: the input's JACK client
// waits on it from the start, and neither the frame loop's wishes nor its
// Poll wait with it; the end does not either. Continued, it answers again.
TEST_F(MidiInput, AnInputOpenedWhileTheJackServerHangsKeepsNoCallerWaiting) {
    if (!ListeningOnJack()) GTEST_SKIP() << "jackd cannot start here";
    ASSERT_EQ(::kill(server->pid, SIGSTOP), 0);
    midi::Input later;
    const auto started = std::chrono::steady_clock::now();
    later.Open();
    later.Choose(midi::kNoDevice);
    bool told = false;
    double at = 0.0;
    const auto deadline = started + std::chrono::seconds(10);
    while (!told && std::chrono::steady_clock::now() < deadline) {
        at += midi::Input::kPollSeconds;
        told = later.Poll(at).notAnswering;
        EXPECT_TRUE(later.Drain().empty());
        EXPECT_FALSE(later.Pending());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(told);
    EXPECT_TRUE(later.AnswerPending()) << "the open is not answered while the server hangs";
    EXPECT_EQ(later.StatusText().rfind(midi::Input::kNotAnsweringText, 0), 0u) << later.StatusText();
    EXPECT_FALSE(later.Shutdown(0.1)) << "the MIDI thread waits on the server";

    ASSERT_EQ(::kill(server->pid, SIGCONT), 0);
    EXPECT_TRUE(later.Shutdown(10.0));
    EXPECT_TRUE(later.Poll(at).answersAgain);
}

}  // namespace
