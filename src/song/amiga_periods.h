// The table between note numbers (1..96, C-0..B-7) and Amiga periods.
//
// Octaves 2 to 4 (notes 25..60, C-2..B-4: the three octaves of the classic
// Amiga trackers) take their periods from ProTracker's finetune table, one
// row of 36 periods for each finetune -8..7. Octave 1 and octave 5 have the
// finetune-0 periods trackers beyond the three octaves store (1712..907 and
// 107..56), scaled to each finetune; octave 0 is octave 1 doubled, octaves 6
// and 7 are halved from octave 4, rounding up, octave by octave.
//
// What a MOD file keeps of a note: the file stores the note's finetune-0
// period, and reading takes the note whose finetune-0 period is nearest
// (PeriodToNote), the higher note when a period lies halfway between two.
// Every note from C-0 (1) to A#7 (95) reads back unchanged, and its stored
// period plays as it is. B-7 (96) does not: halved from 29, its period is 15,
// the same as A#7's, so it reads back as A#7. kHighestStorableNote is
// therefore the highest note an editor should let the user enter into a song
// that is saved as a MOD file.
#pragma once

#include <cstdint>

#include "song/song_limits.h"

namespace amiga {

constexpr int kNoteCount = kHighestNote;

// The first and last note of the classic three octaves (C-2 and B-4).
constexpr uint8_t kFirstClassicNote = 25;
constexpr uint8_t kLastClassicNote = 60;

// The highest note that survives saving as a MOD file and loading again.
constexpr uint8_t kHighestStorableNote = 95;

// True for the notes a MOD file stores and reads back unchanged (1..95).
constexpr bool NoteSurvivesModFile(uint8_t note) { return note >= 1 && note <= kHighestStorableNote; }

// The 96 finetune-0 periods, index i for note i + 1.
const uint16_t* GetPeriodTable();

// Period of a note at a finetune (-8..7 eighths of a semitone); 0 for note 0
// and for note-off or anything above 96.
uint16_t NoteToPeriod(uint8_t note, int8_t finetune);

// Nearest note (1..95) for a non-zero period, ties to the higher note, by the
// finetune-0 periods; 0 for 0. A table lookup.
uint8_t PeriodToNote(uint16_t period);

// Glissando: the period of the note at or just above a pitch, at a
// finetune: the lowest note whose period is at most `period` (the highest
// note for a period above none of them).
uint16_t SemitoneAtOrAbove(int period, int8_t finetune);

// How far pitch slides (1xx, 2xx, E1x, E2x) may take a note's period: a note
// of the classic three octaves (and no note, 0) between 113 and 856, as the
// classic trackers keep it; a note of the octaves beyond them between the
// periods of the table's highest and lowest note at its finetune.
struct PeriodRange {
    int lowest;   // the highest pitch
    int highest;  // the lowest pitch
};
PeriodRange SlideRange(uint8_t note, int8_t finetune);

}  // namespace amiga
