// Sound as a reader found it, before it becomes a sample: every channel at
// the file's own rate, and what the file says about looping and volume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DecodedSound {
    int channels = 0;
    double rate = 0.0;          // frames per second
    std::vector<float> values;  // interleaved frames, nominally -1..1
    // The loop the file carries, in its frames (end one past the last).
    bool loop = false;
    uint64_t loopStart = 0;
    uint64_t loopEnd = 0;
    std::optional<uint8_t> volume;  // 0..64, when the file has one
    // What the reader has to say about sound it kept although the file is
    // damaged or cut short (how much is missing); empty when whole.
    std::string notice;

    size_t Frames() const { return channels > 0 ? values.size() / static_cast<size_t>(channels) : 0; }
};
