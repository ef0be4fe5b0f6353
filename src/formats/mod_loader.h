// Reading and writing MOD files: 31-sample modules with a format tag, and the
// older 15-sample Soundtracker modules without one (read only; they are saved
// as 31-sample files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "song/song.h"

namespace modloader {

// The largest file a MOD can be: its header, 256 patterns (the most the order
// bytes can name) of 99 channels (the most a tag names), and 31 samples of
// the longest length. Larger files are refused without being read whole.
inline constexpr size_t kMaxModFileBytes =
    1084 + size_t{256} * 99 * kRowsPerPattern * 4 + size_t{31} * kMaxSampleFrames;

// How the notice of a file whose sample data is cut short begins (the
// samples keep what the file holds; the rest is lost).
inline constexpr const char* kEndsEarlyNotice = "The file ends early: ";

struct FormatInfo {
    bool recognized = false;
    uint8_t channelCount = 4;
    std::string tag;  // the 4 tag bytes as they are
};

// The known 4-byte tags and their channel counts, tried in this order.
struct KnownTag {
    const char* tag;
    uint8_t channels;
};
extern const KnownTag knownTags[10];

// Identifies the format from the 4 tag bytes at offset 1080.
FormatInfo DetectFormat(const uint8_t* tagBytes);

// A fixed-width name field: cut at the first NUL, trailing spaces and NULs
// removed, bytes kept as they are.
std::string TrimName(const uint8_t* bytes, size_t width);

// Same as amiga::PeriodToNote.
uint8_t PeriodToNote(uint16_t period);

// Reads a MOD file. On failure returns nothing and replaces error. On success
// error is untouched and, when given, notice becomes what the user should know
// about a song that did load ("The file ends early: 2 samples are cut short"),
// or empty.
std::optional<Song> LoadModFile(const std::string& path, std::string& error, std::string* notice = nullptr);

// Reads a MOD file image already in memory, the way LoadModFile reads a file.
std::optional<Song> LoadModFromMemory(const uint8_t* data, size_t size, std::string& error,
                                      std::string* notice = nullptr);

// Appends min(width, name.size()) bytes of name, then zero bytes up to width.
void WritePaddedName(std::vector<uint8_t>& out, const std::string& name, size_t width);

// The format tag a song is written with: the one it was read with while that
// still names its channel count (M!K!, FLT4, 8CHN, ... stay as they were),
// else the tag of its channel count (M.K. for 4 channels, 6CHN, 12CH, ...).
std::string FormatTagToWrite(const Song& song);

// Builds the complete MOD file image of a song. What the song keeps of the
// file it was read from (stored header bytes, title bytes, order bytes after
// the song length, the tag) is written back as it was wherever the song's
// fields still say the same, so an unedited file saves byte for byte. On failure (a song the
// format cannot hold) returns false and replaces error; out is then unchanged.
bool BuildModImage(const Song& song, std::vector<uint8_t>& out, std::string& error);

// Writes a song as a MOD file. On failure returns false and replaces error;
// the file that was at path is then left as it was.
bool SaveModFile(const Song& song, const std::string& path, std::string& error);

}  // namespace modloader
