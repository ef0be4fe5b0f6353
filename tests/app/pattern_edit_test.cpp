// The pattern editor's operations without any interface: what note entry
// (the piano keys' and MIDI's) writes and where the cursor goes, and the
// block operations the Edit menu offers.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/pattern_edit.h"
#include "app/undo.h"
#include "app_test_support.h"
#include "audio/audio_backend.h"
#include "support/song_builder.h"

namespace {

using apptest::CellOf;
using apptest::Note;
using apptest::SameCell;

class PatternEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        enginetest::SongBuilder b(4, 2, 64);
        b.Set(0, 10, 2, Note(30, 5, 0xA, 0x0F));
        apptest::UseSong(state, b.Build());
    }
    AudioBackend audio;
    AppState state{&audio};
};

// Each case resets the song and sets the cursor to row c.row in channel 0, then enters a note in
// c.channel. When written, the cursor moves down by c.editStep unless that would pass the last
// row: from row 63 with step 8 it would reach 71, so it stays at 63. A step of 0 leaves it where
// it is.
TEST_F(PatternEditTest, EnterNoteWritesAtTheCursorRowInTheGivenChannel) {
    struct Case {
        const char* what;
        int note, instrument;
        // With nullopt the cell keeps its effect. With a value, the effect becomes 0xC with that
        // volume, and any value above 64 is stored as 64, so 100 gives 64.
        std::optional<int> volume;
        int channel, row, editStep;
        bool written;
        // Compared only in cases that write; in the others Cell{} is never looked at.
        Cell cell;     // what the cell holds afterwards
        int rowAfter;  // the cursor's row afterwards
    };
    const Case cases[] = {
        {"a note keeps the cell's effect", 40, 3, std::nullopt, 2, 10, 1, true, Note(40, 3, 0xA, 0x0F), 11},
        {"a volume sets the volume effect", 40, 3, 48, 2, 10, 1, true, Note(40, 3, 0xC, 48), 11},
        {"volumes above 64 are 64", 40, 3, 100, 2, 10, 1, true, Note(40, 3, 0xC, 64), 11},
        {"a note above the highest storable one is lowered", 96, 1, std::nullopt, 0, 0, 4, true,
         Note(kHighestEntryNote, 1), 4},
        {"instrument numbers beyond the slots are none", 13, 40, std::nullopt, 0, 0, 0, true, Note(13, 0), 0},
        {"the last row keeps the cursor", 13, 1, std::nullopt, 1, 63, 8, true, Note(13, 1), 63},
        {"a channel the song lacks writes nothing", 13, 1, std::nullopt, 4, 5, 1, false, Cell{}, 5},
        {"no note writes nothing", 0, 1, std::nullopt, 1, 5, 1, false, Cell{}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Calling SetUp again rebuilds the song, so one case's note does not carry into the next.
        // The history is then cleared so the undo count checks this case alone.
        SetUp();
        state.doc.history = UndoHistory{};
        state.editor.cursorRow = c.row;
        // Starting in channel 0 lets the last check show that EnterNote itself moved the cursor to
        // the channel played.
        state.editor.cursorChannel = 0;
        state.editor.editStep = c.editStep;
        EXPECT_EQ(patternedit::EnterNote(state, c.note, c.instrument, c.volume, c.channel), c.written);
        EXPECT_EQ(state.editor.cursorRow, c.rowAfter);
        EXPECT_EQ(state.doc.history.undo.size(), c.written ? 1u : 0u);
        // Unwritten cases stop here, after the cursor and undo checks.
        if (!c.written) continue;
        EXPECT_TRUE(SameCell(CellOf(state, 0, c.row, c.channel), c.cell));
        EXPECT_EQ(state.editor.cursorChannel, c.channel) << "the cursor goes to the channel played";
    }
}

// The anchor (9, 1) and the cursor (11, 2) span rows 9 to 11 and channels 1 to 2, so the clipboard
// holds 3 rows by 2 channels.
TEST_F(PatternEditTest, CutCopiesAndClearsTheBlockAsOneStepAndSelectAllMarksThePattern) {
    state.editor.selectionActive = true;
    state.editor.selectionAnchorRow = 9;
    state.editor.selectionAnchorChannel = 1;
    state.editor.cursorRow = 11;
    state.editor.cursorChannel = 2;
    patternedit::Cut(state);
    EXPECT_EQ(state.editor.clipboardRows, 3);
    EXPECT_EQ(state.editor.clipboardChannels, 2);
    // Row 10, channel 2 is one row and one channel into the block: 1 × 2 + 1 = 3, row by row.
    EXPECT_TRUE(SameCell(state.editor.clipboardCells[3], Note(30, 5, 0xA, 0x0F)));
    EXPECT_TRUE(SameCell(CellOf(state, 0, 10, 2), Cell{}));
    ASSERT_EQ(state.doc.history.undo.size(), 1u);
    EXPECT_EQ(state.doc.history.undo.back().what, "Cut");

    // After the cut, select-all marks rows 0 to 63 over the song's 4 channels.
    patternedit::SelectAll(state);
    const patternedit::Block all = patternedit::SelectionBlock(state);
    EXPECT_EQ(all.row0, 0);
    EXPECT_EQ(all.row1, 63);
    EXPECT_EQ(all.channel0, 0);
    EXPECT_EQ(all.channel1, 3);
    state.editor.cursorRow = 62;
    state.editor.cursorChannel = 2;
    state.editor.selectionActive = false;
    // Only rows 62 and 63 remain, so the clip's third row is dropped. The cut note, at clip row 1
    // and channel 1, lands on row 63, channel 3.
    patternedit::Paste(state);  // 3 rows cut to the 2 left in the pattern
    EXPECT_TRUE(SameCell(CellOf(state, 0, 63, 3), Note(30, 5, 0xA, 0x0F)));
    // 2 pasted rows by 2 channels give 4 changed cells in the one undo step.
    EXPECT_EQ(state.doc.history.undo.back().changes.size(), 4u);
}

// Ctrl+L marks the cursor's channel; pressed again, the whole pattern; once
// more, the channel the cursor is in then.
TEST_F(PatternEditTest, MarkChannelMarksTheChannelThenThePattern) {
    struct Step {
        int channel0, channel1;
        int cursorChannel;
    };
    state.editor.cursorRow = 20;
    state.editor.cursorChannel = 1;
    // Press 1 marks channel 1. Press 2 marks the whole pattern and leaves the cursor in channel 3.
    // Press 3 then marks channel 3 alone, and press 4 the whole pattern again.
    const Step steps[] = {{1, 1, 1}, {0, 3, 3}, {3, 3, 3}, {0, 3, 3}};
    for (const Step& s : steps) {
        patternedit::MarkChannel(state);
        ASSERT_TRUE(state.editor.selectionActive);
        const patternedit::Block b = patternedit::SelectionBlock(state);
        EXPECT_EQ(b.row0, 0);
        EXPECT_EQ(b.row1, 63);
        EXPECT_EQ(b.channel0, s.channel0);
        EXPECT_EQ(b.channel1, s.channel1);
        EXPECT_EQ(state.editor.cursorChannel, s.cursorChannel);
    }
    EXPECT_TRUE(state.doc.history.undo.empty()) << "marking writes nothing";
}

// The current instrument on every note of the block, in one step; cells
// without a note keep theirs.
TEST_F(PatternEditTest, SetBlockInstrumentPutsTheCurrentInstrumentOnTheBlocksNotes) {
    struct Case {
        const char* what;
        int current;
        Cell before;
        Cell after;
    };
    const Case cases[] = {
        {"a note with another instrument", 7, Note(30, 5, 0xA, 0x0F), Note(30, 7, 0xA, 0x0F)},
        {"a note without one", 31, Note(13), Note(13, 31)},
        {"an instrument without a note stays", 7, Note(0, 5, 0xC, 0x20), Note(0, 5, 0xC, 0x20)},
        {"an effect alone stays", 7, Note(0, 0, 0xF, 0x06), Note(0, 0, 0xF, 0x06)},
        {"none as the current instrument takes it away", 0, Note(30, 5), Note(30, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        state.doc.history = UndoHistory{};
        // Period 430 is put on the target cell so the test can see whether a changed cell drops
        // it.
        state.doc.song->patterns[0].rows[12].cells[1] = c.before;
        state.doc.song->patterns[0].rows[12].cells[1].period = 430;
        // Row 40 lies below the block's rows 10 to 12, so it must keep instrument 9.
        state.doc.song->patterns[0].rows[40].cells[1] = Note(20, 9);  // outside the block
        state.editor.currentInstrument = c.current;
        state.editor.selectionActive = true;
        state.editor.selectionAnchorRow = 10;
        state.editor.selectionAnchorChannel = 0;
        state.editor.cursorRow = 12;
        // Anchor (10, 0) and cursor (12, 2) give rows 10 to 12 and channels 0 to 2. That covers
        // the target at (12, 1) and the song's note at (10, 2).
        state.editor.cursorChannel = 2;
        patternedit::SetBlockInstrument(state);
        // A cell that changes loses the period the file stored with it.
        Cell expected = c.after;
        // The period survives only where the instrument did not change. For example, "an effect
        // alone stays" keeps 430, while "a note without one" goes from 0 to 31 and gets period 0.
        expected.period = c.before.instrument == c.after.instrument ? 430 : 0;
        EXPECT_TRUE(SameCell(CellOf(state, 0, 12, 1), expected));
        EXPECT_TRUE(SameCell(CellOf(state, 0, 40, 1), Note(20, 9)));
        // Row 10, channel 2 holds note 30 with instrument 5 (the song's).
        EXPECT_EQ(CellOf(state, 0, 10, 2).instrument, c.current);
        ASSERT_EQ(state.doc.history.undo.size(), 1u) << "one step";
        EXPECT_EQ(state.doc.history.undo.back().what, "Set instrument");
        Undo(state);
        // Undo takes the song's instrument 5 back onto row 10.
        EXPECT_EQ(CellOf(state, 0, 10, 2).instrument, 5);
        Cell before = c.before;
        before.period = 430;
        EXPECT_TRUE(SameCell(CellOf(state, 0, 12, 1), before)) << "undone, with the period the file had";
    }
    // A block without notes changes nothing and says so.
    SetUp();
    state.doc.history = UndoHistory{};
    state.editor.selectionActive = true;
    state.editor.selectionAnchorRow = 30;
    state.editor.cursorRow = 33;
    patternedit::SetBlockInstrument(state);
    EXPECT_TRUE(state.doc.history.undo.empty());
    EXPECT_NE(state.statusMessage.find("no notes"), std::string::npos) << state.statusMessage;
}

}  // namespace
