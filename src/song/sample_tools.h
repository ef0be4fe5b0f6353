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

// A run of frames, [start, end); empty when end <= start.
struct Range {
    uint32_t start = 0;
    uint32_t end = 0;

    bool Empty() const { return end <= start; }
    uint32_t Length() const { return Empty() ? 0 : end - start; }
    bool operator==(const Range&) const = default;
};

// Where an edit put the sample's frames: a place in the old frames (a loop
// point, a selection's end, the edit position) as a place in the new ones.
// In this order: the old frames [replaced.start, replaced.end) gave way to
// `inserted` new ones (with `replaced` empty, an insert: places at or after
// its start move on; a place inside a replaced run keeps its offset while
// the new run is that long); the first `dropped` frames went; every place
// was multiplied by `scale` (resampling, rounded to nearest); and it is
// kept within the first `length` frames. The default keeps every place.
struct FrameMap {
    Range replaced;
    uint32_t inserted = 0;
    uint32_t dropped = 0;
    double scale = 1.0;
    uint32_t length = UINT32_MAX;

    uint32_t operator()(uint32_t frame) const;
    // Whether the edit moved any frame (it changed the sample's length).
    bool Moves() const { return !replaced.Empty() || inserted != 0 || dropped != 0 || scale != 1.0; }
};

// A tool's outcome: the sample's new frames and loop points, and where the
// old frames went (the loop points moved by it).
struct Result {
    std::vector<int16_t> data;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    // The edit removed the sample's loop (less than kMinLoopFrames of it is
    // left): looping goes off instead of keeping a loop of a few frames.
    bool loopRemoved = false;
    FrameMap map;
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
// The frames a fade over percent of `frames` frames takes (1 at least).
size_t FadeLength(size_t frames, float percent);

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

// --- Loop tools -----------------------------------------------------------

// How far the zero-crossing search looks on either side of a point.
inline constexpr uint32_t kZeroSearchFrames = 4096;

// The zero crossing nearest `frame`: a frame whose value is 0, or the frame
// after a change of sign (the side of the crossing closer to zero). With
// `wholeWords` only even frames count (loop points are stored in words).
// `frame` itself when there is none within kZeroSearchFrames.
uint32_t NearestZeroCrossing(const std::vector<int16_t>& data, uint32_t frame, bool wholeWords);

// The loop's points moved to the zero crossings nearest them (whole words)
// and kept storable ("Snap to zero"). Nothing when the sample has no loop,
// or when the crossings leave none: both points go to the same crossing (a
// loop shorter than the distance between crossings).
std::optional<LoopPoints> ZeroSnappedLoop(const Sample& sample);

// The loop crossfaded over `frames` frames (cut to what fits before the loop
// start and inside the loop), equal power: the last frames of the loop fade
// from themselves into the frames just before the loop start, so the frame
// played before the jump back is the one that precedes the loop start and
// the jump is as smooth as the sound itself. Nothing without a loop, with
// the loop starting at frame 0, or for 0 frames.
std::optional<Result> CrossfadeLoop(const Sample& sample, uint32_t frames);
// The frames the crossfade of `frames` takes, cut to what fits (0: none).
uint32_t CrossfadeLength(const Sample& sample, uint32_t frames);

// --- Filters (on the range, or the whole sample when it is empty) ---------

enum class FilterKind { kLowPass, kHighPass, kBandPass };

// Resonance (the filter's Q) that gives the flattest pass band.
inline constexpr double kFlatResonance = 0.7071067811865476;
inline constexpr double kMinResonance = 0.1;
inline constexpr double kMaxResonance = 20.0;

// A two-pole filter (12 dB per octave past the cutoff) with `resonance` as
// its Q, for a sample played at `rate` frames per second. Band-pass is a
// high-pass at `cutoff` followed by a low-pass at `cutoffHigh`. Cutoffs
// must lie between 0 and the rate's Nyquist frequency (nothing otherwise).
std::optional<Result> Filter(const Sample& sample, FilterKind kind, double rate, double cutoff, double cutoffHigh,
                             double resonance, Range range = {});
// The mean value taken away.
std::optional<Result> RemoveDcOffset(const Sample& sample, Range range = {});
// Every value rounded to the nearest of `bits` (1..15) bits.
std::optional<Result> ReduceBits(const Sample& sample, int bits, Range range = {});

// Values drawn by hand: the frames from `from` to `to` (either order, both
// included, clamped into the sample) on the line between the two values.
std::optional<Result> DrawLine(const Sample& sample, uint32_t from, int16_t fromValue, uint32_t to, int16_t toValue);

// --- Tuning ---------------------------------------------------------------

// The period of the sound in frames (YIN): the loop repeated when the
// sample loops, otherwise the whole sample (its first part). Nothing for a
// sound without a clear pitch.
std::optional<double> DetectPeriodFrames(const Sample& sample);

// What tuning makes of a pitch `hz` (what C-3 plays at finetune 0): the
// nearest note of equal temperament (A = 440 Hz) as a MIDI number, the pitch
// above (+) or below (-) it in cents, and the finetune (-8..7, eighths of a
// semitone) that brings it nearest to that note, with the cents left over.
struct Tuning {
    double hz = 0.0;
    int midiNote = 0;
    double cents = 0.0;
    int finetune = 0;
    double centsAfter = 0.0;
};
Tuning TuningForPitch(double hz);

// Puts a result into the sample. The sample's old frames leave through
// `result`, so a caller holding the song lock frees them after releasing it.
void Apply(Sample& sample, Result& result);

}  // namespace sampletools
