#pragma once
// Undo and redo. An undoable edit goes through EditSong (edit_song.h) with a
// change that fills an UndoTransaction; Undo and Redo apply a recorded step
// and keep its inverse on the other stack. Pattern and sample edits share
// the one history, in the order they were made.
//
// Cell edits are lists of cell writes handed to PushUndo. Sample edits keep
// the instrument's earlier sample (SampleUndo). Another kind of step content
// is a member of UndoTransaction, applied by ApplyUndoStep and trimmed by
// RecordUndoStep's limits; nothing else needs to know.

#include <cstddef>
#include <vector>

#include "app/app_state.h"

constexpr size_t kMaxUndoSteps = 200;
// Sample frames the undo steps may hold together, in bytes; beyond it the
// oldest steps go (the newest step always stays).
constexpr size_t kMaxUndoSampleBytes = size_t{32} << 20;

// Bytes of sample frames a step holds.
size_t UndoSampleBytes(const UndoTransaction& step);

// Writes every change whose position exists and appends, to `inverse`, the
// writes that take them back, in the order applied. The caller holds the
// song lock (EditSong does).
void ApplyCellChanges(Song& song, const std::vector<CellChange>& changes, std::vector<CellChange>& inverse);

// Applies a recorded step to the song and fills `inverse` (empty, its room
// reserved or not) with the step that takes it back. The step's content may
// be moved out. The caller holds the song lock.
void ApplyUndoStep(Song& song, UndoTransaction& step, UndoTransaction& inverse);

// Records the step of a new edit: newest last, the oldest dropped beyond
// kMaxUndoSteps or kMaxUndoSampleBytes, the redo steps cleared. EditSong
// calls it.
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
