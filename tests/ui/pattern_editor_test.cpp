// The pattern editor panel: cell texts, the control bar, the buttons and
// their rules, channel headers, mouse clicks, following playback and keeping
// the keyboard cursor in view.

#include <cmath>
#include <string>

#include "app/edit_song.h"
#include "app/undo.h"
#include "audio/audio_backend.h"
#include "pattern_editor_fixture.h"
#include "song/amiga_periods.h"
#include "ui/screens/pattern/pattern_colours.h"
#include "ui/screens/pattern/pattern_editor_internal.h"

namespace {

using enginetest::C;
using patterntest::HeadlessImGui;
using patterntest::kCursorColour;
using patterntest::kPanel;
using patterntest::kPlayingColour;
using patterntest::kSelectionColour;

// Puts the engine at (order, row) as if it had played there. An order beyond
// the list is a song whose list became shorter while it played.
void PlayAt(Song& song, TrackerEngine& engine, int order, int row) {
    // The order list is copied first so it can be put back after the render. For an order past its
    // end, the list is padded with zeros for the jump and then cut back. For example, order 9 with
    // a 4-entry list is played from a 10-entry list, and the engine is left at an order beyond the
    // list it now has.
    const std::vector<uint8_t> orders = song.orders;
    if (static_cast<size_t>(order) >= orders.size()) song.orders.resize(static_cast<size_t>(order) + 1, 0);
    // The engine is reset before each jump, so every call starts from the same engine state
    // whatever was played before.
    engine.Reset();
    engine.JumpTo(order, row);
    // Rendering one frame (two int16 values for the two sides) makes the engine play at the
    // jumped-to position, so the editor reads a position as if it had been reached by playing.
    int16_t frame[2];
    engine.RenderAudio(frame, 1, false);
    // The list is restored only after the render, so the engine keeps the position it reached even
    // when that position is now outside the list.
    song.orders = orders;
}

// The editor with plain scrolling. It measures row and field rectangles in screen space through
// the cursor highlight and checks scroll offsets in whole rows.
class PatternEditorTest : public patterntest::PatternEditorFixture {
protected:
    // The grid as it scrolls with Settings' "Cursor row in the middle" off:
    // only as far as the cursor needs (these tests measure where rows and
    // fields are drawn; CentredGridTest has it on).
    void SetUp() override {
        // This is set before the base SetUp, because the base SetUp already draws two frames.
        // Setting it afterwards would let those first frames scroll in centred mode.
        state.view.centreCursor = false;
        PatternEditorFixture::SetUp();
    }
    // The ID of an item placed directly in the panel window under this label, used with
    // ui.Activate and ItemRect.
    static ImGuiID Id(const char* label) { return HeadlessImGui::ItemId(kPanel, {label}); }
    // Items inside the grid table live in the table's ID scope.
    static ImGuiID GridId(int channel, const char* label) {
        // The grid's ID seed is built as the table's ID, then the channel's int bytes hashed onto
        // it, then the label hashed onto that. A button with the same label in another channel
        // therefore gets a different ID.
        const ImGuiID table = HeadlessImGui::ItemId(kPanel, {"pattern"});
        return ImHashStr(label, 0, ImHashData(&channel, sizeof(channel), table));
    }
    void TypeInto(const char* field, const char* text) {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        // Navigation activates the field on the next frame with PreferInput, so a drag or slider
        // widget opens as a text input instead of taking the keys as steps.
        g.NavNextActivateId = HeadlessImGui::ItemId(kPanel, {field, ""});
        g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
        // Two frames let the requested activation happen before any key is sent.
        ui.Frames(2, draw);
        // Ctrl is held down while A goes down and up, so the field's old text is selected and the
        // typed text replaces it rather than being added to it.
        ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
        ImGui::GetIO().AddKeyEvent(ImGuiKey_A, true);
        ui.Frame(draw);
        ImGui::GetIO().AddKeyEvent(ImGuiKey_A, false);
        ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
        ui.TypeText(text, draw);
        // Enter commits the typed value, and the editor clamps it only after that.
        ui.PressKey(ImGuiKey_Enter, draw);
    }
    // The tooltip text shown while the mouse rests on an item.
    std::string TooltipOver(ImGuiID id, const char* windowName = kPanel) {
        // The item's rectangle comes from navigation focus. Hovering its centre for a frame and
        // then rendering one more frame collects whatever tooltip text is shown there.
        const ImRect rect = ItemRect(id, windowName);
        Hover(rect.GetCenter());
        return RenderedText();
    }
    // Grid rows as drawn: height, and the top of the first row in view.
    float RowHeight() {
        // Each FieldRect call draws three frames with the cursor on that row. The difference
        // between the tops of rows 0 and 1 is therefore the row pitch, cell padding included, not
        // just the highlight's height.
        const float a = FieldRect(0, 0, 0).Min.y;
        const float b = FieldRect(1, 0, 0).Min.y;
        return b - a;
    }
    float GridScroll() { return GridWindow()->Scroll.y; }
    // The cursor highlight is entirely inside the grid's rows area (below
    // the frozen header, above the bottom edge).
    void ExpectCursorInView(const std::string& what) {
        // A fatal ASSERT here returns from this helper only, and the calling test goes on. The
        // expectations below are skipped when the cursor highlight is missing.
        const std::vector<ImRect> rects = DrawnRects(kCursorColour);
        ASSERT_EQ(rects.size(), 1u) << what << ": the cursor row is drawn";
        const ImGuiWindow* grid = GridWindow();
        // The 0.5 px tolerance absorbs subpixel positions of the highlight's vertices against the
        // edges measured by MeasureGrid.
        EXPECT_GE(rects[0].Min.y, rowsTop - 0.5f) << what;
        EXPECT_LE(rects[0].Max.y, grid->InnerRect.Max.y + 0.5f) << what;
        EXPECT_GE(rects[0].Min.x, rowsLeft - 0.5f) << what;
        EXPECT_LE(rects[0].Max.x, grid->InnerRect.Max.x + 0.5f) << what;
    }
    // The edges are read from row 0's highlight at the current scroll. Tests therefore call this
    // before they scroll, so rowsTop is the top of the rows area below the frozen header.
    void MeasureGrid() {
        const ImRect first = FieldRect(0, 0, 0);
        rowsTop = first.Min.y;
        rowsLeft = first.Min.x;
        rowHeight = RowHeight();
        // FieldRect returns an empty rectangle unless exactly one cursor highlight was drawn, so a
        // zero height means the grid was not measured.
        ASSERT_GT(rowHeight, 0.0f);
    }
    Song SongWithPatterns(int patterns, int rows, int channels = 4) {
        enginetest::SongBuilder b(channels, patterns, rows);
        return b.Build();
    }

    // These are zero until MeasureGrid fills them, and ExpectCursorInView compares against them.
    float rowsTop = 0, rowsLeft = 0, rowHeight = 0;
};

// "Instrument <number>" anywhere in the text.
bool HasInstrumentTooltip(const std::string& text) {
    // Every occurrence of the text is checked, not just the first. A label such as "Instrument
    // field" does not count, but "Instrument 45: ..." does.
    for (size_t at = text.find("Instrument "); at != std::string::npos; at = text.find("Instrument ", at + 1)) {
        // 11 is the length of "Instrument ", so `next` indexes the character right after the
        // space.
        const size_t next = at + 11;
        if (next < text.size() && text[next] >= '0' && text[next] <= '9') return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Cell texts

TEST(PatternCellText, FieldsAsTheGridShowsThem) {
    struct Case {
        Cell cell;
        const char* note;
        const char* instrument;
        const char* effect;
        const char* param;
        bool empty;
    };
    // The expected texts follow one rule: note n is shown as name (n-1)%12 in octave (n-1)/12. So
    // note 13 gives 12/12 = 1 and C-1, note 50 gives 49/12 = 4 and 49%12 = 1, which is C#4, and
    // note 255 gives 21 and 2, which is D-21. Instrument 0 is shown as "..", and a cell with only
    // an effect still counts as not empty.
    const Case cases[] = {
        {C(0), "...", "..", ".", "..", true},
        {C(1), "C-0", "..", "0", "00", false},
        {C(13, 1), "C-1", "01", "0", "00", false},
        {C(37), "C-3", "..", "0", "00", false},
        {C(96, 31, 0xF, 0xFF), "B-7", "31", "F", "FF", false},
        {C(97), "C-8", "..", "0", "00", false},
        {C(0, 0, 0xC, 0x20), "...", "..", "C", "20", false},
        {C(0, 0, 0, 0x01), "...", "..", "0", "01", false},
        {C(50, 99, 0xA, 0x0F), "C#4", "99", "A", "0F", false},
        {C(255, 255, 0xF, 0xFF), "D-21", "255", "F", "FF", false},
    };
    for (const Case& c : cases) {
        patterneditor::CellText text;
        patterneditor::FormatCell(c.cell, text);
        // Each failure message names the note, so a failing row of the table can be found.
        const std::string what = "note " + std::to_string(c.cell.note);
        EXPECT_STREQ(text.note, c.note) << what;
        EXPECT_STREQ(text.instrument, c.instrument) << what;
        EXPECT_STREQ(text.effect, c.effect) << what;
        EXPECT_STREQ(text.param, c.param) << what;
        EXPECT_EQ(text.empty, c.empty) << what;
    }
}

// ---------------------------------------------------------------------------
// Window, control bar and zoom

TEST_F(PatternEditorTest, NoSongOrNoPatternsShowsOnlyTheNotice) {
    // A default AppState holds no song. Drawing it, and pressing a note key and Down in its
    // focused panel, must leave its cursor at row 0.
    AppState empty;
    auto drawEmpty = [&] { DrawPatternEditor(empty, uiState); };
    ui.Frame(drawEmpty);
    ImGui::SetWindowFocus(kPanel);
    ui.PressKey(ImGuiKey_Z, drawEmpty);
    ui.PressKey(ImGuiKey_DownArrow, drawEmpty);
    EXPECT_EQ(empty.editor.cursorRow, 0);
    // RenderedText always draws the fixture's `state`, so the empty state is swapped in for these
    // checks and swapped back out afterwards.
    std::swap(empty, state);
    EXPECT_TRUE(Shows("No data to display."));
    EXPECT_FALSE(Shows("Channels:"));
    std::swap(empty, state);

    // A song with no patterns shows the same notice. The pattern buttons are not drawn either.
    state.doc.song->patterns.clear();
    const std::string text = RenderedText();
    EXPECT_NE(text.find("No data to display."), std::string::npos);
    EXPECT_EQ(text.find("New pattern"), std::string::npos);

    // With the panel hidden, nothing is drawn, not even the notice.
    state.view.showPatternEditor = false;
    EXPECT_EQ(RenderedText().find("No data"), std::string::npos);
}

TEST_F(PatternEditorTest, CloseBoxClearsTheShowFlag) {
    // "#CLOSE" is the ID of the title bar's close button. Activating it must clear the show flag,
    // and the next frame draws no control bar.
    ui.Activate(Id("#CLOSE"), draw);
    EXPECT_FALSE(state.view.showPatternEditor);
    EXPECT_EQ(RenderedText().find("Channels:"), std::string::npos);
}

// Three patterns give the pattern field the range 0..2. The other fields are clamped to 0..31 for
// the instrument, 0..16 for the edit step and 0..7 for the octave, as the table shows for values
// typed below, above and inside each range.
TEST_F(PatternEditorTest, ControlBarValuesAreClampedWhenTyped) {
    UseSong(SongWithPatterns(3, 64));
    struct Case {
        const char* field;
        const char* text;
        int EditorState::*value;
        int expected;
    };
    const Case cases[] = {
        // A MOD file has 31 instruments: the number written with notes
        // stays one of them.
        {"##Instrument", "150", &EditorState::currentInstrument, 31},
        {"##Instrument", "-4", &EditorState::currentInstrument, 0},
        {"##Instrument", "17", &EditorState::currentInstrument, 17},
        {"##Edit step", "-3", &EditorState::editStep, 0},
        {"##Edit step", "40", &EditorState::editStep, 16},
        {"##Edit step", "5", &EditorState::editStep, 5},
        {"##Octave", "12", &EditorState::octave, 7},
        {"##Octave", "-1", &EditorState::octave, 0},
        {"##Pattern", "9", &EditorState::currentPattern, 2},
        {"##Pattern", "1", &EditorState::currentPattern, 1},
        {"##Pattern", "-2", &EditorState::currentPattern, 0},
    };
    // Cases on the same field run one after another. Each one replaces the field's text
    // completely, so the result depends only on its own typed value.
    for (const Case& c : cases) {
        TypeInto(c.field, c.text);
        EXPECT_EQ(state.editor.*(c.value), c.expected) << c.field << " <- " << c.text;
    }
    // These values are editor settings, not song data: none of them marks the song changed or
    // records an undo step.
    EXPECT_FALSE(state.doc.dirty);
    EXPECT_TRUE(state.doc.history.undo.empty());
}

TEST_F(PatternEditorTest, ZoomStepsBetweenSixtyAndTwoHundredPercent) {
    EXPECT_TRUE(Shows("100%"));
    // The counts of presses drive the zoom into each end. The exact values 0.6 and 2.0 show that
    // neither end is passed.
    for (int i = 0; i < 6; ++i) ui.Activate(Id("-##zoomout"), draw);
    EXPECT_NEAR(state.editor.patternZoom, 0.6f, 1e-5);
    EXPECT_TRUE(Shows("60%"));
    for (int i = 0; i < 16; ++i) ui.Activate(Id("+##zoomin"), draw);
    EXPECT_NEAR(state.editor.patternZoom, 2.0f, 1e-5);
    EXPECT_TRUE(Shows("200%"));
    // An out-of-range zoom is clamped before it is used.
    state.editor.patternZoom = 9.0f;
    ui.Frame(draw);
    EXPECT_FLOAT_EQ(state.editor.patternZoom, 2.0f);

    // Larger text widens the channel columns instead of cutting fields off.
    Focus();
    // Field 3 is the parameter, the rightmost field of a channel, so it is the first field that
    // would be cut off.
    const ImRect big = FieldRect(0, 0, 3);
    const ImGuiWindow* grid = GridWindow();
    ImGuiTable* table = ImGui::TableFindByID(HeadlessImGui::ItemId(kPanel, {"pattern"}));
    ASSERT_NE(table, nullptr);
    // Column 0 of the table holds the row numbers, so Columns[1] is channel 0's column.
    EXPECT_LE(big.Max.x, table->Columns[1].MaxX) << "parameter field inside its column at 200%";
    EXPECT_GT(grid->Size.x, 0.0f);
}

// ---------------------------------------------------------------------------
// Buttons and their rules

TEST_F(PatternEditorTest, ButtonsActOnlyWhenTheirRuleAllows) {
    // The shape of the song and editor that any of these buttons changes. Comparing it before and
    // after a click tells whether the button acted.
    struct Shape {
        size_t patterns;
        size_t rows;
        int channels;
        int current;
    };
    auto shape = [&] {
        return Shape{state.doc.song->patterns.size(),
                     state.doc.song->patterns[static_cast<size_t>(state.editor.currentPattern)].rows.size(),
                     state.doc.song->numChannels, state.editor.currentPattern};
    };
    struct Case {
        const char* what;
        const char* label;
        std::function<void(Song&, AppState&)> setup;
        bool enabled;
        const char* tooltip;  // nullptr: none expected
    };
    // channels(n) resizes every row of every pattern to n cells along with numChannels, so the
    // setup gives a consistent n-channel song.
    auto none = [](Song&, AppState&) {};
    auto channels = [](int n) {
        return [n](Song& s, AppState&) {
            s.numChannels = static_cast<uint8_t>(n);
            for (Pattern& p : s.patterns)
                for (PatternRow& r : p.rows) r.cells.resize(static_cast<size_t>(n));
        };
    };
    // The rule texts are matched exactly, line break included, against the rendered tooltip text.
    const char* deleteRule =
        "Only the LAST pattern can be deleted, and only if it's not\nused in the order list (avoids renumbering the "
        "whole list).";
    const char* removeRule =
        "Can only remove the LAST channel, and only if it's empty\nacross all patterns (avoids silently discarding "
        "data).";
    const Case cases[] = {
        {"new pattern", "New pattern", none, true, nullptr},
        {"duplicate pattern", "Duplicate pattern", none, true, nullptr},
        {"delete the only pattern", "Delete pattern", none, false, deleteRule},
        {"delete an unused last pattern", "Delete pattern",
         [](Song& s, AppState& a) {
             // Pattern 1 is a copy of pattern 0, and the current pattern is set to the new last
             // one.
             s.patterns.push_back(s.patterns[0]);
             a.editor.currentPattern = 1;
         },
         true, nullptr},
        {"delete a pattern that is not the last", "Delete pattern",
         [](Song& s, AppState& a) {
             s.patterns.push_back(s.patterns[0]);
             a.editor.currentPattern = 0;
             // The order list names only pattern 1, so pattern 0 is both unused and not last. The
             // button must still refuse, because only the last pattern qualifies.
             s.orders = {1};
         },
         false, deleteRule},
        {"delete a last pattern in the order list", "Delete pattern",
         [](Song& s, AppState& a) {
             s.patterns.push_back(s.patterns[0]);
             // Pattern 1 is last but appears in the order list, so deleting it must be refused.
             s.orders = {0, 0, 1};
             a.editor.currentPattern = 1;
         },
         false, deleteRule},
        {"add a 16th channel", "+##addch", channels(15), true, nullptr},
        {"add a 17th channel", "+##addch", channels(16), false, "Maximum 16 channels."},
        {"remove an empty last channel", "-##removech", channels(2), true, nullptr},
        {"remove the only channel", "-##removech", channels(1), false, removeRule},
        {"remove a last channel holding an effect", "-##removech",
         [](Song& s, AppState&) {
             // The data is placed in the second pattern, not the current one. The effect command F
             // with parameter 0 and no note still counts as data in channel 3, the last of four.
             s.patterns.push_back(s.patterns[0]);
             s.patterns[1].rows[40].cells[3] = C(0, 0, 0xF, 0);
         },
         false, removeRule},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh new song and installs its edited copy through UseSong, so
        // cases do not build on one another.
        NewSongIntoState(state);
        Song song = *state.doc.song;
        c.setup(song, state);
        // The current pattern chosen by the setup is saved before UseSong and written back after
        // it, so whatever UseSong's redraw does to it, the case's choice holds.
        const int current = state.editor.currentPattern;
        UseSong(song);
        state.editor.currentPattern = current;
        ui.Frame(draw);
        // The tooltip is read over the button whether it is enabled or not. A refused button shows
        // its rule when hovered.
        const std::string text = TooltipOver(Id(c.label));
        if (c.tooltip != nullptr) {
            EXPECT_NE(text.find(c.tooltip), std::string::npos) << c.what << ": tooltip";
        }
        // No other rule's text may appear. This catches a button showing another button's tooltip,
        // and an enabled button showing any rule.
        for (const char* rule : {deleteRule, removeRule, "Maximum 16 channels."}) {
            if (c.tooltip == nullptr || std::string(c.tooltip) != rule) {
                EXPECT_EQ(text.find(rule), std::string::npos) << c.what << ": no tooltip " << rule;
            }
        }
        const Shape before = shape();
        ui.Activate(Id(c.label), draw);
        const Shape after = shape();
        const bool changed = before.patterns != after.patterns || before.rows != after.rows ||
                             before.channels != after.channels || before.current != after.current;
        // An enabled button must change the shape, mark the song changed and record exactly one
        // undo step. A refused one must do none of these.
        EXPECT_EQ(changed, c.enabled) << c.what;
        EXPECT_EQ(state.doc.dirty, c.enabled) << c.what;
        EXPECT_EQ(state.doc.history.undo.size(), c.enabled ? 1u : 0u) << c.what << ": one undo step";
    }
}

// Each step changes channel 3, the last one, through a different path: typing, undo, redo, delete,
// paste, PushUndo, loading and replacing a pattern. The tooltip must follow every path.
TEST_F(PatternEditorTest, RemoveChannelRuleFollowsEveryKindOfEdit) {
    const char* rule = "Can only remove the LAST channel, and only if it's empty";
    // The last channel is removable exactly when the rule's tooltip is absent over the remove
    // button.
    auto removable = [&] { return TooltipOver(Id("-##removech")).find(rule) == std::string::npos; };
    // key() returns a step that focuses the editor before pressing, since the steps before it may
    // have moved focus with their clicks.
    auto key = [&](ImGuiKey k, ImGuiKeyChord mods = 0) {
        return [this, k, mods] {
            Focus();
            Press(k, mods);
        };
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        bool removable;
    };
    const Step steps[] = {
        {"a new song", [] {}, true},
        {"a note in the last channel",
         [&] {
             PlaceCursor(20, 3, 0);
             // Z writes a note into channel 3 at row 20, so the last channel holds data.
             key(ImGuiKey_Z)();
         },
         false},
        {"undo", key(ImGuiKey_Z, ImGuiMod_Ctrl), true},
        {"redo", key(ImGuiKey_Y, ImGuiMod_Ctrl), false},
        {"delete",
         [&] {
             PlaceCursor(20, 3, 0);
             key(ImGuiKey_Delete)();
         },
         true},
        {"an effect digit in another pattern",
         [&] {
             // The new pattern becomes current, so the digit goes into pattern 1 and pattern 0
             // stays empty.
             ui.Activate(Id("New pattern"), draw);
             // Field 2 is the effect field. Row 63 is the last row, the one Ctrl+Backspace then
             // removes.
             PlaceCursor(63, 3, 2);
             key(ImGuiKey_7)();
         },
         false},
        {"removing that row", [&] { key(ImGuiKey_Backspace, ImGuiMod_Ctrl)(); }, true},
        {"a paste reaching the last channel",
         [&] {
             PlaceCursor(2, 1, 0);
             // Q puts a note into channel 1, row 2.
             key(ImGuiKey_Q)();
             state.editor.cursorRow = 2;
             state.editor.selectionActive = true;
             state.editor.selectionAnchorRow = 2;
             // With the anchor on channel 0 and the cursor on channel 1, the copied block is row 2
             // across channels 0..1.
             state.editor.selectionAnchorChannel = 0;
             key(ImGuiKey_C, ImGuiMod_Ctrl)();
             // Pasting the two-channel block at channel 2 writes channels 2 and 3, so the empty
             // cell from channel 0 and the note from channel 1 land in the last channel.
             PlaceCursor(30, 2, 0);
             state.editor.selectionActive = false;
             key(ImGuiKey_V, ImGuiMod_Ctrl)();
         },
         false},
        {"undo of the paste", key(ImGuiKey_Z, ImGuiMod_Ctrl), true},
        {"an edit with a full undo history",
         [&] {
             // More than 200 steps are pushed for channel 0 first. The final push names channel 3,
             // and the rule must see that change too.
             for (int i = 0; i < 205; ++i)
                 PushUndo(state, {CellChange{0, i % 64, 0, C(static_cast<uint8_t>(1 + i % 90))}});
             ui.Frame(draw);
             PushUndo(state, {CellChange{0, 5, 3, C(0, 0, 0, 1)}});
         },
         false},
        {"a loaded song without data there", [&] { UseSong(SongWithPatterns(2, 64)); }, true},
        {"a wider song", [&] { ui.Activate(Id("+##addch"), draw); }, true},
        {"a pattern replaced in place",
         [&] {
             Pattern replacement = state.doc.song->patterns[0];
             // cells[4] is the fifth channel, which exists only because the step before added it.
             // The swap inside EditSong therefore puts data into the new last channel.
             replacement.rows[9].cells[4] = C(1);
             EditSong(state, "Load pattern", [&] { state.doc.song->patterns[0].rows.swap(replacement.rows); });
         },
         false},
    };
    // The steps run in order against one song, and each one's expectation depends on the edits
    // made before it.
    for (const Step& s : steps) {
        s.act();
        ui.Frame(draw);
        EXPECT_EQ(removable(), s.removable) << s.what;
    }
}

TEST_F(PatternEditorTest, RowButtonsWorkAtTheCursorAndTheCursorStaysInRange) {
    // Deleting the last row keeps the pattern at 64 rows: an empty row is appended, and the cursor
    // stays on row 63 instead of leaving the pattern.
    At(63, 0) = C(5);
    PlaceCursor(63, 0, 0);
    ui.Activate(Id("Delete row"), draw);
    EXPECT_EQ(Rows(), 64);
    EXPECT_EQ(At(63, 0).note, 0) << "an empty row comes in at the end";
    EXPECT_EQ(state.editor.cursorRow, 63);
    PlaceCursor(10, 0, 0);
    At(10, 0) = C(9);
    // Inserting at row 10 pushes row 10's note down to row 11 and keeps 64 rows, so the old last
    // row is dropped.
    ui.Activate(Id("Insert row"), draw);
    EXPECT_EQ(Rows(), 64);
    EXPECT_EQ(At(11, 0).note, 9);
    EXPECT_EQ(At(10, 0).note, 0);

    // New and duplicate patterns show the new one.
    At(1, 1) = C(30);
    // Duplicate pattern copies the current pattern's data, including the note in channel 1, row 1,
    // and shows the copy.
    ui.Activate(Id("Duplicate pattern"), draw);
    EXPECT_EQ(state.editor.currentPattern, 1);
    EXPECT_EQ(At(1, 1, 1).note, 30);
    ui.Activate(Id("New pattern"), draw);
    EXPECT_EQ(state.editor.currentPattern, 2);
    EXPECT_EQ(Rows(2), 64);
    // The new pattern 2 is last and unused, so it can be deleted, and the editor falls back to
    // pattern 1.
    ui.Activate(Id("Delete pattern"), draw);
    EXPECT_EQ(state.editor.currentPattern, 1);
    EXPECT_EQ(state.doc.song->patterns.size(), 2u);
}

TEST_F(PatternEditorTest, ChannelButtonsRebuildTheEngineAndClampTheCursor) {
    // The cursor is on the last of four channels. After one is added and the new channel 4
    // removed, the cursor is clamped from 4 to 3 and the engine is rebuilt to match the channel
    // count.
    state.editor.cursorChannel = 3;
    ui.Activate(Id("+##addch"), draw);
    EXPECT_EQ(state.doc.song->numChannels, 5);
    EXPECT_EQ(state.engine->ChannelCount(), 5);
    EXPECT_TRUE(Shows("Channels: 5"));
    state.editor.cursorChannel = 4;
    ui.Activate(Id("-##removech"), draw);
    EXPECT_EQ(state.doc.song->numChannels, 4);
    EXPECT_EQ(state.editor.cursorChannel, 3);
    EXPECT_EQ(state.engine->ChannelCount(), 4);
}

// ---------------------------------------------------------------------------
// Channel headers

TEST_F(PatternEditorTest, MuteAndSoloToggleTheEngineAndExplainThemselves) {
    struct Case {
        const char* label;
        // A pointer to a const TrackerEngine query, so one loop checks both mute and solo.
        bool (TrackerEngine::*query)(int) const;
        const char* tooltip;
    };
    const Case cases[] = {{"M", &TrackerEngine::IsChannelMuted, "Mute channel %d"},
                          {"S", &TrackerEngine::IsChannelSolo, "Solo channel %d"}};
    // The header buttons are drawn in the grid's child window, so their tooltips are looked up
    // there.
    const std::string grid = HeadlessImGui::ChildWindowName(kPanel, "pattern");
    for (const Case& c : cases) {
        // Channel 0 is clicked first and stays on while channel 2 is clicked. Only channels other
        // than 0 and the clicked one must be off.
        for (int channel : {0, 2}) {
            ui.Activate(GridId(channel, c.label), draw);
            EXPECT_TRUE((state.engine.get()->*c.query)(channel)) << c.label << channel;
            for (int other = 0; other < 4; ++other) {
                if (other != channel && other != 0) {
                    EXPECT_FALSE((state.engine.get()->*c.query)(other));
                }
            }
            char tip[32];
            // Tooltips number channels from 1, so channel index 2 gives "channel 3".
            std::snprintf(tip, sizeof(tip), c.tooltip, channel + 1);
            EXPECT_NE(TooltipOver(GridId(channel, c.label), grid.c_str()).find(tip), std::string::npos) << tip;
        }
        ui.Activate(GridId(0, c.label), draw);
        EXPECT_FALSE((state.engine.get()->*c.query)(0)) << c.label << ": a second click toggles back";
    }
    // Mute and solo change only the engine, not the song.
    EXPECT_FALSE(state.doc.dirty);

    // Without an engine the buttons are drawn and do nothing.
    state.engine.reset();
    ui.Activate(GridId(1, "M"), draw);
    ui.Activate(GridId(1, "S"), draw);
    EXPECT_TRUE(Shows("Ch2"));
}

TEST_F(PatternEditorTest, ShiftButtonsMoveOneChannelByARowInOneStep) {
    // Channels 1 and 2 hold notes 1..64 down their rows, so each shift is visible as an offset of
    // one.
    for (int r = 0; r < 64; ++r) {
        At(r, 1) = C(static_cast<uint8_t>(r + 1));
        At(r, 2) = C(static_cast<uint8_t>(r + 1));
    }
    const std::string grid = HeadlessImGui::ChildWindowName(kPanel, "pattern");
    // Shifting down leaves row 0 empty and drops the old row 63, so row 63 then holds 63, the note
    // that was on row 62.
    ui.Activate(GridId(1, "v##Shiftv"), draw);
    EXPECT_EQ(At(0, 1).note, 0);
    EXPECT_EQ(At(1, 1).note, 1);
    EXPECT_EQ(At(63, 1).note, 63);
    EXPECT_EQ(At(0, 2).note, 1) << "other channels stay";
    ASSERT_EQ(state.doc.history.undo.size(), 1u);
    // Shifting up moves row 1's note 2 to row 0 and leaves row 63 empty.
    ui.Activate(GridId(2, "^##Shift^"), draw);
    EXPECT_EQ(At(0, 2).note, 2);
    EXPECT_EQ(At(63, 2).note, 0);
    // Each click is one undo step, whatever the number of rows it moves.
    EXPECT_EQ(state.doc.history.undo.size(), 2u);
    EXPECT_NE(TooltipOver(GridId(2, "^##Shift^"), grid.c_str())
                  .find("Shift this channel's data up by one row (this pattern)"),
              std::string::npos);
    EXPECT_NE(TooltipOver(GridId(2, "v##Shiftv"), grid.c_str())
                  .find("Shift this channel's data down by one row (this pattern)"),
              std::string::npos);
}

// ---------------------------------------------------------------------------
// The song lock

TEST_F(PatternEditorTest, EditsWithAnAudioOutputReleaseTheSongLock) {
    // The backend is never started here. It only holds the engine pointer and the mutex whose
    // state each edit is checked against.
    AudioBackend audio;
    state.audio = &audio;
    enginetest::SongBuilder b;
    b.Instrument(1, enginetest::MakeSample({100, 200, 300, 400}, 40, 3)).Set(0, 2, 0, C(37, 1));
    UseSong(b.Build());  // the engine is attached to the output
    // UseSong rebuilt the engine, and the new engine must be the one attached to the output.
    ASSERT_EQ(audio.engine, state.engine.get());
    Focus();
    // try_lock succeeds only when no one holds the mutex, and the lock is released again straight
    // away so the check changes nothing.
    auto lockIsFree = [&] {
        const bool free = audio.mutex.try_lock();
        if (free) audio.mutex.unlock();
        return free;
    };
    // The note field is measured before any step, while row 2 still holds its note, so the click
    // step has a fixed target.
    const ImRect note = FieldRect(2, 0, 0);
    struct Step {
        const char* what;
        std::function<void()> act;
        std::function<bool()> done;
    };
    const Step steps[] = {
        {"mute", [&] { ui.Activate(GridId(1, "M"), draw); }, [&] { return state.engine->IsChannelMuted(1); }},
        {"solo", [&] { ui.Activate(GridId(2, "S"), draw); }, [&] { return state.engine->IsChannelSolo(2); }},
        {"preview by click", [&] { ui.Click(note.GetCenter(), draw); },
         [&] { return state.engine->InspectPreview().active; }},
        {"note entry",
         [&] {
             PlaceCursor(5, 3, 0);
             Press(ImGuiKey_Z);
         },
         [&] { return At(5, 3).note == 49; }},
        {"undo", [&] { Press(ImGuiKey_Z, ImGuiMod_Ctrl); }, [&] { return At(5, 3).note == 0; }},
        {"insert row", [&] { ui.Activate(Id("Insert row"), draw); },
         [&] { return state.doc.history.undo.back().what == "Insert row"; }},
        {"delete row key", [&] { Press(ImGuiKey_Backspace, ImGuiMod_Ctrl); },
         [&] { return state.doc.history.undo.back().what == "Delete row"; }},
        {"shift a channel", [&] { ui.Activate(GridId(0, "v##Shiftv"), draw); }, [&] { return At(3, 0).note == 37; }},
        {"add a channel", [&] { ui.Activate(Id("+##addch"), draw); },
         [&] { return state.doc.song->numChannels == 5 && audio.engine == state.engine.get(); }},
        {"new pattern", [&] { ui.Activate(Id("New pattern"), draw); },
         [&] { return state.doc.song->patterns.size() == 2u; }},
    };
    // Every step must reach its result and leave the mutex unlocked. A lock held on after an edit
    // makes try_lock fail.
    for (const Step& s : steps) {
        s.act();
        EXPECT_TRUE(s.done()) << s.what;
        EXPECT_TRUE(lockIsFree()) << s.what;
    }
    // The engine is detached and the pointer cleared before the local backend goes out of scope,
    // since `state` belongs to the fixture and outlives it.
    audio.SetEngine(nullptr);
    state.audio = nullptr;
}

// ---------------------------------------------------------------------------
// Mouse

TEST_F(PatternEditorTest, ClickingAFieldMovesTheCursorThereAndEndsTheSelection) {
    struct Case {
        int row, channel, field;
    };
    // The cases cover all four fields, channels 0..3 and row 0. The cursor is moved away and a
    // selection switched on before each click, so the click has to change both.
    const Case cases[] = {{3, 0, 0}, {7, 2, 1}, {12, 3, 2}, {0, 1, 3}, {20, 0, 3}};
    for (const Case& c : cases) {
        const ImRect rect = FieldRect(c.row, c.channel, c.field);
        ASSERT_GT(rect.GetWidth(), 0.0f);
        PlaceCursor(40, 1, 0);
        state.editor.selectionActive = true;
        ui.Click(rect.GetCenter(), draw);
        EXPECT_EQ(state.editor.cursorRow, c.row);
        EXPECT_EQ(state.editor.cursorChannel, c.channel);
        EXPECT_EQ(static_cast<int>(state.editor.cursorField), c.field);
        EXPECT_FALSE(state.editor.selectionActive);
    }
    // Clicks move the cursor only and never edit the song.
    EXPECT_FALSE(state.doc.dirty);
}

TEST_F(PatternEditorTest, ClickingAFieldGivesTheEditorTheKeyboard) {
    // Another window has the focus, as after using any other panel.
    const std::function<void()> editor = draw;
    // Each frame draws a second window at the origin before the editor, so the focus can be put
    // somewhere other than the pattern editor.
    std::function<void()> withOther = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
        ImGui::Begin("Other panel");
        ImGui::TextUnformatted("elsewhere");
        ImGui::End();
        editor();
    };
    // The first frame creates the other window, so SetWindowFocus can find it by name.
    ui.Frame(withOther);
    ImGui::SetWindowFocus("Other panel");
    ui.Frame(withOther);
    // The field is measured and the focus is then given back to the other window, so the click
    // starts with the editor unfocused.
    const ImRect rect = FieldRect(9, 2, 0);
    ASSERT_GT(rect.GetWidth(), 0.0f);
    ImGui::SetWindowFocus("Other panel");
    ui.Frame(withOther);
    ui.Click(rect.GetCenter(), withOther);
    EXPECT_EQ(state.editor.cursorRow, 9);
    EXPECT_EQ(state.editor.cursorChannel, 2);
    // From here on Press draws the other window too, so the focus that the click gave the editor
    // must survive frames in which both windows exist.
    draw = withOther;
    Press(ImGuiKey_Z);
    // Z writes 49, which FormatCell's rule shows as C-4.
    EXPECT_EQ(At(9, 2).note, 4 * 12 + 1);
}

TEST_F(PatternEditorTest, DraggingFromAFieldDoesNotMoveThePanel) {
    const ImRect field = FieldRect(6, 1, 2);
    const ImVec2 before = ImGui::FindWindowByName(kPanel)->Pos;
    ImGuiIO& io = ImGui::GetIO();
    ui.MoveMouse(field.GetCenter(), draw);
    io.AddMouseButtonEvent(0, true);
    ui.Frame(draw);
    for (int i = 1; i <= 5; ++i)
        ui.MoveMouse(ImVec2(field.GetCenter().x - 20.0f * i, field.GetCenter().y + 10.0f * i), draw);
    io.AddMouseButtonEvent(0, false);
    ui.Frames(2, draw);
    const ImVec2 after = ImGui::FindWindowByName(kPanel)->Pos;
    // The panel's position must be unchanged. The drag still leaves the cursor on the field where
    // it started, row 6 and field 2, the effect.
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(state.editor.cursorRow, 6);
    EXPECT_EQ(state.editor.cursorField, CellField::Effect);
}

TEST_F(PatternEditorTest, ClickingANotePreviewsItWithTheCellsOrTheCurrentInstrument) {
    enginetest::SongBuilder b;
    b.Instrument(1, enginetest::MakeSample({100, 200, 300, 400}, 40, 3))
        .Instrument(2, enginetest::MakeSample({1, 2, 3, 4}, 64, -2))
        .Set(0, 1, 0, C(37, 2))
        .Set(0, 2, 0, C(40))
        .Set(0, 3, 0, C(kNoteOff, 1))
        .Set(0, 4, 0, C(0, 2))
        .Set(0, 5, 0, C(37, 9))
        .Set(0, 6, 0, C(0, 0, 0xC, 0x10))
        .Set(0, 7, 0, C(37, 40));
    UseSong(b.Build());
    Focus();
    // Instrument 1 is used where a cell plays a note but names no instrument.
    state.editor.currentInstrument = 1;
    const Song& song = *state.doc.song;
    struct Case {
        int row, field;
        // Instrument n is instruments[n - 1], so the cell's instrument 2 maps to instruments[1].
        const Sample* sample;  // nullptr: no preview
        int note;
    };
    const Case cases[] = {
        {1, 0, &song.instruments[1].samples[0], 37},  // the cell's instrument
        {2, 0, &song.instruments[0].samples[0], 40},  // the current instrument
        {3, 0, nullptr, 0},                           // note-off
        {4, 0, &song.instruments[1].samples[0], 0},   // no note, instrument only
        {5, 0, nullptr, 0},                           // an empty slot
        {6, 0, &song.instruments[0].samples[0], 0},   // effect only: not empty
        {7, 0, nullptr, 0},                           // beyond the instrument list
        {8, 0, nullptr, 0},                           // an empty cell
        {1, 1, nullptr, 0},                           // not the note field
    };
    for (const Case& c : cases) {
        const ImRect rect = FieldRect(c.row, 0, c.field);
        // The preview is stopped before each click, so an active voice afterwards comes from this
        // click alone.
        state.engine->StopPreview();
        ui.Click(rect.GetCenter(), draw);
        const Voice& voice = state.engine->InspectPreview();
        const std::string what = "row " + std::to_string(c.row) + " field " + std::to_string(c.field);
        EXPECT_EQ(state.editor.cursorRow, c.row) << what;
        if (c.sample == nullptr) {
            EXPECT_FALSE(voice.active) << what;
            continue;
        }
        EXPECT_EQ(voice.sample, c.sample) << what;
        EXPECT_TRUE(voice.active) << what;
        // The expected step is the constant divided by twice the note's period, per 44100 output
        // samples. Note 0 has period 0 and gives step 0, as in the instrument-only and effect-only
        // rows.
        const int period = amiga::NoteToPeriod(static_cast<uint8_t>(c.note), c.sample->finetune);
        EXPECT_EQ(voice.step, period > 0 ? 7093789.2 / (2.0 * period) / 44100 : 0.0) << what;
        EXPECT_EQ(voice.volume, c.sample->volume) << what;
    }
    EXPECT_FALSE(state.doc.dirty);
}

TEST_F(PatternEditorTest, InstrumentFieldTooltipNamesTheSample) {
    enginetest::SongBuilder b;
    b.Instrument(1, enginetest::MakeSample({1, 2}));
    b.song().instruments[0].samples[0].name = "bass drum";
    b.Instrument(2, enginetest::MakeSample({1, 2}));
    b.song().instruments[1].samples[0].name.clear();
    b.song().instruments[2].samples.clear();
    b.Set(0, 1, 0, C(37, 1)).Set(0, 2, 0, C(0, 2)).Set(0, 3, 0, C(0, 3)).Set(0, 4, 0, C(0, 45));
    b.Set(0, 5, 0, C(37));
    UseSong(b.Build());
    Focus();
    struct Case {
        int row;
        const char* tooltip;  // nullptr: no instrument tooltip
    };
    const Case cases[] = {{1, "Instrument 1: bass drum"},
                          {2, "Instrument 2: (unnamed)"},
                          {3, "Instrument 3: (empty slot)"},
                          {4, "Instrument 45: (empty slot)"},
                          {5, nullptr},
                          {6, nullptr}};
    for (const Case& c : cases) {
        // Field 1 is the instrument field, and its tooltip is read by hovering its centre.
        const ImRect rect = FieldRect(c.row, 0, 1);
        Hover(rect.GetCenter());
        const std::string text = RenderedText();
        if (c.tooltip != nullptr) {
            EXPECT_NE(text.find(c.tooltip), std::string::npos) << c.row;
        } else {
            // Rows without an instrument number, whether a note alone or an empty cell, must show
            // no "Instrument <digit>" text at all.
            EXPECT_FALSE(HasInstrumentTooltip(text)) << c.row;
        }
    }
}

TEST_F(PatternEditorTest, HeaderCoversRowsScrolledBeneathIt) {
    MeasureGrid();
    PlaceCursor(40, 0, 0);
    // Placing the cursor at row 40 scrolls the grid first. SetScrollY below then sets the exact
    // offset.
    ui.Frames(3, draw);
    // Row 10 half hidden under the frozen header: a click on an empty spot
    // of the header just above the rows must not reach it.
    ImGui::SetScrollY(GridWindow(), 10.5f * rowHeight);
    ui.Frames(2, draw);
    ASSERT_NEAR(GridScroll(), 10.5f * rowHeight, 0.5f);
    ImGuiTable* table = ImGui::TableFindByID(HeadlessImGui::ItemId(kPanel, {"pattern"}));
    ASSERT_NE(table, nullptr);
    // x lies 6 px inside the right edge of channel 0's column: inside the parameter field of the
    // rows, and right of the header's buttons.
    const float x = table->Columns[1].MaxX - 6.0f;  // right of the header's buttons and meter
    // rowsTop was measured at scroll 0. The header is frozen, so the bottom of the header, padding
    // included, is at the same screen height after scrolling.
    const float headerBottom = rowsTop - ImGui::GetStyle().CellPadding.y;
    // A click 3 px above the header's bottom lands on the header, which covers the row below it,
    // so the cursor stays on row 40.
    ui.Click(ImVec2(x, headerBottom - 3.0f), draw);
    EXPECT_EQ(state.editor.cursorRow, 40);
    // 3 px below it is the visible half of row 10, so the click moves the cursor there, onto the
    // parameter field under x.
    ui.Click(ImVec2(x, headerBottom + 3.0f), draw);
    EXPECT_EQ(state.editor.cursorRow, 10) << "the visible half of the row takes the click";
    EXPECT_EQ(state.editor.cursorField, CellField::Param);
    EXPECT_TRUE(state.doc.history.undo.empty());
}

// ---------------------------------------------------------------------------
// Selection and cursor display

TEST_F(PatternEditorTest, SelectionAndCursorAreDrawnWhereTheyAre) {
    EXPECT_EQ(DrawnRects(kCursorColour).size(), 1u);
    EXPECT_TRUE(DrawnRects(kSelectionColour).empty());
    // The anchor (row 4, channel 1) lies below and left of the cursor (row 2, channel 3). The
    // selection spans rows 2..4 and channels 1..3 whichever corner is the anchor, which is 3 × 3 =
    // 9 cell rectangles.
    state.editor.selectionActive = true;
    state.editor.selectionAnchorRow = 4;
    state.editor.selectionAnchorChannel = 1;
    PlaceCursor(2, 3, 0);
    ui.Frames(2, draw);
    EXPECT_EQ(DrawnRects(kSelectionColour).size(), 9u) << "rows 2..4 by channels 1..3";
    Unfocus();
    ui.Frame(draw);
    // Without focus the cursor highlight is not drawn, but the selection stays visible.
    EXPECT_TRUE(DrawnRects(kCursorColour).empty()) << "no cursor while the editor is not focused";
    EXPECT_EQ(DrawnRects(kSelectionColour).size(), 9u);
}

// The cursor's row is a bar across every channel, as trackers draw their
// edit line, with the keyboard in the editor or elsewhere (the cursor's
// field alone was drawn, and only with the keyboard here: in a full pattern
// the row a note goes to was hard to find).
TEST_F(PatternEditorTest, TheCursorsRowIsABarAcrossTheChannels) {
    const ImU32 bar = PatternColoursFor(state.view.colorTheme).cursorRow;
    // Highlighting every 4th row makes rows 0 and 8 highlighted rows and row 5 a plain one. The
    // bar must be one rectangle on both kinds.
    state.view.rowHighlight = 4;
    for (const int row : {5, 8, 0}) {
        PlaceCursor(row, 2, 1);
        Focus();
        ui.Frames(2, draw);
        const std::vector<ImRect> cursor = DrawnRects(kCursorColour);
        std::vector<ImRect> rows = DrawnRects(bar);
        ASSERT_EQ(cursor.size(), 1u);
        ASSERT_EQ(rows.size(), 1u) << "row " << row;
        // The bar encloses the cursor highlight vertically and runs from before channel 0's note
        // field to past channel 3's parameter.
        EXPECT_LE(rows[0].Min.y, cursor[0].Min.y) << "row " << row;
        EXPECT_GE(rows[0].Max.y, cursor[0].Max.y) << "row " << row;
        EXPECT_LT(rows[0].Min.x, FieldRect(row, 0, 0).Min.x) << "from the first channel";
        EXPECT_GT(rows[0].Max.x, FieldRect(row, 3, 3).Max.x) << "to the last";
        Unfocus();
        ui.Frames(2, draw);
        rows = DrawnRects(bar);
        ASSERT_EQ(rows.size(), 1u) << "row " << row << ", the keyboard elsewhere";
        // With the editor unfocused there is no cursor highlight, but the bar stays on the same
        // row, matched by its centre height.
        EXPECT_NEAR(rows[0].GetCenter().y, cursor[0].GetCenter().y, 1.0f);
    }
}

// ---------------------------------------------------------------------------
// Following playback

TEST_F(PatternEditorTest, FollowsPlaybackOnlyWhileNotFocused) {
    enginetest::SongBuilder b(4, 3, 64);
    // Orders 0..3 play patterns 2, 0, 1 and 2.
    b.Orders({2, 0, 1, 2});
    UseSong(b.Build());
    TrackerEngine& engine = *state.engine;
    Unfocus();
    // With -1 as the last followed order, the first frame counts order 0 as a new position and
    // shows its pattern, 2.
    state.editor.lastFollowedOrder = -1;
    ui.Frame(draw);
    EXPECT_EQ(state.editor.currentPattern, 2) << "a new song follows the first position";
    struct Step {
        bool focused;
        int order;
        int expectedPattern;
    };
    // The trace: order 0 shows pattern 2, order 2 shows pattern 1, then order 1 while focused
    // keeps pattern 1. The same order again unfocused still keeps 1, because the change was
    // already consumed. Order 3 shows pattern 2, order 9 (beyond the 4-entry list) keeps 2, and
    // order 1 finally shows pattern 0.
    const Step steps[] = {
        {false, 0, 2}, {false, 2, 1}, {true, 1, 1},  // focused: the change is consumed
        {false, 1, 1},                               // and not caught up on later
        {false, 3, 2}, {false, 9, 2},                // a position outside the list switches nothing
        {false, 1, 0},
    };
    for (const Step& s : steps) {
        if (s.focused) {
            Focus();
        } else {
            Unfocus();
        }
        // The focus change is drawn before the engine moves, so the editor sees the new position
        // with the focus already in place.
        ui.Frame(draw);
        PlayAt(*state.doc.song, engine, s.order, 0);
        ui.Frame(draw);
        EXPECT_EQ(state.editor.currentPattern, s.expectedPattern) << "order " << s.order;
        // The last followed order is recorded for every position, including those that switched
        // nothing.
        EXPECT_EQ(state.editor.lastFollowedOrder, s.order);
    }
}

TEST_F(PatternEditorTest, PlayingRowIsCentredWhileNotFocusedOnly) {
    MeasureGrid();
    const ImGuiWindow* grid = GridWindow();
    // The middle of the rows area, between the rows' top (less 2 px) and the grid's bottom edge.
    const float middle = 0.5f * (rowsTop - 2.0f + grid->InnerRect.Max.y);
    TrackerEngine& engine = *state.engine;
    Unfocus();
    for (int row : {40, 50, 30, 63}) {
        PlayAt(*state.doc.song, engine, 0, row);
        ui.Frames(3, draw);
        const std::vector<ImRect> playing = DrawnRects(kPlayingColour);
        ASSERT_EQ(playing.size(), 1u) << row;
        const float maxScroll = grid->ScrollMax.y;
        // Near the end of the pattern the grid cannot scroll further. There the playing row may be
        // drawn below the middle, but never more than a row above it.
        if (GridScroll() < maxScroll - 0.5f) {
            EXPECT_NEAR(playing[0].GetCenter().y, middle, rowHeight) << row;
        } else {
            EXPECT_GT(playing[0].GetCenter().y, middle - rowHeight) << row << ": scrolled as far as it goes";
        }
    }
    // Focused: the playing row is shown but not scrolled to.
    PlayAt(*state.doc.song, engine, 0, 5);
    Focus();
    ui.Frames(3, draw);
    const float scroll = GridScroll();
    PlayAt(*state.doc.song, engine, 0, 55);
    ui.Frames(3, draw);
    EXPECT_EQ(GridScroll(), scroll);
    // Not the shown pattern: no playing row.
    state.doc.song->patterns.push_back(state.doc.song->patterns[0]);
    state.editor.currentPattern = 1;
    ui.Frames(2, draw);
    EXPECT_TRUE(DrawnRects(kPlayingColour).empty());
}

// ---------------------------------------------------------------------------
// Keeping the keyboard cursor in view

TEST_F(PatternEditorTest, CursorMovesScrollJustEnoughToStayInView) {
    MeasureGrid();
    // Down through the whole pattern: once the cursor passes the bottom
    // edge, each step scrolls by exactly one row.
    float lastScroll = 0.0f;
    for (int row = 1; row < 64; ++row) {
        Press(ImGuiKey_DownArrow);
        ui.Frame(draw);
        ExpectCursorInView("down to " + std::to_string(row));
        // The first step may show the rest of a row that was half in view.
        const float scroll = GridScroll();
        // Only the first scroll is checked against an upper bound, since it may first show the
        // rest of a partly visible row.
        if (lastScroll == 0.0f) {
            EXPECT_LE(scroll, rowHeight + 0.5f) << row;
        } else {
            EXPECT_NEAR(scroll - lastScroll, rowHeight, 0.5f) << row;
        }
        lastScroll = scroll;
    }
    // If all 64 rows fit in the view, nothing ever scrolled and the checks above prove nothing.
    ASSERT_GT(lastScroll, 0.0f) << "the 64 rows must not all fit for this test";
    // Back up: nothing scrolls until the cursor reaches the top edge.
    PressTimes(ImGuiKey_UpArrow, 5);
    EXPECT_EQ(GridScroll(), lastScroll);
    struct Move {
        ImGuiKey key;
        ImGuiKeyChord mods;
    };
    state.view.rowHighlight = 16;  // pages of 16 rows
    // With pages of 16 rows from row 58: three up give 42, 26 and 10, three down give 26, 42 and
    // 58, and four up give 42, 26, 10 and then 0, clamped at the top.
    const Move moves[] = {{ImGuiKey_PageUp, 0},   {ImGuiKey_PageUp, 0},   {ImGuiKey_PageUp, 0}, {ImGuiKey_PageDown, 0},
                          {ImGuiKey_PageDown, 0}, {ImGuiKey_PageDown, 0}, {ImGuiKey_PageUp, 0}, {ImGuiKey_PageUp, 0},
                          {ImGuiKey_PageUp, 0},   {ImGuiKey_PageUp, 0}};
    for (const Move& m : moves) {
        Press(m.key, m.mods);
        ui.Frame(draw);
        ExpectCursorInView(ImGui::GetKeyName(m.key) + std::string(" to ") + std::to_string(state.editor.cursorRow));
    }
    EXPECT_EQ(state.editor.cursorRow, 0);
    EXPECT_EQ(GridScroll(), 0.0f);
}

TEST_F(PatternEditorTest, EntryUndoAndClicksBringTheCursorBack) {
    MeasureGrid();
    // With an edit step of 16, each Z writes at the cursor and moves 16 rows on: notes land on
    // rows 0, 16 and 32, leaving the cursor on 48.
    state.editor.editStep = 16;
    for (int i = 0; i < 3; ++i) {
        Press(ImGuiKey_Z);
        ui.Frame(draw);
        ExpectCursorInView("entry with edit step, press " + std::to_string(i));
    }
    EXPECT_EQ(state.editor.cursorRow, 48);
    state.view.rowHighlight = 16;  // pages of 16 rows
    PressTimes(ImGuiKey_PageUp, 3);
    EXPECT_EQ(state.editor.cursorRow, 0);
    // Undo moves the cursor to the undone cell at row 32.
    Press(ImGuiKey_Z, ImGuiMod_Ctrl);
    ui.Frame(draw);
    EXPECT_EQ(state.editor.cursorRow, 32);
    ExpectCursorInView("undo");
    // Redo of row 32 and undo of row 16 and 0 as well.
    Press(ImGuiKey_Z, ImGuiMod_Ctrl);
    Press(ImGuiKey_Z, ImGuiMod_Ctrl);
    ui.Frame(draw);
    // After the later undos the cursor is on row 0, the first entry, and the view has to follow it
    // back up.
    EXPECT_EQ(state.editor.cursorRow, 0);
    ExpectCursorInView("undo to the top");
}

TEST_F(PatternEditorTest, WheelScrollingIsLeftAloneUntilTheCursorMoves) {
    MeasureGrid();
    PlaceCursor(2, 0, 0);
    ui.Frames(2, draw);
    // A point 60 px into the rows, so the wheel event reaches the grid.
    const ImVec2 over(rowsLeft + 30.0f, rowsTop + 60.0f);
    ui.Wheel(over, -5.0f, draw);
    ui.Frames(5, draw);
    const float scrolled = GridScroll();
    ASSERT_GT(scrolled, 2.0f * rowHeight) << "the wheel scrolls the grid";
    // Ten more frames must not pull the view back to the cursor on row 2, which is now out of
    // view.
    ui.Frames(10, draw);
    EXPECT_EQ(GridScroll(), scrolled) << "the cursor row out of view does not pull the grid back";
    // Keys that do not move the cursor leave the view alone too.
    Press(ImGuiKey_Equal);
    ui.Frames(2, draw);
    EXPECT_EQ(GridScroll(), scrolled);
    // Moving the cursor brings it back, just enough: row 3 at the top.
    Press(ImGuiKey_DownArrow);
    ui.Frame(draw);
    ExpectCursorInView("after wheel");
    EXPECT_NEAR(GridScroll(), 3.0f * rowHeight, 0.5f);
}

TEST_F(PatternEditorTest, TabScrollsSidewaysToTheCursorsChannel) {
    // 32 channels are wider than the view, so Tab has to scroll sideways.
    enginetest::SongBuilder b(32, 1, 64);
    UseSong(b.Build());
    Focus();
    MeasureGrid();
    for (int i = 1; i < 32; ++i) {
        Press(ImGuiKey_Tab);
        ui.Frame(draw);
        ExpectCursorInView("tab to channel " + std::to_string(i));
    }
    EXPECT_GT(GridWindow()->Scroll.x, 0.0f) << "32 channels do not fit";
    // Tab from channel 31 wraps to channel 0, and the horizontal scroll returns to 0.
    Press(ImGuiKey_Tab);
    ui.Frame(draw);
    EXPECT_EQ(state.editor.cursorChannel, 0);
    ExpectCursorInView("wrapped to channel 0");
    EXPECT_EQ(GridWindow()->Scroll.x, 0.0f);
    // Left from the first channel wraps to the parameter of the last.
    Press(ImGuiKey_LeftArrow);
    ui.Frame(draw);
    EXPECT_EQ(state.editor.cursorChannel, 31);
    ExpectCursorInView("left wrap");
}

// ---------------------------------------------------------------------------
// The cursor row in the middle (Settings' "Cursor row in the middle", on at
// first)

class CentredGridTest : public patterntest::PatternEditorFixture {
protected:
    // The middle of the rows in view (below the frozen header), and a row's
    // height, as the grid last drew them.
    float Middle() const {
        const ImGuiWindow* grid = GridWindow();
        // rowsViewHeight is the height of the rows area as the editor last recorded it in uiState.
        // Its middle is half that height above the grid's bottom edge.
        return grid->InnerRect.Max.y - 0.5f * uiState.patternEditor.rowsViewHeight;
    }
    float RowsTop() const { return GridWindow()->InnerRect.Max.y - uiState.patternEditor.rowsViewHeight; }
    ImRect CursorRect() {
        const std::vector<ImRect> rects = DrawnRects(patterntest::kCursorColour);
        // A count other than one is reported here, and an empty rectangle is returned so the
        // caller's checks fail without crashing.
        EXPECT_EQ(rects.size(), 1u);
        return rects.empty() ? ImRect() : rects[0];
    }
    // The cursor's row is drawn in the middle in the frame after a key.
    void ExpectCursorInTheMiddle(const std::string& what) {
        ui.Frame(draw);
        EXPECT_NEAR(CursorRect().GetCenter().y, Middle(), 1.0f) << what;
    }
    // Row numbers drawn (in the colour of the dots' text) between two
    // heights of the screen.
    static int RowNumberVerticesBetween(float top, float bottom) {
        // Row numbers and dots are drawn in the disabled-text colour. Counting vertices of that
        // colour within a band of the screen tells whether any row text was drawn there.
        const ImU32 grey = ImGui::GetColorU32(ImGuiCol_TextDisabled);
        int n = 0;
        for (const ImDrawVert& v : GridWindow()->DrawList->VtxBuffer) {
            if (v.col == grey && v.pos.y > top && v.pos.y < bottom) ++n;
        }
        return n;
    }
};

TEST_F(CentredGridTest, TheCursorRowStaysInTheMiddleWhileEditing) {
    ExpectCursorInTheMiddle("at the start, on row 0");
    // Nothing is drawn above the first row: the rows before it are empty.
    const ImRect first = CursorRect();
    // With row 0 in the middle, more than five rows' height of space must lie above it in the
    // view.
    EXPECT_GT(first.Min.y - RowsTop(), 5.0f * first.GetHeight()) << "rows of room above row 0";
    EXPECT_EQ(RowNumberVerticesBetween(RowsTop() + 1.0f, first.Min.y - 2.0f), 0) << "and they are empty";
    struct Move {
        const char* what;
        ImGuiKey key;
        ImGuiKeyChord mods;
        int row;
    };
    state.view.rowHighlight = 4;
    // Pages are 4 rows and entry moves 3. The trace runs down 1, down 2, page to 6, Z writes and
    // moves to 9, up 8, End 63, page up 59, Home 0, and Shift+PageDown 4.
    state.editor.editStep = 3;
    const Move moves[] = {
        {"down", ImGuiKey_DownArrow, 0, 1},
        {"down", ImGuiKey_DownArrow, 0, 2},
        {"a page down", ImGuiKey_PageDown, 0, 6},
        {"a note, three rows on", ImGuiKey_Z, 0, 9},
        {"up", ImGuiKey_UpArrow, 0, 8},
        {"the last row", ImGuiKey_End, 0, 63},
        {"a page up", ImGuiKey_PageUp, 0, 59},
        {"the first row", ImGuiKey_Home, 0, 0},
        {"a block down", ImGuiKey_PageDown, ImGuiMod_Shift, 4},
    };
    for (const Move& m : moves) {
        Press(m.key, m.mods);
        ASSERT_EQ(state.editor.cursorRow, m.row) << m.what;
        ExpectCursorInTheMiddle(m.what);
    }
    // At the last row, nothing is drawn below it.
    Press(ImGuiKey_End);
    ExpectCursorInTheMiddle("the last row again");
    const ImRect last = CursorRect();
    // With the last row in the middle, no row text may be drawn between it and the grid's bottom
    // edge.
    EXPECT_EQ(RowNumberVerticesBetween(last.Max.y + 2.0f, GridWindow()->InnerRect.Max.y), 0);
}

TEST_F(CentredGridTest, ThePlayingRowStaysInTheMiddleWhileTheSongIsFollowed) {
    AudioBackend audio;
    // The null backend gives an output that runs without a device. Unpausing it lets the song
    // count as playing while the engine stays detached, so PlayAt alone sets the position.
    audio.UseNullBackendForTesting();
    ASSERT_TRUE(audio.Start(44100));
    audio.SetEngine(nullptr);  // the output runs; the engine stays where the test puts it
    state.audio = &audio;
    audio.paused = false;
    TrackerEngine& engine = *state.engine;
    // In centred mode the playing row is kept in the middle with the editor focused as well as
    // unfocused, including rows 0 and 63 at the ends.
    for (const bool focused : {true, false}) {
        if (focused) {
            Focus();
        } else {
            Unfocus();
        }
        for (int row : {40, 0, 5, 63, 30}) {
            PlayAt(*state.doc.song, engine, 0, row);
            ui.Frames(2, draw);
            const std::vector<ImRect> playing = DrawnRects(patterntest::kPlayingColour);
            ASSERT_EQ(playing.size(), 1u) << row;
            EXPECT_NEAR(playing[0].GetCenter().y, Middle(), 1.0f) << "row " << row << ", the first and last too";
        }
    }
    // Paused, another window with the keyboard: the view stays on the cursor.
    audio.paused = true;
    PlaceCursor(12, 0, 0);
    PlayAt(*state.doc.song, engine, 0, 16);
    ui.Frames(2, draw);
    const std::vector<ImRect> playing = DrawnRects(patterntest::kPlayingColour);
    ASSERT_EQ(playing.size(), 1u);
    EXPECT_NEAR(playing[0].GetCenter().y - Middle(), 4.0f * playing[0].GetHeight(), 1.0f)
        << "row 16 is drawn 4 rows below row 12, which is in the middle";
    // The pointer is cleared before the local backend is destroyed, since the fixture's `state`
    // outlives it.
    state.audio = nullptr;
    audio.Stop();
}

TEST_F(CentredGridTest, AClickOrTheWheelMovesTheCursorAndTheViewFollows) {
    PlaceCursor(20, 0, 0);
    ExpectCursorInTheMiddle("row 20");
    const ImRect row20 = CursorRect();
    // The pitch between rows is the highlight's height plus the cell padding above and below it.
    const float rowHeight = row20.GetHeight() + 2.0f * ImGui::GetStyle().CellPadding.y;
    // A click three rows below the middle.
    ui.Click(ImVec2(row20.GetCenter().x, row20.GetCenter().y + 3.0f * rowHeight), draw);
    EXPECT_EQ(state.editor.cursorRow, 23);
    ExpectCursorInTheMiddle("after the click");
    // The wheel: four rows a notch, down and up, no further than the ends.
    const ImVec2 over = CursorRect().GetCenter();
    struct Turn {
        float lines;
        int row;
    };
    // Each notch moves four rows: -1 goes to 27, -2 to 35, +1 back to 31. +20 would pass row 0 and
    // stops there, and -30 stops at row 63.
    for (const Turn& t : {Turn{-1.0f, 27}, Turn{-2.0f, 35}, Turn{1.0f, 31}, Turn{20.0f, 0}, Turn{-30.0f, 63}}) {
        ui.Wheel(over, t.lines, draw);
        ui.Frame(draw);
        EXPECT_EQ(state.editor.cursorRow, t.row) << t.lines;
        ExpectCursorInTheMiddle("after the wheel");
    }
    // Neither clicks nor wheel turns edit the song.
    EXPECT_TRUE(state.doc.history.undo.empty());
}

// Off, the grid scrolls only when the cursor would leave the view.
TEST_F(CentredGridTest, OffTheViewStaysWhileTheCursorIsInIt) {
    state.view.centreCursor = false;
    PlaceCursor(5, 0, 0);
    // Home puts the cursor on row 0. With centring off, the view starts at scroll 0 with no empty
    // rows above.
    Press(ImGuiKey_Home);
    ui.Frame(draw);
    const float scroll = GridWindow()->Scroll.y;
    EXPECT_EQ(scroll, 0.0f) << "row 0 at the top, no empty rows above it";
    Press(ImGuiKey_DownArrow);
    Press(ImGuiKey_DownArrow);
    ui.Frame(draw);
    EXPECT_EQ(GridWindow()->Scroll.y, scroll);
    // Two rows down, the scroll offset is unchanged and the cursor is drawn above the middle,
    // having moved down within the view.
    EXPECT_LT(CursorRect().GetCenter().y, Middle()) << "the cursor moved down the view";
}

// ---------------------------------------------------------------------------
// Long patterns

TEST_F(PatternEditorTest, LongestPatternEditsAndScrollsLikeAShortOne) {
    // 65535 rows run from 0 to 65534, and the last row holds a note in channel 2.
    enginetest::SongBuilder b(4, 1, 65535);
    b.Set(0, 65534, 2, C(61, 3));
    UseSong(b.Build());
    Focus();
    MeasureGrid();
    // The vertex count with the view at the top is the baseline for the check at the last row.
    const int vertices = GridWindow()->DrawList->VtxBuffer.Size;
    PlaceCursor(65534, 2, 0);
    ui.Frames(3, draw);
    ExpectCursorInView("last row");
    // Drawing every row of a 65535-row pattern would far exceed this bound. Staying under it shows
    // that only the rows in view are drawn.
    EXPECT_LT(GridWindow()->DrawList->VtxBuffer.Size, 2 * vertices + 2000) << "only the rows in view are drawn";
    Press(ImGuiKey_UpArrow);
    ui.Frame(draw);
    ExpectCursorInView("up from the last row");
    Press(ImGuiKey_Q);
    // Q writes 61, shown as C-5 by FormatCell's rule, at row 65533 and moves the cursor one row on
    // to 65534.
    EXPECT_EQ(At(65533, 2).note, 61);
    EXPECT_EQ(state.editor.cursorRow, 65534);
    // The widest row number still fits its column.
    ImGuiTable* table = ImGui::TableFindByID(HeadlessImGui::ItemId(kPanel, {"pattern"}));
    ASSERT_NE(table, nullptr);
    // Row 65534 is shown as the hex number FFFE, and the row-number column must be at least that
    // text's width.
    EXPECT_GE(table->Columns[0].MaxX - table->Columns[0].MinX, ImGui::CalcTextSize("FFFE").x);
    // Clicking a field far down works as near the top.
    const ImRect rect = FieldRect(65530, 1, 3);
    ui.Click(rect.GetCenter(), draw);
    EXPECT_EQ(state.editor.cursorRow, 65530);
    EXPECT_EQ(state.editor.cursorChannel, 1);
    EXPECT_EQ(state.editor.cursorField, CellField::Param);
    // Three pages up from row 65530 is still far down the pattern, and the cursor must stay in
    // view there as it does near the top.
    PressTimes(ImGuiKey_PageUp, 3);
    ui.Frame(draw);
    ExpectCursorInView("page up far down");
}

}  // namespace
