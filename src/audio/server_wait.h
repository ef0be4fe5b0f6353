#pragma once
// A thread of the program that makes calls which may wait on a sound server
// (a JACK server, PulseAudio) marks them, so that the frame loop, which never
// makes such calls, can tell that the thread has been waiting too long: the
// user is then told that the server is not answering, and the window goes on.

#include <atomic>
#include <chrono>
#include <cstdint>

// How long a thread may wait on a sound server before the user is told it is
// not answering.
inline constexpr double kNotAnsweringSeconds = 1.5;

class ServerWait {
public:
    // Marks a stretch of calls that may wait on a server (on the thread
    // that makes them).
    class Scope {
    public:
        explicit Scope(ServerWait& wait) : wait_(wait) { wait_.since_.store(Now()); }
        ~Scope() { wait_.since_.store(0); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ServerWait& wait_;
    };

    // Any thread: the stretch going on has lasted kNotAnsweringSeconds.
    bool NotAnswering() const {
        const int64_t since = since_.load();
        return since != 0 && Now() - since > static_cast<int64_t>(kNotAnsweringSeconds * 1e9);
    }

private:
    static int64_t Now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::atomic<int64_t> since_{0};  // 0: no call waits
};
