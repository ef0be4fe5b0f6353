// Keyboard editing in the focused pattern editor, driven through ImGui's key
// events against the real panel and a real song.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/edit_ops.h"
#include "app/pattern_edit.h"
#include "app/transport.h"
#include "app/undo.h"
#include "audio/audio_backend.h"
#include "formats/mod_loader.h"
#include "pattern_editor_fixture.h"

namespace {

using enginetest::C;
using patterntest::HeadlessImGui;
using patterntest::kPanel;

// Tests keyboard editing in the focused pattern editor. Each test places the cursor through the
// fixture and sends key presses through ImGui frames. It then checks the song's cells, the cursor,
// the selection, the undo history and the status line. The fixture class adds four helpers:
// counting drawn vertices of one colour, typing key sequences, building a selection with
// Shift+arrows (asserting where it ends), and filling four channels with distinct cells. The song
// persists across the cases of one table, so every case first resets the cells it checks, and many
// tests compare against a copy of the song taken before the keys.
class PatternInputTest : public patterntest::PatternEditorFixture {
protected:
    // Vertices of one colour drawn in the panel (outlines as well as fills).
    static size_t CountVertices(ImU32 colour) {
        // Reads the panel's draw list as the last drawn frame left it and counts vertices whose
        // colour matches exactly, so the count follows whatever was drawn most recently.
        const ImGuiWindow* panel = ImGui::FindWindowByName(kPanel);
        size_t n = 0;
        for (const ImDrawVert& v : panel->DrawList->VtxBuffer) n += v.col == colour ? 1 : 0;
        return n;
    }
    // Matched bit for bit against vertex colours, so this must equal the colour the panel uses for
    // the edit-mode frame round the grid.
    static constexpr ImU32 kEditFrameColour = IM_COL32(215, 70, 60, 255);
    // Presses keys one after another, each its own press and release.
    void Type(std::initializer_list<ImGuiKey> keys, ImGuiKeyChord mods = 0) {
        // The same modifiers go with every key of the list, each pressed and released before the
        // next.
        for (ImGuiKey k : keys) Press(k, mods);
    }
    // Starts a selection at the cursor and extends it by Shift+arrows.
    void Select(int row0, int channel0, int row1, int channel1) {
        PlaceCursor(row0, channel0, state.editor.cursorField);
        // Cleared so that the first Shift+arrow sets a new anchor at this cursor instead of
        // extending a block left over from an earlier case.
        state.editor.selectionActive = false;
        const ImGuiKey vertical = row1 >= row0 ? ImGuiKey_DownArrow : ImGuiKey_UpArrow;
        const ImGuiKey horizontal = channel1 >= channel0 ? ImGuiKey_RightArrow : ImGuiKey_LeftArrow;
        // A one-cell block needs no movement, so Shift+Down then Shift+Up starts the selection and
        // brings the cursor back to the anchor.
        if (row1 == row0 && channel1 == channel0) {
            Press(ImGuiKey_DownArrow, ImGuiMod_Shift);
            Press(ImGuiKey_UpArrow, ImGuiMod_Shift);
        }
        // Rows first, then channels, each pressed as often as the distance: Select(12, 3, 9, 2)
        // presses Shift+Up three times and Shift+Left once.
        PressTimes(vertical, std::abs(row1 - row0), ImGuiMod_Shift);
        PressTimes(horizontal, std::abs(channel1 - channel0), ImGuiMod_Shift);
        // A fatal assertion here returns only from this helper, and the calling test then goes on
        // with the state it has.
        ASSERT_TRUE(state.editor.selectionActive);
        ASSERT_EQ(state.editor.selectionAnchorRow, row0);
        ASSERT_EQ(state.editor.selectionAnchorChannel, channel0);
        ASSERT_EQ(state.editor.cursorRow, row1);
        ASSERT_EQ(state.editor.cursorChannel, channel1);
    }
    // Fills channel 0..3 of rows 0..63 with distinct cells.
    void FillDistinct() {
        // Note 1 + (row + channel) % 90 stays within 1..90, the instrument is channel + 1, the
        // effect is C and the parameter is the row. Row 12, channel 3 gives 16/4/12/12, and tests
        // read the row back out of the parameter.
        for (int r = 0; r < Rows(); ++r) {
            for (int c = 0; c < 4; ++c)
                At(r, c) = C(static_cast<uint8_t>(1 + (r + c) % 90), static_cast<uint8_t>(c + 1), 0xC,
                             static_cast<uint8_t>(r));
        }
    }
};

// Compares the four fields one by one; the tests use it wherever two cells must match.
bool Same(const Cell& a, const Cell& b) {
    return a.note == b.note && a.instrument == b.instrument && a.effect == b.effect && a.param == b.param;
}
// Formats note/instrument/effect/parameter in decimal for failure messages.
std::string Show(const Cell& c) {
    return std::to_string(c.note) + "/" + std::to_string(c.instrument) + "/" + std::to_string(c.effect) + "/" +
           std::to_string(c.param);
}

// ---------------------------------------------------------------------------
// Notes

// The highest note a MOD file keeps is A#7 (95): the keys above it enter A#7.
TEST_F(PatternInputTest, PianoRowsEnterNotesAtTheOctaveUpToA7Sharp) {
    struct Case {
        int octave;
        ImGuiKey key;
        int note;
    };
    // Each expected note is 12 × octave + 1 + the key's semitone, with the upper row (Q, 2, W …)
    // an octave above the lower one. Octave 4 S gives 50 and octave 4 Q gives 61. Octave 6 U works
    // out to 96 and octave 7 J to 95 or more, so both become 95.
    const Case cases[] = {
        {0, ImGuiKey_Z, 1},  {3, ImGuiKey_Z, 37}, {4, ImGuiKey_S, 50}, {4, ImGuiKey_M, 60},
        {4, ImGuiKey_Q, 61}, {4, ImGuiKey_2, 62}, {4, ImGuiKey_7, 71}, {4, ImGuiKey_U, 72},
        {6, ImGuiKey_U, 95}, {7, ImGuiKey_Z, 85}, {7, ImGuiKey_J, 95}, {7, ImGuiKey_M, 95},
        {7, ImGuiKey_Q, 95}, {7, ImGuiKey_U, 95}, {0, ImGuiKey_Q, 13}, {5, ImGuiKey_J, 71},
    };
    // Set once for all cases: every entered note must carry instrument 5, whatever instrument the
    // cell held.
    state.editor.currentInstrument = 5;
    for (const Case& c : cases) {
        const std::string what = "octave " + std::to_string(c.octave) + " key " + ImGui::GetKeyName(c.key);
        // Instrument 9 and effect A34 are put back each case, so the checks can tell which fields
        // the note replaced and which it kept.
        At(10, 1) = C(0, 9, 0xA, 0x34);
        // Field 0 is the note column, the only field where piano keys enter notes.
        PlaceCursor(10, 1, 0);
        state.editor.octave = c.octave;
        // Taken per case because the history grows across cases; each note must add exactly one
        // step.
        const size_t steps = state.doc.history.undo.size();
        Press(c.key);
        EXPECT_EQ(At(10, 1).note, c.note) << what;
        EXPECT_EQ(At(10, 1).instrument, 5) << what << ": the current instrument goes with the note";
        EXPECT_EQ(At(10, 1).effect, 0xA) << what << ": the effect is kept";
        EXPECT_EQ(At(10, 1).param, 0x34) << what;
        EXPECT_EQ(state.doc.history.undo.size(), steps + 1) << what;
        // The cursor goes from row 10 to 11, one edit step down, after every note.
        EXPECT_EQ(state.editor.cursorRow, 11) << what;
        EXPECT_EQ(state.editor.octave, c.octave) << what;
    }
    EXPECT_TRUE(state.doc.dirty);
    // Press has already released the key, so the preview voice is inactive afterwards.
    EXPECT_FALSE(state.engine->InspectPreview().active) << "entering a note does not preview it";
}

TEST_F(PatternInputTest, EditStepMovesTheCursorAndStopsAtTheLastRow) {
    struct Case {
        int row, step;
        ImGuiKey key;
        int expectedRow;
    };
    // Step 2 from row 10 gives 12 and step 0 stays put. At the last row the cursor stays, and 62 +
    // 16 stops at 63 instead of wrapping. Delete moves by the edit step just as a note does.
    const Case cases[] = {
        {10, 2, ImGuiKey_Z, 12}, {10, 0, ImGuiKey_Z, 10},      {63, 1, ImGuiKey_Z, 63},      {62, 16, ImGuiKey_Q, 63},
        {0, 16, ImGuiKey_Z, 16}, {30, 3, ImGuiKey_Delete, 33}, {63, 4, ImGuiKey_Delete, 63}, {5, 0, ImGuiKey_Delete, 5},
    };
    for (const Case& c : cases) {
        const std::string what =
            "row " + std::to_string(c.row) + " step " + std::to_string(c.step) + " " + ImGui::GetKeyName(c.key);
        PlaceCursor(c.row, 0, 0);
        state.editor.editStep = c.step;
        // At octave 3, Z enters 37 and Q enters 49, the values the check below expects for these
        // keys.
        state.editor.octave = 3;
        // Prefilled so that Delete's clearing shows as note 0.
        At(c.row, 0) = C(1, 2, 3, 4);
        Press(c.key);
        EXPECT_EQ(state.editor.cursorRow, c.expectedRow) << what;
        EXPECT_EQ(At(c.row, 0).note, c.key == ImGuiKey_Delete ? 0 : (c.key == ImGuiKey_Z ? 37 : 49)) << what;
    }
}

TEST_F(PatternInputTest, SeveralKeysInOneFrameAreSeveralSteps) {
    PlaceCursor(4, 0, 0);
    // Both key-down events are queued before a single frame, so the handler meets two presses in
    // that one frame.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Z, true);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_X, true);
    // Piano places 0 and 2 are recorded alongside the ImGui events, because notes are taken from
    // the key's place. Those places give 49 and 51 at the default octave 4.
    uiState.pianoKeys.Record(0, true);
    uiState.pianoKeys.Record(2, true);
    ui.Frame(draw);
    // Releases come in a second frame; both notes must already be in, one per row, with one undo
    // step each.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Z, false);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_X, false);
    uiState.pianoKeys.Record(0, false);
    uiState.pianoKeys.Record(2, false);
    ui.Frame(draw);
    EXPECT_EQ(At(4, 0).note, 49);
    EXPECT_EQ(At(5, 0).note, 51);
    EXPECT_EQ(state.doc.history.undo.size(), 2u);
    EXPECT_EQ(state.editor.cursorRow, 6);
}

// ---------------------------------------------------------------------------
// Instrument, effect and parameter digits

TEST_F(PatternInputTest, DigitsAndHexLettersEnterValues) {
    struct Case {
        const char* what;
        int field;
        Cell before;
        std::initializer_list<ImGuiKey> keys;
        Cell after;
    };
    // Instrument digits shift in from the right: 12 then 5 gives 25. A value past 31 keeps only
    // the new digit: 7 then 3 makes 73, so 3, then 4 makes 34, so 4. Letters do nothing in the
    // instrument field, piano keys do nothing in the effect field, and keypad digits do nothing in
    // the parameter field.
    const Case cases[] = {
        {"instrument from none", 1, C(37), {ImGuiKey_1, ImGuiKey_2}, C(37, 12)},
        {"third instrument digit", 1, C(37, 12), {ImGuiKey_5}, C(37, 25)},
        {"instrument 2 then 3 then 1", 1, C(0, 2), {ImGuiKey_3, ImGuiKey_1}, C(0, 31)},
        // A MOD file has 31 instruments: past that, the digit starts anew.
        {"instrument 7 then 3 then 4", 1, C(0, 7), {ImGuiKey_3, ImGuiKey_4}, C(0, 4)},
        {"letters are not instrument digits", 1, C(0, 7), {ImGuiKey_A, ImGuiKey_F, ImGuiKey_Z}, C(0, 7)},
        {"effect ignores piano keys", 2, C(13, 1, 4), {ImGuiKey_Z, ImGuiKey_Q}, C(13, 1, 4)},
        {"keypad digits do nothing", 3, C(0, 0, 0, 0x11), {ImGuiKey_Keypad5}, C(0, 0, 0, 0x11)},
    };
    for (const Case& c : cases) {
        At(20, 2) = c.before;
        PlaceCursor(20, 2, c.field);
        // Cleared so the count below covers this case's keys alone.
        state.doc.history.undo.clear();
        Type(c.keys);
        EXPECT_TRUE(Same(At(20, 2), c.after)) << c.what << ": got " << Show(At(20, 2));
        EXPECT_EQ(state.editor.cursorRow, 20) << c.what << ": value entry keeps the cursor";
        EXPECT_EQ(static_cast<int>(state.editor.cursorField), c.field) << c.what;
        // Counts the keys that should write: digits 0–9 always, letters A–F everywhere but the
        // instrument field. Z, Q and Keypad5 count for nothing. This relies on ImGui's digit and
        // letter keys being contiguous.
        size_t expectedSteps = 0;
        for (ImGuiKey k : c.keys) {
            const bool digit = k >= ImGuiKey_0 && k <= ImGuiKey_9;
            const bool letter = k >= ImGuiKey_A && k <= ImGuiKey_F;
            if (digit || (letter && c.field != 1)) ++expectedSteps;
        }
        EXPECT_EQ(state.doc.history.undo.size(), expectedSteps) << c.what << ": one step per key";
    }
}

// An effect's three digits go in left to right, and then the cursor moves
// down by the edit step to where the typing began, ready for the next row.
TEST_F(PatternInputTest, EffectDigitsGoInLeftToRightThenTheCursorSteps) {
    struct Case {
        const char* what;
        int field, row, step;
        Cell before;
        std::initializer_list<ImGuiKey> keys;
        Cell after;
        int cursorRow, cursorField;
    };
    // A0F from row 20 leaves A0F and the cursor on row 21, back on the effect field. A lone 9 sets
    // the effect and moves the cursor to the parameter, so field 3 on row 20. Then C becomes the
    // high digit and the old low 5 stays, giving C5. Two digits begun in the parameter give 3F and
    // step down.
    const Case cases[] = {
        {"A0F", 2, 20, 1, C(37, 1, 3, 0x25), {ImGuiKey_A, ImGuiKey_0, ImGuiKey_F}, C(37, 1, 0xA, 0x0F), 21, 2},
        {"C40 at edit step 4", 2, 20, 4, C(37), {ImGuiKey_C, ImGuiKey_4, ImGuiKey_0}, C(37, 0, 0xC, 0x40), 24, 2},
        {"the effect's digit alone waits on the parameter",
         2,
         20,
         1,
         C(0, 0, 3, 0x25),
         {ImGuiKey_9},
         C(0, 0, 9, 0x25),
         20,
         3},
        {"effect and high digit keep the low one",
         2,
         20,
         1,
         C(0, 0, 3, 0x25),
         {ImGuiKey_9, ImGuiKey_C},
         C(0, 0, 9, 0xC5),
         20,
         3},
        {"begun in the parameter: two digits",
         3,
         20,
         1,
         C(0, 0, 1, 0x00),
         {ImGuiKey_3, ImGuiKey_F},
         C(0, 0, 1, 0x3F),
         21,
         3},
        {"edit step 0 stays on the row",
         2,
         20,
         0,
         Cell{},
         {ImGuiKey_4, ImGuiKey_1, ImGuiKey_8},
         C(0, 0, 4, 0x18),
         20,
         2},
        {"the last row keeps the cursor",
         2,
         63,
         1,
         Cell{},
         {ImGuiKey_F, ImGuiKey_0, ImGuiKey_6},
         C(0, 0, 0xF, 0x06),
         63,
         2},
    };
    for (const Case& c : cases) {
        At(c.row, 2) = c.before;
        PlaceCursor(c.row, 2, c.field);
        state.editor.editStep = c.step;
        state.doc.history.undo.clear();
        Type(c.keys);
        EXPECT_TRUE(Same(At(c.row, 2), c.after)) << c.what << ": got " << Show(At(c.row, 2));
        EXPECT_EQ(state.editor.cursorRow, c.cursorRow) << c.what;
        EXPECT_EQ(static_cast<int>(state.editor.cursorField), c.cursorField) << c.what;
        // Every typed key is its own undo step, the effect digit as well as each parameter digit.
        EXPECT_EQ(state.doc.history.undo.size(), c.keys.size()) << c.what << ": one step per key";
        // The next effect starts afresh wherever this one left the cursor.
        state.editor.cursorField = CellField::Effect;
        Press(ImGuiKey_DownArrow);
        Press(ImGuiKey_UpArrow);
    }

    // Row after row, as a musician types a column of effects.
    state.editor.editStep = 1;
    // Eight keys make three effects: A04 on row 30, A08 on row 31, then C2 on row 32 with its low
    // digit still to come.
    PlaceCursor(30, 1, CellField::Effect);
    Type({ImGuiKey_A, ImGuiKey_0, ImGuiKey_4, ImGuiKey_A, ImGuiKey_0, ImGuiKey_8, ImGuiKey_C, ImGuiKey_2});
    EXPECT_TRUE(Same(At(30, 1), C(0, 0, 0xA, 0x04))) << Show(At(30, 1));
    EXPECT_TRUE(Same(At(31, 1), C(0, 0, 0xA, 0x08))) << Show(At(31, 1));
    EXPECT_EQ(At(32, 1).effect, 0xC);
    // Only the high digit of row 32 has been typed, so only that nibble is checked.
    EXPECT_EQ(At(32, 1).param >> 4, 2);

    // The cursor moved away halfway: the parameter's next digit is its
    // high one again.
    PlaceCursor(40, 1, CellField::Effect);
    // 1 is the effect and 2 the parameter's high digit, giving 20. After Down the 7 is a high
    // digit again, giving 70 on row 41.
    Type({ImGuiKey_1, ImGuiKey_2});
    Press(ImGuiKey_DownArrow);
    Type({ImGuiKey_7});
    EXPECT_EQ(At(40, 1).param, 0x20);
    EXPECT_EQ(At(41, 1).param, 0x70);
    EXPECT_EQ(state.editor.cursorRow, 41);

    // Undone halfway, the digit typed next is the parameter's high one.
    PlaceCursor(50, 1, CellField::Effect);
    Type({ImGuiKey_3, ImGuiKey_4});
    // Undoes the high digit 4, so the parameter is back at 00 and the next digit starts from the
    // high one.
    Press(ImGuiKey_Z, ImGuiMod_Ctrl);
    ASSERT_EQ(At(50, 1).param, 0x00);
    Type({ImGuiKey_5});
    EXPECT_EQ(At(50, 1).param, 0x50);
}

// Halfway through a parameter the grid marks its low digit alone, where the
// next digit goes.
TEST_F(PatternInputTest, TheCursorMarksTheParametersLowDigitWhenItIsNext) {
    // The parameter field's full rectangle on row 10, channel 0, used as the reference for the
    // marked part.
    const ImRect whole = FieldRect(10, 0, 3);
    ASSERT_GT(whole.GetWidth(), 0.0f);
    PlaceCursor(10, 0, CellField::Param);
    Press(ImGuiKey_5);
    // Two frames are drawn before reading the cursor's rectangles back from the draw list.
    ui.Frames(2, draw);
    const std::vector<ImRect> marked = DrawnRects(patterntest::kCursorColour);
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_NEAR(marked[0].Max.x, whole.Max.x, 1.0f);
    // After one digit the mark covers the right half of the field: the low digit, where the next
    // key goes.
    EXPECT_NEAR(marked[0].GetWidth(), 0.5f * whole.GetWidth(), 1.0f);
}

// ---------------------------------------------------------------------------
// Delete

TEST_F(PatternInputTest, DeleteClearsTheCellOrTheWholeSelection) {
    FillDistinct();
    // Without a selection: the whole cell, whatever the field.
    for (int field = 0; field < 4; ++field) {
        // Row equals field, so each Delete hits a fresh row; the cursor then steps one row down.
        PlaceCursor(field, 1, field);
        Press(ImGuiKey_Delete);
        EXPECT_TRUE(Same(At(field, 1), Cell{})) << "field " << field;
        EXPECT_EQ(state.editor.cursorRow, field + 1);
    }
    EXPECT_EQ(state.doc.history.undo.size(), 4u);

    // With a selection (made bottom-up, right to left): the block in one step.
    Select(12, 3, 9, 2);
    // Row 13 lies just under the block and must survive the Delete.
    const Cell outside = At(13, 2);
    Press(ImGuiKey_Delete);
    EXPECT_EQ(state.doc.history.undo.size(), 5u);
    // Rows 8 and 13 are checked as well, one on each side of the block.
    for (int r = 8; r <= 13; ++r) {
        for (int c = 0; c < 4; ++c) {
            const bool inside = r >= 9 && r <= 12 && c >= 2;
            EXPECT_EQ(Same(At(r, c), Cell{}), inside) << r << "," << c;
        }
    }
    EXPECT_TRUE(Same(At(13, 2), outside));
    EXPECT_TRUE(state.editor.selectionActive);
    // The cursor stays at the corner where the selection left it, and the block stays marked.
    EXPECT_EQ(state.editor.cursorRow, 9);
    EXPECT_EQ(state.editor.cursorChannel, 2);
    Press(ImGuiKey_Z, ImGuiMod_Ctrl);
    // FillDistinct wrote the row number into the parameter, so 12 and 9 show both corners came
    // back in one undo.
    EXPECT_EQ(At(12, 3).param, 12) << "one undo restores the whole block";
    EXPECT_EQ(At(9, 2).param, 9);
}

// ---------------------------------------------------------------------------
// Cursor movement and selection

TEST_F(PatternInputTest, ArrowsTabAndPagesMoveTheCursorWithWrapping) {
    struct Case {
        int row, channel, field;
        ImGuiKey key;
        ImGuiKeyChord mods;
        int expRow, expChannel, expField;
    };
    // Left from the note wraps to the previous channel's parameter, and Right from the last
    // parameter wraps to the first note. Up at row 0 and Down at row 63 stay. Tab keeps the field
    // and moves the channel, wrapping 3→0, and Shift+Tab wraps 0→3.
    const Case cases[] = {
        {5, 0, 0, ImGuiKey_LeftArrow, 0, 5, 3, 3},  // note of the first channel to parameter of the last
        {5, 2, 0, ImGuiKey_LeftArrow, 0, 5, 1, 3},
        {5, 2, 2, ImGuiKey_LeftArrow, 0, 5, 2, 1},
        {5, 3, 3, ImGuiKey_RightArrow, 0, 5, 0, 0},  // parameter of the last channel to note of the first
        {5, 1, 3, ImGuiKey_RightArrow, 0, 5, 2, 0},
        {5, 1, 1, ImGuiKey_RightArrow, 0, 5, 1, 2},
        {0, 1, 1, ImGuiKey_UpArrow, 0, 0, 1, 1},
        {63, 1, 1, ImGuiKey_DownArrow, 0, 63, 1, 1},
        {7, 1, 1, ImGuiKey_DownArrow, 0, 8, 1, 1},
        {7, 1, 2, ImGuiKey_Tab, 0, 7, 2, 2},
        {7, 3, 2, ImGuiKey_Tab, 0, 7, 0, 2},
        {7, 0, 3, ImGuiKey_Tab, ImGuiMod_Shift, 7, 3, 3},
        {7, 2, 3, ImGuiKey_Tab, ImGuiMod_Shift, 7, 1, 3},
        // Pages are the row highlight's 4 rows.
        {20, 1, 0, ImGuiKey_PageUp, 0, 16, 1, 0},
        {2, 1, 0, ImGuiKey_PageUp, 0, 0, 1, 0},
        {20, 1, 0, ImGuiKey_PageDown, 0, 24, 1, 0},
        {62, 1, 0, ImGuiKey_PageDown, 0, 63, 1, 0},
        // Home and End: the first or last row, and there the start of the
        // first channel or the end of the last.
        {20, 2, 2, ImGuiKey_Home, 0, 0, 2, 2},
        {0, 2, 2, ImGuiKey_Home, 0, 0, 0, 0},
        {20, 1, 2, ImGuiKey_End, 0, 63, 1, 2},
        {63, 1, 2, ImGuiKey_End, 0, 63, 3, 3},
        {9, 1, 0, ImGuiKey_UpArrow, ImGuiMod_Ctrl, 8, 1, 0},  // Ctrl+arrows without a selection still move
        {9, 1, 0, ImGuiKey_LeftArrow, ImGuiMod_Ctrl, 9, 0, 3},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(ImGui::GetKeyName(c.key)) + (c.mods ? " with modifier" : "") + " from " +
                                 std::to_string(c.row) + "," + std::to_string(c.channel) + "," +
                                 std::to_string(c.field);
        PlaceCursor(c.row, c.channel, c.field);
        // A selection is made active before each key, so every case also shows that plain movement
        // ends it.
        state.editor.selectionActive = true;
        state.editor.selectionAnchorRow = 0;
        state.editor.selectionAnchorChannel = 0;
        // With Ctrl and a block, the arrows transpose, so the selection is dropped first to test
        // movement alone.
        if (c.mods & ImGuiMod_Ctrl) state.editor.selectionActive = false;
        Press(c.key, c.mods);
        EXPECT_EQ(state.editor.cursorRow, c.expRow) << what;
        EXPECT_EQ(state.editor.cursorChannel, c.expChannel) << what;
        EXPECT_EQ(static_cast<int>(state.editor.cursorField), c.expField) << what;
        EXPECT_FALSE(state.editor.selectionActive) << what << " ends the selection";
        EXPECT_FALSE(ImGui::GetIO().WantTextInput) << what << " leaves the text fields alone";
    }
    // Moving the cursor writes nothing: no undo steps and the document stays clean.
    EXPECT_TRUE(state.doc.history.undo.empty());
    EXPECT_FALSE(state.doc.dirty);
}

TEST_F(PatternInputTest, PagesFollowTheRowHighlight) {
    struct Case {
        int highlight, row;
        ImGuiKey key;
        int expRow;
    };
    // Highlight 8 pages by 8 (20→28, 20→12) and highlight 3 by 3. Highlight 0 pages by 16 (20→36,
    // 20→4).
    const Case cases[] = {
        {8, 20, ImGuiKey_PageDown, 28}, {8, 20, ImGuiKey_PageUp, 12},
        {3, 20, ImGuiKey_PageUp, 17},   {0, 20, ImGuiKey_PageDown, 36},  // no highlight: 16 rows
        {0, 20, ImGuiKey_PageUp, 4},
    };
    for (const Case& c : cases) {
        state.view.rowHighlight = c.highlight;
        PlaceCursor(c.row, 1, 0);
        Press(c.key);
        EXPECT_EQ(state.editor.cursorRow, c.expRow) << ImGui::GetKeyName(c.key) << " with highlight " << c.highlight;
    }
}

// Pattern 0 is copied until the song has three patterns, so Keypad+ from pattern 2 can show the
// upper bound.
TEST_F(PatternInputTest, KeysStepTheInstrumentAndThePatternWithinTheirRanges) {
    while (state.doc.song->patterns.size() < 3) state.doc.song->patterns.push_back(state.doc.song->patterns[0]);
    struct Case {
        ImGuiKey key;
        ImGuiKeyChord mods;
        int instrumentBefore, patternBefore;
        int instrument, pattern;
    };
    // Shift+. and Shift+, step the instrument between 1 and kMaxInstrumentNumber, as do Keypad*
    // and Keypad/. Keypad+ and Keypad- step the pattern between 0 and 2, as do Ctrl+PageDown and
    // Ctrl+PageUp.
    const Case cases[] = {
        {ImGuiKey_Period, ImGuiMod_Shift, 5, 0, 6, 0},
        {ImGuiKey_Comma, ImGuiMod_Shift, 5, 0, 4, 0},
        {ImGuiKey_Comma, ImGuiMod_Shift, 1, 0, 1, 0},
        {ImGuiKey_Period, ImGuiMod_Shift, kMaxInstrumentNumber, 0, kMaxInstrumentNumber, 0},
        {ImGuiKey_KeypadMultiply, 0, 9, 0, 10, 0},
        {ImGuiKey_KeypadDivide, 0, 9, 0, 8, 0},
        {ImGuiKey_Period, 0, 5, 0, 5, 0},  // without Shift, no instrument key
        {ImGuiKey_KeypadAdd, 0, 5, 0, 5, 1},
        {ImGuiKey_KeypadAdd, 0, 5, 2, 5, 2},
        {ImGuiKey_KeypadSubtract, 0, 5, 2, 5, 1},
        {ImGuiKey_KeypadSubtract, 0, 5, 0, 5, 0},
        {ImGuiKey_PageDown, ImGuiMod_Ctrl, 5, 1, 5, 2},
        {ImGuiKey_PageUp, ImGuiMod_Ctrl, 5, 1, 5, 0},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(ImGui::GetKeyName(c.key)) + (c.mods != 0 ? " with a modifier" : "");
        state.editor.currentInstrument = c.instrumentBefore;
        state.editor.currentPattern = c.patternBefore;
        PlaceCursor(12, 1, 0);
        Press(c.key, c.mods);
        EXPECT_EQ(state.editor.currentInstrument, c.instrument) << what;
        EXPECT_EQ(state.editor.currentPattern, c.pattern) << what;
        // Changing instrument or pattern leaves the cursor's row alone.
        EXPECT_EQ(state.editor.cursorRow, 12) << what << ": the cursor keeps its row";
    }
    EXPECT_TRUE(state.doc.history.undo.empty()) << "nothing was written";
}

TEST_F(PatternInputTest, ShiftArrowsSelectWithoutWrapping) {
    PlaceCursor(10, 1, 2);
    Press(ImGuiKey_DownArrow, ImGuiMod_Shift);
    EXPECT_TRUE(state.editor.selectionActive);
    EXPECT_EQ(state.editor.selectionAnchorRow, 10);
    EXPECT_EQ(state.editor.selectionAnchorChannel, 1);
    EXPECT_EQ(state.editor.cursorRow, 11);
    // Five presses from channel 1 stop at channel 3; Shift+arrows never wrap the way plain arrows
    // do.
    PressTimes(ImGuiKey_RightArrow, 5, ImGuiMod_Shift);
    EXPECT_EQ(state.editor.cursorChannel, 3) << "stops at the last channel";
    EXPECT_EQ(state.editor.cursorField, CellField::Effect) << "the field stays";
    PressTimes(ImGuiKey_LeftArrow, 6, ImGuiMod_Shift);
    EXPECT_EQ(state.editor.cursorChannel, 0) << "stops at the first channel";
    // Fourteen presses up from row 11 stop at 0, and the anchor stays at 10,1.
    PressTimes(ImGuiKey_UpArrow, 14, ImGuiMod_Shift);
    EXPECT_EQ(state.editor.cursorRow, 0);
    EXPECT_EQ(state.editor.selectionAnchorRow, 10) << "the anchor stays where the selection began";
    EXPECT_EQ(state.editor.selectionAnchorChannel, 1);

    // Entry, octave keys and Delete keep the selection.
    state.editor.cursorField = CellField::Instrument;
    // An instrument digit, octave up and octave down all leave the block marked; only the plain
    // Down that follows ends it.
    Type({ImGuiKey_4, ImGuiKey_Equal, ImGuiKey_Minus});
    EXPECT_TRUE(state.editor.selectionActive);
    Press(ImGuiKey_DownArrow);
    EXPECT_FALSE(state.editor.selectionActive);
}

TEST_F(PatternInputTest, OctaveKeysStayWithinZeroToSeven) {
    struct Case {
        int octave;
        ImGuiKey key;
        int presses;
        int expected;
    };
    // The octave is clamped to 0..7: three presses of = from 6 stop at 7, four presses of - from 1
    // stop at 0.
    const Case cases[] = {{4, ImGuiKey_Equal, 1, 5}, {4, ImGuiKey_Minus, 1, 3}, {6, ImGuiKey_Equal, 3, 7},
                          {1, ImGuiKey_Minus, 4, 0}, {0, ImGuiKey_Minus, 1, 0}, {7, ImGuiKey_Equal, 1, 7}};
    for (const Case& c : cases) {
        state.editor.octave = c.octave;
        PressTimes(c.key, c.presses);
        EXPECT_EQ(state.editor.octave, c.expected) << c.octave << " " << ImGui::GetKeyName(c.key) << " x" << c.presses;
    }
    EXPECT_TRUE(state.doc.history.undo.empty());
}

// ---------------------------------------------------------------------------
// Clipboard

TEST_F(PatternInputTest, CopyThenPasteIsCutAtThePatternsEndAndLastChannel) {
    FillDistinct();
    // Anchor 4,1 and cursor 7,2: a block of 4 rows by 2 channels.
    Select(4, 1, 7, 2);  // 4 rows x 2 channels
    Press(ImGuiKey_C, ImGuiMod_Ctrl);
    EXPECT_EQ(state.editor.clipboardRows, 4);
    EXPECT_EQ(state.editor.clipboardChannels, 2);
    ASSERT_EQ(state.editor.clipboardCells.size(), 8u);
    // The clipboard is row-major, cell r × 2 + channel, so [0] is the top-left 4,1 and [7] the
    // bottom-right 7,2.
    EXPECT_TRUE(Same(state.editor.clipboardCells[0], At(4, 1)));
    EXPECT_TRUE(Same(state.editor.clipboardCells[7], At(7, 2)));
    EXPECT_TRUE(state.doc.history.undo.empty()) << "copying records nothing";
    EXPECT_TRUE(state.editor.selectionActive);
    EXPECT_EQ(state.editor.cursorRow, 7);

    // Each paste starts from this copy, so the cases don't overlap.
    const Song before = *state.doc.song;
    struct Case {
        int row, channel;
        int rowsWritten, channelsWritten;
    };
    // At 62,0 only 2 rows fit, giving 2×2. At 30,3 only one channel fits, giving 4×1. At 63,3 one
    // cell fits. At 40,1 the whole 4×2 block fits.
    const Case cases[] = {{62, 0, 2, 2}, {30, 3, 4, 1}, {63, 3, 1, 1}, {40, 1, 4, 2}};
    for (const Case& c : cases) {
        *state.doc.song = before;
        state.editor.selectionActive = false;
        PlaceCursor(c.row, c.channel, 0);
        const size_t steps = state.doc.history.undo.size();
        Press(ImGuiKey_V, ImGuiMod_Ctrl);
        const std::string what = "paste at " + std::to_string(c.row) + "," + std::to_string(c.channel);
        EXPECT_EQ(state.doc.history.undo.size(), steps + 1) << what;
        // The undo step records exactly the cells written, so cells cut off at the edges leave no
        // changes behind.
        EXPECT_EQ(state.doc.history.undo.back().changes.size(), static_cast<size_t>(c.rowsWritten * c.channelsWritten))
            << what;
        for (int r = 0; r < 4; ++r) {
            for (int ch = 0; ch < 2; ++ch) {
                const int row = c.row + r, channel = c.channel + ch;
                // Cells past row 63 or channel 3 were cut off and are not checked.
                if (row >= 64 || channel >= 4) continue;
                EXPECT_TRUE(Same(At(row, channel), state.editor.clipboardCells[static_cast<size_t>(r * 2 + ch)]))
                    << what << " cell " << r << "," << ch;
            }
        }
        EXPECT_EQ(Rows(), 64) << what;
        // Row 0, channel 0 must match the saved song, showing a paste near the bottom does not
        // wrap to the top.
        EXPECT_TRUE(Same(At(0, 0), before.patterns[0].rows[0].cells[0])) << what << ": nothing wraps to row 0";
        EXPECT_EQ(state.editor.cursorRow, c.row) << what;
        EXPECT_EQ(state.editor.cursorChannel, c.channel) << what;
    }
    // Undo goes back to the pasted block's top-left cell.
    PlaceCursor(0, 0, 0);
    Press(ImGuiKey_Z, ImGuiMod_Ctrl);
    EXPECT_EQ(state.editor.cursorRow, 40);
    EXPECT_EQ(state.editor.cursorChannel, 1);
}

TEST_F(PatternInputTest, CtrlKeysThatDoNotApplyEnterNothing) {
    // With Ctrl a letter is a shortcut, never a note or a digit: Ctrl+C
    // without a block, Ctrl+V with an empty clipboard and Ctrl+I without a
    // block change nothing.
    PlaceCursor(3, 0, 0);
    // A copy of the whole song, compared afterwards as saved bytes.
    const Song before = *state.doc.song;
    for (ImGuiKey key : {ImGuiKey_C, ImGuiKey_V, ImGuiKey_I, ImGuiKey_X, ImGuiKey_B}) Press(key, ImGuiMod_Ctrl);
    PlaceCursor(3, 0, 3);
    // In the parameter column B, D, E and F would be hex digits without Ctrl.
    for (ImGuiKey key : {ImGuiKey_B, ImGuiKey_D, ImGuiKey_E, ImGuiKey_F}) Press(key, ImGuiMod_Ctrl);
    std::vector<uint8_t> now, then;
    std::string error;
    // Both songs are encoded as MOD images and compared byte for byte, so any changed cell or
    // setting shows.
    ASSERT_TRUE(modloader::BuildModImage(*state.doc.song, now, error));
    ASSERT_TRUE(modloader::BuildModImage(before, then, error));
    EXPECT_EQ(now, then);
    // No block existed, so Ctrl+C copied nothing.
    EXPECT_EQ(state.editor.clipboardRows, 0);
    EXPECT_EQ(state.editor.cursorRow, 3);
    EXPECT_TRUE(state.doc.history.undo.empty());
}

TEST_F(PatternInputTest, FileShortcutsEnterNoNote) {
    // Ctrl+S saves and Ctrl+N starts a new song from any panel; the notes on
    // S and N must not land in the song being saved.
    PlaceCursor(3, 0, 0);
    // Ctrl+O is checked along with Ctrl+S and Ctrl+N; none may enter a note or move the cursor.
    for (ImGuiKey key : {ImGuiKey_S, ImGuiKey_N, ImGuiKey_O}) {
        Press(key, ImGuiMod_Ctrl);
        EXPECT_EQ(At(3, 0).note, 0);
        EXPECT_EQ(state.editor.cursorRow, 3);
    }
    EXPECT_TRUE(state.doc.history.undo.empty());
    EXPECT_FALSE(state.doc.dirty);
    // Plain S is a note again: 4 × 12 + 1 + 1 = 50 at the default octave 4.
    Press(ImGuiKey_S);
    EXPECT_EQ(At(3, 0).note, 4 * 12 + 1 + 1);
}

TEST_F(PatternInputTest, CtrlWithMinusEqualsOrZeroIsLeftToTheWholeInterface) {
    // Ctrl+- Ctrl+= Ctrl+0 scale the interface: no octave step, no digit.
    PlaceCursor(5, 0, 1);
    At(5, 0) = C(0, 3);
    for (ImGuiKey key : {ImGuiKey_Minus, ImGuiKey_Equal, ImGuiKey_0}) Press(key, ImGuiMod_Ctrl);
    // The octave is still the default 4, and the instrument still 3.
    EXPECT_EQ(state.editor.octave, 4);
    EXPECT_EQ(At(5, 0).instrument, 3);
    EXPECT_TRUE(state.doc.history.undo.empty());
    // Without Ctrl, minus steps the octave from 4 to 3.
    Press(ImGuiKey_Minus);
    EXPECT_EQ(state.editor.octave, 3);
}

TEST_F(PatternInputTest, CopyOfASelectionReachingPastThePatternTakesWhatExists) {
    // A 64-row pattern 1 and a 16-row pattern 2; the selection starts on row
    // 40 of pattern 1 and is carried over to pattern 2.
    enginetest::SongBuilder b(4, 2, 64);
    b.song().patterns[1].rows.resize(16, b.song().patterns[1].rows[0]);
    b.Set(1, 15, 3, C(25, 1)).Set(1, 14, 3, C(26, 1));
    UseSong(b.Build());
    Focus();
    // The selection is made in pattern 0 with its anchor at 40,3.
    Select(40, 3, 41, 3);
    state.editor.currentPattern = 1;
    // The cursor jumps to 14,2 in pattern 1, keeping the anchor. The block then spans rows 14–40
    // and channels 2–3, but only rows 14–15 exist there.
    PlaceCursor(14, 2, 0);
    ui.Frame(draw);
    Press(ImGuiKey_C, ImGuiMod_Ctrl);
    EXPECT_EQ(state.editor.clipboardRows, 2);
    EXPECT_EQ(state.editor.clipboardChannels, 2);
    ASSERT_EQ(state.editor.clipboardCells.size(), 4u);
    // Row-major again: [1] is row 14, channel 3 (26) and [3] is row 15, channel 3 (25).
    EXPECT_EQ(state.editor.clipboardCells[1].note, 26);
    EXPECT_EQ(state.editor.clipboardCells[3].note, 25);
}

// ---------------------------------------------------------------------------
// Interpolation

TEST_F(PatternInputTest, InterpolationRoundsHalvesAwayFromZeroAndClamps) {
    struct Case {
        const char* what;
        int field;
        int rows;  // r1 - r0
        int a, b;
        std::initializer_list<int> middle;
    };
    // Values are rounded half away from zero. For 0→0A over 3 rows the middle is 3.33 and 6.67, so
    // 3 and 7. For 10→0 over 4 rows it is 7.5, 5 and 2.5, so 8, 5 and 3. For 0→255 over 5 rows the
    // steps are 51. With no row between, nothing changes.
    const Case cases[] = {
        {"parameter thirds", 3, 3, 0x00, 0x0A, {3, 7}},
        {"parameter half rounds up", 3, 2, 0, 1, {1}},
        {"notes C-2 to C-3", 0, 4, 25, 37, {28, 31, 34}},
        {"falling parameter", 3, 4, 10, 0, {8, 5, 3}},
        {"instrument", 1, 3, 1, 10, {4, 7}},
        {"the effect column's parameter, with the cursor on the effect", 2, 2, 0xC, 0xC, {0xC}},
        {"empty note at the start counts as 0", 0, 2, 0, 24, {12}},
        {"note-off end clamps to A#7, the highest a MOD file keeps", 0, 2, 97, 97, {95}},
        {"adjacent rows change nothing", 3, 1, 5, 9, {}},
        {"full parameter range", 3, 5, 0, 255, {51, 102, 153, 204}},
    };
    // Index 0..3 is note, instrument, effect, parameter, the same order the test casts to
    // CellField.
    auto set = [](Cell& cell, int field, int v) {
        uint8_t* f[4] = {&cell.note, &cell.instrument, &cell.effect, &cell.param};
        *f[field] = static_cast<uint8_t>(v);
    };
    auto get = [](const Cell& cell, int field) {
        const uint8_t f[4] = {cell.note, cell.instrument, cell.effect, cell.param};
        return static_cast<int>(f[field]);
    };
    for (const Case& c : cases) {
        // Refilled each case, so the previous case's writes do not carry over.
        FillDistinct();
        const int r0 = 8, r1 = 8 + c.rows;
        set(At(r0, 1), c.field, c.a);
        set(At(r1, 1), c.field, c.b);
        const Song before = *state.doc.song;
        state.editor.cursorField = static_cast<CellField>(c.field);
        // Made bottom-up, so the anchor is the lower end and the cursor sits on the first row.
        Select(r1, 1, r0, 1);  // bottom-up: the cursor ends on the first row
        state.doc.history.undo.clear();
        Press(ImGuiKey_I, ImGuiMod_Ctrl);
        int k = 1;
        for (int expected : c.middle) {
            const Cell& cell = At(r0 + k, 1);
            const Cell& old = before.patterns[0].rows[static_cast<size_t>(r0 + k)].cells[1];
            EXPECT_EQ(get(cell, c.field), expected) << c.what << " row +" << k;
            // Only the cursor's field may change; the cell's other three fields must match the
            // copy.
            for (int other = 0; other < 4; ++other) {
                if (other != c.field) {
                    EXPECT_EQ(get(cell, other), get(old, other)) << c.what << " other field";
                }
            }
            ++k;
        }
        EXPECT_EQ(get(At(r0, 1), c.field), c.a) << c.what << ": end rows stay";
        EXPECT_EQ(get(At(r1, 1), c.field), c.b) << c.what;
        EXPECT_TRUE(Same(At(r0 + 1, 0), before.patterns[0].rows[static_cast<size_t>(r0 + 1)].cells[0]))
            << c.what << ": other channels stay";
        // A step is recorded only when there are rows between the ends.
        EXPECT_EQ(state.doc.history.undo.size(), c.middle.size() > 0 ? 1u : 0u) << c.what << ": one step";
        EXPECT_TRUE(state.editor.selectionActive) << c.what;
    }
}

TEST_F(PatternInputTest, InterpolationCoversEveryChannelOfTheBlock) {
    // Row 0 holds 00 in every channel, and row 4 holds 40 × (channel + 1): 40, 80, 120, 160.
    for (int c = 0; c < 4; ++c) {
        At(0, c) = C(0, 0, 0, 0);
        At(4, c) = C(0, 0, 0, static_cast<uint8_t>(40 * (c + 1)));
    }
    state.editor.cursorField = CellField::Param;
    // Channels 1–3 with the parameter field: channel 1 runs 0→80, so 40 at row 2. Channel 2 runs
    // 0→120, so 60 at row 2. Channel 3 runs 0→160, so 40 at row 1.
    Select(0, 1, 4, 3);
    Press(ImGuiKey_I, ImGuiMod_Ctrl);
    EXPECT_EQ(At(2, 0).param, 0) << "channel 0 is outside the block";
    EXPECT_EQ(At(2, 1).param, 40);
    EXPECT_EQ(At(2, 2).param, 60);
    EXPECT_EQ(At(1, 3).param, 40);
    ASSERT_EQ(state.doc.history.undo.size(), 1u);
    // Three middle rows times three channels make 9 recorded cells.
    EXPECT_EQ(state.doc.history.undo[0].changes.size(), 9u) << "every middle cell is recorded, changed or not";
}

// ---------------------------------------------------------------------------
// Transposition and rows

TEST_F(PatternInputTest, CtrlUpDownTransposeTheSelection) {
    struct Case {
        ImGuiKey key;
        ImGuiKeyChord mods;
        int delta;
    };
    // Ctrl alone moves by a semitone, and Ctrl with Shift by an octave of 12.
    const Case cases[] = {{ImGuiKey_UpArrow, ImGuiMod_Ctrl, 1},
                          {ImGuiKey_DownArrow, ImGuiMod_Ctrl, -1},
                          {ImGuiKey_UpArrow, ImGuiMod_Ctrl | ImGuiMod_Shift, 12},
                          {ImGuiKey_DownArrow, ImGuiMod_Ctrl | ImGuiMod_Shift, -12}};
    for (const Case& c : cases) {
        // The three cells are reset each case, since each case transposes them.
        At(2, 0) = C(40, 1);
        At(3, 1) = C(50, 2, 3, 4);
        At(4, 1) = C(60);  // outside the block
        // The block covers rows 2–3 and channels 0–1; row 4 is outside it.
        Select(2, 0, 3, 1);
        const size_t steps = state.doc.history.undo.size();
        Press(c.key, c.mods);
        EXPECT_EQ(At(2, 0).note, 40 + c.delta) << c.delta;
        EXPECT_EQ(At(3, 1).note, 50 + c.delta) << c.delta;
        // Only notes move; the parameter of 3,1 keeps its 4.
        EXPECT_EQ(At(3, 1).param, 4) << c.delta;
        EXPECT_EQ(At(4, 1).note, 60) << c.delta;
        EXPECT_EQ(state.doc.history.undo.size(), steps + 1) << c.delta;
        EXPECT_EQ(state.editor.cursorRow, 3) << c.delta << ": the cursor stays";
        EXPECT_TRUE(state.editor.selectionActive) << c.delta;
    }
}

TEST_F(PatternInputTest, CtrlInsertAndBackspaceInsertAndRemoveRows) {
    At(10, 0) = C(10);
    At(11, 0) = C(11);
    At(63, 1) = C(63);
    PlaceCursor(10, 0, 0);
    // Ctrl+Insert inserts a row across all channels at the cursor. Rows 10 and 11 move to 11 and
    // 12, and row 63 is dropped.
    Press(ImGuiKey_Insert, ImGuiMod_Ctrl);
    EXPECT_EQ(Rows(), 64) << "a pattern keeps 64 rows";
    EXPECT_EQ(At(10, 0).note, 0);
    EXPECT_EQ(At(11, 0).note, 10);
    EXPECT_EQ(At(63, 1).note, 0) << "the last row is pushed out";
    EXPECT_NE(state.statusMessage.find("pushed out"), std::string::npos) << state.statusMessage;
    EXPECT_EQ(state.editor.cursorRow, 10);
    // Ctrl+Backspace removes the cursor's row. The first press removes the empty row 10, and the
    // second removes the row holding 10, leaving 11 at row 10.
    Press(ImGuiKey_Backspace, ImGuiMod_Ctrl);
    Press(ImGuiKey_Backspace, ImGuiMod_Ctrl);
    EXPECT_EQ(Rows(), 64);
    EXPECT_EQ(At(10, 0).note, 11);
    EXPECT_EQ(state.doc.history.undo.size(), 3u) << "each row insertion and removal is one step";
    EXPECT_TRUE(state.doc.dirty);
    Press(ImGuiKey_Z, ImGuiMod_Ctrl);
    Press(ImGuiKey_Z, ImGuiMod_Ctrl);
    // Three undos take back one insertion and two removals. The pushed-out row returns and the
    // document is clean again.
    Press(ImGuiKey_Z, ImGuiMod_Ctrl);
    EXPECT_EQ(At(63, 1).note, 63) << "undo brings the pushed-out row back";
    EXPECT_EQ(At(10, 0).note, 10);
    EXPECT_FALSE(state.doc.dirty);

    // Plain Backspace and Insert leave the rows as they are (they move one
    // channel's cells).
    Type({ImGuiKey_Backspace, ImGuiKey_Insert});
    EXPECT_EQ(Rows(), 64);
}

// ---------------------------------------------------------------------------
// Undo and redo

TEST_F(PatternInputTest, UndoAndRedoKeys) {
    PlaceCursor(5, 2, 0);
    // Enters 49 at 5,2; the cursor then moves away to 30,0.
    Press(ImGuiKey_Z);
    PlaceCursor(30, 0, 0);
    // Undo brings the cursor back to the undone cell, not only the note.
    Press(ImGuiKey_Z, ImGuiMod_Ctrl);
    EXPECT_EQ(At(5, 2).note, 0);
    EXPECT_EQ(state.editor.cursorRow, 5);
    EXPECT_EQ(state.editor.cursorChannel, 2);
    // Both Ctrl+Shift+Z and Ctrl+Y redo, tried one after the other.
    Press(ImGuiKey_Z, ImGuiMod_Ctrl | ImGuiMod_Shift);
    EXPECT_EQ(At(5, 2).note, 49);
    Press(ImGuiKey_Z, ImGuiMod_Ctrl);
    EXPECT_EQ(At(5, 2).note, 0);
    Press(ImGuiKey_Y, ImGuiMod_Ctrl);
    EXPECT_EQ(At(5, 2).note, 49);
    // After the last redo the single entry is back in undo and redo is empty.
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
    EXPECT_TRUE(state.doc.history.redo.empty());
}

// ---------------------------------------------------------------------------
// When keys do not reach the pattern

TEST_F(PatternInputTest, NoEditsWhileATextFieldTakesInput) {
    for (const char* field : {"##Pattern", "##Instrument", "##Edit step", "##Octave"}) {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        // Asks ImGui to activate the named field as text input; two frames pass before it holds
        // the keyboard.
        g.NavNextActivateId = HeadlessImGui::ItemId(kPanel, {field, ""});
        g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
        ui.Frames(2, draw);
        ASSERT_TRUE(ImGui::GetIO().WantTextInput) << field;
        // The cursor moves to 6,1 while the field still has input.
        PlaceCursor(6, 1, 0);
        const int octave = state.editor.octave;
        // Keys of every kind are tried: piano keys, Delete, arrows, Tab, an octave key and a page
        // key, with Ctrl+Insert after them.
        Type({ImGuiKey_Z, ImGuiKey_Q, ImGuiKey_Delete, ImGuiKey_DownArrow, ImGuiKey_Tab, ImGuiKey_Minus,
              ImGuiKey_PageDown});
        Press(ImGuiKey_Insert, ImGuiMod_Ctrl);
        EXPECT_TRUE(Same(At(6, 1), Cell{})) << field;
        EXPECT_EQ(Rows(), 64) << field;
        EXPECT_EQ(state.editor.cursorRow, 6) << field;
        EXPECT_EQ(state.editor.octave, octave) << field;
        // Escape and clearing the active id release the field, and two frames settle it before the
        // next one.
        Press(ImGuiKey_Escape);
        ImGui::ClearActiveID();
        ui.Frames(2, draw);
    }
    EXPECT_TRUE(state.doc.history.undo.empty());
}

TEST_F(PatternInputTest, KeysAreIgnoredWhileTheEditorIsNotFocused) {
    // One frame after unfocusing, so the handler sees the panel without focus.
    Unfocus();
    ui.Frame(draw);
    Type({ImGuiKey_Z, ImGuiKey_DownArrow, ImGuiKey_Equal});
    EXPECT_TRUE(Same(At(0, 0), Cell{}));
    EXPECT_EQ(state.editor.cursorRow, 0);
    // The default octave 4 is unchanged, so the = key was ignored as well.
    EXPECT_EQ(state.editor.octave, 4);
    // Focus on the grid itself (a child window) counts as the editor's.
    ImGui::SetWindowFocus(HeadlessImGui::ChildWindowName(kPanel, "pattern").c_str());
    Press(ImGuiKey_Z);
    EXPECT_EQ(At(0, 0).note, 49);
}

TEST_F(PatternInputTest, HandlerAloneWorksOnTheCurrentPattern) {
    // The handler is callable on its own; without a song it does nothing.
    AppState empty;
    // A state without a song passed to the handler, which must return without touching anything.
    ui.Frame([&] { HandlePatternEditorInput(empty, uiState); });
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Z, true);
    uiState.pianoKeys.Record(0, true);
    // TakeFrameKeys turns the recorded place into this frame's notes at the editor's octave. Then
    // the handler runs on the empty state first and on the real one after it, and the real one
    // must still enter 49 at row 0.
    ui.Frame([&] {
        pianopreview::TakeFrameKeys(uiState.notes, uiState.pianoKeys, state.editor.octave);
        HandlePatternEditorInput(empty, uiState);
        HandlePatternEditorInput(state, uiState);
    });
    // This frame's recorded press is dropped, so the drawn frame after it meets only the release.
    uiState.pianoKeys.events.clear();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Z, false);
    uiState.pianoKeys.Record(0, false);
    ui.Frame(draw);
    EXPECT_EQ(At(0, 0).note, 49);
}

// ---------------------------------------------------------------------------
// Hearing notes, edit mode, keys by their place

// A song whose instrument 1 is a looped sample, so a preview lasts.
Song SongWithALoopedInstrument() {
    // Four channels, three patterns. The order list 0, 2, 1 means order 1 plays pattern 2 and
    // order 2 plays pattern 1.
    enginetest::SongBuilder b(4, 3, 64);
    b.Orders({0, 2, 1});
    // Instrument 1 loops over all 4000 frames of its sample, so a held preview keeps sounding.
    b.Instrument(1, enginetest::Looped(enginetest::NoiseSample(4000, 5), 0, 4000));
    b.Instrument(2, enginetest::FlatSample(3000, 9000, 40));
    return b.Build();
}

TEST_F(PatternInputTest, AnEnteredNotePlaysUntilItsKeyIsLetGo) {
    UseSong(SongWithALoopedInstrument());
    Focus();
    state.editor.currentInstrument = 1;
    PlaceCursor(5, 2, 0);
    // Held by reference, so each check reads the engine's preview voice as it is at that moment.
    const Voice& preview = state.engine->InspectPreview();
    // Place 2 at octave 4 is D: 4 × 12 + 3 = 51.
    KeyDown(2, ImGuiKey_X);  // D
    EXPECT_EQ(At(5, 2).note, 4 * 12 + 3);
    EXPECT_TRUE(preview.active) << "the note sounds at once, with the song stopped";
    // Instrument 1 is sample slot 0.
    EXPECT_EQ(preview.sample, SlotSample(*state.doc.song, 0));
    ui.Frames(5, draw);
    EXPECT_TRUE(preview.active) << "and goes on while the key is held";
    KeyUp(2, ImGuiKey_X);
    EXPECT_FALSE(preview.active) << "letting go ends it";

    // Two keys held: letting go of the first leaves the second one's note.
    KeyDown(0, ImGuiKey_Z);
    KeyDown(4, ImGuiKey_C);
    KeyUp(0, ImGuiKey_Z);
    EXPECT_TRUE(preview.active);
    KeyUp(4, ImGuiKey_C);
    EXPECT_FALSE(preview.active);

    // Let go while another window has the keyboard: the note still ends.
    KeyDown(0, ImGuiKey_Z);
    ASSERT_TRUE(preview.active);
    Unfocus();
    KeyUp(0, ImGuiKey_Z);
    EXPECT_FALSE(preview.active);
    // The instrument of the cell is heard when none is chosen.
    Focus();
    // With current instrument 0, the note takes the cell's own instrument 2, which is slot 1.
    state.editor.currentInstrument = 0;
    At(20, 0) = C(0, 2);
    PlaceCursor(20, 0, 0);
    KeyDown(0, ImGuiKey_Z);
    EXPECT_EQ(preview.sample, SlotSample(*state.doc.song, 1));
    KeyUp(0, ImGuiKey_Z);
}

TEST_F(PatternInputTest, EditModeOffPlaysNotesAndWritesNothing) {
    UseSong(SongWithALoopedInstrument());
    Focus();
    state.editor.currentInstrument = 1;
    ASSERT_TRUE(state.editor.editMode) << "on by default";
    // Vertices in the edit-frame colour must exist while edit mode is on and be gone once it is
    // off.
    const size_t frameVertices = CountVertices(kEditFrameColour);
    EXPECT_GT(frameVertices, 0u) << "a frame round the grid while editing";
    Press(ImGuiKey_Escape);
    EXPECT_TRUE(state.editor.editMode) << "Escape leaves menus, dialogs and fields, nothing else";
    // Shift+Space toggles edit mode; Escape left it as it was.
    Press(ImGuiKey_Space, ImGuiMod_Shift);
    EXPECT_FALSE(state.editor.editMode);
    EXPECT_EQ(CountVertices(kEditFrameColour), 0u);

    FillDistinct();
    // A one-cell clipboard, so Ctrl+V has something it could paste.
    state.editor.clipboardCells = {C(1, 1)};
    state.editor.clipboardRows = state.editor.clipboardChannels = 1;
    const Song before = *state.doc.song;
    // In every field, the piano key still sounds, while digits, letters, Delete, Insert,
    // Backspace, paste and row insertion write nothing.
    for (int field = 0; field < 4; ++field) {
        PlaceCursor(10, 1, field);
        KeyDown(0, ImGuiKey_Z);
        EXPECT_TRUE(state.engine->InspectPreview().active) << "field " << field << ": the key plays its note";
        KeyUp(0, ImGuiKey_Z);
        Type({ImGuiKey_1, ImGuiKey_A, ImGuiKey_Delete, ImGuiKey_Insert, ImGuiKey_Backspace});
        Press(ImGuiKey_V, ImGuiMod_Ctrl);
        Press(ImGuiKey_Insert, ImGuiMod_Ctrl);
    }
    // Interpolation and transposition of a block are refused as well.
    Select(10, 1, 12, 2);
    Press(ImGuiKey_I, ImGuiMod_Ctrl);
    Press(ImGuiKey_UpArrow, ImGuiMod_Ctrl);
    EXPECT_TRUE(state.doc.history.undo.empty()) << "nothing is written";
    EXPECT_EQ(Rows(), 64);
    for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < 4; ++c) ASSERT_TRUE(Same(At(r, c), before.patterns[0].rows[r].cells[c])) << r << "/" << c;
    }
    // Copying still works, and Shift+Space or the button turns editing on
    // again.
    Press(ImGuiKey_C, ImGuiMod_Ctrl);
    EXPECT_EQ(state.editor.clipboardRows, 3);
    // The ###editmode button in the panel is activated and turns edit mode back on.
    ui.Activate(HeadlessImGui::ItemId(kPanel, {"###editmode"}), draw);
    EXPECT_TRUE(state.editor.editMode);
    // Two toggles return to on.
    Press(ImGuiKey_Space, ImGuiMod_Shift);
    Press(ImGuiKey_Space, ImGuiMod_Shift);
    EXPECT_TRUE(state.editor.editMode);
    PlaceCursor(30, 0, 0);
    Press(ImGuiKey_Z);
    EXPECT_EQ(At(30, 0).note, 49);
}

TEST_F(PatternInputTest, NotesGoByTheKeysPlaceWhateverTheLayout) {
    struct Case {
        const char* layout;
        int place;           // the piano key by its place
        ImGuiKey layoutKey;  // what the layout makes of that key
        int note;            // at octave 4
    };
    // At octave 4 place p gives 49 + p. Place 0 gives 49 whatever letter the layout reports, and
    // place 21 gives 70. Place 13 gives 62 with no ImGui key at all.
    const Case cases[] = {
        {"QWERTZ: Y left of X", 0, ImGuiKey_Y, 49},      {"QWERTZ: Z above", 21, ImGuiKey_Z, 70},
        {"AZERTY: W left of X", 0, ImGuiKey_W, 49},      {"AZERTY: A top left", 12, ImGuiKey_A, 61},
        {"AZERTY: Z next to it", 14, ImGuiKey_Z, 63},    {"AZERTY: comma for M", 11, ImGuiKey_Comma, 60},
        {"a digit key's symbol", 13, ImGuiKey_None, 62},
    };
    for (const Case& c : cases) {
        PlaceCursor(8, 3, 0);
        PressAt(c.place, c.layoutKey);
        EXPECT_EQ(At(8, 3).note, c.note) << c.layout;
    }
    // A layout's letter with no piano place behind it enters nothing.
    At(8, 3) = Cell{};
    PlaceCursor(8, 3, 0);
    // Place -1 stands for a key with no piano place; even with Z reported, no note is entered.
    PressAt(-1, ImGuiKey_Z);
    EXPECT_EQ(At(8, 3).note, 0);
    // Shortcuts follow the layout: on QWERTZ the key left of X is Y, so with
    // Ctrl it redoes (no note), and the Z key above undoes.
    PlaceCursor(9, 3, 0);
    // Place 0 enters 49 although the layout reports Z, since notes go by place.
    PressAt(0, ImGuiKey_Z);
    ASSERT_EQ(At(9, 3).note, 49);
    // With Ctrl the reported key decides: Z at place 21 undoes, and enters no note for that place.
    PressAt(21, ImGuiKey_Z, ImGuiMod_Ctrl);
    EXPECT_EQ(At(9, 3).note, 0) << "undone, and no A-5 entered";
    // Y at place 0 with Ctrl redoes instead of entering 49 again as a note.
    PressAt(0, ImGuiKey_Y, ImGuiMod_Ctrl);
    EXPECT_EQ(At(9, 3).note, 49) << "redone, and no C entered";
    // Ctrl+S on AZERTY is the S place: it saves (elsewhere) and enters nothing.
    PlaceCursor(40, 0, 0);
    // Place 1 reported as S with Ctrl is a shortcut and leaves the cell empty.
    PressAt(1, ImGuiKey_S, ImGuiMod_Ctrl);
    EXPECT_EQ(At(40, 0).note, 0);
}

TEST_F(PatternInputTest, WhileThePlayingSongIsFollowedNotesGoIntoTheRowPlayed) {
    UseSong(SongWithALoopedInstrument());
    AudioBackend audio;
    // A null output backend lets the audio start without a device.
    audio.UseNullBackendForTesting();
    ASSERT_TRUE(audio.Start(44100));
    // The backend gets no engine, so only playAt moves the song's position.
    audio.SetEngine(nullptr);  // the output runs; the engine stays where the test puts it
    state.audio = &audio;
    // Starts the engine at the given order and row, then renders one stereo frame into a
    // two-sample buffer.
    auto playAt = [&](int order, int row) {
        state.engine->PlayFrom(order, row);
        int16_t frame[2];
        state.engine->RenderAudio(frame, 1, false);
    };
    Focus();
    state.editor.currentInstrument = 1;
    state.editor.currentPattern = 0;
    PlaceCursor(3, 1, 0);
    // Order 1 plays pattern 2 in this song, starting at row 17.
    playAt(1, 17);  // pattern 2
    // Playback counts only while not paused.
    audio.paused = false;
    ASSERT_TRUE(IsPlaying(state));
    // Following playback, Z goes into the row being played (17) of the pattern being played (2),
    // in the cursor's channel 1.
    Press(ImGuiKey_Z);
    EXPECT_EQ(At(17, 1, 2).note, 49) << "the row played, in the pattern played";
    EXPECT_EQ(At(3, 1, 0).note, 0);
    EXPECT_EQ(state.editor.currentPattern, 2) << "the editor shows what plays";

    // Order 2 plays pattern 1; X, one place above... X at place 2 enters 51 at row 40.
    playAt(2, 40);  // pattern 1
    Press(ImGuiKey_X);
    EXPECT_EQ(At(40, 1, 1).note, 51);

    // Follow off: the cursor's cell, wherever the song is.
    state.editor.followPlayback = false;
    state.editor.currentPattern = 0;
    PlaceCursor(6, 1, 0);
    // With follow off, C (place 4, note 53) goes into the cursor's own cell, row 6 of pattern 0.
    Press(ImGuiKey_C);
    EXPECT_EQ(At(6, 1, 0).note, 53);
    // Edit mode off: nothing written, playing or not.
    state.editor.followPlayback = true;
    state.editor.editMode = false;
    const size_t steps = state.doc.history.undo.size();
    // V would be a note; with edit mode off nothing is recorded even while following.
    Press(ImGuiKey_V);
    EXPECT_EQ(state.doc.history.undo.size(), steps);
    // Paused: the cursor stays where the user put it.
    audio.paused = true;
    state.editor.editMode = true;
    state.editor.currentPattern = 0;
    PlaceCursor(9, 0, 0);
    Press(ImGuiKey_Z);
    EXPECT_EQ(At(9, 0, 0).note, 49);
    // Detached before stopping, because the backend object lives only in this test.
    state.audio = nullptr;
    audio.Stop();
}

TEST_F(PatternInputTest, InsertAndBackspaceMoveTheCursorsChannelOnly) {
    FillDistinct();
    const Song before = *state.doc.song;
    auto cell = [&](int row, int channel) { return before.patterns[0].rows[row].cells[channel]; };
    PlaceCursor(10, 1, 2);
    // Insert pushes channel 1 down from row 10: row 10 empties and row 62's cell moves to 63. Row
    // 63's old cell is dropped, and other channels stay.
    Press(ImGuiKey_Insert);
    EXPECT_TRUE(Same(At(10, 1), Cell{}));
    EXPECT_TRUE(Same(At(11, 1), cell(10, 1)));
    EXPECT_TRUE(Same(At(63, 1), cell(62, 1)));
    EXPECT_TRUE(Same(At(10, 0), cell(10, 0))) << "other channels stay";
    EXPECT_TRUE(Same(At(11, 2), cell(11, 2)));
    EXPECT_EQ(state.editor.cursorRow, 10);
    EXPECT_EQ(state.doc.history.undo.size(), 1u);

    PlaceCursor(11, 1, 0);
    // Backspace removes the cell above the cursor and pulls the column up, so the empty cell at
    // row 10 goes and the cursor follows to 10.
    Press(ImGuiKey_Backspace);  // the empty cell above row 11 goes again
    EXPECT_EQ(state.editor.cursorRow, 10) << "the cursor moves up with the cells";
    ASSERT_EQ(state.doc.history.undo.size(), 2u);
    // Rows 0–62 match again; row 63 is excluded because its cell was dropped by the Insert.
    for (int r = 0; r < 63; ++r) ASSERT_TRUE(Same(At(r, 1), cell(r, 1))) << r;
    PlaceCursor(11, 1, 0);
    // Now the original row 10 goes. Row 10 takes row 11's cell and row 61 takes row 62's, with
    // empty cells at 62 and 63.
    Press(ImGuiKey_Backspace);
    EXPECT_TRUE(Same(At(9, 1), cell(9, 1)));
    EXPECT_TRUE(Same(At(10, 1), cell(11, 1))) << "the cell above the cursor goes";
    EXPECT_TRUE(Same(At(61, 1), cell(62, 1)));
    EXPECT_TRUE(Same(At(62, 1), Cell{})) << "row 63's cell fell off at the insert";
    EXPECT_TRUE(Same(At(63, 1), Cell{}));
    EXPECT_EQ(state.editor.cursorRow, 10) << "the cursor moves up with the cells";
    EXPECT_EQ(state.doc.history.undo.size(), 3u);
    // At the top there is nothing above.
    PlaceCursor(0, 1, 0);
    // At row 0 there is no cell above, so no step is recorded and the pattern keeps 64 rows.
    Press(ImGuiKey_Backspace);
    EXPECT_EQ(state.doc.history.undo.size(), 3u);
    EXPECT_EQ(Rows(), 64);
    // Undo puts the column back, step by step (even the cell that fell off).
    for (int i = 0; i < 3; ++i) Press(ImGuiKey_Z, ImGuiMod_Ctrl);
    for (int r = 0; r < 64; ++r) ASSERT_TRUE(Same(At(r, 1), cell(r, 1))) << r;
}

// In the effect column (the cursor on the effect or on its parameter) the
// parameter is filled in between two ends of the same effect: rows without
// an effect or with that effect get it, rows with another effect are kept.
TEST_F(PatternInputTest, InterpolatingTheEffectColumnFillsOnlyBetweenEndsOfOneEffect) {
    struct Case {
        const char* what;
        Cell top, bottom;
        std::vector<Cell> middle;  // the rows between, before
        std::vector<Cell> after;   // and after
        bool message;              // the status line says why nothing was filled
    };
    // The rows between hold note 7 with instrument 2 and these effects.
    const Cell empty = C(7, 2);
    // C10→C40 over three rows gives 20 and 30, and A0F→A00 gives 0A and 05. Arpeggio 37→47 gives
    // 3C in the empty row and keeps row 2's 486. An end with no effect counts as the other's at
    // 00, so 4 runs 00→30. E keeps its sub-command and fills only the low digit, 1→7 giving A3.
    // Mismatched ends fill nothing and leave a message.
    const Case cases[] = {
        {"C10 to C40 over empty rows",
         C(0, 0, 0xC, 0x10),
         C(0, 0, 0xC, 0x40),
         {empty, empty},
         {C(7, 2, 0xC, 0x20), C(7, 2, 0xC, 0x30)},
         false},
        {"rows of the same effect take the values",
         C(0, 0, 0xC, 0x10),
         C(0, 0, 0xC, 0x40),
         {C(7, 2, 0xC, 0x01), C(7, 2, 0xC, 0x3F)},
         {C(7, 2, 0xC, 0x20), C(7, 2, 0xC, 0x30)},
         false},
        {"rows of other effects are kept",
         C(0, 0, 0xC, 0x10),
         C(0, 0, 0xC, 0x40),
         {C(7, 2, 0x9, 0x77), C(7, 2, 0x0, 0x37)},
         {C(7, 2, 0x9, 0x77), C(7, 2, 0x0, 0x37)},
         false},
        {"A0F to A00 with notes at the ends",
         C(25, 1, 0xA, 0x0F),
         C(0, 0, 0xA, 0x00),
         {empty, empty},
         {C(7, 2, 0xA, 0x0A), C(7, 2, 0xA, 0x05)},
         false},
        {"arpeggio 037 to 047",
         C(0, 0, 0x0, 0x37),
         C(0, 0, 0x0, 0x47),
         {empty, C(7, 2, 0x4, 0x86)},
         {C(7, 2, 0x0, 0x3C), C(7, 2, 0x4, 0x86)},
         false},
        {"an end without an effect takes the other's at 00",
         C(30, 1),
         C(0, 0, 0x4, 0x30),
         {empty, empty},
         {C(7, 2, 0x4, 0x10), C(7, 2, 0x4, 0x20)},
         false},
        {"an extended command keeps its sub-command",
         C(0, 0, 0xE, 0xA1),
         C(0, 0, 0xE, 0xA7),
         {empty, C(7, 2, 0xE, 0x1F)},
         {C(7, 2, 0xE, 0xA3), C(7, 2, 0xE, 0x1F)},
         false},
        {"different extended commands fill nothing",
         C(0, 0, 0xE, 0xA1),
         C(0, 0, 0xE, 0xB7),
         {empty, empty},
         {empty, empty},
         true},
        {"different effects fill nothing",
         C(0, 0, 0x4, 0x10),
         C(0, 0, 0xC, 0x40),
         {empty, C(7, 2, 0x9, 0x77)},
         {empty, C(7, 2, 0x9, 0x77)},
         true},
        {"ends without effects leave the rows' effects",
         C(25, 1),
         C(30, 1),
         {C(7, 2, 0x9, 0x77), empty},
         {C(7, 2, 0x9, 0x77), empty},
         true},
    };
    // The cursor on the effect letter and on its parameter must give the same results.
    for (const CellField field : {CellField::Effect, CellField::Param}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (field == CellField::Effect ? " (effect)" : " (parameter)");
            // Rows 0–3 of channel 2: top, two middle rows, bottom.
            At(0, 2) = c.top;
            At(1, 2) = c.middle[0];
            At(2, 2) = c.middle[1];
            At(3, 2) = c.bottom;
            state.editor.cursorField = field;
            // Cleared so that any message seen afterwards comes from this interpolation.
            state.statusMessage.clear();
            Select(0, 2, 3, 2);
            const size_t steps = state.doc.history.undo.size();
            Press(ImGuiKey_I, ImGuiMod_Ctrl);
            for (int k = 0; k < 2; ++k) {
                const Cell& want = c.after[static_cast<size_t>(k)];
                EXPECT_TRUE(Same(At(1 + k, 2), want)) << what << " row " << 1 + k << ": " << Show(At(1 + k, 2));
            }
            EXPECT_TRUE(Same(At(0, 2), c.top)) << what << ": the ends stay";
            EXPECT_TRUE(Same(At(3, 2), c.bottom)) << what;
            EXPECT_EQ(!state.statusMessage.empty(), c.message) << what << ": " << state.statusMessage;
            // A step is expected only when a middle cell changed; when every middle row is kept or
            // nothing is filled, none is recorded.
            const bool changed = !Same(c.middle[0], c.after[0]) || !Same(c.middle[1], c.after[1]);
            EXPECT_EQ(state.doc.history.undo.size(), steps + (changed ? 1u : 0u)) << what << ": one step";
        }
    }
}

// The block of the fault met on the screen: C30 at row 0 and C40 at row 16,
// empty rows and A02, 486 and 400 between, the cursor on the effect letter.
TEST_F(PatternInputTest, InterpolatingVolumesOverRowsWithOtherEffectsKeepsThem) {
    // C30 at row 0 and C40 at row 16, with A02, 486 and 400 at rows 4, 8 and 12.
    At(0, 1) = C(37, 1, 0xC, 0x30);
    At(16, 1) = C(0, 0, 0xC, 0x40);
    At(4, 1) = C(0, 0, 0xA, 0x02);
    At(8, 1) = C(0, 0, 0x4, 0x86);
    At(12, 1) = C(0, 0, 0x4, 0x00);
    const Song before = *state.doc.song;
    for (const CellField field : {CellField::Effect, CellField::Param}) {
        *state.doc.song = before;
        state.editor.cursorField = field;
        Select(0, 1, 16, 1);
        Press(ImGuiKey_I, ImGuiMod_Ctrl);
        for (int r = 1; r < 16; ++r) {
            const Cell& cell = At(r, 1);
            const Cell& old = before.patterns[0].rows[static_cast<size_t>(r)].cells[1];
            // Any row with an effect or parameter, even 400, keeps its cell as it was.
            if (old.effect != 0 || old.param != 0) {
                EXPECT_TRUE(Same(cell, old)) << "row " << r << " keeps its effect: " << Show(cell);
                continue;
            }
            // 10 hex over 16 rows is one per row, so each empty row gets 30 + r: row 6 gets 36.
            const int expected = static_cast<int>(std::lround(0x30 + (0x40 - 0x30) * r / 16.0));
            EXPECT_EQ(cell.effect, 0xC) << "row " << r;
            EXPECT_EQ(cell.param, expected) << "row " << r;
        }
        // Undo is called directly on the state, and every row 0–16 must match the copy again.
        Undo(state);
        for (int r = 0; r <= 16; ++r) {
            EXPECT_TRUE(Same(At(r, 1), before.patterns[0].rows[static_cast<size_t>(r)].cells[1])) << "undone " << r;
        }
    }
}

TEST_F(PatternInputTest, EverythingTheEditorEntersSurvivesSavingAndLoading) {
    // Every piano key at every octave, with every instrument the control bar
    // allows, and every instrument the digits can make; then transposed up as
    // far as it goes, interpolated towards the top, and pasted.
    Song song = enginetest::SongBuilder(4, 8, 64).Build();
    UseSong(std::move(song));
    Focus();
    int row = 0;
    int pattern = 0;
    // Moves one row down, going on to row 0 of the next pattern after row 63, and places the
    // cursor there.
    auto next = [&] {
        if (++row == 64) {
            row = 0;
            ++pattern;
        }
        state.editor.currentPattern = pattern;
        PlaceCursor(row, 0, 0);
    };
    // Edit step 0 keeps the cursor on the written row, so next() alone does the moving.
    state.editor.editStep = 0;
    for (int octave = 0; octave <= kHighestOctave; ++octave) {
        for (int key = 0; key < piano::kKeyCount; ++key) {
            state.editor.octave = octave;
            // Cycles through 0..39, past the 31 a MOD file keeps, to check that the control bar
            // clamps it.
            state.editor.currentInstrument = (octave * piano::kKeyCount + key) % 40;  // past 31 too
            ui.Frame(draw);  // the control bar keeps the instrument in range
            // ImGuiKey_None sends the place alone, as a key that the layout does not name.
            PressAt(key, ImGuiKey_None);
            next();
        }
    }
    // Keys above A#7 at the high octaves leave this message at the start of the status line.
    EXPECT_EQ(state.statusMessage.find("The highest note a MOD file keeps is A#7"), 0u) << state.statusMessage;
    for (int first = 0; first <= 9; ++first) {
        for (int second = 0; second <= 9; ++second) {
            // Channel 1's instrument field, one row for each digit pair from 00 to 99.
            PlaceCursor(row, 1, 1);
            Type({static_cast<ImGuiKey>(ImGuiKey_0 + first), static_cast<ImGuiKey>(ImGuiKey_0 + second)});
            next();
        }
    }
    // Transposed up as far as it goes, in blocks.
    state.editor.currentPattern = 0;
    // All 64 rows of channel 0 in pattern 0 are marked, then raised by an octave ten times, as far
    // as the notes go.
    Select(0, 0, 63, 0);
    for (int i = 0; i < 10; ++i) Press(ImGuiKey_UpArrow, ImGuiMod_Ctrl | ImGuiMod_Shift);
    state.editor.selectionActive = false;
    ApplyTranspose(state, 1, 0, 200);
    // Interpolated from C-0 to whatever the top is, and pasted from a
    // clipboard holding what a pattern file may bring.
    state.editor.currentPattern = 7;
    // The eighth pattern gets C-0 with instrument 1 at row 0 and A#7 with instrument 31 at row 8.
    // Notes and instruments are then interpolated between them.
    At(0, 2, 7) = C(1, 1);
    At(8, 2, 7) = C(95, 31);
    for (CellField field : {CellField::Note, CellField::Instrument}) {
        state.editor.cursorField = field;
        Select(0, 2, 8, 2);
        Press(ImGuiKey_I, ImGuiMod_Ctrl);
    }
    // Out-of-range values: note 96, instruments 45 and 99, and a note-off. The first cell lands as
    // note 95 with instrument 0.
    state.editor.clipboardCells = {C(96, 45), C(kNoteOff, 99), C(95, 31), C(40, 32)};
    state.editor.clipboardRows = 4;
    state.editor.clipboardChannels = 1;
    state.editor.selectionActive = false;
    PlaceCursor(20, 3, 0);
    Press(ImGuiKey_V, ImGuiMod_Ctrl);
    EXPECT_NE(state.statusMessage.find("Pasted"), std::string::npos) << state.statusMessage;
    EXPECT_EQ(At(20, 3, 7).note, 95);
    EXPECT_EQ(At(20, 3, 7).instrument, 0);

    // Saved into the test's log directory and loaded back; every cell must read back as entered.
    const std::string path = logDir.File("entered.mod");
    std::string error;
    ASSERT_TRUE(modloader::SaveModFile(*state.doc.song, path, error)) << error;
    const std::optional<Song> back = modloader::LoadModFile(path, error);
    ASSERT_TRUE(back) << error;
    int notes = 0;
    for (size_t p = 0; p < 8; ++p) {
        for (size_t r = 0; r < 64; ++r) {
            for (size_t c = 0; c < 4; ++c) {
                const Cell& entered = state.doc.song->patterns[p].rows[r].cells[c];
                const Cell& read = back->patterns[p].rows[r].cells[c];
                ASSERT_TRUE(Same(entered, read))
                    << p << "/" << r << "/" << c << ": " << Show(entered) << " read " << Show(read);
                if (entered.note != 0) ++notes;
                // No instrument number may exceed the sample slots a MOD file has.
                ASSERT_LE(entered.instrument, kSampleSlots);
            }
        }
    }
    EXPECT_GE(notes, 8 * 24);
}

// ---------------------------------------------------------------------------
// Keys of everyday editing

// Ctrl+Alt with - and = steps the edit step, Ctrl+Shift with a digit sets
// it; neither enters anything, and both act with edit mode off too.
TEST_F(PatternInputTest, EditStepKeysStepOrSetItWithinItsRange) {
    constexpr ImGuiKeyChord kCtrlAlt = ImGuiMod_Ctrl | ImGuiMod_Alt;
    constexpr ImGuiKeyChord kCtrlShift = ImGuiMod_Ctrl | ImGuiMod_Shift;
    struct Case {
        int before;
        ImGuiKey key;
        int after;
    };
    // Ctrl+Alt+= and Ctrl+Alt+- step between 0 and kMaxEditStep. Ctrl+Shift with a digit sets the
    // step to that digit: 0 from 16, 1 from 9.
    const Case cases[] = {
        {1, ImGuiKey_Equal, 2}, {kMaxEditStep, ImGuiKey_Equal, kMaxEditStep},
        {3, ImGuiKey_Minus, 2}, {0, ImGuiKey_Minus, 0},
        {16, ImGuiKey_0, 0},    {1, ImGuiKey_4, 4},
        {1, ImGuiKey_9, 9},     {9, ImGuiKey_1, 1},
    };
    // The same keys must work with edit mode on and off.
    for (const bool editMode : {true, false}) {
        for (const Case& c : cases) {
            const std::string what = std::string(ImGui::GetKeyName(c.key)) + " from " + std::to_string(c.before);
            state.editor.editMode = editMode;
            state.editor.editStep = c.before;
            for (int field = 0; field < 4; ++field) {
                PlaceCursor(7, 1, field);
                // Reset per field, since each press changes it.
                state.editor.editStep = c.before;
                const bool stepped = c.key == ImGuiKey_Equal || c.key == ImGuiKey_Minus;
                Press(c.key, stepped ? kCtrlAlt : kCtrlShift);
                EXPECT_EQ(state.editor.editStep, c.after) << what << " field " << field;
                EXPECT_EQ(state.editor.cursorRow, 7) << what;
            }
            // The octave stays at its default, so these chords are not octave keys.
            EXPECT_EQ(state.editor.octave, kDefaultOctave) << what << ": not the octave";
        }
    }
    EXPECT_TRUE(state.doc.history.undo.empty()) << "nothing was written";
}

// Shift with Page Up/Down and Home/End extends the block from the cursor (or
// the block marked); without Shift they end it.
TEST_F(PatternInputTest, ShiftWithPagesAndHomeEndExtendsTheBlock) {
    // A highlight of 4 makes pages 4 rows, so Shift+PageDown grows the block from 20–24 to 20–28.
    state.view.rowHighlight = 4;
    struct Step {
        ImGuiKey key;
        ImGuiKeyChord mods;
        bool marked;
        int row0, row1, channel0, channel1;
    };
    // Shift+End first goes to row 63, and a second press goes to the last channel. Shift+Home does
    // the same at row 0 and the first channel. Then Shift+PageDown from row 0 gives rows 4–20
    // around anchor 20, and a plain PageUp ends the block.
    const Step steps[] = {
        {ImGuiKey_PageDown, ImGuiMod_Shift, true, 20, 24, 1, 1},
        {ImGuiKey_PageDown, ImGuiMod_Shift, true, 20, 28, 1, 1},
        {ImGuiKey_RightArrow, ImGuiMod_Shift, true, 20, 28, 1, 2},
        {ImGuiKey_End, ImGuiMod_Shift, true, 20, 63, 1, 2},
        {ImGuiKey_End, ImGuiMod_Shift, true, 20, 63, 1, 3},  // pressed there: the last channel
        {ImGuiKey_Home, ImGuiMod_Shift, true, 0, 20, 1, 3},
        {ImGuiKey_Home, ImGuiMod_Shift, true, 0, 20, 0, 1},  // pressed there: the first channel
        {ImGuiKey_PageDown, ImGuiMod_Shift, true, 4, 20, 0, 1},
        {ImGuiKey_PageUp, 0, false, 0, 0, 0, 0},
    };
    PlaceCursor(20, 1, CellField::Instrument);
    for (const Step& s : steps) {
        const std::string what = std::string(ImGui::GetKeyName(s.key)) + (s.mods != 0 ? " with Shift" : "");
        Press(s.key, s.mods);
        ASSERT_EQ(state.editor.selectionActive, s.marked) << what;
        EXPECT_EQ(state.editor.cursorField, CellField::Instrument) << what << ": the field stays";
        if (!s.marked) continue;
        // SelectionBlock orders the anchor and cursor: with the cursor at row 0 and anchor at row
        // 20 it gives row0 0 and row1 20.
        const patternedit::Block b = patternedit::SelectionBlock(state);
        EXPECT_EQ(b.row0, s.row0) << what;
        EXPECT_EQ(b.row1, s.row1) << what;
        EXPECT_EQ(b.channel0, s.channel0) << what;
        EXPECT_EQ(b.channel1, s.channel1) << what;
    }
}

// Ctrl+L marks the channel (again: the pattern), Ctrl+Shift+I sets the
// current instrument on the block's notes (edit mode only), Ctrl+H asks for
// the instrument to replace.
TEST_F(PatternInputTest, BlockKeysMarkTheChannelSetTheInstrumentAndAskToReplace) {
    At(3, 2) = C(25, 1);
    At(9, 2) = C(30, 4, 0xC, 0x10);
    At(9, 1) = C(31, 4);
    PlaceCursor(5, 2, 0);
    // Ctrl+L at 5,2 marks all 64 rows of channel 2.
    Press(ImGuiKey_L, ImGuiMod_Ctrl);
    patternedit::Block b = patternedit::SelectionBlock(state);
    EXPECT_TRUE(state.editor.selectionActive);
    EXPECT_EQ(b.row0, 0);
    EXPECT_EQ(b.row1, 63);
    EXPECT_EQ(b.channel0, 2);
    EXPECT_EQ(b.channel1, 2);

    state.editor.currentInstrument = 12;
    state.editor.editMode = false;
    Press(ImGuiKey_I, ImGuiMod_Ctrl | ImGuiMod_Shift);
    EXPECT_EQ(At(3, 2).instrument, 1) << "edit mode off writes nothing";
    EXPECT_EQ(At(3, 2).note, 25) << "and the key is no interpolation either";
    state.editor.editMode = true;
    // Every note in the marked channel takes instrument 12 in one step; its effect C10 stays, and
    // 9,1 outside keeps 4.
    Press(ImGuiKey_I, ImGuiMod_Ctrl | ImGuiMod_Shift);
    EXPECT_EQ(At(3, 2).instrument, 12);
    EXPECT_EQ(At(9, 2).instrument, 12);
    EXPECT_EQ(At(9, 2).effect, 0xC);
    EXPECT_EQ(At(9, 1).instrument, 4) << "outside the block";
    EXPECT_EQ(state.doc.history.undo.size(), 1u);

    // A second Ctrl+L widens the block to all four channels.
    Press(ImGuiKey_L, ImGuiMod_Ctrl);
    b = patternedit::SelectionBlock(state);
    EXPECT_EQ(b.channel0, 0);
    EXPECT_EQ(b.channel1, 3) << "pressed again: the whole pattern";

    EXPECT_FALSE(uiState.replaceInstrument.open);
    PlaceCursor(9, 1, 0);
    state.editor.selectionActive = false;
    // Without a block, Ctrl+H opens the replace dialog for the whole pattern, from the cursor
    // cell's 4 to the current 12.
    Press(ImGuiKey_H, ImGuiMod_Ctrl);
    EXPECT_TRUE(uiState.replaceInstrument.open);
    EXPECT_EQ(uiState.replaceInstrument.from, 4) << "the instrument under the cursor";
    EXPECT_EQ(uiState.replaceInstrument.to, 12) << "the current instrument";
    EXPECT_EQ(uiState.replaceInstrument.scope, EditScope::Pattern);
}

// Alt+Enter plays the note under the cursor, Shift+Enter the whole row,
// each then a row down, so that holding the key goes through the pattern;
// neither writes anything.
TEST_F(PatternInputTest, PlayingTheNoteOrTheRowUnderTheCursor) {
    UseSong(SongWithALoopedInstrument());
    Focus();
    const Voice& preview = state.engine->InspectPreview();
    // Row 4 has instrument 2; row 6's note has none, and row 4's instrument 2 is the last one
    // named above it.
    At(4, 1) = C(37, 2);
    At(6, 1) = C(49);  // no instrument: instrument 2, named above it
    At(6, 3) = C(25, 1);
    state.editor.currentInstrument = 1;
    PlaceCursor(4, 1, 0);
    // Alt+Enter plays the cell's instrument 2, which is slot 1, even though the current instrument
    // is 1, and steps down a row.
    Press(ImGuiKey_Enter, ImGuiMod_Alt);
    EXPECT_TRUE(preview.active);
    EXPECT_EQ(preview.sample, SlotSample(*state.doc.song, 1)) << "the cell's instrument";
    EXPECT_EQ(state.editor.cursorRow, 5);
    // The empty row 5 plays nothing, but the cursor still steps on.
    Press(ImGuiKey_Enter, ImGuiMod_Alt);  // row 5: nothing to play
    EXPECT_EQ(state.editor.cursorRow, 6);
    Press(ImGuiKey_Enter, ImGuiMod_Alt);
    EXPECT_EQ(preview.sample, SlotSample(*state.doc.song, 1)) << "the instrument that plays the note there";
    EXPECT_EQ(state.editor.cursorRow, 7);

    // The row: both channels' notes, rendered into the preview voice's sample.
    PlaceCursor(6, 0, 0);
    // Shift+Enter mixes the row's notes in channels 1 and 3 into rowAudition and plays that as the
    // preview sample.
    Press(ImGuiKey_Enter, ImGuiMod_Shift);
    EXPECT_TRUE(preview.active);
    EXPECT_EQ(preview.sample, &uiState.patternEditor.rowAudition);
    ASSERT_FALSE(uiState.patternEditor.rowAudition.data.empty());
    int peak = 0;
    // The peak over the rendered samples must pass 1000, so the row really sounds.
    for (int16_t v : uiState.patternEditor.rowAudition.data) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_GT(peak, 1000) << "the row is heard";
    EXPECT_EQ(state.editor.cursorRow, 7);
    // An empty row plays nothing (the row before is stopped).
    Press(ImGuiKey_Enter, ImGuiMod_Shift);
    EXPECT_FALSE(preview.active);
    EXPECT_EQ(state.editor.cursorRow, 8);
    // Held at the last row, the cursor stays there.
    PlaceCursor(63, 0, 0);
    // At row 63 the cursor has nowhere to step and stays.
    Press(ImGuiKey_Enter, ImGuiMod_Shift);
    EXPECT_EQ(state.editor.cursorRow, 63);
    EXPECT_TRUE(state.doc.history.undo.empty()) << "nothing was written";
    EXPECT_EQ(At(6, 0).note, 0);
}

TEST_F(PatternInputTest, CtrlFOrScrollLockFollowsTheSongOrNot) {
    const bool follow = state.editor.followPlayback;
    // Ctrl+F flips following, and Scroll Lock flips it back to where it was.
    Press(ImGuiKey_F, ImGuiMod_Ctrl);
    EXPECT_NE(state.editor.followPlayback, follow);
    Press(ImGuiKey_ScrollLock);
    EXPECT_EQ(state.editor.followPlayback, follow);
    EXPECT_TRUE(state.doc.history.undo.empty());
    EXPECT_EQ(At(0, 0).note, 0) << "F is no note with Ctrl";
}

TEST_F(PatternInputTest, ANewPatternOpensAtItsFirstRow) {
    // Scrolled only as the cursor needs (Settings' "Cursor row in the
    // middle" off): a new pattern is shown from its top.
    state.view.centreCursor = false;
    // Without centring, the cursor at row 63 scrolls the grid; three frames let the scroll settle
    // before it is checked.
    PlaceCursor(63, 0, 0);
    ui.Frames(3, draw);
    ASSERT_GT(GridWindow()->Scroll.y, 0.0f);
    // The panel's "New pattern" button makes pattern 1; it opens at row 0 with the scroll back at
    // 0.
    ui.Activate(HeadlessImGui::ItemId(kPanel, {"New pattern"}), draw);
    ui.Frames(3, draw);
    EXPECT_EQ(state.editor.currentPattern, 1);
    EXPECT_EQ(state.editor.cursorRow, 0);
    EXPECT_EQ(GridWindow()->Scroll.y, 0.0f);
}

}  // namespace
