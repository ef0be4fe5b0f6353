#include "app/sample_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "app/song_lock.h"
#include "audio/audio_backend.h"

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

// Puts new data (and loop points) into the sample under the song lock. The
// old buffer leaves through `data`, so it is freed after the lock is gone.
void Commit(AppState& state, Sample& sample, std::vector<int16_t>& data, uint32_t loopStart, uint32_t loopEnd) {
    {
        auto lock = LockSongForEdit(state);
        sample.data.swap(data);
        sample.loopStart = loopStart;
        sample.loopEnd = loopEnd;
    }
    state.doc.dirty = true;
    ++state.doc.sampleDataVersion;
}

// Every value times `gain`; commits only when some value changes.
void ScaleSample(AppState& state, Sample& sample, float gain) {
    std::vector<int16_t> out(sample.data.size());
    bool changed = false;
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = Quantize(static_cast<float>(sample.data[i]) * gain);
        changed = changed || out[i] != sample.data[i];
    }
    if (changed) Commit(state, sample, out, sample.loopStart, sample.loopEnd);
}

}  // namespace

void NormalizeSample(AppState& state, Sample& sample) {
    if (sample.data.empty()) return;
    int peak = 0;
    for (int16_t v : sample.data) peak = std::max(peak, Magnitude(v));
    if (peak == 0) return;
    ScaleSample(state, sample, 32767.0f / static_cast<float>(peak));
}

void ReverseSample(AppState& state, Sample& sample) {
    const size_t n = sample.data.size();
    if (n < 2) return;
    std::vector<int16_t> out(sample.data.rbegin(), sample.data.rend());
    uint32_t loopStart = sample.loopStart;
    uint32_t loopEnd = sample.loopEnd;
    if (sample.loopEnabled) {
        // Loop points past the end would wrap around under unsigned
        // subtraction; the part of the loop that exists is what gets mirrored.
        const uint32_t frames = static_cast<uint32_t>(n);
        const uint32_t ls = std::min(sample.loopStart, frames);
        const uint32_t le = std::min(sample.loopEnd, frames);
        loopStart = frames - le;
        loopEnd = frames - ls;
    }
    if (out == sample.data && loopStart == sample.loopStart && loopEnd == sample.loopEnd) return;
    Commit(state, sample, out, loopStart, loopEnd);
}

void TrimSilenceSample(AppState& state, Sample& sample, int16_t threshold) {
    const size_t n = sample.data.size();
    if (n == 0) return;
    const int t = threshold;
    auto loud = [&](size_t i) { return Magnitude(sample.data[i]) > t; };
    size_t first = 0;
    while (first < n && !loud(first)) ++first;
    size_t end;
    if (first == n) {
        first = n - 1;
        end = n;
    } else {
        end = n;
        while (end > first + 1 && !loud(end - 1)) --end;
    }
    if (first == 0 && end == n) return;
    std::vector<int16_t> out(sample.data.begin() + static_cast<std::ptrdiff_t>(first),
                             sample.data.begin() + static_cast<std::ptrdiff_t>(end));
    const int64_t length = static_cast<int64_t>(out.size());
    auto shift = [&](uint32_t point) {
        return static_cast<uint32_t>(
            std::clamp<int64_t>(static_cast<int64_t>(point) - static_cast<int64_t>(first), 0, length));
    };
    Commit(state, sample, out, shift(sample.loopStart), shift(sample.loopEnd));
}

void AmplifySample(AppState& state, Sample& sample, float percent) {
    if (percent == 100.0f || sample.data.empty()) return;
    ScaleSample(state, sample, percent / 100.0f);
}

void FadeSample(AppState& state, Sample& sample, bool fadeIn, float percent) {
    const size_t n = sample.data.size();
    if (n == 0) return;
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
    if (out != sample.data) {
        Commit(state, sample, out, sample.loopStart, sample.loopEnd);
    } else {
        state.doc.dirty = true;
    }
}
