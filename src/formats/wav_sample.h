// WAV files: importing one as a sample, and writing 16-bit PCM files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "song/song.h"

namespace wavsample {

// Imported samples are resampled to the rate at which note C-3 (period 428)
// plays them at their own pitch.
inline constexpr double kTargetRate = 8287.136915887852;
inline constexpr uint32_t kMaxSampleFrames = 131070;
inline constexpr int kExportRate = 44100;
inline constexpr int kSampleWavRate = 8287;

// The four fields of the 'fmt ' chunk the reader uses.
struct WavFormat {
    uint16_t formatCode = 0;
    uint16_t channelCount = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
};

// Reads a PCM or float WAV file as a mono 16-bit sample at kTargetRate.
// On failure returns nothing and replaces error.
std::optional<Sample> LoadWavAsSample(const std::string& path, std::string& error);

// Writes interleaved 16-bit stereo frames as a PCM WAV file.
bool SaveStereoPcmWav(const std::vector<int16_t>& interleaved, int sampleRate, const std::string& path,
                      std::string& error);

// Writes a sample's frames as a mono 16-bit PCM WAV file at kSampleWavRate.
bool SaveSampleAsWav(const Sample& sample, const std::string& path, std::string& error);

}  // namespace wavsample
