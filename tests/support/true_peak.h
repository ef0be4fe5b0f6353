// The true peak of a sound as loudness meters measure it: the largest value
// of the waveform 4x oversampled (a long windowed sinc, 32 taps per phase,
// longer than the limiter's own detector so that the two are not the same
// filter).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace truepeak {

inline constexpr size_t kTaps = 32;

inline const std::array<std::array<double, kTaps>, 3>& Phases() {
    static const auto table = [] {
        std::array<std::array<double, kTaps>, 3> t{};
        const double half = kTaps / 2.0;
        for (size_t p = 0; p < 3; ++p) {
            const double frac = (p + 1) / 4.0;
            double sum = 0;
            for (size_t k = 0; k < kTaps; ++k) {
                const double x = static_cast<double>(k) - (half - 1.0) - frac;
                const double u = (x + half) / (2.0 * half);  // 0..1 over the span
                // Blackman-Harris window.
                const double w = 0.35875 - 0.48829 * std::cos(2 * std::numbers::pi * u) +
                                 0.14128 * std::cos(4 * std::numbers::pi * u) -
                                 0.01168 * std::cos(6 * std::numbers::pi * u);
                t[p][k] = std::sin(std::numbers::pi * x) / (std::numbers::pi * x) * w;
                sum += t[p][k];
            }
            for (double& v : t[p]) v /= sum;
        }
        return t;
    }();
    return table;
}

// The true peak of one channel's values (full scale 1). Only the points the
// whole filter sees are measured: the sound is not taken to stop dead at
// the ends of the values given.
inline double OfChannel(const std::vector<double>& x) {
    double peak = 0;
    const auto& phases = Phases();
    double bound = 0;  // the largest sum of |weights| of a phase
    for (const auto& h : phases) {
        double sum = 0;
        for (double w : h) sum += std::fabs(w);
        bound = std::max(bound, sum);
    }
    const long n = static_cast<long>(x.size());
    constexpr long kBlock = 64;
    constexpr long kReach = static_cast<long>(kTaps);
    const long first = static_cast<long>(kTaps / 2 - 1);
    const long last = n - static_cast<long>(kTaps / 2);  // past the last measured
    for (long c = first; c < last; ++c) {
        if ((c - first) % kBlock == 0) {
            // A stretch whose values cannot add up beyond the peak so far
            // is passed over.
            double most = 0;
            for (long i = c - first; i < std::min(n, c + kBlock + kReach); ++i) {
                most = std::max(most, std::fabs(x[static_cast<size_t>(i)]));
            }
            if (most * bound <= peak) {
                c += kBlock - 1;
                continue;
            }
        }
        peak = std::max(peak, std::fabs(x[static_cast<size_t>(c)]));
        for (const auto& h : phases) {
            double v = 0;
            for (size_t k = 0; k < kTaps; ++k) {
                v += h[k] * x[static_cast<size_t>(c - first + static_cast<long>(k))];
            }
            peak = std::max(peak, std::fabs(v));
        }
    }
    return peak;
}

// The true peak of interleaved 16-bit stereo, full scale 32768.
inline double OfPcm(const std::vector<int16_t>& stereo) {
    std::vector<double> left(stereo.size() / 2), right(stereo.size() / 2);
    for (size_t f = 0; f < left.size(); ++f) {
        left[f] = stereo[2 * f] / 32768.0;
        right[f] = stereo[2 * f + 1] / 32768.0;
    }
    return std::max(OfChannel(left), OfChannel(right));
}

inline double Decibels(double x) { return 20.0 * std::log10(x); }

}  // namespace truepeak
