#include "formats/mod_loader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "formats/file_io.h"
#include "song/amiga_periods.h"
#include "song/escaped_text.h"

namespace modloader {

const KnownTag knownTags[10] = {
    {"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"FLT8", 8}, {"CD81", 8},
    {"OCTA", 8}, {"OKTA", 8}, {"TDZ1", 1}, {"TDZ2", 2}, {"TDZ3", 3},
};

namespace {

constexpr size_t kTitleSize = kSongTitleLength;
constexpr size_t kSampleHeadersOffset = 20;
constexpr size_t kSampleHeaderSize = 30;
constexpr size_t kNameSize = kSampleNameLength;
constexpr size_t kOrderTableSize = 128;
constexpr size_t kTagSize = 4;
constexpr size_t kCellSize = 4;
constexpr int kMaxTagChannels = 99;
constexpr uint8_t kMaxVolumeByte = kMaxVolume;

// Where the fields are in the two layouts: the 31-sample MOD, and the older
// 15-sample Soundtracker module, which has no tag and always 4 channels.
// After the sample headers come the song length, the restart byte, the order
// table and, in the 31-sample layout, the tag; then the patterns.
struct Layout {
    int sampleCount;
    size_t songLengthOffset;
    size_t headerSize;  // where the patterns start
};
constexpr Layout kModLayout{kSampleSlots, 950, 1084};
constexpr Layout kSoundtrackerLayout{15, 470, 600};
constexpr size_t kTagOffset = 1080;
constexpr size_t kHeaderSize = kModLayout.headerSize;

using HeaderBytes = std::array<uint8_t, kSampleHeaderSize>;

struct SampleHeader {
    std::string name;
    uint32_t length = 0;  // bytes (= frames)
    int8_t finetune = 0;
    uint8_t volume = 0;
    uint32_t loopStart = 0;   // bytes
    uint32_t loopLength = 0;  // bytes
};

uint16_t ReadBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

SampleHeader ParseSampleHeader(const uint8_t* p) {
    SampleHeader h;
    h.name = TrimName(p, kNameSize);
    h.length = static_cast<uint32_t>(ReadBE16(p + 22)) * 2;
    const uint8_t nibble = p[24] & 0x0F;
    h.finetune = static_cast<int8_t>(nibble < 8 ? nibble : nibble - 16);
    h.volume = std::min(p[25], kMaxVolumeByte);
    h.loopStart = static_cast<uint32_t>(ReadBE16(p + 26)) * 2;
    h.loopLength = static_cast<uint32_t>(ReadBE16(p + 28)) * 2;
    return h;
}

// The sample a header describes, without its data.
Sample SampleOfHeader(const SampleHeader& h) {
    Sample sample;
    sample.name = h.name;
    sample.loopStart = h.loopStart;
    sample.loopEnd = h.loopStart + h.loopLength;
    sample.loopEnabled = h.loopLength > 2;
    sample.finetune = h.finetune;
    sample.volume = h.volume;
    return sample;
}

// The header the writer makes of a sample's fields when `frames` frames of
// data follow it. A slot without data keeps only its name.
HeaderBytes EncodeSampleHeader(const Sample& s, size_t frames) {
    HeaderBytes h{};
    std::copy_n(s.name.begin(), std::min(s.name.size(), kNameSize), h.begin());
    const size_t words = std::min<size_t>(frames / 2, 0xFFFF);
    h[22] = static_cast<uint8_t>(words >> 8);
    h[23] = static_cast<uint8_t>(words & 0xFF);
    uint32_t loopStartWords = 0;
    uint32_t loopLengthWords = 1;  // with loop start 0: no loop
    if (frames > 0) {
        h[24] = static_cast<uint8_t>(s.finetune) & 0x0F;
        h[25] = std::min(s.volume, kMaxVolumeByte);
        if (SampleLoops(s)) {
            loopStartWords = s.loopStart >> 1;
            loopLengthWords = (s.loopEnd - s.loopStart) >> 1;
        }
    }
    h[26] = static_cast<uint8_t>((loopStartWords >> 8) & 0xFF);
    h[27] = static_cast<uint8_t>(loopStartWords & 0xFF);
    h[28] = static_cast<uint8_t>((loopLengthWords >> 8) & 0xFF);
    h[29] = static_cast<uint8_t>(loopLengthWords & 0xFF);
    return h;
}

// The header bytes to write for a slot. A slot read from a file whose fields
// still say what its stored header says (the writer would make the same bytes
// of both) is written with the stored bytes, exactly as it was read. Any edit
// that reaches the file changes what the fields make, and the slot is written
// from its fields: no editing code has to mark the slot as changed.
HeaderBytes SlotHeader(const Sample* s) {
    if (s == nullptr) return EncodeSampleHeader(Sample{}, 0);
    const HeaderBytes written = EncodeSampleHeader(*s, s->data.size());
    if (s->storedHeader) {
        const SampleHeader stored = ParseSampleHeader(s->storedHeader->data());
        if (EncodeSampleHeader(SampleOfHeader(stored), stored.length) == written) return *s->storedHeader;
    }
    return written;
}

// The cell and sample byte conversions run over every byte of a file's
// pattern and sample data and branch on nothing but the count (the period
// lookup has its own branches), so a coverage-guided fuzzer learns nothing
// from instrumenting them; left out, it reads several times more inputs a
// second.
#if defined(__clang__)
#define MOD_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define MOD_NO_COVERAGE
#endif

// Stored cells to cells: count cells of 4 bytes each.
MOD_NO_COVERAGE void DecodeCells(const uint8_t* in, size_t count, Cell* out) {
    for (size_t c = 0; c < count; ++c, in += kCellSize) {
        const uint16_t period = static_cast<uint16_t>(((in[0] & 0x0F) << 8) | in[1]);
        out[c].note = amiga::PeriodToNote(period);
        // A period off the table (or one no note has) is kept to be written
        // back as it was.
        out[c].period = period != amiga::NoteToPeriod(out[c].note, 0) ? period : 0;
        out[c].instrument = static_cast<uint8_t>((in[0] & 0xF0) | (in[2] >> 4));
        out[c].effect = in[2] & 0x0F;
        out[c].param = in[3];
    }
}

// Cells to stored cells; a note without a period (0, note-off) stores 0. A
// cell that still has the note its stored period was read as gets that
// period back.
MOD_NO_COVERAGE void EncodeCells(const Cell* in, size_t count, uint8_t* out) {
    for (size_t c = 0; c < count; ++c, out += kCellSize) {
        const Cell& cell = in[c];
        const bool keep =
            cell.period != 0 && (cell.period & 0x0FFF) == cell.period && amiga::PeriodToNote(cell.period) == cell.note;
        const uint16_t period = keep ? cell.period : amiga::NoteToPeriod(cell.note, 0);
        out[0] = static_cast<uint8_t>((cell.instrument & 0xF0) | ((period >> 8) & 0x0F));
        out[1] = static_cast<uint8_t>(period & 0xFF);
        out[2] = static_cast<uint8_t>(((cell.instrument & 0x0F) << 4) | (cell.effect & 0x0F));
        out[3] = cell.param;
    }
}

// Signed 8-bit sample bytes to frames (value x 256).
MOD_NO_COVERAGE void BytesToFrames(const uint8_t* in, size_t count, int16_t* out) {
    for (size_t k = 0; k < count; ++k) out[k] = static_cast<int16_t>(static_cast<int8_t>(in[k]) * 256);
}

// Frames to signed 8-bit sample bytes (value / 256, truncated toward zero).
MOD_NO_COVERAGE void FramesToBytes(const int16_t* in, size_t count, uint8_t* out) {
    for (size_t k = 0; k < count; ++k) out[k] = static_cast<uint8_t>(static_cast<int8_t>(in[k] / 256));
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
// patterns that no order entry names, and other trackers store every pattern
// that any of the 128 order bytes names (namedCount counts those). Reading
// such a file with the classic count would take the remaining pattern bytes
// for sample data.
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
size_t StoredPatternCount(const uint8_t* data, size_t size, size_t headerSize, size_t minimumCount, size_t namedCount,
                          size_t patternBytes, uint64_t declaredSampleBytes) {
    const uint8_t* extraStart = data + headerSize + minimumCount * patternBytes;
    auto plausibleExtra = [&](size_t count) {
        return PlausiblePatternBytes(extraStart, (count - minimumCount) * patternBytes);
    };

    const uint64_t expected = headerSize + minimumCount * patternBytes + declaredSampleBytes;
    if (size == expected) return minimumCount;
    if (size > expected && (size - expected) % patternBytes == 0) {
        const size_t count = minimumCount + static_cast<size_t>((size - expected) / patternBytes);
        if (plausibleExtra(count)) return count;
    }
    if (namedCount > minimumCount && size >= headerSize + namedCount * patternBytes && plausibleExtra(namedCount)) {
        return namedCount;
    }
    return minimumCount;
}

// The song length byte as the reader takes it: 0 means 1, at most 128.
size_t SongLength(uint8_t byte) { return std::clamp<size_t>(byte, 1, kOrderTableSize); }

// The sum of the sample lengths the headers declare, in bytes.
uint64_t DeclaredSampleBytes(const uint8_t* data, int sampleCount) {
    uint64_t total = 0;
    for (int i = 0; i < sampleCount; ++i) {
        total += uint64_t{ReadBE16(data + kSampleHeadersOffset + kSampleHeaderSize * static_cast<size_t>(i) + 22)} * 2;
    }
    return total;
}

// A Soundtracker module has no tag, so its header is believed only when it
// looks like one: every volume at most 64, a song length of 1 to 128, order
// bytes below 128, the patterns the order list names and the declared sample
// data all in the file, and a period a tracker could have written in every
// cell of those patterns.
bool PlausibleSoundtrackerModule(const uint8_t* data, size_t size) {
    const Layout& layout = kSoundtrackerLayout;
    if (size < layout.headerSize) return false;
    for (int i = 0; i < layout.sampleCount; ++i) {
        if (data[kSampleHeadersOffset + kSampleHeaderSize * static_cast<size_t>(i) + 25] > kMaxVolume) return false;
    }
    const uint8_t lengthByte = data[layout.songLengthOffset];
    if (lengthByte == 0 || lengthByte > kOrderTableSize) return false;
    const uint8_t* orderTable = data + layout.songLengthOffset + 2;
    if (*std::max_element(orderTable, orderTable + kOrderTableSize) >= kOrderTableSize) return false;
    const size_t patterns = 1 + size_t{*std::max_element(orderTable, orderTable + lengthByte)};
    const size_t patternBytes = size_t{4} * kRowsPerPattern * kCellSize;
    const uint64_t needed = layout.headerSize + patterns * patternBytes + DeclaredSampleBytes(data, layout.sampleCount);
    return size >= needed && PlausiblePatternBytes(data + layout.headerSize, patterns * patternBytes);
}

// The name of another module format whose plain signature the file carries,
// or nullptr. Such files are sometimes given a .mod name.
const char* OtherModuleFormat(const uint8_t* data, size_t size) {
    auto has = [&](size_t at, std::string_view signature) {
        return size >= at + signature.size() && std::equal(signature.begin(), signature.end(), data + at);
    };
    if (has(0, "Extended Module: ")) return "an XM (FastTracker 2) module";
    if (has(0, "IMPM")) return "an IT (Impulse Tracker) module";
    if (has(44, "SCRM")) return "an S3M (Scream Tracker 3) module";
    return nullptr;
}

std::string MakeTag(uint8_t numChannels) {
    if (numChannels == 4) return "M.K.";
    char buf[16];
    if (numChannels < 10) {
        std::snprintf(buf, sizeof buf, "%dCHN", numChannels);
    } else {
        std::snprintf(buf, sizeof buf, "%02dCH", std::min<int>(numChannels, kMaxTagChannels));
    }
    return std::string(buf, kTagSize);
}

}  // namespace

std::string FormatTagToWrite(const Song& song) {
    if (song.formatTag.size() == kTagSize) {
        const FormatInfo read = DetectFormat(reinterpret_cast<const uint8_t*>(song.formatTag.data()));
        if (read.recognized && read.channelCount == song.numChannels) return song.formatTag;
    }
    return MakeTag(song.numChannels);
}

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

std::optional<Song> LoadModFromMemory(const uint8_t* data, size_t size, std::string& error, std::string* notice) {
    const bool tagged = size >= kHeaderSize && DetectFormat(data + kTagOffset).recognized;
    if (!tagged) {
        if (const char* other = OtherModuleFormat(data, size)) {
            error = std::string("This file is ") + other + ", not a MOD";
            return std::nullopt;
        }
        if (size < kHeaderSize) {
            error = "File too small for MOD header (size=" + std::to_string(size) + ")";
            return std::nullopt;
        }
        if (!PlausibleSoundtrackerModule(data, size)) {
            error = "Unrecognized format tag: '" + EscapedText(DetectFormat(data + kTagOffset).tag) +
                    "' (neither a MOD nor a 15-sample Soundtracker module)";
            return std::nullopt;
        }
    }
    const Layout& layout = tagged ? kModLayout : kSoundtrackerLayout;

    Song song;
    song.title = TrimName(data, kTitleSize);
    song.storedTitle.emplace();
    std::copy_n(data, kTitleSize, song.storedTitle->begin());

    const size_t songLength = SongLength(data[layout.songLengthOffset]);
    song.restartPosition = data[layout.songLengthOffset + 1];
    const uint8_t* orderTable = data + layout.songLengthOffset + 2;
    song.orders.assign(orderTable, orderTable + songLength);
    song.storedOrderTable.emplace();
    std::copy_n(orderTable, kOrderTableSize, song.storedOrderTable->begin());
    const size_t minimumCount = 1 + *std::max_element(song.orders.begin(), song.orders.end());
    const size_t namedCount = 1 + *std::max_element(orderTable, orderTable + kOrderTableSize);

    if (tagged) {
        const FormatInfo format = DetectFormat(data + kTagOffset);
        if (format.channelCount == 0) {
            error = "The format tag '" + EscapedText(format.tag) + "' gives the song 0 channels: not a song to open";
            return std::nullopt;
        }
        song.numChannels = format.channelCount;
        song.formatTag = format.tag;
    }

    const size_t channels = song.numChannels;
    const size_t patternBytes = channels * kRowsPerPattern * kCellSize;
    if (size < layout.headerSize + minimumCount * patternBytes) {
        error = "File too short for the declared number of patterns (" + std::to_string(minimumCount) + " x " +
                std::to_string(channels) + " channels)";
        return std::nullopt;
    }
    const size_t patternCount = StoredPatternCount(data, size, layout.headerSize, minimumCount, namedCount,
                                                   patternBytes, DeclaredSampleBytes(data, layout.sampleCount));

    song.patterns.resize(patternCount);
    const uint8_t* p = data + layout.headerSize;
    for (Pattern& pattern : song.patterns) {
        pattern.rows.resize(kRowsPerPattern);
        for (PatternRow& row : pattern.rows) {
            row.cells.resize(channels);
            DecodeCells(p, channels, row.cells.data());
            p += channels * kCellSize;
        }
    }

    size_t pos = layout.headerSize + patternCount * patternBytes;
    int samplesCut = 0;
    song.instruments.resize(kSampleSlots);
    for (int i = 0; i < kSampleSlots; ++i) {
        Instrument& instrument = song.instruments[static_cast<size_t>(i)];
        if (i >= layout.sampleCount) {
            // A slot the layout has no header for reads like a blank one.
            instrument.samples.push_back(SampleOfHeader(SampleHeader{}));
            continue;
        }
        const uint8_t* headerBytes = data + kSampleHeadersOffset + kSampleHeaderSize * static_cast<size_t>(i);
        const SampleHeader h = ParseSampleHeader(headerBytes);
        Sample sample = SampleOfHeader(h);
        sample.storedHeader.emplace();
        std::copy_n(headerBytes, kSampleHeaderSize, sample.storedHeader->begin());
        const size_t count = pos < size ? std::min<size_t>(h.length, size - pos) : 0;
        if (count > 0) {
            sample.data.resize(count);
            BytesToFrames(data + pos, count, sample.data.data());
        }
        if (count < h.length) ++samplesCut;
        pos += h.length;

        instrument.name = sample.name;
        instrument.samples.push_back(std::move(sample));
    }

    if (notice != nullptr) {
        notice->clear();
        if (samplesCut > 0) {
            *notice = kEndsEarlyNotice + std::to_string(samplesCut) +
                      (samplesCut == 1 ? " sample is cut short" : " samples are cut short");
        } else if (!tagged) {
            *notice = "Old 15-sample module: it is saved as a 31-sample M.K. file";
        }
    }
    return song;
}

std::optional<Song> LoadModFile(const std::string& path, std::string& error, std::string* notice) {
    std::vector<uint8_t> bytes;
    if (!fileio::ReadWholeFile(path, bytes, kMaxModFileBytes)) {
        error = fileio::LastSystemError() == EFBIG
                    ? fileio::WithSystemReason("Cannot open file: " + path) + " (a MOD file holds at most " +
                          std::to_string(kMaxModFileBytes) + " bytes)"
                    : fileio::WithSystemReason("Cannot open file: " + path);
        return std::nullopt;
    }
    return LoadModFromMemory(bytes.data(), bytes.size(), error, notice);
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
    // A pattern holds kRowsPerPattern rows in the file: a song whose rows
    // beyond them hold anything is refused rather than saved without them.
    for (size_t p = 0; p < song.patterns.size(); ++p) {
        const std::vector<PatternRow>& rows = song.patterns[p].rows;
        for (size_t r = kRowsPerPattern; r < rows.size(); ++r) {
            for (const Cell& c : rows[r].cells) {
                if (c.note != 0 || c.instrument != 0 || c.effect != 0 || c.param != 0) {
                    error = "Pattern " + std::to_string(p) + " holds rows past " + std::to_string(kRowsPerPattern) +
                            ", which a MOD file cannot keep";
                    return false;
                }
            }
        }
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

    // The title's stored bytes while they still read as the title.
    const size_t titleAt = image.size();
    WritePaddedName(image, song.title, kTitleSize);
    if (song.storedTitle) {
        const std::array<uint8_t, kTitleSize>& stored = *song.storedTitle;
        std::vector<uint8_t> storedAsWritten;
        WritePaddedName(storedAsWritten, TrimName(stored.data(), kTitleSize), kTitleSize);
        if (std::equal(storedAsWritten.begin(), storedAsWritten.end(), image.data() + titleAt)) {
            std::copy(stored.begin(), stored.end(), image.data() + titleAt);
        }
    }
    for (int i = 0; i < kSampleSlots; ++i) {
        const size_t slot = static_cast<size_t>(i);
        const Sample* s = nullptr;
        if (slot < song.instruments.size() && !song.instruments[slot].samples.empty()) {
            s = &song.instruments[slot].samples[0];
        }
        const HeaderBytes header = SlotHeader(s);
        image.insert(image.end(), header.begin(), header.end());
    }

    // Order bytes after the song length are not played; the file keeps the
    // ones it was read with, except those naming a pattern it does not store
    // (readers that count patterns from all 128 entries would read too many).
    image.push_back(static_cast<uint8_t>(songLength));
    image.push_back(song.restartPosition);
    for (size_t i = 0; i < kOrderTableSize; ++i) {
        uint8_t entry = 0;
        if (i < song.orders.size()) {
            entry = song.orders[i];
        } else if (song.storedOrderTable && i >= songLength && (*song.storedOrderTable)[i] < patternCount) {
            entry = (*song.storedOrderTable)[i];
        }
        image.push_back(entry);
    }
    const std::string tag = FormatTagToWrite(song);
    image.insert(image.end(), tag.begin(), tag.end());

    // Pattern data, written in place: a row or cell the song lacks stays an
    // empty cell (four zero bytes).
    const size_t rowBytes = channels * kCellSize;
    const size_t patternStart = image.size();
    image.resize(patternStart + patternCount * kRowsPerPattern * rowBytes, 0);
    for (size_t p = 0; p < patternCount && p < song.patterns.size(); ++p) {
        const Pattern& pattern = song.patterns[p];
        for (size_t r = 0; r < kRowsPerPattern && r < pattern.rows.size(); ++r) {
            const std::vector<Cell>& cells = pattern.rows[r].cells;
            uint8_t* const rowOut = image.data() + patternStart + (p * kRowsPerPattern + r) * rowBytes;
            EncodeCells(cells.data(), std::min(cells.size(), channels), rowOut);
        }
    }

    for (int i = 0; i < kSampleSlots; ++i) {
        const Sample* s = SlotSample(song, static_cast<size_t>(i));
        if (s == nullptr) continue;
        const size_t count = size_t{lengthWords[i]} * 2;
        const size_t at = image.size();
        image.resize(at + count);
        FramesToBytes(s->data.data(), count, image.data() + at);
    }

    out = std::move(image);
    return true;
}

bool SaveModFile(const Song& song, const std::string& path, std::string& error) {
    std::vector<uint8_t> image;
    if (!BuildModImage(song, image, error)) return false;
    return fileio::SaveFile(path, image.data(), image.size(), "Error writing data to " + path, error);
}

}  // namespace modloader
