// The limiter's codes against each other: the vector code measures only the
// frames whose measure can matter, four or eight at a time; the plain code
// measures every frame one by one. Both must give the same bits. And the
// meter of decoded exports built on the limiter's detector.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/master_section.h"
#include "engine/mix_kernels.h"

namespace {

struct LimiterRun {
    std::vector<float> left, right, gains;
    std::vector<float> peaks;   // what each call returned
    std::vector<float> lowest;  // each call's lowest gain
};

// Calls of every size: single frames (Limiter::Frame), a few, more than a
// chunk, and sizes that put chunk borders anywhere.
const std::vector<size_t> kCallSizes = {1024, 1, 3, 17, 1500, 7, 100, 4096, 2, 1023};

LimiterRun Process(VectorCode code, bool measurePeaks, const std::vector<float>& left, const std::vector<float>& right,
                   const std::vector<size_t>& callSizes = kCallSizes) {
    Limiter limiter(44100, code);
    limiter.MeasurePeaks(measurePeaks);
    LimiterRun run{left, right, std::vector<float>(left.size()), {}, {}};
    size_t done = 0;
    for (size_t call = 0; done < left.size(); ++call) {
        const size_t n = std::min(callSizes[call % callSizes.size()], left.size() - done);
        float lowest = 1.0f;
        run.peaks.push_back(
            limiter.Process(run.left.data() + done, run.right.data() + done, n, lowest, run.gains.data() + done));
        run.lowest.push_back(lowest);
        done += n;
    }
    return run;
}

// The vector codes this processor runs.
std::vector<VectorCode> VectorCodes() {
    std::vector<VectorCode> codes = {VectorCode::k128};
    if (mixkernel::WideAvailable()) codes.push_back(VectorCode::k256);
    if (mixkernel::WidestAvailable()) codes.push_back(VectorCode::k512);
    return codes;
}

std::string CodeName(VectorCode code) {
    switch (code) {
        case VectorCode::kPlain: return "plain";
        case VectorCode::k128: return "128-bit";
        case VectorCode::k256: return "256-bit";
        case VectorCode::k512: return "512-bit";
    }
    return "?";
}

// The first frame whose bits differ, or -1.
long FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return static_cast<long>(i);
    }
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

TEST(EngineLimiterCodes, VectorCodeGivesThePlainCodesBits) {
    enum class Limits { kNever, kSometimes, kAny };
    struct Case {
        const char* name;
        std::function<void(size_t, std::mt19937&, float&, float&)> frame;
        Limits limits = Limits::kAny;  // whether the plain code takes the gain below 1
    };
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto noise = [&unit](float amplitude) {
        return [amplitude, unit](size_t, std::mt19937& rng, float& l, float& r) mutable {
            l = amplitude * unit(rng);
            r = amplitude * unit(rng);
        };
    };
    // The waveform that reaches the bound: a frame's window alternating in
    // sign with the two frames around the point half-way between them
    // alike, which every tap of that phase adds at its full weight, so the
    // point lies at the bound (less its margin for rounding, 1e-4). At
    // `ratio` times the amplitude whose bound is the ceiling, the limiter's
    // decision lies on one side or the other of the ceiling by a hair.
    auto alternating = [](float amplitude, size_t f) {
        const bool flipped = (f / 37) % 2 == 1;
        return ((f % 2 == 0) != flipped) ? amplitude : -amplitude;
    };
    auto atTheBound = [alternating](float ratio) {
        return [ratio, alternating](size_t f, std::mt19937&, float& l, float& r) {
            l = alternating(ratio * Limiter::kCeiling / Limiter::BoundGain(), f);
            r = -l;
        };
    };
    const Case cases[] = {
        {"silence", [](size_t, std::mt19937&, float& l, float& r) { l = r = 0.0f; }, Limits::kNever},
        {"quiet noise", noise(0.3f), Limits::kNever},
        {"noise about the bound", noise(0.5f)},
        {"loud noise", noise(1.4f), Limits::kSometimes},
        {"at the bound, below", atTheBound(0.9999f), Limits::kNever},
        {"at the bound, less its margin", atTheBound(0.99995f), Limits::kNever},
        {"at the bound, its margin", atTheBound(1.0f), Limits::kNever},
        {"at the bound", atTheBound(1.0001f)},
        {"at the bound, above", atTheBound(1.0003f), Limits::kSometimes},
        // The block with the largest bound (the click's) does not hold the
        // largest true peak: that is between the samples elsewhere.
        {"a click, and a waveform peaking higher between its samples",
         [alternating](size_t f, std::mt19937&, float& l, float& r) {
             l = f % 500 == 100 ? 0.5f : 0.0f;
             r = f % 500 >= 200 && f % 500 < 400 ? alternating(0.3f, f) : 0.0f;
         },
         Limits::kNever},
        // Peaks 3 dB above its samples: the meter's true peak lies between them.
        {"quarter-rate tone off its crests",
         [](size_t f, std::mt19937&, float& l, float& r) {
             l = (f / 2) % 2 == 0 ? 0.7f : -0.7f;
             r = 0.1f * l;
         }},
        {"clicks at chunk borders",
         [](size_t f, std::mt19937& rng, float& l, float& r) {
             l = 0.01f * std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
             r = f % 1024 == 1023 || f % 1024 == 0 || f == 5000 ? -1.3f : 0.0f;
         }},
        {"louder and quieter by turns",
         [](size_t f, std::mt19937& rng, float& l, float& r) {
             const float amplitude = (f / 700) % 3 == 0 ? 1.1f : 0.2f;
             l = amplitude * std::sin(0.05f * static_cast<float>(f));
             r = amplitude * std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
         }},
        {"subnormal", [](size_t f, std::mt19937&, float& l, float& r) { l = r = (f % 3 == 0 ? 1e-40f : -3e-41f); }},
    };
    constexpr size_t kFrames = 20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(11);
        std::vector<float> left(kFrames), right(kFrames);
        for (size_t f = 0; f < kFrames; ++f) c.frame(f, rng, left[f], right[f]);
        const LimiterRun plain = Process(VectorCode::kPlain, true, left, right);
        const float lowest = *std::min_element(plain.lowest.begin(), plain.lowest.end());
        if (c.limits != Limits::kAny) EXPECT_EQ(lowest < 1.0f, c.limits == Limits::kSometimes);
        for (const VectorCode code : VectorCodes()) {
            for (const bool measurePeaks : {true, false}) {
                SCOPED_TRACE(CodeName(code) + (measurePeaks ? "" : ", true peak left out"));
                const LimiterRun vector = Process(code, measurePeaks, left, right);
                EXPECT_EQ(FirstDifference(vector.left, plain.left), -1);
                EXPECT_EQ(FirstDifference(vector.right, plain.right), -1);
                EXPECT_EQ(FirstDifference(vector.gains, plain.gains), -1);
                EXPECT_EQ(FirstDifference(vector.lowest, plain.lowest), -1);
                if (measurePeaks) {
                    EXPECT_EQ(FirstDifference(vector.peaks, plain.peaks), -1);
                } else {
                    for (size_t i = 0; i < plain.peaks.size(); ++i) ASSERT_LE(vector.peaks[i], plain.peaks[i]);
                }
            }
        }
    }
}

// What the look-ahead holds of loud frames is gone once the gain has come
// back: loud frames at the end of a long call, the gain coming back over
// short calls, a long quiet call, then loud frames again.
TEST(EngineLimiterCodes, NothingOfEarlierLoudFramesStaysInTheLookAhead) {
    std::vector<size_t> calls = {1024};
    calls.insert(calls.end(), 3000, 16);  // 1.1 s: the gain is back at 1
    calls.insert(calls.end(), {1024, 1024});
    size_t frames = 0;
    for (const size_t n : calls) frames += n;
    std::vector<float> left(frames, 0.01f), right(frames, -0.01f);
    for (size_t f = 980; f < 1024; ++f) left[f] = 1.4f;
    for (size_t f = frames - 1024; f < frames; f += 3) right[f] = 0.9f;
    const LimiterRun plain = Process(VectorCode::kPlain, true, left, right, calls);
    for (const VectorCode code : VectorCodes()) {
        for (const bool measurePeaks : {true, false}) {
            const LimiterRun vector = Process(code, measurePeaks, left, right, calls);
            EXPECT_EQ(FirstDifference(vector.left, plain.left), -1);
            EXPECT_EQ(FirstDifference(vector.gains, plain.gains), -1);
        }
    }
}

// The end of a render in one go (ProcessToPcm: master volume and headroom,
// the limiter, 16 bits) gives the bits of the three steps one after the
// other, with every code, recording the gains, whatever the call sizes.
TEST(EngineLimiterCodes, ProcessToPcmGivesTheStepsBits) {
    struct Case {
        const char* name;
        float amplitude;
        float master;
        float gain;
    };
    const Case cases[] = {
        {"quiet", 0.2f, 1.0f, 0.5f},
        {"about the ceiling", 1.2f, 1.0f, 0.7071f},
        {"loud, master up", 1.6f, 1.5f, 0.3536f},
        {"beyond full scale", 4.0f, 1.5f, 1.0f},
        {"subnormal", 1e-39f, 1.0f, 0.5f},
    };
    constexpr size_t kFrames = 12000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::vector<float> left(kFrames), right(kFrames);
        for (size_t f = 0; f < kFrames; ++f) {
            // Loud stretches and quiet ones, so the gain works and lets go.
            const float level = (f / 1500) % 2 == 0 ? c.amplitude : 0.1f * c.amplitude;
            left[f] = level * unit(rng);
            right[f] = level * std::sin(0.03f * static_cast<float>(f));
        }
        // The steps one after the other, plain.
        std::vector<float> scaledLeft = left, scaledRight = right;
        const float scaledPeak = ScaleInto(left.data(), right.data(), kFrames, c.master, c.gain, scaledLeft.data(),
                                           scaledRight.data(), VectorCode::kPlain);
        const LimiterRun plain = Process(VectorCode::kPlain, true, scaledLeft, scaledRight);
        std::vector<int16_t> expected(2 * kFrames);
        ToPcm(plain.left.data(), plain.right.data(), kFrames, expected.data(), VectorCode::kPlain);
        std::vector<VectorCode> codes = VectorCodes();
        codes.insert(codes.begin(), VectorCode::kPlain);
        for (const VectorCode code : codes) {
            for (const bool measurePeaks : {true, false}) {
                SCOPED_TRACE(CodeName(code) + (measurePeaks ? "" : ", true peak left out"));
                Limiter limiter(44100, code);
                limiter.MeasurePeaks(measurePeaks);
                std::vector<float> l = left, r = right, gains(kFrames);
                std::vector<int16_t> out(2 * kFrames);
                float peak = 0.0f;
                size_t done = 0;
                for (size_t call = 0; done < kFrames; ++call) {
                    const size_t n = std::min(kCallSizes[call % kCallSizes.size()], kFrames - done);
                    float lowest = 1.0f;
                    const float truePeak =
                        limiter.ProcessToPcm(l.data() + done, r.data() + done, n, c.master, c.gain,
                                             out.data() + 2 * done, peak, lowest, gains.data() + done);
                    ASSERT_EQ(lowest, plain.lowest[call]) << "call " << call;
                    if (measurePeaks || code == VectorCode::kPlain) {
                        ASSERT_EQ(truePeak, plain.peaks[call]) << "call " << call;
                    } else {
                        ASSERT_LE(truePeak, plain.peaks[call]) << "call " << call;
                    }
                    done += n;
                }
                EXPECT_EQ(out, expected);
                EXPECT_EQ(FirstDifference(gains, plain.gains), -1);
                EXPECT_EQ(peak, scaledPeak);
            }
        }
    }
}

// The meter of decoded exports: the true peak between the samples, the
// samples at the very first and last frames, whatever the blocks the frames
// come in.
TEST(TruePeakMeterTest, MeasuresEveryFrameInBlocksOfAnySize) {
    struct Case {
        const char* name;
        std::function<float(size_t)> left;  // the right side is silent
        float peak;                         // what the meter reads, within 0.2 dB
    };
    constexpr size_t kFrames = 5000;
    const Case cases[] = {
        // Sampled 45 degrees off its crests: the samples are 3 dB below.
        {"quarter-rate tone", [](size_t f) { return (f / 2) % 2 == 0 ? 0.6f : -0.6f; }, 0.6f * std::sqrt(2.0f)},
        {"a sample at the first frame", [](size_t f) { return f == 0 ? -0.9f : 0.0f; }, 0.9f},
        {"a sample at the last frame", [](size_t f) { return f == kFrames - 1 ? 0.7f : 0.0f; }, 0.7f},
        {"silence", [](size_t) { return 0.0f; }, 0.0f},
    };
    const std::vector<size_t> blocks[] = {{kFrames}, {1, 2, 700, 3, 1024, 11, 4000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> interleaved(2 * kFrames, 0.0f);
        for (size_t f = 0; f < kFrames; ++f) interleaved[2 * f] = c.left(f);
        std::vector<float> readings;
        for (const std::vector<size_t>& sizes : blocks) {
            TruePeakMeter meter;
            size_t done = 0;
            for (size_t i = 0; done < kFrames; ++i) {
                const size_t n = std::min(sizes[i % sizes.size()], kFrames - done);
                meter.Add(interleaved.data() + 2 * done, n);
                done += n;
            }
            readings.push_back(meter.Finish());
        }
        EXPECT_EQ(readings[0], readings[1]);
        EXPECT_NEAR(readings[0], c.peak, c.peak * 0.023f);
    }
}

}  // namespace
