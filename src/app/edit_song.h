#pragma once
// The one way the song changes. Every change of cells, rows, patterns,
// channels, the order list or samples goes through EditSong, which
//   1. takes the song lock when an audio output exists, so the audio thread
//      renders the song as it was before the change or after it, never half,
//   2. runs the change,
//   3. marks the song unsaved and bumps doc.revision, the one counter every
//      cache of song data (the waveform, the remove-channel rule) keys on,
//   4. records the undo step, when the change is undoable.
// A change that takes an UndoTransaction& is undoable: it fills the step
// with the parts of the song it changes as they were (see UndoTransaction),
// and EditSong records the step under `what`. A change that takes nothing is
// not recorded: only the later frames of one drag, which the step of its
// first frame takes back, and samples outside the song are changed so. The
// saved state is then out of the history's reach.
//
// Only the change itself runs under the lock: build new data before the call
// and let old data leave through objects the change swaps with, so nothing
// is allocated or freed while the audio thread waits.
//
// Engine controls (mute, solo, preview, jumps, restart, mixer settings)
// change no song data: they go through ControlEngine, which only locks.

#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "app/app_state.h"
#include "app/undo.h"
#include "audio/audio_backend.h"

// The song lock as the main thread takes it: the audio output's mutex when
// an output exists, nothing otherwise. Held exactly around a change; no
// other lock is taken inside it. EditSong and ControlEngine are its users.
inline std::unique_lock<std::mutex> LockSongForEdit(AppState& state) {
    if (state.audio != nullptr) return std::unique_lock<std::mutex>(state.audio->mutex);
    return std::unique_lock<std::mutex>();
}

// Step 3 of an edit: the song is unsaved and its revision moves on.
void MarkSongChanged(AppState& state);
// A change not recorded in the history: the state it changed can no longer
// be the saved one.
void MarkUnrecordedChange(AppState& state);

template <class Change>
void EditSong(AppState& state, std::string what, Change&& change) {
    if constexpr (std::is_invocable_v<Change&, UndoTransaction&>) {
        UndoTransaction step;
        step.what = std::move(what);
        {
            auto lock = LockSongForEdit(state);
            change(step);
        }
        RecordUndoStep(state, std::move(step));
    } else {
        static_assert(std::is_invocable_v<Change&>, "a change takes nothing or the undo step it fills");
        static_cast<void>(what);
        {
            auto lock = LockSongForEdit(state);
            change();
        }
        MarkUnrecordedChange(state);
    }
    MarkSongChanged(state);
}

// Runs action(engine) under the song lock when an audio output exists;
// nothing happens without an engine.
template <class Action>
void ControlEngine(AppState& state, Action&& action) {
    if (!state.engine) return;
    auto lock = LockSongForEdit(state);
    action(*state.engine);
}
