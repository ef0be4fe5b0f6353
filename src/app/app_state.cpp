#include "app/app_state.h"

#include <algorithm>
#include <utility>

#include "app/settings.h"
#include "app/undo.h"
#include "audio/audio_backend.h"
#include "engine/output_format.h"
#include "formats/mod_loader.h"

namespace {

constexpr const char* kUntitledFileName = "Untitled.mod";

// Engine swap, first half: once SetEngine(nullptr) returns, the audio
// callback renders silence and never enters the old engine again, so it can
// be destroyed and the song it refers to replaced.
void DetachAndDestroyEngine(AppState& state) {
    if (state.audio) state.audio->SetEngine(nullptr);
    state.engine.reset();
}

// Engine swap, second half: a fresh engine for the current song, attached
// last so the callback never sees a half-built one.
// It mixes with the run's mixer settings.
void BuildEngine(AppState& state) {
    const int rate = state.audio != nullptr ? state.audio->OutputRate() : kOutputRate;
    auto engine = std::make_unique<TrackerEngine>(*state.doc.song, rate);
    engine->SetMasterVolume(state.prefs.mixer.masterVolume);
    engine->SetStereoSeparation(state.prefs.mixer.stereoSeparation);
    engine->SetFilterCutoffHz(state.prefs.mixer.filterCutoffHz);
    engine->SetSoundMode(state.prefs.mixer.soundMode);
    state.engine = std::move(engine);
}

// A new or loaded song starts paused. Pausing before the old engine is
// detached means every render that starts after the swap begins sees the
// pause, and one that read "playing" just before meets the detached output
// (silence) unless it waited on the song lock through the whole swap; set only
// after attaching, the pause would come too late for any render already
// waiting on the lock, which would play the new song's first row.
void PauseBeforeSwap(AppState& state) {
    if (state.audio) state.audio->paused = true;
}

void AttachEngine(AppState& state, bool paused) {
    if (!state.audio) return;
    state.audio->SetEngine(state.engine.get());
    state.audio->paused = paused;
}

// The editor starts over (the first pattern of the order list at its first
// row) and the history goes (its memory with it); the view is left as it
// is, but views of the song start afresh. The octave, the edit step and the
// current instrument are the musician's, not the song's: they stay (the
// instrument within the ones a MOD file has).
void ResetEditor(AppState& state) {
    EditorState fresh;
    fresh.editMode = state.editor.editMode;
    fresh.followPlayback = state.editor.followPlayback;
    fresh.octave = std::clamp(state.editor.octave, 0, kHighestOctave);
    fresh.editStep = std::clamp(state.editor.editStep, 0, kMaxEditStep);
    fresh.currentInstrument = std::clamp(state.editor.currentInstrument, 1, kMaxInstrumentNumber);
    const Song& song = *state.doc.song;
    if (!song.orders.empty() && song.orders.front() < song.patterns.size()) fresh.currentPattern = song.orders.front();
    ++state.doc.opened;
    state.editor = std::move(fresh);
    state.doc.history = UndoHistory{};
    state.doc.dirty = false;
}

Song MakeEmptySong() {
    Song song;
    song.numChannels = 4;
    song.initialSpeed = 6;
    song.initialTempo = 125;
    song.restartPosition = 0;
    song.orders = {0};
    Pattern pattern;
    pattern.rows.resize(kRowsPerPattern);
    for (PatternRow& row : pattern.rows) row.cells.resize(song.numChannels);
    song.patterns.push_back(std::move(pattern));
    song.instruments.resize(kSampleSlots);
    return song;
}

void ReplaceSong(AppState& state, Song&& song) {
    if (state.doc.song) {
        *state.doc.song = std::move(song);
    } else {
        state.doc.song.emplace(std::move(song));
    }
    ++state.doc.revision;
}

}  // namespace

std::string FileNameOfPath(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void ShowNotice(AppState& state, std::string text) {
    state.statusMessage = text;
    state.statusNotice = std::move(text);
}

std::string WindowTitle(const AppState& state) {
    const std::string name = state.doc.fileName.empty() ? "Untitled.mod" : state.doc.fileName;
    return (state.doc.dirty ? "*" : "") + name + " - Orvane";
}

int SelectedInstrumentIndex(const AppState& state) {
    if (!state.doc.song || state.doc.song->instruments.empty()) return 0;
    const int count = static_cast<int>(state.doc.song->instruments.size());
    return std::min(count - 1, std::max(state.editor.currentInstrument - 1, 0));
}

void NewSongIntoState(AppState& state) {
    PauseBeforeSwap(state);
    DetachAndDestroyEngine(state);
    ReplaceSong(state, MakeEmptySong());
    BuildEngine(state);
    state.statusMessage.clear();
    state.doc.fileName = kUntitledFileName;
    state.doc.filePath.clear();
    ResetEditor(state);
    AttachEngine(state, true);
}

void LoadModIntoState(AppState& state, const std::string& path) {
    std::string error;
    std::string notice;  // e.g. how many samples the file cuts short
    std::optional<Song> loaded = modloader::LoadModFile(path, error, &notice);
    if (!loaded) {
        state.statusMessage = error;
        return;
    }
    PauseBeforeSwap(state);
    DetachAndDestroyEngine(state);
    ReplaceSong(state, std::move(*loaded));
    BuildEngine(state);
    state.statusMessage = notice;
    state.doc.fileName = FileNameOfPath(path);
    state.doc.filePath = path;
    ResetEditor(state);
    RememberRecentFile(state, path);
    AttachEngine(state, true);
}

void OpenRecoveredSong(AppState& state, Song&& song, const std::string& originalPath) {
    PauseBeforeSwap(state);
    DetachAndDestroyEngine(state);
    ReplaceSong(state, std::move(song));
    BuildEngine(state);
    state.statusMessage.clear();
    state.doc.fileName = originalPath.empty() ? kUntitledFileName : FileNameOfPath(originalPath);
    state.doc.filePath = originalPath;
    ResetEditor(state);
    state.doc.dirty = true;
    state.doc.history.savedAt.reset();
    AttachEngine(state, true);
}

void SaveCurrentSong(AppState& state, const std::string& path) {
    if (!state.doc.song) return;
    std::string error;
    if (modloader::SaveModFile(*state.doc.song, path, error)) {
        state.doc.filePath = path;
        state.doc.fileName = FileNameOfPath(path);
        ShowNotice(state, "Saved " + path);
        MarkHistorySaved(state);
        RememberRecentFile(state, path);
    } else {
        state.statusMessage = "Save error: " + error;
    }
}

void RememberRecentFile(AppState& state, const std::string& path) {
    // Copy first: the argument may be one of the list's own entries.
    std::string entry = path;
    auto& list = state.view.recentFiles;
    list.erase(std::remove(list.begin(), list.end(), entry), list.end());
    list.insert(list.begin(), std::move(entry));
    if (list.size() > settingsfile::kMaxRecentFiles) list.resize(settingsfile::kMaxRecentFiles);
}

void RecreateEngine(AppState& state) {
    if (!state.doc.song) return;
    const bool wasPaused = state.audio ? state.audio->paused.load() : false;
    DetachAndDestroyEngine(state);
    BuildEngine(state);
    AttachEngine(state, wasPaused);
}

void RecreateEngineKeepingPlace(AppState& state) {
    if (!state.doc.song) return;
    if (!state.engine) {
        RecreateEngine(state);
        return;
    }
    const TrackerEngine& old = *state.engine;
    Transport place;
    std::vector<std::pair<bool, bool>> channels;
    {
        std::unique_lock<std::mutex> lock;
        if (state.audio) lock = std::unique_lock<std::mutex>(state.audio->mutex);
        place = old.InspectSequencer().State();
        for (int c = 0; c < old.ChannelCount(); ++c) channels.emplace_back(old.IsChannelMuted(c), old.IsChannelSolo(c));
    }
    const bool atStart = place.startPending && !place.startAtPosition;
    const bool wasPaused = state.audio ? state.audio->paused.load() : false;
    DetachAndDestroyEngine(state);
    BuildEngine(state);
    TrackerEngine& fresh = *state.engine;
    for (int c = 0; c < static_cast<int>(channels.size()); ++c) {
        fresh.SetChannelMuted(c, channels[static_cast<size_t>(c)].first);
        fresh.SetChannelSolo(c, channels[static_cast<size_t>(c)].second);
    }
    if (!atStart) {
        if (place.loopPattern) {
            fresh.PlayPatternLoop(place.order, place.pattern, place.row);
        } else {
            fresh.PlayFrom(place.order, place.row);
        }
        fresh.CueStep(place.cuedOrder);
    }
    AttachEngine(state, wasPaused);
}
