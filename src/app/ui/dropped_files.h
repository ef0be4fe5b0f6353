#pragma once
// Files dropped on the main window. The window layer appends their UTF-8
// paths as they arrive (UiState::droppedFiles); the frame loop hands them to
// the WAV import once per frame and clears the list.

#include <string>
#include <vector>

#include "app/app_state.h"

// Imports the files dropped since the last frame when a song is loaded, then
// clears the list (files dropped while no song is loaded are discarded).
void ImportDroppedFiles(AppState& state, std::vector<std::string>& dropped);
