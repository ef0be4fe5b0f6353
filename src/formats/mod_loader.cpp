#include "formats/mod_loader.h"

#include <algorithm>
#include <cstdio>

#include "formats/file_io.h"
#include "song/amiga_periods.h"

namespace modloader {

const KnownTag knownTags[10] = {
    {"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"FLT8", 8}, {"CD81", 8},
    {"OCTA", 8}, {"OKTA", 8}, {"TDZ1", 1}, {"TDZ2", 2}, {"TDZ3", 3},
};

namespace {

constexpr size_t kHeaderSize = 1084;
constexpr size_t kSampleHeadersOffset = 20;
constexpr size_t kSampleHeaderSize = 30;
constexpr size_t kSongLengthOffset = 950;
constexpr size_t kRestartOffset = 951;
constexpr size_t kOrderTableOffset = 952;
constexpr size_t kOrderTableSize = 128;
constexpr size_t kTagOffset = 1080;
constexpr int kSampleSlots = 31;
constexpr size_t kRowsPerPattern = 64;
constexpr size_t kCellSize = 4;
constexpr int kMaxTagChannels = 99;

struct SampleHeader {
    std::string name;
    uint32_t length = 0;  // bytes (= frames)
    int8_t finetune = 0;
    uint8_t volume = 0;
    uint32_t loopStart = 0;   // bytes
    uint32_t loopLength = 0;  // bytes
};

uint16_t ReadBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void AppendBE16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

SampleHeader ParseSampleHeader(const uint8_t* p) {
    SampleHeader h;
    h.name = TrimName(p, 22);
    h.length = static_cast<uint32_t>(ReadBE16(p + 22)) * 2;
    const uint8_t nibble = p[24] & 0x0F;
    h.finetune = static_cast<int8_t>(nibble < 8 ? nibble : nibble - 16);
    h.volume = std::min<uint8_t>(p[25], 64);
    h.loopStart = static_cast<uint32_t>(ReadBE16(p + 26)) * 2;
    h.loopLength = static_cast<uint32_t>(ReadBE16(p + 28)) * 2;
    return h;
}

// True when a stored period could have come from a tracker: 0 (no note) or
// within the period table's span widened by the most extreme finetunes.
bool PlausiblePeriod(uint16_t period) {
    static const uint16_t lowest = amiga::NoteToPeriod(amiga::kNoteCount, 7);
    static const uint16_t highest = amiga::NoteToPeriod(1, -8);
    return period == 0 || (period >= lowest && period <= highest);
}

bool PlausiblePatternBytes(const uint8_t* p, size_t size) {
    for (size_t i = 0; i + kCellSize <= size; i += kCellSize) {
        const uint16_t period = static_cast<uint16_t>(((p[i] & 0x0F) << 8) | p[i + 1]);
        if (!PlausiblePeriod(period)) return false;
    }
    return true;
}

// How many patterns the file stores.
//
// The order list names the patterns a song plays, so the classic count is
// 1 + the highest of the first songLength order entries (minimumCount). The
// file has no field for the number of stored patterns, though, and files can
// hold more: our own writer stores every pattern of the song, including
// patterns that no order entry names (it zeroes the order bytes after the
// song length), and other trackers store every pattern that any of the 128
// order bytes names (namedCount counts those). Reading such a file with the
// classic count would take the remaining pattern bytes for sample data.
//
// The sample headers declare how many sample bytes follow the patterns, so a
// complete file is exactly header + patterns + declared samples long:
//  1. When the file is exactly that long with minimumCount patterns, it holds
//     minimumCount patterns.
//  2. When the bytes left over after minimumCount patterns and the declared
//     samples are a positive whole number of patterns, those are stored
//     patterns.
//  3. Otherwise the sample data is cut short or followed by a tail that is
//     no whole number of patterns, and the size tells nothing. When later
//     order bytes name higher patterns and the file is long enough to hold
//     them, they are taken as stored, as the trackers that write them do.
//  4. Anything else is read with minimumCount.
// Extra patterns (2 and 3) are taken only when every cell in them holds a
// period a tracker could have written (0 or within the table's span), which
// keeps trailing junk or sample data from being read as patterns. The result
// is never below minimumCount and only counts bytes that are in the file, so
// a file that loads with minimumCount always loads.
size_t StoredPatternCount(const uint8_t* data, size_t size, size_t minimumCount, size_t namedCount, size_t patternBytes,
                          uint64_t declaredSampleBytes) {
    if (patternBytes == 0) return minimumCount;  // 0 channels: patterns occupy no bytes
    const uint8_t* extraStart = data + kHeaderSize + minimumCount * patternBytes;
    auto plausibleExtra = [&](size_t count) {
        return PlausiblePatternBytes(extraStart, (count - minimumCount) * patternBytes);
    };

    const uint64_t expected = kHeaderSize + minimumCount * patternBytes + declaredSampleBytes;
    if (size == expected) return minimumCount;
    if (size > expected && (size - expected) % patternBytes == 0) {
        const size_t count = minimumCount + static_cast<size_t>((size - expected) / patternBytes);
        if (plausibleExtra(count)) return count;
    }
    if (namedCount > minimumCount && size >= kHeaderSize + namedCount * patternBytes && plausibleExtra(namedCount)) {
        return namedCount;
    }
    return minimumCount;
}

std::string MakeTag(uint8_t numChannels) {
    if (numChannels == 4) return "M.K.";
    char buf[16];
    if (numChannels < 10) {
        std::snprintf(buf, sizeof buf, "%dCHN", numChannels);
    } else {
        std::snprintf(buf, sizeof buf, "%02dCH", std::min<int>(numChannels, kMaxTagChannels));
    }
    return std::string(buf, 4);
}

}  // namespace

uint8_t PeriodToNote(uint16_t period) { return amiga::PeriodToNote(period); }

FormatInfo DetectFormat(const uint8_t* tagBytes) {
    FormatInfo info;
    info.tag.assign(reinterpret_cast<const char*>(tagBytes), 4);
    for (const KnownTag& known : knownTags) {
        if (std::equal(tagBytes, tagBytes + 4, reinterpret_cast<const uint8_t*>(known.tag))) {
            info.recognized = true;
            info.channelCount = known.channels;
            return info;
        }
    }
    if (IsDigit(tagBytes[0]) && tagBytes[1] == 'C' && tagBytes[2] == 'H' && tagBytes[3] == 'N') {
        info.recognized = true;
        info.channelCount = static_cast<uint8_t>(tagBytes[0] - '0');
    } else if (IsDigit(tagBytes[0]) && IsDigit(tagBytes[1]) && tagBytes[2] == 'C' && tagBytes[3] == 'H') {
        info.recognized = true;
        info.channelCount = static_cast<uint8_t>((tagBytes[0] - '0') * 10 + (tagBytes[1] - '0'));
    }
    return info;
}

std::string TrimName(const uint8_t* bytes, size_t width) {
    const uint8_t* end = std::find(bytes, bytes + width, uint8_t{0});
    std::string name(reinterpret_cast<const char*>(bytes), static_cast<size_t>(end - bytes));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return name;
}

std::optional<Song> LoadModFromMemory(const uint8_t* data, size_t size, std::string& error) {
    if (size < kHeaderSize) {
        error = "File too small for MOD header (size=" + std::to_string(size) + ")";
        return std::nullopt;
    }

    Song song;
    song.title = TrimName(data, 20);

    SampleHeader headers[kSampleSlots];
    uint64_t declaredSampleBytes = 0;
    for (int i = 0; i < kSampleSlots; ++i) {
        headers[i] = ParseSampleHeader(data + kSampleHeadersOffset + kSampleHeaderSize * i);
        declaredSampleBytes += headers[i].length;
    }

    size_t songLength = data[kSongLengthOffset];
    if (songLength == 0) songLength = 1;
    if (songLength > kOrderTableSize) songLength = kOrderTableSize;
    song.restartPosition = data[kRestartOffset];
    const uint8_t* orderTable = data + kOrderTableOffset;
    song.orders.assign(orderTable, orderTable + songLength);
    const size_t minimumCount = 1 + *std::max_element(song.orders.begin(), song.orders.end());
    const size_t namedCount = 1 + *std::max_element(orderTable, orderTable + kOrderTableSize);

    const FormatInfo format = DetectFormat(data + kTagOffset);
    if (!format.recognized) {
        error = "Unrecognized format tag: '" + format.tag + "' (maybe an old 15-sample MOD - not supported yet)";
        return std::nullopt;
    }
    song.numChannels = format.channelCount;
    song.formatTag = format.tag;

    const size_t channels = song.numChannels;
    const size_t patternBytes = channels * kRowsPerPattern * kCellSize;
    if (size < kHeaderSize + minimumCount * patternBytes) {
        error = "File too short for the declared number of patterns (" + std::to_string(minimumCount) + " x " +
                std::to_string(channels) + " channels)";
        return std::nullopt;
    }
    const size_t patternCount =
        StoredPatternCount(data, size, minimumCount, namedCount, patternBytes, declaredSampleBytes);

    song.patterns.resize(patternCount);
    const uint8_t* p = data + kHeaderSize;
    for (Pattern& pattern : song.patterns) {
        pattern.rows.resize(kRowsPerPattern);
        for (PatternRow& row : pattern.rows) {
            row.cells.resize(channels);
            for (Cell& cell : row.cells) {
                const uint16_t period = static_cast<uint16_t>(((p[0] & 0x0F) << 8) | p[1]);
                cell.note = PeriodToNote(period);
                cell.instrument = static_cast<uint8_t>((p[0] & 0xF0) | (p[2] >> 4));
                cell.effect = p[2] & 0x0F;
                cell.param = p[3];
                p += kCellSize;
            }
        }
    }

    size_t pos = kHeaderSize + patternCount * patternBytes;
    song.instruments.reserve(kSampleSlots);
    for (const SampleHeader& h : headers) {
        Sample sample;
        sample.name = h.name;
        sample.loopStart = h.loopStart;
        sample.loopEnd = h.loopStart + h.loopLength;
        sample.loopEnabled = h.loopLength > 2;
        sample.finetune = h.finetune;
        sample.volume = h.volume;
        if (pos < size) {
            const size_t count = std::min<size_t>(h.length, size - pos);
            sample.data.resize(count);
            const uint8_t* in = data + pos;
            int16_t* frames = sample.data.data();
            for (size_t k = 0; k < count; ++k) frames[k] = static_cast<int16_t>(static_cast<int8_t>(in[k]) * 256);
        }
        pos += h.length;

        Instrument instrument;
        instrument.name = sample.name;
        instrument.samples.push_back(std::move(sample));
        song.instruments.push_back(std::move(instrument));
    }
    return song;
}

std::optional<Song> LoadModFile(const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!fileio::ReadWholeFile(path, bytes)) {
        error = "Cannot open file: " + path;
        return std::nullopt;
    }
    return LoadModFromMemory(bytes.data(), bytes.size(), error);
}

void WritePaddedName(std::vector<uint8_t>& out, const std::string& name, size_t width) {
    const size_t count = std::min(width, name.size());
    out.insert(out.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(count));
    out.insert(out.end(), width - count, uint8_t{0});
}

bool BuildModImage(const Song& song, std::vector<uint8_t>& out, std::string& error) {
    if (song.numChannels == 0) {
        error = "Invalid channel count (0)";
        return false;
    }
    if (song.patterns.empty()) {
        error = "No patterns to save";
        return false;
    }

    // The tag can name at most 99 channels; the pattern data holds exactly
    // as many as the tag names, or the file would not read back.
    const size_t channels = std::min<size_t>(song.numChannels, kMaxTagChannels);

    // A header length word holds at most 65535 words; the data written for a
    // sample is exactly what its header declares so that the samples after
    // it stay in place.
    uint16_t lengthWords[kSampleSlots] = {};
    size_t sampleBytes = 0;
    for (int i = 0; i < kSampleSlots; ++i) {
        if (const Sample* s = SlotSample(song, static_cast<size_t>(i))) {
            lengthWords[i] = static_cast<uint16_t>(std::min<size_t>(s->data.size() / 2, 0xFFFF));
            sampleBytes += size_t{lengthWords[i]} * 2;
        }
    }

    // Readers take the pattern count from the order list, so the file holds
    // at least every pattern a written order entry names. An entry naming a
    // pattern the song lacks plays as an empty pattern, and is stored as one.
    const size_t songLength = song.orders.empty() ? 1 : std::min(song.orders.size(), kOrderTableSize);
    size_t patternCount = song.patterns.size();
    for (size_t i = 0; i < songLength && i < song.orders.size(); ++i) {
        patternCount = std::max<size_t>(patternCount, size_t{song.orders[i]} + 1);
    }

    std::vector<uint8_t> image;
    image.reserve(kHeaderSize + channels * patternCount * kRowsPerPattern * kCellSize + sampleBytes);

    WritePaddedName(image, song.title, 20);
    for (int i = 0; i < kSampleSlots; ++i) {
        const Sample* s = SlotSample(song, static_cast<size_t>(i));
        if (s == nullptr) {
            image.insert(image.end(), 22, uint8_t{0});
            AppendBE16(image, 0);
            image.push_back(0);
            image.push_back(0);
            AppendBE16(image, 0);
            AppendBE16(image, 1);
            continue;
        }
        WritePaddedName(image, s->name, 22);
        AppendBE16(image, lengthWords[i]);
        image.push_back(static_cast<uint8_t>(s->finetune) & 0x0F);
        image.push_back(std::min<uint8_t>(s->volume, 64));
        if (SampleLoops(*s)) {
            AppendBE16(image, s->loopStart >> 1);
            AppendBE16(image, (s->loopEnd - s->loopStart) >> 1);
        } else {
            AppendBE16(image, 0);
            AppendBE16(image, 1);
        }
    }

    image.push_back(static_cast<uint8_t>(songLength));
    image.push_back(song.restartPosition);
    for (size_t i = 0; i < kOrderTableSize; ++i) {
        image.push_back(i < song.orders.size() ? song.orders[i] : 0);
    }
    const std::string tag = MakeTag(song.numChannels);
    image.insert(image.end(), tag.begin(), tag.end());

    // The cells go straight into their place in the image (zero where the
    // song has no cell: an empty cell).
    const size_t patternsAt = image.size();
    image.resize(patternsAt + patternCount * kRowsPerPattern * channels * kCellSize);
    uint8_t* cellBytes = image.data() + patternsAt;
    for (size_t p = 0; p < patternCount && p < song.patterns.size(); ++p) {
        const Pattern& pattern = song.patterns[p];
        for (size_t r = 0; r < kRowsPerPattern; ++r) {
            uint8_t* o = cellBytes + (p * kRowsPerPattern + r) * channels * kCellSize;
            if (r >= pattern.rows.size()) continue;
            const std::vector<Cell>& cells = pattern.rows[r].cells;
            const size_t stored = std::min(channels, cells.size());
            for (size_t c = 0; c < stored; ++c, o += kCellSize) {
                const Cell& cell = cells[c];
                const uint16_t period = amiga::NoteToPeriod(cell.note, 0);
                o[0] = static_cast<uint8_t>((cell.instrument & 0xF0) | ((period >> 8) & 0x0F));
                o[1] = static_cast<uint8_t>(period & 0xFF);
                o[2] = static_cast<uint8_t>(((cell.instrument & 0x0F) << 4) | (cell.effect & 0x0F));
                o[3] = cell.param;
            }
        }
    }

    for (int i = 0; i < kSampleSlots; ++i) {
        const Sample* s = SlotSample(song, static_cast<size_t>(i));
        if (s == nullptr) continue;
        const size_t count = size_t{lengthWords[i]} * 2;
        const size_t at = image.size();
        image.resize(at + count);
        const int16_t* frames = s->data.data();
        uint8_t* bytes = image.data() + at;
        for (size_t k = 0; k < count; ++k) bytes[k] = static_cast<uint8_t>(static_cast<int8_t>(frames[k] / 256));
    }

    out = std::move(image);
    return true;
}

bool SaveModFile(const Song& song, const std::string& path, std::string& error) {
    std::vector<uint8_t> image;
    if (!BuildModImage(song, image, error)) return false;
    return fileio::SaveFile(path, image.data(), image.size(), "Error writing data to file", error);
}

}  // namespace modloader
