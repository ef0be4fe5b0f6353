/*
 * Tests the MOD reader's entry points: tag detection, name trimming, error and notice messages,
 * header and cell decoding, sample headers and data, how many patterns a file is taken to hold,
 * the 15-sample Soundtracker layout and the refusal of other tracker formats. Each fixture is a
 * byte image from ModImageBuilder, so a test states every byte the reader sees. Load and Widened
 * shorten the calls and the expected sample data. File tests write those images into a TempDir and
 * read them back through LoadModFile.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "formats/mod_loader.h"
#include "mod_image_builder.h"
#include "support/temp_dir.h"

namespace {

using modloader::DetectFormat;
using modloader::LoadModFile;
using modloader::LoadModFromMemory;

// Passes no notice pointer, so tests that check notices call LoadModFromMemory themselves.
std::optional<Song> Load(const std::vector<uint8_t>& bytes, std::string& error) {
    return LoadModFromMemory(bytes.data(), bytes.size(), error);
}

// Gives the 16-bit data the reader is expected to produce from 8-bit signed bytes: each byte times
// 256, so -1 becomes -256, 127 becomes 32512 and -128 becomes -32768.
std::vector<int16_t> Widened(const std::vector<int8_t>& bytes) {
    std::vector<int16_t> out;
    for (int8_t b : bytes) out.push_back(static_cast<int16_t>(b * 256));
    return out;
}

// Fixed tags, "TDZ" with a digit from 1 to 3, one digit plus "CHN" and two digits plus "CH" are
// recognized. The digit forms accept 0, so the reader must refuse zero channels itself. An
// unrecognized tag reports 4 channels.
TEST(DetectFormat, KnownAndDigitTags) {
    struct Case {
        const char* tag;
        bool recognized;
        int channels;
    };
    const Case cases[] = {
        {"M.K.", true, 4},
        {"M!K!", true, 4},
        {"FLT4", true, 4},
        {"FLT8", true, 8},
        {"CD81", true, 8},
        {"OCTA", true, 8},
        {"OKTA", true, 8},
        {"TDZ1", true, 1},
        {"TDZ2", true, 2},
        {"TDZ3", true, 3},
        {"6CHN", true, 6},
        {"1CHN", true, 1},
        {"9CHN", true, 9},
        {"0CHN", true, 0},
        {"12CH", true, 12},
        {"00CH", true, 0},
        {"99CH", true, 99},
        {"08CH", true, 8},
        // Case matters, and near misses are not tags.
        {"m.k.", false, 4},
        {"flt4", false, 4},
        {"6chn", false, 4},
        {"12ch", false, 4},
        {"A2CH", false, 4},
        {"6CH ", false, 4},
        {"TDZ4", false, 4},
        {"    ", false, 4},
    };
    for (const Case& c : cases) {
        // DetectFormat reads four bytes from the pointer. Every literal here has exactly four
        // characters, so the terminating NUL is never part of the tag.
        const auto info = DetectFormat(reinterpret_cast<const uint8_t*>(c.tag));
        EXPECT_EQ(info.recognized, c.recognized) << c.tag;
        EXPECT_EQ(info.channelCount, c.channels) << c.tag;
        // The length argument keeps the expected tag at four bytes, the same bytes DetectFormat
        // was given.
        EXPECT_EQ(info.tag, std::string(c.tag, 4)) << c.tag;
    }
    // The tag keeps NUL bytes as they are.
    const uint8_t withNul[4] = {'M', 0, 'K', 0};
    const auto info = DetectFormat(withNul);
    EXPECT_FALSE(info.recognized);
    // The explicit length is needed here: without it the string would stop at the first NUL and
    // hold only "M".
    EXPECT_EQ(info.tag, std::string("M\0K\0", 4));
}

// The name is cut at its first NUL and then trailing spaces are dropped. Leading spaces stay, and
// multi-byte UTF-8 stays as it is. For "Hello  \0 x...", cutting at the NUL leaves "Hello  ", and
// dropping the spaces leaves "Hello".
TEST(TrimName, CutsAtNulAndDropsTrailingSpaces) {
    struct Case {
        std::string raw;  // exactly the field's bytes
        std::string expected;
    };
    const Case cases[] = {
        {std::string("Hello") + std::string(15, '\0'), "Hello"},
        {"Hello" + std::string(15, ' '), "Hello"},
        {std::string("Hel\0lo world\0\0\0\0\0\0\0\0", 20), "Hel"},
        {"   Hello" + std::string(12, ' '), "   Hello"},
        {std::string("Hello  \0 x", 10) + std::string(10, 'y'), "Hello"},
        {std::string(20, ' '), ""},
        {std::string(20, '\0'), ""},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
        {"\xC3\xA9t\xC3\xA9" + std::string(15, '\0'), "\xC3\xA9t\xC3\xA9"},
    };
    for (const Case& c : cases) {
        // Guards the fixtures themselves, because a literal with an embedded NUL and no explicit
        // length would be shorter than the 20-byte field.
        ASSERT_EQ(c.raw.size(), 20u);
        EXPECT_EQ(modloader::TrimName(reinterpret_cast<const uint8_t*>(c.raw.data()), 20), c.expected);
    }
}

TEST(ModReader, FailureMessages) {
    TempDir dir;
    // The error string starts non-empty to show that every failure overwrites it rather than
    // appending.
    std::string error = "old";
    EXPECT_FALSE(LoadModFile(dir.File("missing.mod"), error));
    EXPECT_EQ(error, "Cannot open file: " + dir.File("missing.mod") + ": No such file or directory");
    EXPECT_FALSE(LoadModFile(dir.path().string(), error));
    EXPECT_EQ(error, "Cannot open file: " + dir.path().string() + ": Is a directory");

    // 1083 bytes is one byte short of the 1084-byte header, the smallest size that fails on length
    // alone.
    WriteBytes(dir.File("tiny.mod"), std::vector<uint8_t>(1083, 0));
    EXPECT_FALSE(LoadModFile(dir.File("tiny.mod"), error));
    EXPECT_EQ(error, "File too small for MOD header (size=1083)");
    EXPECT_FALSE(LoadModFromMemory(nullptr, 0, error));
    EXPECT_EQ(error, "File too small for MOD header (size=0)");

    ModImageBuilder mod;
    mod.tag = std::string("AB\0\xFF", 4);
    mod.AddPatterns(1);
    EXPECT_FALSE(Load(mod.Build(), error));
    // Bytes outside printable ASCII are shown as uppercase \xHH escapes, including NUL.
    EXPECT_EQ(error, "Unrecognized format tag: 'AB\\x00\\xFF' (neither a MOD nor a 15-sample Soundtracker module)");
    mod.tag = "a\\\nb";
    EXPECT_FALSE(Load(mod.Build(), error));
    // The tag is a, backslash, newline, b. The backslash and the newline are escaped too, so the
    // message stays on one line and no escape in it is ambiguous.
    EXPECT_EQ(error, "Unrecognized format tag: 'a\\x5C\\x0Ab' (neither a MOD nor a 15-sample Soundtracker module)");

    // A tag in the wrong letter case is no tag, and the file is no 15-sample
    // module either.
    mod.tag = "m.k.";
    EXPECT_FALSE(Load(mod.Build(), error));
    EXPECT_EQ(error, "Unrecognized format tag: 'm.k.' (neither a MOD nor a 15-sample Soundtracker module)");
}

// The highest order byte names pattern 3, so patterns 0 to 3 are needed: 4 x 1024 bytes after the
// header. The file holds only 3, and the message reports that count times the channel count.
TEST(ModReader, PatternDataMustBeComplete) {
    ModImageBuilder mod;
    mod.songLength = 2;
    mod.orders[0] = 0;
    mod.orders[1] = 3;
    mod.AddPatterns(3);
    std::string error;
    std::vector<uint8_t> bytes = mod.Build();
    ASSERT_EQ(bytes.size(), 1084u + 3 * 1024);
    EXPECT_FALSE(Load(bytes, error));
    EXPECT_EQ(error, "File too short for the declared number of patterns (4 x 4 channels)");

    mod.AddPatterns(1);
    // On success the reader leaves the error string untouched.
    error = "untouched";
    const auto song = Load(mod.Build(), error);
    ASSERT_TRUE(song);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(song->patterns.size(), 4u);
    // All 31 slots exist even when every sample length is 0, each with one empty sample.
    ASSERT_EQ(song->instruments.size(), 31u);
    for (const Instrument& ins : song->instruments) {
        ASSERT_EQ(ins.samples.size(), 1u);
        EXPECT_TRUE(ins.samples[0].data.empty());
    }

    ModImageBuilder eight;
    eight.tag = "FLT8";
    eight.channels = 8;
    eight.AddPatterns(1);
    bytes = eight.Build();
    // One 8-channel pattern is 8 x 64 x 4 = 2048 bytes. Dropping the last byte makes it
    // incomplete.
    bytes.pop_back();
    EXPECT_FALSE(Load(bytes, error));
    EXPECT_EQ(error, "File too short for the declared number of patterns (1 x 8 channels)");
}

// Speed 6 and tempo 125 are not stored in the file, so they are the reader's defaults. The restart
// byte 200 is kept raw. The order list is cut to the song length, and the pattern count is the
// highest order (1) plus one.
TEST(ModReader, ReadsHeaderFieldsAndShape) {
    ModImageBuilder mod;
    mod.title = "Hello";
    mod.tag = "6CHN";
    mod.channels = 6;
    mod.songLength = 3;
    mod.restart = 200;
    mod.orders[0] = 1;
    mod.orders[1] = 0;
    mod.orders[2] = 1;
    mod.AddPatterns(2);
    std::string error;
    const auto song = Load(mod.Build(), error);
    ASSERT_TRUE(song) << error;
    EXPECT_EQ(song->title, "Hello");
    EXPECT_EQ(song->formatTag, "6CHN");
    EXPECT_EQ(song->numChannels, 6);
    EXPECT_EQ(song->initialSpeed, 6);
    EXPECT_EQ(song->initialTempo, 125);
    EXPECT_EQ(song->restartPosition, 200);
    EXPECT_EQ(song->orders, (std::vector<uint8_t>{1, 0, 1}));
    ASSERT_EQ(song->patterns.size(), 2u);
    for (const Pattern& p : song->patterns) {
        ASSERT_EQ(p.rows.size(), 64u);
        for (const PatternRow& r : p.rows) EXPECT_EQ(r.cells.size(), 6u);
    }
}

// A length byte of 0 is read as 1 and anything above 128 as 128, the size of the order table.
// Pattern 2 is named at position 0 in every case, so three patterns are always required.
TEST(ModReader, SongLengthIsClamped) {
    struct Case {
        uint8_t lengthByte;
        size_t expectedLength;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{128, 128}, Case{129, 128}, Case{200, 128}, Case{255, 128}}) {
        ModImageBuilder mod;
        mod.songLength = c.lengthByte;
        mod.orders.fill(0);
        mod.orders[0] = 2;  // read even with song length 0
        mod.AddPatterns(3);
        std::string error;
        const auto song = Load(mod.Build(), error);
        ASSERT_TRUE(song) << error;
        EXPECT_EQ(song->orders.size(), c.expectedLength) << int(c.lengthByte);
        EXPECT_EQ(song->orders[0], 2);
        EXPECT_EQ(song->patterns.size(), 3u);
    }
}

// A song of no channels could never be saved (nor kept as a recovery copy):
// such a tag is refused at once, with the tag in the reason.
TEST(ModReader, ZeroChannelTagsAreRefused) {
    for (const char* tag : {"0CHN", "00CH"}) {
        ModImageBuilder mod;
        mod.tag = tag;
        mod.songLength = 2;
        mod.orders[1] = 2;
        mod.AddSample(1, "s", RampBytes(8));
        std::string error;
        EXPECT_FALSE(Load(mod.Build(), error)) << tag;
        EXPECT_EQ(error, std::string("The format tag '") + tag + "' gives the song 0 channels: not a song to open");
    }
}

// A cell is four bytes. The 12-bit period is the low nibble of byte 0 plus byte 1. The instrument
// is the high nibble of byte 0 followed by the high nibble of byte 2. The effect is the low nibble
// of byte 2, and the parameter is byte 3. For example, 0x13 0x58 gives period 0x358 = 856 and
// instrument 0x14.
TEST(ModReader, DecodesCells) {
    ModImageBuilder mod;
    mod.AddPatterns(1);
    mod.SetCell(0, 0, 0, 0x13, 0x58, 0x4C, 0x20);   // 856, instrument 0x14, effect C, param 20
    // The instrument is 0xF from byte 0 and 0xF from byte 2, so 255. No range check is applied.
    // Period 0 gives note 0.
    mod.SetCell(0, 5, 3, 0xF0, 0x00, 0xFF, 0xFF);   // no period, instrument 255, effect F
    mod.SetCell(0, 63, 2, 0x03, 0x52, 0x00, 0x00);  // 850: off the table, nearest is 856
    mod.SetCell(0, 10, 1, 0x0F, 0xFF, 0x00, 0x00);  // 4095: above the table
    std::string error;
    const auto song = Load(mod.Build(), error);
    ASSERT_TRUE(song) << error;
    const Pattern& p = song->patterns[0];
    const Cell a = p.rows[0].cells[0];
    EXPECT_EQ(a.note, 25);
    EXPECT_EQ(a.instrument, 20);
    EXPECT_EQ(a.effect, 0xC);
    EXPECT_EQ(a.param, 0x20);
    const Cell b = p.rows[5].cells[3];
    EXPECT_EQ(b.note, 0);
    EXPECT_EQ(b.instrument, 255);
    EXPECT_EQ(b.effect, 0xF);
    EXPECT_EQ(b.param, 0xFF);
    EXPECT_EQ(p.rows[63].cells[2].note, 25);
    // A period larger than any in the table maps to note 1, the lowest note, rather than being
    // dropped.
    EXPECT_EQ(p.rows[10].cells[1].note, 1);
    const Cell empty = p.rows[1].cells[0];
    // Cells the builder never wrote are zero bytes, and they decode to all-zero fields.
    EXPECT_EQ(empty.note | empty.instrument | empty.effect | empty.param, 0);
}

// Finetune is the low nibble read as signed 4-bit: 0x0F is -1, 0x18 is -8 and 0xF3 is 3. Volume
// above 64 is clamped to 64. Loop start is words x 2, and loop end is start plus length x 2. In
// the fourth case that is 2 + 4 = 6. The loop is on only when the loop length is above one word.
TEST(ModReader, SampleHeaders) {
    struct Case {
        uint16_t lengthWords;
        uint8_t finetuneByte;
        uint8_t volumeByte;
        uint16_t loopStartWords;
        uint16_t loopLengthWords;
        int8_t finetune;
        uint8_t volume;
        uint32_t loopStart;
        uint32_t loopEnd;
        bool loopEnabled;
    };
    const Case cases[] = {
        {1, 0x00, 64, 0, 1, 0, 64, 0, 2, false},
        {1, 0x07, 0, 0, 0, 7, 0, 0, 0, false},
        {4, 0x0F, 65, 0, 2, -1, 64, 0, 4, true},
        {4, 0x18, 200, 1, 2, -8, 64, 2, 6, true},
        {4, 0xF3, 32, 3, 1, 3, 32, 6, 8, false},
        // Loop points are taken as they stand, even outside the data.
        {2, 0x08, 255, 100, 50, -8, 64, 200, 300, true},
    };
    ModImageBuilder mod;
    mod.AddPatterns(1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ModSampleHeader& h = mod.samples[i];
        h.name = "smp" + std::to_string(i);
        h.lengthWords = c.lengthWords;
        h.finetune = c.finetuneByte;
        h.volume = c.volumeByte;
        h.loopStartWords = c.loopStartWords;
        h.loopLengthWords = c.loopLengthWords;
        // Sample bytes are 1, 2, 3 and so on, so byte k must widen to (k + 1) x 256. Each sample's
        // data directly follows the previous one's.
        for (int k = 0; k < c.lengthWords * 2; ++k) mod.sampleData.push_back(static_cast<uint8_t>(k + 1));
    }
    std::string error;
    const auto song = Load(mod.Build(), error);
    ASSERT_TRUE(song) << error;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Instrument& ins = song->instruments[i];
        ASSERT_EQ(ins.samples.size(), 1u);
        const Sample& s = ins.samples[0];
        EXPECT_EQ(ins.name, "smp" + std::to_string(i));
        // The header name is given both to the instrument and to its single sample.
        EXPECT_EQ(s.name, "smp" + std::to_string(i));
        EXPECT_EQ(s.data.size(), c.lengthWords * 2u) << i;
        EXPECT_EQ(s.finetune, c.finetune) << i;
        EXPECT_EQ(s.volume, c.volume) << i;
        EXPECT_EQ(s.loopStart, c.loopStart) << i;
        EXPECT_EQ(s.loopEnd, c.loopEnd) << i;
        EXPECT_EQ(s.loopEnabled, c.loopEnabled) << i;
        for (size_t k = 0; k < s.data.size(); ++k) ASSERT_EQ(s.data[k], static_cast<int16_t>((k + 1) * 256));
    }
}

// Slot 2 has length 0, so slot 3's bytes follow slot 1's directly. The expected values show that
// the bytes are read as signed before being widened.
TEST(ModReader, SampleDataIsSignedAndConsecutive) {
    ModImageBuilder mod;
    mod.AddPatterns(1);
    const std::vector<int8_t> first = {0, 1, -1, 127, -128, 64};
    mod.AddSample(1, "one", first);
    mod.AddSample(3, "three", RampBytes(10));
    std::string error;
    const auto song = Load(mod.Build(), error);
    ASSERT_TRUE(song) << error;
    EXPECT_EQ(song->instruments[0].samples[0].data, (std::vector<int16_t>{0, 256, -256, 32512, -32768, 16384}));
    EXPECT_TRUE(song->instruments[1].samples[0].data.empty());
    EXPECT_EQ(song->instruments[2].samples[0].data, Widened(RampBytes(10)));
}

TEST(ModReader, TruncatedSampleDataLoadsWhatIsThere) {
    ModImageBuilder mod;
    mod.AddPatterns(1);
    for (int n = 1; n <= 31; ++n) mod.AddSample(n, "s" + std::to_string(n), RampBytes(100, n));
    std::vector<uint8_t> bytes = mod.Build();
    // Cut in the middle of sample 5's data.
    bytes.resize(1084 + 1024 + 4 * 100 + 37);
    std::string error = "untouched";
    const auto song = Load(bytes, error);
    ASSERT_TRUE(song);
    // Cut sample data is not an error: the error string is not touched. The samples after the cut
    // keep their names but have no data.
    EXPECT_EQ(error, "untouched");
    ASSERT_EQ(song->patterns.size(), 1u);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(song->instruments[n - 1].samples[0].data, Widened(RampBytes(100, n)));
    const std::vector<int8_t> five = RampBytes(100, 5);
    EXPECT_EQ(song->instruments[4].samples[0].data, Widened({five.begin(), five.begin() + 37}));
    for (int n = 6; n <= 31; ++n) {
        EXPECT_TRUE(song->instruments[n - 1].samples[0].data.empty()) << n;
        EXPECT_EQ(song->instruments[n - 1].samples[0].name, "s" + std::to_string(n));
    }
}

TEST(ModReader, LoadsFromAFile) {
    TempDir dir;
    ModImageBuilder mod;
    mod.title = "On disk";
    mod.AddPatterns(1);
    mod.AddSample(2, "two", RampBytes(6));
    WriteBytes(dir.File("a.mod"), mod.Build());
    std::string error;
    const auto song = LoadModFile(dir.File("a.mod"), error);
    ASSERT_TRUE(song) << error;
    EXPECT_EQ(song->title, "On disk");
    EXPECT_EQ(song->instruments[1].samples[0].data, Widened(RampBytes(6)));
}

// The pattern count: a file can store more patterns than the song-length
// entries of the order list name. Every stored pattern must be read as a
// pattern, and the sample data after it must stay intact, while files that
// store only the named patterns read exactly as before.
struct StoredPatternsCase {
    const char* what;
    uint8_t songLength;
    // Each pair sets order byte `position` to `value`, including positions past the song length.
    std::vector<std::pair<size_t, uint8_t>> orderBytes;  // position, value
    // The number of patterns the builder actually writes, which may differ from what the order
    // bytes name.
    size_t storedPatterns;
    int sampleCutBytes;    // bytes cut off the end of the sample data
    size_t trailingBytes;  // appended after the sample data
    size_t expectedPatterns;
    // When false, only the pattern count is checked. The pattern and sample contents are then not
    // compared.
    bool samplesIntact;
};

// Lets GoogleTest show the case's description when a parameterized test fails.
void PrintTo(const StoredPatternsCase& c, std::ostream* os) { *os << c.what; }

class StoredPatterns : public testing::TestWithParam<StoredPatternsCase> {};

TEST_P(StoredPatterns, CountsWhatTheFileHolds) {
    const StoredPatternsCase& c = GetParam();
    ModImageBuilder mod;
    mod.songLength = c.songLength;
    for (const auto& [at, value] : c.orderBytes) mod.orders[at] = value;
    mod.AddPatterns(c.storedPatterns);
    for (size_t p = 0; p < c.storedPatterns; ++p) {
        // Period 428 decodes to note 37. The parameter carries the pattern index, so a pattern
        // read from the wrong offset, or sample bytes read as a pattern, shows up.
        mod.SetCell(p, 0, 0, 0x01, 0xAC, 0x1F, static_cast<uint8_t>(p));  // period 428, instrument 1
    }
    mod.AddSample(1, "a", RampBytes(300, 1));
    mod.AddSample(2, "b", RampBytes(1024, 2));
    mod.AddSample(31, "c", RampBytes(50, 3));
    std::vector<uint8_t> bytes = mod.Build();
    // Removes bytes from the end of the image, which lies inside the last sample's data.
    bytes.resize(bytes.size() - static_cast<size_t>(c.sampleCutBytes));
    // Trailing bytes count down from 0xF7.
    for (size_t i = 0; i < c.trailingBytes; ++i) bytes.push_back(static_cast<uint8_t>(0xF7 - i));

    std::string error;
    const auto song = Load(bytes, error);
    ASSERT_TRUE(song) << error;
    ASSERT_EQ(song->patterns.size(), c.expectedPatterns);
    if (c.samplesIntact) {
        for (size_t p = 0; p < c.expectedPatterns; ++p) {
            EXPECT_EQ(song->patterns[p].rows[0].cells[0].note, 37) << p;
            EXPECT_EQ(song->patterns[p].rows[0].cells[0].param, p) << p;
        }
        EXPECT_EQ(song->instruments[0].samples[0].data, Widened(RampBytes(300, 1)));
        EXPECT_EQ(song->instruments[1].samples[0].data, Widened(RampBytes(1024, 2)));
        EXPECT_EQ(song->instruments[30].samples[0].data, Widened(RampBytes(50, 3)));
    }
}

// From the expected counts: patterns named only by order bytes past the song length are kept when
// the file holds them, even with cut sample data. Patterns nothing names are counted only when the
// rest of the file is exactly complete. A trailing block of junk, even one pattern long, is never
// taken as a pattern. The name generator uses the case index, because the descriptions contain
// spaces that GoogleTest names cannot hold.
INSTANTIATE_TEST_SUITE_P(
    ModReader, StoredPatterns,
    testing::Values(
        StoredPatternsCase{"only named patterns", 2, {{0, 0}, {1, 1}}, 2, 0, 0, 2, true},
        StoredPatternsCase{
            "later order bytes name a higher stored pattern", 2, {{0, 0}, {1, 1}, {5, 3}}, 4, 0, 0, 4, true},
        StoredPatternsCase{"an extra pattern no order byte names", 1, {}, 3, 0, 0, 3, true},
        StoredPatternsCase{"later order bytes name patterns the file does not hold", 1, {{7, 9}}, 1, 0, 0, 1, true},
        StoredPatternsCase{"cut sample data and higher later order bytes", 1, {{3, 2}}, 1, 700, 0, 1, false},
        StoredPatternsCase{
            "cut sample data with later order bytes naming stored patterns", 1, {{3, 2}}, 3, 5, 0, 3, false},
        StoredPatternsCase{"a tail after patterns named by later order bytes", 1, {{3, 2}}, 3, 0, 17, 3, true},
        StoredPatternsCase{"cut sample data with extra unnamed patterns", 1, {}, 3, 5, 0, 1, false},
        StoredPatternsCase{"trailing bytes that are not a whole pattern", 1, {}, 1, 0, 1000, 1, true},
        StoredPatternsCase{"trailing junk the size of a pattern", 1, {}, 1, 0, 1024, 1, true},
        StoredPatternsCase{"an unnamed pattern plus trailing junk", 1, {}, 2, 0, 17, 1, false}),
    [](const testing::TestParamInfo<StoredPatternsCase>& info) { return "Case" + std::to_string(info.index); });

// A file whose sample data is cut or whose tail holds no patterns reads the
// way the named patterns alone say: the file holds fewer bytes than the
// declared samples, so patterns can't be counted from its size.
TEST(ModReader, TruncatedFileWithHigherLaterOrderBytesReadsTheNamedPatterns) {
    // Order byte 1 names pattern 4, past the song length. Reading five patterns would need 1084 +
    // 5 x 1024 = 6204 bytes, but the file holds 1084 + 1024 + 4095 = 6203. So only the named
    // pattern 0 is read, and the sample keeps all but its last byte.
    ModImageBuilder mod;
    mod.songLength = 1;
    mod.orders[1] = 4;
    mod.AddPatterns(1);
    mod.AddSample(1, "a", RampBytes(4096));
    std::vector<uint8_t> bytes = mod.Build();
    bytes.resize(bytes.size() - 1);
    std::string error;
    const auto song = Load(bytes, error);
    ASSERT_TRUE(song) << error;
    EXPECT_EQ(song->patterns.size(), 1u);
    const std::vector<int8_t> ramp = RampBytes(4096);
    EXPECT_EQ(song->instruments[0].samples[0].data, Widened({ramp.begin(), ramp.end() - 1}));
}

// The patterns that later order bytes name are read even when the sample
// data is cut short, so that only the missing bytes are lost.
TEST(ModReader, TruncatedFileKeepsThePatternsLaterOrderBytesName) {
    // Order byte 2, past the song length, names pattern 2, and three patterns are stored. Cutting
    // 300 of the 1400 sample bytes leaves sample "a" whole and 500 bytes of sample "b".
    ModImageBuilder mod;
    mod.songLength = 1;
    mod.orders[2] = 2;
    mod.AddPatterns(3);
    for (size_t p = 0; p < 3; ++p) mod.SetCell(p, 5, 0, 0x01, 0xAC, 0x1F, static_cast<uint8_t>(p));
    mod.AddSample(1, "a", RampBytes(600, 1));
    mod.AddSample(2, "b", RampBytes(800, 2));
    std::vector<uint8_t> bytes = mod.Build();
    bytes.resize(bytes.size() - 300);
    std::string error;
    const auto song = Load(bytes, error);
    ASSERT_TRUE(song) << error;
    ASSERT_EQ(song->patterns.size(), 3u);
    EXPECT_EQ(song->patterns[2].rows[5].cells[0].param, 2);
    EXPECT_EQ(song->instruments[0].samples[0].data, Widened(RampBytes(600, 1)));
    const std::vector<int8_t> b = RampBytes(800, 2);
    EXPECT_EQ(song->instruments[1].samples[0].data, Widened({b.begin(), b.begin() + 500}));
}

// ---------------------------------------------------------------------------
// 15-sample Soundtracker modules, other formats, samples cut short

// A 4-channel song with 15 samples, 3 patterns and notes in every pattern.
ModImageBuilder FifteenSampleSong() {
    ModImageBuilder mod;
    mod.title = "old song";
    mod.songLength = 4;
    mod.restart = 0x78;
    mod.orders[0] = 0;
    mod.orders[1] = 2;
    mod.orders[2] = 1;
    mod.orders[3] = 2;
    mod.AddPatterns(3);
    for (size_t p = 0; p < 3; ++p) {
        // Every fifth row gets period 428 on channel r % 4. Byte 2's high nibble makes instrument
        // 1, and its low nibble gives effects C, D and E for patterns 0, 1 and 2.
        for (size_t r = 0; r < 64; r += 5) mod.SetCell(p, r, r % 4, 0x01, 0xAC, static_cast<uint8_t>(0x1C + p), 0x20);
    }
    for (int n = 1; n <= 15; ++n) {
        // Sample n is 20 + 2n bytes long with volume 4n, so lengths run from 22 to 50 and volumes
        // stay at most 60.
        mod.AddSample(n, "st-" + std::to_string(n), RampBytes(static_cast<size_t>(20 + 2 * n), n));
        mod.samples[static_cast<size_t>(n - 1)].volume = static_cast<uint8_t>(4 * n);
    }
    mod.samples[2].loopStartWords = 2;
    mod.samples[2].loopLengthWords = 6;
    for (size_t i = 15; i < 31; ++i) mod.samples[i].volume = 0;  // blank, as an empty slot is written
    return mod;
}

TEST(ModReader, LoadsFifteenSampleModules) {
    const std::vector<uint8_t> mk = FifteenSampleSong().Build();
    const std::vector<uint8_t> old = SoundtrackerLayoutOf(mk, 3);
    // The 600-byte header is 20 + 15 x 30 + 130, and the 15 samples total 22 + 24 + ... + 50 = 540
    // bytes.
    ASSERT_EQ(old.size(), 600u + 3 * 1024 + 540);  // samples of 22, 24, ... 50 bytes
    std::string error;
    std::string notice;
    // The notice pointer receives the message that the module will be saved in another layout.
    const auto song = LoadModFromMemory(old.data(), old.size(), error, &notice);
    ASSERT_TRUE(song) << error;
    EXPECT_EQ(notice, "Old 15-sample module: it is saved as a 31-sample M.K. file");
    const auto reference = Load(mk, error);
    ASSERT_TRUE(reference) << error;

    EXPECT_EQ(song->title, "old song");
    // A file without a tag reports an empty format tag.
    EXPECT_EQ(song->formatTag, "");
    EXPECT_EQ(song->numChannels, 4);
    EXPECT_EQ(song->restartPosition, 0x78);
    EXPECT_EQ(song->orders, (std::vector<uint8_t>{0, 2, 1, 2}));
    ASSERT_EQ(song->patterns.size(), 3u);
    for (size_t p = 0; p < 3; ++p) {
        for (size_t r = 0; r < 64; ++r) {
            for (size_t c = 0; c < 4; ++c) {
                const Cell& a = song->patterns[p].rows[r].cells[c];
                const Cell& b = reference->patterns[p].rows[r].cells[c];
                ASSERT_TRUE(a.note == b.note && a.instrument == b.instrument && a.effect == b.effect &&
                            a.param == b.param);
            }
        }
    }
    ASSERT_EQ(song->instruments.size(), 31u);
    for (size_t i = 0; i < 15; ++i) {
        const Sample& s = song->instruments[i].samples.at(0);
        const Sample& r = reference->instruments[i].samples.at(0);
        EXPECT_EQ(s.name, r.name);
        EXPECT_EQ(s.data, r.data) << i;
        EXPECT_EQ(s.volume, r.volume);
        EXPECT_EQ(s.loopEnabled, r.loopEnabled);
        EXPECT_EQ(s.loopEnd, r.loopEnd);
    }
    // Slots 16-31 read like the blank slots the song is saved with.
    for (size_t i = 15; i < 31; ++i) {
        ASSERT_EQ(song->instruments[i].samples.size(), 1u);
        const Sample& s = song->instruments[i].samples[0];
        const Sample& r = reference->instruments[i].samples.at(0);
        EXPECT_TRUE(s.data.empty());
        EXPECT_EQ(s.name, "");
        EXPECT_EQ(s.volume, r.volume);
        EXPECT_EQ(s.finetune, r.finetune);
        EXPECT_EQ(s.loopEnabled, r.loopEnabled);
    }

    // Saved, it is the 31-sample M.K. file of the same song.
    std::vector<uint8_t> saved;
    // Writing the loaded song back out gives exactly the 31-sample image, which shows that nothing
    // from the 15-sample layout is kept.
    ASSERT_TRUE(modloader::BuildModImage(*song, saved, error));
    EXPECT_EQ(saved, mk);
}

// A file without a tag is read as a 15-sample module only when its header
// is plausible; otherwise it keeps the tag message.
TEST(ModReader, ImplausibleFifteenSampleHeadersAreRefused) {
    // In the 15-sample layout, sample header i starts at 20 + 30i with the volume at +25. The song
    // length is at 470, the orders start at 472 and the patterns at 600.
    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&);
    };
    // Order byte 100 lies past the song length of 4, yet 128 there still refuses the file. Sample
    // 1's length high byte 0x40 declares far more words than the file holds.
    const Case cases[] = {
        {"a volume above 64", [](std::vector<uint8_t>& f) { f[20 + 30 * 6 + 25] = 65; }},
        {"song length 0", [](std::vector<uint8_t>& f) { f[470] = 0; }},
        {"song length above 128", [](std::vector<uint8_t>& f) { f[470] = 129; }},
        {"an order byte of 128", [](std::vector<uint8_t>& f) { f[472 + 100] = 128; }},
        {"a named pattern beyond the file", [](std::vector<uint8_t>& f) { f[472 + 1] = 9; }},
        {"sample data cut short", [](std::vector<uint8_t>& f) { f.pop_back(); }},
        {"a sample length beyond the file", [](std::vector<uint8_t>& f) { f[20 + 22] = 0x40; }},
        {"a period no tracker writes", [](std::vector<uint8_t>& f) { f[600 + 4 * 5] = 0x0F; }},
    };
    const std::vector<uint8_t> good = SoundtrackerLayoutOf(FifteenSampleSong().Build(), 3);
    std::string error;
    ASSERT_TRUE(Load(good, error)) << error;
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        error.clear();
        EXPECT_FALSE(Load(bytes, error)) << c.what;
        // rfind with position 0 tests that the error starts with the tag message.
        EXPECT_EQ(error.rfind("Unrecognized format tag: '", 0), 0u) << c.what << ": " << error;
    }
}

// XM and IT are found by a signature at offset 0 and S3M by "SCRM" at offset 44. The 60- and
// 48-byte cases show that they are named before the 1084-byte size check. The filler is 0x11.
TEST(ModReader, NamesOtherModuleFormats) {
    struct Case {
        size_t at;
        std::string signature;
        size_t size;
        const char* message;
    };
    const Case cases[] = {
        {0, "Extended Module: ", 3000, "This file is an XM (FastTracker 2) module, not a MOD"},
        {0, "Extended Module: ", 60, "This file is an XM (FastTracker 2) module, not a MOD"},
        {0, "IMPM", 3000, "This file is an IT (Impulse Tracker) module, not a MOD"},
        {44, "SCRM", 3000, "This file is an S3M (Scream Tracker 3) module, not a MOD"},
        {44, "SCRM", 48, "This file is an S3M (Scream Tracker 3) module, not a MOD"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.size, 0x11);
        std::copy(c.signature.begin(), c.signature.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.at));
        std::string error;
        EXPECT_FALSE(Load(bytes, error));
        EXPECT_EQ(error, c.message) << c.signature << " " << c.size;
    }
    // A signature cut off by the end of the file is none.
    std::vector<uint8_t> near(47, 0);
    // Only "SCR" is copied, into bytes 44 to 46. The fourth signature byte would be at 47, past
    // the end of the 47-byte file, so the size message wins.
    std::copy_n("SCRM", 3, near.begin() + 44);
    std::string error;
    EXPECT_FALSE(Load(near, error));
    EXPECT_EQ(error, "File too small for MOD header (size=47)");

    // A MOD whose title happens to start like another format is a MOD.
    ModImageBuilder mod;
    // The image has a valid M.K. tag, so a title that starts with "IMPM" does not make it an IT
    // module.
    mod.title = "IMPM and friends";
    mod.AddPatterns(1);
    const auto song = Load(mod.Build(), error);
    ASSERT_TRUE(song) << error;
    EXPECT_EQ(song->title, "IMPM and friends");
}

// The full sample area is 30 x 100 = 3000 bytes, since slot 10 is empty. Keeping 437 bytes ends
// inside sample 5, so samples 5 to 31 except slot 10 are cut short: 26. Keeping 2900 bytes loses
// only sample 31. An empty slot is never counted, and the wording switches between "sample is" and
// "samples are".
TEST(ModReader, CountsSamplesCutShort) {
    struct Case {
        const char* what;
        size_t keptSampleBytes;  // of 31 samples of 100 bytes, sample 10 empty
        const char* notice;
    };
    const Case cases[] = {
        {"complete", 3000, ""},
        {"one byte missing", 2999, "The file ends early: 1 sample is cut short"},
        {"ends inside sample 5", 437, "The file ends early: 26 samples are cut short"},
        {"ends where sample 31 starts", 2900, "The file ends early: 1 sample is cut short"},
        {"no sample data", 0, "The file ends early: 30 samples are cut short"},
    };
    ModImageBuilder mod;
    mod.AddPatterns(1);
    for (int n = 1; n <= 31; ++n) {
        if (n != 10) mod.AddSample(n, "s", RampBytes(100, n));
    }
    const std::vector<uint8_t> full = mod.Build();
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(full.begin(),
                                   full.begin() + 1084 + 1024 + static_cast<std::ptrdiff_t>(c.keptSampleBytes));
        std::string error = "untouched";
        // The notice starts non-empty, so the "complete" case shows that the reader clears it when
        // nothing is cut.
        std::string notice = "old";
        EXPECT_TRUE(LoadModFromMemory(bytes.data(), bytes.size(), error, &notice)) << c.what;
        EXPECT_EQ(error, "untouched");
        EXPECT_EQ(notice, c.notice) << c.what;
    }
}

}  // namespace
