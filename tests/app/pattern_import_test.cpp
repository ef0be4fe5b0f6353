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

// One PatternRow per inner vector, with no padding to 64 rows or to a channel count. The tests
// below use it for short, narrow patterns.
Pattern PatternOf(const std::vector<std::vector<Cell>>& rows) {
    Pattern pattern;
    for (const std::vector<Cell>& cells : rows) pattern.rows.push_back(PatternRow{cells});
    return pattern;
}

// Each single cell is fitted into a 1-channel song. The counts run notes lowered, notes removed
// and instruments removed. For example, Note(96, 255) lowers 96 to 95 and drops instrument 255 as
// above 31, giving {1, 0, 1}.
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
        // Any() is true when some count is nonzero. The message is empty exactly when nothing was
        // changed.
        EXPECT_EQ(fit.Any(), c.counts.Any()) << c.what;
        EXPECT_EQ(PatternFitMessage(fit).empty(), !c.counts.Any()) << c.what;
    }
}

TEST(PatternFitTest, ChannelsFitTheSongRowsStayAndTheMessageCounts) {
    Pattern pattern;
    pattern.rows.resize(70, PatternRow{{Note(96), Note(1), Note(96, 40)}});
    // Each row is cut from 3 cells to 2 while the row count stays 70. The third channel's Note(96,
    // 40) would add 70 more lowered notes and 70 removed instruments, but it is dropped first.
    const PatternFit fit = FitPatternToSong(pattern, 2);
    ASSERT_EQ(pattern.rows.size(), 70u) << "the rows are split or cut by the load";
    for (const PatternRow& row : pattern.rows) ASSERT_EQ(row.cells.size(), 2u);
    // Only what reaches the song is counted: the third channel is not.
    EXPECT_EQ(fit.cells.notesLowered, 70);
    EXPECT_EQ(fit.cells.instrumentsRemoved, 0);

    PatternFit one;
    one.cells = {0, 1, 1};
    EXPECT_EQ(PatternFitMessage(one), "Loaded pattern: 1 note-off or unknown note taken out, 1 instrument number above "
                                      "31 taken out (a MOD file cannot keep them).");
    PatternFit split;
    // splitOver names the patterns the file's rows went into, and rowsCut counts the rows that
    // found no pattern.
    split.splitOver = {1, 4, 5};
    split.rowsCut = 3;
    EXPECT_EQ(PatternFitMessage(split),
              "Loaded pattern: split over patterns 1, 4 and 5 (a pattern holds 64 rows), 3 rows past what the patterns "
              "hold left out.");
}

class PatternImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        enginetest::SongBuilder b(4, 2, 64);
        b.Set(1, 0, 0, Note(13, 1));
        b.Set(1, 63, 3, Note(25, 2));
        apptest::UseSong(state, b.Build());
        state.editor.currentPattern = 1;
        // The cursor stays on row 50, yet the loads below fill pattern 1 from row 0.
        state.editor.cursorRow = 50;
    }
    std::string Write(const Pattern& pattern, int channels) {
        // Every call writes the same path, so each load reads the file just written. A failed save
        // fails the test, but the path is still returned.
        const std::string path = dir.File("in.ovp");
        std::string error;
        EXPECT_TRUE(patternfile::SavePatternFile(pattern, channels, path, error)) << error;
        return path;
    }

    TempDir dir;
    AudioBackend audio;
    // The state takes the backend's address, so audio is declared before it and is built first.
    AppState state{&audio};
};

TEST_F(PatternImportTest, LoadFitsReportsAndIsOneUndoStep) {
    // The song's MOD image serves as a byte-for-byte record for comparing after undo and redo.
    const std::vector<uint8_t> before = apptest::ModImageOf(*state.doc.song);
    const std::string path = Write(
        PatternOf({{Note(96, 1), Note(kNoteOff)}, {Note(49, 40, 0xC, 0x20), Cell{}}, {Note(37, 3), Note(95)}}), 2);
    // Row 0: 96 is lowered to 95 and the note-off is removed. Row 1: instrument 40 is removed. The
    // whole of pattern 1 is replaced, so channels 2 and 3 and the old row 63 note come out empty.
    LoadPatternFileIntoState(state, path);

    const Pattern& loaded = state.doc.song->patterns[1];
    ASSERT_EQ(loaded.rows.size(), 64u) << "a short file ends in empty rows";
    EXPECT_TRUE(SameCell(CellOf(state, 1, 0, 0), Note(95, 1)));
    EXPECT_TRUE(SameCell(CellOf(state, 1, 0, 1), Cell{}));
    EXPECT_TRUE(SameCell(CellOf(state, 1, 1, 0), Note(49, 0, 0xC, 0x20)));
    EXPECT_TRUE(SameCell(CellOf(state, 1, 2, 1), Note(95)));
    EXPECT_TRUE(SameCell(CellOf(state, 1, 2, 3), Cell{}));
    EXPECT_TRUE(SameCell(CellOf(state, 1, 63, 3), Cell{}));
    EXPECT_EQ(state.statusMessage,
              "Loaded pattern: 1 note above A#7 lowered to it, 1 note-off or unknown note taken out, 1 instrument "
              "number above 31 taken out (a MOD file cannot keep them).");
    ASSERT_EQ(state.doc.history.undo.size(), 1u);
    const std::vector<uint8_t> after = apptest::ModImageOf(*state.doc.song);

    Undo(state);
    EXPECT_EQ(apptest::ModImageOf(*state.doc.song), before);
    EXPECT_EQ(state.editor.currentPattern, 1);
    Redo(state);
    EXPECT_EQ(apptest::ModImageOf(*state.doc.song), after);
    // Adding a channel is a second step. Undone in reverse, the two steps bring back the first
    // image.
    AddChannel(state);
    Undo(state);
    Undo(state);
    EXPECT_EQ(apptest::ModImageOf(*state.doc.song), before);
}

TEST_F(PatternImportTest, ALongFileIsSplitOverNewPatternsOrCut) {
    struct Case {
        const char* what;
        int fileRows;
        LongPatternFile mode;
        int patternsBefore;  // the song's pattern count before the load
        int patternsAfter;
        int rowsCut;
        const char* message;
    };
    // With 2 patterns, splitting 150 rows puts rows 0 to 63 in pattern 1 and 64 to 149 in two new
    // patterns, giving 4. Cutting keeps 64 rows and drops 150 − 64 = 86. With one free pattern,
    // 128 rows fit and 22 are left out.
    const Case cases[] = {
        {"150 rows split", 150, LongPatternFile::Split, 2, 4, 0,
         "Loaded pattern: split over patterns 1, 2 and 3 (a pattern holds 64 rows)."},
        {"150 rows cut", 150, LongPatternFile::Cut, 2, 2, 86,
         "Loaded pattern: 86 rows past what the patterns hold left out."},
        {"exactly one pattern", 64, LongPatternFile::Split, 2, 2, 0, ""},
        {"65 rows split", 65, LongPatternFile::Split, 2, 3, 0,
         "Loaded pattern: split over patterns 1 and 2 (a pattern holds 64 rows)."},
        {"room for one more pattern only", 150, LongPatternFile::Split, kMaxPatterns - 1, kMaxPatterns, 22,
         "Loaded pattern: split over patterns 1 and 127 (a pattern holds 64 rows), 22 rows past what the patterns "
         "hold left out."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enginetest::SongBuilder b(4, c.patternsBefore, 64);
        b.Set(1, 63, 3, Note(25, 2));
        apptest::UseSong(state, b.Build());
        state.doc.history = UndoHistory{};
        state.editor.currentPattern = 1;
        const std::vector<uint8_t> before = apptest::ModImageOf(*state.doc.song);
        Pattern file;
        // Notes r % 90 + 1 stay between 1 and 90, so each row is told apart and can be stored.
        for (int r = 0; r < c.fileRows; ++r) file.rows.push_back(PatternRow{{Note(static_cast<uint8_t>(r % 90 + 1))}});
        LoadPatternFileIntoState(state, Write(file, 1), c.mode);

        ASSERT_EQ(static_cast<int>(state.doc.song->patterns.size()), c.patternsAfter);
        EXPECT_EQ(state.statusMessage, c.message);
        for (const Pattern& p : state.doc.song->patterns) ASSERT_EQ(p.rows.size(), 64u);
        // Every row of the file that was kept is in order: pattern 1, then the
        // new patterns.
        const int kept = c.fileRows - c.rowsCut;
        for (int r = 0; r < kept; ++r) {
            // File row r from 64 on goes to new pattern patternsBefore + r / 64 − 1. For example,
            // with 2 patterns, r = 100 goes to pattern 2 and r = 130 to pattern 3.
            const int pattern = r < 64 ? 1 : c.patternsBefore + r / 64 - 1;
            ASSERT_EQ(CellOf(state, pattern, r % 64, 0).note, r % 90 + 1) << "file row " << r;
        }
        EXPECT_EQ(state.doc.history.undo.size(), 1u);
        const std::vector<uint8_t> after = apptest::ModImageOf(*state.doc.song);
        Undo(state);
        EXPECT_EQ(apptest::ModImageOf(*state.doc.song), before);
        Redo(state);
        EXPECT_EQ(apptest::ModImageOf(*state.doc.song), after);
    }
}

// A file with notes only in channels 5 to 8 loaded into a 4-channel song:
// the song gets the channels in the same undo step, or the status line says
// which channels were left out.
TEST_F(PatternImportTest, AWideFileAddsChannelsOrSaysWhichAreLeftOut) {
    struct Case {
        const char* what;
        int fileChannels;
        WidePatternFile mode;
        int channelsAfter;
        const char* message;
    };
    // From 4 channels, 12 are added up to the editor's limit, and the file's two channels past it
    // are named as left out.
    const Case cases[] = {
        {"channels added", 8, WidePatternFile::AddChannels, 8, "Loaded pattern: 4 channels added to the song for it."},
        {"left out", 8, WidePatternFile::LeaveOut, 4, "Loaded pattern: its channels 5 to 8 left out."},
        {"one left out", 5, WidePatternFile::LeaveOut, 4, "Loaded pattern: its channel 5 left out."},
        {"beyond what the editor allows", kMaxEditorChannels + 2, WidePatternFile::AddChannels, kMaxEditorChannels,
         "Loaded pattern: 12 channels added to the song for it, its channels 17 to 18 left out."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        state.doc.history = UndoHistory{};
        // A note in pattern 0 checks that widening the song keeps what other patterns hold.
        state.doc.song->patterns[0].rows[5].cells[2] = Note(30, 1);
        const std::vector<uint8_t> before = apptest::ModImageOf(*state.doc.song);
        Pattern file;
        for (int r = 0; r < 4; ++r) {
            PatternRow row{std::vector<Cell>(static_cast<size_t>(c.fileChannels))};
            // File channels 0 to 3 stay empty and channel ch gets note 13 + ch, so the fifth
            // channel holds 17.
            for (int ch = 4; ch < c.fileChannels; ++ch) row.cells[static_cast<size_t>(ch)] = Note(13 + ch, 1);
            file.rows.push_back(row);
        }
        // The long-file mode comes before the wide-file mode.
        LoadPatternFileIntoState(state, Write(file, c.fileChannels), LongPatternFile::Split, c.mode);
        EXPECT_EQ(state.statusMessage, c.message);
        ASSERT_EQ(state.doc.song->numChannels, c.channelsAfter);
        for (const Pattern& p : state.doc.song->patterns) {
            for (const PatternRow& row : p.rows) ASSERT_EQ(static_cast<int>(row.cells.size()), c.channelsAfter);
        }
        if (c.channelsAfter > 4) {
            EXPECT_EQ(CellOf(state, 1, 0, 4).note, 17) << "the file's fifth channel is the song's";
            EXPECT_EQ(CellOf(state, 0, 5, 2).note, 30) << "the other patterns keep their notes";
        }
        ASSERT_EQ(state.doc.history.undo.size(), 1u) << "one step";
        const std::vector<uint8_t> after = apptest::ModImageOf(*state.doc.song);
        Undo(state);
        EXPECT_EQ(apptest::ModImageOf(*state.doc.song), before);
        EXPECT_EQ(state.doc.song->numChannels, 4);
        Redo(state);
        EXPECT_EQ(apptest::ModImageOf(*state.doc.song), after);
    }
}

TEST_F(PatternImportTest, AStorablePatternLoadsAsItIsWithoutAMessage) {
    state.statusMessage = "old";
    // The 0xFF effect parameter and note 95 are already storable, so nothing is fitted. The old
    // status text is cleared to an empty message.
    LoadPatternFileIntoState(state, Write(PatternOf({{Note(1, 31, 0xF, 0xFF), Note(95, 1)}}), 2));
    EXPECT_TRUE(SameCell(CellOf(state, 1, 0, 0), Note(1, 31, 0xF, 0xFF)));
    EXPECT_TRUE(SameCell(CellOf(state, 1, 0, 1), Note(95, 1)));
    EXPECT_EQ(state.statusMessage, "");
}

}  // namespace
