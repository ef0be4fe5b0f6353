/*
 * Marks the song unsaved and moves its revision on, dropping a saved point unrecorded changes
 * pass.
 */
#include "app/edit_song.h"

void MarkSongChanged(AppState& state) {
    state.doc.dirty = true;
    ++state.doc.revision;
}

void MarkUnrecordedChange(AppState& state) {
    UndoHistory& history = state.doc.history;
    if (history.savedAt == history.undo.size()) history.savedAt.reset();
}
