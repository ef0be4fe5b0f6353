// The "Song info", "Order list" and "Transpose" panels driven headless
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
#include "support/imgui_headless.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "ui/layout.h"
#include "ui/panels.h"

namespace {

using uitest::HeadlessImGui;

class SongPanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RequestLayoutReset(uiState.layout);
        NewSongIntoState(state);
    }

    // A song of `patterns` patterns whose order list is `orders`.
    void UseSong(int patterns, std::vector<uint8_t> orders, int channels = 4) {
        enginetest::SongBuilder builder(channels, patterns, 64);
        builder.Orders(std::move(orders));
        state.doc.song = builder.Build();
        RecreateEngine(state);
        state.doc.dirty = false;
    }
    const std::vector<uint8_t>& Orders() const { return state.doc.song->orders; }

    // The text one panel draws in a frame.
    std::string TextOf(const std::function<void()>& drawPanel) {
        std::string text;
        ui.Frame([&] {
            ImGui::LogToClipboard();
            drawPanel();
            text = ImGui::GetClipboardText();
        });
        return text;
    }

    void BeginTextEntry(ImGuiID id) { ui.BeginTextEntry(id, draw); }
    void TypeInto(ImGuiID id, const char* text) { ui.TypeInto(id, text, draw); }

    HeadlessImGui ui{ImVec2(1600, 4000)};
    AudioBackend audio;
    AppState state{&audio};
    UiState uiState;
    std::function<void()> draw = [this] {
        DrawSongInfo(state, uiState);
        DrawOrderList(state, uiState);
        DrawTransposePanel(state, uiState);
    };
};

// ---------------------------------------------------------------------------
// Song info

TEST_F(SongPanelsTest, SongInfoShowsTheHeaderAndTheFilledSlotsOnly) {
    UseSong(3, {0, 1, 2, 1});
    state.doc.song->title = "my tune";
    state.doc.song->formatTag = "M.K.";
    state.doc.song->initialSpeed = 5;
    state.doc.song->initialTempo = 140;
    state.doc.fileName = "tune.mod";
    state.doc.dirty = true;
    for (int slot : {1, 2, 5})
        enginetest::SetSample(*state.doc.song, slot, std::vector<int16_t>(100 * slot, 1), 40).name = "s";
    state.doc.song->instruments[2].samples.assign(1, Sample{});  // slot 3: a sample without data
    ui.Frame(draw);
    const std::string text = TextOf([this] { DrawSongInfo(state, uiState); });
    for (const char* line :
         {"File: tune.mod *", "Title: { my tune }", "Format tag: M.K.", "Channels: 4", "Patterns: 3",
          "Order list length: 4", "Speed/BPM (start): 5 / 140", "[ 1] s                        100 smp  vol=40",
          "[ 2] s", "[ 5] s                        500 smp"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    EXPECT_EQ(text.find("[ 3]"), std::string::npos);
    size_t lines = 0;
    for (size_t at = text.find("smp  vol="); at != std::string::npos; at = text.find("smp  vol=", at + 1)) ++lines;
    EXPECT_EQ(lines, 3u);

    state.doc.dirty = false;
    EXPECT_NE(TextOf([this] { DrawSongInfo(state, uiState); }).find("File: tune.mod\n"), std::string::npos);
}

TEST_F(SongPanelsTest, TheTitleIsEditedUpToTheTwentyBytesAModFileKeeps) {
    UseSong(1, {0});
    ui.Frame(draw);
    const uint64_t revision = state.doc.revision;
    TypeInto(HeadlessImGui::ItemId("Song info", {"##title"}), "A title far longer than twenty");
    EXPECT_EQ(state.doc.song->title, "A title far longer t");
    EXPECT_EQ(state.doc.song->title.size(), static_cast<size_t>(kSongTitleLength));
    EXPECT_TRUE(state.doc.dirty);
    EXPECT_GT(state.doc.revision, revision) << "an edit of the song";
    TempDir dir;
    std::string error;
    ASSERT_TRUE(modloader::SaveModFile(*state.doc.song, dir.File("t.mod"), error)) << error;
    const std::optional<Song> back = modloader::LoadModFile(dir.File("t.mod"), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->title, "A title far longer t");
}

TEST_F(SongPanelsTest, PanelsWithoutASong) {
    state.engine.reset();
    state.doc.song.reset();
    state.statusMessage = "Cannot open file: x.mod";
    const std::string info = TextOf([this] { DrawSongInfo(state, uiState); });
    EXPECT_NE(info.find("No file loaded - use Disk Operations to load a MOD."), std::string::npos);
    EXPECT_NE(info.find("Error: Cannot open file: x.mod"), std::string::npos);
    EXPECT_NE(TextOf([this] { DrawOrderList(state, uiState); }).find("No file loaded."), std::string::npos);
    EXPECT_NE(TextOf([this] { DrawTransposePanel(state, uiState); }).find("No file loaded."), std::string::npos);
    state.statusMessage.clear();
    EXPECT_EQ(TextOf([this] { DrawSongInfo(state, uiState); }).find("Error:"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Order list

class OrderListTest : public SongPanelsTest {
protected:
    std::string List() const { return HeadlessImGui::ChildWindowName("Order list", "OrderListScroll"); }
    ImGuiID StepItem(int step, const char* label) const { return HeadlessImGui::ItemId(List().c_str(), {step, label}); }
    void Press(int step, const char* label) { ui.Activate(StepItem(step, label), draw); }
    void AddStep() { ui.Activate(HeadlessImGui::ItemId("Order list", {"Add step (current pattern)"}), draw); }
};

TEST_F(OrderListTest, PatternNumbersAreClampedToExistingPatterns) {
    UseSong(12, {0, 1, 2});
    ui.Frame(draw);
    struct Case {
        const char* typed;
        uint8_t stored;
    };
    for (const Case c : {Case{"300", 11}, Case{"-4", 0}, Case{"7", 7}, Case{"11", 11}, Case{"12", 11}}) {
        const uint8_t before = Orders()[1];
        const size_t steps = state.doc.history.undo.size();
        TypeInto(StepItem(1, "##patidx"), c.typed);
        EXPECT_EQ(Orders()[1], c.stored) << c.typed;
        EXPECT_EQ(state.doc.history.undo.size(), steps + (c.stored != before ? 1 : 0))
            << c.typed << ": a step for each change, none for the same value";
    }
    EXPECT_EQ(Orders()[0], 0);
    EXPECT_EQ(Orders()[2], 2);
}

// Digits typed one frame after another while the field is active make one
// step; the next time the field is entered starts another.
TEST_F(OrderListTest, APatternNumberTypedDigitByDigitIsOneStep) {
    UseSong(12, {0, 5, 2});
    ui.Frame(draw);
    const size_t steps = state.doc.history.undo.size();
    ui.BeginTextEntry(StepItem(1, "##patidx"), draw);
    ui.TypeText("1", draw);
    ui.TypeText("0", draw);
    ui.PressKey(ImGuiKey_Enter, draw);
    EXPECT_EQ(Orders()[1], 10);
    EXPECT_EQ(state.doc.history.undo.size(), steps + 1);
    TypeInto(StepItem(1, "##patidx"), "4");
    EXPECT_EQ(state.doc.history.undo.size(), steps + 2);
    Undo(state);
    EXPECT_EQ(Orders()[1], 10);
    Undo(state);
    EXPECT_EQ(Orders()[1], 5);
}

TEST_F(OrderListTest, ClickingAStepShowsItsPattern) {
    UseSong(4, {2, 3, 0});
    ui.Frame(draw);
    Press(1, "Step 01");
    EXPECT_EQ(state.editor.currentPattern, 3);
    Press(0, "Step 00");
    EXPECT_EQ(state.editor.currentPattern, 2);
    EXPECT_FALSE(state.doc.dirty);
}

TEST_F(OrderListTest, MoveInsertAndRemoveSteps) {
    UseSong(8, {0, 1, 2, 3, 4});
    ui.Frame(draw);
    struct Case {
        int step;
        const char* button;
        std::vector<uint8_t> after;
    };
    const Case cases[] = {
        {3, "^", {0, 1, 3, 2, 4}},     // exchanges steps 2 and 3
        {0, "^", {0, 1, 3, 2, 4}},     // the first step cannot move up
        {0, "v", {1, 0, 3, 2, 4}},     //
        {4, "v", {1, 0, 3, 2, 4}},     // the last step cannot move down
        {2, "+", {1, 0, 3, 3, 2, 4}},  // a copy after the step
        {5, "+", {1, 0, 3, 3, 2, 4, 4}}, {0, "X", {0, 3, 3, 2, 4, 4}}, {5, "X", {0, 3, 3, 2, 4}},
    };
    for (const Case& c : cases) {
        const bool changes = c.after != Orders();
        state.doc.dirty = false;
        Press(c.step, c.button);
        EXPECT_EQ(Orders(), c.after) << c.button << " on step " << c.step;
        EXPECT_EQ(state.doc.dirty, changes) << c.button << " on step " << c.step;
    }
}

TEST_F(OrderListTest, RemovingNeverEmptiesTheList) {
    UseSong(2, {1, 0});
    ui.Frame(draw);
    Press(1, "X");
    EXPECT_EQ(Orders(), std::vector<uint8_t>({1}));
    state.doc.dirty = false;
    Press(0, "X");
    EXPECT_EQ(Orders(), std::vector<uint8_t>({1}));
    EXPECT_FALSE(state.doc.dirty);
}

TEST_F(OrderListTest, TheListStopsAt128Steps) {
    UseSong(4, std::vector<uint8_t>(126, 1));
    state.editor.currentPattern = 3;
    ui.Frame(draw);
    AddStep();
    EXPECT_EQ(Orders().size(), 127u);
    EXPECT_EQ(Orders().back(), 3);
    EXPECT_TRUE(state.doc.dirty);
    Press(0, "+");
    ASSERT_EQ(Orders().size(), 128u);

    state.doc.dirty = false;
    Press(5, "+");
    AddStep();
    EXPECT_EQ(Orders().size(), 128u);
    EXPECT_FALSE(state.doc.dirty);
    const std::string text = TextOf([this] { DrawOrderList(state, uiState); });
    EXPECT_EQ(text.find("Add step (current pattern)"), std::string::npos) << "no button at 128 steps";
    EXPECT_NE(text.find("Step 127"), std::string::npos);

    Press(127, "X");
    EXPECT_EQ(Orders().size(), 127u);
    EXPECT_NE(TextOf([this] { DrawOrderList(state, uiState); }).find("Add step (current pattern)"), std::string::npos);
}

TEST_F(OrderListTest, JumpWaitsForTheEndOfTheRowThenPlaysTheStepFromItsStart) {
    UseSong(6, {0, 1, 2, 3, 4, 5});
    TrackerEngine& engine = *state.engine;
    const Transport& t = engine.InspectSequencer().State();
    // Renders up to and including the first frame of the next tick.
    auto nextTick = [&] {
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
    ui.Frame(draw);
    Press(5, ">");
    EXPECT_EQ(t.jumpOrder, 5);
    EXPECT_TRUE(t.jumpPending);
    EXPECT_TRUE(t.breakPending);
    EXPECT_EQ(t.breakRow, 0);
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

TEST_F(OrderListTest, JumpNeedsAnEngine) {
    UseSong(2, {0, 1});
    ui.Frame(draw);
    audio.SetEngine(nullptr);
    state.engine.reset();
    Press(1, ">");  // disabled; and nothing to jump even if reached
    SUCCEED();
}

// ---------------------------------------------------------------------------
// Transpose

class TransposeTest : public SongPanelsTest {
protected:
    void SetUp() override {
        SongPanelsTest::SetUp();
        UseSong(2, {0, 1});
        for (int ch = 0; ch < 4; ++ch) {
            for (int row : {0, 7, 63}) Cell(1, row, ch) = enginetest::C(static_cast<uint8_t>(40 + ch), 1);
        }
        Cell(1, 8, 2) = enginetest::C(kNoteOff);
        state.editor.currentPattern = 1;
        ui.Frame(draw);
    }
    ::Cell& Cell(int pattern, int row, int channel) {
        return state.doc.song->patterns[static_cast<size_t>(pattern)]
            .rows[static_cast<size_t>(row)]
            .cells[static_cast<size_t>(channel)];
    }
    static ImGuiID Id(const char* label) { return HeadlessImGui::ItemId("Transpose", {label}); }
    void Shift(const char* slider, const char* typed, const char* apply) {
        TypeInto(Id(slider), typed);
        ui.Activate(Id(apply), draw);
    }
};

TEST_F(TransposeTest, TrackShiftsTheCursorChannelOfTheCurrentPattern) {
    state.editor.cursorChannel = 1;
    Shift("##trackshift", "3", "Apply##track");
    for (int ch = 0; ch < 4; ++ch) {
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
        for (int row : {0, 7, 63}) EXPECT_EQ(Cell(1, row, ch).note, 43 + ch) << row << "/" << ch;
    }
    EXPECT_EQ(Cell(1, 8, 2).note, kNoteOff);
    EXPECT_EQ(Cell(0, 0, 0).note, 0) << "other patterns stay";
    EXPECT_EQ(state.doc.history.undo.size(), 1u);

    // Typed shifts stay within the slider's range.
    Shift("##patternshift", "50", "Apply##pattern");
    EXPECT_EQ(Cell(1, 0, 0).note, 43 + 9);
}

TEST_F(TransposeTest, SelectionShiftNeedsAMarkedBlock) {
    EXPECT_NE(TextOf([this] {
                  DrawTransposePanel(state, uiState);
              }).find("Mark a block in the Pattern editor first (Shift+arrows)."),
              std::string::npos);
    ui.Activate(Id("Apply##selection"), draw);
    EXPECT_TRUE(state.doc.history.undo.empty());

    state.editor.selectionActive = true;
    state.editor.selectionAnchorRow = 0;
    state.editor.selectionAnchorChannel = 1;
    state.editor.cursorRow = 7;
    state.editor.cursorChannel = 2;
    EXPECT_NE(TextOf([this] {
                  DrawTransposePanel(state, uiState);
              }).find("Shortcut in the editor: Ctrl+Up/Down (semitone), Ctrl+Shift+Up/Down (octave)."),
              std::string::npos);
    Shift("##selectionshift", "-12", "Apply##selection");
    EXPECT_EQ(Cell(1, 0, 1).note, 29);
    EXPECT_EQ(Cell(1, 7, 2).note, 30);
    EXPECT_EQ(Cell(1, 0, 0).note, 40) << "outside the block";
    EXPECT_EQ(Cell(1, 63, 1).note, 41) << "outside the block";
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
}

TEST_F(TransposeTest, ZeroShiftChangesNothing) {
    for (const char* apply : {"Apply##track", "Apply##pattern"}) ui.Activate(Id(apply), draw);
    EXPECT_TRUE(state.doc.history.undo.empty());
    EXPECT_FALSE(state.doc.dirty);
}

}  // namespace
