#pragma once
// The song export as the window shows it: started from the File menu, run
// by an ExportJob on its own thread, shown in a small window with a
// progress bar and Cancel while the rest of the window goes on working; the
// result goes to the status line.

#include <string>

#include "app/app_state.h"
#include "app/export_job.h"

// Starts exporting the song as it is now to path (the mix, or stems). An
// export already running is told on the status line and nothing starts.
void StartSongExport(AppState& state, ExportJob& job, const std::string& path, const wavsample::ExportOptions& options);

// Draws the progress window while an export runs, and reports its result
// once it has finished.
void DrawExportProgress(AppState& state, ExportJob& job);

inline constexpr const char* kExportProgressTitle = "Exporting";
