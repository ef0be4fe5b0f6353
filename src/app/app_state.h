#pragma once
// The central state of the editor: the current song, its replay engine, the
// file it came from, the editor's cursor, selection and clipboard, the undo
// history, the window flags and the recent-files list. Everything here runs
// on the UI thread; the audio thread reaches the song only through the
// engine, under the song lock (AudioBackend::mutex).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/replay_engine.h"
#include "song/song.h"

class AudioBackend;

// One cell write: the whole cell at (pattern, row, channel).
struct CellChange {
    int pattern = 0;
    int row = 0;
    int channel = 0;
    Cell value;
};

// One undo (or redo) step: cell writes applied together.
struct UndoTransaction {
    std::vector<CellChange> changes;
};

struct AppState {
    explicit AppState(AudioBackend* audioBackend = nullptr) : audio(audioBackend) {}

    std::optional<Song> song;
    std::unique_ptr<TrackerEngine> engine;
    std::string fileName;
    std::string filePath;
    std::string statusMessage;
    AudioBackend* audio = nullptr;

    int currentPattern = 0;
    int cursorRow = 0;
    int cursorChannel = 0;
    int cursorField = 0;  // 0 note, 1 instrument, 2 effect, 3 parameter
    int octave = 4;
    int editStep = 1;
    int currentInstrument = 1;
    float patternZoom = 1.0f;

    bool selectionActive = false;
    int selectionAnchorRow = 0;
    int selectionAnchorChannel = 0;

    int clipboardRows = 0;
    int clipboardChannels = 0;
    std::vector<Cell> clipboardCells;

    std::vector<UndoTransaction> undoStack;
    std::vector<UndoTransaction> redoStack;

    int lastFollowedOrder = -1;
    bool dirty = false;

    bool showAbout = false;
    bool showEffectsReference = false;
    bool showSettings = false;
    int colorTheme = 0;
    bool showSongInfo = true;
    bool showPatternEditor = true;
    bool showOrderList = true;
    bool showSampleEditor = true;
    bool showTranspose = true;
    bool showPlayback = true;

    std::vector<std::string> recentFiles;
    int pendingAction = 0;  // 0 none, 1 new song, 2 load pendingLoadPath, 3 quit the program
    std::string pendingLoadPath;

    // Bumped by everything that changes sample data or replaces the song, so
    // views that cache sample data (the waveform) know to rebuild.
    uint64_t sampleDataVersion = 0;

    bool songLoaded() const { return song.has_value(); }
};

// Current-song operations; results go to statusMessage.
void NewSongIntoState(AppState& state);
void LoadModIntoState(AppState& state, const std::string& path);
void SaveCurrentSong(AppState& state, const std::string& path);
void RememberRecentFile(AppState& state, const std::string& path);
void RecreateEngine(AppState& state);

// The part of a path after its last '/' or '\\' (the whole path if neither).
std::string FileNameOfPath(const std::string& path);

// The zero-based instrument the sample actions work on: currentInstrument
// (one-based, 0 = none) clamped into the song's instrument list.
int SelectedInstrumentIndex(const AppState& state);
