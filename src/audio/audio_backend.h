#pragma once
// The sound card output: pulls 16-bit stereo from the replay engine on the
// device's callback thread, lists and switches playback devices, and owns the
// song lock that every change of the song or the engine takes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/output_format.h"

struct ma_context;
struct ma_device;
class TrackerEngine;

struct AudioDeviceInfo {
    std::string name;
    int index = 0;
};

class AudioBackend {
public:
    AudioBackend();
    ~AudioBackend();
    AudioBackend(const AudioBackend&) = delete;
    AudioBackend& operator=(const AudioBackend&) = delete;

    bool Start(int sampleRate);
    bool SwitchToDevice(int index);
    void Stop();
    void SetEngine(TrackerEngine* newEngine);
    void RenderInto(void* output, uint32_t frameCount);
    std::vector<AudioDeviceInfo> EnumeratePlaybackDevices();
    // Frames the device renders at a time (0 while none is open).
    uint32_t PeriodFrames() const;

    // Tests only: the next context is created with miniaudio's null backend
    // instead of the default backend list, so a device opens on any machine.
    void UseNullBackendForTesting() { useNullBackend = true; }

    std::unique_ptr<ma_context> context;
    std::unique_ptr<ma_device> device;
    bool running = false;
    int requestedSampleRate = kOutputRate;
    int deviceIndex = -1;
    std::string deviceName = "Default";
    std::mutex mutex;  // the song lock
    TrackerEngine* engine = nullptr;
    // Written by the UI thread without the lock, read by the callback before
    // it locks; atomic so the two threads never race on it.
    std::atomic<bool> paused{false};

private:
    bool StartDeviceInternal(int index);
    void CloseDevice();
    static void DataCallbackTrampoline(ma_device* device, void* output, const void* input, uint32_t frameCount);

    bool useNullBackend = false;
};
