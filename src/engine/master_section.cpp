#include "engine/master_section.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/vector_isa.h"

float HeadroomGain(size_t channelCount) {
    return 1.0f / std::sqrt(static_cast<float>(std::max<size_t>(channelCount, 1)));
}

namespace {

// The detector's filter: for each of the points a quarter, half and three
// quarters of the way from frame c to c + 1, the weights of frames c - 5 to
// c + 6 (a sinc under a Kaiser window, beta 6, each phase summing to 1).
constexpr size_t kPhases = 3;
using PhaseTable = std::array<std::array<float, Limiter::kPhaseTaps>, kPhases>;
// The frames of the window before the frame measured.
constexpr size_t kBehind = Limiter::kDetectorAhead - 1;
// The frames of a window besides the one measured.
constexpr size_t kPhaseTaps1 = Limiter::kPhaseTaps - 1;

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

// The largest sum of the magnitudes of a phase's taps, times 1 + 1e-4: a
// phase's float sum of 12 products differs from the exact one by less than
// 13 roundings (a factor below 1 + 1e-6) plus, where values get subnormal,
// 24 * 2^-150; and the bound's own product rounds once more.
float MakeBoundGain() {
    double most = 0.0;
    for (const auto& phase : kPhaseTable) {
        double sum = 0.0;
        for (const float tap : phase) sum += std::fabs(static_cast<double>(tap));
        most = std::max(most, sum);
    }
    return static_cast<float>(most * (1.0 + 1e-4));
}

const float kBoundGain = MakeBoundGain();
// Above the absolute error of the sums where values get subnormal.
const float kBoundFloor = std::ldexp(1.0f, -140);

// The most a frame can measure whose window's largest magnitude is `most`.
float BoundOf(float most) { return most == 0.0f ? 0.0f : most * kBoundGain + kBoundFloor; }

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

// The gain frame c needs for its true peak.
inline float NeededFor(float truePeak) { return truePeak > Limiter::kCeiling ? Limiter::kCeiling / truePeak : 1.0f; }

// The detector over frames 0 to count - 1 of a run whose frame j is l[j],
// r[j] (it reads l[j - 5] to l[j + 6]): each frame's needed gain into
// needed[j]; returns their largest true peak. The rule, frame by frame.
float DetectPlain(const float* l, const float* r, size_t count, float* needed) {
    float peak = 0.0f;
    for (size_t j = 0; j < count; ++j) {
        const float* xl = l + j - kBehind;
        const float* xr = r + j - kBehind;
        float tp = std::max(std::fabs(l[j]), std::fabs(r[j]));
        for (const auto& phase : kPhaseTable) {
            float sl = 0.0f;
            float sr = 0.0f;
            for (size_t t = 0; t < Limiter::kPhaseTaps; ++t) {
                sl += phase[t] * xl[t];
                sr += phase[t] * xr[t];
            }
            tp = std::max(tp, std::max(std::fabs(sl), std::fabs(sr)));
        }
        peak = std::max(peak, tp);
        needed[j] = NeededFor(tp);
    }
    return peak;
}

// The largest magnitude of l[0..count) and r[0..count).
float PeakPlain(const float* l, const float* r, size_t count) {
    float peak = 0.0f;
    for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::max(std::fabs(l[i]), std::fabs(r[i])));
    return peak;
}

// The gain a frame may keep for the kAttackFrames frames from `ahead` on.
float WantedPlain(const float* ahead) {
    float wanted = 1.0f;
    for (size_t i = 0; i < Limiter::kAttackFrames; ++i) {
        if (ahead[i] < 1.0f) wanted = std::min(wanted, 1.0f - (1.0f - ahead[i]) * kAttackWeights[i]);
    }
    return wanted;
}

#if ORVANE_MIX_SSE2
// The vector code: each lane is one frame's arithmetic of the rule, the same
// IEEE operations in the same order (no fused multiply-add), so the lanes
// give the rule's bits. Maxima and minima of values that are never NaN do
// not depend on their order.

inline float HorizontalMax4(__m128 v) {
    v = _mm_max_ps(v, _mm_movehl_ps(v, v));
    v = _mm_max_ss(v, _mm_shuffle_ps(v, v, 1));
    return _mm_cvtss_f32(v);
}

inline float HorizontalMin4(__m128 v) {
    v = _mm_min_ps(v, _mm_movehl_ps(v, v));
    v = _mm_min_ss(v, _mm_shuffle_ps(v, v, 1));
    return _mm_cvtss_f32(v);
}

inline __m128 Abs4(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }

// Four frames at a time; returns the frames done (a multiple of 4).
size_t DetectSse2(const float* l, const float* r, size_t count, float* needed, float& peak) {
    const __m128 ceiling = _mm_set1_ps(Limiter::kCeiling);
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 vpeak = _mm_setzero_ps();
    size_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const float* xl = l + j - kBehind;
        const float* xr = r + j - kBehind;
        __m128 sl[kPhases];
        __m128 sr[kPhases];
        for (size_t p = 0; p < kPhases; ++p) sl[p] = sr[p] = _mm_setzero_ps();
        for (size_t t = 0; t < Limiter::kPhaseTaps; ++t) {
            const __m128 vl = _mm_loadu_ps(xl + t);
            const __m128 vr = _mm_loadu_ps(xr + t);
            for (size_t p = 0; p < kPhases; ++p) {
                const __m128 w = _mm_set1_ps(kPhaseTable[p][t]);
                sl[p] = _mm_add_ps(sl[p], _mm_mul_ps(w, vl));
                sr[p] = _mm_add_ps(sr[p], _mm_mul_ps(w, vr));
            }
        }
        __m128 tp = _mm_max_ps(Abs4(_mm_loadu_ps(l + j)), Abs4(_mm_loadu_ps(r + j)));
        for (size_t p = 0; p < kPhases; ++p) tp = _mm_max_ps(tp, _mm_max_ps(Abs4(sl[p]), Abs4(sr[p])));
        vpeak = _mm_max_ps(vpeak, tp);
        const __m128 over = _mm_cmpgt_ps(tp, ceiling);
        const __m128 gain = _mm_div_ps(ceiling, tp);
        _mm_storeu_ps(needed + j, _mm_or_ps(_mm_and_ps(over, gain), _mm_andnot_ps(over, one)));
    }
    peak = HorizontalMax4(vpeak);
    return j;
}

// PeakPlain for count >= 4.
float PeakSse2(const float* l, const float* r, size_t count) {
    __m128 most = _mm_setzero_ps();
    for (size_t i = 0;; i += 4) {
        // The last four overlap the ones before: a maximum counts a value twice alike.
        if (i + 4 > count) i = count - 4;
        most = _mm_max_ps(most, _mm_max_ps(Abs4(_mm_loadu_ps(l + i)), Abs4(_mm_loadu_ps(r + i))));
        if (i + 4 == count) break;
    }
    return HorizontalMax4(most);
}

// Each block's PeakPlain of its frames' windows together (see BlockPeaks).
void BlockPeaksSse2(const float* l, const float* r, size_t n, size_t block, float* peaks) {
    for (size_t from = 0, b = 0; from < n; from += block, ++b) {
        peaks[b] = PeakSse2(l + from - kBehind, r + from - kBehind, std::min(n, from + block) - from + kPhaseTaps1);
    }
}

void FillOnesSse2(float* to, size_t count) {
    size_t i = 0;
    for (; i + 4 <= count; i += 4) _mm_storeu_ps(to + i, _mm_set1_ps(1.0f));
    for (; i < count; ++i) to[i] = 1.0f;
}

// WantedPlain without the test: 1 - (1 - 1) * w is exactly 1, which the
// rule's minimum leaves as it is.
float WantedSse2(const float* ahead) {
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 wanted = one;
    for (size_t i = 0; i < Limiter::kAttackFrames; i += 4) {
        const __m128 a = _mm_loadu_ps(ahead + i);
        const __m128 w = _mm_loadu_ps(kAttackWeights.data() + i);
        wanted = _mm_min_ps(wanted, _mm_sub_ps(one, _mm_mul_ps(_mm_sub_ps(one, a), w)));
    }
    return HorizontalMin4(wanted);
}
static_assert(Limiter::kAttackFrames % 8 == 0);
#endif

#if ORVANE_MIX_AVX
__attribute__((target("avx"))) inline __m256 Abs8(__m256 v) {
    return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
}

__attribute__((target("avx"))) inline float HorizontalMax8(__m256 v) {
    return HorizontalMax4(_mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1)));
}

// Eight frames at a time; returns the frames done (a multiple of 8).
__attribute__((target("avx"))) size_t DetectAvx(const float* l, const float* r, size_t count, float* needed,
                                                float& peak) {
    const __m256 ceiling = _mm256_set1_ps(Limiter::kCeiling);
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 vpeak = _mm256_setzero_ps();
    size_t j = 0;
    for (; j + 8 <= count; j += 8) {
        const float* xl = l + j - kBehind;
        const float* xr = r + j - kBehind;
        __m256 sl[kPhases];
        __m256 sr[kPhases];
        for (size_t p = 0; p < kPhases; ++p) sl[p] = sr[p] = _mm256_setzero_ps();
        for (size_t t = 0; t < Limiter::kPhaseTaps; ++t) {
            const __m256 vl = _mm256_loadu_ps(xl + t);
            const __m256 vr = _mm256_loadu_ps(xr + t);
            for (size_t p = 0; p < kPhases; ++p) {
                const __m256 w = _mm256_set1_ps(kPhaseTable[p][t]);
                sl[p] = _mm256_add_ps(sl[p], _mm256_mul_ps(w, vl));
                sr[p] = _mm256_add_ps(sr[p], _mm256_mul_ps(w, vr));
            }
        }
        __m256 tp = _mm256_max_ps(Abs8(_mm256_loadu_ps(l + j)), Abs8(_mm256_loadu_ps(r + j)));
        for (size_t p = 0; p < kPhases; ++p) tp = _mm256_max_ps(tp, _mm256_max_ps(Abs8(sl[p]), Abs8(sr[p])));
        vpeak = _mm256_max_ps(vpeak, tp);
        const __m256 over = _mm256_cmp_ps(tp, ceiling, _CMP_GT_OQ);
        const __m256 gain = _mm256_div_ps(ceiling, tp);
        _mm256_storeu_ps(needed + j, _mm256_blendv_ps(one, gain, over));
    }
    peak = HorizontalMax8(vpeak);
    return j;
}

// PeakPlain for count >= 8.
__attribute__((target("avx"))) float PeakAvx(const float* l, const float* r, size_t count) {
    __m256 most = _mm256_setzero_ps();
    for (size_t i = 0;; i += 8) {
        if (i + 8 > count) i = count - 8;
        most = _mm256_max_ps(most, _mm256_max_ps(Abs8(_mm256_loadu_ps(l + i)), Abs8(_mm256_loadu_ps(r + i))));
        if (i + 8 == count) break;
    }
    return HorizontalMax8(most);
}

__attribute__((target("avx"))) void BlockPeaksAvx(const float* l, const float* r, size_t n, size_t block,
                                                  float* peaks) {
    for (size_t from = 0, b = 0; from < n; from += block, ++b) {
        peaks[b] = PeakAvx(l + from - kBehind, r + from - kBehind, std::min(n, from + block) - from + kPhaseTaps1);
    }
}

__attribute__((target("avx"))) float WantedAvx(const float* ahead) {
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 wanted = one;
    for (size_t i = 0; i < Limiter::kAttackFrames; i += 8) {
        const __m256 a = _mm256_loadu_ps(ahead + i);
        const __m256 w = _mm256_loadu_ps(kAttackWeights.data() + i);
        wanted = _mm256_min_ps(wanted, _mm256_sub_ps(one, _mm256_mul_ps(_mm256_sub_ps(one, a), w)));
    }
    return HorizontalMin4(_mm_min_ps(_mm256_castps256_ps128(wanted), _mm256_extractf128_ps(wanted, 1)));
}
#endif

float Detect(VectorCode code, const float* l, const float* r, size_t count, float* needed) {
    size_t done = 0;
    float peak = 0.0f;
#if ORVANE_MIX_AVX
    if (code >= VectorCode::k256) done = DetectAvx(l, r, count, needed, peak);
#endif
#if ORVANE_MIX_SSE2
    if (code != VectorCode::kPlain && done + 4 <= count) {
        float more = 0.0f;
        done += DetectSse2(l + done, r + done, count - done, needed + done, more);
        peak = std::max(peak, more);
    }
#endif
    return std::max(peak, DetectPlain(l + done, r + done, count - done, needed + done));
}

float Peak(VectorCode code, const float* l, const float* r, size_t count) {
#if ORVANE_MIX_AVX
    if (code >= VectorCode::k256 && count >= 8) return PeakAvx(l, r, count);
#endif
#if ORVANE_MIX_SSE2
    if (code != VectorCode::kPlain && count >= 4) return PeakSse2(l, r, count);
#endif
    return PeakPlain(l, r, count);
}

// For blocks of `block` frames of the n frames of a run as Detect's, the
// largest magnitude in the windows of their frames together: frames
// from - 5 to to + 5 of block from..to - 1.
void BlockPeaks(VectorCode code, const float* l, const float* r, size_t n, size_t block, float* peaks) {
#if ORVANE_MIX_AVX
    if (code >= VectorCode::k256) return BlockPeaksAvx(l, r, n, block, peaks);
#endif
#if ORVANE_MIX_SSE2
    if (code != VectorCode::kPlain) return BlockPeaksSse2(l, r, n, block, peaks);
#endif
    for (size_t from = 0, b = 0; from < n; from += block, ++b) {
        peaks[b] = PeakPlain(l + from - kBehind, r + from - kBehind, std::min(n, from + block) - from + kPhaseTaps1);
    }
}

void FillOnes(VectorCode code, float* to, size_t count) {
#if ORVANE_MIX_SSE2
    if (code != VectorCode::kPlain) return FillOnesSse2(to, count);
#endif
    std::fill_n(to, count, 1.0f);
}

float Wanted(VectorCode code, const float* ahead) {
#if ORVANE_MIX_AVX
    if (code >= VectorCode::k256) return WantedAvx(ahead);
#endif
#if ORVANE_MIX_SSE2
    if (code != VectorCode::kPlain) return WantedSse2(ahead);
#endif
    return WantedPlain(ahead);
}

}  // namespace

float Limiter::BoundGain() { return kBoundGain; }

Limiter::Limiter(int sampleRate, VectorCode code)
    : release_(static_cast<float>(1.0 - std::exp(-1.0 / (0.08 * static_cast<double>(sampleRate))))), code_(code) {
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

float Limiter::ProcessToPcm(float* left, float* right, size_t frames, float master, float gain, int16_t* out,
                            float& scaledPeak, float& lowestGain, float* record) {
    float peak = 0.0f;
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(kChunk, frames - done);
        float* l = left + done;
        float* r = right + done;
        float* rec = record != nullptr ? record + done : nullptr;
        const float inputPeak =
            ScaleInto(l, r, n, master, gain, inLeft_.data() + kLatency, inRight_.data() + kLatency, code_);
        scaledPeak = std::max(scaledPeak, inputPeak);
        float truePeak = 0.0f;
        size_t reducedAt = n;
        if (PassChunk(l, r, n, inputPeak, lowestGain, rec, truePeak, reducedAt)) {
            ToPcm(inLeft_.data(), inRight_.data(), n, out + 2 * done, code_);
        } else {
            ToPcm(l, r, n, out + 2 * done, code_);
        }
        AdvanceChunk(n, reducedAt);
        peak = std::max(peak, truePeak);
        done += n;
    }
    return peak;
}

float Limiter::Measure(size_t n, float inputPeak, float& lowestNeeded, size_t& reducedAt) {
    // Frame j of the chunk is measured at l[j], r[j].
    const float* l = inLeft_.data() + (kLatency - kDetectorAhead);
    const float* r = inRight_.data() + (kLatency - kDetectorAhead);
    float* needed = needed_.data() + kAttackFrames;
    lowestNeeded = 1.0f;
    reducedAt = n;
    // The lowest needed gain of frames from..to - 1 and the last below 1.
    auto note = [&](size_t from, size_t to) {
        for (size_t j = from; j < to; ++j) {
            if (needed[j] < 1.0f && (reducedAt == n || j > reducedAt)) reducedAt = j;
            lowestNeeded = std::min(lowestNeeded, needed[j]);
        }
    };
    if (code_ == VectorCode::kPlain) {
        const float peak = Detect(code_, l, r, n, needed);
        note(0, n);
        return peak;
    }
    // The largest magnitude of the frames the chunk's windows reach: the
    // kPhaseTaps1 before the chunk's input and that input.
    auto windowsPeak = [&]() {
        if (inputPeak < 0.0f) return Peak(code_, l - kBehind, r - kBehind, n + kPhaseTaps1);
        return std::max(inputPeak, PeakPlain(l - kBehind, r - kBehind, kPhaseTaps1));
    };
    if (!measurePeaks_ && BoundOf(windowsPeak()) <= kCeiling) {
        // The whole chunk stays below the ceiling. Where the gain stays 1
        // through it, only its last kAttackFrames frames' needed gains are
        // read again (by the next chunk).
        const size_t from = Idle() ? n - std::min(n, kAttackFrames) : 0;
        FillOnes(code_, needed + from, n - from);
        return 0.0f;
    }
    // Blocks of frames, each with the bound of what it can measure (its
    // frames' windows together).
    constexpr size_t kBlock = 16;
    const size_t blocks = (n + kBlock - 1) / kBlock;
    std::array<float, (kChunk + kBlock - 1) / kBlock> bounds;
    BlockPeaks(code_, l, r, n, kBlock, bounds.data());
    size_t loudest = 0;
    for (size_t b = 0; b < blocks; ++b) {
        bounds[b] = BoundOf(bounds[b]);
        if (bounds[b] > bounds[loudest]) loudest = b;
    }
    // The chunk's largest sample is the first true peak found (where the
    // true peak is wanted); the block most likely to hold the largest true
    // peak is measured first.
    float peak = measurePeaks_ ? Peak(code_, l, r, n) : 0.0f;
    for (size_t k = 0; k <= blocks; ++k) {
        const size_t b = k == 0 ? loudest : k - 1;
        if (k > 0 && b == loudest) continue;
        const size_t from = b * kBlock;
        const size_t to = std::min(n, from + kBlock);
        if (bounds[b] > kCeiling || (measurePeaks_ && bounds[b] > peak)) {
            peak = std::max(peak, Detect(code_, l + from, r + from, to - from, needed + from));
            note(from, to);
        } else {
            FillOnes(code_, needed + from, to - from);
        }
    }
    return peak;
}

void Limiter::ApplyGains(float* left, float* right, size_t n, float& lowestGain, float* record) {
    // The vector code skips the attack's minimum while no frame of its
    // window needs less than 1 (where the rule finds 1): the last frame
    // seen that does, -1 for none.
    std::ptrdiff_t lastReduced = -1;
    for (size_t i = 0; i + 1 < kAttackFrames; ++i) {
        if (needed_[i] < 1.0f) lastReduced = static_cast<std::ptrdiff_t>(i);
    }
    for (size_t j = 0; j < n; ++j) {
        // The gain this frame may keep for every frame ahead.
        const float* ahead = needed_.data() + j;
        float wanted = 1.0f;
        if (code_ == VectorCode::kPlain) {
            wanted = WantedPlain(ahead);
        } else {
            if (ahead[kAttackFrames - 1] < 1.0f) lastReduced = static_cast<std::ptrdiff_t>(j + kAttackFrames - 1);
            if (lastReduced >= static_cast<std::ptrdiff_t>(j)) wanted = Wanted(code_, ahead);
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

float Limiter::ProcessChunk(float* left, float* right, size_t n, float& lowestGain, float* record) {
    std::copy_n(left, n, inLeft_.begin() + kLatency);
    std::copy_n(right, n, inRight_.begin() + kLatency);
    float truePeak = 0.0f;
    size_t reducedAt = n;
    if (PassChunk(left, right, n, -1.0f, lowestGain, record, truePeak, reducedAt)) {
        std::copy_n(inLeft_.begin(), n, left);
        std::copy_n(inRight_.begin(), n, right);
    }
    AdvanceChunk(n, reducedAt);
    return truePeak;
}

bool Limiter::PassChunk(float* left, float* right, size_t n, float inputPeak, float& lowestGain, float* record,
                        float& truePeak, size_t& reducedAt) {
    // Measure the frames the chunk lets the detector see.
    float lowestNeeded = 1.0f;
    reducedAt = n;  // the last frame measured that needs less than 1
    truePeak = Measure(n, inputPeak, lowestNeeded, reducedAt);
    const bool passes = Idle() && lowestNeeded == 1.0f;
    if (passes) {
        // Nothing to hold down: the frames only pass the delay.
        if (record != nullptr) std::fill_n(record, n, 1.0f);
    } else {
        ApplyGains(left, right, n, lowestGain, record);
    }
    return passes;
}

void Limiter::AdvanceChunk(size_t n, size_t reducedAt) {
    // How many frames of the window ahead still need less than 1.
    sinceReduced_ = reducedAt < n ? n - 1 - reducedAt : std::min(sinceReduced_ + n, kAttackFrames);
    std::copy(inLeft_.begin() + static_cast<std::ptrdiff_t>(n),
              inLeft_.begin() + static_cast<std::ptrdiff_t>(n + kLatency), inLeft_.begin());
    std::copy(inRight_.begin() + static_cast<std::ptrdiff_t>(n),
              inRight_.begin() + static_cast<std::ptrdiff_t>(n + kLatency), inRight_.begin());
    std::copy(needed_.begin() + static_cast<std::ptrdiff_t>(n),
              needed_.begin() + static_cast<std::ptrdiff_t>(n + kAttackFrames), needed_.begin());
}

void TruePeakMeter::Add(const float* interleaved, size_t frames) {
    while (frames > 0) {
        const size_t n = std::min(frames, left_.size() - held_);
        for (size_t f = 0; f < n; ++f) {
            left_[held_ + f] = interleaved[2 * f];
            right_[held_ + f] = interleaved[2 * f + 1];
        }
        held_ += n;
        interleaved += 2 * n;
        frames -= n;
        MeasureHeld();
    }
}

float TruePeakMeter::Finish() {
    // The silence after the last frame, as far as their windows reach.
    const std::array<float, 2 * Limiter::kDetectorAhead> silence{};
    Add(silence.data(), Limiter::kDetectorAhead);
    return peak_;
}

void TruePeakMeter::MeasureHeld() {
    if (held_ <= kHeld) return;
    // Frame j measured is held frame kBehind + j; the last kDetectorAhead
    // held wait for the frames after them.
    const size_t count = held_ - kHeld;
    peak_ = std::max(peak_, Detect(code_, left_.data() + kBehind, right_.data() + kBehind, count, needed_.data()));
    std::copy(left_.begin() + static_cast<std::ptrdiff_t>(count), left_.begin() + static_cast<std::ptrdiff_t>(held_),
              left_.begin());
    std::copy(right_.begin() + static_cast<std::ptrdiff_t>(count), right_.begin() + static_cast<std::ptrdiff_t>(held_),
              right_.begin());
    held_ = kHeld;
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
