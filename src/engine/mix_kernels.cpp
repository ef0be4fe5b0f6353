// The mixer's inner loops; see mix_kernels.h.
#include "engine/mix_kernels.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#define ORVANE_MIX_SSE2 1
#include <emmintrin.h>
#endif
// The 256-bit kernel is compiled for AVX alone and chosen at run time.
#if ORVANE_MIX_SSE2 && (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define ORVANE_MIX_AVX 1
#include <immintrin.h>
#endif

namespace {

inline int16_t OutputSample(float value) {
    if (value > 1.0f) return 32767;
    if (value < -1.0f) return -32767;
    return static_cast<int16_t>(static_cast<int>(32767.0f * value));
}

}  // namespace

namespace mixkernel {
namespace {
std::atomic<bool> g_wideAllowed{true};
}  // namespace

bool WideAvailable() {
#if ORVANE_MIX_AVX
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

void AllowWide(bool allow) { g_wideAllowed.store(allow); }

bool UseWide() { return g_wideAllowed.load() && WideAvailable(); }
}  // namespace mixkernel

namespace {

// Straight runs
// -------------
// Within a straight run a voice reads data[i] and data[i + 1] with no loop or
// end handling, and its position advances by a constant amount. The second
// point is why the sequence of positions, which the frame-by-frame rule builds
// by repeated rounded additions p += step, can be computed in closed form:
//
// Let 2^e <= p < 2^(e+1) = top and u = 2^(e-52), the spacing of doubles in that
// range. p is a multiple of u, so the exact sum p + step rounds to p + D, where
// D is the multiple of u nearest to step - the same D for every p in the range
// as long as p + step < top, unless step lies exactly halfway between two
// multiples of u (then the even neighbour depends on p; such runs are mixed
// frame by frame). So while p + k*D + step < top, the k-th position is
// p + k*D, and both the product k*D and the sum are exact (multiples of u
// below top). A run ends before the first frame whose advance leaves the
// binade, whose index reaches the loop end or the data end, or after which the
// position needs the loop wrap; those frames go through the general rule.

template <MixMode kMode>
inline void Accumulate(float& left, float& right, float vl, float vr) {
    if constexpr (kMode == MixMode::kAdd) {
        left += vl;
        right += vr;
    } else if constexpr (kMode == MixMode::kFirst) {
        left = 0.0f + vl;
        right = 0.0f + vr;
    }
}

inline double DoubleFromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Number of frames (at most maxFrames) of a straight run starting at
// position p with the given step, and its increment D; 0 when the next frame
// must be mixed by the general rule. `safe` is the limit below which a
// position's index i has i + 1 inside the data and before the loop end;
// `bound` the position at which the loop wrap or the end of a one-shot sample
// applies after the advance.
inline size_t StraightRun(double p, double step, double safe, double bound, size_t maxFrames, double& inc) {
    if (!(p >= 0x1p-20) || !(p < 0x1p1000) || maxFrames == 0) return 0;  // 0 (a fresh note), tiny or huge
    uint64_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    const uint64_t biased = (bits >> 52) & 0x7FF;
    const double top = DoubleFromBits((biased + 1) << 52);
    const double u = DoubleFromBits((biased - 52) << 52);
    const double q = step / u;  // exact: scaling by a power of two
    const double whole = std::floor(q);
    const double rest = q - whole;
    if (rest == 0.5) return 0;
    const double d = (rest < 0.5 ? whole : whole + 1.0) * u;

    size_t k = maxFrames;
    if (d > 0.0) {
        const double room = std::min(safe - p, std::min(bound - p - d, top - p - step));
        if (!(room > 0.0)) return 0;
        const double estimate = room / d + 2.0;
        if (estimate < static_cast<double>(k)) k = static_cast<size_t>(estimate);
    }
    // The conditions are monotone in k; an estimate that is too high is
    // brought down. last = p + (k-1)*d is exact when below top, and a rounded
    // sum below top means the exact one is below top too.
    int tries = 0;
    while (k > 0) {
        const double last = p + static_cast<double>(k - 1) * d;
        if (last < safe && last + step < top && p + static_cast<double>(k) * d < bound) {
            inc = d;
            return k;
        }
        k = ++tries < 4 ? k - 1 : k / 2;
    }
    return 0;
}

#if ORVANE_MIX_SSE2
inline float HorizontalMax(__m128 v) {
    v = _mm_max_ps(v, _mm_movehl_ps(v, v));
    v = _mm_max_ss(v, _mm_shuffle_ps(v, v, 1));
    return _mm_cvtss_f32(v);
}
#endif

// Where the integer index and the fraction of a run's positions come from.
// Every position of the run lies in [2^e, 2^(e+1)) and is a multiple of
// u = 2^(e-52): position = m * u with the integer m = the mantissa with its
// leading bit. So the index is m >> (52 - e), computed on integers (m
// advancing by d / u), and the integer part as a double is the position with
// its 52 - e lowest mantissa bits cleared.
struct RunIndex {
    uint64_t m;
    uint64_t dm;
    unsigned shift;
    uint64_t truncBits;
};

inline RunIndex MakeRunIndex(double p, double d) {
    uint64_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    const int e = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    RunIndex ix;
    ix.m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const double u = DoubleFromBits(static_cast<uint64_t>(e + 1023 - 52) << 52);
    ix.dm = static_cast<uint64_t>(d / u);  // exact: d is a multiple of u below 2^53 u
    ix.shift = e >= 0 ? static_cast<unsigned>(52 - e) : 63u;
    ix.truncBits = e >= 0 ? ~((uint64_t{1} << (52 - e)) - 1) : 0;
    return ix;
}

#if ORVANE_MIX_SSE2
// Four frames at a time with 128-bit vectors; returns the frames done.
template <MixMode kMode>
size_t MixStraightRunSse2(const int16_t* data, double p, double d, size_t count, float vol, float lp, float rp,
                          float* left, float* right, float& peak) {
    const __m128 vscale = _mm_set1_ps(vol * (1.0f / 32768.0f));
    const __m128 vlp = _mm_set1_ps(lp);
    const __m128 vrp = _mm_set1_ps(rp);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 vpeak = _mm_setzero_ps();
    __m128d p01 = _mm_set_pd(p + d, p);
    __m128d p23 = _mm_set_pd(p + 3.0 * d, p + 2.0 * d);
    const __m128d d4 = _mm_set1_pd(4.0 * d);
    const __m128i takeFirst = _mm_set1_epi32(0x00000001);
    const __m128i takeDifference = _mm_set1_epi32(0x0001FFFF);
    const RunIndex ix = MakeRunIndex(p, d);
    // Four independent counters keep the loop's integer dependency chain short.
    const uint64_t dm4 = 4 * ix.dm;
    uint64_t m0 = ix.m, m1 = ix.m + ix.dm, m2 = ix.m + 2 * ix.dm, m3 = ix.m + 3 * ix.dm;
    const __m128d truncMask = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(ix.truncBits)));
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128d f01 = _mm_sub_pd(p01, _mm_and_pd(p01, truncMask));
        const __m128d f23 = _mm_sub_pd(p23, _mm_and_pd(p23, truncMask));
        p01 = _mm_add_pd(p01, d4);
        p23 = _mm_add_pd(p23, d4);
        const size_t i0 = static_cast<size_t>(m0 >> ix.shift);
        const size_t i1 = static_cast<size_t>(m1 >> ix.shift);
        const size_t i2 = static_cast<size_t>(m2 >> ix.shift);
        const size_t i3 = static_cast<size_t>(m3 >> ix.shift);
        m0 += dm4;
        m1 += dm4;
        m2 += dm4;
        m3 += dm4;
        // data[i] in the low half, data[i + 1] in the high half of each pair.
        int32_t w0, w1, w2, w3;
        std::memcpy(&w0, data + i0, 4);
        std::memcpy(&w1, data + i1, 4);
        std::memcpy(&w2, data + i2, 4);
        std::memcpy(&w3, data + i3, 4);
        const __m128i pairs = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(w0), _mm_cvtsi32_si128(w1)),
                                                 _mm_unpacklo_epi32(_mm_cvtsi32_si128(w2), _mm_cvtsi32_si128(w3)));
        // s0 = 1 * s0 + 0 * s1 and s1 - s0 = -1 * s0 + 1 * s1, exact in 32 bits.
        const __m128i s0 = _mm_madd_epi16(pairs, takeFirst);
        const __m128i diff = _mm_madd_epi16(pairs, takeDifference);
        const __m128d w01 = _mm_add_pd(_mm_cvtepi32_pd(s0), _mm_mul_pd(_mm_cvtepi32_pd(diff), f01));
        const __m128d w23 = _mm_add_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(s0, 0x0E)),
                                       _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(diff, 0x0E)), f23));
        const __m128 v = _mm_mul_ps(_mm_movelh_ps(_mm_cvtpd_ps(w01), _mm_cvtpd_ps(w23)), vscale);
        vpeak = _mm_max_ps(vpeak, _mm_and_ps(v, absMask));
        if constexpr (kMode == MixMode::kAdd) {
            _mm_storeu_ps(left + k, _mm_add_ps(_mm_loadu_ps(left + k), _mm_mul_ps(vlp, v)));
            _mm_storeu_ps(right + k, _mm_add_ps(_mm_loadu_ps(right + k), _mm_mul_ps(vrp, v)));
        } else if constexpr (kMode == MixMode::kFirst) {
            _mm_storeu_ps(left + k, _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(vlp, v)));
            _mm_storeu_ps(right + k, _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(vrp, v)));
        }
    }
    peak = HorizontalMax(vpeak);
    return k;
}
#endif

#if ORVANE_MIX_AVX
// The same four frames with the four doubles in one 256-bit vector. The
// operations are the same IEEE operations (AVX alone, no fused multiply-add).
template <MixMode kMode>
__attribute__((target("avx"))) size_t MixStraightRunAvx(const int16_t* data, double p, double d, size_t count,
                                                        float vol, float lp, float rp, float* left, float* right,
                                                        float& peak) {
    const __m128 vscale = _mm_set1_ps(vol * (1.0f / 32768.0f));
    const __m128 vlp = _mm_set1_ps(lp);
    const __m128 vrp = _mm_set1_ps(rp);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 vpeak = _mm_setzero_ps();
    __m256d pos = _mm256_set_pd(p + 3.0 * d, p + 2.0 * d, p + d, p);
    const __m256d d4 = _mm256_set1_pd(4.0 * d);
    const __m128i takeFirst = _mm_set1_epi32(0x00000001);
    const __m128i takeDifference = _mm_set1_epi32(0x0001FFFF);
    const RunIndex ix = MakeRunIndex(p, d);
    // Four independent counters keep the loop's integer dependency chain short.
    const uint64_t dm4 = 4 * ix.dm;
    uint64_t m0 = ix.m, m1 = ix.m + ix.dm, m2 = ix.m + 2 * ix.dm, m3 = ix.m + 3 * ix.dm;
    const __m256d truncMask = _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(ix.truncBits)));
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d frac = _mm256_sub_pd(pos, _mm256_and_pd(pos, truncMask));
        pos = _mm256_add_pd(pos, d4);
        const size_t i0 = static_cast<size_t>(m0 >> ix.shift);
        const size_t i1 = static_cast<size_t>(m1 >> ix.shift);
        const size_t i2 = static_cast<size_t>(m2 >> ix.shift);
        const size_t i3 = static_cast<size_t>(m3 >> ix.shift);
        m0 += dm4;
        m1 += dm4;
        m2 += dm4;
        m3 += dm4;
        int32_t w0, w1, w2, w3;
        std::memcpy(&w0, data + i0, 4);
        std::memcpy(&w1, data + i1, 4);
        std::memcpy(&w2, data + i2, 4);
        std::memcpy(&w3, data + i3, 4);
        const __m128i pairs =
            _mm_insert_epi32(_mm_insert_epi32(_mm_insert_epi32(_mm_cvtsi32_si128(w0), w1, 1), w2, 2), w3, 3);
        const __m128i s0 = _mm_madd_epi16(pairs, takeFirst);
        const __m128i diff = _mm_madd_epi16(pairs, takeDifference);
        const __m256d w = _mm256_add_pd(_mm256_cvtepi32_pd(s0), _mm256_mul_pd(_mm256_cvtepi32_pd(diff), frac));
        const __m128 v = _mm_mul_ps(_mm256_cvtpd_ps(w), vscale);
        vpeak = _mm_max_ps(vpeak, _mm_and_ps(v, absMask));
        if constexpr (kMode == MixMode::kAdd) {
            _mm_storeu_ps(left + k, _mm_add_ps(_mm_loadu_ps(left + k), _mm_mul_ps(vlp, v)));
            _mm_storeu_ps(right + k, _mm_add_ps(_mm_loadu_ps(right + k), _mm_mul_ps(vrp, v)));
        } else if constexpr (kMode == MixMode::kFirst) {
            _mm_storeu_ps(left + k, _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(vlp, v)));
            _mm_storeu_ps(right + k, _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(vrp, v)));
        }
    }
    peak = HorizontalMax(vpeak);
    return k;
}
#endif

// Mixes a straight run of `count` frames: frame k reads at position p + k*d
// (see above) and computes exactly what the general rule computes:
//   a = s0 / 32768 and b = s1 / 32768 as floats; v = float(a + (b - a) * frac);
//   v *= vol; left += lp * v; right += rp * v.
// The vector code leaves out the factor 2^-15 until the float stage:
//   - (double)a = s0 * 2^-15 and (double)(b - a) = (s1 - s0) * 2^-15 exactly
//     (b - a is an exact float difference);
//   - scaling by a power of two commutes with rounding while nothing becomes
//     subnormal, so a + (b - a) * frac = 2^-15 * w with w = s0 + (s1 - s0) *
//     frac rounded the same way, and float(2^-15 * w) = 2^-15 * float(w);
//   - float(w) * 2^-15 * vol is one rounding of the same real product, and
//     2^-15 * vol (vol = n / 64) is exact.
//   Nothing gets near the subnormal range: a run starts at p >= 2^-20, so
//   every position is a multiple of 2^-73 and frac is 0 or at least 2^-73;
//   then w is 0 or at least 2^-73 in magnitude (s0 is an integer and a
//   product of magnitude 0.5 or more is a multiple of 2^-53), and the final
//   product is 0 or at least 2^-73 * 2^-6 * 2^-15.
// Positions advance by adding 4d to the previous ones: exact, since every
// position of the run is a multiple of u below 2^(e+1).
// The frames left over (fewer than four, or all of them without vector
// code) follow the rule literally.
template <MixMode kMode>
void MixStraightRun(const int16_t* data, double p, double d, size_t count, float vol, float lp, float rp, float* left,
                    float* right, float& peak, bool wide) {
    size_t k = 0;
    float pk = 0.0f;
#if ORVANE_MIX_AVX
    if (wide) {
        k = MixStraightRunAvx<kMode>(data, p, d, count, vol, lp, rp, left, right, pk);
    } else {
        k = MixStraightRunSse2<kMode>(data, p, d, count, vol, lp, rp, left, right, pk);
    }
#elif ORVANE_MIX_SSE2
    (void)wide;
    k = MixStraightRunSse2<kMode>(data, p, d, count, vol, lp, rp, left, right, pk);
#else
    (void)wide;
#endif
    for (; k < count; ++k) {
        const double pos = p + static_cast<double>(k) * d;
        const int i = static_cast<int>(pos);
        const double frac = pos - static_cast<double>(i);
        const float a = static_cast<float>(data[i]) / 32768.0f;
        const float b = static_cast<float>(data[i + 1]) / 32768.0f;
        float v = static_cast<float>(a + (b - a) * frac);
        v *= vol;
        pk = std::max(pk, std::fabs(v));
        Accumulate<kMode>(left[k], right[k], lp * v, rp * v);
    }
    peak = std::max(peak, pk);
}

// One voice over `frames` frames of the block accumulators. A sample swap
// (see EndPass) changes the data the voice reads, so the sample's values are
// taken again after one.
template <MixMode kMode>
float MixVoiceFramesIn(Voice& voice, float pan, size_t frames, float* outL, float* outR, bool wide, size_t& produced) {
    const double step = voice.step;
    const float vol = VolumeFactor(voice.volume);
    const float lp = 1.0f - pan;
    const float rp = pan;
    double pos = voice.position;
    bool active = true;
    float peak = 0.0f;
    size_t f = 0;
    bool swapped = true;
    while (swapped && active && f < frames) {
        swapped = false;
        const Sample& s = *voice.sample;
        const int16_t* data = s.data.data();
        const size_t size = s.data.size();
        const bool loops = SampleLoops(s);
        const uint32_t loopStart = s.loopStart;
        const uint32_t loopEnd = s.loopEnd;

        // A position below `safe` has an index i with i + 1 inside the data
        // and, for a looping sample, before the loop end. Indices stay in int
        // range.
        const size_t limit = std::min<size_t>(loops ? std::min<size_t>(size, loopEnd) : size, INT_MAX);
        const double safe = static_cast<double>(limit) - 1.0;
        // After the advance, a position at or beyond `bound` wraps to the loop
        // (or stops a one-shot voice): the end of a pass through the sample.
        const double bound = PassEnd(s);

        while (f < frames) {
            double inc = 0.0;
            const size_t run = StraightRun(pos, step, safe, bound, frames - f, inc);
            if (run > 0) {
                MixStraightRun<kMode>(data, pos, inc, run, vol, lp, rp, outL + f, outR + f, peak, wide);
                pos = pos + static_cast<double>(run) * inc;
                f += run;
                continue;
            }
            const double before = pos;
            float v;
            if (!VoiceFrameValue(data, size, loops, loopStart, loopEnd, step, vol, pos, active, v)) break;
            Accumulate<kMode>(outL[f], outR[f], lp * v, rp * v);
            peak = std::max(peak, std::fabs(v));
            ++f;
            if (voice.swapPending && before + step >= bound) {
                voice.position = pos;
                voice.active = active;
                SwapAtPassEnd(voice, before + step - bound);
                pos = voice.position;
                active = voice.active;
                swapped = true;
                break;
            }
            if (!active) break;
        }
    }
    voice.position = pos;
    voice.active = active;
    produced = f;
    return peak;
}

}  // namespace

float MixVoiceFrames(MixMode mode, Voice& voice, float pan, size_t frames, float* left, float* right, bool wide,
                     size_t& produced) {
    switch (mode) {
        case MixMode::kAdd: return MixVoiceFramesIn<MixMode::kAdd>(voice, pan, frames, left, right, wide, produced);
        case MixMode::kFirst: return MixVoiceFramesIn<MixMode::kFirst>(voice, pan, frames, left, right, wide, produced);
        case MixMode::kMeterOnly:
            return MixVoiceFramesIn<MixMode::kMeterOnly>(voice, pan, frames, left, right, wide, produced);
    }
    return 0.0f;
}

// For every value that is not NaN, trunc(32767 * clamp(x, -1, 1)) is the
// rule's 32767 above 1, -32767 below -1 and trunc(32767 * x) in between.
float ConvertToPcm(const float* left, const float* right, size_t frames, float master, float gain, int16_t* out) {
    float peak = 0.0f;
    size_t f = 0;
#if ORVANE_MIX_SSE2
    const __m128 vmaster = _mm_set1_ps(master);
    const __m128 vg = _mm_set1_ps(gain);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minusOne = _mm_set1_ps(-1.0f);
    const __m128 fullScale = _mm_set1_ps(32767.0f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 vpeak = _mm_setzero_ps();
    for (; f + 4 <= frames; f += 4) {
        const __m128 outL = _mm_mul_ps(_mm_mul_ps(vmaster, _mm_loadu_ps(left + f)), vg);
        const __m128 outR = _mm_mul_ps(_mm_mul_ps(vmaster, _mm_loadu_ps(right + f)), vg);
        vpeak = _mm_max_ps(vpeak, _mm_max_ps(_mm_and_ps(outL, absMask), _mm_and_ps(outR, absMask)));
        const __m128i il = _mm_cvttps_epi32(_mm_mul_ps(fullScale, _mm_min_ps(_mm_max_ps(outL, minusOne), one)));
        const __m128i ir = _mm_cvttps_epi32(_mm_mul_ps(fullScale, _mm_min_ps(_mm_max_ps(outR, minusOne), one)));
        const __m128i pcm = _mm_packs_epi32(_mm_unpacklo_epi32(il, ir), _mm_unpackhi_epi32(il, ir));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * f), pcm);
    }
    peak = HorizontalMax(vpeak);
#endif
    for (; f < frames; ++f) {
        const float outL = master * left[f] * gain;
        const float outR = master * right[f] * gain;
        out[2 * f] = OutputSample(outL);
        out[2 * f + 1] = OutputSample(outR);
        peak = std::max(peak, std::max(std::fabs(outL), std::fabs(outR)));
    }
    return peak;
}
