#pragma once
// Pattern, channel, order-list and title edit operations, each one undo
// step through EditSong. Each does nothing while its precondition fails or
// no song is loaded. Every pattern keeps the kRowsPerPattern rows a MOD file
// holds.

#include <string>

#include "app/app_state.h"

// Cell operations (undoable).
void ApplyTranspose(AppState& state, int pattern, int channel, int semitones);
// Every channel of the pattern, as one step.
void ApplyTransposePattern(AppState& state, int pattern, int semitones);
void ApplyTransposeSelection(AppState& state, int semitones);
void ShiftChannel(AppState& state, int pattern, int channel, int rows);

// Where an edit of several cells acts: the marked block of the current
// pattern, the current pattern, or every pattern of the song.
enum class EditScope { Block, Pattern, Song };
// Every cell of the scope holding instrument `from` gets instrument `to`
// (both 1..kMaxInstrumentNumber), as one step. Returns the cells changed;
// the status line says what was done, or why nothing was.
int ReplaceInstrument(AppState& state, int from, int to, EditScope scope);
// One channel's cells from `row` down move down a row (the last falls off;
// the status line says so when it held anything) and an empty cell takes
// the place at `row`.
void InsertCellInChannel(AppState& state, int pattern, int channel, int row);
// The cell at `row` of one channel goes and the cells below it move up a
// row (an empty cell at the end).
void DeleteCellInChannel(AppState& state, int pattern, int channel, int row);

// What StorableCell changed, counted over the cells it was given.
struct StorableCounts {
    int notesLowered = 0;        // notes above kHighestEntryNote, lowered to it
    int notesRemoved = 0;        // note-offs and values beyond the notes, taken out
    int instrumentsRemoved = 0;  // instrument numbers above kMaxInstrumentNumber, taken out
    bool Any() const { return notesLowered != 0 || notesRemoved != 0 || instrumentsRemoved != 0; }
};

// A cell as a MOD file keeps it: a note above the highest storable one is
// lowered to it (a note-off, which the file cannot hold, is taken out) and
// an instrument number beyond the song's slots is taken out. What changed
// is added to `counts`; `adjusted` is set when anything changed.
Cell StorableCell(const Cell& cell, StorableCounts& counts);
Cell StorableCell(const Cell& cell, bool& adjusted);

bool IsEmptyCell(const Cell& cell);
bool RowHoldsAnything(const PatternRow& row);
// A row of empty cells, one per channel of the song.
PatternRow EmptyRow(const Song& song);

// Shape operations. A new or duplicated pattern is shown with the cursor on
// its first row. Inserting a row pushes the last one out (the status line
// says so when it held anything); deleting one adds an empty row at the end.
void InsertPatternRow(AppState& state, int pattern, int row);
void DeletePatternRow(AppState& state, int pattern, int row);
// An empty pattern after the last.
void AddPattern(AppState& state);
// The current pattern copied into the next free pattern number
// (FreePatternNumber) and put into the order list right after `step` (-1:
// after the first step that plays the current pattern, or at the end of the
// list when none does), as one step. Returns the step it went into, or -1
// (no room: the status line says why).
int DuplicatePattern(AppState& state, int step = -1);
// The lowest pattern number that is free for a new pattern besides
// `besides`: its pattern is empty and no order step plays it, or it is one
// past the last pattern; -1 when the song holds kMaxPatterns patterns and
// none of them is free.
int FreePatternNumber(const Song& song, int besides);
// The pattern editor shows `pattern`. One past the last pattern or further
// (up to kMaxPatterns - 1), the patterns up to it are made empty first, as
// one step, as trackers do.
void ShowPattern(AppState& state, int pattern);
void DeleteLastPattern(AppState& state);
void AddChannel(AppState& state);
void RemoveLastChannel(AppState& state);

// The song's title; typing it letter by letter is one step.
void SetSongTitle(AppState& state, std::string title);

// Order-list operations, each one step ("Order list: add step"); `step` is
// an index into the order list.
// The pattern at a step (0..kMaxPatterns - 1); one past the last pattern or
// further, the patterns up to it are made empty in the same step. Digits
// typed on into the same step's field join one step, until
// EndOrderPatternTyping says the field was left.
void SetOrderPattern(AppState& state, int step, int pattern);
void EndOrderPatternTyping(AppState& state);
// Removes a step; the last one stays.
void RemoveOrderStep(AppState& state, int step);
// Swaps a step with the one above (-1) or below (+1) it.
void MoveOrderStep(AppState& state, int step, int direction);
// A copy of a step right after it, while the list is shorter than kMaxOrders.
void InsertOrderStepCopy(AppState& state, int step);
// A step for `pattern` (clamped to a pattern number) at the end, while the
// list is shorter than kMaxOrders.
void AppendOrderStep(AppState& state, int pattern);

// The rules behind the shape operations, for the buttons that offer them.
constexpr int kMaxEditorChannels = 16;
// Order entries name patterns 0 to 127.
constexpr int kMaxPatterns = 128;
bool CanAddPattern(const AppState& state);
bool CanDeleteLastPattern(const AppState& state);
bool CanAddChannel(const AppState& state);
bool CanRemoveLastChannel(const AppState& state);
