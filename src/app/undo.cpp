/*
 * Keeps the song's undo and redo stacks. Each step is an UndoTransaction whose optional parts
 * (channel count, pattern tail, one pattern's rows, orders, title, one sample, cells) hold what
 * the song should get back. Applying a step swaps or moves those parts into the song and fills an
 * inverse step with what they replaced; ReplayStep pushes that inverse onto the opposite stack, so
 * undo and redo use the same code. RecordUndoStep appends a new step, trims the oldest steps by
 * count and bytes, clears redo and shifts the save point. The dirty flag is true whenever the undo
 * depth differs from that save point.
 */
#include "app/undo.h"

#include <algorithm>
#include <utility>

#include "app/edit_song.h"

namespace {

// Returns nullptr for any pattern, row or channel out of range, so a change aimed at a cell that
// no longer exists is skipped rather than written.
Cell* CellAt(Song& song, const CellChange& change) {
    if (change.pattern < 0 || static_cast<size_t>(change.pattern) >= song.patterns.size()) return nullptr;
    Pattern& pattern = song.patterns[static_cast<size_t>(change.pattern)];
    if (change.row < 0 || static_cast<size_t>(change.row) >= pattern.rows.size()) return nullptr;
    PatternRow& row = pattern.rows[static_cast<size_t>(change.row)];
    if (change.channel < 0 || static_cast<size_t>(change.channel) >= row.cells.size()) return nullptr;
    return &row.cells[static_cast<size_t>(change.channel)];
}

// Counts capacity, not size, so reserved but unused memory is included. For example, 64 rows each
// holding 4 cells give 64 × sizeof(PatternRow) + 256 × sizeof(Cell).
size_t RowsBytes(const std::vector<PatternRow>& rows) {
    size_t bytes = rows.capacity() * sizeof(PatternRow);
    for (const PatternRow& row : rows) bytes += row.cells.capacity() * sizeof(Cell);
    return bytes;
}

// The cursor goes to what a step puts back: the first cell it writes, the
// pattern whose rows it swaps; the sample editor to the instrument whose
// sample it swaps. Afterwards the cursor is kept inside the song.
void MoveCursorTo(AppState& state, const UndoTransaction& step) {
    // An effect being typed is left: the next digit begins afresh.
    state.editor.effectTyping.pattern = -1;
    // sample->instrument is zero-based, while currentInstrument is one-based.
    if (step.sample) state.editor.currentInstrument = step.sample->instrument + 1;
    if (step.rows) state.editor.currentPattern = step.rows->pattern;
    // When a step has cells, the first cell's pattern overrides the pattern set from a rows part
    // just above.
    if (step.changes.empty()) return;
    const CellChange& first = step.changes.front();
    state.editor.currentPattern = first.pattern;
    state.editor.cursorRow = first.row;
    state.editor.cursorChannel = first.channel;
}

// Row indices are left as they are. The channel range never drops below one, so the upper clamp
// bound stays at 0 or more even for a song with no channels.
void KeepCursorInSong(AppState& state) {
    const Song& song = *state.doc.song;
    const int patterns = static_cast<int>(song.patterns.size());
    state.editor.currentPattern = std::clamp(state.editor.currentPattern, 0, std::max(patterns - 1, 0));
    const int channels = std::max(static_cast<int>(song.numChannels), 1);
    state.editor.cursorChannel = std::clamp(state.editor.cursorChannel, 0, channels - 1);
    state.editor.selectionAnchorChannel = std::clamp(state.editor.selectionAnchorChannel, 0, channels - 1);
}

// An unset savedAt never equals a stack size, so the song stays dirty until it is saved again.
void FollowSavePoint(AppState& state) { state.doc.dirty = state.doc.history.savedAt != state.doc.history.undo.size(); }

// Applies one stored step and moves it, inverted, onto the other stack.
void ReplayStep(AppState& state, std::vector<UndoTransaction>& from, std::vector<UndoTransaction>& to) {
    // With nothing to replay, or no song, both stacks and the song are left alone.
    if (from.empty() || !state.doc.song) return;
    UndoTransaction step = std::move(from.back());
    from.pop_back();
    // Used after the step to tell whether the engine must be rebuilt for a new channel count.
    const int channelsBefore = state.doc.song->numChannels;
    UndoTransaction inverse;
    inverse.changes.reserve(step.changes.size());
    // The inverse tail receives every pattern from first onward. With 10 patterns and first = 8 it
    // reserves 2; with first past the end it reserves 0.
    if (step.patterns) {
        const size_t count = state.doc.song->patterns.size();
        inverse.patterns.emplace();
        inverse.patterns->tail.reserve(count > step.patterns->first ? count - step.patterns->first : 0);
    }
    // The cursor is moved using the step's own coordinates before the step is applied; it is
    // clamped to the changed song afterwards.
    MoveCursorTo(state, step);
    {
        // The lock covers only the swap itself; cursor clamping and engine recreation happen after
        // it is released.
        auto lock = LockSongForEdit(state);
        ApplyUndoStep(*state.doc.song, step, inverse);
    }
    to.push_back(std::move(inverse));
    // The revision bump lets per-revision caches, such as the sample editor's waveform copy,
    // notice the change.
    ++state.doc.revision;
    FollowSavePoint(state);
    KeepCursorInSong(state);
    // The engine's channels follow the song's (see RecreateEngine).
    if (state.doc.song->numChannels != channelsBefore) RecreateEngine(state);
}

}  // namespace

// Each written cell's old value goes into inverse, in the same order. Skipped cells add nothing,
// so inverse can be shorter than changes.
void ApplyCellChanges(Song& song, const std::vector<CellChange>& changes, std::vector<CellChange>& inverse) {
    for (const CellChange& change : changes) {
        Cell* cell = CellAt(song, change);
        if (!cell) continue;
        inverse.push_back(CellChange{change.pattern, change.row, change.channel, *cell});
        *cell = change.value;
    }
}

void SwapSampleUndo(Song& song, SampleUndo& undo) {
    // An instrument index out of range leaves the song and the step untouched. The step is still
    // moved into the inverse by ApplyUndoStep.
    if (undo.instrument < 0 || static_cast<size_t>(undo.instrument) >= song.instruments.size()) return;
    std::vector<Sample>& samples = song.instruments[static_cast<size_t>(undo.instrument)].samples;
    // An instrument with no samples gets a default one, so the swap has a target.
    if (samples.empty()) samples.emplace_back();
    Sample& target = samples[0];
    // Without its frames the step carries the song's through the swap, so
    // they stay where they are.
    if (!undo.withData) target.data.swap(undo.sample.data);
    std::swap(target, undo.sample);
}

void ApplyUndoStep(Song& song, UndoTransaction& step, UndoTransaction& inverse) {
    // The label moves with the step, so the matching Redo or Undo shows the same words.
    inverse.what = std::move(step.what);
    // Parts are applied in the reverse order of how an edit makes them: the
    // channel count before the patterns it shapes, cells last.
    if (step.channels) {
        // Every row of every pattern is resized to the stored count, and the inverse keeps the old
        // count. Cells beyond a smaller count are dropped here.
        const int count = *step.channels;
        inverse.channels = song.numChannels;
        for (Pattern& pattern : song.patterns) {
            for (PatternRow& row : pattern.rows) row.cells.resize(static_cast<size_t>(count));
        }
        song.numChannels = static_cast<uint8_t>(count);
    }
    if (step.patterns) {
        PatternListUndo& part = *step.patterns;
        if (!inverse.patterns) inverse.patterns.emplace();
        inverse.patterns->first = part.first;
        // first is clamped to the current size. With 6 patterns and first = 8, nothing is moved
        // out and the stored tail is simply appended; the inverse keeps the unclamped first.
        const size_t first = std::min(part.first, song.patterns.size());
        for (size_t i = first; i < song.patterns.size(); ++i) {
            inverse.patterns->tail.push_back(std::move(song.patterns[i]));
        }
        song.patterns.resize(first);
        for (Pattern& pattern : part.tail) song.patterns.push_back(std::move(pattern));
        part.tail.clear();
    }
    if (step.rows) {
        // If the pattern index is out of range, no rows are swapped, but the rows part still moves
        // to the inverse.
        if (step.rows->pattern >= 0 && static_cast<size_t>(step.rows->pattern) < song.patterns.size()) {
            song.patterns[static_cast<size_t>(step.rows->pattern)].rows.swap(step.rows->rows);
        }
        inverse.rows = std::move(step.rows);
    }
    if (step.orders) {
        song.orders.swap(*step.orders);
        inverse.orders = std::move(step.orders);
    }
    if (step.title) {
        song.title.swap(*step.title);
        inverse.title = std::move(step.title);
    }
    if (step.sample) {
        SwapSampleUndo(song, *step.sample);
        inverse.sample = std::move(step.sample);
    }
    ApplyCellChanges(song, step.changes, inverse.changes);
}

// An estimate of the step's memory from container capacities, used by RecordUndoStep for its byte
// limit.
size_t UndoStepBytes(const UndoTransaction& step) {
    size_t bytes = sizeof(UndoTransaction) + step.what.capacity() + step.changes.capacity() * sizeof(CellChange);
    if (step.sample)
        bytes += step.sample->sample.data.capacity() * sizeof(int16_t) + step.sample->sample.name.capacity();
    if (step.rows) bytes += RowsBytes(step.rows->rows);
    if (step.patterns) {
        bytes += step.patterns->tail.capacity() * sizeof(Pattern);
        for (const Pattern& pattern : step.patterns->tail) bytes += RowsBytes(pattern.rows);
    }
    if (step.orders) bytes += step.orders->capacity();
    if (step.title) bytes += step.title->capacity();
    return bytes;
}

void RecordUndoStep(AppState& state, UndoTransaction step) {
    UndoHistory& history = state.doc.history;
    // The saved state is gone once it lay among the redo steps.
    if (history.savedAt && *history.savedAt > history.undo.size()) history.savedAt.reset();
    history.undo.push_back(std::move(step));
    size_t bytes = 0;
    for (const UndoTransaction& kept : history.undo) bytes += UndoStepBytes(kept);
    size_t drop = 0;
    // Oldest steps are dropped until both limits hold, but the newest step always stays, even if
    // it alone exceeds kMaxUndoBytes.
    while (history.undo.size() - drop > 1 && (history.undo.size() - drop > kMaxUndoSteps || bytes > kMaxUndoBytes)) {
        bytes -= UndoStepBytes(history.undo[drop]);
        ++drop;
    }
    history.undo.erase(history.undo.begin(), history.undo.begin() + static_cast<std::ptrdiff_t>(drop));
    if (history.savedAt) {
        // The save point shifts down by the number of dropped steps. With savedAt = 3 and 2 steps
        // dropped it becomes 1; if the saved state itself was dropped, it is forgotten.
        if (*history.savedAt < drop) {
            history.savedAt.reset();
        } else {
            *history.savedAt -= drop;
        }
    }
    // A new edit makes every redo step unreachable.
    history.redo.clear();
}

void PushUndo(AppState& state, std::vector<CellChange> changes, const char* what) {
    // An empty change list records no step.
    if (changes.empty() || !state.doc.song) return;
    std::vector<CellChange> inverse;
    inverse.reserve(changes.size());
    // The lambda writes the changes into the song and stores their old values as the step, so
    // replaying that step restores them.
    EditSong(state, what, [&](UndoTransaction& step) {
        ApplyCellChanges(*state.doc.song, changes, inverse);
        step.changes = std::move(inverse);
    });
}

void Undo(AppState& state) { ReplayStep(state, state.doc.history.undo, state.doc.history.redo); }

void Redo(AppState& state) { ReplayStep(state, state.doc.history.redo, state.doc.history.undo); }

// The save point is the current undo depth; undoing or redoing away from it makes the song dirty
// again.
void MarkHistorySaved(AppState& state) {
    state.doc.history.savedAt = state.doc.history.undo.size();
    state.doc.dirty = false;
}

// With an empty stack the plain word is returned; otherwise the top step's label is appended.
std::string UndoLabel(const AppState& state) {
    const auto& steps = state.doc.history.undo;
    return steps.empty() ? "Undo" : "Undo " + steps.back().what;
}

std::string RedoLabel(const AppState& state) {
    const auto& steps = state.doc.history.redo;
    return steps.empty() ? "Redo" : "Redo " + steps.back().what;
}
