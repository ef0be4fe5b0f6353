#pragma once
// A recording from an audio input, as it arrives: the capture device's
// thread pushes frames into room made beforehand (nothing allocated, no
// lock, no I/O there), the main thread shows the level and, once the device
// is stopped, takes the recording as decoded sound, which becomes a sample
// through the same resampler and import choices as a file.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/decoded_sound.h"
#include "formats/sound_import.h"
#include "song/song.h"

class Recorder {
public:
    // Makes room for the longest recording a sample at `choices` can hold
    // (frames of `channels` at `rate`) and starts counting from nothing.
    // Main thread, while no device pushes.
    void Begin(int channels, double rate, const soundimport::ImportChoices& choices);
    // Capture thread: appends interleaved frames; what does not fit is
    // dropped (Full() says so).
    void Push(const float* interleaved, uint32_t frames);

    // Main thread, at any time.
    uint64_t Frames() const { return frames_.load(std::memory_order_acquire); }
    bool Full() const { return Frames() >= capacity_; }
    double Seconds() const { return rate_ > 0 ? static_cast<double>(Frames()) / rate_ : 0.0; }
    // The loudest value pushed since the last call (0 to 1 and beyond).
    float TakePeak() { return peak_.exchange(0.0f, std::memory_order_relaxed); }

    // Main thread, once the device no longer pushes: the recording, and the
    // room freed.
    DecodedSound Take();

private:
    std::vector<float> values_;
    uint64_t capacity_ = 0;  // frames
    int channels_ = 1;
    double rate_ = 0.0;
    std::atomic<uint64_t> frames_{0};
    std::atomic<float> peak_{0.0f};
};

// A recording as a sample, named "Recording", through the import choices.
// On failure (nothing recorded) returns nothing and replaces error.
std::optional<Sample> SampleFromRecording(const DecodedSound& take, const soundimport::ImportChoices& choices,
                                          std::string& error);
