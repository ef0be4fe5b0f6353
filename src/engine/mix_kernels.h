// The mixer's inner loops: one voice over a block of frames, and a block of
// float frames to 16-bit PCM. Every sound mode has one voice loop shape and
// two kernels for its inner work: a plain one and a vector one (128-bit
// everywhere; the linear mode also has a 256-bit one for processors with AVX)
// that computes exactly the same bits. The linear and cubic kernels follow
// the frame rule below; the Amiga modes place band-limited steps.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/voice.h"

// How a voice's value between two sample frames is taken: on the line
// between them, or on a cubic (Catmull-Rom) through the two and their outer
// neighbours.
enum class Interpolation { kLinear, kCubic };

// The cubic through sm, s0, s1, s2 (PCM values) at `frac` between s0 and s1,
// at full scale 1. The vector kernel does these operations in this order.
inline float CubicValue(int sm, int s0, int s1, int s2, float frac) {
    const float xm = static_cast<float>(sm) * (1.0f / 32768.0f);
    const float x0 = static_cast<float>(s0) * (1.0f / 32768.0f);
    const float x1 = static_cast<float>(s1) * (1.0f / 32768.0f);
    const float x2 = static_cast<float>(s2) * (1.0f / 32768.0f);
    const float c1 = x1 - xm;
    const float c2 = ((2.0f * xm - 5.0f * x0) + 4.0f * x1) - x2;
    const float c3 = (3.0f * (x0 - x1) + x2) - xm;
    return x0 + 0.5f * frac * (c1 + frac * (c2 + frac * c3));
}

// The frame rule: the value of one voice for one frame, before panning, and
// the advance of its position. Returns false (no output) when the voice has
// run off its data. `size` > 0; `vol` is the voice's volume / 64. The frame
// after the last of a loop is its first; after the end of the data, the last
// one repeats; before the first, the first.
template <Interpolation kInterp>
inline bool VoiceFrameValueOf(const int16_t* data, size_t size, bool loops, uint32_t loopStart, uint32_t loopEnd,
                              double step, float vol, double& position, bool& active, float& out) {
    const size_t i = static_cast<size_t>(position);
    if (i >= size) {
        active = false;
        return false;
    }
    const double frac = position - static_cast<double>(i);
    const int s0 = data[i];
    size_t j = i + 1;
    if (loops && j >= loopEnd) j = loopStart;
    const int s1 = j < size ? data[j] : s0;
    float v;
    if constexpr (kInterp == Interpolation::kLinear) {
        const float a = static_cast<float>(s0) / 32768.0f;
        const float b = static_cast<float>(s1) / 32768.0f;
        v = static_cast<float>(a + (b - a) * frac);
    } else {
        size_t k = j + 1;
        if (loops && k >= loopEnd) k = loopStart;
        const int s2 = j < size && k < size ? data[k] : s1;
        const int sm = i > 0 ? data[i - 1] : s0;
        v = CubicValue(sm, s0, s1, s2, static_cast<float>(frac));
    }
    v *= vol;
    out = v;
    position += step;
    if (loops) {
        if (position >= loopEnd) {
            position = loopStart + std::fmod(position - loopEnd, static_cast<double>(loopEnd - loopStart));
        }
    } else if (position >= static_cast<double>(size)) {
        active = false;
    }
    return true;
}

inline bool VoiceFrameValue(const int16_t* data, size_t size, bool loops, uint32_t loopStart, uint32_t loopEnd,
                            double step, float vol, double& position, bool& active, float& out) {
    return VoiceFrameValueOf<Interpolation::kLinear>(data, size, loops, loopStart, loopEnd, step, vol, position, active,
                                                     out);
}

// Where a pass through a voice's sample ends: the loop end of a looping
// sample, else the end of its data.
inline double PassEnd(const Sample& s) {
    return SampleLoops(s) ? static_cast<double>(s.loopEnd) : static_cast<double>(s.data.size());
}

// A sample swap (an instrument number without a note while a sample sounds)
// takes effect at the end of the current pass: the voice goes on in the new
// sample's loop, `overshoot` frames past its start. A one-shot taking over
// at the end of a loop plays through once from its start; one taking over
// from a one-shot that has ended (or an empty slot) leaves the voice silent.
inline void SwapAtPassEnd(Voice& voice, double overshoot) {
    const Sample* next = voice.swapTo;
    const bool fromLoop = voice.sample != nullptr && SampleLoops(*voice.sample);
    voice.swapPending = false;
    voice.swapTo = nullptr;
    if (next == nullptr || next->data.empty()) {
        voice.active = false;
        return;
    }
    if (SampleLoops(*next) && next->loopStart < next->data.size()) {
        voice.sample = next;
        voice.active = true;
        voice.position = next->loopStart + std::fmod(overshoot, static_cast<double>(next->loopEnd - next->loopStart));
        return;
    }
    if (!fromLoop || overshoot >= static_cast<double>(next->data.size())) {
        voice.active = false;
        return;
    }
    voice.sample = next;
    voice.active = true;
    voice.position = overshoot;
}

inline float VolumeFactor(uint8_t volume) { return static_cast<float>(volume) / 64.0f; }

// A voice the mixer can play: active, with sample data and a positive step.
inline bool VoiceAudible(const Voice& voice) {
    return voice.active && voice.sample != nullptr && !voice.sample->data.empty() && voice.step > 0.0;
}

// How a voice goes into the block accumulators: added to what the channels
// before it left there; as the first sound of the block, where the
// accumulator still holds the +0 every frame starts with (0 + x is stored, so
// even a -0 contribution leaves +0 as in the frame rule); or not at all (a
// muted channel, which is still played and metered).
enum class MixMode { kAdd, kFirst, kMeterOnly };

// Which kernels do the inner work: the plain ones, the 128-bit ones, the
// 256-bit ones (AVX) where a kernel has them (the others use 128 bits then),
// or the 512-bit ones (AVX-512 with AVX2) where a kernel has them (the others
// use the 256-bit ones). Every code gives the plain code's bits.
enum class VectorCode { kPlain, k128, k256, k512 };

// A volume change spread over frames: the voice starts at `current` and moves
// by `step` a frame for `framesLeft` frames, then stays at its own volume.
// The clean mode's voices have one; the voice loop also reports through it
// a sample swap inside the block (where, and the voice as it was), so that
// the sound before can fade out on its own.
struct VolumeRamp {
    float current = 0.0f;
    float step = 0.0f;
    size_t framesLeft = 0;
    bool swapped = false;
    size_t swapFrame = 0;  // the first frame of the new sample
    Voice beforeSwap;      // the old sample, where its pass would have gone on
    float gainBeforeSwap = 0.0f;
};

// The clean mode's declicking. A new sound that starts far from zero on a
// smooth waveform fades in over as many frames as bring its first step down
// to its own largest steps (none where it starts near zero or its waveform
// has steps as large; at most kMaxStartRampFrames); returns that count for
// `voice` at volume `vol`, looking at its first frames without moving it.
inline constexpr size_t kMaxStartRampFrames = 96;
size_t StartRampFrames(const Voice& voice, float vol);

// A sound that a new one replaces (or a one-shot that ends) fades out on
// its own over kGhostFrames frames: the old voice goes on from where it
// was (or holds its last value once its data has ended) while its gain
// falls to 0.
inline constexpr size_t kGhostFrames = 240;
struct GhostVoice {
    const Sample* sample = nullptr;  // nullptr: only the held value
    double position = 0.0;
    double step = 0.0;
    float held = 0.0f;  // the last value, before the gain
    float gain = 0.0f;
    float fade = 0.0f;  // taken off the gain each frame
    size_t framesLeft = 0;
    size_t delay = 0;  // frames of the next block before it begins
    float pan = 0.5f;
};

// Starts a ghost of `voice` (as it was, at gain `gain`) `delay` frames into
// the next block mixed; a voice that is not sounding leaves none.
void StartGhost(GhostVoice& ghost, const Voice& voice, float gain, float pan, size_t delay);
// A ghost that only holds `value` (a one-shot's last frame) and fades.
void StartHeldGhost(GhostVoice& ghost, float value, float gain, float pan, size_t delay);
// Adds `frames` frames of a ghost to left and right (when audible) and moves
// it on.
void MixGhost(GhostVoice& ghost, size_t frames, float* left, float* right, bool audible);

// Mixes an audible voice at `pan` over `frames` frames of the accumulators
// left and right, in the given mode, and moves it on. `produced` tells how
// many frames it sounded (fewer when it ran off its data). Returns the peak of
// its value before panning. With a ramp, its frames are mixed at the ramp's
// volume and the ramp moves on.
float MixVoiceFrames(MixMode mode, Interpolation interp, Voice& voice, float pan, size_t frames, float* left,
                     float* right, VectorCode code, size_t& produced, VolumeRamp* ramp = nullptr);

// Band-limited steps (the Amiga modes). Paula holds each sample value until
// the next; the held level of a voice jumps at those moments. Each jump of
// size d at time t (in frames) adds d times a band-limited impulse, kBlepTaps
// long, to an impulse buffer; the running sum of that buffer is the sound, a
// staircase with every step band-limited below half the output rate. The
// sound comes kBlepDelay frames late.
inline constexpr size_t kBlepTaps = 24;
inline constexpr size_t kBlepPhases = 128;
inline constexpr size_t kBlepDelay = kBlepTaps / 2 - 1;

// Builds the impulse table (once; called before any audio renders).
void PrepareBlepTable();

// What a voice has put into the impulse buffers so far: its held level on
// each side.
struct HeldLevel {
    float left = 0.0f;
    float right = 0.0f;
};

// Plays `frames` frames of a voice as Paula does (sample and hold, no
// interpolation): its steps go into the impulse buffers impL and impR (which
// hold frames + kBlepTaps values), moving `held` with them. A voice that is
// not `audible`, or silent, goes to level 0. Moves the voice on; returns the
// peak of its value before panning.
float MixVoiceSteps(Voice& voice, float pan, size_t frames, bool audible, HeldLevel& held, float* impL, float* impR,
                    VectorCode code);

// A voice moved on by `frames` output frames as the mixer plays it, with no
// sound made: the same positions, loop wraps, ends and sample swaps at the
// end of a pass, bit for bit, as the voice loop of the linear and clean
// modes (AdvanceVoiceFrames) or, within the rounding of where a block ends,
// as MixVoiceSteps over one block (AdvanceVoiceSteps). A song is moved to a
// place so without rendering what comes before it.
void AdvanceVoiceFrames(Voice& voice, size_t frames);
void AdvanceVoiceSteps(Voice& voice, size_t frames);

// Gain and conversion of `frames` mixed frames: out = 16-bit
// trunc(32767 * clamp(master * x * gain, -1, 1)), left then right. Returns the
// peak of |master * x * gain| before clipping. The vector code gives the
// plain code's bits.
float ConvertToPcm(const float* left, const float* right, size_t frames, float master, float gain, int16_t* out,
                   VectorCode code = VectorCode::k128);

// The peak of |master * x * gain| over the frames.
float ScaledPeak(const float* left, const float* right, size_t frames, float master, float gain);

// x = master * x * gain in place, frame by frame; returns the peak of the
// results' magnitudes.
float ScaleFrames(float* left, float* right, size_t frames, float master, float gain);

// The same into toLeft and toRight (which may be left and right), with the
// vector code given.
float ScaleInto(const float* left, const float* right, size_t frames, float master, float gain, float* toLeft,
                float* toRight, VectorCode code);

// Final frames to 16 bits: ConvertToPcm at master and gain 1 (1 * x * 1 is
// x), without the peak.
void ToPcm(const float* left, const float* right, size_t frames, int16_t* out, VectorCode code);

// The mixer's vector code: 128-bit code everywhere, 256-bit code on
// processors with AVX, 512-bit code on processors with AVX-512 (F, VL, DQ,
// BW) and AVX2. All produce the same bits as the plain code.
namespace mixkernel {
// This processor can run the 256-bit code.
bool WideAvailable();
// Engines built from now on may (true, the default) or may not use the
// 256-bit code (and the 512-bit code); for tests and benchmarks that check
// or measure each.
void AllowWide(bool allow);
// This processor can run the 512-bit code.
bool WidestAvailable();
// Engines built from now on may (true, the default) or may not use the
// 512-bit code (while the 256-bit code is allowed).
void AllowWidest(bool allow);
// Engines built from now on use vector code (true, the default) or the plain
// kernels only; for the tests that check one against the other.
void AllowVector(bool allow);
// What an engine built now uses.
bool UseWide();
bool UseWidest();
VectorCode Choice();
}  // namespace mixkernel
