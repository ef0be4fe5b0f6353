// Standalone pattern files (.ovp): one pattern with any row count, notes kept
// as note numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "song/song.h"

namespace patternfile {

inline constexpr char kMagic[4] = {'O', 'V', 'P', 'F'};

// Writes the pattern with the given channel count (1..255). On failure
// returns false and replaces error; the file that was at path stays.
bool SavePatternFile(const Pattern& pattern, int channels, const std::string& path, std::string& error);

// Reads a pattern file; every row has the file's channel count of cells.
std::optional<Pattern> LoadPatternFile(const std::string& path, std::string& error);

// Builds the complete file image (what SavePatternFile writes). On failure
// returns false and replaces error; out is then unchanged.
bool BuildPatternImage(const Pattern& pattern, int channels, std::vector<uint8_t>& out, std::string& error);

// Reads a pattern file image already in memory, the way LoadPatternFile
// reads a file.
std::optional<Pattern> LoadPatternFromMemory(const uint8_t* data, size_t size, std::string& error);

}  // namespace patternfile
