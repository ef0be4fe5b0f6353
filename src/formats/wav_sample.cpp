#include "formats/wav_sample.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "formats/sound_import.h"

namespace wavsample {
namespace {

// ---------------------------------------------------------------- reading

// The data size a program writing to a stream puts in the header, not
// knowing the length (sox writes this one).
constexpr uint32_t kStreamedDataSize = 0x7FFFF000u;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t Le64(const uint8_t* p) { return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

bool IdIs(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

enum class Encoding { kPcm8, kPcm16, kPcm24, kPcm32, kFloat32, kFloat64 };

// The nearest float, as an IEEE conversion rounds it, without relying on the
// conversion of an out-of-range double (which C++ leaves undefined).
float DoubleToFloat(double d) {
    constexpr double kMax = std::numeric_limits<float>::max();
    constexpr double kOverflow = 0x1.ffffffp127;  // halfway between FLT_MAX and 2^128
    if (std::isnan(d) || std::fabs(d) <= kMax) return static_cast<float>(d);
    if (std::fabs(d) < kOverflow) return static_cast<float>(std::copysign(kMax, d));
    return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

// One stored value as a float, nominally -1..1. Integer scales are exact
// powers of two; float data is taken as it is, unclamped.
float DecodeValue(Encoding encoding, const uint8_t* p) {
    switch (encoding) {
        case Encoding::kPcm8: return static_cast<float>(static_cast<int>(p[0]) - 128) * 0x1p-7f;
        case Encoding::kPcm16: return static_cast<float>(static_cast<int16_t>(Le16(p))) * 0x1p-15f;
        case Encoding::kPcm24: {
            int32_t s = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
            if (s & 0x800000) s -= 0x1000000;
            return static_cast<float>(s) * 0x1p-23f;
        }
        case Encoding::kPcm32: return static_cast<float>(static_cast<int32_t>(Le32(p))) * 0x1p-31f;
        case Encoding::kFloat32: return std::bit_cast<float>(Le32(p));
        case Encoding::kFloat64: return DoubleToFloat(std::bit_cast<double>(Le64(p)));
    }
    return 0.0f;
}

// Float files can hold NaN and infinities, which the resampler's filter
// would spread over their neighbours and the conversion to int16 could not
// handle. NaN counts as silence; anything beyond +-2^16, infinities
// included, counts as +-2^16: far beyond full scale, so it clips, yet small
// enough that every filtered value stays finite.
float TameLevel(float v) {
    constexpr float kLimit = 0x1p16f;
    if (std::isnan(v)) return 0.0f;
    return std::clamp(v, -kLimit, kLimit);
}

// ---------------------------------------------------------------- writing

// The largest PCM payload whose RIFF size (payload + 36) fits in 32 bits.
constexpr uint64_t kMaxPcmBytes = 0xFFFFFFFFull - 36;

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The canonical 44-byte header of a 16-bit PCM file holding dataBytes of PCM.
std::array<uint8_t, 44> BuildPcmWavHeader(uint16_t channels, uint32_t sampleRate, uint32_t dataBytes) {
    std::array<uint8_t, 44> h{};
    std::memcpy(&h[0], "RIFF", 4);
    PutLe32(&h[4], dataBytes + 36);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    PutLe32(&h[16], 16);
    PutLe16(&h[20], 1);
    PutLe16(&h[22], channels);
    PutLe32(&h[24], sampleRate);
    PutLe32(&h[28], sampleRate * channels * 2u);
    PutLe16(&h[32], static_cast<uint16_t>(channels * 2u));
    PutLe16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    PutLe32(&h[40], dataBytes);
    return h;
}

// Checks what goes into the header's fields; the first problem's message.
bool CheckPcmLayout(int channels, int sampleRate, uint64_t values, std::string& error) {
    if (channels < 1 || channels > 0xFFFF) {
        error = "Invalid channel count";
        return false;
    }
    // The byte rate must fit its 32-bit field too.
    if (sampleRate <= 0 || static_cast<uint64_t>(sampleRate) * static_cast<uint64_t>(channels) * 2 > 0xFFFFFFFFull) {
        error = "Invalid sample rate";
        return false;
    }
    if (values * 2 > kMaxPcmBytes) {
        error = "Audio data too long for a WAV file";
        return false;
    }
    return true;
}

// Values as little-endian bytes, whatever the host's byte order.
void EncodePcm(const int16_t* values, size_t count, uint8_t* out) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, values, count * 2);
    } else {
        for (size_t i = 0; i < count; ++i) PutLe16(out + 2 * i, static_cast<uint16_t>(values[i]));
    }
}

// A 'smpl' chunk holding one forward loop over [start, end) at sampleRate.
std::vector<uint8_t> BuildSamplerChunk(uint32_t sampleRate, uint32_t start, uint32_t end) {
    std::vector<uint8_t> chunk(8 + 36 + 24, 0);
    std::memcpy(chunk.data(), "smpl", 4);
    PutLe32(&chunk[4], 36 + 24);
    uint8_t* body = chunk.data() + 8;
    PutLe32(body + 8, static_cast<uint32_t>(1000000000.0 / sampleRate));  // nanoseconds per frame
    PutLe32(body + 12, 60);                                               // unity note: middle C
    PutLe32(body + 28, 1);                                                // one loop
    PutLe32(body + 36 + 8, start);
    PutLe32(body + 36 + 12, end - 1);  // the last frame played
    return chunk;
}

// Builds the whole file in memory and puts it in place of path; `extra` is
// a chunk placed after the data.
bool WritePcmWavFile(int channels, int sampleRate, const int16_t* values, size_t count, const std::string& path,
                     std::string& error, const std::vector<uint8_t>& extra = {}) {
    if (!CheckPcmLayout(channels, sampleRate, count + extra.size(), error)) return false;
    const uint32_t dataBytes = static_cast<uint32_t>(count * 2);
    auto header = BuildPcmWavHeader(static_cast<uint16_t>(channels), static_cast<uint32_t>(sampleRate), dataBytes);
    PutLe32(&header[4], dataBytes + 36 + static_cast<uint32_t>(extra.size()));
    std::vector<uint8_t> image(header.size() + dataBytes + extra.size());
    std::memcpy(image.data(), header.data(), header.size());
    EncodePcm(values, count, image.data() + header.size());
    if (!extra.empty()) std::memcpy(image.data() + header.size() + dataBytes, extra.data(), extra.size());
    return fileio::SaveFile(path, image.data(), image.size(), "Write error while saving " + path, error);
}

}  // namespace

std::optional<DecodedSound> DecodeWav(const uint8_t* data, size_t size, double targetRate, std::string& error,
                                      bool* unsupported) {
    auto fail = [&error](std::string message) -> std::optional<DecodedSound> {
        error = std::move(message);
        return std::nullopt;
    };
    auto failUnsupported = [&](std::string message) {
        if (unsupported != nullptr) *unsupported = true;
        return fail(std::move(message));
    };
    if (size < 12 || !IdIs(data, "RIFF") || !IdIs(data + 8, "WAVE")) return fail("Not a valid RIFF/WAVE file");

    // Chunk walk: stops at the end of the file or at a short chunk header.
    // Once both chunks the sample needs have been seen, only a 'smpl' chunk
    // (the loop) is still looked for.
    WavFormat format;
    bool haveFormat = false;
    bool haveData = false;
    const uint8_t* pcm = nullptr;
    size_t pcmBytes = 0;
    const uint8_t* sampler = nullptr;
    size_t samplerBytes = 0;
    size_t pos = 12;
    while (size - pos >= 8) {
        const uint8_t* id = data + pos;
        const uint32_t chunkSize = Le32(data + pos + 4);
        pos += 8;
        const size_t left = size - pos;
        const bool needed = !(haveFormat && haveData);
        if (needed && IdIs(id, "fmt ")) {
            if (chunkSize < 16) return fail("Malformed 'fmt ' chunk");
            if (chunkSize > left) return fail("Truncated 'fmt ' chunk");
            const uint8_t* body = data + pos;
            format.formatCode = Le16(body);
            format.channelCount = Le16(body + 2);
            format.sampleRate = Le32(body + 4);
            format.bitsPerSample = Le16(body + 14);
            if (format.formatCode == 0xFFFE) {
                if (chunkSize < 26) return fail("Malformed WAVE_FORMAT_EXTENSIBLE 'fmt ' chunk");
                format.formatCode = Le16(body + 24);  // first two bytes of the sub-format GUID
            }
            haveFormat = true;
        } else if (needed && IdIs(id, "data")) {
            // Checked against what is there before anything is taken, so a
            // lying size field costs nothing. A stream's placeholder size
            // means "to the end".
            const bool streamed = chunkSize == kStreamedDataSize || chunkSize == 0xFFFFFFFFu;
            if (chunkSize > left && !streamed) return fail("Truncated 'data' chunk");
            pcm = data + pos;
            pcmBytes = std::min<size_t>(chunkSize, left);
            haveData = true;
        } else if (sampler == nullptr && IdIs(id, "smpl")) {
            sampler = data + pos;
            samplerBytes = std::min<size_t>(chunkSize, left);  // a cut-short chunk keeps what it has
        }
        // The body and, after an odd size, the pad byte; in 64 bits, since
        // a size of 0xFFFFFFFF plus its pad byte does not fit in 32.
        const uint64_t advance = static_cast<uint64_t>(chunkSize) + (chunkSize & 1u);
        pos = advance >= left ? size : pos + static_cast<size_t>(advance);
    }

    if (!haveFormat) return fail("Missing 'fmt ' chunk");
    if (!haveData) return fail("Missing 'data' chunk");
    if (format.channelCount == 0) return fail("Invalid channel count (0)");
    if (format.sampleRate < soundimport::kMinFileRate || format.sampleRate > soundimport::kMaxFileRate) {
        return fail("Invalid sample rate (" + std::to_string(format.sampleRate) + ")");
    }
    if (format.bitsPerSample < 8) {
        return failUnsupported("Unsupported bits-per-sample: " + std::to_string(format.bitsPerSample));
    }

    const size_t bytesPerValue = format.bitsPerSample / 8u;
    const size_t frameBytes = static_cast<size_t>(format.channelCount) * bytesPerValue;
    if (pcmBytes < frameBytes) return fail("Audio data is empty or shorter than one frame");
    const size_t frames = pcmBytes / frameBytes;

    Encoding encoding;
    if (format.formatCode == 1) {
        switch (format.bitsPerSample) {
            case 8: encoding = Encoding::kPcm8; break;
            case 16: encoding = Encoding::kPcm16; break;
            case 24: encoding = Encoding::kPcm24; break;
            case 32: encoding = Encoding::kPcm32; break;
            default: return failUnsupported("Unsupported PCM bit depth: " + std::to_string(format.bitsPerSample));
        }
    } else if (format.formatCode == 3) {
        switch (format.bitsPerSample) {
            case 32: encoding = Encoding::kFloat32; break;
            case 64: encoding = Encoding::kFloat64; break;
            default: return failUnsupported("Unsupported float bit depth: " + std::to_string(format.bitsPerSample));
        }
    } else {
        return failUnsupported("Unsupported WAV encoding (format code " + std::to_string(format.formatCode) +
                               ") - only PCM and IEEE float are supported, not compressed formats.");
    }

    // The output length is known before anything is decoded (a low rate can
    // stretch a small file far beyond the limit).
    if (!soundimport::CheckConvertedLength(frames, format.sampleRate, targetRate, "WAV", error)) return std::nullopt;
    if (!soundimport::CheckDecodedSize(frames, format.channelCount, error)) return std::nullopt;

    DecodedSound sound;
    sound.channels = format.channelCount;
    sound.rate = format.sampleRate;
    const size_t count = frames * format.channelCount;
    sound.values.resize(count);
    for (size_t i = 0; i < count; ++i) sound.values[i] = TameLevel(DecodeValue(encoding, pcm + i * bytesPerValue));

    // The first loop of a sampler chunk: its end is the last frame played.
    constexpr size_t kSamplerHeader = 36;
    constexpr size_t kLoopBytes = 24;
    if (sampler != nullptr && samplerBytes >= kSamplerHeader + kLoopBytes && Le32(sampler + 28) > 0) {
        const uint8_t* loop = sampler + kSamplerHeader;
        const uint32_t first = Le32(loop + 8);
        const uint32_t last = Le32(loop + 12);
        if (first <= last && last < frames) {
            sound.loop = true;
            sound.loopStart = first;
            sound.loopEnd = static_cast<uint64_t>(last) + 1;
        }
    }
    return sound;
}

std::optional<Sample> LoadWavFromMemory(const uint8_t* data, size_t size, const std::string& nameSourcePath,
                                        std::string& error) {
    const soundimport::ImportChoices choices;
    const double target = soundimport::TargetRate(choices.at);
    std::optional<DecodedSound> sound = DecodeWav(data, size, target, error);
    if (!sound) return std::nullopt;
    return soundimport::SampleFromSound(*sound, choices, soundimport::SampleNameFromPath(nameSourcePath), "WAV", error);
}

std::optional<Sample> LoadWavAsSample(const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!fileio::ReadWholeFile(path, bytes, kMaxWavFileBytes)) {
        error = "Cannot open file: " + path;
        return std::nullopt;
    }
    return LoadWavFromMemory(bytes.data(), bytes.size(), path, error);
}

bool SaveStereoPcmWav(const std::vector<int16_t>& interleaved, int sampleRate, const std::string& path,
                      std::string& error) {
    if (interleaved.empty()) {
        error = "No audio data to export";
        return false;
    }
    return WritePcmWavFile(2, sampleRate, interleaved.data(), interleaved.size(), path, error);
}

bool SaveSampleAsWav(const Sample& sample, const std::string& path, std::string& error) {
    if (sample.data.empty()) {
        error = "Sample has no audio data";
        return false;
    }
    std::vector<uint8_t> loop;
    // A loop reaching past the data (a module may hold one) is not written:
    // other programs would read a loop outside the sound.
    if (SampleLoops(sample) && sample.loopEnd <= sample.data.size()) {
        loop = BuildSamplerChunk(kSampleWavRate, sample.loopStart, sample.loopEnd);
    }
    return WritePcmWavFile(1, kSampleWavRate, sample.data.data(), sample.data.size(), path, error, loop);
}

bool PcmWavStreamWriter::Open(const std::string& path, int channels, int sampleRate, uint32_t totalValues,
                              std::string& error) {
    file_.Discard();
    open_ = false;
    path_ = path;
    totalValues_ = totalValues;
    written_ = 0;
    if (totalValues == 0) {
        error = "No audio data to export";
        return false;
    }
    if (!CheckPcmLayout(channels, sampleRate, totalValues, error)) return false;
    if (!file_.Open(path)) {
        error = fileio::OpenFailureMessage(path);
        return false;
    }
    // A render of minutes is some 10 MB a minute, written once, front to
    // back: past the page cache, where the file system allows.
    file_.WriteInLargePieces();
    const auto header =
        BuildPcmWavHeader(static_cast<uint16_t>(channels), static_cast<uint32_t>(sampleRate), totalValues * 2u);
    if (!file_.Write(header.data(), header.size())) return Fail(error);
    open_ = true;
    return true;
}

bool PcmWavStreamWriter::Write(const int16_t* values, size_t count, std::string& error) {
    if (!open_ || count > totalValues_ - written_) return Fail(error);
    if constexpr (std::endian::native == std::endian::little) {
        // The values are the file's bytes already.
        if (!file_.Write(values, count * 2)) return Fail(error);
    } else {
        uint8_t buffer[8192];
        constexpr size_t kPerBuffer = sizeof buffer / 2;
        for (size_t done = 0; done < count;) {
            const size_t n = std::min(kPerBuffer, count - done);
            EncodePcm(values + done, n, buffer);
            if (!file_.Write(buffer, n * 2)) return Fail(error);
            done += n;
        }
    }
    written_ += static_cast<uint32_t>(count);
    return true;
}

bool PcmWavStreamWriter::Finish(std::string& error) { return Complete(error) && Commit(error); }

bool PcmWavStreamWriter::Complete(std::string& error) {
    if (!open_ || written_ != totalValues_ || !file_.Sync()) return Fail(error);
    return true;
}

bool PcmWavStreamWriter::Commit(std::string& error) {
    if (!open_ || !file_.Commit()) return Fail(error);
    open_ = false;
    return true;
}

bool PcmWavStreamWriter::Fail(std::string& error) {
    file_.Discard();
    open_ = false;
    error = fileio::WithSystemReason("Write error while saving " + path_);
    return false;
}

}  // namespace wavsample
