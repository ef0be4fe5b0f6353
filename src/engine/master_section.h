// The master section: what every render goes through after the voices are
// summed, for the audio output, the song export, the stems and the meters
// alike. Headroom gain for the channel count, the model's output filters in
// the Amiga modes, master volume, a peak limiter, and the conversion to
// 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/sound_mode.h"

// The gain that leaves room for `channelCount` voices summed:
// 1 / sqrt(channels) (4 channels: 0.5, 8: 0.354). A song at its default
// settings stays below full scale; what is left goes to the limiter.
float HeadroomGain(size_t channelCount);

// A peak limiter without look-ahead: a frame that would go beyond the ceiling
// pulls the gain down at once to just reach it, and the gain comes back to 1
// over about 80 ms. Below the ceiling, with the gain back at 1, it leaves
// every value as it is.
struct Limiter {
    // Just below full scale: trunc(32767 * ceiling) = 32734.
    static constexpr float kCeiling = 0.999f;
    float gain = 1.0f;
    float reduction = 0.0f;  // how far the gain is from 1 on its way back
    float release = 0.0f;    // the part of the way back to 1 made per frame

    explicit Limiter(int sampleRate);
    // Limits one frame in place.
    void Frame(float& left, float& right);
    bool Idle() const { return gain == 1.0f; }
};

// The limiter's gain frame by frame, for renders that must share one
// limiter (the stems of an export and their mix): a render writes down the
// gain its limiter gave each frame into `record`, or multiplies each frame by
// the gain in `apply` in place of its own limiter. Each holds a value per
// frame rendered; both null (the usual render) for neither.
struct LimiterGains {
    float* record = nullptr;
    const float* apply = nullptr;
};

// The Amiga's fixed output filters and the LED filter that E0x switches,
// modelled from the circuit: a one-pole low-pass, the A500's at 4.4 kHz
// (360 ohm, 0.1 uF), the A1200's at 34 kHz (680 ohm, 6800 pF; what of it lies
// below half the output rate), and both models' one-pole high-pass at about
// 5 Hz (the coupling capacitor); the LED filter a two-pole Sallen-Key
// low-pass at 3.1 kHz, Q 0.66 (10 kohm, 10 kohm, 6800 pF, 3900 pF).
class AmigaFilters {
public:
    AmigaFilters(int sampleRate, SoundMode model);
    // The running sum of the band-limited steps' impulses, through the
    // high-pass (the two together are one leaky sum) and the low-pass.
    void Integrate(const float* impulsesLeft, const float* impulsesRight, float* left, float* right, size_t frames);
    // The LED filter, when it is on.
    void Process(float* left, float* right, size_t frames, bool ledOn);
    // Clears the filters' memory; the running sum stays with the steps it
    // has summed.
    void Clear();
    // The other's coefficients (another model), this one's memory.
    void TakeFiltersOf(const AmigaFilters& other);

private:
    struct OnePole {
        double b0 = 1, b1 = 0, a1 = 0;
        double x1[2] = {0, 0}, y1[2] = {0, 0};
    };
    struct Biquad {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double x1[2] = {0, 0}, x2[2] = {0, 0}, y1[2] = {0, 0}, y2[2] = {0, 0};
    };
    bool ledWasOn_ = false;
    double sum_[2] = {0, 0};
    OnePole lp_;
    OnePole hp_;
    Biquad led_;
};
