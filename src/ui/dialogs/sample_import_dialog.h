#pragma once
// The small dialog between choosing sound files ("Load sample...", files
// dropped on the window) and importing them: the note the sample plays at
// its own pitch, what a stereo file gives, normalize. The choices start as
// the last import's (kept in the settings) and become the next one's.

#include <string>
#include <vector>

#include "app/app_state.h"

struct SampleImportRequest {
    std::vector<std::string> paths;  // files waiting for the dialog; empty: none
    bool dropped = false;            // dropped files (several slots) or one "Load sample..." file
};

// Asks the dialog to open for these files.
void RequestSampleImport(SampleImportRequest& request, std::vector<std::string> paths, bool dropped);

// Draws the dialog while files wait for it; Import reads them with the
// choices into the song (one undo step per sample), Cancel drops them.
void DrawSampleImportDialog(AppState& state, SampleImportRequest& request);

inline constexpr const char* kSampleImportTitle = "Import sample";
