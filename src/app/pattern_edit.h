#pragma once
// The pattern editor's operations on the current pattern at the cursor and
// the block: plain functions on the application state, each change of the
// song one undo step through EditSong. The panels read keys and the mouse
// and call these; so does MIDI note entry. Each does nothing without a song
// or a current pattern, and writes only what a MOD file stores
// (StorableCell).

#include <optional>

#include "app/app_state.h"

namespace patternedit {

// The block, both corners included, kept inside the current pattern.
struct Block {
    int row0 = 0;
    int row1 = 0;
    int channel0 = 0;
    int channel1 = 0;
};
Block SelectionBlock(const AppState& state);

// Writes `note` (1..kHighestEntryNote; higher is lowered to it) with
// `instrument` (1..kMaxInstrumentNumber; 0 or beyond: none) at the cursor's row in
// `channel`, and with `volume` (0..kMaxVolume) as a set-volume effect when
// given (otherwise the cell's effect stays). The cursor then moves down by
// the edit step and to `channel`. False when nothing was written (no song, a
// channel or note out of range). Edit mode is the caller's to ask: this
// writes whenever it is called.
bool EnterNote(AppState& state, int note, int instrument, std::optional<int> volume, int channel);

// Types a digit (0..15) into the cursor's field: an instrument number's
// digits shift in from the right while it names one of the song's
// instruments. An effect's three digits go in left to right: the effect's
// digit moves the cursor to the parameter, whose high digit and then low
// digit follow; after the low digit the cursor moves down by the edit step,
// back to the field the typing began in. Typing that began in the
// parameter takes its two digits the same way. False in the note field or
// for a digit the field cannot take.
bool EnterDigit(AppState& state, int digit);

// The cursor is on the parameter's low digit: the next digit typed goes
// there (the grid marks that digit alone).
bool OnParameterLowDigit(const AppState& state);
// The cursor was moved another way (keys, the mouse): the next digit
// begins an effect afresh.
void EndEffectTyping(AppState& state);

// Delete: the block's cells when a block is marked, else the cursor's cell
// (the cursor then moves down by the edit step).
void Clear(AppState& state);

// The block to the clipboard; Cut also clears it (one step).
void Copy(AppState& state);
void Cut(AppState& state);
// The clipboard at the cursor, as much of it as fits in the pattern. The
// status line says when notes or instruments had to be fitted.
void Paste(AppState& state);
// The cursor's field between the block's first and last rows, in each
// channel of the block. In the effect column (the cursor on the effect or
// its parameter) the parameter is filled in between two ends of the same
// effect (an end without any effect takes the other's, at 00; an extended
// E command keeps its sub-command and fills in the low digit): the rows
// between holding no effect or that effect get it, rows holding another
// effect are kept. Ends of different effects fill in nothing, and the
// status line says so.
void Interpolate(AppState& state);
// Every cell of the pattern as the block.
void SelectAll(AppState& state);
// The cursor's channel, every row, as the block; pressed again (the block is
// that channel), the whole pattern.
void MarkChannel(AppState& state);
// The current instrument on every note of the block, as one step.
void SetBlockInstrument(AppState& state);

// Insert: a cell at the cursor in its channel, the channel's cells below
// moving down (the last pushed out). Backspace: the cell above the cursor
// goes and the cells below move up; the cursor moves up a row.
void InsertCell(AppState& state);
void BackspaceCell(AppState& state);
// Ctrl+Insert and Ctrl+Backspace: the same for whole rows.
void InsertRow(AppState& state);
void DeleteRow(AppState& state);

// The block's notes up or down by `semitones`.
void TransposeBlock(AppState& state, int semitones);

}  // namespace patternedit
