// What the mixer plays for one channel or for the preview: a sample, where in
// it, how fast and how loud. The sequencer and the effects set it; the mixer
// reads it and moves the position on.
#pragma once

#include <cstdint>

#include "song/song.h"

struct Voice {
    const Sample* sample = nullptr;  // not owned; points into the song (or the previewed sample)
    double position = 0.0;           // in sample frames, with fraction
    double step = 0.0;               // advance per output frame; 0 = silent
    bool active = false;             // the voice is sounding
    uint8_t volume = 64;             // volume heard during the current tick, 0..64
    bool panOverride = false;        // the pan was set by 8xx
    float pan = 0.5f;                // 8xx pan, 0 = left, 1 = right
    // An instrument number without a note swaps the sample at the end of
    // the current pass through it (swapTo may be nullptr: silence).
    bool swapPending = false;
    const Sample* swapTo = nullptr;
    // A note started since the mixer last took the voice: a volume ramp
    // starts from the new note's volume, not from the sound before it.
    bool started = false;
};

// The PAL Amiga clock; half of it divided by a period is a playback rate in Hz.
inline constexpr double kPalClock = 7093789.2;

// Sets the voice's step for a period: 0 (silent) when the voice is not active,
// has no sample, or the period is 0 or less.
inline void SetVoicePeriod(Voice& voice, int period, int sampleRate) {
    if (!voice.active || voice.sample == nullptr || period <= 0) {
        voice.step = 0.0;
        return;
    }
    voice.step = kPalClock / (2.0 * period) / sampleRate;
}
