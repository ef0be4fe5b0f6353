#include "engine/master_section.h"

#include <algorithm>
#include <cmath>
#include <numbers>

float HeadroomGain(size_t channelCount) {
    return 1.0f / std::sqrt(static_cast<float>(std::max<size_t>(channelCount, 1)));
}

Limiter::Limiter(int sampleRate)
    : release(static_cast<float>(1.0 - std::exp(-1.0 / (0.08 * static_cast<double>(sampleRate))))) {}

void Limiter::Frame(float& left, float& right) {
    const float peak = std::max(std::fabs(left), std::fabs(right));
    const float wanted = peak > kCeiling ? kCeiling / peak : 1.0f;
    if (wanted < gain) {
        gain = wanted;
        reduction = 1.0f - wanted;
    } else if (gain < 1.0f) {
        // The way left to 1 shrinks by `release` a frame (kept as its own
        // value, so it keeps shrinking where 1 - reduction no longer changes).
        reduction *= 1.0f - release;
        gain = reduction < 1e-5f ? 1.0f : std::min(wanted, 1.0f - reduction);
    }
    left *= gain;
    right *= gain;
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
