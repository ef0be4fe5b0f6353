// IFF 8SVX files (the Amiga's 8-bit sampled sound): reading one as decoded
// sound, with its repeat part as the loop and its volume, and writing a
// sample as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "formats/decoded_sound.h"
#include "song/song.h"

namespace svxsample {

// Whether the bytes start as an IFF 8SVX file does ("FORM", size, "8SVX").
bool LooksLikeSvx(const uint8_t* data, size_t size);

// Decodes the first octave of an 8SVX file (plain or Fibonacci-delta
// packed). Fails, with the message of a sample too long, when the frames
// would not fit in a sample at targetRate.
std::optional<DecodedSound> DecodeSvx(const uint8_t* data, size_t size, double targetRate, std::string& error);

// Writes a sample as an 8SVX file at `rate`: its frames to 8 bits, its name,
// volume and loop (the part before the loop is the one-shot part, the loop
// the repeat part; frames after the loop are left out, as the format plays
// the repeat part to the end). On failure returns false and replaces error;
// the file that was at path stays.
bool SaveSampleAsSvx(const Sample& sample, int rate, const std::string& path, std::string& error);

}  // namespace svxsample
