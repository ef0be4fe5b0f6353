// The destructive sample tools (Normalize, Reverse, Trim silence, Amplify,
// Fade) and the range edits (Cut, Copy, Paste, Crop, Silence), as pure
// functions of a sample. They compute the new frames and loop points and
// leave the sample alone; putting the result into a song (under the song
// lock, as an edit) is the caller's part.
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

// A run of frames, [start, end); empty when end <= start.
struct Range {
    uint32_t start = 0;
    uint32_t end = 0;

    bool Empty() const { return end <= start; }
    uint32_t Length() const { return Empty() ? 0 : end - start; }
    bool operator==(const Range&) const = default;
};

// The range cut to a sample of `frames` frames.
Range ClampRange(Range range, size_t frames);

// A MOD file stores a loop's start and length in whole words (two frames),
// a sample's length in whole words too (an odd last frame is not stored),
// and reads a loop of one word as none: the shortest loop it keeps is two
// words.
inline constexpr uint32_t kMinLoopFrames = 4;

// Loop points [start, end) as a MOD file stores them for a sample of
// `frames` frames: the start a whole word at or before `start`, the length
// from there rounded up to whole words (kMinLoopFrames at least), and all
// of it within the frames stored (moved back from the end where it must).
// A sample too short to loop keeps [0, its stored frames).
struct LoopPoints {
    uint32_t start = 0;
    uint32_t end = 0;
    bool operator==(const LoopPoints&) const = default;
};
LoopPoints StorableLoop(uint32_t start, uint32_t end, size_t frames);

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

// The same tools on a range of the sample, as if the range were the whole
// sample; an empty range (no selection) stands for the whole sample. The
// frames outside the range stay as they are. Reversing a range mirrors the
// loop with it when the whole loop lies inside the range.
std::optional<Result> Normalize(const Sample& sample, Range range);
std::optional<Result> Reverse(const Sample& sample, Range range);
std::optional<Result> Amplify(const Sample& sample, float percent, Range range);
std::optional<Result> Fade(const Sample& sample, bool fadeIn, float percent, Range range);

// The range edits. Each returns nothing for an empty range (or an empty
// clip). A result whose length changed is padded with one silent frame when
// its length is odd, as a MOD file stores samples in words of two frames.
// Loop points move with the frames after an edit and are clamped into the
// new length (a point inside a removed range goes to its start).

// The frames of the range set to 0.
std::optional<Result> Silence(const Sample& sample, Range range);
// The sample without the range.
std::optional<Result> Cut(const Sample& sample, Range range);
// Only the range (nothing when it is the whole sample).
std::optional<Result> Crop(const Sample& sample, Range range);
// The frames of the range.
std::vector<int16_t> Copy(const Sample& sample, Range range);
// The length the sample would have after Paste, padding included.
size_t PastedLength(const Sample& sample, Range selection, size_t clipFrames);
// `clip` replacing the selection or, with no selection, inserted before
// frame `at` (points at or after `at` move on with their frames; inside a
// replaced selection a point keeps its offset while the clip is that long).
// Nothing when the result would exceed kMaxSampleFrames.
std::optional<Result> Paste(const Sample& sample, Range selection, uint32_t at, const std::vector<int16_t>& clip);

// Puts a result into the sample. The sample's old frames leave through
// `result`, so a caller holding the song lock frees them after releasing it.
void Apply(Sample& sample, Result& result);

}  // namespace sampletools
