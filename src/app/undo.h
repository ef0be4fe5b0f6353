#pragma once
// Undoable cell edits: every undoable edit is a list of cell writes handed to
// PushUndo, which performs it under the song lock and records its inverse.

#include <vector>

#include "app/app_state.h"

constexpr size_t kMaxUndoSteps = 200;

std::vector<CellChange> ApplyTransactionLocked(AppState& state, Song& song, const std::vector<CellChange>& changes);
void PushUndo(AppState& state, std::vector<CellChange> changes);
void Undo(AppState& state);
void Redo(AppState& state);
