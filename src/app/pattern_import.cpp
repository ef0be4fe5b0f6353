/*
 * Loads a pattern file into the song's current pattern. LoadPatternFileIntoState reads the file,
 * chooses the channel count, fits every cell with FitPatternToSong and cuts the rows into
 * pattern-sized pieces. It also builds widened copies of the other patterns when channels are
 * added. All of this is prepared before EditSong, so the single undo step only swaps and moves
 * containers. The PatternFit filled along the way is then turned into the status line by
 * PatternFitMessage.
 */
#include "app/pattern_import.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/edit_song.h"
#include "formats/pattern_file.h"
#include "song/note_label.h"

namespace {

// Only exactly one takes the singular: 0 gives "0 rows", 1 gives "1 row".
std::string Counted(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// Rows may differ in width, so the widest one counts; a file with no rows gives 0.
int PatternFileChannels(const Pattern& pattern) {
    size_t widest = 0;
    for (const PatternRow& row : pattern.rows) widest = std::max(widest, row.cells.size());
    return static_cast<int>(widest);
}

PatternFit FitPatternToSong(Pattern& pattern, int channels) {
    PatternFit fit;
    for (PatternRow& row : pattern.rows) {
        // A negative count is taken as zero; resizing drops cells past `channels` and pads short
        // rows with default cells, and StorableCell adds what it changed into fit.cells.
        row.cells.resize(static_cast<size_t>(std::max(channels, 0)));
        for (Cell& cell : row.cells) cell = StorableCell(cell, fit.cells);
    }
    return fit;
}

namespace {

// Joins with commas and a final "and": {3, 7, 9} gives "3, 7 and 9", {3, 7} gives "3 and 7", {3}
// gives "3".
std::string ListOfNumbers(const std::vector<int>& numbers) {
    std::string text;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i != 0) text += i + 1 == numbers.size() ? " and " : ", ";
        text += std::to_string(numbers[i]);
    }
    return text;
}

}  // namespace

std::string PatternFitMessage(const PatternFit& fit) {
    if (!fit.Any()) return "";
    std::vector<std::string> parts;
    // A single entry means the file was not split, so it is not reported.
    if (fit.splitOver.size() > 1) {
        parts.push_back("split over patterns " + ListOfNumbers(fit.splitOver) + " (a pattern holds " +
                        std::to_string(kRowsPerPattern) + " rows)");
    }
    if (fit.channelsAdded != 0) {
        parts.push_back(Counted(fit.channelsAdded, "channel", "channels") + " added to the song for it");
    }
    // lastChannelLeftOut is the marker for this case; equal ends name one channel, otherwise a
    // range.
    if (fit.lastChannelLeftOut != 0) {
        parts.push_back(fit.firstChannelLeftOut == fit.lastChannelLeftOut
                            ? "its channel " + std::to_string(fit.lastChannelLeftOut) + " left out"
                            : "its channels " + std::to_string(fit.firstChannelLeftOut) + " to " +
                                  std::to_string(fit.lastChannelLeftOut) + " left out");
    }
    if (fit.rowsCut != 0) {
        parts.push_back(Counted(fit.rowsCut, "row", "rows") + " past what the patterns hold left out");
    }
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
    std::string text = "Loaded pattern: ";
    for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : ", ") + parts[i];
    return text + (fit.cells.Any() ? " (a MOD file cannot keep them)." : ".");
}

void LoadPatternFileIntoState(AppState& state, const std::string& path, LongPatternFile longFile,
                              WidePatternFile wideFile) {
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
    // A wider file: the song gets channels (up to what the editor allows),
    // or the file's further channels are left out.
    const int fileChannels = PatternFileChannels(*loaded);
    const int songChannels = song.numChannels;
    // The low bound keeps the song's count for a narrower file; the high bound uses max so that
    // clamp's low never exceeds its high when the song already has more channels than
    // kMaxEditorChannels.
    const int channels = wideFile == WidePatternFile::AddChannels
                             ? std::clamp(fileChannels, songChannels, std::max(kMaxEditorChannels, songChannels))
                             : songChannels;
    PatternFit fit = FitPatternToSong(*loaded, channels);
    fit.channelsAdded = channels - songChannels;
    // For example, a 10-channel file fitted to 8 channels reports channels 9 to 10 left out.
    if (fileChannels > channels) {
        fit.firstChannelLeftOut = channels + 1;
        fit.lastChannelLeftOut = fileChannels;
    }
    // The song's other patterns' new cells, made before the lock is taken.
    std::vector<std::vector<PatternRow>> widened;
    if (fit.channelsAdded > 0) {
        for (size_t p = 0; p < song.patterns.size(); ++p) {
            // The current pattern gets an empty placeholder so indices still match song.patterns;
            // its rows come from the file instead.
            std::vector<PatternRow> rows =
                static_cast<int>(p) == index ? std::vector<PatternRow>{} : song.patterns[p].rows;
            for (PatternRow& row : rows) row.cells.resize(static_cast<size_t>(channels));
            widened.push_back(std::move(rows));
        }
    }
    // The file's rows in pattern-sized pieces: the first in place of the
    // current pattern's rows, the others (when split) as new patterns.
    const size_t fileRows = loaded->rows.size();
    // Rounds up, and an empty file still makes one piece: with 64-row patterns, 150 rows give 3
    // pieces.
    const size_t pieces = std::max<size_t>(1, (fileRows + kRowsPerPattern - 1) / kRowsPerPattern);
    const size_t room = static_cast<size_t>(std::max(kMaxPatterns - static_cast<int>(song.patterns.size()), 0));
    // The first piece replaces the current pattern, so only the rest needs room in the list.
    const size_t kept = longFile == LongPatternFile::Split ? std::min(pieces, room + 1) : 1;
    // With 64-row patterns, 150 rows and 2 kept pieces, this cuts 150 - 128 = 22 rows.
    fit.rowsCut = static_cast<int>(fileRows - std::min(fileRows, kept * kRowsPerPattern));
    // Pads the last kept piece with empty rows of `channels` cells, or drops the pieces that are
    // not kept.
    loaded->rows.resize(kept * kRowsPerPattern, PatternRow{std::vector<Cell>(static_cast<size_t>(channels))});
    std::vector<PatternRow> rows(std::make_move_iterator(loaded->rows.begin()),
                                 std::make_move_iterator(loaded->rows.begin() + kRowsPerPattern));
    std::vector<Pattern> added(kept - 1);
    for (size_t p = 1; p < kept; ++p) {
        auto from = loaded->rows.begin() + static_cast<std::ptrdiff_t>(p * kRowsPerPattern);
        added[p - 1].rows.assign(std::make_move_iterator(from), std::make_move_iterator(from + kRowsPerPattern));
    }
    if (kept > 1) {
        fit.splitOver.push_back(index);
        // New patterns are appended, so they take the indices from the current list size upward.
        for (size_t p = 1; p < kept; ++p) fit.splitOver.push_back(static_cast<int>(song.patterns.size() + p - 1));
    }
    const size_t first = song.patterns.size();
    Pattern& target = song.patterns[static_cast<size_t>(index)];
    // The pattern's old rows leave into the undo step; nothing is freed
    // under the lock.
    EditSong(state, "Load pattern", [&](UndoTransaction& step) {
        if (fit.channelsAdded > 0) {
            // The old channel count is recorded before it changes.
            step.channels = song.numChannels;
            for (size_t p = 0; p < widened.size(); ++p) {
                // After the swap, `widened` holds the old rows; they are freed when this function
                // returns, outside the lock.
                if (static_cast<int>(p) != index) song.patterns[p].rows.swap(widened[p]);
            }
            song.numChannels = static_cast<uint8_t>(channels);
        }
        target.rows.swap(rows);
        // After the swap, `rows` holds the pattern's previous rows, which become the undo data.
        step.rows = PatternRowsUndo{index, std::move(rows)};
        if (!added.empty()) {
            for (Pattern& pattern : added) song.patterns.push_back(std::move(pattern));
            step.patterns = PatternListUndo{first, {}};
        }
    });
    // The engine is rebuilt only when the song's channel count changed.
    if (fit.channelsAdded > 0) RecreateEngine(state);
    state.statusMessage = PatternFitMessage(fit);
}
