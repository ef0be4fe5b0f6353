/*
 * Turns sound files into MOD samples: the bytes are read whole, and WAV and 8SVX content goes to
 * their own decoders while anything else goes to libsndfile reading from memory, each giving a
 * DecodedSound of interleaved float frames with rate, loop and any notice of damage.
 * SampleFromSound then folds the channels into one, resamples to the chosen pitch's rate,
 * optionally normalizes, quantizes to 16 bits padded to whole words and scales the loop. Length
 * limits are checked while decoding, using the same padded-length calculation as afterwards, so an
 * overlong file is refused before all of it is held. Damage is judged by announced against read
 * frame counts, by read errors, and for Ogg by page checksums.
 */
#include "formats/sound_import.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/file_io.h"
#include "formats/resample.h"
#include "formats/svx_sample.h"
#include "formats/wav_sample.h"

namespace soundimport {
namespace {

// C-3 (period 428) plays a sample at 8287.137 frames per second.
constexpr double kC3Rate = 8287.136915887852;

// The most channels a file may have; more is refused as an invalid count.
constexpr int kMaxFileChannels = 256;

// Frames read through libsndfile per call.
constexpr sf_count_t kReadBlockFrames = 4096;

// Matched against the end of a lowercased path by HasSoundFileExtension; the same list
// SoundFilePatterns gives.
constexpr const char* kExtensions[] = {".wav", ".aif",  ".aiff", ".aifc", ".flac", ".ogg",
                                       ".oga", ".opus", ".mp3",  ".iff",  ".8svx", ".svx"};

// ASCII only: letters outside A to Z stay as they are.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// libsndfile reading from a block of memory.
struct MemoryFile {
    // Not owned: the caller's bytes must outlive the SNDFILE opened on them.
    const uint8_t* data;
    sf_count_t size;
    sf_count_t pos = 0;
};

sf_count_t MemoryLength(void* user) { return static_cast<MemoryFile*>(user)->size; }

// Unlike the export sink, a seek past the end stops at size, since nothing is ever written here.
sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = file->pos;
    if (whence == SEEK_END) base = file->size;
    const sf_count_t target = base + offset;
    if (target < 0) return -1;
    file->pos = std::min(target, file->size);
    return file->pos;
}

sf_count_t MemoryRead(void* ptr, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    if (count <= 0 || file->pos >= file->size) return 0;
    const sf_count_t n = std::min(count, file->size - file->pos);
    std::memcpy(ptr, file->data + file->pos, static_cast<size_t>(n));
    file->pos += n;
    return n;
}

// Reading only: every write reports 0 bytes.
sf_count_t MemoryWrite(const void* /*ptr*/, sf_count_t /*count*/, void* /*user*/) { return 0; }

sf_count_t MemoryTell(void* user) { return static_cast<MemoryFile*>(user)->pos; }

// The container alone picks the name, except for Ogg, whose codec subformat tells Opus from the
// rest.
const char* KindOfFormat(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_AIFF: return "AIFF";
        case SF_FORMAT_FLAC: return "FLAC";
        case SF_FORMAT_OGG: return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? "Opus" : "Ogg";
        case SF_FORMAT_MPEG: return "MP3";
        case SF_FORMAT_WAV: return "WAV";
        case SF_FORMAT_SVX: return "8SVX";
        default: return "sound";
    }
}

// NaN counts as silence; values far beyond full scale are held where the
// resampler's filter keeps them finite (they clip anyway).
float TameLevel(float v) {
    constexpr float kLimit = 0x1p16f;
    if (std::isnan(v)) return 0.0f;
    return std::clamp(v, -kLimit, kLimit);
}

// Full scale is 32768, as 16-bit files have it, so a 16-bit file's values
// come back exactly; values beyond the 16-bit range clip.
int16_t ToSampleValue(float v) {
    if (std::isnan(v)) return 0;
    // e.g. 0.5 becomes 16384 and -1.0 becomes -32768, while 1.0 rounds to 32768 and is clamped to
    // 32767.
    const double scaled = std::round(static_cast<double>(v) * 32768.0);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// The padded (whole words) length of a sample made of `frames` at rate.
uint64_t PaddedLength(uint64_t frames, double rate, double targetRate) {
    // A rate that rounds to the target counts as the target and needs no resampling; e.g. 99
    // frames at the target become 100 once padded to an even count.
    const double effective = EffectiveRate(rate, targetRate);
    const uint64_t out = effective == targetRate ? frames : resample::ConvertedLength(frames, effective, targetRate);
    return out + (out & 1u);
}

uint32_t Be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// The frame count an AIFF file's COMM chunk announces (libsndfile gives the
// count the data present holds instead), or 0.
uint64_t AiffAnnouncedFrames(const uint8_t* data, size_t size) {
    // The file must start with FORM; chunks are walked from offset 12, each an 8-byte header
    // followed by its data padded to an even size.
    if (size < 12 || std::memcmp(data, "FORM", 4) != 0) return 0;
    size_t pos = 12;
    while (size - pos >= 8) {
        const uint32_t chunkSize = Be32(data + pos + 4);
        // The frame count sits 10 bytes into the COMM chunk, after the 8-byte header and the
        // 2-byte channel count; a chunk too short to hold it gives 0.
        if (std::memcmp(data + pos, "COMM", 4) == 0) return size - pos >= 14 ? Be32(data + pos + 10) : 0;
        const uint64_t next = pos + 8 + static_cast<uint64_t>(chunkSize) + (chunkSize & 1u);
        // The walk stops when the next chunk would start at or past the end of the data.
        if (next >= size) break;
        pos = static_cast<size_t>(next);
    }
    return 0;
}

// The checksum of an Ogg page: CRC-32 with polynomial 0x04C11DB7, not
// reflected, starting from 0.
uint32_t OggCrc(const uint8_t* data, size_t size) {
    // Built once, on the first call: each entry is one byte value shifted through the polynomial 8
    // times.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    // Each byte is combined with the top 8 bits of the running value, as the unreflected form
    // requires.
    for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

// What is wrong with an Ogg file's pages, or empty when they are whole: an
// Ogg stream announces no length, but its pages carry checksums and its
// last page a mark, so a damaged or cut file shows.
std::string OggDamage(const uint8_t* data, size_t size) {
    // An Ogg page header is 27 bytes, its last byte the number of lacing values that follow; the
    // body's length is their sum.
    constexpr size_t kHeader = 27;
    size_t pos = 0;
    int page = 0;
    bool ended = false;
    while (pos < size) {
        ++page;
        // A page that does not start with the capture pattern counts as a cut, the same as a short
        // one.
        if (size - pos < kHeader || std::memcmp(data + pos, "OggS", 4) != 0) {
            return "it ends in the middle of page " + std::to_string(page);
        }
        const size_t segments = data[pos + 26];
        if (size - pos < kHeader + segments) return "it ends in the middle of page " + std::to_string(page);
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += data[pos + kHeader + i];
        const size_t pageSize = kHeader + segments + body;
        if (size - pos < pageSize) return "it ends in the middle of page " + std::to_string(page);
        // The checksum covers the page with its own checksum field (bytes 22 to 25, little-endian)
        // zeroed, so the page is copied to clear that field.
        std::vector<uint8_t> copy(data + pos, data + pos + pageSize);
        const uint32_t stored = static_cast<uint32_t>(copy[22]) | (static_cast<uint32_t>(copy[23]) << 8) |
                                (static_cast<uint32_t>(copy[24]) << 16) | (static_cast<uint32_t>(copy[25]) << 24);
        std::fill(copy.begin() + 22, copy.begin() + 26, uint8_t{0});
        if (OggCrc(copy.data(), copy.size()) != stored) return "page " + std::to_string(page) + " is damaged";
        // Overwritten at each page, so only the final page's end-of-stream flag decides.
        ended = (data[pos + 5] & 0x04) != 0;
        pos += pageSize;
    }
    return ended ? std::string() : "it ends without the stream's last page";
}

// Two decimals at the sound's rate; e.g. 44100 frames at 44100 Hz give "1.00 s".
std::string Seconds(uint64_t frames, double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(frames) / rate);
    return text;
}

std::optional<Sample> Fail(std::string& error, std::string message) {
    error = std::move(message);
    return std::nullopt;
}

}  // namespace

// C-4 is an octave above C-3, so its rate is twice C-3's.
double TargetRate(ImportPitch at) { return at == ImportPitch::kC4 ? 2.0 * kC3Rate : kC3Rate; }

const char* PitchName(ImportPitch at) { return at == ImportPitch::kC4 ? "C-4" : "C-3"; }

std::optional<ImportPitch> PitchFromName(const std::string& name) {
    if (name == "C-3") return ImportPitch::kC3;
    if (name == "C-4") return ImportPitch::kC4;
    return std::nullopt;
}

// kMix breaks out of the switch, so it and any value outside the three end in "mix".
const char* ChannelName(ChannelChoice channel) {
    switch (channel) {
        case ChannelChoice::kLeft: return "left";
        case ChannelChoice::kRight: return "right";
        case ChannelChoice::kMix: break;
    }
    return "mix";
}

std::optional<ChannelChoice> ChannelFromName(const std::string& name) {
    if (name == "mix") return ChannelChoice::kMix;
    if (name == "left") return ChannelChoice::kLeft;
    if (name == "right") return ChannelChoice::kRight;
    return std::nullopt;
}

const char* SoundFilePatterns() {
    return "*.wav;*.aif;*.aiff;*.aifc;*.flac;*.ogg;*.oga;*.opus;*.mp3;*.iff;*.8svx;*.svx";
}

const char* SoundFileTypeNames() { return "WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3 and IFF 8SVX"; }

// The path must be longer than the extension, so a bare ".wav" does not count.
bool HasSoundFileExtension(const std::string& path) {
    const std::string lower = Lower(path);
    return std::ranges::any_of(kExtensions, [&lower](const char* ext) {
        const size_t n = std::strlen(ext);
        return lower.size() > n && lower.compare(lower.size() - n, n, ext) == 0;
    });
}

// Both '/' and '\' separate folders here, and the text from the last dot on is dropped; e.g.
// "C:\kits\kick.wav" gives "kick".
std::string SampleNameFromPath(const std::string& path) {
    const size_t sep = path.find_last_of("/\\");
    std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    if (name.size() > kSampleNameLength) name.resize(kSampleNameLength);
    return name;
}

// Rates that round to the same whole number are treated as equal, so a file at 8287 Hz counts as
// at C-3's rate and skips resampling.
double EffectiveRate(double fileRate, double targetRate) {
    return std::llround(fileRate) == std::llround(targetRate) ? targetRate : fileRate;
}

bool CheckDecodedSize(uint64_t frames, uint64_t channels, std::string& error) {
    // Dividing rather than multiplying keeps the test from overflowing; 0 channels always passes.
    if (channels > 0 && frames > kMaxDecodedValues / channels) {
        error = "Too much audio to become a sample (" + std::to_string(channels) + " channels of " +
                std::to_string(frames) + " frames or more)";
        return false;
    }
    return true;
}

bool CheckConvertedLength(uint64_t frames, double rate, double targetRate, const std::string& kind,
                          std::string& error) {
    // The padded length is what the sample will hold, so this can run on a partial count while
    // decoding and stop reading as soon as the frames read so far are too many.
    const uint64_t padded = PaddedLength(frames, rate, targetRate);
    if (padded == 0) {
        error = "Resampling produced no data";
        return false;
    }
    if (padded > kMaxSampleFrames) {
        error = "Sample too long after resampling (" + std::to_string(padded) + " bytes, MOD format allows max " +
                std::to_string(kMaxSampleFrames) + " bytes / ~" +
                std::to_string(static_cast<int>(kMaxSampleFrames / targetRate)) + "s). Try a shorter " + kind +
                " file.";
        return false;
    }
    return true;
}

std::optional<DecodedSound> DecodeWithSndfile(const uint8_t* data, size_t size, double targetRate, std::string& error) {
    // libsndfile reads the caller's bytes through the memory callbacks, straight from data.
    MemoryFile file{data, static_cast<sf_count_t>(size)};
    SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (sf == nullptr) {
        const std::string reason = sf_strerror(nullptr);
        // What libsndfile says when no reader knows the content.
        if (reason.find("not recogni") != std::string::npos || size == 0) {
            error = "Not a sound file of a known type (WAV, AIFF, FLAC, Ogg, Opus, MP3, 8SVX)";
        } else {
            error = "Damaged or unreadable sound file: " + reason;
        }
        return std::nullopt;
    }
    // Closes the file on every return from here on, the early refusals included.
    struct Closer {
        SNDFILE* sf;
        ~Closer() { sf_close(sf); }
    } closer{sf};

    const std::string kind = KindOfFormat(info.format);
    if (info.channels < 1 || info.channels > kMaxFileChannels) {
        error = "Invalid channel count (" + std::to_string(info.channels) + ")";
        return std::nullopt;
    }
    if (info.samplerate < kMinFileRate || info.samplerate > kMaxFileRate) {
        error = "Invalid sample rate (" + std::to_string(info.samplerate) + ")";
        return std::nullopt;
    }

    // What the file says it holds, to tell a damaged or cut file by: FLAC's
    // and MP3's headers (libsndfile's count), AIFF's COMM chunk. Ogg has
    // none (a count beyond any file's).
    uint64_t announced =
        info.frames > 0 && info.frames < (sf_count_t{1} << 40) ? static_cast<uint64_t>(info.frames) : 0;
    // The larger of the two counts is kept, so a cut AIFF still shows the length it announced; a
    // count of 2^40 or more, or none, was already taken as 0.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF)
        announced = std::max(announced, AiffAnnouncedFrames(data, size));
    // An MP3 decoder may end a frame's worth of padding short of the count.
    const uint64_t slack = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG ? 2304 : 0;

    // values holds channels floats per frame, interleaved as libsndfile reads them.
    DecodedSound sound;
    sound.channels = info.channels;
    sound.rate = info.samplerate;
    // The header's frame count is not trusted: frames are read until the
    // data ends, and never more than the longest sample holds.
    const auto channels = static_cast<size_t>(info.channels);
    std::vector<float> block(static_cast<size_t>(kReadBlockFrames) * channels);
    uint64_t frames = 0;
    // Each block's limits are checked before its values are stored, so no block that would pass a
    // limit is ever held.
    for (;;) {
        const sf_count_t got = sf_readf_float(sf, block.data(), kReadBlockFrames);
        if (got <= 0) break;
        frames += static_cast<uint64_t>(got);
        if (!CheckConvertedLength(frames, sound.rate, targetRate, kind, error)) return std::nullopt;
        if (!CheckDecodedSize(frames, channels, error)) return std::nullopt;
        const size_t values = static_cast<size_t>(got) * channels;
        // TameLevel is applied as the values are stored, so NaNs are already silence here.
        for (size_t i = 0; i < values; ++i) sound.values.push_back(TameLevel(block[i]));
    }
    // A read error is looked at only after the loop; the frames read before it are kept.
    const bool readError = sf_error(sf) != SF_ERR_NO_ERROR;
    // No frames together with a read error or an announced length means damage; no frames and
    // neither means an empty file.
    if (frames == 0 && (readError || announced > 0)) {
        error = "Damaged or cut-short " + kind + " file: none of its sound could be read";
        if (announced > 0) error += " (it announces " + Seconds(announced, sound.rate) + ")";
        if (readError) error += std::string(": ") + sf_strerror(sf);
        return std::nullopt;
    }
    if (frames == 0) {
        error = "Audio data is empty or shorter than one frame";
        return std::nullopt;
    }
    // e.g. an MP3 announcing 100000 frames with 98000 read is within the 2304 slack, while 90000
    // read reports 10000 missing.
    if (announced > frames + slack) {
        sound.notice = "The " + kind + " file is damaged or cut short: " + std::to_string(announced - frames) +
                       " of its " + std::to_string(announced) + " frames are missing (" +
                       Seconds(announced - frames, sound.rate) + " of " + Seconds(announced, sound.rate) +
                       "); the sample holds the " + Seconds(frames, sound.rate) + " that could be read";
    } else if (readError) {
        sound.notice = "The " + kind + " file is damaged: reading stopped after " + Seconds(frames, sound.rate) + " (" +
                       sf_strerror(sf) + "); the sample holds what was read";
    } else if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) {
        const std::string damage = OggDamage(data, size);
        if (!damage.empty()) {
            sound.notice = "The " + kind + " file is damaged or cut short (" + damage +
                           "): how much is missing is not known; the sample holds the " + Seconds(frames, sound.rate) +
                           " that could be read";
        }
    }

    // Only the first loop is taken, and only when it lies inside the frames read, so a loop
    // reaching into a cut-off end is dropped.
    SF_INSTRUMENT instrument{};
    if (sf_command(sf, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE && instrument.loop_count > 0 &&
        instrument.loops[0].mode != SF_LOOP_NONE) {
        const uint64_t start = instrument.loops[0].start;
        const uint64_t end = instrument.loops[0].end;
        if (start < end && end <= frames) {
            sound.loop = true;
            sound.loopStart = start;
            sound.loopEnd = end;
        }
    }
    return sound;
}

std::optional<Sample> SampleFromSound(const DecodedSound& sound, const ImportChoices& choices, const std::string& name,
                                      const std::string& kind, std::string& error) {
    const size_t frames = sound.Frames();
    if (frames == 0 || sound.rate <= 0) return Fail(error, "Audio data is empty or shorter than one frame");
    const double target = TargetRate(choices.at);
    // Checked before any channel folding or resampling, so an overlong sound allocates nothing
    // more.
    if (!CheckConvertedLength(frames, sound.rate, target, kind, error)) return std::nullopt;

    // One channel: the mean of all, or the left or right one (a mono file
    // gives its only channel for either).
    const auto channels = static_cast<size_t>(sound.channels);
    std::vector<float> mono(frames);
    for (size_t f = 0; f < frames; ++f) {
        const float* frame = sound.values.data() + f * channels;
        float v = 0.0f;
        if (choices.channel == ChannelChoice::kMix) {
            for (size_t c = 0; c < channels; ++c) v += frame[c];
            v /= static_cast<float>(channels);
        } else {
            // Right takes index 1 only when a second channel exists; left always takes index 0.
            v = frame[choices.channel == ChannelChoice::kRight && channels > 1 ? 1 : 0];
        }
        // A NaN in any channel makes the mean NaN, which TameLevel turns into silence.
        mono[f] = TameLevel(v);
    }

    // When the rate counts as the target, the frames are moved across without resampling.
    const double rate = EffectiveRate(sound.rate, target);
    std::vector<float> converted;
    if (rate == target) {
        converted = std::move(mono);
    } else if (!resample::ResampleMono(mono.data(), frames, rate, target, converted)) {
        return Fail(error, "Resampling failed");
    }
    if (converted.empty()) return Fail(error, "Resampling produced no data");

    // Normalizing scales the loudest value to full scale; e.g. a peak of 0.25 gives a gain of 4.
    // Silence keeps a gain of 1.
    float gain = 1.0f;
    if (choices.normalize) {
        float peak = 0.0f;
        for (const float v : converted) peak = std::max(peak, std::fabs(v));
        if (peak > 0.0f) gain = 1.0f / peak;
    }

    Sample sample;
    sample.name = name;
    sample.data.assign(converted.size() + (converted.size() & 1u), 0);  // MOD samples are whole words
    for (size_t i = 0; i < converted.size(); ++i) sample.data[i] = ToSampleValue(converted[i] * gain);

    if (sound.loop && sound.loopStart < sound.loopEnd) {
        // The loop at the new rate, in whole words as the MOD format keeps it.
        const double scale = target / rate;
        uint64_t start = static_cast<uint64_t>(std::llround(static_cast<double>(sound.loopStart) * scale));
        uint64_t end = static_cast<uint64_t>(std::llround(static_cast<double>(sound.loopEnd) * scale));
        start &= ~uint64_t{1};
        end = std::min<uint64_t>(end + (end & 1u), sample.data.size());
        // A loop shorter than one word after scaling is dropped.
        if (end >= start + 2) {
            sample.loopEnabled = true;
            sample.loopStart = static_cast<uint32_t>(start);
            sample.loopEnd = static_cast<uint32_t>(end);
        }
    }
    // A volume from the file is capped at 64, the MOD maximum.
    if (sound.volume) sample.volume = std::min<uint8_t>(*sound.volume, 64);
    return sample;
}

std::optional<Sample> LoadSoundFromMemory(const uint8_t* data, size_t size, const std::string& nameSourcePath,
                                          const ImportChoices& choices, std::string& error, std::string* notice) {
    // Cleared first so that a failure never leaves an old notice; it is set only when a sample is
    // made.
    if (notice != nullptr) notice->clear();
    const double target = TargetRate(choices.at);
    std::optional<DecodedSound> sound;
    std::string kind;
    // The content, not the name, picks the decoder: a RIFF WAVE header goes to the WAV reader,
    // 8SVX content to its own, and anything else to libsndfile.
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0) {
        kind = "WAV";
        bool unsupported = false;
        sound = wavsample::DecodeWav(data, size, target, error, &unsupported);
        // An encoding the own reader does not know (ADPCM, A-law, 4 bits,
        // ...): libsndfile may; if it cannot either, the WAV reader's reason
        // stands.
        if (!sound && unsupported) {
            std::string sndfileError;
            sound = DecodeWithSndfile(data, size, target, sndfileError);
            // Only a length refusal from libsndfile replaces the WAV reader's reason; any other
            // failure leaves that reason in error.
            if (!sound && sndfileError.rfind("Sample too long", 0) == 0) error = sndfileError;
        }
    } else if (svxsample::LooksLikeSvx(data, size)) {
        kind = "8SVX";
        sound = svxsample::DecodeSvx(data, size, target, error);
    } else {
        sound = DecodeWithSndfile(data, size, target, error);
        kind = "sound";
        // A file named as WAV that nothing reads gets the WAV reader's word.
        const std::string lower = Lower(nameSourcePath);
        if (!sound && lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".wav") == 0) {
            // Called only for its message: it replaces error, and its result is discarded.
            wavsample::DecodeWav(data, size, target, error);
        }
    }
    if (!sound) return std::nullopt;
    // kind labels the length message; for content libsndfile read it is the generic "sound".
    std::optional<Sample> sample = SampleFromSound(*sound, choices, SampleNameFromPath(nameSourcePath), kind, error);
    if (sample && notice != nullptr) *notice = sound->notice;
    return sample;
}

std::optional<Sample> LoadSoundFile(const std::string& path, const ImportChoices& choices, std::string& error,
                                    std::string* notice) {
    if (notice != nullptr) notice->clear();
    std::vector<uint8_t> bytes;
    // The largest limit of the kinds read here (a WAV file's); the others
    // are held to theirs once the content says what the file is.
    if (!fileio::ReadWholeFile(path, bytes, wavsample::kMaxWavFileBytes)) {
        return Fail(error, fileio::WithSystemReason("Cannot open file: " + path));
    }
    // Non-WAV content larger than kMaxSoundFileBytes is refused with the system's text for a file
    // too large, after the whole file has been read.
    const bool wav = bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
                     std::memcmp(bytes.data() + 8, "WAVE", 4) == 0;
    if (!wav && bytes.size() > kMaxSoundFileBytes) {
        return Fail(error, "Cannot open file: " + path + ": " + fileio::ReasonText(EFBIG));
    }
    return LoadSoundFromMemory(bytes.data(), bytes.size(), path, choices, error, notice);
}

}  // namespace soundimport
