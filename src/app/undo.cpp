#include "app/undo.h"

#include <mutex>
#include <utility>

#include "app/song_lock.h"
#include "audio/audio_backend.h"

namespace {

Cell* CellAt(Song& song, const CellChange& change) {
    if (change.pattern < 0 || static_cast<size_t>(change.pattern) >= song.patterns.size()) return nullptr;
    Pattern& pattern = song.patterns[static_cast<size_t>(change.pattern)];
    if (change.row < 0 || static_cast<size_t>(change.row) >= pattern.rows.size()) return nullptr;
    PatternRow& row = pattern.rows[static_cast<size_t>(change.row)];
    if (change.channel < 0 || static_cast<size_t>(change.channel) >= row.cells.size()) return nullptr;
    return &row.cells[static_cast<size_t>(change.channel)];
}

// Applies one stored step and moves it, inverted, onto the other stack.
void ReplayStep(AppState& state, std::vector<UndoTransaction>& from, std::vector<UndoTransaction>& to) {
    if (from.empty() || !state.doc.song) return;
    UndoTransaction step = std::move(from.back());
    from.pop_back();
    std::vector<CellChange> inverse = ApplyTransactionLocked(state, *state.doc.song, step.changes);
    if (!step.changes.empty()) {
        const CellChange& first = step.changes.front();
        state.editor.currentPattern = first.pattern;
        state.editor.cursorRow = first.row;
        state.editor.cursorChannel = first.channel;
    }
    to.push_back(UndoTransaction{std::move(inverse)});
    state.doc.dirty = true;
}

}  // namespace

std::vector<CellChange> ApplyTransactionLocked(AppState& state, Song& song, const std::vector<CellChange>& changes) {
    std::vector<CellChange> inverse;
    inverse.reserve(changes.size());
    auto lock = LockSongForEdit(state);
    for (const CellChange& change : changes) {
        Cell* cell = CellAt(song, change);
        if (!cell) continue;
        inverse.push_back(CellChange{change.pattern, change.row, change.channel, *cell});
        *cell = change.value;
    }
    return inverse;
}

void PushUndo(AppState& state, std::vector<CellChange> changes) {
    if (changes.empty() || !state.doc.song) return;
    std::vector<CellChange> inverse = ApplyTransactionLocked(state, *state.doc.song, changes);
    state.doc.history.undo.push_back(UndoTransaction{std::move(inverse)});
    if (state.doc.history.undo.size() > kMaxUndoSteps) state.doc.history.undo.erase(state.doc.history.undo.begin());
    state.doc.history.redo.clear();
    state.doc.dirty = true;
}

void Undo(AppState& state) { ReplayStep(state, state.doc.history.undo, state.doc.history.redo); }

void Redo(AppState& state) { ReplayStep(state, state.doc.history.redo, state.doc.history.undo); }
