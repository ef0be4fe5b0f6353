#include "app/undo.h"

#include <algorithm>
#include <utility>

#include "app/edit_song.h"

namespace {

Cell* CellAt(Song& song, const CellChange& change) {
    if (change.pattern < 0 || static_cast<size_t>(change.pattern) >= song.patterns.size()) return nullptr;
    Pattern& pattern = song.patterns[static_cast<size_t>(change.pattern)];
    if (change.row < 0 || static_cast<size_t>(change.row) >= pattern.rows.size()) return nullptr;
    PatternRow& row = pattern.rows[static_cast<size_t>(change.row)];
    if (change.channel < 0 || static_cast<size_t>(change.channel) >= row.cells.size()) return nullptr;
    return &row.cells[static_cast<size_t>(change.channel)];
}

// The cursor goes to the first cell a step writes, and the sample editor to
// the instrument whose sample it puts back; a step without cells leaves the
// cursor.
void MoveCursorTo(AppState& state, const UndoTransaction& step) {
    if (step.sample) state.editor.currentInstrument = step.sample->instrument + 1;
    if (step.rows && static_cast<size_t>(step.rows->pattern) < state.doc.song->patterns.size()) {
        state.editor.currentPattern = step.rows->pattern;
        const int lastRow = std::max(0, static_cast<int>(step.rows->rows.size()) - 1);
        state.editor.cursorRow = std::min(state.editor.cursorRow, lastRow);
        state.editor.selectionAnchorRow = std::min(state.editor.selectionAnchorRow, lastRow);
    }
    if (step.changes.empty()) return;
    const CellChange& first = step.changes.front();
    state.editor.currentPattern = first.pattern;
    state.editor.cursorRow = first.row;
    state.editor.cursorChannel = first.channel;
}

// Applies one stored step and moves it, inverted, onto the other stack.
void ReplayStep(AppState& state, std::vector<UndoTransaction>& from, std::vector<UndoTransaction>& to) {
    if (from.empty() || !state.doc.song) return;
    UndoTransaction step = std::move(from.back());
    from.pop_back();
    // Rows put back take the song's channel count, which may have changed
    // since; their cells are fitted here, outside the lock.
    if (step.rows) {
        for (PatternRow& row : step.rows->rows) row.cells.resize(state.doc.song->numChannels);
    }
    MoveCursorTo(state, step);
    UndoTransaction inverse;
    inverse.changes.reserve(step.changes.size());
    EditSong(state, step.what, [&] { ApplyUndoStep(*state.doc.song, step, inverse); });
    to.push_back(std::move(inverse));
}

}  // namespace

void ApplyCellChanges(Song& song, const std::vector<CellChange>& changes, std::vector<CellChange>& inverse) {
    for (const CellChange& change : changes) {
        Cell* cell = CellAt(song, change);
        if (!cell) continue;
        inverse.push_back(CellChange{change.pattern, change.row, change.channel, *cell});
        *cell = change.value;
    }
}

void SwapSampleUndo(Song& song, SampleUndo& undo) {
    if (undo.instrument < 0 || static_cast<size_t>(undo.instrument) >= song.instruments.size()) return;
    std::vector<Sample>& samples = song.instruments[static_cast<size_t>(undo.instrument)].samples;
    if (samples.empty()) samples.emplace_back();
    Sample& target = samples[0];
    // Without its frames the step carries the song's through the swap, so
    // they stay where they are.
    if (!undo.withData) target.data.swap(undo.sample.data);
    std::swap(target, undo.sample);
}

void ApplyUndoStep(Song& song, UndoTransaction& step, UndoTransaction& inverse) {
    inverse.what = step.what;
    ApplyCellChanges(song, step.changes, inverse.changes);
    if (step.sample) {
        SwapSampleUndo(song, *step.sample);
        inverse.sample = std::move(step.sample);
    }
    if (step.rows) {
        if (step.rows->pattern >= 0 && static_cast<size_t>(step.rows->pattern) < song.patterns.size()) {
            song.patterns[static_cast<size_t>(step.rows->pattern)].rows.swap(step.rows->rows);
        }
        inverse.rows = std::move(step.rows);
    }
}

size_t UndoSampleBytes(const UndoTransaction& step) {
    return step.sample ? step.sample->sample.data.size() * sizeof(int16_t) : 0;
}

void RecordUndoStep(AppState& state, UndoTransaction step) {
    UndoHistory& history = state.doc.history;
    history.undo.push_back(std::move(step));
    size_t bytes = 0;
    for (const UndoTransaction& kept : history.undo) bytes += UndoSampleBytes(kept);
    size_t drop = 0;
    while (history.undo.size() - drop > 1 &&
           (history.undo.size() - drop > kMaxUndoSteps || bytes > kMaxUndoSampleBytes)) {
        bytes -= UndoSampleBytes(history.undo[drop]);
        ++drop;
    }
    history.undo.erase(history.undo.begin(), history.undo.begin() + static_cast<std::ptrdiff_t>(drop));
    history.redo.clear();
}

void PushUndo(AppState& state, std::vector<CellChange> changes, const char* what) {
    if (changes.empty() || !state.doc.song) return;
    std::vector<CellChange> inverse;
    inverse.reserve(changes.size());
    EditSong(state, what, [&](UndoTransaction& step) {
        ApplyCellChanges(*state.doc.song, changes, inverse);
        step.changes = std::move(inverse);
    });
}

void Undo(AppState& state) { ReplayStep(state, state.doc.history.undo, state.doc.history.redo); }

void Redo(AppState& state) { ReplayStep(state, state.doc.history.redo, state.doc.history.undo); }
