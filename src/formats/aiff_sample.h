// Writing a sample as a 16-bit AIFF file with its loop as the instrument's
// sustain loop (the MARK and INST chunks), which libsndfile's own writer
// leaves out.
#pragma once

#include <string>

#include "song/song.h"

namespace aiffsample {

// Writes the sample's frames at `rate` (whole hertz). On failure returns
// false and replaces error; the file that was at path stays.
bool SaveSampleAsAiff(const Sample& sample, int rate, const std::string& path, std::string& error);

}  // namespace aiffsample
