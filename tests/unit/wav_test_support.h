// WAV file images built byte by byte for the reader and writer tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace wavtest {

// Appends the low byte first, so 0x1234 becomes 0x34 then 0x12, whatever the host's byte order.
inline void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

// Appends four bytes from lowest to highest, so 16 becomes 10 00 00 00.
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// Reads a little-endian 16-bit value; v.at throws std::out_of_range if either byte lies past the
// end, so a wrong offset fails the test instead of reading past the buffer.
inline uint16_t Get16(const std::vector<uint8_t>& v, size_t at) {
    return static_cast<uint16_t>(v.at(at) | (v.at(at + 1) << 8));
}

// Joins two little-endian halves, low half first.
inline uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
    return static_cast<uint32_t>(Get16(v, at)) | (static_cast<uint32_t>(Get16(v, at + 2)) << 16);
}

// PCM bodies, little-endian.
inline std::vector<uint8_t> Pcm16(std::initializer_list<int16_t> values) {
    // The cast to uint16_t keeps the two's-complement bits, so -32768 is written as 0x00 0x80.
    std::vector<uint8_t> v;
    for (int16_t x : values) Put16(v, static_cast<uint16_t>(x));
    return v;
}

// Concatenates unit the given number of times; zero times or an empty unit gives an empty vector.
inline std::vector<uint8_t> Repeat(const std::vector<uint8_t>& unit, size_t times) {
    std::vector<uint8_t> v;
    v.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) v.insert(v.end(), unit.begin(), unit.end());
    return v;
}

// Copies the float's bit pattern with memcpy and writes it low byte first.
inline std::vector<uint8_t> FloatBytes(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    std::vector<uint8_t> v;
    Put32(v, bits);
    return v;
}

// Writes the low 32 bits before the high 32 bits, so the eight bytes are little-endian as a whole.
inline std::vector<uint8_t> DoubleBytes(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    std::vector<uint8_t> v;
    Put32(v, static_cast<uint32_t>(bits));
    Put32(v, static_cast<uint32_t>(bits >> 32));
    return v;
}

// A RIFF/WAVE file made of the chunks added, in order.
class WavBuilder {
public:
    // A chunk with its true size; a pad byte follows an odd-sized body.
    WavBuilder& Chunk(const char* id, const std::vector<uint8_t>& body) {
        // The size field counts only the body; the pad byte is not counted, so a 3-byte body is
        // described as 3 but takes 4 bytes.
        ChunkHeader(id, static_cast<uint32_t>(body.size()));
        chunks_.insert(chunks_.end(), body.begin(), body.end());
        if (body.size() % 2 != 0) chunks_.push_back(0);
        return *this;
    }
    // Only a chunk header, claiming any size.
    WavBuilder& ChunkHeader(const char* id, uint32_t size) {
        // Copies exactly four characters of id, so id needs at least four; no body follows unless
        // Raw adds one.
        chunks_.insert(chunks_.end(), id, id + 4);
        Put32(chunks_, size);
        return *this;
    }
    // Appends bytes with no chunk header, e.g. the body after a header-only chunk, or loose bytes.
    WavBuilder& Raw(const std::vector<uint8_t>& bytes) {
        chunks_.insert(chunks_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // A 16-byte 'fmt ' chunk.
    WavBuilder& Fmt(uint16_t code, uint16_t channels, uint32_t rate, uint16_t bits) {
        return Chunk("fmt ", FmtBody(code, channels, rate, bits));
    }
    // A 40-byte WAVE_FORMAT_EXTENSIBLE 'fmt ' chunk whose sub-format GUID
    // starts with subCode.
    WavBuilder& FmtExtensible(uint16_t subCode, uint16_t channels, uint32_t rate, uint16_t containerBits,
                              uint16_t validBits) {
        // Block align and byte rate come from the container width; validBits is stored separately
        // in the extension.
        std::vector<uint8_t> body = FmtBody(0xFFFE, channels, rate, containerBits);
        // 22 covers the valid bits (2), the mask (4) and the 16-byte GUID, so with the 16-byte
        // base the body is 40 bytes.
        Put16(body, 22);  // extension size
        Put16(body, validBits);
        Put32(body, channels == 1 ? 0x4 : 0x3);  // channel mask
        Put16(body, subCode);
        static const uint8_t kGuidRest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        body.insert(body.end(), kGuidRest, kGuidRest + 14);
        return Chunk("fmt ", body);
    }
    WavBuilder& Data(const std::vector<uint8_t>& body) { return Chunk("data", body); }

    // The RIFF size is every chunk byte plus the four of "WAVE": a 24-byte fmt chunk and a 12-byte
    // data chunk give 40.
    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> file{'R', 'I', 'F', 'F'};
        Put32(file, static_cast<uint32_t>(chunks_.size() + 4));
        file.insert(file.end(), {'W', 'A', 'V', 'E'});
        file.insert(file.end(), chunks_.begin(), chunks_.end());
        return file;
    }

    static std::vector<uint8_t> FmtBody(uint16_t code, uint16_t channels, uint32_t rate, uint16_t bits) {
        std::vector<uint8_t> body;
        // bits / 8 truncates, so 12 bits counts as one byte per channel; 16-bit stereo gives 4,
        // and a byte rate of 176400 at 44100 Hz.
        const uint16_t blockAlign = static_cast<uint16_t>(channels * (bits / 8));
        Put16(body, code);
        Put16(body, channels);
        Put32(body, rate);
        Put32(body, rate * blockAlign);
        Put16(body, blockAlign);
        Put16(body, bits);
        return body;
    }

private:
    // Everything that follows "WAVE", in the order it was added.
    std::vector<uint8_t> chunks_;
};

using ::ReadBytes;
using ::TempDir;
using ::WriteBytes;

}  // namespace wavtest
