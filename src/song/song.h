// The in-memory song: plain value types shaped by the MOD format.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "song/song_limits.h"

// One event of one channel in one row. All four fields 0 means an empty cell.
struct Cell {
    uint8_t note = 0;        // 0 none, 1..96 C-0..B-7, 97 note-off (see song_limits.h)
    uint8_t instrument = 0;  // 0 none, n selects Song::instruments[n - 1]
    uint8_t effect = 0;      // 0..15
    uint8_t param = 0;       // 0..255
    // The period a MOD file held for this cell when it is not the table's
    // period of the note (430 where C-3 is 428): written back as it was
    // while the cell keeps the note it was loaded with; 0 for none. Any edit
    // of the cell's note or instrument sets it to 0.
    uint16_t period = 0;
};

constexpr uint8_t kNoteOff = 97;

struct PatternRow {
    std::vector<Cell> cells;  // one per channel
};

struct Pattern {
    std::vector<PatternRow> rows;
};

struct Sample {
    std::string name;
    std::vector<int16_t> data;  // mono frames
    uint32_t loopStart = 0;     // first frame of the loop
    uint32_t loopEnd = 0;       // one past the last frame of the loop
    bool loopEnabled = false;
    int8_t finetune = 0;  // -8..7, eighths of a semitone
    uint8_t volume = 64;  // 0..64
    // The slot's 30 header bytes as the MOD file held them. The fields above
    // keep less of them: a trimmed name, "no loop" whether stored as loop
    // length 0 or 1 word, nothing of a slot without data. The MOD writer
    // stores these bytes as they are while the fields still say what the
    // bytes say, so a slot the user has not changed is saved as it was read.
    // Empty for a sample that did not come from a MOD file.
    std::optional<std::array<uint8_t, 30>> storedHeader;
};

struct Instrument {
    std::string name;
    std::vector<Sample> samples;  // only samples[0] is used
};

struct Song {
    std::string title;
    std::string formatTag;  // the tag as read; written back while it names numChannels
    uint8_t numChannels = 4;
    uint16_t initialSpeed = 6;
    uint16_t initialTempo = 125;
    std::vector<uint8_t> orders;
    uint8_t restartPosition = 0;
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;
    // The title's 20 bytes and the whole 128-byte order table as the MOD file
    // held them (see Sample::storedHeader): the writer keeps the title bytes
    // while they say `title`, and the order bytes after the song length.
    // Empty for a song that did not come from a MOD file.
    std::optional<std::array<uint8_t, 20>> storedTitle;
    std::optional<std::array<uint8_t, 128>> storedOrderTable;
};

// A sample's loop counts only when it is enabled and not empty.
inline bool SampleLoops(const Sample& s) { return s.loopEnabled && s.loopStart < s.loopEnd; }

// The instrument slot's sample, or nullptr when the slot is empty
// (no sample, or a sample without data).
inline const Sample* SlotSample(const Song& song, size_t index) {
    if (index >= song.instruments.size()) return nullptr;
    const Instrument& ins = song.instruments[index];
    if (ins.samples.empty() || ins.samples[0].data.empty()) return nullptr;
    return &ins.samples[0];
}
