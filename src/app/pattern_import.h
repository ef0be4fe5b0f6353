#pragma once
// Putting a loaded pattern file into the song (File > "Load pattern..."). A
// pattern file holds any row count, channel count and byte values; what
// goes into the song keeps to what the editor and a MOD file hold, as note
// entry and paste do, and the status line says what was left out.

#include <string>

#include "app/app_state.h"
#include "app/edit_ops.h"

// What fitting a pattern to the song changed.
struct PatternFit {
    StorableCounts cells;  // notes and instrument numbers a MOD file cannot keep
    int rowsCut = 0;       // rows beyond kMaxPatternRows, left out
    bool Any() const { return cells.Any() || rowsCut != 0; }
};

// Fits `pattern` to a song of `channels` channels: at most kMaxPatternRows
// rows, each of `channels` cells (cells of further channels go, missing ones
// are empty), and every cell as a MOD file keeps it (StorableCell).
PatternFit FitPatternToSong(Pattern& pattern, int channels);

// The status line after a load: empty when nothing had to change,
// otherwise what was changed, with counts.
std::string PatternFitMessage(const PatternFit& fit);

// Reads the pattern file at `path` and puts it, fitted, in place of the
// current pattern's rows as one undoable step. The status line reports a
// file that cannot be read (nothing changes then) or what was fitted.
void LoadPatternFileIntoState(AppState& state, const std::string& path);
