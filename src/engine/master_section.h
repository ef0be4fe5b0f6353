// The master section: what every render goes through after the voices are
// summed, for the audio output, the song export, the stems and the meters
// alike. Headroom gain for the channel count, the model's output filters in
// the Amiga modes, master volume, a peak limiter, and the conversion to
// 16 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/mix_kernels.h"
#include "engine/sound_mode.h"

// The gain that leaves room for `channelCount` voices summed:
// 1 / sqrt(channels) (4 channels: 0.5, 8: 0.354). A song at its default
// settings stays below full scale; what is left goes to the limiter.
float HeadroomGain(size_t channelCount);

// A true-peak limiter with a short look-ahead. A detector measures each
// frame's true peak: the largest of the frame and the three points a quarter,
// half and three quarters of the way to the next one on the band-limited
// waveform (a 4x polyphase FIR, 12 taps a phase, as the meters of broadcast
// loudness measure), so overs between the samples count. A frame whose peak
// would go beyond the ceiling has the gain brought down to just reach it in a
// straight line over the `kAttackFrames` before it; the gain comes back to 1
// over about 80 ms. Everything comes out `kLatency` frames late (1 ms at
// 44.1 kHz), the time the detector and the attack look ahead. While the
// gain is 1 and nothing ahead needs less, a frame only passes through the
// delay unchanged.
//
// The plain code measures every frame as said. The vector code measures the
// same frames with the same operations, four or eight at a time, and leaves
// out those whose measure cannot matter: a frame's points between samples
// are at most the largest magnitude in its filter's window times the largest
// sum of the magnitudes of a phase's taps (`BoundGain`); where that bound
// stays at or below the ceiling the frame needs no gain below 1, and where
// it stays at or below a true peak already found in the call (at first the
// largest sample) it cannot raise the true peak `Process` returns. So both
// codes give the same bits, frames, gains and true peaks alike.
class Limiter {
public:
    // The gain aims at -1.2 dB, so that the output, gain changes and the
    // conversion to 16 bits included, stays at or below -1 dB true peak.
    static constexpr float kCeiling = 0.8710f;
    // The output's true peak the limiter keeps to: -1 dBTP.
    static constexpr float kTruePeakCeiling = 0.8913f;
    static constexpr size_t kPhaseTaps = 12;
    // Frames the detector reads after the frame it measures.
    static constexpr size_t kDetectorAhead = kPhaseTaps / 2;
    static constexpr size_t kAttackFrames = 40;
    static constexpr size_t kLatency = kDetectorAhead + kAttackFrames;
    // The most frames one call of Process handles at a time.
    static constexpr size_t kChunk = 1024;

    explicit Limiter(int sampleRate, VectorCode code = mixkernel::Choice());
    // One frame in, the frame `kLatency` frames before out, in place.
    void Frame(float& left, float& right) {
        float lowest = 1.0f;
        Process(&left, &right, 1, lowest, nullptr);
    }
    // `frames` frames in place, as Frame frame after frame. Lowers `lowestGain`
    // to the lowest gain applied; writes each frame's gain into `record`
    // unless it is null. Returns the largest true peak of the frames
    // measured (the input's, before the gain).
    float Process(float* left, float* right, size_t frames, float& lowestGain, float* record);
    // The end of a render: `frames` frames of the mix scaled as ScaleInto
    // scales them ((master * x) * gain), through Process, converted to 16
    // bits as ToPcm converts them, into out; the same bits as those three
    // steps, with fewer passes over the frames. Raises `scaledPeak` to the
    // largest magnitude of the scaled frames; left and right are room for the
    // work (what they hold is lost). Returns what Process returns.
    float ProcessToPcm(float* left, float* right, size_t frames, float master, float gain, int16_t* out,
                       float& scaledPeak, float& lowestGain, float* record);
    // Whether Process measures the true peak it returns (the default), or
    // only what it needs to hold the output down: a render nobody meters
    // (an export) leaves it out, and Process then returns the largest true
    // peak among the frames it measured (0 if none), at most the true peak.
    // The output is the same either way. The plain code measures all.
    void MeasurePeaks(bool measure) { measurePeaks_ = measure; }
    // Only the delay: the frames come out `kLatency` frames late as they
    // are, for a render whose gains come from another (the stems).
    void Delay(float* left, float* right, size_t frames);
    // Drops the frames waiting in the delay and lets the gain go.
    void Clear();
    // The gain is 1 and no frame waiting in the look-ahead needs less.
    bool Idle() const { return gain_ == 1.0f && sinceReduced_ >= kAttackFrames; }
    float Gain() const { return gain_; }
    // No point between two frames of the detector's waveform lies further
    // from 0 than this times the largest magnitude among the 12 frames its
    // phase weighs (with room for the float rounding of the sums).
    static float BoundGain();

private:
    float ProcessChunk(float* left, float* right, size_t n, float& lowestGain, float* record);
    // With the chunk's `n` frames in inLeft_ and inRight_ after the delay:
    // measures them and applies the gains. Returns true when they only pass
    // the delay (the output is then inLeft_ and inRight_ from 0), false when
    // the gained output went into left and right; AdvanceChunk follows once
    // the output is taken. `inputPeak` is the largest magnitude of the
    // chunk's frames, or negative when not known.
    bool PassChunk(float* left, float* right, size_t n, float inputPeak, float& lowestGain, float* record,
                   float& truePeak, size_t& reducedAt);
    // Moves the delay and the needed gains on by the chunk's `n` frames.
    void AdvanceChunk(size_t n, size_t reducedAt);
    // Measures the chunk's `n` frames: each one's needed gain into needed_,
    // the lowest of them and the last frame below 1 (n for none) into
    // lowestNeeded and reducedAt; returns their largest true peak.
    float Measure(size_t n, float inputPeak, float& lowestNeeded, size_t& reducedAt);
    // The gains of the chunk's `n` frames, into left and right.
    void ApplyGains(float* left, float* right, size_t n, float& lowestGain, float* record);
    float gain_ = 1.0f;
    float reduction_ = 0.0f;  // how far the gain is from 1 on its way back
    float release_ = 0.0f;    // the part of the way back to 1 made per frame
    VectorCode code_;
    bool measurePeaks_ = true;
    // Frames measured since the last that needed a gain below 1 (at most
    // kAttackFrames: enough to be out of every window).
    size_t sinceReduced_ = kAttackFrames;
    // The input of the last kLatency frames, then the chunk; the needed
    // gain of the last kAttackFrames frames measured, then the chunk's.
    std::array<float, kLatency + kChunk> inLeft_{};
    std::array<float, kLatency + kChunk> inRight_{};
    std::array<float, kAttackFrames + kChunk> needed_{};
};

// The true peak of a stream of stereo frames as the limiter's detector
// measures it, every frame's own value included: for what a decoder makes
// of an exported file. The sound is taken to be silent before the first
// frame and after the last.
class TruePeakMeter {
public:
    explicit TruePeakMeter(VectorCode code = mixkernel::Choice()) : code_(code) {}
    // Adds interleaved stereo frames.
    void Add(const float* interleaved, size_t frames);
    // The true peak of all the frames added (measuring the last ones).
    float Finish();

private:
    static constexpr size_t kHeld = Limiter::kPhaseTaps - 1;  // frames kept between calls
    static constexpr size_t kBlock = 1024;
    // Measures the frames whose window is whole and keeps the last kHeld.
    void MeasureHeld();
    VectorCode code_;
    float peak_ = 0.0f;
    // The frames not yet measured and the ones before them their windows
    // reach, from silence on.
    size_t held_ = Limiter::kDetectorAhead - 1;
    std::array<float, kHeld + kBlock> left_{};
    std::array<float, kHeld + kBlock> right_{};
    std::array<float, kBlock> needed_{};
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
