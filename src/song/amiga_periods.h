// The table between note numbers (1..96, C-0..B-7) and Amiga periods.
#pragma once

#include <cstdint>

#include "song/song_limits.h"

namespace amiga {

constexpr int kNoteCount = kHighestNote;

// The 96 finetune-0 periods, index i for note i + 1. Built on first use.
const uint16_t* GetPeriodTable();

// Period of a note at a finetune (-8..7 eighths of a semitone); 0 for note 0
// and for note-off or anything above 96.
uint16_t NoteToPeriod(uint8_t note, int8_t finetune);

// Nearest note (1..95) for a non-zero period, ties to the lower note; 0 for 0.
uint8_t PeriodToNote(uint16_t period);

}  // namespace amiga
