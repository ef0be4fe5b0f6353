// Rendering a passage of the song (a pattern once, a block of rows and
// channels, a run of order steps) through an engine of its own, as the
// song plays: for "Render to sample" and `orvane-cli render --pattern`.
#pragma once

#include <cstdint>
#include <functional>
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
// back to a row it has played (a jump that would repeat for ever).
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

// The passage as interleaved stereo frames at kOutputRate, at most
// `maxFrames` (`cut` tells whether the passage went on past them). Nothing
// and the reason for a passage that does not fit the song.
std::optional<std::vector<int16_t>> RenderPassage(const Song& song, const Passage& passage, const Options& options,
                                                  uint64_t maxFrames, bool& cut, std::string& error);

// The passage as a sample: the mix taken to one channel and resampled to
// `sampleRate` (the rate a note plays samples at at their own pitch), at
// most kMaxSampleFrames long (`shortened` when the passage was longer),
// padded to whole words, named "Render". Nothing and the reason when the
// passage does not fit the song or renders to nothing.
std::optional<Sample> RenderToSample(const Song& song, const Passage& passage, const Options& options,
                                     double sampleRate, bool& shortened, std::string& error);

}  // namespace bounce
