#include "formats/resample.h"

#include <soxr.h>

#include <cmath>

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
    size_t used = 0;
    size_t made = 0;
    const soxr_error_t error =
        soxr_oneshot(inRate, outRate, 1, in, frames, &used, out.data(), out.size(), &made, &io, &quality, nullptr);
    if (error != nullptr) {
        out.clear();
        return false;
    }
    // Whatever the filter's rounding left short stays silent.
    return true;
}

}  // namespace resample
