#pragma once
// The program's file dialogs, with their titles, filters and default
// extensions. Each opens in the current song's folder (else the folder of
// the last file chosen in a dialog, else of the most recent song, else the
// home folder) and calls `onChosen` with an absolute UTF-8 path
// when the user confirms; nothing happens on cancel.

#include <functional>
#include <string>

#include "app/app_state.h"

using PathCallback = std::function<void(const std::string& path)>;

void OpenModFileDialog(AppState& state, PathCallback onChosen);                                    // "Load module"
void SaveModFileDialog(AppState& state, const std::string& suggestedName, PathCallback onChosen);  // "Save module as"
// "Save sample as": WAV, AIFF, FLAC or 8SVX by the name's extension.
void SaveSampleFileDialog(AppState& state, const std::string& suggestedName, PathCallback onChosen);
// A song export (its title: "Export song as", "Export stems as"): WAV, FLAC,
// Ogg or MP3 by the name's extension.
void ExportSongFileDialog(AppState& state, const char* title, const std::string& suggestedName, PathCallback onChosen);
// "Load sample": every sound file type the import reads.
void OpenSampleFileDialog(AppState& state, PathCallback onChosen);
void OpenPatternFileDialog(AppState& state, PathCallback onChosen);  // "Load pattern"
void SavePatternFileDialog(AppState& state, PathCallback onChosen);  // "Save pattern as"
