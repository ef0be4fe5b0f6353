#include "song/sample_tools.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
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

}  // namespace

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

void Apply(Sample& sample, Result& result) {
    sample.data.swap(result.data);
    sample.loopStart = result.loopStart;
    sample.loopEnd = result.loopEnd;
}

}  // namespace sampletools
