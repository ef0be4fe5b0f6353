#include "app/edit_song.h"

void MarkSongChanged(AppState& state) {
    state.doc.dirty = true;
    ++state.doc.revision;
}
