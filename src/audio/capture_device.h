#pragma once
// An audio input through miniaudio's capture device: lists the inputs and
// records from one into a Recorder (32-bit float, the device's own channel
// count up to two, and its own rate).

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_backend.h"
#include "audio/recorder.h"

struct ma_context;
struct ma_device;

class CaptureDevice {
public:
    CaptureDevice();
    ~CaptureDevice();
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // The inputs there are now; empty when there are none (or no sound
    // system).
    std::vector<AudioDeviceInfo> Inputs();
    // Starts recording from the input named `name` (empty: the default
    // input) into recorder, which it first makes room in. False, with the
    // reason, when there is no input or it cannot be opened.
    bool Start(const std::string& name, Recorder& recorder, const soundimport::ImportChoices& choices,
               std::string& error);
    // Whether the input named `name` (empty: the default) can be opened for
    // recording now, without recording; false with the reason, said before
    // the user presses Record. True while recording.
    bool Probe(const std::string& name, std::string& error);
    // Stops recording; the recorder then holds the take. Waits for a
    // callback in progress.
    void Stop();
    bool Recording() const { return device_ != nullptr; }

private:
    bool EnsureContext();
    // The input opened (not started), calling back with `recorder`; null with
    // the reason.
    std::unique_ptr<ma_device> Open(const std::string& name, void* recorder, std::string& error);
    std::unique_ptr<ma_context> context_;
    std::unique_ptr<ma_device> device_;
};
