// Sample-rate conversion of sound for samples and recordings: a band-limited
// resampler (libsoxr at high quality), so that what lies above the new
// rate's Nyquist frequency is filtered out instead of folding back as
// aliases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "song/sample_tools.h"

namespace resample {

// Frames that `frames` frames at inRate become at outRate (rounded to the
// nearest whole frame).
uint64_t ConvertedLength(uint64_t frames, double inRate, double outRate);

// Resamples one channel of `frames` values from inRate to outRate into
// exactly ConvertedLength(frames, inRate, outRate) values. Rates must be
// positive. False (out empty) when the resampler fails. veryHighQuality
// takes the resampler's best (slower) setting instead of its high one.
bool ResampleMono(const float* in, size_t frames, double inRate, double outRate, std::vector<float>& out,
                  bool veryHighQuality = false);

// The sample tool: the sample's frames resampled by `ratio` (the new
// length over the old: 2 doubles the rate, 0.5 halves it), quantized to 16
// bits and padded to whole words, the loop points scaled with them. Nothing
// (and the reason in `error`) for a ratio that is not positive, a result
// longer than a MOD file holds, or a failure of the resampler; nothing and no
// error for a ratio of 1.
std::optional<sampletools::Result> ResampleSample(const Sample& sample, double ratio, std::string& error);

// The ratio that makes `note` (1..96) play the sample at the pitch it has
// now at `from` (C-3 is 37): the ratio of their periods at finetune 0.
double RatioForNote(int note, int from);

}  // namespace resample
