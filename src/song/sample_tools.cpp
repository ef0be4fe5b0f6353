/*
 * Edits of 16-bit sample frames that build a new set of frames and loop points in a Result rather
 * than touching the sample, which Apply then commits. Tools that keep the length start from a copy
 * via SameLoop; those that change it (Replace, TrimSilence, Crop) record in the result's FrameMap
 * how old frames land in the new data, MoveLoop sends the loop points through that map, and
 * MarkRemovedLoop flags a loop the edit shrank below the minimum. Range tools clamp the range
 * first, then either run a whole-sample tool on the range as a sample of its own (OnRange) or
 * rewrite its frames in place (MapRange). Many tools return nothing when the edit would change no
 * frame. Analysis helpers find zero crossings, a loop's period and tuning, and loop points a MOD
 * file can store.
 */
#include "song/sample_tools.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace sampletools {

namespace {

// A computed value as a sample value: rounded to nearest (halves away from
// zero) and clamped to the 16-bit range.
int16_t Quantize(float x) {
    // NaN is sent to 0 here because rounding keeps it NaN and converting NaN to int16_t is
    // undefined.
    if (std::isnan(x)) return 0;
    const float r = std::round(x);
    // The bounds are checked on the rounded value: 32767.4 rounds to 32767 and takes the upper
    // branch; -40000 becomes -32768.
    if (r <= -32768.0f) return -32768;
    if (r >= 32767.0f) return 32767;
    return static_cast<int16_t>(r);
}

// Widened to int first so that -32768 gives 32768, which int16_t cannot hold.
int Magnitude(int16_t v) { return std::abs(static_cast<int>(v)); }

// Tools that keep the length use this: new frames, the sample's own loop points, loopRemoved left
// at its default.
Result SameLoop(const Sample& sample, std::vector<int16_t> data) {
    Result result;
    result.data = std::move(data);
    result.loopStart = sample.loopStart;
    result.loopEnd = sample.loopEnd;
    return result;
}

// Every value times `gain`; nothing when no value changes.
std::optional<Result> Scale(const Sample& sample, float gain) {
    // A gain whose products all round back gives nothing: values 100 and -3 at gain 1.001 give
    // 100.1 and -3.003, which round to 100 and -3.
    std::vector<int16_t> out(sample.data.size());
    bool changed = false;
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = Quantize(static_cast<float>(sample.data[i]) * gain);
        changed = changed || out[i] != sample.data[i];
    }
    if (!changed) return std::nullopt;
    return SameLoop(sample, std::move(out));
}

// A loop the edit left shorter than a MOD file keeps is one it removed.
Result& MarkRemovedLoop(const Sample& sample, Result& result) {
    // The loop as far as the sample holds it.
    const uint32_t frames = static_cast<uint32_t>(std::min<size_t>(sample.data.size(), UINT32_MAX));
    // Loop points past the end are cut to the frames held, so a stale loop counts only the part
    // that exists.
    const uint32_t start = std::min(sample.loopStart, frames);
    const uint32_t end = std::min(sample.loopEnd, frames);
    const uint32_t before = end > start ? end - start : 0;
    const uint32_t after = result.loopEnd > result.loopStart ? result.loopEnd - result.loopStart : 0;
    // (A result too short to hold a loop keeps what is left, as
    // StorableLoop keeps the loop of such a sample.)
    result.loopRemoved = sample.loopEnabled && before >= kMinLoopFrames && after < kMinLoopFrames &&
                         result.data.size() >= kMinLoopFrames;
    return result;
}

// A length-changing edit's frames, padded to whole words.
void PadToWholeWords(std::vector<int16_t>& data) {
    // An odd count gets one zero frame: 5 frames become 6. Callers set map.length before this, so
    // loop points clamp to the unpadded length.
    if (data.size() % 2 != 0) data.push_back(0);
}

// The loop points carried by an edit's map of the frames.
void MoveLoop(const Sample& sample, Result& result) {
    // Both points pass through the same map, so each ends within map.length and the start stays at
    // or below the end when it was before.
    result.loopStart = result.map(sample.loopStart);
    result.loopEnd = result.map(sample.loopEnd);
}

// The sample with [removed.start, removed.end) replaced by `clip`, the loop
// points moved with the frames, clamped into the new length, and the frames
// padded to whole words.
Result Replace(const Sample& sample, Range removed, const int16_t* clip, size_t clipFrames) {
    // Expects `removed` already clamped to the sample (Cut and Paste clamp it). The reserve's
    // extra frame leaves room for PadToWholeWords.
    const auto at = sample.data.begin() + static_cast<std::ptrdiff_t>(removed.start);
    std::vector<int16_t> out;
    out.reserve(sample.data.size() - removed.Length() + clipFrames + 1);
    out.insert(out.end(), sample.data.begin(), at);
    out.insert(out.end(), clip, clip + clipFrames);
    out.insert(out.end(), at + static_cast<std::ptrdiff_t>(removed.Length()), sample.data.end());
    Result result;
    // The map shifts frames after the removed range by inserted minus removed; frames inside it
    // collapse into the inserted frames.
    result.map.replaced = removed;
    result.map.inserted = static_cast<uint32_t>(clipFrames);
    result.map.length = static_cast<uint32_t>(out.size());
    result.data = std::move(out);
    // The loop moves before padding, and MarkRemovedLoop runs after it, so it judges the padded
    // frame count.
    MoveLoop(sample, result);
    PadToWholeWords(result.data);
    MarkRemovedLoop(sample, result);
    return result;
}

// Runs a whole-sample tool on the range alone: the range's frames as a
// sample of their own, without a loop, put back in place.
template <class Tool>
std::optional<Result> OnRange(const Sample& sample, Range range, Tool tool) {
    // An empty or whole-sample range runs the tool on the sample itself, loop included.
    range = ClampRange(range, sample.data.size());
    if (range.Empty() || range.Length() == sample.data.size()) return tool(sample);
    // A fresh Sample given only the range's frames, so the tool sees none of the sample's loop
    // points.
    Sample part;
    part.data.assign(sample.data.begin() + range.start, sample.data.begin() + range.end);
    std::optional<Result> partResult = tool(part);
    if (!partResult) return std::nullopt;
    Result result = SameLoop(sample, sample.data);
    // The range tools run through here (Normalize, Reverse, Amplify, Fade) keep the length, so the
    // part's frames fit back into the range; the whole sample's loop points are kept.
    std::copy(partResult->data.begin(), partResult->data.end(), result.data.begin() + range.start);
    return result;
}

}  // namespace

// Frame 9 with replaced {10,10} and inserted 4 stays 9 and frame 10 becomes 14; with replaced
// {10,20} and inserted 3, frame 25 becomes 18, frame 15 becomes 13 and frame 10 stays 10. Then
// `dropped` is taken off (never below 0), any scale other than 1 applied with rounding, and the
// result capped at length. Working in 64 bits keeps p + inserted from wrapping.
uint32_t FrameMap::operator()(uint32_t frame) const {
    uint64_t p = frame;
    if (replaced.Empty()) {
        if (p >= replaced.start) p += inserted;
    } else if (p >= replaced.end) {
        p = p - replaced.Length() + inserted;
    } else if (p > replaced.start) {
        p = replaced.start + std::min<uint64_t>(p - replaced.start, inserted);
    }
    p = p > dropped ? p - dropped : 0;
    if (scale != 1.0) p = static_cast<uint64_t>(std::llround(static_cast<double>(p) * scale));
    return static_cast<uint32_t>(std::min<uint64_t>(p, length));
}

// End is cut to the frame count and start to end, so {8,3} becomes the empty {3,3}; sizes beyond
// UINT32_MAX count as UINT32_MAX.
Range ClampRange(Range range, size_t frames) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(frames, UINT32_MAX));
    range.end = std::min(range.end, n);
    range.start = std::min(range.start, range.end);
    return range;
}

// Peak 16384 gives gain 32767/16384, taking -16384 to -32767; an all-zero sample has no gain and
// gives nothing.
std::optional<Result> Normalize(const Sample& sample) {
    if (sample.data.empty()) return std::nullopt;
    int peak = 0;
    for (int16_t v : sample.data) peak = std::max(peak, Magnitude(v));
    if (peak == 0) return std::nullopt;
    return Scale(sample, 32767.0f / static_cast<float>(peak));
}

// A loop [20,60) of 100 frames becomes [40,80); a disabled loop keeps its points as they were.
std::optional<Result> Reverse(const Sample& sample) {
    const size_t n = sample.data.size();
    if (n < 2) return std::nullopt;
    Result result = SameLoop(sample, std::vector<int16_t>(sample.data.rbegin(), sample.data.rend()));
    if (sample.loopEnabled) {
        // Loop points past the end would wrap around under unsigned
        // subtraction; the part of the loop that exists is what gets mirrored.
        const uint32_t frames = static_cast<uint32_t>(n);
        const uint32_t ls = std::min(sample.loopStart, frames);
        const uint32_t le = std::min(sample.loopEnd, frames);
        result.loopStart = frames - le;
        result.loopEnd = frames - ls;
    }
    // A palindrome whose loop mirrors onto itself changes nothing.
    if (result.data == sample.data && result.loopStart == sample.loopStart && result.loopEnd == sample.loopEnd) {
        return std::nullopt;
    }
    return result;
}

// A frame is quiet when its magnitude is at most threshold.
std::optional<Result> TrimSilence(const Sample& sample, int16_t threshold) {
    const size_t n = sample.data.size();
    if (n == 0) return std::nullopt;
    const int t = threshold;
    auto loud = [&](size_t i) { return Magnitude(sample.data[i]) > t; };
    size_t first = 0;
    while (first < n && !loud(first)) ++first;
    size_t end = n;
    // When every frame is quiet only the last is kept, so the result is never empty; a single
    // quiet frame therefore gives nothing.
    if (first == n) {
        first = n - 1;
    } else {
        while (end > first + 1 && !loud(end - 1)) --end;
    }
    if (first == 0 && end == n) return std::nullopt;
    Result result;
    result.data.assign(sample.data.begin() + static_cast<std::ptrdiff_t>(first),
                       sample.data.begin() + static_cast<std::ptrdiff_t>(end));
    // 10 frames trimmed to [3,8): a loop [2,9) maps to [0,5), the start clamped at 0 and the end
    // at the new length. Unlike Crop, no padding.
    result.map.dropped = static_cast<uint32_t>(first);
    result.map.length = static_cast<uint32_t>(result.data.size());
    MoveLoop(sample, result);
    MarkRemovedLoop(sample, result);
    return result;
}

std::optional<Result> Amplify(const Sample& sample, float percent) {
    // 100 percent returns at once, before any frame is scanned.
    if (percent == 100.0f || sample.data.empty()) return std::nullopt;
    return Scale(sample, percent / 100.0f);
}

// Percent of the frames, taken as 1 below 1 and 100 above 100, and at least one frame: 1000 frames
// at 25 give 250; 50 frames at 1 give 0.5, cut to 0, raised to 1.
size_t FadeLength(size_t frames, float percent) {
    if (frames == 0) return 0;
    float fraction;
    if (!(percent >= 1.0f)) {
        fraction = 0.01f;  // also a value that is not a number
    } else if (percent > 100.0f) {
        fraction = 1.0f;
    } else {
        fraction = percent / 100.0f;
    }
    return std::clamp<size_t>(static_cast<size_t>(static_cast<float>(frames) * fraction), 1, frames);
}

std::optional<Result> Fade(const Sample& sample, bool fadeIn, float percent) {
    const size_t n = sample.data.size();
    if (n == 0) return std::nullopt;
    const size_t len = FadeLength(n, percent);

    std::vector<int16_t> out = sample.data;
    // A one-frame fade would divide by zero below; it fits the gains the loop uses, where the
    // fade-in's last frame keeps full gain and the fade-out's last frame goes to zero.
    if (len == 1) {
        if (!fadeIn) out[n - 1] = 0;
    } else {
        const float d = static_cast<float>(len - 1);
        for (size_t j = 0; j < len; ++j) {
            // For len 5 the gains are 0, 0.25, 0.5, 0.75, 1: a fade in silences frame 0, a fade
            // out reaches silence at the last frame.
            const float g = static_cast<float>(j) / d;
            if (fadeIn) {
                out[j] = Quantize(static_cast<float>(out[j]) * g);
            } else {
                const size_t i = n - len + j;
                out[i] = Quantize(static_cast<float>(out[i]) * (1.0f - g));
            }
        }
    }
    // Returns a result even when no frame changed, for instance on a silent sample.
    return SameLoop(sample, std::move(out));
}

std::optional<Result> Normalize(const Sample& sample, Range range) {
    // The peak is measured within the range only, so the range reaches full scale even if louder
    // frames lie outside it.
    return OnRange(sample, range, [](const Sample& s) { return Normalize(s); });
}

std::optional<Result> Reverse(const Sample& sample, Range range) {
    const Range r = ClampRange(range, sample.data.size());
    // Empty or whole-sample ranges take the whole-sample reverse, which also mirrors the loop.
    if (r.Empty() || r.Length() == sample.data.size()) return Reverse(sample);
    std::optional<Result> result = OnRange(sample, r, [](const Sample& s) { return Reverse(s); });
    // A loop wholly inside the range is mirrored around it: range [10,50), loop [20,30) becomes
    // [30,40); a loop reaching outside keeps its points.
    if (result && sample.loopEnabled && sample.loopStart >= r.start && sample.loopEnd <= r.end) {
        result->loopStart = r.start + r.end - sample.loopEnd;
        result->loopEnd = r.start + r.end - sample.loopStart;
    }
    return result;
}

std::optional<Result> Amplify(const Sample& sample, float percent, Range range) {
    return OnRange(sample, range, [percent](const Sample& s) { return Amplify(s, percent); });
}

// The fade length is a percentage of the range, not the sample: 10 percent of a 200-frame range
// fades its first or last 20 frames.
std::optional<Result> Fade(const Sample& sample, bool fadeIn, float percent, Range range) {
    return OnRange(sample, range, [fadeIn, percent](const Sample& s) { return Fade(s, fadeIn, percent); });
}

std::optional<Result> Silence(const Sample& sample, Range range) {
    range = ClampRange(range, sample.data.size());
    // Unlike the MapRange tools, an empty range does nothing instead of meaning the whole sample;
    // an already silent range still gives a result.
    if (range.Empty()) return std::nullopt;
    Result result = SameLoop(sample, sample.data);
    std::fill(result.data.begin() + range.start, result.data.begin() + range.end, int16_t{0});
    return result;
}

std::optional<Result> Cut(const Sample& sample, Range range) {
    range = ClampRange(range, sample.data.size());
    if (range.Empty()) return std::nullopt;
    // Cutting [10,20) of 100 frames moves a loop [30,60) to [20,50); points inside the cut
    // collapse to frame 10.
    return Replace(sample, range, nullptr, 0);
}

std::optional<Result> Crop(const Sample& sample, Range range) {
    range = ClampRange(range, sample.data.size());
    if (range.Empty() || range.Length() == sample.data.size()) return std::nullopt;
    Result result;
    result.data = Copy(sample, range);
    // Cropping [10,50) of 100 frames maps a loop [20,80) to [10,40); an odd crop of 41 frames is
    // padded to 42.
    result.map.dropped = range.start;
    result.map.length = range.Length();
    MoveLoop(sample, result);
    PadToWholeWords(result.data);
    MarkRemovedLoop(sample, result);
    return result;
}

std::vector<int16_t> Copy(const Sample& sample, Range range) {
    range = ClampRange(range, sample.data.size());
    // A clamped empty range yields an empty vector.
    return std::vector<int16_t>(sample.data.begin() + range.start, sample.data.begin() + range.end);
}

size_t PastedLength(const Sample& sample, Range selection, size_t clipFrames) {
    selection = ClampRange(selection, sample.data.size());
    const size_t length = sample.data.size() - selection.Length() + clipFrames;
    // The padding frame counts: 100 frames with [10,20) replaced by 5 give 95, stored as 96.
    return length + length % 2;
}

std::optional<Result> Paste(const Sample& sample, Range selection, uint32_t at, const std::vector<int16_t>& clip) {
    // The length is checked before anything is copied; an empty clip gives nothing.
    if (clip.empty() || PastedLength(sample, selection, clip.size()) > kMaxSampleFrames) return std::nullopt;
    selection = ClampRange(selection, sample.data.size());
    // With no selection the clip is inserted at `at`, appended when `at` lies past the end; a
    // selection is replaced and `at` goes unused.
    if (selection.Empty()) {
        const uint32_t n = static_cast<uint32_t>(sample.data.size());
        selection = Range{std::min(at, n), std::min(at, n)};
    }
    return Replace(sample, selection, clip.data(), clip.size());
}

// Searches outward from frame, trying the left frame before the right at each distance, so a tie
// goes to the earlier frame. For {-5,-2,3,7} from frame 3: 7 and 3 fail (3 is larger than its
// neighbour -2), then frame 1 (-2 beside 3) is returned. Without a hit, and on empty data, the
// frame comes back as given.
uint32_t NearestZeroCrossing(const std::vector<int16_t>& data, uint32_t frame, bool wholeWords) {
    const int64_t n = static_cast<int64_t>(data.size());
    if (n == 0) return frame;
    auto value = [&](int64_t i) { return static_cast<int>(data[static_cast<size_t>(i)]); };
    auto signChange = [&](int64_t i, int64_t j) { return j >= 0 && j < n && (value(i) < 0) != (value(j) < 0); };
    // Frame i is at a crossing when it is 0, or it has a neighbour of the
    // other sign and lies nearer zero than that neighbour (for whole words,
    // any even frame beside a change of sign).
    auto atCrossing = [&](int64_t i) {
        if (i < 0 || i >= n || (wholeWords && i % 2 != 0)) return false;
        if (value(i) == 0) return true;
        const auto crossesTo = [&](int64_t j) {
            return signChange(i, j) && (wholeWords || std::abs(value(i)) <= std::abs(value(j)));
        };
        return crossesTo(i - 1) || crossesTo(i + 1);
    };
    // The search starts from the last frame when frame lies past it.
    const int64_t at = std::min<int64_t>(frame, n - 1);
    for (int64_t d = 0; d <= int64_t{kZeroSearchFrames}; ++d) {
        for (int64_t i : {at - d, at + d}) {
            if (atCrossing(i)) return static_cast<uint32_t>(i);
        }
    }
    return frame;
}

// Both points snap to even frames beside a change of sign; nothing when the sample does not loop
// or the snapped end is not past the start.
std::optional<LoopPoints> ZeroSnappedLoop(const Sample& sample) {
    if (!SampleLoops(sample)) return std::nullopt;
    const uint32_t start = NearestZeroCrossing(sample.data, sample.loopStart, true);
    const uint32_t end = NearestZeroCrossing(sample.data, sample.loopEnd, true);
    if (end <= start) return std::nullopt;
    return StorableLoop(start, end, sample.data.size());
}

// Bounded by the frames before the loop start, which are blended in, and by the loop length: loop
// [100,400) and 500 frames give 100.
uint32_t CrossfadeLength(const Sample& sample, uint32_t frames) {
    const uint32_t n = static_cast<uint32_t>(sample.data.size());
    if (!sample.loopEnabled) return 0;
    const uint32_t ls = std::min(sample.loopStart, n);
    const uint32_t le = std::min(sample.loopEnd, n);
    if (le <= ls) return 0;
    return std::min({frames, ls, le - ls});
}

// Blends the loop's last `length` frames with the same number of frames leading up to the loop
// start, with equal-power cosine and sine weights.
std::optional<Result> CrossfadeLoop(const Sample& sample, uint32_t frames) {
    const uint32_t n = static_cast<uint32_t>(sample.data.size());
    const uint32_t length = CrossfadeLength(sample, frames);
    if (length == 0) return std::nullopt;
    const uint32_t ls = std::min(sample.loopStart, n);
    const uint32_t le = std::min(sample.loopEnd, n);
    std::vector<int16_t> out = sample.data;
    constexpr double kQuarterTurn = 1.5707963267948966;
    for (uint32_t j = 0; j < length; ++j) {
        // From the loop's own frame (t near 0) to the one before the loop
        // start (t = 1 at the last frame).
        const double t = static_cast<double>(j + 1) / static_cast<double>(length);
        const double own = sample.data[le - length + j];
        const double lead = sample.data[ls - length + j];
        out[le - length + j] =
            Quantize(static_cast<float>(own * std::cos(t * kQuarterTurn) + lead * std::sin(t * kQuarterTurn)));
    }
    if (out == sample.data) return std::nullopt;
    return SameLoop(sample, std::move(out));
}

namespace {

// A two-pole filter section (the common "cookbook" biquad), run in doubles.
struct Biquad {
    // Coefficients are stored divided by a0, so Run needs no a0; x1, x2, y1, y2 are the last two
    // inputs and outputs, starting at zero.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    static Biquad Make(bool lowPass, double rate, double cutoff, double q) {
        constexpr double kPi = 3.14159265358979323846;
        // w is the cutoff as an angle per frame; alpha narrows as q grows.
        const double w = 2.0 * kPi * cutoff / rate;
        const double cw = std::cos(w);
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        Biquad f;
        if (lowPass) {
            f.b0 = (1.0 - cw) / 2.0 / a0;
            f.b1 = (1.0 - cw) / a0;
        } else {
            f.b0 = (1.0 + cw) / 2.0 / a0;
            f.b1 = -(1.0 + cw) / a0;
        }
        f.b2 = f.b0;
        f.a1 = -2.0 * cw / a0;
        f.a2 = (1.0 - alpha) / a0;
        return f;
    }

    double Run(double x) {
        // Direct form: the new output from the input, the two previous inputs and the two previous
        // outputs, which are then shifted.
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The tool's values for every frame of the range (or the whole sample);
// nothing when no value changes.
template <class PerRange>
std::optional<Result> MapRange(const Sample& sample, Range range, PerRange perRange) {
    range = ClampRange(range, sample.data.size());
    // An empty range means the whole sample; only an empty sample gives nothing.
    if (range.Empty()) range = Range{0, static_cast<uint32_t>(sample.data.size())};
    if (range.Empty()) return std::nullopt;
    std::vector<int16_t> out = sample.data;
    // perRange rewrites the count frames in place and is always given at least one.
    perRange(out.data() + range.start, range.Length());
    if (out == sample.data) return std::nullopt;
    return SameLoop(sample, std::move(out));
}

}  // namespace

std::optional<Result> Filter(const Sample& sample, FilterKind kind, double rate, double cutoff, double cutoffHigh,
                             double resonance, Range range) {
    const double nyquist = rate / 2.0;
    auto valid = [&](double hz) { return std::isfinite(hz) && hz > 0.0 && hz < nyquist; };
    // Rate must be positive and cutoff between 0 and half the rate; a band pass also needs a valid
    // cutoffHigh above cutoff.
    if (!(rate > 0.0) || !valid(cutoff) ||
        (kind == FilterKind::kBandPass && !(valid(cutoffHigh) && cutoffHigh > cutoff))) {
        return std::nullopt;
    }
    // A non-finite resonance falls back to the flat value; any other is clamped into the allowed
    // range.
    const double q = std::isfinite(resonance) ? std::clamp(resonance, kMinResonance, kMaxResonance) : kFlatResonance;
    return MapRange(sample, range, [&](int16_t* v, uint32_t count) {
        // Built afresh on each call, so the filter state starts at zero at the range's first
        // frame. A band pass is a high pass at cutoff followed by a low pass at cutoffHigh; the
        // other kinds use only the first section.
        Biquad first = Biquad::Make(kind == FilterKind::kLowPass, rate, cutoff, q);
        Biquad second = Biquad::Make(true, rate, cutoffHigh > 0.0 ? cutoffHigh : cutoff, q);
        for (uint32_t i = 0; i < count; ++i) {
            double y = first.Run(v[i]);
            if (kind == FilterKind::kBandPass) y = second.Run(y);
            v[i] = Quantize(static_cast<float>(y));
        }
    });
}

std::optional<Result> RemoveDcOffset(const Sample& sample, Range range) {
    return MapRange(sample, range, [](int16_t* v, uint32_t count) {
        // The mean of the range alone is subtracted: {10,20,30} becomes {-10,0,10}.
        double sum = 0.0;
        for (uint32_t i = 0; i < count; ++i) sum += v[i];
        const double mean = sum / static_cast<double>(count);
        for (uint32_t i = 0; i < count; ++i) v[i] = Quantize(static_cast<float>(v[i] - mean));
    });
}

std::optional<Result> ReduceBits(const Sample& sample, int bits, Range range) {
    if (bits < 1 || bits > 15) return std::nullopt;
    // 8 bits give a step of 256: 300 becomes 256, and 32767 rounds to 128 steps, 32768, which
    // Quantize caps at 32767.
    const int step = 1 << (16 - bits);
    return MapRange(sample, range, [step](int16_t* v, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            const float steps = std::round(static_cast<float>(v[i]) / static_cast<float>(step));
            v[i] = Quantize(steps * static_cast<float>(step));
        }
    });
}

std::optional<Result> DrawLine(const Sample& sample, uint32_t from, int16_t fromValue, uint32_t to, int16_t toValue) {
    const uint32_t n = static_cast<uint32_t>(sample.data.size());
    if (n == 0) return std::nullopt;
    // Swapping keeps each end paired with its value, so the line is the same whichever way it was
    // drawn.
    if (from > to) {
        std::swap(from, to);
        std::swap(fromValue, toValue);
    }
    // Only existing frames are written, but t uses the unclamped ends, so a line drawn past the
    // end keeps its slope: from 0 at 0 to 100 at frame 10, frame 5 gets 50.
    const uint32_t first = std::min(from, n - 1);
    const uint32_t last = std::min(to, n - 1);
    std::vector<int16_t> out = sample.data;
    for (uint32_t i = first; i <= last; ++i) {
        const float t = to == from ? 1.0f : static_cast<float>(i - from) / static_cast<float>(to - from);
        out[i] = Quantize(static_cast<float>(fromValue) + t * static_cast<float>(toValue - fromValue));
    }
    if (out == sample.data) return std::nullopt;
    return SameLoop(sample, std::move(out));
}

std::optional<double> DetectPeriodFrames(const Sample& sample) {
    // The sound analysed: up to kWindow + kMaxLag frames of the loop played
    // over and over, or of the sample from its start.
    constexpr size_t kWindow = 2048;
    constexpr size_t kMaxLag = 2048;
    constexpr size_t kMinLag = 2;
    constexpr double kThreshold = 0.15;
    constexpr double kSubmultipleThreshold = 0.6;
    std::vector<double> x;
    const size_t n = sample.data.size();
    // A loop lying within the frames and at least the minimum length is repeated until 4096 frames
    // are filled; otherwise up to the first 4096 frames are taken.
    if (SampleLoops(sample) && sample.loopEnd <= n && sample.loopEnd - sample.loopStart >= kMinLoopFrames) {
        const size_t ls = sample.loopStart;
        const size_t le = sample.loopEnd;
        x.reserve(kWindow + kMaxLag);
        while (x.size() < kWindow + kMaxLag) {
            for (size_t i = ls; i < le && x.size() < kWindow + kMaxLag; ++i) x.push_back(sample.data[i]);
        }
    } else {
        const size_t take = std::min(n, kWindow + kMaxLag);
        x.assign(sample.data.begin(), sample.data.begin() + static_cast<std::ptrdiff_t>(take));
    }
    // Half the sound gives the lags, the rest the window they are compared over.
    const size_t maxLag = std::min(kMaxLag, x.size() / 2);
    const size_t window = x.size() - maxLag;
    if (maxLag <= kMinLag + 2 || window < kMinLag) return std::nullopt;
    // The difference of the sound with itself `lag` frames later, each
    // divided by their running mean (YIN's normalised difference).
    std::vector<double> raw(maxLag + 1, 0.0);
    std::vector<double> d(maxLag + 1, 1.0);
    double running = 0.0;
    for (size_t lag = 1; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (size_t i = 0; i < window; ++i) {
            const double diff = x[i] - x[i + lag];
            sum += diff * diff;
        }
        raw[lag] = sum;
        running += sum;
        // Lags 1 and 2 with sums 4 and 2 give d of 1·4/4 = 1 and 2·2/6 ≈ 0.67; a silent stretch,
        // with running still 0, keeps d at 1.
        d[lag] = running > 0.0 ? sum * static_cast<double>(lag) / running : 1.0;
    }
    size_t best = 0;
    // The first lag below the threshold, then walked down its slope to the local minimum.
    for (size_t lag = kMinLag; lag < maxLag; ++lag) {
        if (d[lag] < kThreshold) {
            while (lag + 1 < maxLag && d[lag + 1] < d[lag]) ++lag;
            best = lag;
            break;
        }
    }
    if (best == 0) return std::nullopt;
    // A period of few frames falls between lags and may only show clearly
    // at its multiple: a dip at a whole fraction of the lag found is the
    // period itself.
    for (size_t k = 4; k >= 2; --k) {
        const size_t at = static_cast<size_t>(std::lround(static_cast<double>(best) / static_cast<double>(k)));
        if (at < kMinLag + 1) continue;
        size_t lowest = at;
        for (size_t lag = at - 1; lag <= at + 1; ++lag) {
            if (d[lag] < d[lowest]) lowest = lag;
        }
        if (d[lowest] < kSubmultipleThreshold && d[lowest - 1] > d[lowest] && d[lowest + 1] > d[lowest]) {
            best = lowest;
            break;
        }
    }
    // The minimum between frames, from the parabola through its neighbours.
    auto between = [](const std::vector<double>& f, size_t at) {
        const double a = f[at - 1];
        const double b = f[at];
        const double c = f[at + 1];
        const double bend = a - 2.0 * b + c;
        return static_cast<double>(at) + (bend > 0.0 ? std::clamp(0.5 * (a - c) / bend, -0.5, 0.5) : 0.0);
    };
    double period = between(d, best);
    // Measured again over more and more periods (twice as many each time,
    // as many as the lags reach): the interpolation's error is divided by
    // their number.
    for (size_t periods = 2; period * static_cast<double>(periods) < static_cast<double>(maxLag - 2); periods *= 2) {
        const size_t around = static_cast<size_t>(std::lround(period * static_cast<double>(periods)));
        size_t lowest = around;
        for (size_t lag = around - 2; lag <= around + 2; ++lag) {
            if (raw[lag] < raw[lowest]) lowest = lag;
        }
        // A minimum at the edge has no neighbour on one side for the parabola, so the last
        // estimate stands.
        if (lowest <= 1 || lowest + 1 > maxLag) break;
        period = between(raw, lowest) / static_cast<double>(periods);
    }
    return period;
}

Tuning TuningForPitch(double hz) {
    Tuning t;
    t.hz = hz;
    // A pitch that is not positive and finite leaves every field but hz at its default.
    if (!(hz > 0.0) || !std::isfinite(hz)) return t;
    // MIDI numbering, note 69 at 440 Hz: 450 Hz gives 69.389, so note 69 at 38.9 cents, finetune
    // -3 (round of -3.11) and 1.4 cents left.
    const double semitones = 69.0 + 12.0 * std::log2(hz / 440.0);
    t.midiNote = static_cast<int>(std::lround(semitones));
    t.cents = (semitones - t.midiNote) * 100.0;
    // A finetune step is an eighth of a semitone, 12.5 cents.
    t.finetune = static_cast<int>(std::clamp<long>(std::lround(-t.cents / 12.5), -8, 7));
    t.centsAfter = t.cents + t.finetune * 12.5;
    return t;
}

LoopPoints StorableLoop(uint32_t start, uint32_t end, size_t frames) {
    // The frames a MOD file keeps: at most kMaxSampleFrames, rounded down to whole words; too few
    // for a loop gives a loop over all of them.
    const uint32_t stored = static_cast<uint32_t>(std::min<size_t>(frames, kMaxSampleFrames)) & ~1u;
    if (stored < kMinLoopFrames) return LoopPoints{0, stored};
    // The start becomes even and leaves room for a minimum loop; the length rounds up to whole
    // words and to at least the minimum; the end is cut to the stored frames and the start pulled
    // back if that made the loop too short. With a cap over 100 and a minimum under 38, start 13
    // and end 50 in 101 frames give [12,50).
    start = std::min(start & ~1u, stored - kMinLoopFrames);
    const uint32_t length = end > start ? end - start : 0;
    const uint32_t words = std::max(length + (length & 1u), kMinLoopFrames);
    end = std::min(start + words, stored);
    if (end - start < kMinLoopFrames) start = end - kMinLoopFrames;
    return LoopPoints{start, end};
}

void Apply(Sample& sample, Result& result) {
    // Swapped, not copied: result is left holding the old frames.
    sample.data.swap(result.data);
    sample.loopStart = result.loopStart;
    sample.loopEnd = result.loopEnd;
    // Only a removed loop changes loopEnabled; otherwise it stays as the sample had it.
    if (result.loopRemoved) sample.loopEnabled = false;
}

}  // namespace sampletools
