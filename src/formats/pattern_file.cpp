/*
 * Reads and writes standalone pattern files: an 8-byte header (the 4 magic bytes, a version byte,
 * the channel count, the row count low byte first) followed by each row's cells in channel order,
 * 4 bytes per cell (note, instrument, effect, param). BuildPatternImage makes the image that
 * SavePatternFile hands to fileio::SaveFile. LoadPatternFile reads the whole file and passes it to
 * LoadPatternFromMemory, which checks the header and length before building the pattern. Failures
 * return false or nullopt with error set.
 */
#include "formats/pattern_file.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "formats/file_io.h"

namespace patternfile {

namespace {

constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 8;
constexpr size_t kCellSize = 4;
// The most rows the 16-bit row count field can hold.
constexpr size_t kMaxRows = 0xFFFF;

}  // namespace

bool BuildPatternImage(const Pattern& pattern, int channels, std::vector<uint8_t>& out, std::string& error) {
    // The channel count is stored in one byte, so anything outside 1..255 could not be written
    // back as it is.
    if (channels < 1 || channels > 255) {
        error = "Invalid channel count";
        return false;
    }
    // The header holds the row count in 16 bits and a file of 0 rows does
    // not read back, so such a pattern is refused instead of being written
    // as a file that loads wrongly or not at all.
    if (pattern.rows.empty() || pattern.rows.size() > kMaxRows) {
        error = "Invalid row count";
        return false;
    }

    const size_t rowCount = pattern.rows.size();
    const size_t width = static_cast<size_t>(channels);
    std::vector<uint8_t> image;
    image.reserve(kHeaderSize + rowCount * width * kCellSize);
    image.insert(image.end(), kMagic, kMagic + 4);
    image.push_back(kVersion);
    image.push_back(static_cast<uint8_t>(channels));
    // Row count low byte first: 300 rows give 0x2C then 0x01.
    image.push_back(static_cast<uint8_t>(rowCount & 0xFF));
    image.push_back(static_cast<uint8_t>((rowCount >> 8) & 0xFF));
    for (const PatternRow& row : pattern.rows) {
        for (size_t c = 0; c < width; ++c) {
            // A row with fewer cells than channels is padded with default cells; cells past the
            // channel count are not written.
            const Cell cell = c < row.cells.size() ? row.cells[c] : Cell{};
            image.push_back(cell.note);
            image.push_back(cell.instrument);
            image.push_back(cell.effect);
            image.push_back(cell.param);
        }
    }
    // The image is finished before out is replaced, so out only changes on success.
    out = std::move(image);
    return true;
}

bool SavePatternFile(const Pattern& pattern, int channels, const std::string& path, std::string& error) {
    std::vector<uint8_t> image;
    if (!BuildPatternImage(pattern, channels, image, error)) return false;
    return fileio::SaveFile(path, image.data(), image.size(), "Error writing pattern data", error);
}

std::optional<Pattern> LoadPatternFromMemory(const uint8_t* data, size_t size, std::string& error) {
    // Each check reads only bytes the size proves exist, so a short buffer gets the message for
    // the first part it lacks.
    if (size < 4 || !std::equal(kMagic, kMagic + 4, reinterpret_cast<const char*>(data))) {
        error = "Not an Orvane pattern file (bad magic)";
        return std::nullopt;
    }
    if (size < 5 || data[4] != kVersion) {
        error = "Unsupported pattern file version";
        return std::nullopt;
    }
    if (size < kHeaderSize) {
        error = "Corrupt pattern file header";
        return std::nullopt;
    }
    const size_t channels = data[5];
    const size_t rowCount = static_cast<size_t>(data[6]) | (static_cast<size_t>(data[7]) << 8);
    // With at most 65535 rows and 255 channels, the byte count checked below is at most 66,845,700
    // and cannot overflow.
    if (channels == 0 || rowCount == 0) {
        error = "Corrupt pattern file header";
        return std::nullopt;
    }
    // Checked before anything is allocated: a cut-short file never gets the
    // rows its header claims.
    if (size - kHeaderSize < rowCount * channels * kCellSize) {
        error = "Pattern file is truncated/corrupt";
        return std::nullopt;
    }

    Pattern pattern;
    pattern.rows.resize(rowCount);
    // The length check above keeps every 4-byte read inside the buffer.
    const uint8_t* p = data + kHeaderSize;
    for (PatternRow& row : pattern.rows) {
        row.cells.resize(channels);
        for (Cell& cell : row.cells) {
            cell.note = p[0];
            cell.instrument = p[1];
            cell.effect = p[2];
            cell.param = p[3];
            p += kCellSize;
        }
    }
    return pattern;
}

std::optional<Pattern> LoadPatternFile(const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!fileio::ReadWholeFile(path, bytes, kMaxPatternFileBytes)) {
        error = fileio::WithSystemReason("Cannot open file: " + path);
        return std::nullopt;
    }
    return LoadPatternFromMemory(bytes.data(), bytes.size(), error);
}

}  // namespace patternfile
