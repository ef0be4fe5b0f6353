#include "app/transport.h"

#include <string>

#include "app/edit_song.h"
#include "audio/audio_backend.h"

namespace {

// Lets the audio output play; says so when there is none to hear, after
// `notice` (what else the status line has to say about it).
void Resume(AppState& state, const std::string& notice = {}) {
    if (state.audio == nullptr) return;
    if (!state.audio->running) {
        state.statusMessage = notice.empty() ? kNoAudioOutputMessage : notice + " " + kNoAudioOutputMessage;
    } else if (!notice.empty()) {
        state.statusMessage = notice;
    }
    state.audio->paused = false;
}

bool Ready(const AppState& state) { return state.songLoaded() && state.engine != nullptr; }

}  // namespace

bool IsPlaying(const AppState& state) { return state.audio != nullptr && state.audio->running && !state.audio->paused; }

int OrderOfCurrentPattern(const AppState& state) {
    if (!state.doc.song) return -1;
    const std::vector<uint8_t>& orders = state.doc.song->orders;
    const int pattern = state.editor.currentPattern;
    if (state.engine) {
        const int playing = state.engine->Snapshot().order;
        if (playing >= 0 && static_cast<size_t>(playing) < orders.size() &&
            orders[static_cast<size_t>(playing)] == pattern)
            return playing;
    }
    for (size_t k = 0; k < orders.size(); ++k) {
        if (orders[k] == pattern) return static_cast<int>(k);
    }
    return -1;
}

void PlaySong(AppState& state) {
    if (!Ready(state)) return;
    ControlEngine(state, [](TrackerEngine& engine) { engine.Reset(); });
    Resume(state);
}

void PlayPattern(AppState& state) {
    if (!Ready(state)) return;
    int order = OrderOfCurrentPattern(state);
    if (order < 0) order = state.engine->Snapshot().order;
    const int pattern = state.editor.currentPattern;
    ControlEngine(state, [&](TrackerEngine& engine) { engine.PlayPatternLoop(order, pattern, 0); });
    Resume(state);
}

void PlayFromCursor(AppState& state) {
    if (!Ready(state)) return;
    const int order = OrderOfCurrentPattern(state);
    const int pattern = state.editor.currentPattern;
    const int row = state.editor.cursorRow;
    if (order >= 0) {
        ControlEngine(state, [&](TrackerEngine& engine) { engine.PlayFrom(order, row); });
        Resume(state);
        return;
    }
    const int here = state.engine->Snapshot().order;
    ControlEngine(state, [&](TrackerEngine& engine) { engine.PlayPatternLoop(here, pattern, row); });
    Resume(state, "Pattern " + std::to_string(pattern) + " is in no step of the order list: it plays in a loop.");
}

void StopPlayback(AppState& state) {
    if (state.audio != nullptr) state.audio->paused = true;
    ControlEngine(state, [](TrackerEngine& engine) { engine.SilenceAll(); });
}

void TogglePlayback(AppState& state) {
    if (state.audio == nullptr) return;
    if (state.audio->paused) {
        Resume(state);
    } else {
        state.audio->paused = true;
    }
}

void SetPatternLoop(AppState& state, bool on) {
    ControlEngine(state, [on](TrackerEngine& engine) { engine.SetPatternLoop(on); });
}

bool PatternLoopOn(const AppState& state) { return state.engine != nullptr && state.engine->PatternLoop(); }
