#include "app/ui/dropped_files.h"

#include "app/sample_import.h"

std::vector<std::string> g_droppedFiles;

void ImportDroppedFiles(AppState& state) {
    if (g_droppedFiles.empty()) return;
    if (state.songLoaded()) ProcessDroppedWavFiles(state, g_droppedFiles);
    g_droppedFiles.clear();
}
