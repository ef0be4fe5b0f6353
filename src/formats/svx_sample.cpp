/*
 * Reads and writes IFF 8SVX sound held whole in memory. DecodeSvx walks the chunks after the
 * 12-byte FORM header, keeps the first VHDR and BODY, and decodes the first octave, plain or
 * Fibonacci-delta packed, into floats scaled by 2^-7, with the repeat part as the loop and the
 * Fixed volume scaled to 0..64. SaveSampleAsSvx builds the whole file image (VHDR, NAME when the
 * sample has one, BODY), fills in the FORM size last and hands the image to fileio::SaveFile.
 */
#include "formats/svx_sample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "formats/file_io.h"
#include "formats/sound_import.h"

namespace svxsample {
namespace {

// IFF stores every size and field big-endian, the most significant byte first.
uint32_t Be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void PutBe16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

bool IdIs(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

constexpr size_t kVhdrBytes = 20;
// A 16.16 fixed-point value, so 0x10000 is full volume and 0x8000 half.
constexpr uint32_t kUnityVolume = 0x10000;  // a Fixed 1.0

// Fibonacci-delta packing: each nibble picks a step from this table, added
// to the running value; the body's second byte is the starting value.
constexpr int8_t kFibonacciSteps[16] = {-34, -21, -13, -8, -5, -3, -2, -1, 0, 1, 2, 3, 5, 8, 13, 21};

}  // namespace

bool LooksLikeSvx(const uint8_t* data, size_t size) {
    return size >= 12 && IdIs(data, "FORM") && IdIs(data + 8, "8SVX");
}

std::optional<DecodedSound> DecodeSvx(const uint8_t* data, size_t size, double targetRate, std::string& error) {
    auto fail = [&error](std::string message) -> std::optional<DecodedSound> {
        error = std::move(message);
        return std::nullopt;
    };
    if (!LooksLikeSvx(data, size)) return fail("Not an IFF 8SVX file");

    const uint8_t* header = nullptr;
    const uint8_t* body = nullptr;
    size_t bodyBytes = 0;
    size_t pos = 12;
    // pos never passes size, since a skip beyond the end sets it to size, so the subtraction
    // cannot wrap; a trailing piece shorter than a chunk header ends the walk.
    while (size - pos >= 8) {
        const uint8_t* id = data + pos;
        const uint32_t chunkSize = Be32(data + pos + 4);
        pos += 8;
        const size_t left = size - pos;
        // Only the first VHDR counts, and it must hold all 20 bytes, whereas a BODY cut short
        // keeps whatever bytes are there.
        if (header == nullptr && IdIs(id, "VHDR")) {
            if (chunkSize < kVhdrBytes || chunkSize > left) return fail("Malformed 'VHDR' chunk");
            header = data + pos;
        } else if (body == nullptr && IdIs(id, "BODY")) {
            body = data + pos;
            bodyBytes = std::min<size_t>(chunkSize, left);  // a file cut short keeps what it has
        }
        // Taken in 64 bits because a size of 0xFFFFFFFF plus its pad byte does not fit in 32; a
        // skip reaching the end stops the walk.
        const uint64_t advance = static_cast<uint64_t>(chunkSize) + (chunkSize & 1u);
        pos = advance >= left ? size : pos + static_cast<size_t>(advance);
    }
    if (header == nullptr) return fail("Missing 'VHDR' chunk");
    if (body == nullptr) return fail("Missing 'BODY' chunk");

    // VHDR layout: one-shot length at 0, repeat length at 4, samples per high cycle at 8 (not
    // read), rate at 12, octave count at 14, compression at 15, volume at 16.
    const uint32_t oneShot = Be32(header);
    const uint32_t repeat = Be32(header + 4);
    const uint16_t rate = Be16(header + 12);
    const uint8_t compression = header[15];
    const uint32_t volume = Be32(header + 16);
    if (rate == 0) return fail("Invalid sample rate (0)");
    if (compression > 1) return fail("Unsupported 8SVX compression (" + std::to_string(compression) + ")");

    // Packed bodies hold two frames a byte after two bytes of start.
    const uint64_t available = compression == 1 ? (bodyBytes >= 2 ? (bodyBytes - 2) * 2 : 0) : bodyBytes;
    // The first octave: the one-shot and repeat parts, when the body holds them.
    const uint64_t firstOctave = static_cast<uint64_t>(oneShot) + repeat;
    // Suppose one-shot is 1000, repeat is 500 and the body is 2000 plain bytes: 1500 frames are
    // read. If one-shot plus repeat is 0 or exceeds the body, the whole body is read. A 10-byte
    // packed body gives 16 frames.
    const uint64_t frames = (firstOctave > 0 && firstOctave <= available) ? firstOctave : available;
    if (frames == 0) return fail("Audio data is empty or shorter than one frame");
    // The length is checked before anything is allocated.
    if (!soundimport::CheckConvertedLength(frames, rate, targetRate, "8SVX", error)) return std::nullopt;

    DecodedSound sound;
    sound.channels = 1;
    sound.rate = rate;
    sound.values.resize(static_cast<size_t>(frames));
    if (compression == 0) {
        for (size_t i = 0; i < sound.values.size(); ++i) {
            sound.values[i] = static_cast<float>(static_cast<int8_t>(body[i])) * 0x1p-7f;
        }
    } else {
        // body[0] is skipped. Each frame takes one nibble, the high one first. With a start value
        // of 0 and a byte of 0x9F, the frames are 1 (step +1), then 22 (step +21). Sums wrap
        // modulo 256 through the casts.
        int value = static_cast<int8_t>(body[1]);
        for (size_t i = 0; i < sound.values.size(); ++i) {
            const uint8_t byte = body[2 + i / 2];
            const int nibble = (i % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
            value = static_cast<int8_t>(static_cast<uint8_t>(value + kFibonacciSteps[nibble]));
            sound.values[i] = static_cast<float>(value) * 0x1p-7f;
        }
    }
    // A repeat of zero, or a loop reaching past the frames read, leaves the sound without a loop.
    if (repeat > 0 && static_cast<uint64_t>(oneShot) + repeat <= frames) {
        sound.loop = true;
        sound.loopStart = oneShot;
        sound.loopEnd = static_cast<uint64_t>(oneShot) + repeat;
    }
    // Rounded to nearest: 0x10000 gives 64 and 0x8000 gives 32; anything above unity is held at
    // 64.
    const uint64_t scaled = (static_cast<uint64_t>(volume) * 64 + kUnityVolume / 2) / kUnityVolume;
    sound.volume = static_cast<uint8_t>(std::min<uint64_t>(scaled, 64));
    return sound;
}

bool SaveSampleAsSvx(const Sample& sample, int rate, const std::string& path, std::string& error) {
    if (sample.data.empty()) {
        error = "Sample has no audio data";
        return false;
    }
    // A loop ending past the data is dropped, and the whole sample is then written as one-shot.
    const bool loops = SampleLoops(sample) && sample.loopEnd <= sample.data.size();
    const uint32_t frames = loops ? sample.loopEnd : static_cast<uint32_t>(sample.data.size());
    const uint32_t oneShot = loops ? sample.loopStart : frames;
    const uint32_t repeat = loops ? sample.loopEnd - sample.loopStart : 0;

    std::vector<uint8_t> vhdr;
    PutBe32(vhdr, oneShot);
    PutBe32(vhdr, repeat);
    PutBe32(vhdr, 32);  // samples per high cycle: unused by players without octaves
    PutBe16(vhdr, static_cast<uint16_t>(rate));
    vhdr.push_back(1);  // one octave
    vhdr.push_back(0);  // not packed
    // Volume 64 becomes 0x10000 and 32 becomes 0x8000; higher volumes are held at 64.
    PutBe32(vhdr, static_cast<uint32_t>(std::min<int>(sample.volume, 64)) * kUnityVolume / 64);

    // The four zero bytes are the FORM size, which is filled in once every chunk has been added.
    std::vector<uint8_t> image = {'F', 'O', 'R', 'M', 0, 0, 0, 0, '8', 'S', 'V', 'X'};
    auto chunk = [&image](const char* id, const std::vector<uint8_t>& bytes) {
        image.insert(image.end(), id, id + 4);
        PutBe32(image, static_cast<uint32_t>(bytes.size()));
        image.insert(image.end(), bytes.begin(), bytes.end());
        // IFF pads a chunk to an even length, and the pad byte is not counted in the size field.
        if (bytes.size() % 2 != 0) image.push_back(0);
    };
    chunk("VHDR", vhdr);
    if (!sample.name.empty()) chunk("NAME", std::vector<uint8_t>(sample.name.begin(), sample.name.end()));
    std::vector<uint8_t> bodyBytes(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        // Rounded to the nearest 8-bit value.
        const long v = std::lround(static_cast<double>(sample.data[i]) / 256.0);
        // For example, 32767/256 rounds to 128 and is clamped to 127, while -32768 gives -128.
        bodyBytes[i] = static_cast<uint8_t>(static_cast<int8_t>(std::clamp<long>(v, -128, 127)));
    }
    chunk("BODY", bodyBytes);
    // The FORM size counts everything after its own 8-byte header, the "8SVX" tag included.
    const uint32_t formSize = static_cast<uint32_t>(image.size() - 8);
    for (int i = 0; i < 4; ++i) image[4 + i] = static_cast<uint8_t>(formSize >> (24 - 8 * i));
    return fileio::SaveFile(path, image.data(), image.size(), "Write error while saving " + path, error);
}

}  // namespace svxsample
