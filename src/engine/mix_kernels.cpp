// The mixer's inner loops; see mix_kernels.h.
#include "engine/mix_kernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

// The 256-bit kernel is compiled for AVX alone and chosen at run time.
#include "engine/vector_isa.h"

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
std::atomic<bool> g_widestAllowed{true};
std::atomic<bool> g_vectorAllowed{true};
}  // namespace

bool WideAvailable() {
#if ORVANE_MIX_AVX
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

bool WidestAvailable() {
#if ORVANE_MIX_AVX
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

void AllowWide(bool allow) { g_wideAllowed.store(allow); }

void AllowWidest(bool allow) { g_widestAllowed.store(allow); }

void AllowVector(bool allow) { g_vectorAllowed.store(allow); }

bool UseWide() { return g_wideAllowed.load() && WideAvailable(); }

bool UseWidest() { return UseWide() && g_widestAllowed.load() && WidestAvailable(); }

VectorCode Choice() {
    if (!g_vectorAllowed.load()) return VectorCode::kPlain;
    if (UseWidest()) return VectorCode::k512;
    return UseWide() ? VectorCode::k256 : VectorCode::k128;
}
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
// must be mixed by the general rule. `lowest` and `safe` are the limits
// between which a position's index i has the neighbours the interpolation
// reads inside the data and before the loop end;
// `bound` the position at which the loop wrap or the end of a one-shot sample
// applies after the advance.
inline size_t StraightRun(double p, double step, double lowest, double safe, double bound, size_t maxFrames,
                          double& inc) {
    if (!(p >= 0x1p-20) || !(p < 0x1p1000) || maxFrames == 0) return 0;  // 0 (a fresh note), tiny or huge
    if (p < lowest) return 0;
    uint64_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    const uint64_t biased = (bits >> 52) & 0x7FF;
    const double top = DoubleFromBits((biased + 1) << 52);
    const double u = DoubleFromBits((biased - 52) << 52);
    const double q = step / u;  // exact: scaling by a power of two
    // floor(q), without the library call: q > 0, and from 2^52 on every
    // double is a whole number.
    const double whole = q < 0x1p52 ? static_cast<double>(static_cast<uint64_t>(q)) : q;
    const double rest = q - whole;
    double n = rest < 0.5 ? whole : whole + 1.0;
    if (rest == 0.5) {
        // A tie: each sum rounds to the even mantissa. From an even mantissa
        // the even one of whole and whole + 1 is added every time, and the
        // mantissa stays even; from an odd one this frame goes by the rule.
        if ((bits & 1) != 0) return 0;
        n = (static_cast<uint64_t>(whole) & 1) != 0 ? whole + 1.0 : whole;  // whole < 2^52 in a tie
    }
    const double d = n * u;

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

// Four frames of one voice into the output, as Accumulate does frame by
// frame (adding to 0 turns -0 into +0 there too); the peak keeps the largest
// magnitude.
template <MixMode kMode>
__attribute__((always_inline)) inline void StoreFour(float* left, float* right, __m128 v, __m128 vlp, __m128 vrp,
                                                     __m128 absMask, __m128& vpeak) {
    vpeak = _mm_max_ps(vpeak, _mm_and_ps(v, absMask));
    if constexpr (kMode == MixMode::kAdd) {
        _mm_storeu_ps(left, _mm_add_ps(_mm_loadu_ps(left), _mm_mul_ps(vlp, v)));
        _mm_storeu_ps(right, _mm_add_ps(_mm_loadu_ps(right), _mm_mul_ps(vrp, v)));
    } else if constexpr (kMode == MixMode::kFirst) {
        _mm_storeu_ps(left, _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(vlp, v)));
        _mm_storeu_ps(right, _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(vrp, v)));
    }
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
        StoreFour<kMode>(left + k, right + k, v, vlp, vrp, absMask, vpeak);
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
        StoreFour<kMode>(left + k, right + k, v, vlp, vrp, absMask, vpeak);
    }
    peak = HorizontalMax(vpeak);
    return k;
}
#endif

#if ORVANE_MIX_AVX
#define ORVANE_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw,bmi2")))

// The straight run sixteen frames at a time with AVX-512, for increments d
// below 1 (every sound mode plays a MOD's notes so): eight frames then read
// at most nine neighbouring sample values. The run's values are first made
// doubles, `kTableFrames` frames' worth at a time, in a table whose first
// entry is the sample value at an index that is a multiple of 16. Eight
// frames take their values from two 8-value rows of it by a permute (index
// i selects entry i mod 16 of the two rows, the row holding the values at
// indices 0..7 modulo 16 first), not by eight loads: data[i] from the rows
// at their place, data[i + 1] from the rows one entry further. The
// arithmetic is the 256-bit kernel's: the same IEEE operations on the same
// values, eight frames a vector.
constexpr size_t kTableFrames = 512;

// GCC 12's AVX-512 intrinsics start from an undefined vector it then warns
// about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// Eight frames at positions `pos` (lanes in frame order) as floats, before
// the pan: w = s0 + (s1 - s0) * frac, to float, times vscale. `table`
// holds data[base + j] at j.
ORVANE_TARGET_AVX512 inline __m256 EightFrames(__m512d pos, size_t i0, __m512d truncMask, const double* table,
                                               size_t base, __m256 vscale) {
    const __m512d whole = _mm512_and_pd(pos, truncMask);
    const __m512d frac = _mm512_sub_pd(pos, whole);
    // Adding 2^52 to a whole number below 2^52 leaves it in the low bits.
    const __m512i i = _mm512_castpd_si512(_mm512_add_pd(whole, _mm512_set1_pd(0x1p52)));
    const double* row = table + ((i0 & ~size_t{7}) - base);
    const size_t swap = i0 & 8;
    const __m512d low = _mm512_load_pd(row + swap);
    const __m512d high = _mm512_load_pd(row + 8 - swap);
    const __m512d s0 = _mm512_permutex2var_pd(low, i, high);
    const __m512d s1 = _mm512_permutex2var_pd(low, _mm512_add_epi64(i, _mm512_set1_epi64(1)), high);
    const __m512d w = _mm512_add_pd(s0, _mm512_mul_pd(_mm512_sub_pd(s1, s0), frac));
    return _mm256_mul_ps(_mm512_cvtpd_ps(w), vscale);
}

template <MixMode kMode>
ORVANE_TARGET_AVX512 inline void StoreSixteen(float* left, float* right, __m512 v, __m512 vlp, __m512 vrp,
                                              __m512& vpeak) {
    vpeak = _mm512_max_ps(vpeak, _mm512_abs_ps(v));
    if constexpr (kMode == MixMode::kAdd) {
        _mm512_storeu_ps(left, _mm512_add_ps(_mm512_loadu_ps(left), _mm512_mul_ps(vlp, v)));
        _mm512_storeu_ps(right, _mm512_add_ps(_mm512_loadu_ps(right), _mm512_mul_ps(vrp, v)));
    } else if constexpr (kMode == MixMode::kFirst) {
        _mm512_storeu_ps(left, _mm512_add_ps(_mm512_setzero_ps(), _mm512_mul_ps(vlp, v)));
        _mm512_storeu_ps(right, _mm512_add_ps(_mm512_setzero_ps(), _mm512_mul_ps(vrp, v)));
    }
}

template <MixMode kMode>
ORVANE_TARGET_AVX512 size_t MixStraightRunAvx512(const int16_t* data, double p, double d, size_t count, float vol,
                                                 float lp, float rp, float* left, float* right, float& peak) {
    const __m256 vscale = _mm256_set1_ps(vol * (1.0f / 32768.0f));
    const __m512 vlp = _mm512_set1_ps(lp);
    const __m512 vrp = _mm512_set1_ps(rp);
    __m512 vpeak = _mm512_setzero_ps();
    const RunIndex ix = MakeRunIndex(p, d);
    const __m512d truncMask = _mm512_castsi512_pd(_mm512_set1_epi64(static_cast<long long>(ix.truncBits)));
    const __m512d d8 = _mm512_set1_pd(8.0 * d);
    const __m512d d16 = _mm512_set1_pd(16.0 * d);
    __m512d pos =
        _mm512_add_pd(_mm512_set1_pd(p), _mm512_mul_pd(_mm512_set_pd(7, 6, 5, 4, 3, 2, 1, 0), _mm512_set1_pd(d)));
    __m512d posHigh = _mm512_add_pd(pos, d8);
    // Room for a part's values from a multiple of 16 on, and for the rows
    // loaded past its last value.
    alignas(64) double table[kTableFrames + 64];
    size_t k = 0;
    while (k + 8 <= count) {
        const size_t n = std::min(kTableFrames, (count - k) & ~size_t{7});
        // The indices this part reads: first to last.
        const size_t first = static_cast<size_t>((ix.m + k * ix.dm) >> ix.shift);
        const size_t last = static_cast<size_t>((ix.m + (k + n - 1) * ix.dm) >> ix.shift) + 1;
        const size_t base = first & ~size_t{15};
        // Rows reach up to 17 entries past the start of the last frame's row.
        const size_t entries = (last + 24 - base) & ~size_t{7};
        for (size_t j = 0; j < entries; j += 8) {
            const size_t at = base + j;
            const unsigned valid = at > last ? 0u : static_cast<unsigned>(std::min<size_t>(last - at + 1, 8));
            const __m128i values = _mm_maskz_loadu_epi16(static_cast<__mmask8>(_bzhi_u32(0xFF, valid)), data + at);
            _mm512_store_pd(table + j, _mm512_cvtepi32_pd(_mm256_cvtepi16_epi32(values)));
        }
        const size_t end = k + n;
        // The index of the first frame of each eight, on integers (see
        // RunIndex), so that the rows are loaded without waiting for the
        // vector's.
        uint64_t m = ix.m + k * ix.dm;
        const uint64_t dm8 = 8 * ix.dm;
        for (; k + 16 <= end; k += 16) {
            const auto i0 = static_cast<size_t>(m >> ix.shift);
            const auto i8 = static_cast<size_t>((m + dm8) >> ix.shift);
            m += 2 * dm8;
            const __m256 v0 = EightFrames(pos, i0, truncMask, table, base, vscale);
            const __m256 v1 = EightFrames(posHigh, i8, truncMask, table, base, vscale);
            pos = _mm512_add_pd(pos, d16);
            posHigh = _mm512_add_pd(posHigh, d16);
            StoreSixteen<kMode>(left + k, right + k, _mm512_insertf32x8(_mm512_castps256_ps512(v0), v1, 1), vlp, vrp,
                                vpeak);
        }
        if (k < end) {
            // Eight frames left in this part.
            const __m256 v = EightFrames(pos, static_cast<size_t>(m >> ix.shift), truncMask, table, base, vscale);
            pos = posHigh;
            posHigh = _mm512_add_pd(posHigh, d8);
            vpeak = _mm512_max_ps(
                vpeak, _mm512_castps256_ps512(_mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)))));
            if constexpr (kMode == MixMode::kAdd) {
                _mm256_storeu_ps(
                    left + k, _mm256_add_ps(_mm256_loadu_ps(left + k), _mm256_mul_ps(_mm512_castps512_ps256(vlp), v)));
                _mm256_storeu_ps(right + k, _mm256_add_ps(_mm256_loadu_ps(right + k),
                                                          _mm256_mul_ps(_mm512_castps512_ps256(vrp), v)));
            } else if constexpr (kMode == MixMode::kFirst) {
                _mm256_storeu_ps(left + k,
                                 _mm256_add_ps(_mm256_setzero_ps(), _mm256_mul_ps(_mm512_castps512_ps256(vlp), v)));
                _mm256_storeu_ps(right + k,
                                 _mm256_add_ps(_mm256_setzero_ps(), _mm256_mul_ps(_mm512_castps512_ps256(vrp), v)));
            }
            k += 8;
        }
    }
    peak = _mm512_reduce_max_ps(vpeak);
    return k;
}
#pragma GCC diagnostic pop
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
                    float* right, float& peak, VectorCode code) {
    size_t k = 0;
    float pk = 0.0f;
#if ORVANE_MIX_AVX
    if (code == VectorCode::k512 && d < 1.0) {
        k = MixStraightRunAvx512<kMode>(data, p, d, count, vol, lp, rp, left, right, pk);
    } else if (code >= VectorCode::k256) {
        k = MixStraightRunAvx<kMode>(data, p, d, count, vol, lp, rp, left, right, pk);
    } else if (code == VectorCode::k128) {
        k = MixStraightRunSse2<kMode>(data, p, d, count, vol, lp, rp, left, right, pk);
    }
#elif ORVANE_MIX_SSE2
    if (code != VectorCode::kPlain) k = MixStraightRunSse2<kMode>(data, p, d, count, vol, lp, rp, left, right, pk);
#else
    (void)code;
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

#if ORVANE_MIX_SSE2
// The cubic rule four frames at a time: each frame's four neighbours come in
// as one 64-bit load, transposed into one vector per neighbour. The same
// float operations in the same order as CubicValue.
template <MixMode kMode>
size_t MixCubicRunSse2(const int16_t* data, double p, double d, size_t count, float vol, float lp, float rp,
                       float* left, float* right, float& peak) {
    const __m128 vvol = _mm_set1_ps(vol);
    const __m128 vlp = _mm_set1_ps(lp);
    const __m128 vrp = _mm_set1_ps(rp);
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 three = _mm_set1_ps(3.0f);
    const __m128 four = _mm_set1_ps(4.0f);
    const __m128 five = _mm_set1_ps(5.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 vpeak = _mm_setzero_ps();
    __m128d p01 = _mm_set_pd(p + d, p);
    __m128d p23 = _mm_set_pd(p + 3.0 * d, p + 2.0 * d);
    const __m128d d4 = _mm_set1_pd(4.0 * d);
    const RunIndex ix = MakeRunIndex(p, d);
    const uint64_t dm4 = 4 * ix.dm;
    uint64_t m0 = ix.m, m1 = ix.m + ix.dm, m2 = ix.m + 2 * ix.dm, m3 = ix.m + 3 * ix.dm;
    const __m128d truncMask = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(ix.truncBits)));
    auto neighbours = [&](uint64_t m) {
        const size_t i = static_cast<size_t>(m >> ix.shift);
        const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + i - 1));
        return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16)), scale);
    };
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128d f01 = _mm_sub_pd(p01, _mm_and_pd(p01, truncMask));
        const __m128d f23 = _mm_sub_pd(p23, _mm_and_pd(p23, truncMask));
        p01 = _mm_add_pd(p01, d4);
        p23 = _mm_add_pd(p23, d4);
        const __m128 frac = _mm_movelh_ps(_mm_cvtpd_ps(f01), _mm_cvtpd_ps(f23));
        __m128 xm = neighbours(m0);
        __m128 x0 = neighbours(m1);
        __m128 x1 = neighbours(m2);
        __m128 x2 = neighbours(m3);
        m0 += dm4;
        m1 += dm4;
        m2 += dm4;
        m3 += dm4;
        // Rows were frames; after the transpose each vector is one neighbour.
        _MM_TRANSPOSE4_PS(xm, x0, x1, x2);
        const __m128 c1 = _mm_sub_ps(x1, xm);
        const __m128 c2 =
            _mm_sub_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(two, xm), _mm_mul_ps(five, x0)), _mm_mul_ps(four, x1)), x2);
        const __m128 c3 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(three, _mm_sub_ps(x0, x1)), x2), xm);
        const __m128 inner = _mm_add_ps(c1, _mm_mul_ps(frac, _mm_add_ps(c2, _mm_mul_ps(frac, c3))));
        const __m128 v = _mm_mul_ps(_mm_add_ps(x0, _mm_mul_ps(_mm_mul_ps(half, frac), inner)), vvol);
        StoreFour<kMode>(left + k, right + k, v, vlp, vrp, absMask, vpeak);
    }
    peak = HorizontalMax(vpeak);
    return k;
}
#endif

// A straight run of the cubic rule: data[i - 1] .. data[i + 2] are all inside
// the run's reach. The frames the vector code leaves follow CubicValue.
template <MixMode kMode>
void MixCubicRun(const int16_t* data, double p, double d, size_t count, float vol, float lp, float rp, float* left,
                 float* right, float& peak, VectorCode code) {
    size_t k = 0;
    float pk = 0.0f;
#if ORVANE_MIX_SSE2
    if (code != VectorCode::kPlain) k = MixCubicRunSse2<kMode>(data, p, d, count, vol, lp, rp, left, right, pk);
#else
    (void)code;
#endif
    for (; k < count; ++k) {
        const double pos = p + static_cast<double>(k) * d;
        const size_t i = static_cast<size_t>(pos);
        const float frac = static_cast<float>(pos - static_cast<double>(i));
        const float v = CubicValue(data[i - 1], data[i], data[i + 1], data[i + 2], frac) * vol;
        pk = std::max(pk, std::fabs(v));
        Accumulate<kMode>(left[k], right[k], lp * v, rp * v);
    }
    peak = std::max(peak, pk);
}

// One voice over `frames` frames of the block accumulators, the same loop for
// every interpolation: straight runs go to the interpolation's kernels, the
// frames at loop points, data ends and ramps through its frame rule. A sample
// swap (see SwapAtPassEnd) changes the data the voice reads, so the sample's
// values are taken again after one.
template <Interpolation kInterp, MixMode kMode>
float MixVoiceFramesIn(Voice& voice, float pan, size_t frames, float* outL, float* outR, VectorCode code,
                       size_t& produced, VolumeRamp* ramp) {
    const double step = voice.step;
    const float vol = VolumeFactor(voice.volume);
    const float lp = 1.0f - pan;
    const float rp = pan;
    // Neighbours the interpolation reads before and after the frame.
    constexpr double kBefore = kInterp == Interpolation::kCubic ? 1.0 : 0.0;
    constexpr double kAfter = kInterp == Interpolation::kCubic ? 2.0 : 1.0;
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

        // A position below `safe` has an index i with the neighbours after it
        // inside the data and, for a looping sample, before the loop end.
        // Indices stay in int range.
        const size_t limit = std::min<size_t>(loops ? std::min<size_t>(size, loopEnd) : size, INT_MAX);
        const double safe = static_cast<double>(limit) - kAfter;
        // After the advance, a position at or beyond `bound` wraps to the loop
        // (or stops a one-shot voice): the end of a pass through the sample.
        const double bound = PassEnd(s);
        // A loop with room for only a few frames between its wraps (a chip
        // loop of a handful of frames) goes through the frame rule alone:
        // looking for a straight run at every frame costs more than the run.
        const bool runsPay = !loops || safe - static_cast<double>(loopStart) >= 4.0 * step;

        while (f < frames) {
            const bool ramping = ramp != nullptr && ramp->framesLeft > 0;
            double inc = 0.0;
            const size_t run = ramping || !runsPay ? 0 : StraightRun(pos, step, kBefore, safe, bound, frames - f, inc);
            if (run > 0) {
                if constexpr (kInterp == Interpolation::kCubic) {
                    MixCubicRun<kMode>(data, pos, inc, run, vol, lp, rp, outL + f, outR + f, peak, code);
                } else {
                    MixStraightRun<kMode>(data, pos, inc, run, vol, lp, rp, outL + f, outR + f, peak, code);
                }
                pos = pos + static_cast<double>(run) * inc;
                f += run;
                continue;
            }
            const double before = pos;
            const float frameVol = ramping ? ramp->current : vol;
            float v;
            if (!VoiceFrameValueOf<kInterp>(data, size, loops, loopStart, loopEnd, step, frameVol, pos, active, v)) {
                break;
            }
            if (ramping) ramp->current = --ramp->framesLeft == 0 ? vol : ramp->current + ramp->step;
            Accumulate<kMode>(outL[f], outR[f], lp * v, rp * v);
            peak = std::max(peak, std::fabs(v));
            ++f;
            if (voice.swapPending && before + step >= bound) {
                voice.position = pos;
                voice.active = active;
                if (ramp != nullptr) {
                    // The clean mode: the old sample fades out on its own
                    // and the new one fades in where it must.
                    ramp->swapped = true;
                    ramp->swapFrame = f;
                    ramp->beforeSwap = voice;
                    ramp->gainBeforeSwap = frameVol;
                }
                SwapAtPassEnd(voice, before + step - bound);
                pos = voice.position;
                active = voice.active;
                if (ramp != nullptr && active) {
                    const size_t in = StartRampFrames(voice, vol);
                    if (in > 0) {
                        ramp->framesLeft = in;
                        ramp->step = vol / static_cast<float>(in);
                        ramp->current = ramp->step;
                    }
                }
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

size_t StartRampFrames(const Voice& voice, float vol) {
    if (!VoiceAudible(voice)) return 0;
    // The new sound's first frames as the cubic rule plays them.
    const Sample& s = *voice.sample;
    double pos = voice.position;
    bool active = true;
    float first = 0.0f;
    float last = 0.0f;
    float largestStep = 0.0f;
    for (size_t f = 0; f < 2 * kMaxStartRampFrames && active; ++f) {
        float v;
        if (!VoiceFrameValueOf<Interpolation::kCubic>(s.data.data(), s.data.size(), SampleLoops(s), s.loopStart,
                                                      s.loopEnd, voice.step, vol, pos, active, v)) {
            break;
        }
        if (f == 0) {
            first = v;
        } else {
            largestStep = std::max(largestStep, std::fabs(v - last));
        }
        last = v;
    }
    // Within 1.5 times its own largest step the start keeps its edge (what
    // the sound before does as it fades out comes on top).
    const float allowed = 1.5f * largestStep;
    if (std::fabs(first) <= allowed) return 0;
    if (allowed <= 0.0f) return kMaxStartRampFrames;
    const auto frames = static_cast<size_t>(std::ceil(std::fabs(first) / allowed));
    return std::min(frames, kMaxStartRampFrames);
}

void StartGhost(GhostVoice& ghost, const Voice& voice, float gain, float pan, size_t delay) {
    if (!VoiceAudible(voice) || gain == 0.0f) return;
    ghost = GhostVoice{};
    ghost.sample = voice.sample;
    ghost.position = voice.position;
    ghost.step = voice.step;
    const size_t i = std::min(static_cast<size_t>(voice.position), voice.sample->data.size() - 1);
    ghost.held = static_cast<float>(voice.sample->data[i]) / 32768.0f;
    ghost.gain = gain;
    ghost.fade = gain / static_cast<float>(kGhostFrames);
    ghost.framesLeft = kGhostFrames;
    ghost.delay = delay;
    ghost.pan = pan;
}

void StartHeldGhost(GhostVoice& ghost, float value, float gain, float pan, size_t delay) {
    if (value == 0.0f || gain == 0.0f) return;
    ghost = GhostVoice{};
    ghost.held = value;
    ghost.gain = gain;
    ghost.fade = gain / static_cast<float>(kGhostFrames);
    ghost.framesLeft = kGhostFrames;
    ghost.delay = delay;
    ghost.pan = pan;
}

void MixGhost(GhostVoice& ghost, size_t frames, float* left, float* right, bool audible) {
    size_t f = std::min(ghost.delay, frames);
    ghost.delay -= f;
    const float lp = 1.0f - ghost.pan;
    const float rp = ghost.pan;
    for (; f < frames && ghost.framesLeft > 0; ++f) {
        if (ghost.sample != nullptr) {
            const Sample& s = *ghost.sample;
            bool active = true;
            float v;
            if (!s.data.empty() &&
                VoiceFrameValueOf<Interpolation::kCubic>(s.data.data(), s.data.size(), SampleLoops(s), s.loopStart,
                                                         s.loopEnd, ghost.step, 1.0f, ghost.position, active, v)) {
                ghost.held = v;
            }
            if (!active || s.data.empty()) ghost.sample = nullptr;
        }
        ghost.gain -= ghost.fade;
        --ghost.framesLeft;
        const float out = ghost.held * std::max(ghost.gain, 0.0f);
        if (audible) {
            left[f] += lp * out;
            right[f] += rp * out;
        }
    }
}

namespace {

template <Interpolation kInterp>
float MixVoiceFramesOf(MixMode mode, Voice& voice, float pan, size_t frames, float* left, float* right, VectorCode code,
                       size_t& produced, VolumeRamp* ramp) {
    switch (mode) {
        case MixMode::kAdd:
            return MixVoiceFramesIn<kInterp, MixMode::kAdd>(voice, pan, frames, left, right, code, produced, ramp);
        case MixMode::kFirst:
            return MixVoiceFramesIn<kInterp, MixMode::kFirst>(voice, pan, frames, left, right, code, produced, ramp);
        case MixMode::kMeterOnly:
            return MixVoiceFramesIn<kInterp, MixMode::kMeterOnly>(voice, pan, frames, left, right, code, produced,
                                                                  ramp);
    }
    return 0.0f;
}

// Band-limited impulses: a Kaiser-windowed sinc cut off at 0.43 of the
// output rate, kBlepTaps long, at kBlepPhases + 1 fractional positions. Each
// phase sums to exactly 1 in float, so a step reaches its full height.
std::array<std::array<float, kBlepTaps>, kBlepPhases + 1> g_blep{};

double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

void BuildBlepTable() {
    constexpr double kCutoff = 0.43;
    constexpr double kBeta = 7.0;
    constexpr double kHalf = static_cast<double>(kBlepTaps) / 2.0;
    const double pi = std::acos(-1.0);
    for (size_t ph = 0; ph <= kBlepPhases; ++ph) {
        const double frac = static_cast<double>(ph) / static_cast<double>(kBlepPhases);
        std::array<double, kBlepTaps> h{};
        double sum = 0.0;
        for (size_t j = 0; j < kBlepTaps; ++j) {
            // Tap j sits x frames after the impulse's centre.
            const double x = static_cast<double>(j) + 1.0 - frac - kHalf;
            const double arg = 2.0 * kCutoff * x;
            const double sinc = x == 0.0 ? 1.0 : std::sin(pi * arg) / (pi * arg);
            const double r = x / kHalf;
            const double w = std::fabs(r) >= 1.0 ? 0.0 : BesselI0(kBeta * std::sqrt(1.0 - r * r)) / BesselI0(kBeta);
            h[j] = sinc * w;
            sum += h[j];
        }
        float total = 0.0f;
        for (size_t j = 0; j < kBlepTaps; ++j) {
            g_blep[ph][j] = static_cast<float>(h[j] / sum);
            total += g_blep[ph][j];
        }
        g_blep[ph][kBlepTaps / 2] += 1.0f - total;
    }
}

// Adds dl and dr times an impulse's taps to the two impulse buffers: the
// plain kernel and the vector ones, the same multiplications and additions.
inline void AddImpulsePlain(float* left, float* right, const float* taps, float dl, float dr) {
    for (size_t j = 0; j < kBlepTaps; ++j) {
        left[j] += dl * taps[j];
        right[j] += dr * taps[j];
    }
}

#if ORVANE_MIX_SSE2
inline void AddImpulseSse2(float* left, float* right, const float* taps, float dl, float dr) {
    const __m128 vl = _mm_set1_ps(dl);
    const __m128 vr = _mm_set1_ps(dr);
    for (size_t j = 0; j < kBlepTaps; j += 4) {
        const __m128 k = _mm_loadu_ps(taps + j);
        _mm_storeu_ps(left + j, _mm_add_ps(_mm_loadu_ps(left + j), _mm_mul_ps(vl, k)));
        _mm_storeu_ps(right + j, _mm_add_ps(_mm_loadu_ps(right + j), _mm_mul_ps(vr, k)));
    }
}
#endif

#if ORVANE_MIX_AVX
__attribute__((target("avx"))) void AddImpulseAvx(float* left, float* right, const float* taps, float dl, float dr) {
    const __m256 vl = _mm256_set1_ps(dl);
    const __m256 vr = _mm256_set1_ps(dr);
    for (size_t j = 0; j < kBlepTaps; j += 8) {
        const __m256 k = _mm256_loadu_ps(taps + j);
        _mm256_storeu_ps(left + j, _mm256_add_ps(_mm256_loadu_ps(left + j), _mm256_mul_ps(vl, k)));
        _mm256_storeu_ps(right + j, _mm256_add_ps(_mm256_loadu_ps(right + j), _mm256_mul_ps(vr, k)));
    }
}
#endif

// A jump of the held level by dl and dr at time t (frames from the start of
// the block, 0 <= t < frames).
__attribute__((always_inline)) inline void AddStep(double t, float dl, float dr, float* impL, float* impR,
                                                   VectorCode code) {
    const auto i = static_cast<size_t>(t);
    // Nearest phase, halves to even as lrint rounds them: adding and taking
    // away 2^52 leaves the whole number the sum rounds to (0 <= x <= phases).
    const double x = (t - static_cast<double>(i)) * static_cast<double>(kBlepPhases);
    const auto phase = static_cast<size_t>((x + 0x1p52) - 0x1p52);
    const float* taps = g_blep[phase].data();
#if ORVANE_MIX_AVX
    if (code >= VectorCode::k256) {
        AddImpulseAvx(impL + i, impR + i, taps, dl, dr);
        return;
    }
#endif
#if ORVANE_MIX_SSE2
    if (code != VectorCode::kPlain) {
        AddImpulseSse2(impL + i, impR + i, taps, dl, dr);
        return;
    }
#else
    (void)code;
#endif
    AddImpulsePlain(impL + i, impR + i, taps, dl, dr);
}

}  // namespace

float MixVoiceFrames(MixMode mode, Interpolation interp, Voice& voice, float pan, size_t frames, float* left,
                     float* right, VectorCode code, size_t& produced, VolumeRamp* ramp) {
    if (interp == Interpolation::kCubic) {
        return MixVoiceFramesOf<Interpolation::kCubic>(mode, voice, pan, frames, left, right, code, produced, ramp);
    }
    return MixVoiceFramesOf<Interpolation::kLinear>(mode, voice, pan, frames, left, right, code, produced, ramp);
}

void PrepareBlepTable() {
    static std::once_flag once;
    std::call_once(once, BuildBlepTable);
}

void AdvanceVoiceFrames(Voice& voice, size_t frames) {
    if (!VoiceAudible(voice)) return;
    // MixVoiceFramesIn's positions without its values: straight runs in
    // closed form (the same sums), the frame rule's advance, wrap and end
    // at every other frame, a sample swap at the end of a pass.
    const double step = voice.step;
    double pos = voice.position;
    bool active = true;
    size_t f = 0;
    bool swapped = true;
    while (swapped && active && f < frames) {
        swapped = false;
        const Sample& s = *voice.sample;
        const size_t size = s.data.size();
        const bool loops = SampleLoops(s);
        const size_t limit = std::min<size_t>(loops ? std::min<size_t>(size, s.loopEnd) : size, INT_MAX);
        const double safe = static_cast<double>(limit) - 1.0;
        const double bound = PassEnd(s);
        const bool runsPay = !loops || safe - static_cast<double>(s.loopStart) >= 4.0 * step;
        while (f < frames) {
            double inc = 0.0;
            const size_t run = runsPay ? StraightRun(pos, step, 0.0, safe, bound, frames - f, inc) : 0;
            if (run > 0) {
                pos = pos + static_cast<double>(run) * inc;
                f += run;
                continue;
            }
            if (static_cast<size_t>(pos) >= size) {
                active = false;
                break;
            }
            const double before = pos;
            pos += step;
            if (loops) {
                if (pos >= s.loopEnd) {
                    pos = s.loopStart + std::fmod(pos - s.loopEnd, static_cast<double>(s.loopEnd - s.loopStart));
                }
            } else if (pos >= static_cast<double>(size)) {
                active = false;
            }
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
}

void AdvanceVoiceSteps(Voice& voice, size_t frames) {
    if (!VoiceAudible(voice)) return;
    // MixVoiceSteps' positions without its steps.
    const double step = voice.step;
    const double perFrame = 1.0 / step;
    const auto end = static_cast<double>(frames);
    bool active = true;
    double pos = voice.position;
    double t = 0.0;
    bool fresh = true;
    size_t size = 0;
    size_t passEnd = 0;
    bool loops = false;
    size_t loopStart = 0;
    auto i = static_cast<size_t>(pos);
    while (true) {
        if (fresh) {
            const Sample& s = *voice.sample;
            size = s.data.size();
            loops = SampleLoops(s);
            passEnd = loops ? s.loopEnd : size;
            loopStart = s.loopStart;
            fresh = false;
        }
        if (i >= size) {
            active = false;
            break;
        }
        const double tNext = t + (static_cast<double>(i + 1) - pos) * perFrame;
        if (tNext >= end) {
            pos += (end - t) * step;
            break;
        }
        t = tNext;
        ++i;
        pos = static_cast<double>(i);
        if (i < passEnd) continue;
        if (voice.swapPending) {
            voice.position = pos;
            SwapAtPassEnd(voice, 0.0);
            if (!voice.active) {
                active = false;
                break;
            }
            pos = voice.position;
            i = static_cast<size_t>(pos);
            fresh = true;
        } else if (loops) {
            i = loopStart;
            pos = static_cast<double>(i);
        } else {
            active = false;
            break;
        }
    }
    voice.position = pos;
    voice.active = active;
}

// The voice holds data[i], i = floor(position), until its position reaches
// i + 1, (i + 1 - position) / step output frames later, and then each next
// frame 1 / step later; each change of the held value (a new sample value, a
// new volume or pan at the start of the block, a voice falling silent) is one
// band-limited step.
float MixVoiceSteps(Voice& voice, float pan, size_t frames, bool audible, HeldLevel& held, float* impL, float* impR,
                    VectorCode code) {
    float heldL = held.left;
    float heldR = held.right;
    auto moveTo = [&](double t, float l, float r) __attribute__((always_inline)) {
        if (l != heldL || r != heldR) {
            AddStep(t, l - heldL, r - heldR, impL, impR, code);
            heldL = l;
            heldR = r;
        }
    };
    if (!VoiceAudible(voice)) {
        moveTo(0.0, 0.0f, 0.0f);
        held = HeldLevel{heldL, heldR};
        return 0.0f;
    }
    const double step = voice.step;
    const double perFrame = 1.0 / step;  // output frames per sample frame
    const float vol = VolumeFactor(voice.volume) * (1.0f / 32768.0f);
    const float lp = audible ? 1.0f - pan : 0.0f;
    const float rp = audible ? pan : 0.0f;
    const auto end = static_cast<double>(frames);
    float peak = 0.0f;
    bool active = true;
    double pos = voice.position;  // the position at time t
    double t = 0.0;
    bool fresh = true;  // the sample's values are taken (again after a swap)
    const int16_t* data = nullptr;
    size_t size = 0;
    size_t passEnd = 0;  // the frame where a pass through the sample ends
    bool loops = false;
    size_t loopStart = 0;
    auto i = static_cast<size_t>(pos);
    while (true) {
        if (fresh) {
            const Sample& s = *voice.sample;
            data = s.data.data();
            size = s.data.size();
            loops = SampleLoops(s);
            passEnd = loops ? s.loopEnd : size;
            loopStart = s.loopStart;
            fresh = false;
        }
        if (i >= size) {
            active = false;
            moveTo(t, 0.0f, 0.0f);
            break;
        }
        const float v = static_cast<float>(data[i]) * vol;
        peak = std::max(peak, std::fabs(v));
        moveTo(t, lp * v, rp * v);
        const double tNext = t + (static_cast<double>(i + 1) - pos) * perFrame;
        if (tNext >= end) {
            pos += (end - t) * step;
            break;
        }
        t = tNext;
        ++i;
        pos = static_cast<double>(i);
        if (i < passEnd) continue;
        if (voice.swapPending) {
            voice.position = pos;
            SwapAtPassEnd(voice, 0.0);
            if (!voice.active) {
                active = false;
                moveTo(t, 0.0f, 0.0f);
                break;
            }
            pos = voice.position;
            i = static_cast<size_t>(pos);
            fresh = true;
        } else if (loops) {
            i = loopStart;
            pos = static_cast<double>(i);
        } else {
            active = false;
            moveTo(t, 0.0f, 0.0f);
            break;
        }
    }
    held = HeldLevel{heldL, heldR};
    voice.position = pos;
    voice.active = active;
    return peak;
}

float ScaledPeak(const float* left, const float* right, size_t frames, float master, float gain) {
    float peak = 0.0f;
    size_t f = 0;
#if ORVANE_MIX_SSE2
    const __m128 vmaster = _mm_set1_ps(master);
    const __m128 vg = _mm_set1_ps(gain);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 vpeak = _mm_setzero_ps();
    for (; f + 4 <= frames; f += 4) {
        const __m128 outL = _mm_mul_ps(_mm_mul_ps(vmaster, _mm_loadu_ps(left + f)), vg);
        const __m128 outR = _mm_mul_ps(_mm_mul_ps(vmaster, _mm_loadu_ps(right + f)), vg);
        vpeak = _mm_max_ps(vpeak, _mm_max_ps(_mm_and_ps(outL, absMask), _mm_and_ps(outR, absMask)));
    }
    peak = HorizontalMax(vpeak);
#endif
    for (; f < frames; ++f) {
        peak = std::max(peak, std::max(std::fabs(master * left[f] * gain), std::fabs(master * right[f] * gain)));
    }
    return peak;
}

float ScaleFrames(float* left, float* right, size_t frames, float master, float gain) {
    return ScaleInto(left, right, frames, master, gain, left, right, VectorCode::k128);
}

#if ORVANE_MIX_AVX
// ScaleInto eight frames at a time; returns the frames done.
__attribute__((target("avx"))) size_t ScaleIntoAvx(const float* left, const float* right, size_t frames, float master,
                                                   float gain, float* toLeft, float* toRight, float& peak) {
    const __m256 vmaster = _mm256_set1_ps(master);
    const __m256 vg = _mm256_set1_ps(gain);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 vpeak = _mm256_setzero_ps();
    size_t f = 0;
    for (; f + 8 <= frames; f += 8) {
        const __m256 outL = _mm256_mul_ps(_mm256_mul_ps(vmaster, _mm256_loadu_ps(left + f)), vg);
        const __m256 outR = _mm256_mul_ps(_mm256_mul_ps(vmaster, _mm256_loadu_ps(right + f)), vg);
        _mm256_storeu_ps(toLeft + f, outL);
        _mm256_storeu_ps(toRight + f, outR);
        vpeak = _mm256_max_ps(vpeak, _mm256_max_ps(_mm256_and_ps(outL, absMask), _mm256_and_ps(outR, absMask)));
    }
    peak = HorizontalMax(_mm_max_ps(_mm256_castps256_ps128(vpeak), _mm256_extractf128_ps(vpeak, 1)));
    return f;
}
#endif

float ScaleInto(const float* left, const float* right, size_t frames, float master, float gain, float* toLeft,
                float* toRight, VectorCode code) {
    float peak = 0.0f;
    size_t f = 0;
#if ORVANE_MIX_AVX
    if (code >= VectorCode::k256) f = ScaleIntoAvx(left, right, frames, master, gain, toLeft, toRight, peak);
#endif
#if ORVANE_MIX_SSE2
    if (code != VectorCode::kPlain) {
        const __m128 vmaster = _mm_set1_ps(master);
        const __m128 vg = _mm_set1_ps(gain);
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        __m128 vpeak = _mm_set1_ps(peak);
        for (; f + 4 <= frames; f += 4) {
            const __m128 outL = _mm_mul_ps(_mm_mul_ps(vmaster, _mm_loadu_ps(left + f)), vg);
            const __m128 outR = _mm_mul_ps(_mm_mul_ps(vmaster, _mm_loadu_ps(right + f)), vg);
            _mm_storeu_ps(toLeft + f, outL);
            _mm_storeu_ps(toRight + f, outR);
            vpeak = _mm_max_ps(vpeak, _mm_max_ps(_mm_and_ps(outL, absMask), _mm_and_ps(outR, absMask)));
        }
        peak = HorizontalMax(vpeak);
    }
#else
    (void)code;
#endif
    for (; f < frames; ++f) {
        const float l = master * left[f] * gain;
        const float r = master * right[f] * gain;
        peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
        toLeft[f] = l;
        toRight[f] = r;
    }
    return peak;
}

// The conversion of final frames. Each value lies within +-32767 after the
// clamp, so a frame's two 16-bit values are its left value's low half and
// its right value's low half above it: no packing with saturation needed.
#if ORVANE_MIX_SSE2
inline __m128i PcmFrames4(__m128 l, __m128 r) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minusOne = _mm_set1_ps(-1.0f);
    const __m128 fullScale = _mm_set1_ps(32767.0f);
    const __m128i il = _mm_cvttps_epi32(_mm_mul_ps(fullScale, _mm_min_ps(_mm_max_ps(l, minusOne), one)));
    const __m128i ir = _mm_cvttps_epi32(_mm_mul_ps(fullScale, _mm_min_ps(_mm_max_ps(r, minusOne), one)));
    return _mm_or_si128(_mm_and_si128(il, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(ir, 16));
}
#endif

#if ORVANE_MIX_AVX
__attribute__((target("avx"))) size_t ToPcmAvx(const float* left, const float* right, size_t frames, int16_t* out) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 minusOne = _mm256_set1_ps(-1.0f);
    const __m256 fullScale = _mm256_set1_ps(32767.0f);
    const __m128i low = _mm_set1_epi32(0xFFFF);
    size_t f = 0;
    for (; f + 8 <= frames; f += 8) {
        const __m256i il = _mm256_cvttps_epi32(
            _mm256_mul_ps(fullScale, _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(left + f), minusOne), one)));
        const __m256i ir = _mm256_cvttps_epi32(
            _mm256_mul_ps(fullScale, _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(right + f), minusOne), one)));
        const __m128i lo = _mm_or_si128(_mm_and_si128(_mm256_castsi256_si128(il), low),
                                        _mm_slli_epi32(_mm256_castsi256_si128(ir), 16));
        const __m128i hi = _mm_or_si128(_mm_and_si128(_mm256_extractf128_si256(il, 1), low),
                                        _mm_slli_epi32(_mm256_extractf128_si256(ir, 1), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * f), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * f + 8), hi);
    }
    return f;
}
#endif

void ToPcm(const float* left, const float* right, size_t frames, int16_t* out, VectorCode code) {
    size_t f = 0;
#if ORVANE_MIX_AVX
    if (code >= VectorCode::k256) f = ToPcmAvx(left, right, frames, out);
#endif
#if ORVANE_MIX_SSE2
    if (code != VectorCode::kPlain) {
        for (; f + 4 <= frames; f += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * f),
                             PcmFrames4(_mm_loadu_ps(left + f), _mm_loadu_ps(right + f)));
        }
    }
#else
    (void)code;
#endif
    for (; f < frames; ++f) {
        out[2 * f] = OutputSample(left[f]);
        out[2 * f + 1] = OutputSample(right[f]);
    }
}

#if ORVANE_MIX_AVX
// ConvertToPcm's vector code eight frames at a time (AVX: the 16-bit
// packing in 128-bit halves); returns the frames done.
__attribute__((target("avx"))) size_t ConvertToPcmAvx(const float* left, const float* right, size_t frames,
                                                      float master, float gain, int16_t* out, float& peak) {
    const __m256 vmaster = _mm256_set1_ps(master);
    const __m256 vg = _mm256_set1_ps(gain);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 minusOne = _mm256_set1_ps(-1.0f);
    const __m256 fullScale = _mm256_set1_ps(32767.0f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 vpeak = _mm256_setzero_ps();
    size_t f = 0;
    for (; f + 8 <= frames; f += 8) {
        const __m256 outL = _mm256_mul_ps(_mm256_mul_ps(vmaster, _mm256_loadu_ps(left + f)), vg);
        const __m256 outR = _mm256_mul_ps(_mm256_mul_ps(vmaster, _mm256_loadu_ps(right + f)), vg);
        vpeak = _mm256_max_ps(vpeak, _mm256_max_ps(_mm256_and_ps(outL, absMask), _mm256_and_ps(outR, absMask)));
        const __m256i il =
            _mm256_cvttps_epi32(_mm256_mul_ps(fullScale, _mm256_min_ps(_mm256_max_ps(outL, minusOne), one)));
        const __m256i ir =
            _mm256_cvttps_epi32(_mm256_mul_ps(fullScale, _mm256_min_ps(_mm256_max_ps(outR, minusOne), one)));
        const __m128i il0 = _mm256_castsi256_si128(il);
        const __m128i ir0 = _mm256_castsi256_si128(ir);
        const __m128i il1 = _mm256_extractf128_si256(il, 1);
        const __m128i ir1 = _mm256_extractf128_si256(ir, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * f),
                         _mm_packs_epi32(_mm_unpacklo_epi32(il0, ir0), _mm_unpackhi_epi32(il0, ir0)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * f + 8),
                         _mm_packs_epi32(_mm_unpacklo_epi32(il1, ir1), _mm_unpackhi_epi32(il1, ir1)));
    }
    peak = HorizontalMax(_mm_max_ps(_mm256_castps256_ps128(vpeak), _mm256_extractf128_ps(vpeak, 1)));
    return f;
}
#endif

// For every value that is not NaN, trunc(32767 * clamp(x, -1, 1)) is the
// rule's 32767 above 1, -32767 below -1 and trunc(32767 * x) in between.
float ConvertToPcm(const float* left, const float* right, size_t frames, float master, float gain, int16_t* out,
                   VectorCode code) {
    float peak = 0.0f;
    size_t f = 0;
#if ORVANE_MIX_AVX
    if (code >= VectorCode::k256) f = ConvertToPcmAvx(left, right, frames, master, gain, out, peak);
#endif
#if ORVANE_MIX_SSE2
    if (code != VectorCode::kPlain) {
        const __m128 vmaster = _mm_set1_ps(master);
        const __m128 vg = _mm_set1_ps(gain);
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 minusOne = _mm_set1_ps(-1.0f);
        const __m128 fullScale = _mm_set1_ps(32767.0f);
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        __m128 vpeak = _mm_set1_ps(peak);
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
    }
#else
    (void)code;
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
