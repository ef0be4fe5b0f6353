/*
 * Wraps the platform file dialog for each kind of file the program loads, saves or exports, with
 * its title, filters and default extension. Every public function goes through ShowDialog, which
 * fills one filedialog::Request and takes the starting folder from StartFolder. ShowDialog also
 * wraps the caller's callback so that a non-empty chosen path first becomes view.lastFolder.
 * StartFolder prefers the current song's own path, so lastFolder only matters for a song with no
 * file.
 */
#include "ui/dialogs/file_dialogs.h"

#include <filesystem>
#include <utility>

#include "formats/sound_import.h"
#include "platform/file_dialog.h"

namespace {

// Each filter pairs a label with its patterns, several patterns joined by semicolons; "All files"
// always comes last.
const std::vector<filedialog::Filter> kModFilters = {{"MOD files (*.mod)", "*.mod"}, {"All files", "*.*"}};
// The patterns come from the sound import, so this list follows what the import can read.
const std::vector<filedialog::Filter> kSoundFilters = {
    {"Sound files (WAV, AIFF, FLAC, Ogg, Opus, MP3, 8SVX)", soundimport::SoundFilePatterns()}, {"All files", "*.*"}};
const std::vector<filedialog::Filter> kSampleSaveFilters = {{"WAV (*.wav)", "*.wav"},
                                                            {"AIFF (*.aif, *.aiff)", "*.aif;*.aiff"},
                                                            {"FLAC (*.flac)", "*.flac"},
                                                            {"IFF 8SVX (*.iff, *.8svx)", "*.iff;*.8svx"},
                                                            {"All files", "*.*"}};
const std::vector<filedialog::Filter> kSongExportFilters = {{"WAV (*.wav)", "*.wav"},
                                                            {"FLAC (*.flac)", "*.flac"},
                                                            {"Ogg Vorbis (*.ogg)", "*.ogg"},
                                                            {"MP3 (*.mp3)", "*.mp3"},
                                                            {"AIFF (*.aif, *.aiff)", "*.aif;*.aiff"},
                                                            {"All files", "*.*"}};
const std::vector<filedialog::Filter> kPatternFilters = {{"Orvane pattern (*.ovp)", "*.ovp"}, {"All files", "*.*"}};

// The folder part of a path: "/music/song.mod" gives "/music", and a bare file name gives an empty
// string.
std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// The current song's folder; for a song that has not come from or gone to a
// file, the folder of the last file chosen in a dialog this run, else of the
// most recent song (kept between runs); else empty (the home folder).
std::string StartFolder(const AppState& state) {
    if (!state.doc.filePath.empty()) return FolderOf(state.doc.filePath);
    if (!state.view.lastFolder.empty()) return state.view.lastFolder;
    if (!state.view.recentFiles.empty()) return FolderOf(state.view.recentFiles.front());
    return {};
}

void ShowDialog(AppState& state, filedialog::Mode mode, const char* title,
                const std::vector<filedialog::Filter>& filters, const char* defaultExtension,
                const std::string& suggestedName, PathCallback onChosen) {
    filedialog::Request request;
    request.mode = mode;
    request.title = title;
    request.filters = filters;
    request.defaultExtension = defaultExtension;
    request.folder = StartFolder(state);
    request.suggestedName = suggestedName;
    // The lambda holds the AppState by pointer, so that AppState must still exist whenever the
    // dialog calls back.
    AppState* chooser = &state;
    request.onChosen = [chooser, onChosen = std::move(onChosen)](const std::string& path) {
        // lastFolder changes only for a non-empty path; onChosen is called whatever the path is.
        if (!path.empty()) chooser->view.lastFolder = FolderOf(path);
        onChosen(path);
    };
    filedialog::Show(std::move(request));
}

}  // namespace

void OpenModFileDialog(AppState& state, PathCallback onChosen) {
    // Open dialogs pass no default extension and no suggested name.
    ShowDialog(state, filedialog::Mode::Open, "Load module", kModFilters, "", "", std::move(onChosen));
}

void SaveModFileDialog(AppState& state, const std::string& suggestedName, PathCallback onChosen) {
    // Default extensions are given without the dot.
    ShowDialog(state, filedialog::Mode::Save, "Save module as", kModFilters, "mod", suggestedName, std::move(onChosen));
}

void SaveSampleFileDialog(AppState& state, const std::string& suggestedName, PathCallback onChosen) {
    ShowDialog(state, filedialog::Mode::Save, "Save sample as", kSampleSaveFilters, "wav", suggestedName,
               std::move(onChosen));
}

void ExportSongFileDialog(AppState& state, const char* title, const std::string& suggestedName, PathCallback onChosen) {
    ShowDialog(state, filedialog::Mode::Save, title, kSongExportFilters, "wav", suggestedName, std::move(onChosen));
}

void OpenSampleFileDialog(AppState& state, PathCallback onChosen) {
    ShowDialog(state, filedialog::Mode::Open, "Load sample", kSoundFilters, "", "", std::move(onChosen));
}

void OpenPatternFileDialog(AppState& state, PathCallback onChosen) {
    ShowDialog(state, filedialog::Mode::Open, "Load pattern", kPatternFilters, "", "", std::move(onChosen));
}

void SavePatternFileDialog(AppState& state, PathCallback onChosen) {
    // The pattern save dialog suggests no file name.
    ShowDialog(state, filedialog::Mode::Save, "Save pattern as", kPatternFilters, "ovp", "", std::move(onChosen));
}
