// The effect commands of a cell, one small function each (effects.cpp): what
// a command does when its row is triggered, and what it does on every tick.
#pragma once

#include <cstdint>

#include "engine/channel.h"
#include "engine/voice.h"
#include "song/song.h"

namespace effects {

// What an effect works on: its channel, the channel's voice and the song's
// transport.
struct Context {
    Channel& ch;
    Voice& voice;
    Transport& transport;
    int sampleRate;
};

// The sound of a channel during one tick: vibrato and arpeggio change the
// period heard, not the channel's period; tremolo the volume heard.
struct TickSound {
    int period;
    int volume;
};

// Row stage, after the cell's note and instrument: the command's memories and
// its one-time effect.
void ApplyRow(Context& c, const Cell& cell);

// Tick stage, on every tick of the row including tick 0 (a note delay has
// fired already): a pending note cut, then the command's per-tick work.
// Returns what the channel sounds like during the tick.
TickSound ApplyTick(Context& c);

// Offsets of vibrato (in period units) and tremolo (in volume units) at the
// channel's current phase.
int VibratoOffset(const Channel& ch);
int TremoloOffset(const Channel& ch);

}  // namespace effects
