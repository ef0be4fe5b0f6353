// MIDI input against a JACK server the test starts itself (dummy driver, a
// name of its own): while it runs the status names the JACK port; once it
// has ended, the status no longer does.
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
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = 0;
    }
    pid_t pid = 0;
};

TEST(MidiInput, TheStatusStopsNamingJackOnceItsServerEnded) {
    const std::string name = "orvane-midi-test-" + std::to_string(::getpid());
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    JackServer server(name);
    ASSERT_GT(server.pid, 0);

    midi::Input input;
    double now = 0.0;
    // The server takes a moment to come up: the input listens there at the
    // first look after it has.
    for (int i = 0; i < 50 && input.StatusText().find("(JACK)") == std::string::npos; ++i) {
        if (i == 0) input.Open();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        now += midi::Input::kPollSeconds;
        input.Poll(now);
    }
    if (input.StatusText().find("(JACK)") == std::string::npos) GTEST_SKIP() << "jackd cannot start here";

    server.Stop();
    now += midi::Input::kPollSeconds;
    input.Poll(now);
    EXPECT_EQ(input.StatusText().find("(JACK)"), std::string::npos) << input.StatusText();
    EXPECT_EQ(input.StatusText().find("orvane:"), std::string::npos) << input.StatusText();
}

}  // namespace
