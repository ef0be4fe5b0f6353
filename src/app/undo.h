#pragma once
// Undo and redo. An undoable edit goes through EditSong (edit_song.h) with a
// change that fills an UndoTransaction; Undo and Redo apply a recorded step
// and keep its inverse on the other stack.
//
// Cell edits are lists of cell writes handed to PushUndo. Another kind of
// step content (a sample's earlier data, say) is a member of
// UndoTransaction, applied by ApplyUndoStep and trimmed by RecordUndoStep's
// limits; nothing else needs to know.

#include <cstddef>
#include <vector>

#include "app/app_state.h"

constexpr size_t kMaxUndoSteps = 200;

// Writes every change whose position exists and appends, to `inverse`, the
// writes that take them back, in the order applied. The caller holds the
// song lock (EditSong does).
void ApplyCellChanges(Song& song, const std::vector<CellChange>& changes, std::vector<CellChange>& inverse);

// Applies a recorded step to the song and fills `inverse` (empty, its room
// reserved or not) with the step that takes it back. The step's content may
// be moved out. The caller holds the song lock.
void ApplyUndoStep(Song& song, UndoTransaction& step, UndoTransaction& inverse);

// Records the step of a new edit: newest last, the oldest dropped beyond
// kMaxUndoSteps, the redo steps cleared. EditSong calls it.
void RecordUndoStep(AppState& state, UndoTransaction step);

// Performs the cell writes as one undoable edit. Does nothing for an empty
// list or without a song.
void PushUndo(AppState& state, std::vector<CellChange> changes, const char* what = "Edit cells");
void Undo(AppState& state);
void Redo(AppState& state);
