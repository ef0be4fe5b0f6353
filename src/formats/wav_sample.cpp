#include "formats/wav_sample.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace wavsample {
namespace {

// ---------------------------------------------------------------- reading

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

// Float files can hold NaN and infinities, which the interpolation would
// turn into NaN (inf - inf) and the conversion to int16 could not handle. A
// mixed-down NaN counts as silence; anything beyond +-2^126, infinities
// included, counts as +-2^126: far beyond full scale, so it clips, yet small
// enough that differences and interpolated values stay finite.
float TameLevel(float v) {
    constexpr float kLimit = 0x1p126f;
    if (std::isnan(v)) return 0.0f;
    return std::clamp(v, -kLimit, kLimit);
}

// Full scale is +-32767 (never -32768); values beyond -1..1 clip.
int16_t ToSampleValue(float v) {
    if (std::isnan(v)) return 0;  // TameLevel leaves none; kept so the cast below stays defined
    if (v < -1.0f) return -32767;
    if (v > 1.0f) return 32767;
    return static_cast<int16_t>(static_cast<double>(v) * 32767.0);
}

// The file name without folders and extension, cut to a MOD sample name.
std::string SampleNameFromPath(const std::string& path) {
    const size_t sep = path.find_last_of("/\\");
    std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    if (name.size() > kSampleNameLength) name.resize(kSampleNameLength);
    return name;
}

std::optional<Sample> Fail(std::string& error, std::string message) {
    error = std::move(message);
    return std::nullopt;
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

// Builds the whole file in memory and puts it in place of path.
bool WritePcmWavFile(int channels, int sampleRate, const int16_t* values, size_t count, const std::string& path,
                     std::string& error) {
    if (!CheckPcmLayout(channels, sampleRate, count, error)) return false;
    const uint32_t dataBytes = static_cast<uint32_t>(count * 2);
    const auto header =
        BuildPcmWavHeader(static_cast<uint16_t>(channels), static_cast<uint32_t>(sampleRate), dataBytes);
    std::vector<uint8_t> image(header.size() + dataBytes);
    std::memcpy(image.data(), header.data(), header.size());
    EncodePcm(values, count, image.data() + header.size());
    return fileio::SaveFile(path, image.data(), image.size(), "Write error while saving " + path, error);
}

}  // namespace

std::optional<Sample> LoadWavFromMemory(const uint8_t* data, size_t size, const std::string& nameSourcePath,
                                        std::string& error) {
    if (size < 12 || !IdIs(data, "RIFF") || !IdIs(data + 8, "WAVE")) return Fail(error, "Not a valid RIFF/WAVE file");

    // Chunk walk: stops at the end of the file, at a short chunk header, or
    // as soon as both chunks the sample needs have been seen.
    WavFormat format;
    bool haveFormat = false;
    bool haveData = false;
    const uint8_t* pcm = nullptr;
    size_t pcmBytes = 0;
    size_t pos = 12;
    while (size - pos >= 8) {
        const uint8_t* id = data + pos;
        const uint32_t chunkSize = Le32(data + pos + 4);
        pos += 8;
        const size_t left = size - pos;
        if (IdIs(id, "fmt ")) {
            if (chunkSize < 16) return Fail(error, "Malformed 'fmt ' chunk");
            if (chunkSize > left) return Fail(error, "Truncated 'fmt ' chunk");
            const uint8_t* body = data + pos;
            format.formatCode = Le16(body);
            format.channelCount = Le16(body + 2);
            format.sampleRate = Le32(body + 4);
            format.bitsPerSample = Le16(body + 14);
            if (format.formatCode == 0xFFFE) {
                if (chunkSize < 26) return Fail(error, "Malformed WAVE_FORMAT_EXTENSIBLE 'fmt ' chunk");
                format.formatCode = Le16(body + 24);  // first two bytes of the sub-format GUID
            }
            haveFormat = true;
        } else if (IdIs(id, "data")) {
            // Checked against what is there before anything is taken, so a
            // lying size field costs nothing.
            if (chunkSize > left) return Fail(error, "Truncated 'data' chunk");
            pcm = data + pos;
            pcmBytes = chunkSize;
            haveData = true;
        }
        // The body and, after an odd size, the pad byte; in 64 bits, since
        // a size of 0xFFFFFFFF plus its pad byte does not fit in 32.
        const uint64_t advance = static_cast<uint64_t>(chunkSize) + (chunkSize & 1u);
        pos = advance >= left ? size : pos + static_cast<size_t>(advance);
        if (haveFormat && haveData) break;
    }

    if (!haveFormat) return Fail(error, "Missing 'fmt ' chunk");
    if (!haveData) return Fail(error, "Missing 'data' chunk");
    if (format.channelCount == 0) return Fail(error, "Invalid channel count (0)");
    if (format.sampleRate == 0) return Fail(error, "Invalid sample rate (0)");
    if (format.bitsPerSample < 8) {
        return Fail(error, "Unsupported bits-per-sample: " + std::to_string(format.bitsPerSample));
    }

    const size_t bytesPerValue = format.bitsPerSample / 8u;
    const size_t frameBytes = static_cast<size_t>(format.channelCount) * bytesPerValue;
    if (pcmBytes < frameBytes) return Fail(error, "Audio data is empty or shorter than one frame");
    const size_t frames = pcmBytes / frameBytes;

    Encoding encoding;
    if (format.formatCode == 1) {
        switch (format.bitsPerSample) {
            case 8: encoding = Encoding::kPcm8; break;
            case 16: encoding = Encoding::kPcm16; break;
            case 24: encoding = Encoding::kPcm24; break;
            case 32: encoding = Encoding::kPcm32; break;
            default: return Fail(error, "Unsupported PCM bit depth: " + std::to_string(format.bitsPerSample));
        }
    } else if (format.formatCode == 3) {
        switch (format.bitsPerSample) {
            case 32: encoding = Encoding::kFloat32; break;
            case 64: encoding = Encoding::kFloat64; break;
            default: return Fail(error, "Unsupported float bit depth: " + std::to_string(format.bitsPerSample));
        }
    } else {
        return Fail(error, "Unsupported WAV encoding (format code " + std::to_string(format.formatCode) +
                               ") - only PCM and IEEE float are supported, not compressed formats.");
    }

    // The output length decides both failures that remain, so it is known
    // before any output is allocated (a low rate can stretch a small file
    // far beyond the limit).
    const double ratio = static_cast<double>(format.sampleRate) / kTargetRate;
    const uint64_t outFrames = static_cast<uint64_t>(static_cast<double>(frames) / ratio);
    if (outFrames == 0) return Fail(error, "Resampling produced no data");
    const uint64_t paddedFrames = outFrames + (outFrames & 1u);  // MOD samples are whole words
    if (paddedFrames > kMaxSampleFrames) {
        return Fail(error, "Sample too long after resampling (" + std::to_string(paddedFrames) +
                               " bytes, MOD format allows max " + std::to_string(kMaxSampleFrames) + " bytes / ~" +
                               std::to_string(15) + "s). Try a shorter WAV file.");
    }

    // A frame's channels mixed down to one value.
    const uint16_t channels = format.channelCount;
    auto monoFrame = [&](size_t frame) {
        const uint8_t* p = pcm + frame * frameBytes;
        float sum = 0.0f;
        for (uint16_t c = 0; c < channels; ++c) sum += DecodeValue(encoding, p + c * bytesPerValue);
        return TameLevel(sum / static_cast<float>(channels));
    };

    // Linear interpolation, positions in double precision. Mixed frames are
    // made as the positions reach them; the last pair is kept since
    // neighbouring outputs mostly share it.
    std::vector<int16_t> out(static_cast<size_t>(paddedFrames), 0);
    size_t pairStart = std::numeric_limits<size_t>::max();
    float a = 0.0f;
    float b = 0.0f;
    for (size_t i = 0; i < outFrames; ++i) {
        const double position = static_cast<double>(i) * ratio;
        size_t j = static_cast<size_t>(position);
        if (j >= frames) j = frames - 1;  // rounding can never get here, but stay inside the data
        if (j != pairStart) {
            a = (pairStart != std::numeric_limits<size_t>::max() && j == pairStart + 1) ? b : monoFrame(j);
            b = j + 1 < frames ? monoFrame(j + 1) : a;
            pairStart = j;
        }
        const float frac = static_cast<float>(position - static_cast<double>(j));
        const float v = frac * (b - a) + a;
        out[i] = ToSampleValue(v);
    }

    Sample sample;
    sample.name = SampleNameFromPath(nameSourcePath);
    sample.data = std::move(out);
    return sample;
}

std::optional<Sample> LoadWavAsSample(const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!fileio::ReadWholeFile(path, bytes, kMaxWavFileBytes)) return Fail(error, "Cannot open file: " + path);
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
    return WritePcmWavFile(1, kSampleWavRate, sample.data.data(), sample.data.size(), path, error);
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
    const auto header =
        BuildPcmWavHeader(static_cast<uint16_t>(channels), static_cast<uint32_t>(sampleRate), totalValues * 2u);
    if (!file_.Write(header.data(), header.size())) return Fail(error);
    open_ = true;
    return true;
}

bool PcmWavStreamWriter::Write(const int16_t* values, size_t count, std::string& error) {
    if (!open_ || count > totalValues_ - written_) return Fail(error);
    uint8_t buffer[8192];
    constexpr size_t kPerBuffer = sizeof buffer / 2;
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(kPerBuffer, count - done);
        EncodePcm(values + done, n, buffer);
        if (!file_.Write(buffer, n * 2)) return Fail(error);
        done += n;
    }
    written_ += static_cast<uint32_t>(count);
    return true;
}

bool PcmWavStreamWriter::Finish(std::string& error) {
    if (!open_ || written_ != totalValues_ || !file_.Commit()) return Fail(error);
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
