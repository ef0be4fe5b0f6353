#pragma once
// The output through miniaudio: PulseAudio, ALSA, or its null backend for
// tests. Used by the audio output's own thread only (every call here may wait
// on a PulseAudio server); the device's callback renders through the sink.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/output_driver.h"

struct ma_context;
struct ma_device;

class MiniaudioOutput {
public:
    MiniaudioOutput(OutputSink& sink, bool nullBackend);
    ~MiniaudioOutput();
    MiniaudioOutput(const MiniaudioOutput&) = delete;
    MiniaudioOutput& operator=(const MiniaudioOutput&) = delete;

    // `system`: kPulseAudio, kAlsa, or kAutomatic (PulseAudio, else ALSA).
    bool Open(AudioSystem system, const std::string& device, const AudioConfig& config, OpenedOutput& opened,
              std::string& problem);
    void Close();
    // The context (the connection to the server) goes too.
    void ForgetContext();
    bool IsOpen() const { return device_ != nullptr; }
    std::vector<AudioDeviceInfo> Devices();
    // A PulseAudio server lets a client in.
    static bool PulseAnswers();

private:
    friend struct MiniaudioCallbacks;

    bool InitContext(AudioSystem system, std::string& problem);
    bool StartDevice(int index, const AudioConfig& config, OpenedOutput& opened);
    // The callback's clock: a render later than the sound left in the
    // device buffer counts as an underrun.
    void CountLateRender(const ma_device& dev, uint32_t frames);

    OutputSink& sink_;
    bool nullBackend_;
    std::unique_ptr<ma_context> context_;
    std::unique_ptr<ma_device> device_;
    AudioSystem contextSystem_ = AudioSystem::kAutomatic;
    // Set while the device is being closed: its stop is no loss.
    std::atomic<bool> closing_{false};
    // The late-render clock (the device's thread; set before it starts).
    bool pulse_ = false;
    int rate_ = 0;
    double bufferedFrames_ = 0.0;
    int64_t lastCallbackNanos_ = 0;
};
