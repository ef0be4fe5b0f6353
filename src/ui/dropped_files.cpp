/*
 * Hands the sound files among those dropped on the window to the sample import when a song is
 * loaded, setting a status message if there are none, then empties the list.
 */
#include "ui/dropped_files.h"

#include "app/sample_import.h"

void ImportDroppedFiles(AppState& state, UiState& ui) {
    std::vector<std::string>& dropped = ui.droppedFiles;
    if (dropped.empty()) return;
    if (state.songLoaded()) {
        std::vector<std::string> sounds = SoundFilesAmong(dropped);
        if (sounds.empty()) {
            state.statusMessage = kNoSoundFileDroppedMessage;
        } else {
            RequestSampleImport(ui.sampleImport, std::move(sounds), true);
        }
    }
    dropped.clear();
}
