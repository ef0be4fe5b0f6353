#pragma once
// A thread of the program that makes calls which may wait on a sound server
// (a JACK server, PulseAudio) marks them, so that the frame loop, which never
// makes such calls, can tell that the thread has been waiting too long: the
// user is then told that the server is not answering, and the window goes on.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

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

// Ends such a thread: under `mutex` sets `quit` and wakes it through `wake`,
// then waits through `done` until it says `finished`, for at most `seconds`
// (for ever when negative), and joins it. False when it has not finished in
// time: it is left as it is, waiting on its server (the program may end
// without it). True at once when there is no thread.
inline bool EndServerThread(std::thread& thread, std::mutex& mutex, std::condition_variable& wake,
                            std::condition_variable& done, bool& quit, const bool& finished, double seconds) {
    if (!thread.joinable()) return true;
    {
        std::unique_lock lock(mutex);
        quit = true;
        wake.notify_all();
        const auto ended = [&finished] { return finished; };
        if (seconds < 0.0) {
            done.wait(lock, ended);
        } else if (!done.wait_for(lock, std::chrono::duration<double>(seconds), ended)) {
            return false;
        }
    }
    thread.join();
    return true;
}
