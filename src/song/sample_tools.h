// The destructive whole-sample tools: Normalize, Reverse, Trim silence,
// Amplify and Fade, as pure functions of a sample. They compute the new
// frames and loop points and leave the sample alone; putting the result into
// a song (under the song lock, as an edit) is the caller's part.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "song/song.h"

namespace sampletools {

// Values within -128..128 count as silence for Trim silence.
inline constexpr int16_t kTrimSilenceThreshold = 128;

// A tool's outcome: the sample's new frames and loop points.
struct Result {
    std::vector<int16_t> data;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
};

// Each tool returns nothing when it leaves the sample as it is, and
// otherwise its result. Only Fade may return a result equal to the sample
// (a fade of frames already silent), which still counts as an edit.
// Computed values are rounded to nearest, halves away from zero, and clamped
// to 16 bits.

// Scales the sample so its loudest value reaches 32767.
std::optional<Result> Normalize(const Sample& sample);
// The frames backwards; with looping on, the loop mirrored with them.
std::optional<Result> Reverse(const Sample& sample);
// Drops the frames within -threshold..threshold at both ends (of a sample
// of only such frames, all but the last) and moves the loop points with the
// frames, clamped into the new length.
std::optional<Result> TrimSilence(const Sample& sample, int16_t threshold);
// Every value times percent / 100.
std::optional<Result> Amplify(const Sample& sample, float percent);
// A linear fade over percent (1..100) of the length: from silence at the
// start (fadeIn) or to silence at the end.
std::optional<Result> Fade(const Sample& sample, bool fadeIn, float percent);

// Puts a result into the sample. The sample's old frames leave through
// `result`, so a caller holding the song lock frees them after releasing it.
void Apply(Sample& sample, Result& result);

}  // namespace sampletools
