#include "formats/resample.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace resample {

uint64_t ConvertedLength(uint64_t frames, double inRate, double outRate) {
    if (inRate <= 0 || outRate <= 0) return 0;
    return static_cast<uint64_t>(std::llround(static_cast<double>(frames) * outRate / inRate));
}

bool ResampleMono(const float* in, size_t frames, double inRate, double outRate, std::vector<float>& out) {
    out.clear();
    const uint64_t length = ConvertedLength(frames, inRate, outRate);
    if (length == 0) return true;
    out.assign(static_cast<size_t>(length), 0.0f);
    // High quality: 20-bit precision (stop band near -120 dB, far below what
    // a 16-bit sample can show), linear phase, pass band flat to 91 % of the
    // lower Nyquist frequency.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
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

}  // namespace resample
