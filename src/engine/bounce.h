// Rendering a passage of the song (a pattern once, a block of rows and
// channels, a run of order steps) through an engine of its own, as the
// song plays: for "Render to sample" and `orvane-cli render --pattern` and
// `--orders`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sound_mode.h"
#include "song/song.h"

class TrackerEngine;

namespace bounce {

// What is rendered. kPattern plays `pattern` once from its first row; it
// ends at its last row or at the first break or jump in it. kBlock is the
// same for the rows firstRow..lastRow of the channels firstChannel..
// lastChannel (the others left out). kOrders plays the order steps
// firstOrder..lastOrder once: it ends when the song leaves them, or goes
// back to a row it has played (a jump that would repeat for ever). Each
// starts at the speed and tempo the song has where it first gets there (a
// pattern the order list does not play: the song's first ones).
struct Passage {
    enum class Kind { kPattern, kBlock, kOrders };
    Kind kind = Kind::kPattern;
    int pattern = 0;
    int firstRow = 0;
    int lastRow = 0;
    int firstChannel = 0;
    int lastChannel = 0;
    int firstOrder = 0;
    int lastOrder = 0;
};

struct Options {
    SoundMode sound = kDefaultSoundMode;
    // Called on the engine before it starts (the player's mixer settings and
    // muted channels).
    std::function<void(TrackerEngine&)> setupEngine;
};

// Checks the passage against the song; the reason when it does not fit.
bool CheckPassage(const Song& song, const Passage& passage, std::string& error);

// A passage rendered block by block, as an export is: Start finds how long
// it is from the song's course alone (the sequencer without the mixer, so
// quickly) and sets up an engine of its own; Render then gives its frames in
// order. It holds the engine and its copy of the song, never the sound, so a
// passage of any length is written to a file in constant memory.
class PassageRender {
public:
    PassageRender();
    ~PassageRender();
    PassageRender(PassageRender&& other) noexcept;
    PassageRender& operator=(PassageRender&& other) noexcept;
    PassageRender(const PassageRender&) = delete;
    PassageRender& operator=(const PassageRender&) = delete;

    // Sets the passage up to be rendered, at most `maxFrames` of it; false
    // and the reason when it does not fit the song.
    bool Start(const Song& song, const Passage& passage, const Options& options, uint64_t maxFrames,
               std::string& error);
    // Frames of the passage at kOutputRate (at most maxFrames), and whether
    // the passage went on past them.
    uint64_t Frames() const { return frames_; }
    bool Cut() const { return cut_; }
    // Renders the next frames of the passage as interleaved stereo, at most
    // `frames` and what is left of it; returns how many (0 at its end).
    uint64_t Render(int16_t* out, uint64_t frames);

private:
    std::unique_ptr<Song> song_;  // what the engine plays; outlives it
    std::unique_ptr<TrackerEngine> engine_;
    uint64_t frames_ = 0;
    uint64_t done_ = 0;
    bool cut_ = false;
};

// The whole passage at once (PassageRender into one buffer): interleaved
// stereo frames at kOutputRate, at most `maxFrames` (`cut` tells whether the
// passage went on past them). Nothing and the reason for a passage that does
// not fit the song.
std::optional<std::vector<int16_t>> RenderPassage(const Song& song, const Passage& passage, const Options& options,
                                                  uint64_t maxFrames, bool& cut, std::string& error);

// The passage as a sample: the mix taken to one channel and resampled to
// `sampleRate` (the rate a note plays samples at at their own pitch), at
// most kMaxSampleFrames long (`shortened` when the passage was longer: the
// render stops at what the sample holds), padded to whole words, named
// "Render". Nothing and the reason when the
// passage does not fit the song or renders to nothing.
std::optional<Sample> RenderToSample(const Song& song, const Passage& passage, const Options& options,
                                     double sampleRate, bool& shortened, std::string& error);

}  // namespace bounce
