// Builds MOD file images byte by byte for the reader and writer tests, so a
// fixture states exactly what is in the file.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ModSampleHeader {
    std::string name;  // up to 22 bytes, zero padded
    uint16_t lengthWords = 0;
    uint8_t finetune = 0;  // raw byte
    uint8_t volume = 64;   // raw byte
    uint16_t loopStartWords = 0;
    uint16_t loopLengthWords = 1;
};

struct ModImageBuilder {
    std::string title;  // up to 20 bytes, zero padded
    std::array<ModSampleHeader, 31> samples{};
    uint8_t songLength = 1;
    uint8_t restart = 0;
    std::array<uint8_t, 128> orders{};
    std::string tag = "M.K.";  // exactly 4 bytes
    int channels = 4;          // width of the pattern data made by AddPatterns
    std::vector<uint8_t> patternData;
    std::vector<uint8_t> sampleData;

    static constexpr size_t kHeaderSize = 1084;

    size_t PatternBytes() const { return static_cast<size_t>(channels) * 64 * 4; }

    // Appends count empty patterns of the builder's channel count.
    void AddPatterns(size_t count) { patternData.resize(patternData.size() + count * PatternBytes(), 0); }

    void SetCell(size_t pattern, size_t row, size_t channel, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
        const size_t at = pattern * PatternBytes() + (row * static_cast<size_t>(channels) + channel) * 4;
        if (patternData.size() < at + 4) patternData.resize(at + 4, 0);
        patternData[at] = b0;
        patternData[at + 1] = b1;
        patternData[at + 2] = b2;
        patternData[at + 3] = b3;
    }

    // Declares sample n (1-based) with the given bytes and appends them.
    void AddSample(int n, const std::string& name, const std::vector<int8_t>& bytes) {
        ModSampleHeader& h = samples[static_cast<size_t>(n - 1)];
        h.name = name;
        h.lengthWords = static_cast<uint16_t>(bytes.size() / 2);
        for (int8_t b : bytes) sampleData.push_back(static_cast<uint8_t>(b));
    }

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> out;
        auto padded = [&out](const std::string& s, size_t width) {
            for (size_t i = 0; i < width; ++i) out.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
        };
        auto be16 = [&out](uint16_t v) {
            out.push_back(static_cast<uint8_t>(v >> 8));
            out.push_back(static_cast<uint8_t>(v & 0xFF));
        };
        padded(title, 20);
        for (const ModSampleHeader& h : samples) {
            padded(h.name, 22);
            be16(h.lengthWords);
            out.push_back(h.finetune);
            out.push_back(h.volume);
            be16(h.loopStartWords);
            be16(h.loopLengthWords);
        }
        out.push_back(songLength);
        out.push_back(restart);
        out.insert(out.end(), orders.begin(), orders.end());
        padded(tag, 4);
        out.insert(out.end(), patternData.begin(), patternData.end());
        out.insert(out.end(), sampleData.begin(), sampleData.end());
        return out;
    }
};

// Sample bytes that never look like pattern cells by accident.
inline std::vector<int8_t> RampBytes(size_t count, int seed = 0) {
    std::vector<int8_t> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = static_cast<int8_t>(static_cast<int>(i * 37 + static_cast<size_t>(seed) * 11 + 0x90));
    return v;
}

// The same song in the 15-sample Soundtracker layout: the title, the first 15
// sample headers, song length, restart byte and order table, no tag, then the
// patterns (4 channels) and the data of the first 15 samples.
inline std::vector<uint8_t> SoundtrackerLayoutOf(const std::vector<uint8_t>& mod, size_t patterns) {
    std::vector<uint8_t> out(mod.begin(), mod.begin() + 20 + 15 * 30);
    out.insert(out.end(), mod.begin() + 950, mod.begin() + 1080);
    const size_t patternEnd = 1084 + patterns * 1024;
    out.insert(out.end(), mod.begin() + 1084, mod.begin() + static_cast<std::ptrdiff_t>(patternEnd));
    size_t dataBytes = 0;
    for (size_t i = 0; i < 15; ++i) {
        const size_t at = 20 + 30 * i + 22;
        dataBytes += 2 * static_cast<size_t>((mod[at] << 8) | mod[at + 1]);
    }
    out.insert(out.end(), mod.begin() + static_cast<std::ptrdiff_t>(patternEnd),
               mod.begin() + static_cast<std::ptrdiff_t>(patternEnd + dataBytes));
    return out;
}
