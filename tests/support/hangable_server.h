#pragma once
// The core of a test's own sound server: a call made on the thread that
// talks to the server waits while the test has made the server hang, and
// every call is kept, in order. Fakes of outputs and inputs build on it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

struct HangableServer {
    std::mutex mutex;
    std::condition_variable changed;
    bool hung = false;
    int waiting = 0;  // calls waiting on the hung server now
    std::vector<std::string> calls;

    // Called by a driver on its server thread.
    void Call(const std::string& what) {
        std::unique_lock lock(mutex);
        calls.push_back(what);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [this] { return !hung; });
        --waiting;
        changed.notify_all();
    }
    void Hang(bool value) {
        std::lock_guard lock(mutex);
        hung = value;
        changed.notify_all();
    }
    // Waits (within a generous limit) until a call waits on the hung server.
    bool SomeCallWaits() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return waiting > 0; });
    }
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }
};
