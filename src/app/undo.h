#pragma once
// Undo and redo. Every change of the song is one step, recorded where it
// happens: a change given to EditSong (edit_song.h) fills an UndoTransaction
// with the parts of the song it is about to change, as they were. Undo and
// Redo swap a step's parts with the song's, so the step then holds what
// takes the swap back, and move it onto the other stack. Pattern, order
// list, channel and sample edits share the one history, in the order they
// were made.
//
// The history knows where the song was last saved (UndoHistory::savedAt):
// stepping back or forth onto that point makes the song saved again.

#include <cstddef>
#include <string>
#include <vector>

#include "app/app_state.h"

constexpr size_t kMaxUndoSteps = 200;
// Bytes the undo steps may hold together, everything they keep counted;
// beyond it the oldest steps go (the newest step always stays).
constexpr size_t kMaxUndoBytes = size_t{32} << 20;

// Bytes a step holds: itself and everything it keeps.
size_t UndoStepBytes(const UndoTransaction& step);

// Writes every change whose position exists and appends, to `inverse`, the
// writes that take them back, in the order applied. The caller holds the
// song lock (EditSong does).
void ApplyCellChanges(Song& song, const std::vector<CellChange>& changes, std::vector<CellChange>& inverse);

// Applies a recorded step to the song and fills `inverse` (empty, its room
// reserved or not) with the step that takes it back. The step's content may
// be moved out. The caller holds the song lock.
void ApplyUndoStep(Song& song, UndoTransaction& step, UndoTransaction& inverse);

// Records the step of a new edit: newest last, the oldest dropped beyond
// kMaxUndoSteps or kMaxUndoBytes, the redo steps cleared. EditSong calls it.
void RecordUndoStep(AppState& state, UndoTransaction step);

// Swaps the sample kept in `undo` with the instrument's sample in the song,
// so `undo` holds what takes the swap back. The caller holds the song lock.
// Nothing is allocated unless the instrument had no sample at all.
void SwapSampleUndo(Song& song, SampleUndo& undo);

// Performs the cell writes as one undoable edit. Does nothing for an empty
// list or without a song.
void PushUndo(AppState& state, std::vector<CellChange> changes, const char* what = "Edit cells");
void Undo(AppState& state);
void Redo(AppState& state);

// The song as it is now is the saved one (after a save).
void MarkHistorySaved(AppState& state);

// The Edit menu's words for the next undo and redo: "Undo Insert row",
// plain "Undo" / "Redo" when there is nothing to take back.
std::string UndoLabel(const AppState& state);
std::string RedoLabel(const AppState& state);
