// The song's own timing: where a render from its start stands at each frame.
// A walk through the song from its start, tick by tick, moving the voices as
// the mixer plays them but mixing nothing, keeps
//   - the whole playing state (the song's place, every channel and voice)
//     every kCheckpointTicks ticks, so that an engine is put at any frame by
//     copying the last state before it and walking the rest
//     (TrackerEngine::PlaceAt: at most that many ticks);
//   - the frame each row begins, so a frame gives its row, bar, beat and tick
//     (for JACK's transport: a frame from the start of the song is a place
//     in it) and a row gives its frame.
// Built on the main thread for one revision of a song and one output rate,
// then only read (by the audio callback too, under the song lock). The
// checkpoints hold the song's sample pointers, as the engine's voices do: a
// timeline lives no longer than its song's samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/channel.h"
#include "engine/voice.h"
#include "song/song.h"

class Sequencer;

// Bar, beat and tick at a frame, as JACK's BBT fields take them.
struct BarBeatTick {
    int32_t bar = 1;   // from 1
    int32_t beat = 1;  // from 1, within the bar
    int32_t tick = 0;  // from 0, within the beat
    double barStartTick = 0.0;
    float beatsPerBar = 4.0f;
    float beatType = 4.0f;
    double ticksPerBeat = 1920.0;
    double beatsPerMinute = 125.0;

    bool operator==(const BarBeatTick&) const = default;
};

// How the rows make beats and bars: the pattern editor's row highlight (a
// beat every rowsPerBeat rows) and its strong highlight (a bar every
// rowsPerBar rows), counted from each pattern's first row.
struct MusicalGrid {
    int rowsPerBeat = 4;
    int rowsPerBar = 16;

    // The grid of the highlights as the settings hold them: no highlight
    // (0) is a beat of 4 rows, no strong one a bar of 4 beats; a bar is at
    // least a beat.
    static MusicalGrid FromHighlights(int highlight, int strongHighlight);
    bool operator==(const MusicalGrid&) const = default;
};

// Moves the voices on by `frames` frames of one tick as the mixer plays them
// (in its blocks; the Amiga modes' stepping or the others' frame rule),
// without a sound.
void PlayVoicesSilently(std::span<Voice> voices, uint64_t frames, bool amigaSteps);

// Walks a sequencer and its voices on, as a render from where they stand
// would play them, until `frame` (the count of frames played, moved with
// them) reaches `target`: ticks begun as they fall due, the voices moved
// silently, the voices' note starts taken as the mixer takes them. Begins at
// most `maxTicks` ticks (negative: no limit); true once `target` is reached.
bool WalkSong(Sequencer& sequencer, std::span<Voice> voices, bool amigaSteps, uint64_t& frame, uint64_t target,
              int maxTicks);

class SongTimeline {
public:
    // Ticks between two kept states: a placement walks at most this many.
    static constexpr int kCheckpointTicks = 64;
    static constexpr double kTicksPerBeat = 1920.0;

    // A row begun, in the order a render from the start plays them.
    struct RowStart {
        uint64_t frame = 0;
        int32_t bar = 1;  // the bars begun so far, this row's included
        int16_t order = 0;
        int16_t row = 0;
        uint8_t speed = 6;
        uint8_t bpm = 125;
    };
    // The whole playing state at the start of a tick, before it begins.
    struct Checkpoint {
        uint64_t frame = 0;
        Transport transport;
    };

    // Walks `song` (its channel count of voices) from its start at
    // `sampleRate` until it ends (its order list would wrap, or it goes back
    // to a row it played) or `maxFrames` frames, whichever comes first.
    // `amigaSteps`: the voices move as the Amiga modes play them.
    SongTimeline(const Song& song, int sampleRate, bool amigaSteps, MusicalGrid grid, uint64_t maxFrames);
    // The same walk made a slice at a time: Begin starts it (nothing walked
    // yet), Walk goes on for at most `maxTicks` ticks (negative: to the
    // end) and says whether it is complete. The song must stay as it is
    // until then.
    static std::unique_ptr<SongTimeline> Begin(const Song& song, int sampleRate, bool amigaSteps, MusicalGrid grid,
                                               uint64_t maxFrames);
    bool Walk(int maxTicks);
    bool Complete() const { return walk_ == nullptr; }
    ~SongTimeline();
    SongTimeline(const SongTimeline&) = delete;
    SongTimeline& operator=(const SongTimeline&) = delete;

    int SampleRate() const { return sampleRate_; }
    size_t ChannelCount() const { return channelCount_; }
    bool AmigaSteps() const { return amigaSteps_; }
    const MusicalGrid& Grid() const { return grid_; }
    // The frames the walk covered; the song's end, when it ended within.
    uint64_t Frames() const { return frames_; }
    std::optional<uint64_t> SongEnd() const { return songEnd_; }
    const std::vector<RowStart>& Rows() const { return rows_; }
    const std::vector<Checkpoint>& Checkpoints() const { return checkpoints_; }

    // The last state kept at or before `frame` (the first is the song's
    // start), and its channels and voices.
    const Checkpoint& CheckpointAtOrBefore(uint64_t frame) const;
    std::span<const Channel> ChannelsOf(const Checkpoint& checkpoint) const;
    std::span<const Voice> VoicesOf(const Checkpoint& checkpoint) const;

    // The frame at which the song first begins row `row` of order step
    // `order`; none when it never does within the walk.
    std::optional<uint64_t> FrameOfRow(int order, int row) const;
    // The row begun last at or before `frame`; null before the first.
    const RowStart* RowAt(uint64_t frame) const;
    // Bar, beat and tick at `frame`: the row's place in the grid and how far
    // into the row the frame is; past the walk, the last row's length goes
    // on. The tempo is the song's at that row: with speed S and tempo T a row
    // lasts 2.5 * S / T seconds, so a beat of R rows comes 24 * T / (S * R)
    // times a minute.
    BarBeatTick BarBeatTickAt(uint64_t frame) const;

    // What the timeline was made from, as its owner tells it (the song's
    // revision, for one).
    uint64_t tag = 0;

private:
    struct Walker;
    struct Unwalked {};
    SongTimeline(Unwalked unwalked, const Song& song, int sampleRate, bool amigaSteps, MusicalGrid grid,
                 uint64_t maxFrames);
    // Frames one row lasts from `index` (the next row's start, or for the
    // last one its speed's ticks at its tempo).
    double RowLength(size_t index) const;

    int sampleRate_;
    size_t channelCount_;
    bool amigaSteps_;
    MusicalGrid grid_;
    uint64_t frames_ = 0;
    std::optional<uint64_t> songEnd_;
    std::vector<RowStart> rows_;
    std::vector<Checkpoint> checkpoints_;
    std::vector<Channel> channels_;  // channelCount_ per checkpoint
    std::vector<Voice> voices_;      // the same
    // The walk while it is not complete.
    std::unique_ptr<Walker> walk_;
};
