// Sample-rate conversion of sound for samples and recordings: a band-limited
// resampler (libsoxr at high quality), so that what lies above the new
// rate's Nyquist frequency is filtered out instead of folding back as
// aliases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace resample {

// Frames that `frames` frames at inRate become at outRate (rounded to the
// nearest whole frame).
uint64_t ConvertedLength(uint64_t frames, double inRate, double outRate);

// Resamples one channel of `frames` values from inRate to outRate into
// exactly ConvertedLength(frames, inRate, outRate) values. Rates must be
// positive. False (out empty) when the resampler fails.
bool ResampleMono(const float* in, size_t frames, double inRate, double outRate, std::vector<float>& out);

}  // namespace resample
