#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "formats/mod_loader.h"
#include "mod_image_builder.h"
#include "song/amiga_periods.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

using modloader::BuildModImage;
using modloader::LoadModFromMemory;
using modloader::SaveModFile;

Pattern EmptyPattern(size_t rows, size_t channels) {
    Pattern p;
    p.rows.resize(rows);
    for (PatternRow& r : p.rows) r.cells.resize(channels);
    return p;
}

// A song as the program makes it: 31 empty slots, 64-row patterns.
Song MakeSong(uint8_t channels, size_t patterns) {
    Song song;
    song.numChannels = channels;
    song.orders = {0};
    for (size_t i = 0; i < patterns; ++i) song.patterns.push_back(EmptyPattern(64, channels));
    song.instruments.resize(31);
    return song;
}

Sample MakeSample(const std::string& name, std::vector<int16_t> data) {
    Sample s;
    s.name = name;
    s.data = std::move(data);
    return s;
}

std::vector<int16_t> Frames(size_t count, int seed = 0) {
    std::vector<int16_t> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = static_cast<int16_t>(static_cast<int8_t>(i * 29 + seed * 7 + 3) * 256);
    return v;
}

std::vector<uint8_t> Image(const Song& song) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(BuildModImage(song, out, error)) << error;
    return out;
}

const uint8_t* SampleHeaderAt(const std::vector<uint8_t>& image, int slot) { return image.data() + 20 + 30 * slot; }

uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The same song as if it had not been read from a file.
Song WithoutStoredBytes(Song song) {
    song.storedTitle.reset();
    song.storedOrderTable.reset();
    for (Instrument& ins : song.instruments)
        for (Sample& s : ins.samples) s.storedHeader.reset();
    return song;
}

Song Reload(const std::vector<uint8_t>& image) {
    std::string error;
    auto song = LoadModFromMemory(image.data(), image.size(), error);
    EXPECT_TRUE(song) << error;
    return song ? std::move(*song) : Song{};
}

TEST(ModWriter, RefusesSongsTheFormatCannotHoldWithoutTouchingTheFile) {
    TempDir dir;
    const std::string path = dir.File("keep.mod");
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    WriteBytes(path, old);

    Song noChannels = MakeSong(4, 1);
    noChannels.numChannels = 0;
    std::string error;
    EXPECT_FALSE(SaveModFile(noChannels, path, error));
    EXPECT_EQ(error, "Invalid channel count (0)");

    Song noPatterns = MakeSong(4, 0);
    EXPECT_FALSE(SaveModFile(noPatterns, path, error));
    EXPECT_EQ(error, "No patterns to save");
    EXPECT_FALSE(SaveModFile(noPatterns, dir.File("new.mod"), error));

    // A row past the 64 a pattern stores that holds anything is refused,
    // not dropped.
    for (const Cell& cell : {Cell{27, 0, 0, 0}, Cell{0, 3, 0, 0}, Cell{0, 0, 0xF, 0}, Cell{0, 0, 0, 1}}) {
        Song longPattern = MakeSong(4, 2);
        longPattern.patterns[1] = EmptyPattern(65, 4);
        longPattern.patterns[1].rows[64].cells[2] = cell;
        EXPECT_FALSE(SaveModFile(longPattern, path, error));
        EXPECT_EQ(error, "Pattern 1 holds rows past 64, which a MOD file cannot keep");
    }

    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.mod"});
}

TEST(ModWriter, ReportsTargetsThatCannotBeWritten) {
    TempDir dir;
    const Song song = MakeSong(4, 1);
    std::string error;
    const std::string missingFolder = dir.File("no/such/folder/a.mod");
    EXPECT_FALSE(SaveModFile(song, missingFolder, error));
    EXPECT_EQ(error, "Cannot open file for writing: " + missingFolder + ": No such file or directory");
    EXPECT_FALSE(SaveModFile(song, dir.path().string(), error));
    EXPECT_EQ(error, "Cannot open file for writing: " + dir.path().string() + ": Is a directory");
    // A named pipe no program reads would hold the save forever.
    const std::string fifo = dir.File("pipe.mod");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(SaveModFile(song, fifo, error));
    EXPECT_EQ(error, "Cannot open file for writing: " + fifo + ": Nothing reads from this named pipe (FIFO)");
}

TEST(ModWriter, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.File("song.mod");
    Song song = MakeSong(4, 3);
    song.instruments[0].samples.push_back(MakeSample("big", Frames(20000)));
    const std::vector<uint8_t> old = Image(MakeSong(8, 1));
    WriteBytes(path, old);

    std::string error;
    {
        FileSizeLimit limit(4096);
        EXPECT_FALSE(SaveModFile(song, path, error));
    }
    EXPECT_EQ(error, "Error writing data to " + path + ": File too large");
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"song.mod"});

    error = "untouched";
    ASSERT_TRUE(SaveModFile(song, path, error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(ReadBytes(path), Image(song));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"song.mod"});
}

TEST(ModWriter, TagAndPatternWidthFollowTheChannelCount) {
    struct Case {
        uint8_t channels;
        const char* tag;
        size_t storedChannels;
    };
    const Case cases[] = {
        {1, "1CHN", 1},
        {3, "3CHN", 3},
        {4, "M.K.", 4},
        {5, "5CHN", 5},
        {6, "6CHN", 6},
        {8, "8CHN", 8},
        {9, "9CHN", 9},
        {10, "10CH", 10},
        {12, "12CH", 12},
        {99, "99CH", 99},
        // The tag names at most 99 channels, and the file holds what it names.
        {100, "99CH", 99},
        {255, "99CH", 99},
    };
    for (const Case& c : cases) {
        Song song = MakeSong(c.channels, 1);
        song.patterns[0].rows[1].cells[c.channels - 1] = Cell{25, 1, 0, 0};
        song.patterns[0].rows[2].cells[c.storedChannels - 1] = Cell{37, 2, 0xC, 0x40};
        const std::vector<uint8_t> image = Image(song);
        EXPECT_EQ(std::string(image.begin() + 1080, image.begin() + 1084), c.tag);
        EXPECT_EQ(image.size(), 1084 + c.storedChannels * 256) << int(c.channels);
        const Song back = Reload(image);
        EXPECT_EQ(back.numChannels, c.storedChannels);
        ASSERT_EQ(back.patterns.size(), 1u);
        EXPECT_EQ(back.patterns[0].rows[2].cells[c.storedChannels - 1].note, 37);
        EXPECT_EQ(back.patterns[0].rows[2].cells[c.storedChannels - 1].param, 0x40);
    }

    // A FLT4 file keeps its tag while it has 4 channels; with another count
    // the tag follows the count.
    ModImageBuilder flt;
    flt.tag = "FLT4";
    flt.AddPatterns(1);
    Song fromFlt = Reload(flt.Build());
    EXPECT_EQ(fromFlt.formatTag, "FLT4");
    std::vector<uint8_t> image = Image(fromFlt);
    EXPECT_EQ(std::string(image.begin() + 1080, image.begin() + 1084), "FLT4");
    fromFlt.numChannels = 6;
    for (PatternRow& row : fromFlt.patterns[0].rows) row.cells.resize(6);
    image = Image(fromFlt);
    EXPECT_EQ(std::string(image.begin() + 1080, image.begin() + 1084), "6CHN");
}

TEST(ModWriter, EncodesCells) {
    struct Case {
        Cell cell;
        uint8_t bytes[4];
    };
    const Case cases[] = {
        {{25, 0, 0, 0}, {0x03, 0x58, 0x00, 0x00}},        {{25, 20, 0xC, 0x20}, {0x13, 0x58, 0x4C, 0x20}},
        {{kNoteOff, 20, 0, 0}, {0x10, 0x00, 0x40, 0x00}}, {{0, 255, 0xF, 0xFF}, {0xF0, 0x00, 0xFF, 0xFF}},
        {{1, 0, 0, 0}, {0x0D, 0x60, 0x00, 0x00}},       // 3424
        {{96, 0, 0, 0}, {0x00, 0x0F, 0x00, 0x00}},      // 15
        {{120, 3, 0x1E, 0}, {0x00, 0x00, 0x3E, 0x00}},  // no period; effect keeps its low nibble
    };
    Song song = MakeSong(4, 1);
    for (size_t i = 0; i < std::size(cases); ++i) song.patterns[0].rows[i].cells[i % 4] = cases[i].cell;
    const std::vector<uint8_t> image = Image(song);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const uint8_t* at = image.data() + 1084 + (i * 4 + i % 4) * 4;
        for (int b = 0; b < 4; ++b) EXPECT_EQ(at[b], cases[i].bytes[b]) << "case " << i << " byte " << b;
    }
    // Everything else is empty.
    size_t nonZero = 0;
    for (size_t k = 1084; k < image.size(); ++k) nonZero += image[k] != 0;
    EXPECT_EQ(nonZero, 15u);
}

TEST(ModWriter, WritesRowsZeroToSixtyThree) {
    Song song = MakeSong(4, 3);
    song.orders = {0, 1, 2};
    song.patterns[0] = EmptyPattern(32, 4);
    song.patterns[0].rows[31].cells[3] = Cell{25, 1, 0, 0};
    song.patterns[1] = EmptyPattern(100, 4);
    song.patterns[1].rows[63].cells[0] = Cell{26, 2, 0, 0};  // rows past 63 are empty: nothing is lost
    song.patterns[2].rows[5].cells.resize(2);                // a short row
    song.patterns[2].rows[5].cells[1] = Cell{28, 4, 0, 0};
    const std::vector<uint8_t> image = Image(song);
    ASSERT_EQ(image.size(), 1084u + 3 * 1024);
    const Song back = Reload(image);
    ASSERT_EQ(back.patterns.size(), 3u);
    for (const Pattern& p : back.patterns) ASSERT_EQ(p.rows.size(), 64u);
    EXPECT_EQ(back.patterns[0].rows[31].cells[3].note, 25);
    for (size_t r = 32; r < 64; ++r)
        for (const Cell& c : back.patterns[0].rows[r].cells) EXPECT_EQ(c.note | c.instrument, 0);
    EXPECT_EQ(back.patterns[1].rows[63].cells[0].note, 26);
    EXPECT_EQ(back.patterns[2].rows[5].cells[1].note, 28);
    EXPECT_EQ(back.patterns[2].rows[5].cells[2].note, 0);
}

TEST(ModWriter, WritesOrderListAndHeader) {
    struct Case {
        size_t orders;
        uint8_t lengthByte;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{5, 5}, Case{128, 128}, Case{140, 128}}) {
        Song song = MakeSong(4, 1);
        song.title = "A title longer than twenty bytes";
        song.restartPosition = 3;
        song.orders.assign(c.orders, 0);
        const std::vector<uint8_t> image = Image(song);
        EXPECT_EQ(std::string(image.begin(), image.begin() + 20), "A title longer than ");
        EXPECT_EQ(image[950], c.lengthByte);
        EXPECT_EQ(image[951], 3);
        for (size_t i = 0; i < 128; ++i) EXPECT_EQ(image[952 + i], 0);
    }

    Song song = MakeSong(4, 4);
    song.orders = {3, 1, 2};
    const std::vector<uint8_t> image = Image(song);
    EXPECT_EQ(image[950], 3);
    EXPECT_EQ((std::vector<uint8_t>(image.begin() + 952, image.begin() + 956)), (std::vector<uint8_t>{3, 1, 2, 0}));
}

TEST(ModWriter, WritePaddedName) {
    std::vector<uint8_t> out = {9};
    modloader::WritePaddedName(out, "abc", 5);
    EXPECT_EQ(out, (std::vector<uint8_t>{9, 'a', 'b', 'c', 0, 0}));
    out.clear();
    modloader::WritePaddedName(out, "abcde", 5);
    EXPECT_EQ(out, (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
    out.clear();
    modloader::WritePaddedName(out, "ab\xC3\xA9xyz", 3);
    EXPECT_EQ(out, (std::vector<uint8_t>{'a', 'b', 0xC3}));
    out.clear();
    modloader::WritePaddedName(out, "", 2);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0}));
}

TEST(ModWriter, SampleHeaders) {
    Song song = MakeSong(4, 1);
    auto& ins = song.instruments;
    // 0: a name but no data is an empty slot that keeps its name.
    ins[0].samples.push_back(MakeSample("named but empty", {}));
    // 1: 5 frames -> 2 words, 4 bytes; finetune and volume.
    Sample odd = MakeSample("odd", Frames(5, 1));
    odd.finetune = -1;
    odd.volume = 100;
    ins[1].samples.push_back(odd);
    // 2: an enabled loop that is empty is no loop.
    Sample emptyLoop = MakeSample("empty loop", Frames(40));
    emptyLoop.loopEnabled = true;
    emptyLoop.loopStart = 10;
    emptyLoop.loopEnd = 10;
    emptyLoop.finetune = -8;
    emptyLoop.volume = 0;
    ins[2].samples.push_back(emptyLoop);
    // 3: odd loop points lose their odd frame.
    Sample oddLoop = MakeSample("odd loop", Frames(40));
    oddLoop.loopEnabled = true;
    oddLoop.loopStart = 3;
    oddLoop.loopEnd = 12;
    oddLoop.finetune = 7;
    ins[3].samples.push_back(oddLoop);
    // 4: loop points set but the loop is off.
    Sample off = MakeSample("off", Frames(40));
    off.loopStart = 4;
    off.loopEnd = 20;
    ins[4].samples.push_back(off);
    // 5: a one-frame sample keeps its header but stores no bytes.
    ins[5].samples.push_back(MakeSample("one", Frames(1)));
    // 6: a slot without samples; 30: the last slot.
    ins[30].samples.push_back(MakeSample("last", Frames(6, 3)));

    const std::vector<uint8_t> image = Image(song);
    struct Expected {
        int slot;
        const char* name;
        uint16_t words;
        uint8_t finetune;
        uint8_t volume;
        uint16_t loopStart;
        uint16_t loopLength;
    };
    const Expected expected[] = {
        {0, "named but empty", 0, 0, 0, 0, 1},
        {1, "odd", 2, 0x0F, 64, 0, 1},
        {2, "empty loop", 20, 0x08, 0, 0, 1},
        {3, "odd loop", 20, 0x07, 64, 1, 4},
        {4, "off", 20, 0, 64, 0, 1},
        {5, "one", 0, 0, 64, 0, 1},
        {6, "", 0, 0, 0, 0, 1},
        {30, "last", 3, 0, 64, 0, 1},
    };
    for (const Expected& e : expected) {
        const uint8_t* h = SampleHeaderAt(image, e.slot);
        std::string name(22, '\0');
        std::memcpy(name.data(), e.name, std::strlen(e.name));
        EXPECT_EQ(std::string(h, h + 22), name) << e.slot;
        EXPECT_EQ(BE16(h + 22), e.words) << e.slot;
        EXPECT_EQ(h[24], e.finetune) << e.slot;
        EXPECT_EQ(h[25], e.volume) << e.slot;
        EXPECT_EQ(BE16(h + 26), e.loopStart) << e.slot;
        EXPECT_EQ(BE16(h + 28), e.loopLength) << e.slot;
    }

    // Sample bytes follow the pattern, slot by slot, each cut to its header's length.
    const size_t dataStart = 1084 + 1024;
    ASSERT_EQ(image.size(), dataStart + 4 + 40 + 40 + 40 + 6);
    const std::vector<int16_t> oddFrames = Frames(5, 1);
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(static_cast<int8_t>(image[dataStart + k]), oddFrames[k] / 256);
    const std::vector<int16_t> lastFrames = Frames(6, 3);
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(static_cast<int8_t>(image[image.size() - 6 + k]), lastFrames[k] / 256);
}

TEST(ModWriter, SampleValuesAreTruncatedTowardZero) {
    Song song = MakeSong(4, 1);
    const std::vector<int16_t> values = {0, 255, 256, -255, -256, -257, 32767, -32768, 511, -1};
    const std::vector<int8_t> bytes = {0, 0, 1, 0, -1, -1, 127, -128, 1, 0};
    song.instruments[0].samples.push_back(MakeSample("v", values));
    const std::vector<uint8_t> image = Image(song);
    ASSERT_EQ(image.size(), 1084u + 1024 + values.size());
    for (size_t k = 0; k < values.size(); ++k) EXPECT_EQ(static_cast<int8_t>(image[1084 + 1024 + k]), bytes[k]) << k;
}

TEST(ModWriter, OverlongSampleIsStoredAsItsHeaderSays) {
    Song song = MakeSong(4, 1);
    song.instruments[0].samples.push_back(MakeSample("long", Frames(2 * 65535 + 5)));
    song.instruments[1].samples.push_back(MakeSample("after", Frames(10, 4)));
    const std::vector<uint8_t> image = Image(song);
    EXPECT_EQ(BE16(SampleHeaderAt(image, 0) + 22), 65535);
    EXPECT_EQ(image.size(), 1084u + 1024 + 2 * 65535 + 10);
    const Song back = Reload(image);
    const std::vector<int16_t> full = Frames(2 * 65535 + 5);
    EXPECT_EQ(back.instruments[0].samples[0].data, std::vector<int16_t>(full.begin(), full.begin() + 2 * 65535));
    EXPECT_EQ(back.instruments[1].samples[0].data, Frames(10, 4));
}

// A song can hold patterns the order list doesn't name ("New pattern" adds
// them). Saving stores them; loading must bring every one of them back and
// leave every sample byte where it was.
TEST(ModWriter, UnnamedPatternsAndSamplesSurviveSaveAndLoad) {
    TempDir dir;
    for (uint8_t channels : {uint8_t{4}, uint8_t{6}, uint8_t{1}}) {
        Song song = MakeSong(channels, 5);
        song.orders = {1, 0, 1};
        for (size_t p = 0; p < song.patterns.size(); ++p) {
            for (size_t r = 0; r < 64; r += 7) {
                song.patterns[p].rows[r].cells[r % channels] =
                    Cell{static_cast<uint8_t>(1 + (p * 13 + r) % 95), static_cast<uint8_t>(p + 1), 0xA,
                         static_cast<uint8_t>(r)};
            }
        }
        song.patterns[3] = EmptyPattern(64, channels);  // an empty unnamed pattern in the middle
        song.instruments[0].samples.push_back(MakeSample("a", Frames(1000, 1)));
        song.instruments[7].samples.push_back(MakeSample("b", Frames(77, 2)));
        song.instruments[30].samples.push_back(MakeSample("c", Frames(4096, 3)));

        const std::string path = dir.File("extra.mod");
        std::string error;
        ASSERT_TRUE(SaveModFile(song, path, error)) << error;
        const auto back = modloader::LoadModFile(path, error);
        ASSERT_TRUE(back) << error;
        ASSERT_EQ(back->patterns.size(), song.patterns.size()) << int(channels);
        for (size_t p = 0; p < song.patterns.size(); ++p) {
            for (size_t r = 0; r < 64; ++r) {
                for (size_t c = 0; c < channels; ++c) {
                    const Cell& a = song.patterns[p].rows[r].cells[c];
                    const Cell& b = back->patterns[p].rows[r].cells[c];
                    ASSERT_TRUE(a.note == b.note && a.instrument == b.instrument && a.effect == b.effect &&
                                a.param == b.param)
                        << "pattern " << p << " row " << r << " channel " << c;
                }
            }
        }
        EXPECT_EQ(back->instruments[0].samples[0].data, Frames(1000, 1));
        EXPECT_EQ(back->instruments[7].samples[0].data, Frames(76, 2));
        EXPECT_EQ(back->instruments[30].samples[0].data, Frames(4096, 3));
        EXPECT_EQ(back->orders, song.orders);
    }
}

// An order entry naming a pattern the song lacks plays as an empty pattern;
// the file stores it as one, so it reads back instead of failing or taking
// sample data for patterns.
TEST(ModWriter, OrderEntriesBeyondThePatternsAreStoredAsEmptyPatterns) {
    Song song = MakeSong(4, 2);
    song.orders = {0, 3, 1};
    song.patterns[1].rows[0].cells[0] = Cell{25, 1, 0, 0};
    song.instruments[0].samples.push_back(MakeSample("a", Frames(5000, 1)));
    const std::vector<uint8_t> image = Image(song);
    EXPECT_EQ(image.size(), 1084u + 4 * 1024 + 5000);
    const Song back = Reload(image);
    ASSERT_EQ(back.patterns.size(), 4u);
    EXPECT_EQ(back.patterns[1].rows[0].cells[0].note, 25);
    for (const PatternRow& row : back.patterns[3].rows)
        for (const Cell& c : row.cells) EXPECT_EQ(c.note | c.instrument | c.effect | c.param, 0);
    EXPECT_EQ(back.instruments[0].samples[0].data, Frames(5000, 1));
}

// A 4-channel M.K. file with table periods, 31 samples with data, and loops
// either off (start 0, length 1 word) or at least 2 words long is written
// back byte for byte. So is one whose fields the song keeps in normalised
// form (finetune high nibble, volumes above 64, space padding, order bytes
// after the song length): the song keeps the file's bytes. Without them, the
// same fields are written in the normalised form.
TEST(ModWriter, CanonicalFileRoundTripsByteForByte) {
    auto makeFile = [](bool quirks) {
        ModImageBuilder mod;
        mod.title = quirks ? "Round trip          " : "Round trip";
        mod.songLength = 4;
        mod.restart = 2;
        mod.orders[0] = 0;
        mod.orders[1] = 2;
        mod.orders[2] = 1;
        mod.orders[3] = 2;
        if (quirks) mod.orders[10] = 1;
        mod.AddPatterns(3);
        for (size_t p = 0; p < 3; ++p) {
            for (size_t r = 0; r < 64; ++r) {
                for (size_t c = 0; c < 4; ++c) {
                    if ((r + c + p) % 3 != 0) continue;
                    const uint16_t period = amiga::NoteToPeriod(static_cast<uint8_t>(1 + (r * 4 + c + p) % 95), 0);
                    const uint8_t instrument = static_cast<uint8_t>((r + c) % 32);
                    mod.SetCell(p, r, c, static_cast<uint8_t>((instrument & 0xF0) | (period >> 8)),
                                static_cast<uint8_t>(period & 0xFF),
                                static_cast<uint8_t>(((instrument & 0x0F) << 4) | (r % 16)),
                                static_cast<uint8_t>(r * 3));
                }
            }
        }
        for (int n = 1; n <= 31; ++n) {
            mod.AddSample(n, quirks ? "sample " + std::to_string(n) + "      " : "sample " + std::to_string(n),
                          RampBytes(static_cast<size_t>(2 * n + 10), n));
            ModSampleHeader& h = mod.samples[static_cast<size_t>(n - 1)];
            h.finetune = static_cast<uint8_t>((n % 16) | (quirks ? 0xA0 : 0));
            h.volume = static_cast<uint8_t>(quirks && n % 2 ? 64 + n : n * 2);
            if (!quirks && n % 2) h.volume = 64;
            if (n % 3 == 0) {
                h.loopStartWords = static_cast<uint16_t>(n / 3);
                h.loopLengthWords = static_cast<uint16_t>(2 + n % 4);
            } else {
                h.loopStartWords = 0;
                h.loopLengthWords = 1;
            }
        }
        return mod.Build();
    };

    const std::vector<uint8_t> canonical = makeFile(false);
    EXPECT_EQ(Image(Reload(canonical)), canonical);
    const std::vector<uint8_t> quirky = makeFile(true);
    EXPECT_EQ(Image(Reload(quirky)), quirky);
    EXPECT_EQ(Image(WithoutStoredBytes(Reload(quirky))), canonical);

    TempDir dir;
    WriteBytes(dir.File("in.mod"), canonical);
    std::string error;
    const auto song = modloader::LoadModFile(dir.File("in.mod"), error);
    ASSERT_TRUE(song) << error;
    ASSERT_TRUE(SaveModFile(*song, dir.File("out.mod"), error)) << error;
    EXPECT_EQ(ReadBytes(dir.File("out.mod")), canonical);
}

// ---------------------------------------------------------------------------
// What a file stored beyond the song's fields goes back into the file as it
// was, as long as the user has not changed it.

struct KeptSlot {
    const char* what;
    ModSampleHeader header;  // as the file stores it
    size_t dataBytes;        // sample bytes that follow; 0 for a slot without data
};

const KeptSlot kKeptSlots[] = {
    {"no loop stored as loop length 0", {"lead", 8, 0, 64, 0, 0}, 16},
    {"no loop with a loop start", {"pad", 8, 0, 64, 3, 1}, 16},
    {"name padded with spaces", {"bass" + std::string(18, ' '), 8, 0, 64, 0, 1}, 16},
    {"bytes after the name's NUL", {std::string("kick\0old text", 13), 8, 0, 64, 0, 1}, 16},
    {"finetune byte with a high nibble", {"fine", 8, 0xA3, 64, 0, 1}, 16},
    {"volume above 64", {"loud", 8, 0, 0x50, 2, 4}, 16},
    {"empty slot with text, finetune, volume and loop", {"greetings to all", 0, 5, 32, 3, 7}, 0},
    {"empty slot, no loop as length 0", {"", 0, 0, 0, 0, 0}, 0},
};

// Slot n + 1 holds case n; a pattern and the samples' bytes follow.
std::vector<uint8_t> KeptSlotsFile() {
    ModImageBuilder mod;
    mod.AddPatterns(1);
    mod.SetCell(0, 0, 0, 0x01, 0xAC, 0x10, 0x00);
    for (size_t i = 0; i < std::size(kKeptSlots); ++i) {
        mod.samples[i] = kKeptSlots[i].header;
        const std::vector<int8_t> bytes = RampBytes(kKeptSlots[i].dataBytes, static_cast<int>(i));
        mod.sampleData.insert(mod.sampleData.end(), bytes.begin(), bytes.end());
    }
    return mod.Build();
}

std::vector<uint8_t> HeaderBytesAt(const std::vector<uint8_t>& image, size_t slot) {
    const uint8_t* h = SampleHeaderAt(image, static_cast<int>(slot));
    return std::vector<uint8_t>(h, h + 30);
}

TEST(ModWriterKeeps, EveryStoredSlotFieldOfAnUneditedFile) {
    const std::vector<uint8_t> file = KeptSlotsFile();
    const Song song = Reload(file);
    EXPECT_EQ(Image(song), file);
    // Without the stored bytes every case comes out differently: each is
    // something the fields alone do not hold.
    const std::vector<uint8_t> normal = Image(WithoutStoredBytes(song));
    for (size_t i = 0; i < std::size(kKeptSlots); ++i) {
        EXPECT_NE(HeaderBytesAt(normal, i), HeaderBytesAt(file, i)) << kKeptSlots[i].what;
    }
}

// An edit that changes what the header says writes the slot the normal way
// (as the same sample without stored bytes would be written); the other
// slots stay as they were. An edit of the sample values alone keeps it.
TEST(ModWriterKeeps, NothingOfASlotTheUserEdits) {
    // An empty slot's header holds only its name, so only an edit of the
    // name or new data reaches it.
    struct Edit {
        const char* what;
        void (*apply)(Sample&);
        bool changesSlotWithData;
        bool changesEmptySlot;
    };
    const Edit edits[] = {
        {"rename", [](Sample& s) { s.name = "renamed"; }, true, true},
        {"volume", [](Sample& s) { s.volume = 33; }, true, false},
        {"finetune", [](Sample& s) { s.finetune = -2; }, true, false},
        {"loop on",
         [](Sample& s) {
             s.loopEnabled = true;
             s.loopStart = 2;
             s.loopEnd = 6;
         },
         true, false},
        {"new data of another length", [](Sample& s) { s.data.assign(10, 256); }, true, true},
        {"new sample with the same fields",
         [](Sample& s) {
             Sample fresh;
             fresh.name = s.name;
             fresh.data = s.data;
             fresh.loopStart = s.loopStart;
             fresh.loopEnd = s.loopEnd;
             fresh.loopEnabled = s.loopEnabled;
             fresh.finetune = s.finetune;
             fresh.volume = s.volume;
             s = fresh;
         },
         true, true},
        {"sample values only",
         [](Sample& s) {
             for (int16_t& v : s.data) v = static_cast<int16_t>(-v);
         },
         false, false},
    };
    const std::vector<uint8_t> file = KeptSlotsFile();
    for (size_t i = 0; i < std::size(kKeptSlots); ++i) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(kKeptSlots[i].what) + ", " + edit.what);
            Song song = Reload(file);
            edit.apply(song.instruments[i].samples[0]);
            const std::vector<uint8_t> image = Image(song);
            const std::vector<uint8_t> normal = Image(WithoutStoredBytes(song));
            const bool changes = kKeptSlots[i].dataBytes > 0 ? edit.changesSlotWithData : edit.changesEmptySlot;
            EXPECT_EQ(HeaderBytesAt(image, i), changes ? HeaderBytesAt(normal, i) : HeaderBytesAt(file, i));
            for (size_t other = 0; other < std::size(kKeptSlots); ++other) {
                if (other != i) {
                    EXPECT_EQ(HeaderBytesAt(image, other), HeaderBytesAt(file, other)) << other;
                }
            }
        }
    }
}

// "No loop" stored as loop length 0 is written as 1 word once the slot is
// edited, as ProTracker writes it. An empty slot whose text is edited keeps
// the new text; its other fields are cleared.
TEST(ModWriterKeeps, EditedSlotsInTheNormalForm) {
    Song song = Reload(KeptSlotsFile());
    song.instruments[0].samples[0].volume = 40;
    song.instruments[6].samples[0].name = "thanks";
    const std::vector<uint8_t> image = Image(song);
    const std::vector<uint8_t> lead = HeaderBytesAt(image, 0);
    EXPECT_EQ(std::string(lead.begin(), lead.begin() + 4), "lead");
    EXPECT_EQ((std::vector<uint8_t>(lead.begin() + 22, lead.end())), (std::vector<uint8_t>{0, 8, 0, 40, 0, 0, 0, 1}));
    std::vector<uint8_t> thanks(30, 0);
    std::copy_n("thanks", 6, thanks.begin());
    thanks[29] = 1;
    EXPECT_EQ(HeaderBytesAt(image, 6), thanks);
    EXPECT_EQ(Reload(image).instruments[6].samples[0].name, "thanks");
}

TEST(ModWriterKeeps, TitleBytesWhileTheTitleIsUnchanged) {
    ModImageBuilder mod;
    mod.title = std::string("Tune  \0by someone", 17);
    mod.AddPatterns(1);
    const std::vector<uint8_t> file = mod.Build();
    Song song = Reload(file);
    EXPECT_EQ(song.title, "Tune");
    EXPECT_EQ(Image(song), file);
    song.title = "Tune 2";
    const std::vector<uint8_t> image = Image(song);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 20), "Tune 2" + std::string(14, '\0'));
}

TEST(ModWriterKeeps, OrderBytesAfterTheSongLengthThatNameStoredPatterns) {
    ModImageBuilder mod;
    mod.songLength = 2;
    mod.orders[0] = 0;
    mod.orders[1] = 1;
    mod.orders[5] = 1;  // a stored pattern
    mod.orders[127] = 1;
    mod.AddPatterns(2);
    mod.AddSample(1, "a", RampBytes(64));
    const std::vector<uint8_t> file = mod.Build();
    auto orderBytes = [](const std::vector<uint8_t>& image) {
        return std::vector<uint8_t>(image.begin() + 950, image.begin() + 1080);
    };
    std::vector<uint8_t> expected = orderBytes(file);
    EXPECT_EQ(Image(Reload(file)), file);

    // A longer order list covers the kept bytes it reaches, and only those.
    Song longer = Reload(file);
    longer.orders = {0, 1, 1, 0, 0, 0};
    expected[0] = 6;
    expected[2 + 2] = 1;
    expected[2 + 5] = 0;
    EXPECT_EQ(orderBytes(Image(longer)), expected);

    // Bytes naming a pattern the file no longer stores become 0.
    Song fewer = Reload(file);
    fewer.orders = {0};
    fewer.patterns.resize(1);
    const std::vector<uint8_t> image = Image(fewer);
    for (size_t i = 1; i < 128; ++i) EXPECT_EQ(image[952 + i], 0) << i;
    EXPECT_EQ(Reload(image).patterns.size(), 1u);

    // So do bytes in a file that name patterns it does not store.
    ModImageBuilder stray;
    stray.orders[9] = 7;
    stray.AddPatterns(1);
    EXPECT_EQ(Image(Reload(stray.Build()))[952 + 9], 0);
}

TEST(ModWriterKeeps, TheTagWhileItNamesTheChannelCount) {
    struct Case {
        const char* tag;
        int channels;
    };
    for (const Case c :
         {Case{"M.K.", 4}, Case{"M!K!", 4}, Case{"FLT4", 4}, Case{"FLT8", 8}, Case{"CD81", 8}, Case{"OCTA", 8},
          Case{"OKTA", 8}, Case{"TDZ1", 1}, Case{"TDZ3", 3}, Case{"6CHN", 6}, Case{"08CH", 8}, Case{"12CH", 12}}) {
        ModImageBuilder mod;
        mod.tag = c.tag;
        mod.channels = c.channels;
        mod.AddPatterns(1);
        const std::vector<uint8_t> file = mod.Build();
        Song song = Reload(file);
        EXPECT_EQ(Image(song), file) << c.tag;

        // One channel more: the tag is made from the count.
        song.numChannels = static_cast<uint8_t>(c.channels + 1);
        for (PatternRow& row : song.patterns[0].rows) row.cells.resize(song.numChannels);
        const std::vector<uint8_t> image = Image(song);
        const int n = song.numChannels;
        const std::string made = n == 4 ? "M.K." : n < 10 ? std::to_string(n) + "CHN" : std::to_string(n) + "CH";
        EXPECT_EQ(std::string(image.begin() + 1080, image.begin() + 1084), made) << c.tag;
    }
}

// A period off the table (or beyond the notes) comes back as the file held
// it while the cell keeps the note it was read as; a cell whose note
// changed gets the table's period of its new note.
TEST(ModWriterKeeps, PeriodsOffTheTableWhileTheNoteIsUnchanged) {
    struct Case {
        uint16_t period;
        uint8_t note;  // what the editor shows: the nearest note
    };
    const Case cases[] = {{430, 25 + 12}, {424, 25 + 12}, {1000, 22}, {428, 25 + 12}, {4095, 1}, {14, 95}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        ModImageBuilder b;
        b.songLength = 1;
        b.AddPatterns(1);
        b.SetCell(0, 5, 2, static_cast<uint8_t>(0x10 | (c.period >> 8)), static_cast<uint8_t>(c.period & 0xFF), 0x1C,
                  0x20);
        const std::vector<uint8_t> file = b.Build();
        Song song = Reload(file);
        Cell& cell = song.patterns[0].rows[5].cells[2];
        EXPECT_EQ(cell.note, c.note);
        EXPECT_EQ(Image(song), file) << "an untouched song is saved byte for byte";

        cell.note = static_cast<uint8_t>(c.note + 1);  // another note
        const std::vector<uint8_t> edited = Image(song);
        const size_t at = ModImageBuilder::kHeaderSize + (5 * 4 + 2) * 4;
        EXPECT_EQ(BE16(&edited[at]) & 0x0FFF, amiga::NoteToPeriod(static_cast<uint8_t>(c.note + 1), 0));
    }
}

}  // namespace
