// The playing state of the song: per channel (note, instrument, period,
// volume and every effect's memory) and for the whole song (position, speed,
// tempo, pending jumps). The voices the channels play are separate (voice.h).
#pragma once

#include <cstdint>

#include "engine/relaxed.h"

struct Sample;

struct Channel {
    int instrument = -1;  // zero-based instrument last selected, -1 = none
    // The sample the channel's next note plays, from `sampleStart` for
    // `sampleLength` frames: loaded from the instrument whenever an
    // instrument number is read (with or without a note), moved on by 9xx.
    // A length cut down to 2 frames by an offset beyond the sample plays
    // only the loop (or nothing).
    const Sample* sample = nullptr;  // not owned; nullptr = no sample or an empty slot
    uint32_t sampleStart = 0;
    uint32_t sampleLength = 0;
    // A note has started the channel and no note-off stopped it: a sample
    // that has ended still counts as playing (silently), so an instrument
    // number there takes effect at once.
    bool playing = false;
    uint8_t note = 0;     // last triggered note, 0 = none
    int period = 0;       // current Amiga period
    int portaTarget = 0;  // tone-portamento target period, 0 = none
    uint8_t volume = 64;  // channel volume 0..64
    uint8_t effect = 0;   // this row's effect command and parameter
    uint8_t param = 0;
    int8_t finetune = 0;  // -8..7
    // Vibrato and tremolo: phase 0..63, memories, waveform and whether a new
    // note keeps the phase.
    uint16_t vibratoPos = 0;
    uint8_t vibratoSpeed = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoWaveform = 0;
    bool vibratoNoRetrigger = false;
    uint16_t tremoloPos = 0;
    uint8_t tremoloSpeed = 0;
    uint8_t tremoloDepth = 0;
    uint8_t tremoloWaveform = 0;
    bool tremoloNoRetrigger = false;
    // EDx note delay and ECx note cut waiting for their tick.
    // A delay that did not fire in its row (EDx at or past the speed) hands
    // its note's period to the next row when that row has no note.
    bool delayPending = false;
    uint8_t delayTick = 0;
    uint8_t delayNote = 0;
    uint8_t delayInstrument = 0;  // one-based, as in cells
    bool cutPending = false;
    uint8_t cutTick = 0;
    uint8_t portaSpeed = 0;    // 3xx memory
    uint8_t sampleOffset = 0;  // 9xx memory: the last non-zero xx
    bool glissando = false;    // E3x
    // E6x pattern loop: the row E60 marked and the repeats still to play.
    int loopRow = 0;
    int loopCount = 0;
};

// Where the song is and where it goes next. Position, speed and tempo are read
// for display without the song lock.
struct Transport {
    Relaxed<int> order = 0;
    Relaxed<int> row = 0;
    // The pattern being played: the order list's entry at `order`, or while
    // the pattern loops, the looped pattern (which may be in no order at all).
    Relaxed<int> pattern = 0;
    // Pattern loop mode: the pattern plays again from its first row instead
    // of going on to the next order; breaks stay within it, position jumps
    // from the song are left out (a jump asked for from outside moves the
    // loop to that order's pattern).
    bool loopPattern = false;
    int tick = 0;  // within the row, from 0
    Relaxed<int> speed = 6;
    Relaxed<int> bpm = 125;
    double tickFrameRemainder = 0.0;  // fraction of a frame carried to the next tick
    int framesLeftInTick = 0;
    bool startPending = true;      // the next tick starts the song
    bool startAtPosition = false;  // the start plays from order/row/pattern as they are set
    int jumpOrder = 0;
    bool jumpPending = false;
    bool jumpFromOutside = false;  // the pending jump was asked for by JumpTo, not by the song
    int breakRow = 0;
    bool breakPending = false;
    int patternDelayRows = 0;
    // The row being played is a repetition of a pattern delay (EEx): only
    // its E-commands act again on tick 0.
    bool repeatingRow = false;
    // The row had a pattern delay: a jump or break from it lands one row
    // after its target.
    bool rowDelayed = false;
    bool filterEnabled = false;  // E0x
    // The order step cued live (-1: none): when the pattern playing ends
    // (its last row done, or a break or position jump of the song's taking
    // it elsewhere) the song goes on from that step's first row instead.
    // Read for display without the song lock.
    Relaxed<int> cuedOrder = -1;
    // The pattern loop was switched off while it played a pattern the order
    // list does not play at `order`: that pattern plays on to its end, then
    // the song goes on from the start of `order`.
    bool loopReleased = false;
    // Rows begun since the song started (a pattern delay's repetitions are
    // not new rows): a walk through the song tells a new row by it.
    uint32_t rowsBegun = 0;
};
