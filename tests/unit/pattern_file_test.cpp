/*
 * Checks the pattern file format from end to end. A file is an 8-byte header followed by rows ×
 * channels cells of four bytes each: note, instrument, effect and param. The header holds the four
 * magic bytes 'OVPF', a version byte, a channel-count byte and a 16-bit row count stored low byte
 * first. Patterns built by MakePattern are turned into bytes by SavePatternFile or
 * BuildPatternImage. They are read back through LoadPatternFile or LoadPatternFromMemory, and both
 * loaders must give the same cells and the same error messages. A success leaves the error string
 * as it was, while each failure shown overwrites it with a fixed message.
 */
#include <gtest/gtest.h>

#include "formats/pattern_file.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

using patternfile::LoadPatternFile;
using patternfile::LoadPatternFromMemory;
using patternfile::SavePatternFile;

// Fills each cell with values that vary by row and channel, so a cell written in the wrong place
// reads back different. The note is (r + c) % 98, which keeps it in 0..97. The instrument r * 7 +
// c and the param r wrap through the uint8_t cast; for example, row 40, channel 3 gives instrument
// 283, stored as 27.
Pattern MakePattern(size_t rows, size_t channels) {
    Pattern p;
    p.rows.resize(rows);
    for (size_t r = 0; r < rows; ++r) {
        p.rows[r].cells.resize(channels);
        for (size_t c = 0; c < channels; ++c) {
            p.rows[r].cells[c] = Cell{static_cast<uint8_t>((r + c) % 98), static_cast<uint8_t>(r * 7 + c),
                                      static_cast<uint8_t>(c % 16), static_cast<uint8_t>(r)};
        }
    }
    return p;
}

// Two cells match when all four fields that the file stores match.
bool SameCells(const Cell& a, const Cell& b) {
    return a.note == b.note && a.instrument == b.instrument && a.effect == b.effect && a.param == b.param;
}

// Builds the 8-byte header the loader expects, with the row count low byte first: 64 rows become
// 64, 0 and 65535 rows become 0xFF, 0xFF.
std::vector<uint8_t> Header(uint8_t version, uint8_t channels, uint16_t rows) {
    return {'O', 'V', 'P', 'F', version, channels, static_cast<uint8_t>(rows & 0xFF), static_cast<uint8_t>(rows >> 8)};
}

// Hands the vector's bytes and exact size to the in-memory loader, so it reads these bytes and
// nothing past them.
std::optional<Pattern> Load(const std::vector<uint8_t>& bytes, std::string& error) {
    return LoadPatternFromMemory(bytes.data(), bytes.size(), error);
}

TEST(PatternFile, SavesTheLayoutAndLoadsItBack) {
    TempDir dir;
    const std::string path = dir.File("p.ovp");
    Pattern pattern = MakePattern(64, 4);
    pattern.rows[3].cells[1] = Cell{kNoteOff, 200, 15, 255};
    // Set beforehand so the test can tell that a successful save, and later a successful load,
    // leave the error string alone.
    std::string error = "untouched";
    ASSERT_TRUE(SavePatternFile(pattern, 4, path, error));
    EXPECT_EQ(error, "untouched");
    const std::vector<uint8_t> bytes = ReadBytes(path);
    // 8 header bytes plus 64 rows × 4 channels × 4 bytes gives 1032.
    ASSERT_EQ(bytes.size(), 1032u);
    const std::vector<uint8_t> header = Header(1, 4, 64);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), header);
    // Row 3, channel 1.
    const size_t at = 8 + (3 * 4 + 1) * 4;
    // Cells are laid out row by row, with channels in order inside each row, so row 3, channel 1
    // starts at 8 + (3 × 4 + 1) × 4 = 60. The note-off cell is stored there as byte 97.
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + 4)),
              (std::vector<uint8_t>{97, 200, 15, 255}));

    const auto back = LoadPatternFile(path, error);
    ASSERT_TRUE(back);
    EXPECT_EQ(error, "untouched");
    ASSERT_EQ(back->rows.size(), 64u);
    for (size_t r = 0; r < 64; ++r) {
        ASSERT_EQ(back->rows[r].cells.size(), 4u);
        for (size_t c = 0; c < 4; ++c) EXPECT_TRUE(SameCells(back->rows[r].cells[c], pattern.rows[r].cells[c]));
    }
    EXPECT_EQ(back->rows[3].cells[1].note, kNoteOff);
    EXPECT_EQ(back->rows[3].cells[1].instrument, 200);
}

TEST(PatternFile, FitsRowsToTheChannelCount) {
    Pattern pattern = MakePattern(3, 6);
    // Row 1 is cut to 2 cells while the other rows hold 6, so one save is checked against 4
    // channels with both short and long rows.
    pattern.rows[1].cells.resize(2);
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(patternfile::BuildPatternImage(pattern, 4, image, error));
    // 3 rows × 4 channels × 4 bytes after the 8-byte header gives 56. The channel argument sets
    // the width, not the number of cells in each row.
    ASSERT_EQ(image.size(), 8u + 3 * 4 * 4);
    const auto back = Load(image, error);
    ASSERT_TRUE(back) << error;
    for (const PatternRow& row : back->rows) ASSERT_EQ(row.cells.size(), 4u);
    EXPECT_TRUE(SameCells(back->rows[1].cells[1], pattern.rows[1].cells[1]));
    EXPECT_TRUE(SameCells(back->rows[1].cells[2], Cell{}));  // missing cells are written empty
    EXPECT_TRUE(SameCells(back->rows[1].cells[3], Cell{}));
    EXPECT_TRUE(SameCells(back->rows[2].cells[3], pattern.rows[2].cells[3]));  // cells 4 and 5 are dropped
}

TEST(PatternFile, LargestShapesRoundTrip) {
    // The two largest shapes the header can hold: 65535 rows fills the 16-bit row field and 255
    // channels fills the channel byte. The images are 8 + 65535 × 4 = 262148 and 8 + 255 × 4 =
    // 1028 bytes.
    for (const auto& [rows, channels] : {std::pair<size_t, int>{65535, 1}, std::pair<size_t, int>{1, 255}}) {
        const Pattern pattern = MakePattern(rows, static_cast<size_t>(channels));
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(patternfile::BuildPatternImage(pattern, channels, image, error));
        EXPECT_EQ(image.size(), 8 + rows * static_cast<size_t>(channels) * 4);
        const auto back = Load(image, error);
        ASSERT_TRUE(back) << error;
        ASSERT_EQ(back->rows.size(), rows);
        // Only the very last cell is compared; a cell offset that drifted anywhere across the
        // image would make it differ.
        EXPECT_TRUE(SameCells(back->rows.back().cells.back(), pattern.rows.back().cells.back()));
    }
}

TEST(PatternFile, SaveFailuresLeaveTheFolderAsItWas) {
    TempDir dir;
    const std::string path = dir.File("keep.ovp");
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    // Seeds the target with three known bytes so the test can show that no refused save touches
    // them.
    WriteBytes(path, old);
    const Pattern pattern = MakePattern(64, 4);
    std::string error;

    // 0 and 256 lie outside what the channel byte allows, and -1 is negative. Each is refused,
    // both over the existing file and at a new name.
    for (int channels : {0, 256, -1}) {
        EXPECT_FALSE(SavePatternFile(pattern, channels, path, error)) << channels;
        EXPECT_EQ(error, "Invalid channel count");
        EXPECT_FALSE(SavePatternFile(pattern, channels, dir.File("new.ovp"), error));
    }
    // A row count the header cannot hold is refused rather than written as a
    // file that reads back wrong or not at all.
    EXPECT_FALSE(SavePatternFile(Pattern{}, 4, path, error));
    EXPECT_EQ(error, "Invalid row count");
    // 65536 rows is one more than the 16-bit field holds, just as the empty pattern's 0 rows is
    // one fewer than the loader accepts.
    EXPECT_FALSE(SavePatternFile(MakePattern(65536, 1), 1, path, error));
    EXPECT_EQ(error, "Invalid row count");

    const std::string missingFolder = dir.File("none/p.ovp");
    EXPECT_FALSE(SavePatternFile(pattern, 4, missingFolder, error));
    // The message is a fixed prefix, then the path, then the system's text for the failure.
    EXPECT_EQ(error, "Cannot open file for writing: " + missingFolder + ": No such file or directory");

    {
        // This object lives only inside the braces, so it covers just this one save. The 1032-byte
        // file that save would write is larger than 512.
        FileSizeLimit limit(512);
        EXPECT_FALSE(SavePatternFile(pattern, 4, path, error));
    }
    EXPECT_EQ(error, "Error writing pattern data: File too large");
    // After the failed write, the old file still holds its three bytes and the folder holds no
    // other entry. Nothing half-written replaced it or was left beside it.
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.ovp"});
}

TEST(PatternFile, LoadFailures) {
    TempDir dir;
    std::string error;
    // A missing file fails when it is opened, before any of the format checks below are reached.
    EXPECT_FALSE(LoadPatternFile(dir.File("missing.ovp"), error));
    EXPECT_EQ(error, "Cannot open file: " + dir.File("missing.ovp") + ": No such file or directory");

    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Appends cellBytes bytes of 0x11 after a header, so only the amount of cell data differs
    // between the cases that use it.
    auto withCells = [](std::vector<uint8_t> header, size_t cellBytes) {
        header.resize(header.size() + cellBytes, 0x11);
        return header;
    };
    // The cases follow the loader's order of checks. First come the four magic bytes, which are
    // case-sensitive; fewer than four bytes also fail here. Then the version byte must be 1, and a
    // file holding only the magic fails on this check rather than on its length. Next the rest of
    // the header must be present, with nonzero channels and rows. Last, the cell data must reach
    // rows × channels × 4 bytes; the final case needs 65535 × 255 × 4 = 66845700 bytes and holds
    // 16.
    const Case cases[] = {
        {{}, "Not an Orvane pattern file (bad magic)"},
        {{'O', 'V', 'P'}, "Not an Orvane pattern file (bad magic)"},
        {{'O', 'V', 'P', 'X', 1, 1, 1, 0, 0, 0, 0, 0}, "Not an Orvane pattern file (bad magic)"},
        {{'o', 'v', 'p', 'f', 1, 1, 1, 0, 0, 0, 0, 0}, "Not an Orvane pattern file (bad magic)"},
        {{'O', 'V', 'P', 'F'}, "Unsupported pattern file version"},
        {withCells(Header(2, 1, 1), 4), "Unsupported pattern file version"},
        {withCells(Header(0, 1, 1), 4), "Unsupported pattern file version"},
        {{'O', 'V', 'P', 'F', 1}, "Corrupt pattern file header"},
        {{'O', 'V', 'P', 'F', 1, 1, 1}, "Corrupt pattern file header"},
        {withCells(Header(1, 0, 1), 4), "Corrupt pattern file header"},
        {withCells(Header(1, 1, 0), 4), "Corrupt pattern file header"},
        {Header(1, 1, 1), "Pattern file is truncated/corrupt"},
        {withCells(Header(1, 4, 64), 1023), "Pattern file is truncated/corrupt"},
        // The header claims 65535 rows x 255 channels; the few bytes there
        // are must be refused before anything that size is made.
        {withCells(Header(1, 255, 65535), 16), "Pattern file is truncated/corrupt"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Reset before every case, so each message is shown to come from this case and not from
        // the one before.
        error = "old";
        EXPECT_FALSE(Load(c.bytes, error)) << i;
        EXPECT_EQ(error, c.message) << i;
        // Each case is also written to its own file, so the file path and the memory path must
        // report the same message.
        const std::string path = dir.File("case" + std::to_string(i) + ".ovp");
        WriteBytes(path, c.bytes);
        EXPECT_FALSE(LoadPatternFile(path, error)) << i;
        EXPECT_EQ(error, c.message) << i;
    }
}

TEST(PatternFile, IgnoresBytesAfterTheCells) {
    // One row of one channel, the header plus four cell bytes: the smallest file the loader
    // accepts.
    std::vector<uint8_t> bytes = Header(1, 1, 1);
    bytes.insert(bytes.end(), {97, 200, 3, 4});
    std::string error = "untouched";
    auto pattern = Load(bytes, error);
    ASSERT_TRUE(pattern);
    ASSERT_EQ(pattern->rows.size(), 1u);
    ASSERT_EQ(pattern->rows[0].cells.size(), 1u);
    EXPECT_TRUE(SameCells(pattern->rows[0].cells[0], Cell{97, 200, 3, 4}));

    // 100 extra bytes after the cells are ignored. The cell read and the untouched error string
    // stay as they were.
    bytes.insert(bytes.end(), 100, 0xEE);
    pattern = Load(bytes, error);
    ASSERT_TRUE(pattern);
    EXPECT_EQ(error, "untouched");
    EXPECT_TRUE(SameCells(pattern->rows[0].cells[0], Cell{97, 200, 3, 4}));
}

}  // namespace
