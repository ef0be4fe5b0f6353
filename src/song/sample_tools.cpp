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
    if (std::isnan(x)) return 0;
    const float r = std::round(x);
    if (r <= -32768.0f) return -32768;
    if (r >= 32767.0f) return 32767;
    return static_cast<int16_t>(r);
}

int Magnitude(int16_t v) { return std::abs(static_cast<int>(v)); }

Result SameLoop(const Sample& sample, std::vector<int16_t> data) {
    return Result{std::move(data), sample.loopStart, sample.loopEnd};
}

// Every value times `gain`; nothing when no value changes.
std::optional<Result> Scale(const Sample& sample, float gain) {
    std::vector<int16_t> out(sample.data.size());
    bool changed = false;
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = Quantize(static_cast<float>(sample.data[i]) * gain);
        changed = changed || out[i] != sample.data[i];
    }
    if (!changed) return std::nullopt;
    return SameLoop(sample, std::move(out));
}

// A length-changing edit's frames, padded to whole words.
void PadToWholeWords(std::vector<int16_t>& data) {
    if (data.size() % 2 != 0) data.push_back(0);
}

// Where a loop point goes when the frames [removed.start, removed.end) are
// replaced by `inserted` frames.
uint32_t MovedPoint(uint32_t point, Range removed, uint32_t inserted) {
    const uint64_t p = point;
    if (removed.Empty()) return static_cast<uint32_t>(p >= removed.start ? p + inserted : p);
    if (p <= removed.start) return point;
    if (p >= removed.end) return static_cast<uint32_t>(p - removed.Length() + inserted);
    return removed.start + std::min<uint32_t>(point - removed.start, inserted);
}

// The sample with [removed.start, removed.end) replaced by `clip`, the loop
// points moved with the frames, clamped into the new length, and the frames
// padded to whole words.
Result Replace(const Sample& sample, Range removed, const int16_t* clip, size_t clipFrames) {
    const auto at = sample.data.begin() + static_cast<std::ptrdiff_t>(removed.start);
    std::vector<int16_t> out;
    out.reserve(sample.data.size() - removed.Length() + clipFrames + 1);
    out.insert(out.end(), sample.data.begin(), at);
    out.insert(out.end(), clip, clip + clipFrames);
    out.insert(out.end(), at + static_cast<std::ptrdiff_t>(removed.Length()), sample.data.end());
    const uint32_t length = static_cast<uint32_t>(out.size());
    const uint32_t inserted = static_cast<uint32_t>(clipFrames);
    Result result{std::move(out), std::min(MovedPoint(sample.loopStart, removed, inserted), length),
                  std::min(MovedPoint(sample.loopEnd, removed, inserted), length)};
    PadToWholeWords(result.data);
    return result;
}

// Runs a whole-sample tool on the range alone: the range's frames as a
// sample of their own, without a loop, put back in place.
template <class Tool>
std::optional<Result> OnRange(const Sample& sample, Range range, Tool tool) {
    range = ClampRange(range, sample.data.size());
    if (range.Empty() || range.Length() == sample.data.size()) return tool(sample);
    Sample part;
    part.data.assign(sample.data.begin() + range.start, sample.data.begin() + range.end);
    std::optional<Result> partResult = tool(part);
    if (!partResult) return std::nullopt;
    Result result = SameLoop(sample, sample.data);
    std::copy(partResult->data.begin(), partResult->data.end(), result.data.begin() + range.start);
    return result;
}

}  // namespace

Range ClampRange(Range range, size_t frames) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(frames, UINT32_MAX));
    range.end = std::min(range.end, n);
    range.start = std::min(range.start, range.end);
    return range;
}

std::optional<Result> Normalize(const Sample& sample) {
    if (sample.data.empty()) return std::nullopt;
    int peak = 0;
    for (int16_t v : sample.data) peak = std::max(peak, Magnitude(v));
    if (peak == 0) return std::nullopt;
    return Scale(sample, 32767.0f / static_cast<float>(peak));
}

std::optional<Result> Reverse(const Sample& sample) {
    const size_t n = sample.data.size();
    if (n < 2) return std::nullopt;
    Result result{std::vector<int16_t>(sample.data.rbegin(), sample.data.rend()), sample.loopStart, sample.loopEnd};
    if (sample.loopEnabled) {
        // Loop points past the end would wrap around under unsigned
        // subtraction; the part of the loop that exists is what gets mirrored.
        const uint32_t frames = static_cast<uint32_t>(n);
        const uint32_t ls = std::min(sample.loopStart, frames);
        const uint32_t le = std::min(sample.loopEnd, frames);
        result.loopStart = frames - le;
        result.loopEnd = frames - ls;
    }
    if (result.data == sample.data && result.loopStart == sample.loopStart && result.loopEnd == sample.loopEnd) {
        return std::nullopt;
    }
    return result;
}

std::optional<Result> TrimSilence(const Sample& sample, int16_t threshold) {
    const size_t n = sample.data.size();
    if (n == 0) return std::nullopt;
    const int t = threshold;
    auto loud = [&](size_t i) { return Magnitude(sample.data[i]) > t; };
    size_t first = 0;
    while (first < n && !loud(first)) ++first;
    size_t end = n;
    if (first == n) {
        first = n - 1;
    } else {
        while (end > first + 1 && !loud(end - 1)) --end;
    }
    if (first == 0 && end == n) return std::nullopt;
    std::vector<int16_t> out(sample.data.begin() + static_cast<std::ptrdiff_t>(first),
                             sample.data.begin() + static_cast<std::ptrdiff_t>(end));
    const int64_t length = static_cast<int64_t>(out.size());
    auto shift = [&](uint32_t point) {
        return static_cast<uint32_t>(
            std::clamp<int64_t>(static_cast<int64_t>(point) - static_cast<int64_t>(first), 0, length));
    };
    return Result{std::move(out), shift(sample.loopStart), shift(sample.loopEnd)};
}

std::optional<Result> Amplify(const Sample& sample, float percent) {
    if (percent == 100.0f || sample.data.empty()) return std::nullopt;
    return Scale(sample, percent / 100.0f);
}

std::optional<Result> Fade(const Sample& sample, bool fadeIn, float percent) {
    const size_t n = sample.data.size();
    if (n == 0) return std::nullopt;
    float fraction;
    if (!(percent >= 1.0f)) {
        fraction = 0.01f;  // also a value that is not a number
    } else if (percent > 100.0f) {
        fraction = 1.0f;
    } else {
        fraction = percent / 100.0f;
    }
    size_t len = static_cast<size_t>(static_cast<float>(n) * fraction);
    len = std::clamp<size_t>(len, 1, n);

    std::vector<int16_t> out = sample.data;
    if (len == 1) {
        if (!fadeIn) out[n - 1] = 0;
    } else {
        const float d = static_cast<float>(len - 1);
        for (size_t j = 0; j < len; ++j) {
            const float g = static_cast<float>(j) / d;
            if (fadeIn) {
                out[j] = Quantize(static_cast<float>(out[j]) * g);
            } else {
                const size_t i = n - len + j;
                out[i] = Quantize(static_cast<float>(out[i]) * (1.0f - g));
            }
        }
    }
    return SameLoop(sample, std::move(out));
}

std::optional<Result> Normalize(const Sample& sample, Range range) {
    return OnRange(sample, range, [](const Sample& s) { return Normalize(s); });
}

std::optional<Result> Reverse(const Sample& sample, Range range) {
    const Range r = ClampRange(range, sample.data.size());
    if (r.Empty() || r.Length() == sample.data.size()) return Reverse(sample);
    std::optional<Result> result = OnRange(sample, r, [](const Sample& s) { return Reverse(s); });
    if (result && sample.loopEnabled && sample.loopStart >= r.start && sample.loopEnd <= r.end) {
        result->loopStart = r.start + r.end - sample.loopEnd;
        result->loopEnd = r.start + r.end - sample.loopStart;
    }
    return result;
}

std::optional<Result> Amplify(const Sample& sample, float percent, Range range) {
    return OnRange(sample, range, [percent](const Sample& s) { return Amplify(s, percent); });
}

std::optional<Result> Fade(const Sample& sample, bool fadeIn, float percent, Range range) {
    return OnRange(sample, range, [fadeIn, percent](const Sample& s) { return Fade(s, fadeIn, percent); });
}

std::optional<Result> Silence(const Sample& sample, Range range) {
    range = ClampRange(range, sample.data.size());
    if (range.Empty()) return std::nullopt;
    Result result = SameLoop(sample, sample.data);
    std::fill(result.data.begin() + range.start, result.data.begin() + range.end, int16_t{0});
    return result;
}

std::optional<Result> Cut(const Sample& sample, Range range) {
    range = ClampRange(range, sample.data.size());
    if (range.Empty()) return std::nullopt;
    return Replace(sample, range, nullptr, 0);
}

std::optional<Result> Crop(const Sample& sample, Range range) {
    range = ClampRange(range, sample.data.size());
    if (range.Empty() || range.Length() == sample.data.size()) return std::nullopt;
    const uint32_t length = range.Length();
    auto shift = [&](uint32_t point) {
        return static_cast<uint32_t>(std::clamp<int64_t>(int64_t{point} - int64_t{range.start}, 0, length));
    };
    Result result{Copy(sample, range), shift(sample.loopStart), shift(sample.loopEnd)};
    PadToWholeWords(result.data);
    return result;
}

std::vector<int16_t> Copy(const Sample& sample, Range range) {
    range = ClampRange(range, sample.data.size());
    return std::vector<int16_t>(sample.data.begin() + range.start, sample.data.begin() + range.end);
}

size_t PastedLength(const Sample& sample, Range selection, size_t clipFrames) {
    selection = ClampRange(selection, sample.data.size());
    const size_t length = sample.data.size() - selection.Length() + clipFrames;
    return length + length % 2;
}

std::optional<Result> Paste(const Sample& sample, Range selection, uint32_t at, const std::vector<int16_t>& clip) {
    if (clip.empty() || PastedLength(sample, selection, clip.size()) > kMaxSampleFrames) return std::nullopt;
    selection = ClampRange(selection, sample.data.size());
    if (selection.Empty()) {
        const uint32_t n = static_cast<uint32_t>(sample.data.size());
        selection = Range{std::min(at, n), std::min(at, n)};
    }
    return Replace(sample, selection, clip.data(), clip.size());
}

LoopPoints StorableLoop(uint32_t start, uint32_t end, size_t frames) {
    const uint32_t stored = static_cast<uint32_t>(std::min<size_t>(frames, kMaxSampleFrames)) & ~1u;
    if (stored < kMinLoopFrames) return LoopPoints{0, stored};
    start = std::min(start & ~1u, stored - kMinLoopFrames);
    const uint32_t length = end > start ? end - start : 0;
    const uint32_t words = std::max(length + (length & 1u), kMinLoopFrames);
    end = std::min(start + words, stored);
    if (end - start < kMinLoopFrames) start = end - kMinLoopFrames;
    return LoopPoints{start, end};
}

void Apply(Sample& sample, Result& result) {
    sample.data.swap(result.data);
    sample.loopStart = result.loopStart;
    sample.loopEnd = result.loopEnd;
}

}  // namespace sampletools
