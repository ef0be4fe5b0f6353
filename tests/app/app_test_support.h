// Application states for the app tests: a song of chosen shape put into an
// AppState with its engine, optionally wired to an AudioBackend.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "audio/audio_backend.h"
#include "formats/mod_loader.h"
#include "support/song_builder.h"

namespace apptest {

// Makes `song` the state's current song with a fresh engine (as a load does,
// without touching the editor fields); the revision moves on.
inline void UseSong(AppState& state, Song song) {
    if (state.audio) state.audio->SetEngine(nullptr);
    state.engine.reset();
    state.doc.song.emplace(std::move(song));
    ++state.doc.revision;
    RecreateEngine(state);
}

inline Cell Note(uint8_t note, uint8_t instrument = 0, uint8_t effect = 0, uint8_t param = 0) {
    return enginetest::C(note, instrument, effect, param);
}

inline const Cell& CellOf(const AppState& state, int pattern, int row, int channel) {
    return state.doc.song->patterns.at(static_cast<size_t>(pattern))
        .rows.at(static_cast<size_t>(row))
        .cells.at(static_cast<size_t>(channel));
}

inline bool SameCell(const Cell& a, const Cell& b) {
    return a.note == b.note && a.instrument == b.instrument && a.effect == b.effect && a.param == b.param &&
           a.period == b.period;
}

// The song as a MOD file stores it; empty when it cannot be stored.
inline std::vector<uint8_t> ModImageOf(const Song& song) {
    std::vector<uint8_t> image;
    std::string error;
    if (!modloader::BuildModImage(song, image, error)) image.clear();
    return image;
}

}  // namespace apptest
