#include "engine/master_section.h"

#include <algorithm>
#include <cmath>
#include <numbers>

float HeadroomGain(size_t channelCount) {
    return 1.0f / std::sqrt(static_cast<float>(std::max<size_t>(channelCount, 1)));
}

namespace {

// The detector's filter: for each of the points a quarter, half and three
// quarters of the way from frame c to c + 1, the weights of frames c - 5 to
// c + 6 (a sinc under a Kaiser window, beta 6, each phase summing to 1).
constexpr size_t kPhases = 3;
using PhaseTable = std::array<std::array<float, Limiter::kPhaseTaps>, kPhases>;

double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 30; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

PhaseTable MakePhases() {
    constexpr double kBeta = 6.0;
    constexpr double kHalf = static_cast<double>(Limiter::kPhaseTaps) / 2.0;
    PhaseTable table{};
    for (size_t p = 0; p < kPhases; ++p) {
        const double frac = static_cast<double>(p + 1) / 4.0;
        double weights[Limiter::kPhaseTaps];
        double sum = 0.0;
        for (size_t t = 0; t < Limiter::kPhaseTaps; ++t) {
            // Frame c - 5 + t lies this far from the point measured.
            const double x = static_cast<double>(t) - (kHalf - 1.0) - frac;
            const double sinc = std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double u = x / kHalf;
            const double window = BesselI0(kBeta * std::sqrt(std::max(0.0, 1.0 - u * u))) / BesselI0(kBeta);
            weights[t] = sinc * window;
            sum += weights[t];
        }
        for (size_t t = 0; t < Limiter::kPhaseTaps; ++t) table[p][t] = static_cast<float>(weights[t] / sum);
    }
    return table;
}

const PhaseTable kPhaseTable = MakePhases();

// The attack's weights: a frame i frames before one that needs gain r may
// keep 1 - (1 - r) * weight[i].
std::array<float, Limiter::kAttackFrames> MakeAttack() {
    std::array<float, Limiter::kAttackFrames> w{};
    for (size_t i = 0; i < w.size(); ++i) {
        w[i] = 1.0f - static_cast<float>(i) / static_cast<float>(Limiter::kAttackFrames);
    }
    return w;
}

const std::array<float, Limiter::kAttackFrames> kAttackWeights = MakeAttack();

}  // namespace

Limiter::Limiter(int sampleRate)
    : release_(static_cast<float>(1.0 - std::exp(-1.0 / (0.08 * static_cast<double>(sampleRate))))) {
    needed_.fill(1.0f);
}

void Limiter::Clear() {
    gain_ = 1.0f;
    reduction_ = 0.0f;
    sinceReduced_ = kAttackFrames;
    inLeft_.fill(0.0f);
    inRight_.fill(0.0f);
    needed_.fill(1.0f);
}

float Limiter::FilterBound() {
    float bound = 1.0f;
    for (const auto& phase : kPhaseTable) {
        float sum = 0.0f;
        for (const float w : phase) sum += std::fabs(w);
        bound = std::max(bound, sum);
    }
    return bound;
}

float Limiter::Process(float* left, float* right, size_t frames, float& lowestGain, float* record) {
    float peak = 0.0f;
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(kChunk, frames - done);
        peak = std::max(
            peak, ProcessChunk(left + done, right + done, n, lowestGain, record != nullptr ? record + done : nullptr));
        done += n;
    }
    return peak;
}

float Limiter::ProcessChunk(float* left, float* right, size_t n, float& lowestGain, float* record) {
    std::copy_n(left, n, inLeft_.begin() + kLatency);
    std::copy_n(right, n, inRight_.begin() + kLatency);
    // Measure the frames the chunk lets the detector see.
    float truePeak = 0.0f;
    float lowestNeeded = 1.0f;
    size_t reducedAt = n;  // the last frame measured that needs less than 1
    for (size_t j = 0; j < n; ++j) {
        const size_t c = kLatency + j - kDetectorAhead;
        const float* xl = inLeft_.data() + c - (kDetectorAhead - 1);
        const float* xr = inRight_.data() + c - (kDetectorAhead - 1);
        float tp = std::max(std::fabs(inLeft_[c]), std::fabs(inRight_[c]));
        for (const auto& phase : kPhaseTable) {
            float sl = 0.0f;
            float sr = 0.0f;
            for (size_t t = 0; t < kPhaseTaps; ++t) {
                sl += phase[t] * xl[t];
                sr += phase[t] * xr[t];
            }
            tp = std::max(tp, std::max(std::fabs(sl), std::fabs(sr)));
        }
        truePeak = std::max(truePeak, tp);
        const float needed = tp > kCeiling ? kCeiling / tp : 1.0f;
        needed_[kAttackFrames + j] = needed;
        if (needed < 1.0f) reducedAt = j;
        lowestNeeded = std::min(lowestNeeded, needed);
    }
    if (Idle() && lowestNeeded == 1.0f) {
        // Nothing to hold down: the frames only pass the delay.
        std::copy_n(inLeft_.begin(), n, left);
        std::copy_n(inRight_.begin(), n, right);
        if (record != nullptr) std::fill_n(record, n, 1.0f);
    } else {
        for (size_t j = 0; j < n; ++j) {
            // The gain this frame may keep for every frame ahead.
            float wanted = 1.0f;
            const float* ahead = needed_.data() + j;
            for (size_t i = 0; i < kAttackFrames; ++i) {
                if (ahead[i] < 1.0f) wanted = std::min(wanted, 1.0f - (1.0f - ahead[i]) * kAttackWeights[i]);
            }
            if (wanted < gain_) {
                gain_ = wanted;
                reduction_ = 1.0f - wanted;
            } else if (gain_ < 1.0f) {
                // The way left to 1 shrinks by `release_` a frame (kept as
                // its own value, so it keeps shrinking where 1 - reduction
                // no longer changes).
                reduction_ *= 1.0f - release_;
                gain_ = reduction_ < 1e-5f ? 1.0f : std::min(wanted, 1.0f - reduction_);
            }
            left[j] = inLeft_[j] * gain_;
            right[j] = inRight_[j] * gain_;
            lowestGain = std::min(lowestGain, gain_);
            if (record != nullptr) record[j] = gain_;
        }
    }
    // How many frames of the window ahead still need less than 1.
    sinceReduced_ = reducedAt < n ? n - 1 - reducedAt : std::min(sinceReduced_ + n, kAttackFrames);
    std::copy(inLeft_.begin() + static_cast<std::ptrdiff_t>(n),
              inLeft_.begin() + static_cast<std::ptrdiff_t>(n + kLatency), inLeft_.begin());
    std::copy(inRight_.begin() + static_cast<std::ptrdiff_t>(n),
              inRight_.begin() + static_cast<std::ptrdiff_t>(n + kLatency), inRight_.begin());
    std::copy(needed_.begin() + static_cast<std::ptrdiff_t>(n),
              needed_.begin() + static_cast<std::ptrdiff_t>(n + kAttackFrames), needed_.begin());
    return truePeak;
}

void Limiter::Delay(float* left, float* right, size_t frames) {
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(kChunk, frames - done);
        std::copy_n(left + done, n, inLeft_.begin() + kLatency);
        std::copy_n(right + done, n, inRight_.begin() + kLatency);
        std::copy_n(inLeft_.begin(), n, left + done);
        std::copy_n(inRight_.begin(), n, right + done);
        std::copy(inLeft_.begin() + static_cast<std::ptrdiff_t>(n),
                  inLeft_.begin() + static_cast<std::ptrdiff_t>(n + kLatency), inLeft_.begin());
        std::copy(inRight_.begin() + static_cast<std::ptrdiff_t>(n),
                  inRight_.begin() + static_cast<std::ptrdiff_t>(n + kLatency), inRight_.begin());
        done += n;
    }
}

namespace {

constexpr double RcCutoff(double ohms, double farads) { return 1.0 / (2.0 * std::numbers::pi * ohms * farads); }

// Cutoffs from the circuits' parts.
const double kA500LowPassHz = RcCutoff(360.0, 0.1e-6);
const double kA1200LowPassHz = RcCutoff(680.0, 6.8e-9);
const double kA500HighPassHz = RcCutoff(1390.0, 22.0e-6);
const double kA1200HighPassHz = RcCutoff(1360.0, 22.0e-6);
constexpr double kLedR1 = 10000.0, kLedR2 = 10000.0, kLedC1 = 6800e-12, kLedC2 = 3900e-12;

}  // namespace

AmigaFilters::AmigaFilters(int sampleRate, SoundMode model) {
    const double fs = static_cast<double>(sampleRate);
    auto warp = [&](double hz) { return std::tan(std::numbers::pi * hz / fs); };
    {
        // The low-pass as one pole and one zero that meet the analogue
        // filter's gain at 0 Hz, at its cutoff (or at a quarter of the
        // output rate, below the A1200's cutoff) and at half the output rate:
        // within a fraction of a dB up to 16 kHz.
        const double cutoff = model == SoundMode::kAmiga500 ? kA500LowPassHz : kA1200LowPassHz;
        const double atNyquist = 1.0 / std::sqrt(1.0 + std::pow(fs / 2.0 / cutoff, 2.0));
        const double matched = std::min(cutoff, fs / 4.0);
        const double wc = 2.0 * std::numbers::pi * matched / fs;
        const double wanted = 1.0 / (1.0 + std::pow(matched / cutoff, 2.0));
        auto gainAndZero = [&](double pole, double& g, double& zero) {
            g = ((1.0 - pole) + atNyquist * (1.0 + pole)) / 2.0;
            zero = ((1.0 - pole) - atNyquist * (1.0 + pole)) / (2.0 * g);
        };
        double lo = -0.999;
        double hi = 0.999;
        for (int i = 0; i < 60; ++i) {
            const double pole = (lo + hi) / 2.0;
            double g;
            double zero;
            gainAndZero(pole, g, zero);
            const double power = g * g * (1.0 + zero * zero + 2.0 * zero * std::cos(wc)) /
                                 (1.0 + pole * pole - 2.0 * pole * std::cos(wc));
            (power > wanted ? lo : hi) = pole;
        }
        const double pole = (lo + hi) / 2.0;
        double g;
        double zero;
        gainAndZero(pole, g, zero);
        lp_.b0 = g;
        lp_.b1 = g * zero;
        lp_.a1 = -pole;
    }
    {
        // The high-pass by the bilinear transform, warped to meet the
        // analogue filter at its cutoff.
        const double k = warp(model == SoundMode::kAmiga500 ? kA500HighPassHz : kA1200HighPassHz);
        hp_.b0 = 1.0 / (1.0 + k);
        hp_.b1 = -hp_.b0;
        hp_.a1 = (k - 1.0) / (k + 1.0);
    }
    {
        const double rc = std::sqrt(kLedR1 * kLedR2 * kLedC1 * kLedC2);
        const double hz = 1.0 / (2.0 * std::numbers::pi * rc);
        const double q = rc / (kLedC2 * (kLedR1 + kLedR2));
        const double k = warp(hz);
        const double norm = 1.0 / (1.0 + k / q + k * k);
        led_.b0 = k * k * norm;
        led_.b1 = 2.0 * led_.b0;
        led_.b2 = led_.b0;
        led_.a1 = 2.0 * (k * k - 1.0) * norm;
        led_.a2 = (1.0 - k / q + k * k) * norm;
    }
}

void AmigaFilters::Integrate(const float* impulsesLeft, const float* impulsesRight, float* left, float* right,
                             size_t frames) {
    // The high-pass b0 (1 - 1/z) / (1 + a1/z) after the sum 1 / (1 - 1/z) is
    // b0 / (1 + a1/z). The low-pass follows in the same pass: the chains are
    // independent, so the processor runs them side by side.
    const double gain = hp_.b0;
    const double leak = -hp_.a1;
    double sl = sum_[0];
    double sr = sum_[1];
    {
        const double b0 = lp_.b0, b1 = lp_.b1, a1 = lp_.a1;
        double xl = lp_.x1[0], yl = lp_.y1[0], xr = lp_.x1[1], yr = lp_.y1[1];
        // Two frames a turn, each state taken two frames on from the one
        // before them: half the length of the chains.
        const double leak2 = leak * leak;
        const double pole2 = a1 * a1;
        size_t f = 0;
        for (; f + 2 <= frames; f += 2) {
            const double il0 = gain * impulsesLeft[f], il1 = gain * impulsesLeft[f + 1];
            const double ir0 = gain * impulsesRight[f], ir1 = gain * impulsesRight[f + 1];
            const double sl0 = leak * sl + il0;
            const double sr0 = leak * sr + ir0;
            const double sl1 = leak2 * sl + (leak * il0 + il1);
            const double sr1 = leak2 * sr + (leak * ir0 + ir1);
            const double ul0 = b0 * sl0 + b1 * xl;
            const double ur0 = b0 * sr0 + b1 * xr;
            const double ul1 = b0 * sl1 + b1 * sl0;
            const double ur1 = b0 * sr1 + b1 * sr0;
            const double yl0 = ul0 - a1 * yl;
            const double yr0 = ur0 - a1 * yr;
            yl = (ul1 - a1 * ul0) + pole2 * yl;
            yr = (ur1 - a1 * ur0) + pole2 * yr;
            sl = sl1;
            sr = sr1;
            xl = sl1;
            xr = sr1;
            left[f] = static_cast<float>(yl0);
            right[f] = static_cast<float>(yr0);
            left[f + 1] = static_cast<float>(yl);
            right[f + 1] = static_cast<float>(yr);
        }
        for (; f < frames; ++f) {
            sl = gain * impulsesLeft[f] + leak * sl;
            sr = gain * impulsesRight[f] + leak * sr;
            yl = b0 * sl + b1 * xl - a1 * yl;
            yr = b0 * sr + b1 * xr - a1 * yr;
            xl = sl;
            xr = sr;
            left[f] = static_cast<float>(yl);
            right[f] = static_cast<float>(yr);
        }
        lp_.x1[0] = xl;
        lp_.y1[0] = yl;
        lp_.x1[1] = xr;
        lp_.y1[1] = yr;
    }
    sum_[0] = sl;
    sum_[1] = sr;
}

void AmigaFilters::Process(float* left, float* right, size_t frames, bool ledOn) {
    if (!ledOn) {
        ledWasOn_ = false;
        return;
    }
    float* sides[2] = {left, right};
    if (!ledWasOn_ && frames > 0) {
        // Switched on: it starts settled on the sound as it is, not from
        // silence.
        for (int side = 0; side < 2; ++side) {
            led_.x1[side] = led_.x2[side] = led_.y1[side] = led_.y2[side] = sides[side][0];
        }
    }
    ledWasOn_ = true;
    const Biquad c = led_;
    for (int side = 0; side < 2; ++side) {
        float* x = sides[side];
        double x1 = c.x1[side], x2 = c.x2[side], y1 = c.y1[side], y2 = c.y2[side];
        for (size_t f = 0; f < frames; ++f) {
            const double v = x[f];
            const double y = c.b0 * v + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            x[f] = static_cast<float>(y);
        }
        led_.x1[side] = x1;
        led_.x2[side] = x2;
        led_.y1[side] = y1;
        led_.y2[side] = y2;
    }
}

void AmigaFilters::TakeFiltersOf(const AmigaFilters& other) {
    auto coefficients = [](auto& to, const auto& from) {
        to.b0 = from.b0;
        to.b1 = from.b1;
        to.a1 = from.a1;
    };
    coefficients(lp_, other.lp_);
    coefficients(hp_, other.hp_);
    coefficients(led_, other.led_);
    led_.b2 = other.led_.b2;
    led_.a2 = other.led_.a2;
}

void AmigaFilters::Clear() {
    ledWasOn_ = false;
    for (int side = 0; side < 2; ++side) {
        lp_.x1[side] = lp_.y1[side] = 0;
        hp_.x1[side] = hp_.y1[side] = 0;
        led_.x1[side] = led_.x2[side] = led_.y1[side] = led_.y2[side] = 0;
    }
}
