// Standalone pattern files (.ovp): one pattern with any row count, notes kept
// as note numbers.
#pragma once

#include <optional>
#include <string>

#include "song/song.h"

namespace patternfile {

inline constexpr char kMagic[4] = {'O', 'V', 'P', 'F'};

// Writes the pattern with the given channel count (1..255). On failure
// returns false and replaces error; the file that was at path stays.
bool SavePatternFile(const Pattern& pattern, int channels, const std::string& path, std::string& error);

// Reads a pattern file; every row has the file's channel count of cells.
std::optional<Pattern> LoadPatternFile(const std::string& path, std::string& error);

}  // namespace patternfile
