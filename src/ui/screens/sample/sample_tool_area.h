#pragma once
// The sample editor's tool area: the tools on the selection or the whole
// sample (normalize, reverse, amplify, fades, filters, bit reduction, DC
// offset), the loop tools (loop from selection, zero-crossing snap,
// crossfade), resampling, tuning, drawing by hand, and the door to "Render
// to sample" (bounce_dialog.h). Every change is one undoable edit.

#include "app/app_state.h"
#include "song/song.h"
#include "ui/ui_state.h"

// Draws the tool area for the shown instrument's sample (instrument:
// zero-based) and handles its keys while the panel has the keyboard.
void DrawSampleToolArea(AppState& state, UiState& ui, Sample& sample);
