#pragma once
// Pattern edit operations. Cell operations go through PushUndo (one undo step
// each); shape operations change the song under the song lock and are not
// undoable.

#include "app/app_state.h"

// Cell operations (undoable).
void ApplyTranspose(AppState& state, int pattern, int channel, int semitones);
void ApplyTransposeSelection(AppState& state, int semitones);
void ShiftChannel(AppState& state, int pattern, int channel, int rows);

// Shape operations (not undoable).
void InsertPatternRow(AppState& state, int pattern, int row);
void DeletePatternRow(AppState& state, int pattern, int row);
void AddPattern(AppState& state);
void DuplicatePattern(AppState& state);
void DeleteLastPattern(AppState& state);
void AddChannel(AppState& state);
void RemoveLastChannel(AppState& state);

// The rules behind the shape operations, for the buttons that offer them.
constexpr int kMaxEditorChannels = 16;
constexpr int kMaxPatternRows = 256;
bool CanInsertPatternRow(const AppState& state, int pattern);
bool CanDeletePatternRow(const AppState& state, int pattern);
bool CanDeleteLastPattern(const AppState& state);
bool CanAddChannel(const AppState& state);
bool CanRemoveLastChannel(const AppState& state);
