/*
 * Builds a whole mono 16-bit AIFF file in memory and hands it to fileio::SaveFile in one write.
 * The FORM header starts with a zero size, then gets the COMM chunk, MARK and INST chunks when the
 * sample loops, a NAME chunk, and SSND with the sample frames. The size is patched into the header
 * at the end, once every chunk is known.
 */
#include "formats/aiff_sample.h"

#include <cstdint>
#include <vector>

#include "formats/file_io.h"

namespace aiffsample {
namespace {

// Writes the low `bytes` bytes of v, most significant first: PutBe(out, 0x1234, 2) gives 0x12,
// 0x34.
void PutBe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A whole number of hertz as the 80-bit extended float AIFF stores rates in.
void PutExtended(std::vector<uint8_t>& out, uint32_t value) {
    if (value == 0) {
        out.insert(out.end(), 10, 0);
        return;
    }
    // Finds the highest set bit. For 44100 that is bit 15, so the stored exponent is 16383 + 15 =
    // 16398, and the mantissa is 44100 shifted so that bit sits at the top.
    int exponent = 31;
    while ((value >> exponent) == 0) --exponent;
    PutBe(out, 16383u + static_cast<uint32_t>(exponent), 2);
    PutBe(out, static_cast<uint64_t>(value) << (63 - exponent), 8);
}

void PutChunk(std::vector<uint8_t>& image, const char* id, const std::vector<uint8_t>& body) {
    image.insert(image.end(), id, id + 4);
    PutBe(image, body.size(), 4);
    image.insert(image.end(), body.begin(), body.end());
    // The pad byte keeps every chunk at an even offset; the size written does not count it.
    if (body.size() % 2 != 0) image.push_back(0);
}

}  // namespace

bool SaveSampleAsAiff(const Sample& sample, int rate, const std::string& path, std::string& error) {
    if (sample.data.empty()) {
        error = "Sample has no audio data";
        return false;
    }
    const auto frames = static_cast<uint32_t>(sample.data.size());
    std::vector<uint8_t> image = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'F'};

    std::vector<uint8_t> comm;
    PutBe(comm, 1, 2);  // channels
    PutBe(comm, frames, 4);
    PutBe(comm, 16, 2);  // bits
    PutExtended(comm, static_cast<uint32_t>(rate));
    PutChunk(image, "COMM", comm);

    // A loop is stored only when SampleLoops reports one and its end lies within the frames
    // written.
    const bool loops = SampleLoops(sample) && sample.loopEnd <= frames;
    if (loops) {
        // Two markers, the loop's start and end, each with an empty name.
        std::vector<uint8_t> mark;
        PutBe(mark, 2, 2);
        for (const auto& [id, position] : {std::pair<int, uint32_t>{1, sample.loopStart}, {2, sample.loopEnd}}) {
            PutBe(mark, static_cast<uint64_t>(id), 2);
            PutBe(mark, position, 4);
            mark.push_back(0);  // name length
            mark.push_back(0);  // pad to even
        }
        PutChunk(image, "MARK", mark);
        std::vector<uint8_t> inst = {60, 0, 0, 127, 1, 127};  // base note, detune, notes, velocities
        PutBe(inst, 0, 2);                                    // gain
        // Sustain loop in forward mode, beginning at marker 1 and ending at marker 2, the two
        // marker ids written above.
        PutBe(inst, 1, 2);                                    // sustain loop: forward
        PutBe(inst, 1, 2);
        PutBe(inst, 2, 2);
        PutBe(inst, 0, 2);  // release loop: none
        PutBe(inst, 0, 2);
        PutBe(inst, 0, 2);
        PutChunk(image, "INST", inst);
    }
    if (!sample.name.empty()) PutChunk(image, "NAME", std::vector<uint8_t>(sample.name.begin(), sample.name.end()));

    std::vector<uint8_t> ssnd;
    ssnd.reserve(8 + 2 * static_cast<size_t>(frames));
    PutBe(ssnd, 0, 4);  // offset
    PutBe(ssnd, 0, 4);  // block size
    // The cast to uint16_t keeps the two's-complement bits, so negative samples come out as the
    // right big-endian bytes.
    for (const int16_t v : sample.data) PutBe(ssnd, static_cast<uint16_t>(v), 2);
    PutChunk(image, "SSND", ssnd);

    // The FORM size counts everything after its own 8-byte header, the 'AIFF' type included.
    const auto formSize = static_cast<uint32_t>(image.size() - 8);
    for (int i = 0; i < 4; ++i) image[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(formSize >> (24 - 8 * i));
    return fileio::SaveFile(path, image.data(), image.size(), "Write error while saving " + path, error);
}

}  // namespace aiffsample
