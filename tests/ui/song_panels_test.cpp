// The "Song information" and "Transpose" dialogs and the order list driven headless
// against a real AppState wired to an (unstarted) audio output, so every
// edit takes the song lock as in the program.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/undo.h"
#include "audio/audio_backend.h"
#include "formats/mod_loader.h"
#include "platform/file_dialog.h"
#include "support/imgui_headless.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "ui/layout/layout.h"
#include "ui/panels.h"

namespace {

using uitest::HeadlessImGui;

// Drives the song information, order list, instrument list and transpose panels through a headless
// ImGui context, against a real AppState whose edits go through the same undo history and dirty
// flag as the program. Each test builds a song with UseSong, draws the panels through the shared
// `draw` callback and feeds keys, clicks or typed text through HeadlessImGui. It then checks the
// song, the editor and layout state, the undo stack and the status line. TextOf captures what one
// panel writes in a frame, so tests can search the rendered text. The order list and transpose
// fixtures derive from this one and reuse its song setup and drawing.
class SongPanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from a reset layout and a fresh song, with both optional windows open
        // so their items exist in the first frame.
        RequestLayoutReset(uiState.layout);
        NewSongIntoState(state);
        state.view.showSongInfo = true;
        state.view.showTranspose = true;
    }

    // A song of `patterns` patterns whose order list is `orders`.
    void UseSong(int patterns, std::vector<uint8_t> orders, int channels = 4) {
        // Orders replaces the builder's order list; patterns are numbered 0 to patterns-1, and
        // channels defaults to the four of a classic MOD.
        enginetest::SongBuilder builder(channels, patterns, 64);
        builder.Orders(std::move(orders));
        state.doc.song = builder.Build();
        // The engine is rebuilt after the song is swapped, so playback and jumps act on the new
        // song. The dirty flag is then cleared so every test starts from an unedited document.
        RecreateEngine(state);
        state.doc.dirty = false;
    }
    // The reference points into the current song and is only valid until UseSong or
    // NewSongIntoState replaces it.
    const std::vector<uint8_t>& Orders() const { return state.doc.song->orders; }

    // The text one panel draws in a frame.
    std::string TextOf(const std::function<void()>& drawPanel) {
        std::string text;
        // Logging and reading the clipboard happen inside the same frame, so only the text
        // drawPanel emits after logging starts ends up in the result.
        ui.Frame([&] {
            ImGui::LogToClipboard();
            drawPanel();
            text = ImGui::GetClipboardText();
        });
        return text;
    }

    // Both helpers redraw with the current `draw`, so the target item must be drawn by it.
    void BeginTextEntry(ImGuiID id) { ui.BeginTextEntry(id, draw); }
    void TypeInto(ImGuiID id, const char* text) { ui.TypeInto(id, text, draw); }

    // The viewport is made very tall so the stacked panels are laid out without being clipped by
    // the window edge.
    HeadlessImGui ui{ImVec2(1600, 4000)};
    AudioBackend audio;
    AppState state{&audio};
    UiState uiState;
    // This is the default drawing for a frame, and tests that look at one list alone replace it.
    std::function<void()> draw = [this] {
        DrawSongInfo(state, uiState);
        DrawOrderList(state, uiState);
        DrawTransposePanel(state, uiState);
    };
};

// ---------------------------------------------------------------------------
// Song info

TEST_F(SongPanelsTest, SongInfoShowsTheHeaderAndTheFilledSlotsOnly) {
    // Four steps over three patterns, with slots 1, 2 and 5 given 100, 200 and 500 frames of data
    // at volume 40. Slot 3 gets a Sample with no frames, so it must not be listed.
    UseSong(3, {0, 1, 2, 1});
    state.doc.song->title = "my tune";
    state.doc.song->formatTag = "M.K.";
    state.doc.song->initialSpeed = 5;
    state.doc.song->initialTempo = 140;
    state.doc.fileName = "tune.mod";
    state.doc.dirty = true;
    // The returned sample is renamed "s" so that the expected lines can spell out the padded name
    // column.
    for (int slot : {1, 2, 5})
        enginetest::SetSample(*state.doc.song, slot, std::vector<int16_t>(100 * slot, 1), 40).name = "s";
    state.doc.song->instruments[2].samples.assign(1, Sample{});  // slot 3: a sample without data
    ui.Frame(draw);
    const std::string text = TextOf([this] { DrawSongInfo(state, uiState); });
    for (const char* line :
         {"File: tune.mod *", "Title: { my tune }", "Format tag: M.K.", "Channels: 4", "Patterns: 3",
          "Order list length: 4", "Speed/BPM (start): 5 / 140", "[ 1] s                        100 smp  vol=40",
          "[ 2] s", "[ 5] s                        500 smp"}) {
        // The dirty flag shows as " *" after the file name. Counting "smp  vol=" confirms that
        // exactly the three filled slots, 1, 2 and 5, get a line.
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    EXPECT_EQ(text.find("[ 3]"), std::string::npos);
    size_t lines = 0;
    for (size_t at = text.find("smp  vol="); at != std::string::npos; at = text.find("smp  vol=", at + 1)) ++lines;
    EXPECT_EQ(lines, 3u);

    state.doc.dirty = false;
    // Once the document is clean, the file name ends the line with no marker.
    EXPECT_NE(TextOf([this] { DrawSongInfo(state, uiState); }).find("File: tune.mod\n"), std::string::npos);
}

TEST_F(SongPanelsTest, TheTitleIsEditedUpToTheTwentyBytesAModFileKeeps) {
    UseSong(1, {0});
    ui.Frame(draw);
    // The revision is recorded before the edit so the test can show that typing counts as a song
    // edit and not only as setting the flag.
    const uint64_t revision = state.doc.revision;
    TypeInto(HeadlessImGui::ItemId("Song information", {"##title"}), "A title far longer than twenty");
    // The 30 typed characters are cut to the first 20, which is what kSongTitleLength is expected
    // to equal.
    EXPECT_EQ(state.doc.song->title, "A title far longer t");
    EXPECT_EQ(state.doc.song->title.size(), static_cast<size_t>(kSongTitleLength));
    EXPECT_TRUE(state.doc.dirty);
    EXPECT_GT(state.doc.revision, revision) << "an edit of the song";
    TempDir dir;
    std::string error;
    // The save and reload round trip shows that the cut title is exactly what the file stores and
    // reads back.
    ASSERT_TRUE(modloader::SaveModFile(*state.doc.song, dir.File("t.mod"), error)) << error;
    const std::optional<Song> back = modloader::LoadModFile(dir.File("t.mod"), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->title, "A title far longer t");
}

// The tag is the one the file has (or gets): a new song's, saved, is the
// writer's tag for its channel count, as is a read song's whose tag no
// longer names its channels.
TEST_F(SongPanelsTest, SongInfoShowsTheFormatTagTheFileHas) {
    struct Case {
        int channels;
        const char* readTag;
        const char* line;
    };
    // An empty tag stands for a new song: 4 channels get M.K., 6 get 6CHN and 12 get 12CH. A read
    // FLT4 still fits 4 channels and is kept. A read M.K. on 8 channels no longer fits, so 8CHN is
    // shown together with the tag it was read as.
    const Case cases[] = {
        {4, "", "Format tag: M.K.\n"},
        {6, "", "Format tag: 6CHN\n"},
        {12, "", "Format tag: 12CH\n"},
        {4, "FLT4", "Format tag: FLT4\n"},
        {8, "M.K.", "Format tag: 8CHN (read as M.K.)\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case starts from a fresh song, so the file name and dirty state left by the
        // previous save cannot carry over.
        NewSongIntoState(state);
        UseSong(1, {0}, c.channels);
        state.doc.song->formatTag = c.readTag;
        SaveCurrentSong(state, dir.File("new.mod"));
        // A failed save leaves the document dirty, and the status message then explains why.
        ASSERT_FALSE(state.doc.dirty) << state.statusMessage;
        const std::string text = TextOf([this] { DrawSongInfo(state, uiState); });
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        // What the file holds at the tag's place.
        std::string error;
        const std::optional<Song> back = modloader::LoadModFile(dir.File("new.mod"), error);
        ASSERT_TRUE(back) << error;
        // The tag read back from the saved file must be the one the panel names right after
        // "Format tag: ".
        EXPECT_EQ(std::string(c.line).find("Format tag: " + back->formatTag), 0u) << back->formatTag;
    }
}

TEST_F(SongPanelsTest, PanelsWithoutASong) {
    // The engine is dropped together with the song so the panels see a state with no loaded song
    // at all.
    state.engine.reset();
    state.doc.song.reset();
    state.statusMessage = "Cannot open file: x.mod";
    const std::string info = TextOf([this] { DrawSongInfo(state, uiState); });
    EXPECT_NE(info.find("No file loaded - use Disk Operations to load a MOD."), std::string::npos);
    // A pending status message is shown as an error under the no-file hint, and once it is cleared
    // no "Error:" line remains.
    EXPECT_NE(info.find("Error: Cannot open file: x.mod"), std::string::npos);
    EXPECT_NE(TextOf([this] { DrawTransposePanel(state, uiState); }).find("No file loaded."), std::string::npos);
    state.statusMessage.clear();
    EXPECT_EQ(TextOf([this] { DrawSongInfo(state, uiState); }).find("Error:"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Order list

class OrderListTest : public SongPanelsTest {
protected:
    // This is the name of the scrolling child that holds the steps, and the step items' IDs are
    // formed inside it.
    std::string List() const { return HeadlessImGui::ChildWindowName("Order list", "OrderListScroll"); }
    // The keyboard to the order list, its cursor on `step`.
    void Focus(int step) {
        // The first frame creates the window so that focusing it by name can find it. The cursor
        // is set between the frames, and the second frame applies focus, so key presses then reach
        // the list.
        ui.Frame(draw);
        uiState.orderList.step = step;
        ImGui::SetWindowFocus("Order list");
        ui.Frame(draw);
    }
    void Press(ImGuiKey key, ImGuiKeyChord mods = 0) { ui.PressKey(key, mods, draw); }
    int Cursor() const { return uiState.orderList.step; }
};

TEST_F(OrderListTest, KeysMoveEditInsertAndRemoveSteps) {
    UseSong(8, {0, 1, 2, 3, 4});
    Focus(3);
    struct Case {
        ImGuiKey key;
        ImGuiKeyChord mods;
        std::vector<uint8_t> after;
        int cursor;
    };
    // Starting from {0,1,2,3,4} with the cursor on step 3, each case holds the orders and cursor
    // expected after its key. Up moves the cursor to 2. Shift+Up swaps steps 1 and 2, giving
    // {0,2,1,3,4} on step 1. Insert copies step 1 after itself and moves to the copy on step 2,
    // and Delete removes step 3 while the cursor stays on 3.
    const Case cases[] = {
        {ImGuiKey_UpArrow, 0, {0, 1, 2, 3, 4}, 2},
        {ImGuiKey_UpArrow, ImGuiMod_Shift, {0, 2, 1, 3, 4}, 1},  // the step moves with the cursor
        {ImGuiKey_Equal, 0, {0, 3, 1, 3, 4}, 1},                 // + : the next pattern
        {ImGuiKey_Minus, 0, {0, 2, 1, 3, 4}, 1},
        {ImGuiKey_Equal, ImGuiMod_Shift, {0, 3, 1, 3, 4}, 1},  // + typed with Shift
        {ImGuiKey_KeypadSubtract, 0, {0, 2, 1, 3, 4}, 1},
        {ImGuiKey_Insert, 0, {0, 2, 2, 1, 3, 4}, 2},  // a copy after it, the cursor on the copy
        {ImGuiKey_DownArrow, ImGuiMod_Shift, {0, 2, 1, 2, 3, 4}, 3},
        {ImGuiKey_Delete, 0, {0, 2, 1, 3, 4}, 3},
        {ImGuiKey_End, 0, {0, 2, 1, 3, 4}, 4},
        {ImGuiKey_DownArrow, ImGuiMod_Shift, {0, 2, 1, 3, 4}, 4},  // the last step stays last
        {ImGuiKey_Home, 0, {0, 2, 1, 3, 4}, 0},
        {ImGuiKey_Minus, 0, {0, 2, 1, 3, 4}, 0},  // no pattern below 0
    };
    for (const Case& c : cases) {
        // A key is expected to mark the document dirty only when it actually changes the orders,
        // so this is worked out from the orders before the press.
        const bool changes = c.after != Orders();
        state.doc.dirty = false;
        Press(c.key, c.mods);
        EXPECT_EQ(Orders(), c.after) << ImGui::GetKeyName(c.key) << " " << c.mods;
        EXPECT_EQ(Cursor(), c.cursor) << ImGui::GetKeyName(c.key) << " " << c.mods;
        EXPECT_EQ(state.doc.dirty, changes) << ImGui::GetKeyName(c.key);
    }
    // Enter shows the step's pattern in the pattern editor.
    Focus(1);
    Press(ImGuiKey_Enter);
    EXPECT_EQ(state.editor.currentPattern, 2);
}

// Digits typed in a row make one number and one undo step; a pattern past
// the last one is made (with any between, empty), in that same step, as
// trackers do; beyond what a song holds it is refused, and the status line
// says why.
TEST_F(OrderListTest, APatternNumberTypedDigitByDigitIsOneStepAndPatternsPastTheLastAreMade) {
    // The song has patterns 0 to 11, and step 1 plays pattern 5.
    UseSong(12, {0, 5, 2});
    Focus(1);
    const size_t steps = state.doc.history.undo.size();
    // Pressing 1 then 0 builds the number 10 as one edit with a single undo step.
    Press(ImGuiKey_1);
    Press(ImGuiKey_0);
    EXPECT_EQ(Orders()[1], 10);
    EXPECT_EQ(state.doc.history.undo.size(), steps + 1);
    // Moving the cursor away and back ends the run of digits, so the 4 that follows starts a new
    // number and a new undo step.
    Press(ImGuiKey_DownArrow);
    Press(ImGuiKey_UpArrow);
    Press(ImGuiKey_4);
    EXPECT_EQ(Orders()[1], 4);
    EXPECT_EQ(state.doc.history.undo.size(), steps + 2);
    Undo(state);
    EXPECT_EQ(Orders()[1], 10);
    Undo(state);
    EXPECT_EQ(Orders()[1], 5);

    // After the two undos the stack is back at `steps`, and the status line is cleared so the
    // refusal message below can be checked.
    state.statusMessage.clear();
    Press(ImGuiKey_DownArrow);
    Press(ImGuiKey_UpArrow);
    Press(ImGuiKey_1);
    // Typing 14 makes patterns 12, 13 and 14 in the same undo step as the order change, so one
    // undo brings back both the step value of 5 and the 12 patterns.
    Press(ImGuiKey_4);  // 14: the song has patterns 0-11
    EXPECT_EQ(Orders()[1], 14);
    ASSERT_EQ(state.doc.song->patterns.size(), 15u) << "patterns 12-14 made";
    EXPECT_EQ(state.doc.song->patterns[14].rows.size(), 64u);
    EXPECT_EQ(state.doc.history.undo.size(), steps + 1) << "one step for the number typed";
    EXPECT_EQ(Orders()[0], 0);
    EXPECT_EQ(Orders()[2], 2);
    Undo(state);
    EXPECT_EQ(Orders()[1], 5);
    EXPECT_EQ(state.doc.song->patterns.size(), 12u);

    // Beyond what a song holds: refused, and said.
    Press(ImGuiKey_DownArrow);
    Press(ImGuiKey_UpArrow);
    // The 2 and 0 give 20, which the song can hold. The third digit would make 200, which is
    // refused, so the step keeps 20 and the status line gives the limit.
    for (ImGuiKey key : {ImGuiKey_2, ImGuiKey_0, ImGuiKey_0}) Press(key);
    EXPECT_EQ(Orders()[1], 20) << "200: the 20 typed before stays";
    EXPECT_NE(state.statusMessage.find("at most 128 patterns"), std::string::npos) << state.statusMessage;
}

// + past the last pattern makes a new one, one a press: held, it stops at the
// last.
TEST_F(OrderListTest, PlusPastTheLastPatternMakesOneAPress) {
    // Pattern 2 is the last one, so + on step 1 has to make pattern 3.
    UseSong(3, {0, 2});
    Focus(1);
    Press(ImGuiKey_Equal);
    EXPECT_EQ(Orders()[1], 3);
    ASSERT_EQ(state.doc.song->patterns.size(), 4u);
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
    // Held: the key repeats, and makes nothing more.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Equal, true);
    ui.Frames(40, draw);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Equal, false);
    ui.Frame(draw);
    EXPECT_EQ(Orders()[1], 4) << "the first press of the hold makes one";
    EXPECT_EQ(state.doc.song->patterns.size(), 5u);
    Undo(state);
    Undo(state);
    EXPECT_EQ(Orders()[1], 2);
    EXPECT_EQ(state.doc.song->patterns.size(), 3u);
}

TEST_F(OrderListTest, ClickingAStepShowsItsPattern) {
    UseSong(4, {2, 3, 0});
    ui.Frame(draw);
    // Step 0 is where the song plays (">"), the others are not marked.
    ui.Activate(HeadlessImGui::ItemId(List().c_str(), {1, " 001 003"}), draw);
    EXPECT_EQ(state.editor.currentPattern, 3);
    EXPECT_EQ(Cursor(), 1);
    ui.Activate(HeadlessImGui::ItemId(List().c_str(), {0, ">000 002"}), draw);
    EXPECT_EQ(state.editor.currentPattern, 2);
    // Clicking only changes the view, so the document must stay clean.
    EXPECT_FALSE(state.doc.dirty);
}

TEST_F(OrderListTest, RemovingNeverEmptiesTheListAndItStopsAt128Steps) {
    // Deleting the last remaining step must leave the list as it is, and without marking it dirty.
    UseSong(2, {1, 0});
    Focus(1);
    Press(ImGuiKey_Delete);
    EXPECT_EQ(Orders(), std::vector<uint8_t>({1}));
    state.doc.dirty = false;
    Press(ImGuiKey_Delete);
    EXPECT_EQ(Orders(), std::vector<uint8_t>({1}));
    EXPECT_FALSE(state.doc.dirty);

    // With 127 steps a single Insert reaches 128, and a second one is refused without marking the
    // document dirty.
    UseSong(4, std::vector<uint8_t>(127, 1));
    Focus(5);
    Press(ImGuiKey_Insert);
    ASSERT_EQ(Orders().size(), 128u);
    state.doc.dirty = false;
    Press(ImGuiKey_Insert);
    EXPECT_EQ(Orders().size(), 128u);
    EXPECT_FALSE(state.doc.dirty);
}

TEST_F(OrderListTest, ShiftEnterWaitsForTheEndOfTheRowThenPlaysTheStepFromItsStart) {
    UseSong(6, {0, 1, 2, 3, 4, 5});
    TrackerEngine& engine = *state.engine;
    // `t` refers to the sequencer's live transport state, so it shows the result of each render
    // below without being read again.
    const Transport& t = engine.InspectSequencer().State();
    // Renders up to and including the first frame of the next tick.
    auto nextTick = [&] {
        // Rendering framesLeftInTick + 1 stereo frames crosses into the next tick, since `out`
        // holds two samples for each frame.
        const uint64_t frames = static_cast<uint64_t>(t.framesLeftInTick) + 1;
        std::vector<int16_t> out(2 * frames);
        engine.RenderAudio(out.data(), frames, false);
    };
    // Playing row 10 of step 2, first tick of the row.
    engine.JumpTo(2, 10);
    nextTick();
    ASSERT_EQ(t.order, 2);
    ASSERT_EQ(t.row, 10);
    ASSERT_EQ(t.tick, 0);
    Focus(5);
    // Shift+Enter only queues the jump to step 5 at row 0, leaving the current row to finish.
    Press(ImGuiKey_Enter, ImGuiMod_Shift);
    EXPECT_EQ(t.jumpOrder, 5);
    EXPECT_TRUE(t.jumpPending);
    EXPECT_TRUE(t.breakPending);
    EXPECT_EQ(t.breakRow, 0);
    // The remaining speed-1 ticks of row 10 still play step 2, and only the tick after them starts
    // step 5 from row 0.
    for (int tick = 1; tick < t.speed; ++tick) {
        nextTick();
        EXPECT_EQ(t.order, 2);
        EXPECT_EQ(t.row, 10);
    }
    nextTick();
    EXPECT_EQ(t.order, 5);
    EXPECT_EQ(t.row, 0);
    EXPECT_FALSE(state.doc.dirty) << "a jump is not an edit";
}

// The instrument list: Up/Down choose the current instrument, Enter or a
// double-click opens it in the sample screen.
TEST_F(SongPanelsTest, InstrumentListChoosesAndOpensTheSampleScreen) {
    UseSong(1, {0});
    // Slots 1 to 3 are given samples, so the arrows move between filled slots and Enter opens the
    // sample screen and not the loader.
    for (int slot : {1, 2, 3}) enginetest::SetSample(*state.doc.song, slot, std::vector<int16_t>(100, 1)).name = "s";
    draw = [this] { DrawInstrumentList(state, uiState); };
    state.editor.currentInstrument = 1;
    ui.Frame(draw);
    // The window must exist, so it is drawn once before being focused by name.
    ImGui::SetWindowFocus("Instruments");
    ui.Frame(draw);
    ui.PressKey(ImGuiKey_DownArrow, draw);
    ui.PressKey(ImGuiKey_DownArrow, draw);
    EXPECT_EQ(state.editor.currentInstrument, 3);
    ui.PressKey(ImGuiKey_UpArrow, draw);
    EXPECT_EQ(state.editor.currentInstrument, 2);
    ASSERT_EQ(uiState.layout.screen, screenlayout::Screen::Pattern);
    ui.PressKey(ImGuiKey_Enter, draw);
    EXPECT_EQ(uiState.layout.screen, screenlayout::Screen::Sample);
    // focusNext asks for the keyboard to move to the sample editor once the sample screen is
    // drawn.
    EXPECT_STREQ(uiState.layout.focusNext, "Sample editor") << "with the keyboard";
    EXPECT_FALSE(state.doc.dirty);
}

// Enter on an empty slot asks for a sample to load into it.
TEST_F(SongPanelsTest, EnterOnAnEmptySlotOfTheInstrumentListOpensTheLoader) {
    UseSong(1, {0});
    enginetest::SetSample(*state.doc.song, 1, std::vector<int16_t>(100, 1)).name = "s";
    std::vector<std::string> asked;
    // The responder records every dialog it is asked for and returns an empty path, as a cancelled
    // dialog would. It is cleared at the end so later tests get the normal dialog.
    filedialog::SetTestResponder([&](const filedialog::Request& request) {
        asked.push_back(request.title);
        return std::string();
    });
    draw = [this] { DrawInstrumentList(state, uiState); };
    state.editor.currentInstrument = 2;
    ui.Frame(draw);
    ImGui::SetWindowFocus("Instruments");
    ui.Frame(draw);
    ui.PressKey(ImGuiKey_Enter, draw);
    EXPECT_EQ(asked, std::vector<std::string>{"Load sample"});
    // With no file chosen, the screen stays on the pattern editor.
    EXPECT_EQ(uiState.layout.screen, screenlayout::Screen::Pattern);
    ui.PressKey(ImGuiKey_UpArrow, draw);
    ui.PressKey(ImGuiKey_Enter, draw);
    EXPECT_EQ(asked.size(), 1u) << "a slot with a sample opens in the sample screen";
    EXPECT_EQ(uiState.layout.screen, screenlayout::Screen::Sample);
    filedialog::SetTestResponder(nullptr);
}

// Their keys open the song's title field and the Transpose window with the
// keyboard.
TEST_F(SongPanelsTest, TheTitleFieldAndTheTransposeWindowTakeTheKeyboardWhenAskedFor) {
    UseSong(1, {0});
    ui.Frames(2, draw);
    // The request is one-shot: the panel consumes the flag and gives the title field the keyboard.
    uiState.focusSongTitle = true;
    ui.Frames(3, draw);
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the title field takes the typing";
    EXPECT_FALSE(uiState.focusSongTitle);
    ui.TypeText("Tune", draw);
    ui.PressKey(ImGuiKey_Enter, draw);
    EXPECT_EQ(state.doc.song->title, "Tune");
    uiState.focusTranspose = true;
    ui.Frames(2, draw);
    // The focused window may be a child, so its root window is compared with "Transpose".
    const ImGuiWindow* focused = ImGui::GetCurrentContext()->NavWindow;
    ASSERT_NE(focused, nullptr);
    EXPECT_STREQ(focused->RootWindow->Name, "Transpose");
}

// Both lists keep in view what changes elsewhere: the current instrument
// chosen from the pattern editor (< and >), and the step the song plays.
TEST_F(SongPanelsTest, TheListsFollowTheCurrentInstrumentAndThePlayingStep) {
    // 60 steps cycle through patterns 0 to 3, enough to need scrolling.
    std::vector<uint8_t> orders(60);
    for (size_t i = 0; i < orders.size(); ++i) orders[i] = static_cast<uint8_t>(i % 4);
    UseSong(4, orders);
    draw = [this] {
        DrawOrderList(state, uiState);
        DrawInstrumentList(state, uiState);
    };
    ui.Frames(2, draw);
    // Whether line `index` of the list's scrolling child lies wholly in view.
    const auto inView = [](const std::string& child, int index) {
        const ImGuiWindow* window = ImGui::FindWindowByName(child.c_str());
        const float line = ImGui::GetTextLineHeight();
        const float top = static_cast<float>(index) * line;
        return window != nullptr && top >= window->Scroll.y - 0.5f &&
               top + line <= window->Scroll.y + window->InnerRect.GetHeight() + 0.5f;
    };
    const std::string instruments = HeadlessImGui::ChildWindowName("Instruments", "InstrumentScroll");
    const std::string steps = HeadlessImGui::ChildWindowName("Order list", "OrderListScroll");
    ASSERT_FALSE(inView(instruments, 29)) << "the list is too tall to show scrolling";
    // The keyboard is elsewhere (the pattern editor's, not drawn here).
    ImGui::SetWindowFocus(nullptr);
    state.editor.currentInstrument = 30;
    ui.Frames(3, draw);
    EXPECT_TRUE(inView(instruments, 29));

    // With the keyboard, the list's step stays in view when it moves, and
    // the wheel still scrolls the list.
    ImGui::SetWindowFocus("Order list");
    ui.Frame(draw);
    ui.PressKey(ImGuiKey_End, draw);
    ui.Frames(2, draw);
    EXPECT_TRUE(inView(steps, 59));
    const ImGuiWindow* list = ImGui::FindWindowByName(steps.c_str());
    // The wheel moves the list away from step 59, and the step must not pull the view back while
    // it stays still.
    ui.Wheel(ImVec2(list->Pos.x + 10.0f, list->Pos.y + 10.0f), 5.0f, draw);
    ui.Frames(2, draw);
    EXPECT_FALSE(inView(steps, 59)) << "the wheel scrolled back to the step";
    ui.PressKey(ImGuiKey_Home, draw);
    ui.Frames(2, draw);
    ImGui::SetWindowFocus(nullptr);

    // Step 50 starts out of view, and rendering 512 frames after the jump makes the engine's
    // snapshot report step 50 as playing.
    ASSERT_FALSE(inView(steps, 50));
    state.engine->JumpTo(50, 0);
    std::vector<int16_t> out(2 * 512);
    state.engine->RenderAudio(out.data(), 512, false);
    ASSERT_EQ(state.engine->Snapshot().order, 50);
    ui.Frames(3, draw);
    EXPECT_TRUE(inView(steps, 50));
}

// ---------------------------------------------------------------------------
// Transpose

class TransposeTest : public SongPanelsTest {
protected:
    void SetUp() override {
        SongPanelsTest::SetUp();
        // Pattern 1 gets notes 40 + channel at rows 0, 7 and 63, plus a note-off at row 8 of
        // channel 2. Pattern 0 stays empty.
        UseSong(2, {0, 1});
        for (int ch = 0; ch < 4; ++ch) {
            for (int row : {0, 7, 63}) Cell(1, row, ch) = enginetest::C(static_cast<uint8_t>(40 + ch), 1);
        }
        Cell(1, 8, 2) = enginetest::C(kNoteOff);
        state.editor.currentPattern = 1;
        ui.Frame(draw);
    }
    ::Cell& Cell(int pattern, int row, int channel) {
        // Bounds are not checked, so pattern, row and channel must lie inside the two-pattern,
        // four-channel song.
        return state.doc.song->patterns[static_cast<size_t>(pattern)]
            .rows[static_cast<size_t>(row)]
            .cells[static_cast<size_t>(channel)];
    }
    static ImGuiID Id(const char* label) { return HeadlessImGui::ItemId("Transpose", {label}); }
    // Typing into the slider sets the amount, and the matching Apply button then performs the
    // shift.
    void Shift(const char* slider, const char* typed, const char* apply) {
        TypeInto(Id(slider), typed);
        ui.Activate(Id(apply), draw);
    }
};

TEST_F(TransposeTest, TrackShiftsTheCursorChannelOfTheCurrentPattern) {
    state.editor.cursorChannel = 1;
    Shift("##trackshift", "3", "Apply##track");
    for (int ch = 0; ch < 4; ++ch) {
        // Only channel 1 moves, from 41 to 44, and the other channels keep 40 + channel.
        EXPECT_EQ(Cell(1, 7, ch).note, ch == 1 ? 44 : 40 + ch) << ch;
    }
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
    EXPECT_TRUE(state.doc.dirty);

    // The shift went back to 0: applying again changes nothing.
    ui.Activate(Id("Apply##track"), draw);
    EXPECT_EQ(Cell(1, 7, 1).note, 44);
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
}

TEST_F(TransposeTest, PatternShiftIsOneUndoStep) {
    Shift("##patternshift", "3", "Apply##pattern");
    for (int ch = 0; ch < 4; ++ch) {
        // Every note in pattern 1 moves up 3 in one undo step, while the note-off and the empty
        // pattern 0 are left untouched.
        for (int row : {0, 7, 63}) EXPECT_EQ(Cell(1, row, ch).note, 43 + ch) << row << "/" << ch;
    }
    EXPECT_EQ(Cell(1, 8, 2).note, kNoteOff);
    EXPECT_EQ(Cell(0, 0, 0).note, 0) << "other patterns stay";
    EXPECT_EQ(state.doc.history.undo.size(), 1u);

    // Typed shifts stay within the slider's range.
    Shift("##patternshift", "50", "Apply##pattern");
    // The test expects 43 + 9 = 52 after the typed 50, so the amount applied is not the 50 that
    // was typed.
    EXPECT_EQ(Cell(1, 0, 0).note, 43 + 9);
}

TEST_F(TransposeTest, SelectionShiftNeedsAMarkedBlock) {
    // With no marked block the panel shows this hint, and Apply records nothing.
    EXPECT_NE(TextOf([this] {
                  DrawTransposePanel(state, uiState);
              }).find("Mark a block in the Pattern editor first (Shift+arrows)."),
              std::string::npos);
    ui.Activate(Id("Apply##selection"), draw);
    EXPECT_TRUE(state.doc.history.undo.empty());

    // The block runs from the anchor at row 0, channel 1 to the cursor at row 7, channel 2.
    state.editor.selectionActive = true;
    state.editor.selectionAnchorRow = 0;
    state.editor.selectionAnchorChannel = 1;
    state.editor.cursorRow = 7;
    state.editor.cursorChannel = 2;
    EXPECT_NE(TextOf([this] {
                  DrawTransposePanel(state, uiState);
              }).find("Keys in the editor: Ctrl+Up, Ctrl+Down (semitone), Ctrl+Shift+Up, Ctrl+Shift+Down (octave)."),
              std::string::npos);
    Shift("##selectionshift", "-12", "Apply##selection");
    // Shifting down 12 moves 41 to 29 and 42 to 30 inside the block. Channel 0 and row 63 lie
    // outside it and keep their notes.
    EXPECT_EQ(Cell(1, 0, 1).note, 29);
    EXPECT_EQ(Cell(1, 7, 2).note, 30);
    EXPECT_EQ(Cell(1, 0, 0).note, 40) << "outside the block";
    EXPECT_EQ(Cell(1, 63, 1).note, 41) << "outside the block";
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
}

TEST_F(TransposeTest, ZeroShiftChangesNothing) {
    // Both buttons are pressed while their shifts are still 0, which must leave no undo step and a
    // clean document.
    for (const char* apply : {"Apply##track", "Apply##pattern"}) ui.Activate(Id(apply), draw);
    EXPECT_TRUE(state.doc.history.undo.empty());
    EXPECT_FALSE(state.doc.dirty);
}

}  // namespace
