#pragma once
// A recording from an audio input, as it arrives: the capture device's
// callback thread pushes frames into room made beforehand (nothing
// allocated, no lock, no I/O there), the main thread shows the level and,
// once it has closed the recorder (no push reaches the room after that,
// whether the device has stopped yet or a hung sound server keeps it),
// takes the recording as decoded sound, which becomes a sample through the
// same resampler and import choices as a file.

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
    // (frames of `channels` at `rate`), starts counting from nothing and
    // opens the recorder. While no device pushes; the thread that then
    // starts the device (the capture device's own) hands the recorder to the
    // main thread after.
    void Begin(int channels, double rate, const soundimport::ImportChoices& choices);
    // Capture callback: appends interleaved frames; what does not fit is
    // dropped (Full() says so), and so is all once the recorder is closed.
    void Push(const float* interleaved, uint32_t frames);
    // Main thread: no push touches the room after this returns (it waits
    // for a push under way, which never waits for anything itself).
    void Close();

    // Main thread, at any time.
    uint64_t Frames() const { return frames_.load(std::memory_order_acquire); }
    bool Full() const { return Frames() >= capacity_; }
    double Seconds() const { return rate_ > 0 ? static_cast<double>(Frames()) / rate_ : 0.0; }
    // The loudest value pushed since the last call (0 to 1 and beyond).
    float TakePeak() { return peak_.exchange(0.0f, std::memory_order_relaxed); }

    // Main thread: the recording (the recorder closed first), and the room
    // freed.
    DecodedSound Take();

private:
    void PushOpen(const float* interleaved, uint32_t frames);

    std::vector<float> values_;
    uint64_t capacity_ = 0;  // frames
    int channels_ = 1;
    double rate_ = 0.0;
    std::atomic<uint64_t> frames_{0};
    std::atomic<float> peak_{0.0f};
    // The gate between the pushing callback and Close: each side marks
    // itself, then looks at the other (sequentially consistent), so either
    // the push sees the recorder closed or Close sees the push under way.
    std::atomic<bool> open_{false};
    std::atomic<bool> pushing_{false};
};

// A recording as a sample, named "Recording", through the import choices.
// On failure (nothing recorded) returns nothing and replaces error.
std::optional<Sample> SampleFromRecording(const DecodedSound& take, const soundimport::ImportChoices& choices,
                                          std::string& error);
