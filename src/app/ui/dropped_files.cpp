/*
 * Hands dropped file paths to the WAV import, then empties the list.
 */
#include "app/ui/dropped_files.h"

#include "app/sample_import.h"

void ImportDroppedFiles(AppState& state, std::vector<std::string>& dropped) {
    if (dropped.empty()) return;
    if (state.songLoaded()) ProcessDroppedWavFiles(state, dropped);
    dropped.clear();
}
