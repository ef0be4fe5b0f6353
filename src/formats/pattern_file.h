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

// The largest pattern file: its 8-byte header and 65535 rows of 255 cells of
// 4 bytes. Larger files are refused without being read whole.
inline constexpr size_t kMaxPatternFileBytes = 8 + size_t{0xFFFF} * 255 * 4;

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
