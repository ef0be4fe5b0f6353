#include "formats/resample.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "song/amiga_periods.h"

namespace resample {

uint64_t ConvertedLength(uint64_t frames, double inRate, double outRate) {
    if (inRate <= 0 || outRate <= 0) return 0;
    return static_cast<uint64_t>(std::llround(static_cast<double>(frames) * outRate / inRate));
}

bool ResampleMono(const float* in, size_t frames, double inRate, double outRate, std::vector<float>& out,
                  bool veryHighQuality) {
    out.clear();
    const uint64_t length = ConvertedLength(frames, inRate, outRate);
    if (length == 0) return true;
    out.assign(static_cast<size_t>(length), 0.0f);
    // High quality: 20-bit precision (stop band near -120 dB, far below what
    // a 16-bit sample can show), linear phase, pass band flat to 91 % of the
    // lower Nyquist frequency.
    // Very high quality: 28-bit precision, for tools run once on a sample.
    const soxr_quality_spec_t quality = soxr_quality_spec(veryHighQuality ? SOXR_VHQ : SOXR_HQ, 0);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(inRate, outRate, 1, &error, &io, &quality, nullptr);
    if (soxr == nullptr || error != nullptr) {
        if (soxr != nullptr) soxr_delete(soxr);
        out.clear();
        return false;
    }
    // The filter holds back the last part of the sound until it is told the
    // input has ended, so every frame goes in first and then the filter is
    // drained (input nullptr) until the whole length has come out.
    size_t consumed = 0;
    size_t total = 0;
    while (error == nullptr && total < out.size()) {
        const bool inputLeft = consumed < frames;
        size_t used = 0;
        size_t made = 0;
        error = soxr_process(soxr, inputLeft ? in + consumed : nullptr, frames - consumed, inputLeft ? &used : nullptr,
                             out.data() + total, out.size() - total, &made);
        consumed += used;
        total += made;
        if (!inputLeft && made == 0) break;  // drained
    }
    soxr_delete(soxr);
    if (error != nullptr) {
        out.clear();
        return false;
    }
    // The filter's rounding can end a frame or two short of the length;
    // those take the last value made rather than dropping to silence.
    if (total > 0 && total < out.size())
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(total), out.end(), out[total - 1]);
    return true;
}

std::optional<sampletools::Result> ResampleSample(const Sample& sample, double ratio, std::string& error) {
    error.clear();
    if (!(ratio > 0.0) || !std::isfinite(ratio)) {
        error = "The resampling ratio must be a positive number.";
        return std::nullopt;
    }
    if (ratio == 1.0 || sample.data.empty()) return std::nullopt;
    const uint64_t length = ConvertedLength(sample.data.size(), 1.0, ratio);
    if (length + (length & 1u) > kMaxSampleFrames) {
        error = "Resampling would make the sample " + std::to_string(length) + " frames long; a MOD file holds " +
                std::to_string(kMaxSampleFrames) + ".";
        return std::nullopt;
    }
    if (length < 2) {
        error = "Resampling would leave less than a word of the sample.";
        return std::nullopt;
    }
    std::vector<float> in(sample.data.size());
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(sample.data[i]) / 32768.0f;
    std::vector<float> out;
    // The best quality the resampler has: 28-bit precision, linear phase.
    if (!ResampleMono(in.data(), in.size(), 1.0, ratio, out, true)) {
        error = "The resampler failed.";
        return std::nullopt;
    }
    sampletools::Result result;
    result.data.resize(out.size() + out.size() % 2, 0);
    for (size_t i = 0; i < out.size(); ++i) {
        const float v = std::round(out[i] * 32768.0f);
        result.data[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }
    result.map.scale = ratio;
    result.map.length = static_cast<uint32_t>(result.data.size());
    result.loopStart = result.map(sample.loopStart);
    result.loopEnd = result.map(sample.loopEnd);
    return result;
}

double RatioForNote(int note, int from) {
    const uint16_t* periods = amiga::GetPeriodTable();
    if (note < 1 || note > amiga::kNoteCount || from < 1 || from > amiga::kNoteCount) return 1.0;
    return static_cast<double>(periods[from - 1]) / static_cast<double>(periods[note - 1]);
}

}  // namespace resample
