// Loading a pattern file into the song: what a MOD file cannot keep is
// fitted and reported, and the load is one undoable step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/edit_ops.h"
#include "app/pattern_import.h"
#include "app/undo.h"
#include "app_test_support.h"
#include "audio/audio_backend.h"
#include "formats/pattern_file.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"

namespace {

using apptest::CellOf;
using apptest::Note;
using apptest::SameCell;

Pattern PatternOf(const std::vector<std::vector<Cell>>& rows) {
    Pattern pattern;
    for (const std::vector<Cell>& cells : rows) pattern.rows.push_back(PatternRow{cells});
    return pattern;
}

TEST(PatternFitTest, CellsKeepToWhatAModFileStores) {
    struct Case {
        const char* what;
        Cell in;
        Cell out;
        StorableCounts counts;
    };
    const Case cases[] = {
        {"a storable cell", Note(95, 31, 0xC, 0x40), Note(95, 31, 0xC, 0x40), {}},
        {"B-7 is lowered to A#7", Note(96, 2, 0xF, 6), Note(95, 2, 0xF, 6), {1, 0, 0}},
        {"a note-off is taken out", Note(kNoteOff, 2), Note(0, 2), {0, 1, 0}},
        {"a byte beyond the notes is taken out", Note(200, 1), Note(0, 1), {0, 1, 0}},
        {"instrument 32 is taken out", Note(49, 32, 1, 2), Note(49, 0, 1, 2), {0, 0, 1}},
        {"both at once", Note(96, 255), Note(95, 0), {1, 0, 1}},
        {"an empty cell", Cell{}, Cell{}, {}},
    };
    for (const Case& c : cases) {
        Pattern pattern = PatternOf({{c.in}});
        const PatternFit fit = FitPatternToSong(pattern, 1);
        EXPECT_TRUE(SameCell(pattern.rows[0].cells[0], c.out)) << c.what;
        EXPECT_EQ(fit.cells.notesLowered, c.counts.notesLowered) << c.what;
        EXPECT_EQ(fit.cells.notesRemoved, c.counts.notesRemoved) << c.what;
        EXPECT_EQ(fit.cells.instrumentsRemoved, c.counts.instrumentsRemoved) << c.what;
        EXPECT_EQ(fit.Any(), c.counts.Any()) << c.what;
        EXPECT_EQ(PatternFitMessage(fit).empty(), !c.counts.Any()) << c.what;
    }
}

TEST(PatternFitTest, RowsAndChannelsFitTheSongAndTheMessageCounts) {
    Pattern pattern;
    pattern.rows.resize(static_cast<size_t>(kMaxPatternRows) + 3, PatternRow{{Note(96), Note(1), Note(96, 40)}});
    const PatternFit fit = FitPatternToSong(pattern, 2);
    ASSERT_EQ(pattern.rows.size(), static_cast<size_t>(kMaxPatternRows));
    for (const PatternRow& row : pattern.rows) ASSERT_EQ(row.cells.size(), 2u);
    // Only what reaches the song is counted: the third channel and the cut
    // rows are not.
    EXPECT_EQ(fit.cells.notesLowered, kMaxPatternRows);
    EXPECT_EQ(fit.cells.instrumentsRemoved, 0);
    EXPECT_EQ(fit.rowsCut, 3);
    EXPECT_EQ(PatternFitMessage(fit), "Loaded pattern: " + std::to_string(kMaxPatternRows) +
                                          " notes above A#7 lowered to it, 3 rows past " +
                                          std::to_string(kMaxPatternRows) + " left out (a MOD file cannot keep them).");

    PatternFit one;
    one.cells = {0, 1, 1};
    EXPECT_EQ(PatternFitMessage(one), "Loaded pattern: 1 note-off or unknown note taken out, 1 instrument number above "
                                      "31 taken out (a MOD file cannot keep them).");
}

class PatternImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        enginetest::SongBuilder b(4, 2, 64);
        b.Set(1, 0, 0, Note(13, 1));
        b.Set(1, 63, 3, Note(25, 2));
        apptest::UseSong(state, b.Build());
        state.editor.currentPattern = 1;
        state.editor.cursorRow = 50;
    }
    std::string Write(const Pattern& pattern, int channels) {
        const std::string path = dir.File("in.ovp");
        std::string error;
        EXPECT_TRUE(patternfile::SavePatternFile(pattern, channels, path, error)) << error;
        return path;
    }

    TempDir dir;
    AudioBackend audio;
    AppState state{&audio};
};

TEST_F(PatternImportTest, LoadFitsReportsAndIsOneUndoStep) {
    const std::string path = Write(
        PatternOf({{Note(96, 1), Note(kNoteOff)}, {Note(49, 40, 0xC, 0x20), Cell{}}, {Note(37, 3), Note(95)}}), 2);
    LoadPatternFileIntoState(state, path);

    const Pattern& loaded = state.doc.song->patterns[1];
    ASSERT_EQ(loaded.rows.size(), 3u);
    EXPECT_TRUE(SameCell(CellOf(state, 1, 0, 0), Note(95, 1)));
    EXPECT_TRUE(SameCell(CellOf(state, 1, 0, 1), Cell{}));
    EXPECT_TRUE(SameCell(CellOf(state, 1, 1, 0), Note(49, 0, 0xC, 0x20)));
    EXPECT_TRUE(SameCell(CellOf(state, 1, 2, 1), Note(95)));
    EXPECT_TRUE(SameCell(CellOf(state, 1, 2, 3), Cell{}));
    EXPECT_EQ(state.statusMessage,
              "Loaded pattern: 1 note above A#7 lowered to it, 1 note-off or unknown note taken out, 1 instrument "
              "number above 31 taken out (a MOD file cannot keep them).");
    EXPECT_EQ(state.editor.cursorRow, 2) << "the cursor stays inside the shorter pattern";
    ASSERT_EQ(state.doc.history.undo.size(), 1u);

    // Undo puts the 64 rows back; redo loads again; undo after a channel
    // was added gives the rows the song's channel count.
    Undo(state);
    ASSERT_EQ(state.doc.song->patterns[1].rows.size(), 64u);
    EXPECT_TRUE(SameCell(CellOf(state, 1, 0, 0), Note(13, 1)));
    EXPECT_TRUE(SameCell(CellOf(state, 1, 63, 3), Note(25, 2)));
    EXPECT_EQ(state.editor.currentPattern, 1);
    Redo(state);
    ASSERT_EQ(state.doc.song->patterns[1].rows.size(), 3u);
    EXPECT_TRUE(SameCell(CellOf(state, 1, 0, 0), Note(95, 1)));
    AddChannel(state);
    Undo(state);
    ASSERT_EQ(state.doc.song->patterns[1].rows.size(), 64u);
    for (const PatternRow& row : state.doc.song->patterns[1].rows) ASSERT_EQ(row.cells.size(), 5u);
    EXPECT_TRUE(SameCell(CellOf(state, 1, 63, 3), Note(25, 2)));
}

TEST_F(PatternImportTest, AStorablePatternLoadsAsItIsWithoutAMessage) {
    state.statusMessage = "old";
    LoadPatternFileIntoState(state, Write(PatternOf({{Note(1, 31, 0xF, 0xFF), Note(95, 1)}}), 2));
    EXPECT_TRUE(SameCell(CellOf(state, 1, 0, 0), Note(1, 31, 0xF, 0xFF)));
    EXPECT_TRUE(SameCell(CellOf(state, 1, 0, 1), Note(95, 1)));
    EXPECT_EQ(state.statusMessage, "");
}

}  // namespace
