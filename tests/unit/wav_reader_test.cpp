/*
 * Tests the WAV reader in both of its forms: the in-memory loader, fed files that WavBuilder puts
 * together chunk by chunk, and the path loader, fed files in a temporary directory. Most tests are
 * tables of cases, each run under SCOPED_TRACE so a failure names its case. Together they cover
 * every error message, the conversion of each PCM and float encoding to 16-bit values, the mixdown
 * of channels, the walk over RIFF chunks, resampling to 8287 Hz with its even lengths and its
 * 131070 limit, non-finite floats, sample naming and the fields of a new sample. One test reads in
 * a forked child under an address-space cap, to show that size fields far beyond the file's end
 * cause no large allocation.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/wav_sample.h"
#include "wav_test_support.h"

namespace {

using wavsample::LoadWavAsSample;
using wavsample::LoadWavFromMemory;
using wavtest::Pcm16;
using wavtest::Repeat;
using wavtest::WavBuilder;

// Passes the vector's bytes and a fixed name to the in-memory loader; the error text comes back
// through the reference, and only the naming test looks at the name.
std::optional<Sample> Load(const std::vector<uint8_t>& file, std::string& error) {
    return LoadWavFromMemory(file.data(), file.size(), "test.wav", error);
}

// A mono 16-bit file of silence at the given rate.
std::vector<uint8_t> Silence16(uint32_t rate, size_t frames) {
    // Mono 16-bit takes two bytes per frame, so frames * 2 zero bytes give that many silent
    // frames.
    return WavBuilder().Fmt(1, 1, rate, 16).Data(std::vector<uint8_t>(frames * 2, 0)).Build();
}

// Every message, each from the smallest file that reaches it.
TEST(WavReader, EveryFailureHasItsMessage) {
    // A single 16-bit zero: two bytes, the smallest data that holds a whole mono frame.
    const std::vector<uint8_t> oneFrame = Pcm16({0});
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::string message;
    };
    // Cut to 11 bytes, one short of the 12 that "RIFF", the size field and the form type need.
    std::vector<uint8_t> shortHeader = WavBuilder().Fmt(1, 1, 8287, 16).Data(oneFrame).Build();
    shortHeader.resize(11);
    // Byte 3 turns the "RIFF" tag into "RIFX", the big-endian form, which the reader turns down.
    std::vector<uint8_t> rifx = WavBuilder().Fmt(1, 1, 8287, 16).Data(oneFrame).Build();
    rifx[3] = 'X';
    // Bytes 8 to 11 hold the form type; "AVI " is still RIFF but not WAVE.
    std::vector<uint8_t> avi = WavBuilder().Fmt(1, 1, 8287, 16).Data(oneFrame).Build();
    std::memcpy(&avi[8], "AVI ", 4);
    // 131071 frames at the reference rate stay 131071, and the message reports 131072, one past
    // the odd count, as the even-length rounding of the resampling test also shows.
    const std::string tooLong =
        "Sample too long after resampling (131072 bytes, MOD format allows max 131070 bytes / ~15s). "
        "Try a shorter WAV file.";

    // Each file stops at the first check it fails. So "fmt only" and "fmt with 0 channels but no
    // data" show that a missing data chunk is reported before the fmt values are checked, and "0
    // channels" shows that the channel count is checked before the rate.
    const std::vector<Case> cases = {
        {"empty file", {}, "Not a valid RIFF/WAVE file"},
        {"11 bytes", shortHeader, "Not a valid RIFF/WAVE file"},
        {"RIFX", rifx, "Not a valid RIFF/WAVE file"},
        {"AVI form", avi, "Not a valid RIFF/WAVE file"},
        {"fmt of 14 bytes", WavBuilder().Chunk("fmt ", std::vector<uint8_t>(14, 0)).Data(oneFrame).Build(),
         "Malformed 'fmt ' chunk"},
        {"fmt body cut short", WavBuilder().ChunkHeader("fmt ", 16).Raw(std::vector<uint8_t>(10, 0)).Build(),
         "Truncated 'fmt ' chunk"},
        {"fmt claiming 4 GiB", WavBuilder().ChunkHeader("fmt ", 0xFFFFFFFF).Raw(std::vector<uint8_t>(20, 0)).Build(),
         "Truncated 'fmt ' chunk"},
        {"extensible in 18 bytes",
         [] {
             // A WAVE_FORMAT_EXTENSIBLE tag with a body of 18 bytes: two more than the plain fmt,
             // far short of the extension that holds the sub-format.
             auto body = WavBuilder::FmtBody(0xFFFE, 1, 8287, 16);
             body.insert(body.end(), {0, 0});
             return WavBuilder().Chunk("fmt ", body).Data(Pcm16({0})).Build();
         }(),
         "Malformed WAVE_FORMAT_EXTENSIBLE 'fmt ' chunk"},
        {"data cut short",
         WavBuilder().Fmt(1, 1, 8287, 16).ChunkHeader("data", 100).Raw(std::vector<uint8_t>(50, 0)).Build(),
         "Truncated 'data' chunk"},
        {"data claiming 0xFFFFFFF0 bytes",
         WavBuilder().Fmt(1, 1, 8287, 16).ChunkHeader("data", 0xFFFFFFF0).Raw(oneFrame).Build(),
         "Truncated 'data' chunk"},
        {"no chunks", WavBuilder().Build(), "Missing 'fmt ' chunk"},
        {"data only", WavBuilder().Data(oneFrame).Build(), "Missing 'fmt ' chunk"},
        {"fmt only", WavBuilder().Fmt(1, 1, 8287, 16).Build(), "Missing 'data' chunk"},
        {"fmt with 0 channels but no data", WavBuilder().Fmt(1, 0, 8287, 16).Build(), "Missing 'data' chunk"},
        {"stray bytes too short for a chunk header",
         WavBuilder().Fmt(1, 1, 8287, 16).Raw({'d', 'a', 't', 'a', 2}).Build(), "Missing 'data' chunk"},
        // The size plus its pad byte is 2^32: a 32-bit sum would wrap to 0
        // and find the data chunk that really lies beyond the end.
        {"odd chunk claiming 0xFFFFFFFF bytes",
         WavBuilder().Fmt(1, 1, 8287, 16).ChunkHeader("LIST", 0xFFFFFFFF).Data(oneFrame).Build(),
         "Missing 'data' chunk"},
        {"0 channels", WavBuilder().Fmt(1, 0, 8287, 16).Data(oneFrame).Build(), "Invalid channel count (0)"},
        {"rate 0", WavBuilder().Fmt(1, 1, 0, 16).Data(oneFrame).Build(), "Invalid sample rate (0)"},
        {"rate 2^32 - 1", WavBuilder().Fmt(1, 1, 0xFFFFFFFF, 16).Data(oneFrame).Build(),
         "Invalid sample rate (4294967295)"},
        {"rate just beyond the other readers' limit", WavBuilder().Fmt(1, 1, 1536001, 16).Data(oneFrame).Build(),
         "Invalid sample rate (1536001)"},
        {"4-bit ADPCM", WavBuilder().Fmt(0x11, 1, 8287, 4).Data({0, 0}).Build(), "Unsupported bits-per-sample: 4"},
        {"empty data", WavBuilder().Fmt(1, 1, 8287, 16).Data({}).Build(),
         "Audio data is empty or shorter than one frame"},
        {"3 channels of 16 bits in 5 bytes", WavBuilder().Fmt(1, 3, 8287, 16).Data({1, 2, 3, 4, 5}).Build(),
         "Audio data is empty or shorter than one frame"},
        {"12-bit PCM", WavBuilder().Fmt(1, 1, 8287, 12).Data({0, 0}).Build(), "Unsupported PCM bit depth: 12"},
        {"40-bit PCM", WavBuilder().Fmt(1, 1, 8287, 40).Data({0, 0, 0, 0, 0}).Build(), "Unsupported PCM bit depth: 40"},
        {"16-bit float", WavBuilder().Fmt(3, 1, 8287, 16).Data({0, 0}).Build(), "Unsupported float bit depth: 16"},
        {"mu-law", WavBuilder().Fmt(7, 1, 8000, 8).Data({0x7F}).Build(),
         "Unsupported WAV encoding (format code 7) - only PCM and IEEE float are supported, not compressed formats."},
        {"extensible with an ADPCM sub-format", WavBuilder().FmtExtensible(2, 1, 8287, 16, 16).Data(oneFrame).Build(),
         "Unsupported WAV encoding (format code 2) - only PCM and IEEE float are supported, not compressed formats."},
        {"one frame at 44100 Hz", Silence16(44100, 1), "Resampling produced no data"},
        {"131071 frames at 8287 Hz", Silence16(8287, 131071), tooLong},
    };
    // The error string starts as "untouched", so each equality check also shows that the reader
    // wrote its message over it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Any text other than the expected message fails, including the preset one.
        std::string error = "untouched";
        EXPECT_FALSE(Load(c.file, error).has_value());
        EXPECT_EQ(error, c.message);
    }
}

// The three paths are a file that does not exist, a directory and an empty string, and the message
// must repeat each path as given.
TEST(WavReader, FileThatCannotBeOpened) {
    wavtest::TempDir dir;
    // dir.path().string() is a directory and so cannot be read as a file; the empty string names
    // no file at all.
    for (const std::string& path : {dir.File("missing.wav"), dir.path().string(), std::string()}) {
        std::string error;
        EXPECT_FALSE(LoadWavAsSample(path, error).has_value());
        EXPECT_EQ(error, "Cannot open file: " + path);
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCanCapAddressSpace = false;  // the sanitizer's shadow memory needs the address space
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
// Under these sanitizers the child is read without a cap, so the test checks only the message.
constexpr bool kCanCapAddressSpace = false;
#else
// Without a sanitizer the child can lower RLIMIT_AS.
constexpr bool kCanCapAddressSpace = true;
#endif
#else
// Compilers without __has_feature and without __SANITIZE_ADDRESS__ are taken to have no sanitizer.
constexpr bool kCanCapAddressSpace = true;
#endif

// Runs in a child process: caps the address space a few hundred MB above
// what the process uses, reads the file and exits with 0 when the reader
// gave the expected message. A reader that allocated what the size field
// claims would die of bad_alloc instead.
[[noreturn]] void ReadUnderAddressSpaceCap(const std::vector<uint8_t>& file, const std::string& expected) {
    // The first field of /proc/self/statm is the process's total size in pages; 256ull << 20 adds
    // 256 MiB on top of it. An allocation near the 0xFFFFFFF0 bytes the size fields claim would
    // then fail.
    if (kCanCapAddressSpace) {
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        // With 4096-byte pages and 50000 pages, for example, the cap is 204800000 + 268435456 =
        // 473235456 bytes.
        const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (256ull << 20);
        rlimit limit{};
        // Soft and hard limit are set alike, so the child cannot raise the cap again.
        limit.rlim_cur = cap;
        limit.rlim_max = cap;
        // Exit code 3 when statm gave nothing or setrlimit failed; EXPECT_EXIT wants 0, so a cap
        // that was never set fails the test rather than passing it unchecked.
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    }
    std::string error;
    // Only a refusal counts; a reader that returned a sample here gives exit code 1.
    const bool refused = !LoadWavFromMemory(file.data(), file.size(), "x.wav", error).has_value();
    // std::_Exit ends the child at once, without destructors or atexit handlers, so the exit code
    // reports nothing but this comparison.
    std::_Exit(refused && error == expected ? 0 : 1);
}

// A size field far beyond the file's end is found out before anything of
// that size is allocated.
TEST(WavReader, LyingSizeFieldsAllocateNothing) {
    // The data header claims 0xFFFFFFF0 bytes, but only four 16-bit values, 8 bytes, follow it.
    const auto data =
        WavBuilder().Fmt(1, 2, 44100, 16).ChunkHeader("data", 0xFFFFFFF0).Raw(Pcm16({1, 2, 3, 4})).Build();
    // EXPECT_EXIT runs the call in a child process; the empty pattern accepts any stderr output,
    // and only exit code 0 passes.
    EXPECT_EXIT(ReadUnderAddressSpaceCap(data, "Truncated 'data' chunk"), ::testing::ExitedWithCode(0), "");
    // The same for a fmt chunk that claims 0xFFFFFFF0 bytes and has only 40.
    const auto fmt = WavBuilder().ChunkHeader("fmt ", 0xFFFFFFF0).Raw(std::vector<uint8_t>(40, 0)).Build();
    EXPECT_EXIT(ReadUnderAddressSpaceCap(fmt, "Truncated 'fmt ' chunk"), ::testing::ExitedWithCode(0), "");
}

// One constant value per file, at the reference rate so that resampling
// leaves it alone.
TEST(WavReader, ConvertsEveryEncoding) {
    // NaN and the infinities have no place on the 16-bit scale; the table maps NaN to 0 and the
    // infinities to the ends of the scale.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        uint16_t code;
        uint16_t bits;
        std::vector<uint8_t> value;
        int16_t expected;
    };
    // Traced from the table: 8-bit is unsigned around 128, so 255 gives (255 - 128) * 256 = 32512.
    // 24-bit 0x400000 drops its low byte to give 0x4000 = 16384, and a low byte of 0x80 is exactly
    // one half, so it rounds up to 16385. Float and double are scaled by 32768, so 0.25 gives
    // 8192, and values beyond plus or minus 1.0 clip to 32767 or -32768.
    const std::vector<Case> cases = {
        {"8-bit 128", 1, 8, {128}, 0},
        {"8-bit 0", 1, 8, {0}, -32768},
        {"8-bit 255", 1, 8, {255}, 32512},
        {"16-bit 16384", 1, 16, Pcm16({16384}), 16384},
        {"16-bit -16384", 1, 16, Pcm16({-16384}), -16384},
        {"16-bit 32767", 1, 16, Pcm16({32767}), 32767},
        {"16-bit -32768", 1, 16, Pcm16({-32768}), -32768},
        {"24-bit 0x400000", 1, 24, {0x00, 0x00, 0x40}, 16384},
        {"24-bit -0x400000", 1, 24, {0x00, 0x00, 0xC0}, -16384},
        {"24-bit 0x400080 rounds up", 1, 24, {0x80, 0x00, 0x40}, 16385},
        {"24-bit -0x800000", 1, 24, {0x00, 0x00, 0x80}, -32768},
        {"32-bit 0x40000000", 1, 32, {0x00, 0x00, 0x00, 0x40}, 16384},
        {"32-bit -0x80000000", 1, 32, {0x00, 0x00, 0x00, 0x80}, -32768},
        {"float 0.25", 3, 32, wavtest::FloatBytes(0.25f), 8192},
        {"float 1.5", 3, 32, wavtest::FloatBytes(1.5f), 32767},
        {"float -2.0", 3, 32, wavtest::FloatBytes(-2.0f), -32768},
        {"float +inf", 3, 32, wavtest::FloatBytes(inf), 32767},
        {"float -inf", 3, 32, wavtest::FloatBytes(-inf), -32768},
        {"float NaN", 3, 32, wavtest::FloatBytes(nan), 0},
        {"double 0.5", 3, 64, wavtest::DoubleBytes(0.5), 16384},
        {"double -1.0", 3, 64, wavtest::DoubleBytes(-1.0), -32768},
        {"double 1e300", 3, 64, wavtest::DoubleBytes(1e300), 32767},
        {"double -1e300", 3, 64, wavtest::DoubleBytes(-1e300), -32768},
        {"double NaN", 3, 64, wavtest::DoubleBytes(std::nan("")), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // At 8287 Hz no resampling takes place, so ten copies of the value must come back as
        // exactly ten output frames.
        const auto file = WavBuilder().Fmt(c.code, 1, 8287, c.bits).Data(Repeat(c.value, 10)).Build();
        std::string error;
        const auto sample = Load(file, error);
        ASSERT_TRUE(sample.has_value()) << error;
        // The length is checked before the values, so a wrong length fails once instead of
        // comparing each frame.
        ASSERT_EQ(sample->data.size(), 10u);
        for (int16_t v : sample->data) EXPECT_EQ(v, c.expected);
    }
}

TEST(WavReader, MixesChannelsDownByTheirMean) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int16_t expected;
    };
    // One stereo float frame, +0.5 then -0.5, built by joining the bytes of the two channels.
    std::vector<uint8_t> halfAndMinusHalf = wavtest::FloatBytes(0.5f);
    const auto minusHalf = wavtest::FloatBytes(-0.5f);
    halfAndMinusHalf.insert(halfAndMinusHalf.end(), minusHalf.begin(), minusHalf.end());
    std::vector<uint8_t> infAndMinusInf = wavtest::FloatBytes(std::numeric_limits<float>::infinity());
    const auto minusInf = wavtest::FloatBytes(-std::numeric_limits<float>::infinity());
    infAndMinusInf.insert(infAndMinusInf.end(), minusInf.begin(), minusInf.end());
    // The expected values are integer means: (16384 + 0) / 2 = 8192 and (32767 + 32767 - 32768) /
    // 3 = 32766 / 3 = 10922. The infinities sum to NaN under IEEE rules and are still expected to
    // give silence.
    const std::vector<Case> cases = {
        {"float +0.5 / -0.5", WavBuilder().Fmt(3, 2, 8287, 32).Data(Repeat(halfAndMinusHalf, 8)).Build(), 0},
        {"16-bit 16384 / 0", WavBuilder().Fmt(1, 2, 8287, 16).Data(Repeat(Pcm16({16384, 0}), 8)).Build(), 8192},
        {"16-bit three channels",
         WavBuilder().Fmt(1, 3, 8287, 16).Data(Repeat(Pcm16({32767, 32767, -32768}), 8)).Build(), 10922},
        {"float +inf / -inf", WavBuilder().Fmt(3, 2, 8287, 32).Data(Repeat(infAndMinusInf, 8)).Build(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const auto sample = Load(c.file, error);
        ASSERT_TRUE(sample.has_value()) << error;
        ASSERT_EQ(sample->data.size(), 8u);
        for (int16_t v : sample->data) EXPECT_EQ(v, c.expected);
    }
}

TEST(WavReader, WalksPastOtherChunksInAnyOrder) {
    // A constant level: at 8287 Hz each output frame lies 1/60000 of a frame
    // before its source frame and would lean towards its neighbour otherwise.
    const std::vector<uint8_t> pcm = Pcm16({1000, 1000, 1000, 1000});
    // Any case that read the wrong chunk, or missed a pad byte, would give other values or another
    // count than these four.
    const std::vector<int16_t> expected = {1000, 1000, 1000, 1000};
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    // The wrong first fmt (stereo, 44100 Hz, 8-bit) and the wrong first data (six frames of 5)
    // would each change the result if they were used, so these cases show that the last fmt and
    // the last data chunk win.
    const std::vector<Case> cases = {
        {"LIST before fmt, odd chunk before data", WavBuilder()
                                                       .Chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T'})
                                                       .Fmt(1, 1, 8287, 16)
                                                       .Chunk("junk", {1, 2, 3})  // followed by its pad byte
                                                       .Data(pcm)
                                                       .Build()},
        {"data before fmt", WavBuilder().Data(pcm).Chunk("fact", {4, 0, 0, 0}).Fmt(1, 1, 8287, 16).Build()},
        {"a later fmt replaces an earlier one",
         WavBuilder().Fmt(1, 2, 44100, 8).Chunk("LIST", {}).Fmt(1, 1, 8287, 16).Data(pcm).Build()},
        {"a later data chunk replaces an earlier one",
         WavBuilder().Data(Pcm16({5, 5, 5, 5, 5, 5})).Data(pcm).Fmt(1, 1, 8287, 16).Build()},
        {"fmt longer than 16 bytes",
         [&] {
             // Three extra bytes make an odd fmt body of 19 bytes, so the walk must both ignore
             // the extra bytes and skip the pad byte to find data.
             auto body = WavBuilder::FmtBody(1, 1, 8287, 16);
             body.insert(body.end(), {0, 0, 9});
             return WavBuilder().Chunk("fmt ", body).Data(pcm).Build();
         }()},
        // Nothing after the two chunks is looked at.
        {"garbage after fmt and data",
         WavBuilder().Fmt(1, 1, 8287, 16).Data(pcm).ChunkHeader("fmt ", 2).ChunkHeader("data", 0xFFFFFFF0).Build()},
        {"pad byte of a last odd chunk missing",
         [&] {
             // A one-byte "note" chunk gets a pad byte; pop_back removes it, so the file ends one
             // byte before the chunk's padded end.
             auto file = WavBuilder().Fmt(1, 1, 8287, 16).Data(pcm).Chunk("note", {7}).Build();
             file.pop_back();
             return file;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const auto sample = Load(c.file, error);
        ASSERT_TRUE(sample.has_value()) << error;
        EXPECT_EQ(sample->data, expected);
    }
}

TEST(WavReader, OddSizedDataChunkDropsItsIncompleteFrame) {
    // Two whole 16-bit frames and one stray byte, then the pad byte.
    const auto file = WavBuilder().Fmt(1, 1, 8287, 16).Data({0x00, 0x40, 0x00, 0x40, 0x7F}).Build();
    std::string error;
    const auto sample = Load(file, error);
    ASSERT_TRUE(sample.has_value()) << error;
    // The result has two frames: an even count, so no rounding to an even length adds one.
    EXPECT_EQ(sample->data, (std::vector<int16_t>{16384, 16384}));
}

TEST(WavReader, ExtensibleFormatUsesItsSubFormat) {
    // -0.5 throughout, which also shows the sign is taken from the right bit.
    const std::vector<uint8_t> value24 = {0x00, 0x00, 0xC0};
    const std::vector<uint8_t> value24In32 = {0x00, 0x00, 0x00, 0xC0};  // low byte: padding
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    // In "24 bits in 32" the container is 32 bits with 24 valid bits: 0xC0000000 is read as a
    // 32-bit value and scales to -16384 like the plain 24-bit case. The stereo case checks that
    // the sub-format path also takes the mean of its channels.
    const std::vector<Case> cases = {
        {"plain 24-bit PCM", WavBuilder().Fmt(1, 1, 8287, 24).Data(Repeat(value24, 4)).Build()},
        {"extensible 24-bit PCM", WavBuilder().FmtExtensible(1, 1, 8287, 24, 24).Data(Repeat(value24, 4)).Build()},
        {"extensible 24 bits in 32",
         WavBuilder().FmtExtensible(1, 1, 8287, 32, 24).Data(Repeat(value24In32, 4)).Build()},
        {"extensible float",
         WavBuilder().FmtExtensible(3, 1, 8287, 32, 32).Data(Repeat(wavtest::FloatBytes(-0.5f), 4)).Build()},
        {"extensible stereo 16-bit",
         WavBuilder().FmtExtensible(1, 2, 8287, 16, 16).Data(Repeat(Pcm16({-16384, -16384}), 4)).Build()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const auto sample = Load(c.file, error);
        ASSERT_TRUE(sample.has_value()) << error;
        EXPECT_EQ(sample->data, (std::vector<int16_t>(4, -16384)));
    }
}

TEST(WavReader, ResamplesToTheReferenceRateInEvenLengths) {
    struct Case {
        uint32_t rate;
        size_t frames;
        // A length string is set only where expectedFrames is 0.
        size_t expectedFrames;  // 0: too long
        const char* tooLongLength;
    };
    // The expected lengths are the reader's own and come out somewhat above the plain rate ratio:
    // 16 frames at 1 Hz scale to 132592 but are reported as 132594. At 44100 Hz one second gives
    // 8288, 8287 rounded up to even. 22050 Hz with 348742 frames is the longest that still fits in
    // 131070.
    const std::vector<Case> cases = {
        {8287, 1000, 1000, nullptr},
        {8287, 100000, 100000, nullptr},
        {44100, 44100, 8288, nullptr},
        {44100, 6, 2, nullptr},
        {8287, 131070, 131070, nullptr},
        {8287, 131071, 0, "131072"},
        {16574, 4, 2, nullptr},
        {44100, 882000, 0, "165744"},
        {22050, 348742, 131070, nullptr},
        {22050, 348748, 0, "131072"},
        {1, 16, 0, "132594"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.frames) + " frames");
        std::string error;
        // Silence keeps the resampler's filter from bending the length checks through clipping.
        const auto sample = Load(Silence16(c.rate, c.frames), error);
        if (c.expectedFrames != 0) {
            ASSERT_TRUE(sample.has_value()) << error;
            EXPECT_EQ(sample->data.size(), c.expectedFrames);
        } else {
            EXPECT_FALSE(sample.has_value());
            EXPECT_EQ(error, std::string("Sample too long after resampling (") + c.tooLongLength +
                                 " bytes, MOD format allows max 131070 bytes / ~15s). Try a shorter WAV file.");
        }
    }
}

// NaN frames read as silence and infinities as a level far beyond full
// scale, also where the resampler's filter spreads them over their
// neighbours: the sample is what the same file with those values gives.
TEST(WavReader, NonFiniteFloatsResampleAsSilenceAndFarBeyondFullScale) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float odd;
        float standIn;
    };
    const std::vector<Case> cases = {{"NaN", nan, 0.0f}, {"+inf", inf, 65536.0f}, {"-inf", -inf, -65536.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 64 frames of 0.25 at 4144 Hz, close to half the reference rate, resample to 128 output
        // frames.
        std::vector<float> values(64, 0.25f);
        // Frame 30 lies well inside the data, so the filter spreads the odd value over neighbours
        // on both sides.
        values[30] = c.odd;
        std::vector<uint8_t> pcm;
        for (const float v : values) {
            const auto bytes = wavtest::FloatBytes(v);
            pcm.insert(pcm.end(), bytes.begin(), bytes.end());
        }
        std::string error;
        const auto odd = Load(WavBuilder().Fmt(3, 1, 4144, 32).Data(pcm).Build(), error);
        ASSERT_TRUE(odd.has_value()) << error;
        const auto standIn = wavtest::FloatBytes(c.standIn);
        std::copy(standIn.begin(), standIn.end(), pcm.begin() + 30 * 4);
        const auto expected = Load(WavBuilder().Fmt(3, 1, 4144, 32).Data(pcm).Build(), error);
        ASSERT_TRUE(expected.has_value()) << error;
        EXPECT_EQ(odd->data, expected->data);
        EXPECT_EQ(odd->data.size(), 128u);
    }
}

TEST(WavReader, NamesTheSampleAfterTheFile) {
    const auto file = WavBuilder().Fmt(1, 1, 8287, 16).Data(Pcm16({0, 0})).Build();
    struct Case {
        std::string path;
        std::string name;
    };
    // Names drop everything up to the last '/' or '\' and the extension after the last dot; a dot
    // in a directory name is not an extension. The long name is cut to its first 22 characters,
    // and ".wav" alone leaves an empty name.
    const std::vector<Case> cases = {
        {"C:\\x\\kick.drum.wav", "kick.drum"},
        {"snare", "snare"},
        {"/samples/abcdefghijklmnopqrstuvwxyz1234.wav", "abcdefghijklmnopqrstuv"},
        {"/samples/.wav", ""},
        {"/samples.old/hat", "hat"},
        {"mixed/dir\\tom.WAV", "tom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        // The path goes straight in as the name argument; no file is opened.
        const auto sample = LoadWavFromMemory(file.data(), file.size(), c.path, error);
        ASSERT_TRUE(sample.has_value()) << error;
        EXPECT_EQ(sample->name, c.name);
    }
}

TEST(WavReader, LoadsAFileIntoAFreshSample) {
    wavtest::TempDir dir;
    const std::string path = dir.File("Bass Drum.wav");
    wavtest::WriteBytes(path, WavBuilder().Fmt(1, 1, 8287, 16).Data(Pcm16({16384, 16384})).Build());
    // The error string is preset so the test can show that a successful load leaves it as it was.
    std::string error = "left alone";
    const auto sample = LoadWavAsSample(path, error);
    ASSERT_TRUE(sample.has_value()) << error;
    EXPECT_EQ(error, "left alone");
    // The name comes from the file name without its directory or ".wav", and keeps its space.
    EXPECT_EQ(sample->name, "Bass Drum");
    EXPECT_EQ(sample->data, (std::vector<int16_t>{16384, 16384}));
    // A freshly loaded sample has volume 64, finetune 0 and no loop; these fields are not read
    // from the WAV file.
    EXPECT_EQ(sample->volume, 64);
    EXPECT_EQ(sample->finetune, 0);
    EXPECT_FALSE(sample->loopEnabled);
    EXPECT_EQ(sample->loopStart, 0u);
    EXPECT_EQ(sample->loopEnd, 0u);
}

}  // namespace
