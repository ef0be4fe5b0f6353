#pragma once
// Putting a loaded pattern file into the song (File > "Load pattern..."). A
// pattern file holds any row count, channel count and byte values; what
// goes into the song keeps to what the editor and a MOD file hold, as note
// entry and paste do, and the status line says what was left out.

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/edit_ops.h"

// What fitting a pattern to the song changed.
struct PatternFit {
    StorableCounts cells;         // notes and instrument numbers a MOD file cannot keep
    int rowsCut = 0;              // rows of the file left out
    std::vector<int> splitOver;   // the patterns a long file went into, when split
    int channelsAdded = 0;        // channels the song gained for a wide file
    int firstChannelLeftOut = 0;  // of a wide file's channels, the first (one-based) left out...
    int lastChannelLeftOut = 0;   // ...and the last; 0: none
    bool Any() const {
        return cells.Any() || rowsCut != 0 || splitOver.size() > 1 || channelsAdded != 0 || lastChannelLeftOut != 0;
    }
};

// What becomes of a pattern file longer than the kRowsPerPattern rows a
// pattern holds: its rows go on over new patterns at the end of the list,
// or the rows past the first pattern are left out.
enum class LongPatternFile { Split, Cut };

// What becomes of a pattern file with more channels than the song: the song
// gets channels (as many as the editor allows), or the file's further
// channels are left out.
enum class WidePatternFile { AddChannels, LeaveOut };

// The channels of a pattern file: its widest row.
int PatternFileChannels(const Pattern& pattern);
// Fits the cells of `pattern` to a song of `channels` channels: each row
// gets `channels` cells (cells of further channels go, missing ones are
// empty), and every cell is as a MOD file keeps it (StorableCell). The row
// count stays.
PatternFit FitPatternToSong(Pattern& pattern, int channels);

// The status line after a load: empty when nothing had to change,
// otherwise what was changed, with counts.
std::string PatternFitMessage(const PatternFit& fit);

// Reads the pattern file at `path` and puts it, fitted, in place of the
// current pattern's rows as one undoable step; a file shorter than a pattern
// ends in empty rows, a longer one is split or cut as `longFile` says (when
// the pattern list is full, what does not fit is cut). The status line
// reports a file that cannot be read (nothing changes then) or what was
// fitted, split or cut. A file wider than the song adds channels to the song
// in the same step, or leaves its further channels out, as `wideFile` says.
void LoadPatternFileIntoState(AppState& state, const std::string& path,
                              LongPatternFile longFile = LongPatternFile::Split,
                              WidePatternFile wideFile = WidePatternFile::LeaveOut);
