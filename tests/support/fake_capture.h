#pragma once
// A sound system for recording, of the test's own: one input ("Fake input",
// mono at 44100 Hz) that opens and starts at once, unless the test has made
// the server hang (every call then waits until the test lets it go) or
// refuses to open it. What the capture thread called, in order, is kept.
// The input started calls back from a thread of its own, as a device does,
// pushing a block of kBlockFrames at half scale every millisecond into its
// recorder until it is closed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/capture_device.h"
#include "audio/recorder.h"
#include "support/hangable_server.h"

namespace capturetest {

struct FakeCaptureServer : HangableServer {
    std::vector<AudioDeviceInfo> inputs{AudioDeviceInfo{"Fake input", 0}};
    std::string openError;         // not empty: Open fails so
    Recorder* recorder = nullptr;  // of the input opened
    static constexpr uint32_t kBlockFrames = 64;
};

class FakeCaptureDriver final : public CaptureDriver {
public:
    explicit FakeCaptureDriver(FakeCaptureServer& server) : server_(server) {}
    ~FakeCaptureDriver() override { EndCallback(); }
    FakeCaptureDriver(const FakeCaptureDriver&) = delete;
    FakeCaptureDriver& operator=(const FakeCaptureDriver&) = delete;
    std::vector<AudioDeviceInfo> Inputs() override {
        server_.Call("list");
        std::lock_guard lock(server_.mutex);
        return server_.inputs;
    }
    bool Open(const std::string& name, Recorder* recorder, int& channels, double& rate, std::string& error) override {
        server_.Call(recorder != nullptr ? "open " + name : "probe " + name);
        std::lock_guard lock(server_.mutex);
        if (!server_.openError.empty()) {
            error = server_.openError;
            return false;
        }
        server_.recorder = recorder;
        channels = 1;
        rate = 44100.0;
        return true;
    }
    bool Start(std::string& /*error*/) override {
        server_.Call("start");
        Recorder* recorder = nullptr;
        {
            std::lock_guard lock(server_.mutex);
            recorder = server_.recorder;
        }
        running_ = true;
        callback_ = std::thread([this, recorder] {
            const std::vector<float> block(FakeCaptureServer::kBlockFrames, 0.5f);
            while (running_) {
                recorder->Push(block.data(), FakeCaptureServer::kBlockFrames);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        return true;
    }
    // (A hung server keeps this waiting while the callback goes on.)
    void Close() override {
        server_.Call("close");
        EndCallback();
        std::lock_guard lock(server_.mutex);
        server_.recorder = nullptr;
    }

private:
    void EndCallback() {
        running_ = false;
        if (callback_.joinable()) callback_.join();
    }

    FakeCaptureServer& server_;
    std::atomic<bool> running_{false};
    std::thread callback_;
};

inline CaptureDevice::DriverMaker FakeCapture(FakeCaptureServer& server) {
    return [&server] { return std::make_unique<FakeCaptureDriver>(server); };
}

}  // namespace capturetest
