// The effect commands of a cell, one small function each (effects.cpp): what
// a command does when its row is triggered, and what it does on every tick.
#pragma once

#include <cstdint>

#include "engine/channel.h"
#include "engine/voice.h"
#include "song/song.h"

namespace effects {

// How a song is replayed where the trackers differ: each rule true plays
// it as ProTracker does, false as the trackers of the other tags do (as
// openmpt123 and xmp both play them). By the tag the song is saved with
// (modloader::TagToWrite), songs of ProTracker's family (4 channels, M.K.
// or M!K!: an untagged 15-sample module or a song made here saves as M.K.)
// keep all of them. Every other tag (4CHN, 6CHN, 8CHN, xxCH, ...) leaves
// all of them, except FLT4 (Startrekker): there the reference players play
// no E command at all and disagree on the tremolo and the tempo (and so on
// its timing), so FLT4 leaves only the vibrato's, the arpeggio's, the
// slides' and the lone instrument number's. Where the reference players
// disagree for the other tags, ProTracker's rule stays for every song, and
// it is not listed here.
struct ReplayRules {
    // 4xy and 6xy: tick 0 plays the note's own period (false: the vibrato's
    // offset at its current phase).
    bool vibratoRestsOnTickZero = true;
    // 7xy: tick 0 plays the channel's own volume (false: as vibrato).
    bool tremoloRestsOnTickZero = true;
    // An arpeggio step past B-4 reads period 0, then wraps to C-2 (false:
    // it goes on into octave 5).
    bool arpeggioWrapsAtTableEnd = true;
    // 1xx and 2xx keep a note of the three classic octaves between periods
    // 113 and 856 (false: up to the table's highest note and down to period
    // 65535); E1x and E2x likewise.
    bool slidesKeepClassicRange = true;
    bool fineSlidesKeepClassicRange = true;
    // An instrument number that starts no note swaps the sounding sample at
    // the end of its pass, and takes over an ended channel at once (false:
    // what sounds goes on; the next note plays the new sample).
    bool loneInstrumentSwapsSample = true;
    // A note delay that never fired (EDx at or past the speed) hands its
    // note's period to the next row when that row has no note (false: the
    // note is dropped).
    bool lateNoteDelayKeepsPeriod = true;
    // With EDx the row's instrument loads on tick 0 (false: with the note).
    bool noteDelayLoadsInstrumentAtOnce = true;
    // A tempo (F20..FF) takes effect from the tick after the one it is read
    // in (false: from that tick).
    bool tempoFromNextTick = true;
    // A tick's length keeps the fraction of an output frame, carried to the
    // next tick as the Amiga's timer does (false: each tick whole frames,
    // the fraction dropped).
    bool tickKeepsFrameFraction = true;

    bool operator==(const ReplayRules&) const = default;
};

ReplayRules RulesOf(const Song& song);

// What an effect works on: its channel, the channel's voice, the song's
// transport and the rules the song plays by.
struct Context {
    Channel& ch;
    Voice& voice;
    Transport& transport;
    int sampleRate;
    const ReplayRules& rules;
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
