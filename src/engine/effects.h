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

// Tick 0 of each repetition of a row held by a pattern delay (EEx): the fine
// slides and fine volume changes act again, and a retrigger of a row without
// a note starts the sample again. (The note delay is the sequencer's.)
void ApplyRepeatedRow(Context& c, const Cell& cell);

// 9xx on the channel's stored sample: the start moves on by xx * 256 frames
// (900: the last non-zero xx) and the length shrinks by as much; an offset
// at or beyond the length leaves the start and cuts the length to 2 frames.
void MoveSampleStart(Channel& ch, uint8_t param);

// Frames a note of the sample plays before it loops or ends: the loop end
// (within the data) of a looped sample, the whole data of a one-shot.
uint32_t FirstPassLength(const Sample& s);

// Starts the voice on the channel's stored sample from its stored start (a
// cut-down length: in its loop, or silent for a one-shot); an empty slot
// falls silent. Cancels a pending sample swap.
void RestartStoredSample(Channel& ch, Voice& voice);

// Tick stage, on every tick of the row including tick 0 (a note delay has
// fired already): a pending note cut, then the command's per-tick work.
// Returns what the channel sounds like during the tick.
TickSound ApplyTick(Context& c);

// Offsets of vibrato (in period units) and tremolo (in volume units) at the
// channel's current phase.
int VibratoOffset(const Channel& ch);
int TremoloOffset(const Channel& ch);

}  // namespace effects
