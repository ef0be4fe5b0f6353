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

TEST_F(PatternEditTest, EnterNoteWritesAtTheCursorRowInTheGivenChannel) {
    struct Case {
        const char* what;
        int note, instrument;
        std::optional<int> volume;
        int channel, row, editStep;
        bool written;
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
        SetUp();
        state.doc.history = UndoHistory{};
        state.editor.cursorRow = c.row;
        state.editor.cursorChannel = 0;
        state.editor.editStep = c.editStep;
        EXPECT_EQ(patternedit::EnterNote(state, c.note, c.instrument, c.volume, c.channel), c.written);
        EXPECT_EQ(state.editor.cursorRow, c.rowAfter);
        EXPECT_EQ(state.doc.history.undo.size(), c.written ? 1u : 0u);
        if (!c.written) continue;
        EXPECT_TRUE(SameCell(CellOf(state, 0, c.row, c.channel), c.cell));
        EXPECT_EQ(state.editor.cursorChannel, c.channel) << "the cursor goes to the channel played";
    }
}

TEST_F(PatternEditTest, CutCopiesAndClearsTheBlockAsOneStepAndSelectAllMarksThePattern) {
    state.editor.selectionActive = true;
    state.editor.selectionAnchorRow = 9;
    state.editor.selectionAnchorChannel = 1;
    state.editor.cursorRow = 11;
    state.editor.cursorChannel = 2;
    patternedit::Cut(state);
    EXPECT_EQ(state.editor.clipboardRows, 3);
    EXPECT_EQ(state.editor.clipboardChannels, 2);
    EXPECT_TRUE(SameCell(state.editor.clipboardCells[3], Note(30, 5, 0xA, 0x0F)));
    EXPECT_TRUE(SameCell(CellOf(state, 0, 10, 2), Cell{}));
    ASSERT_EQ(state.doc.history.undo.size(), 1u);
    EXPECT_EQ(state.doc.history.undo.back().what, "Cut");

    patternedit::SelectAll(state);
    const patternedit::Block all = patternedit::SelectionBlock(state);
    EXPECT_EQ(all.row0, 0);
    EXPECT_EQ(all.row1, 63);
    EXPECT_EQ(all.channel0, 0);
    EXPECT_EQ(all.channel1, 3);
    state.editor.cursorRow = 62;
    state.editor.cursorChannel = 2;
    state.editor.selectionActive = false;
    patternedit::Paste(state);  // 3 rows cut to the 2 left in the pattern
    EXPECT_TRUE(SameCell(CellOf(state, 0, 63, 3), Note(30, 5, 0xA, 0x0F)));
    EXPECT_EQ(state.doc.history.undo.back().changes.size(), 4u);
}

}  // namespace
