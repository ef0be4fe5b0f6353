#pragma once
// "Render to sample": a window that renders the current pattern, the
// pattern editor's marked block or a run of order steps into an empty
// instrument slot or the current one, as the player plays them.

#include "app/app_state.h"
#include "ui/ui_state.h"

// Draws the window while ui.sampleEditor.bounceOpen is set.
void DrawBounceDialog(AppState& state, UiState& ui);
