#include "app/pattern_import.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "app/edit_song.h"
#include "formats/pattern_file.h"
#include "song/note_label.h"

namespace {

std::string Counted(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

PatternFit FitPatternToSong(Pattern& pattern, int channels) {
    PatternFit fit;
    if (pattern.rows.size() > static_cast<size_t>(kMaxPatternRows)) {
        fit.rowsCut = static_cast<int>(pattern.rows.size()) - kMaxPatternRows;
        pattern.rows.resize(static_cast<size_t>(kMaxPatternRows));
    }
    for (PatternRow& row : pattern.rows) {
        row.cells.resize(static_cast<size_t>(std::max(channels, 0)));
        for (Cell& cell : row.cells) cell = StorableCell(cell, fit.cells);
    }
    return fit;
}

std::string PatternFitMessage(const PatternFit& fit) {
    if (!fit.Any()) return "";
    std::vector<std::string> parts;
    if (fit.cells.notesLowered != 0) {
        parts.push_back(Counted(fit.cells.notesLowered, "note", "notes") + " above " + NoteText(kHighestEntryNote) +
                        " lowered to it");
    }
    if (fit.cells.notesRemoved != 0) {
        parts.push_back(Counted(fit.cells.notesRemoved, "note-off or unknown note", "note-offs or unknown notes") +
                        " taken out");
    }
    if (fit.cells.instrumentsRemoved != 0) {
        parts.push_back(Counted(fit.cells.instrumentsRemoved, "instrument number", "instrument numbers") + " above " +
                        std::to_string(kMaxInstrumentNumber) + " taken out");
    }
    if (fit.rowsCut != 0) {
        parts.push_back(Counted(fit.rowsCut, "row", "rows") + " past " + std::to_string(kMaxPatternRows) + " left out");
    }
    std::string text = "Loaded pattern: ";
    for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : ", ") + parts[i];
    return text + (fit.cells.Any() ? " (a MOD file cannot keep them)." : ".");
}

void LoadPatternFileIntoState(AppState& state, const std::string& path) {
    if (path.empty() || !state.songLoaded()) return;
    Song& song = *state.doc.song;
    const int index = state.editor.currentPattern;
    if (index < 0 || static_cast<size_t>(index) >= song.patterns.size()) return;
    std::string error;
    std::optional<Pattern> loaded = patternfile::LoadPatternFile(path, error);
    if (!loaded) {
        state.statusMessage = "Load pattern error: " + error;
        return;
    }
    const PatternFit fit = FitPatternToSong(*loaded, song.numChannels);
    Pattern& target = song.patterns[static_cast<size_t>(index)];
    // The pattern's old rows leave into the undo step; nothing is freed
    // under the lock.
    EditSong(state, "Load pattern", [&](UndoTransaction& step) {
        target.rows.swap(loaded->rows);
        step.rows = PatternRowsUndo{index, std::move(loaded->rows)};
    });
    // Keep the cursor and the block anchor inside the pattern, which may now
    // be shorter.
    const int lastRow = std::max(0, static_cast<int>(target.rows.size()) - 1);
    state.editor.cursorRow = std::min(state.editor.cursorRow, lastRow);
    state.editor.selectionAnchorRow = std::min(state.editor.selectionAnchorRow, lastRow);
    state.statusMessage = PatternFitMessage(fit);
}
