#pragma once
// The song lock as the main thread takes it: the audio output's mutex when an
// output exists, nothing otherwise. Hold the returned lock exactly around a
// change of song data or engine state, and take no other lock inside it.

#include <mutex>

#include "app/app_state.h"
#include "audio/audio_backend.h"

inline std::unique_lock<std::mutex> LockSongForEdit(AppState& state) {
    if (state.audio != nullptr) return std::unique_lock<std::mutex>(state.audio->mutex);
    return std::unique_lock<std::mutex>();
}
