#pragma once
// Files dropped on the main window. The window layer appends their UTF-8
// paths as they arrive (UiState::droppedFiles); the frame loop hands the
// sound files among them to the sample import dialog once per frame and
// clears the list.

#include <string>
#include <vector>

#include "app/app_state.h"
#include "ui/ui_state.h"

// Offers the sound files dropped since the last frame to the import dialog
// when a song is loaded, then clears the list (files dropped while no song
// is loaded are discarded; with no sound file among them the status line
// says so).
void ImportDroppedFiles(AppState& state, UiState& ui);
