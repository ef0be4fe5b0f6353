// The mixer's inner loops: one voice over a block of frames, and a block of
// float frames to 16-bit PCM. Vector code (128-bit everywhere, 256-bit on
// processors with AVX) computes exactly what the frame rule below computes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/voice.h"

// The frame rule: the value of one voice for one frame, before panning, and
// the advance of its position. Returns false (no output) when the voice has
// run off its data. `size` > 0; `vol` is the voice's volume / 64.
inline bool VoiceFrameValue(const int16_t* data, size_t size, bool loops, uint32_t loopStart, uint32_t loopEnd,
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
    const float a = static_cast<float>(s0) / 32768.0f;
    const float b = static_cast<float>(s1) / 32768.0f;
    float v = static_cast<float>(a + (b - a) * frac);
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

// Where a pass through a voice's sample ends: the loop end of a looping
// sample, else the end of its data.
inline double PassEnd(const Sample& s) {
    return SampleLoops(s) ? static_cast<double>(s.loopEnd) : static_cast<double>(s.data.size());
}

// A sample swap (an instrument number without a note while a sample sounds)
// takes effect at the end of the current pass: the voice goes on in the new
// sample's loop, `overshoot` frames past its start, or falls silent when the
// new sample does not loop (or the slot is empty).
inline void SwapAtPassEnd(Voice& voice, double overshoot) {
    const Sample* next = voice.swapTo;
    voice.swapPending = false;
    voice.swapTo = nullptr;
    if (next == nullptr || next->data.empty() || !SampleLoops(*next) || next->loopStart >= next->data.size()) {
        voice.active = false;
        return;
    }
    voice.sample = next;
    voice.active = true;
    voice.position = next->loopStart + std::fmod(overshoot, static_cast<double>(next->loopEnd - next->loopStart));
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

// Mixes an audible voice at `pan` over `frames` frames of the accumulators
// left and right, in the given mode, and moves it on. `produced` tells how
// many frames it sounded (fewer when it ran off its data). Returns the peak of
// its value before panning.
float MixVoiceFrames(MixMode mode, Voice& voice, float pan, size_t frames, float* left, float* right, bool wide,
                     size_t& produced);

// Gain and conversion of `frames` mixed frames: out = 16-bit
// trunc(32767 * clamp(master * x * gain, -1, 1)), left then right. Returns the
// peak of |master * x * gain| before clipping.
float ConvertToPcm(const float* left, const float* right, size_t frames, float master, float gain, int16_t* out);

// The mixer's vector code: 128-bit code everywhere, 256-bit code on
// processors with AVX. Both produce the same bits.
namespace mixkernel {
// This processor can run the 256-bit code.
bool WideAvailable();
// Engines built from now on may (true, the default) or may not use the
// 256-bit code; for tests and benchmarks that check or measure both.
void AllowWide(bool allow);
// What an engine built now uses.
bool UseWide();
}  // namespace mixkernel
