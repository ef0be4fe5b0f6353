// The scale of the interface: its steps, the keys that change it (and that
// no panel reads as well) and the Settings window's line for it.
#include <gtest/gtest.h>

#include <vector>

#include "app/app_state.h"
#include "support/imgui_headless.h"
#include "support/song_builder.h"
#include "ui/layout/ui_scale.h"
#include "ui/panels.h"

namespace {

using uitest::HeadlessImGui;

TEST(UiScale, StepsFromHalfToFourTimes) {
    struct Case {
        float from;
        float larger;
        float smaller;
    };
    const std::vector<Case> cases = {
        {1.0f, 1.1f, 0.9f},   {0.5f, 0.67f, 0.5f},
        {4.0f, 4.0f, 3.5f},   {1.3f, 1.5f, 1.25f},  // a display's scale between two steps
        {1.252f, 1.5f, 1.1f},                       // close to a step is that step
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(LargerUiScale(c.from), c.larger) << c.from;
        EXPECT_FLOAT_EQ(SmallerUiScale(c.from), c.smaller) << c.from;
    }
}

class UiScaleKeysTest : public ::testing::Test {
protected:
    UiScaleKeysTest() {
        NewSongIntoState(state);
        state.view.displayUiScale = 1.25f;
    }
    // The menu bar reads the program's shortcuts first; the pattern editor's
    // keys come after it in the frame.
    void Draw() {
        DrawMenuBar(state, uiState);
        HandlePatternEditorInput(state, uiState);
    }

    AppState state;
    UiState uiState;
    HeadlessImGui ui;
    std::function<void()> draw = [this] { Draw(); };
};

TEST_F(UiScaleKeysTest, CtrlEqualsMinusAndZero) {
    ui.PressKey(ImGuiKey_Equal, ImGuiMod_Ctrl, draw);
    EXPECT_FLOAT_EQ(state.view.UiScale(), 1.5f);
    ui.PressKey(ImGuiKey_KeypadAdd, ImGuiMod_Ctrl, draw);
    EXPECT_FLOAT_EQ(state.view.UiScale(), 1.75f);
    ui.PressKey(ImGuiKey_Minus, ImGuiMod_Ctrl, draw);
    ui.PressKey(ImGuiKey_KeypadSubtract, ImGuiMod_Ctrl, draw);
    ui.PressKey(ImGuiKey_Minus, ImGuiMod_Ctrl, draw);
    EXPECT_FLOAT_EQ(state.view.UiScale(), 1.1f);
    ui.PressKey(ImGuiKey_0, ImGuiMod_Ctrl, draw);
    EXPECT_FALSE(state.view.uiScale.has_value()) << "back to the display's scale";
    EXPECT_FLOAT_EQ(state.view.UiScale(), 1.25f);
}

// The pattern editor reads - and = as the octave and 0 as a digit; with Ctrl
// held they scale the interface and nothing else.
TEST_F(UiScaleKeysTest, ThePatternEditorDoesNotReadThemToo) {
    const int octave = state.editor.octave;
    ui.PressKey(ImGuiKey_Minus, ImGuiMod_Ctrl, draw);
    ui.PressKey(ImGuiKey_Equal, ImGuiMod_Ctrl, draw);
    ui.PressKey(ImGuiKey_Equal, ImGuiMod_Ctrl, draw);
    EXPECT_EQ(state.editor.octave, octave);
    EXPECT_FLOAT_EQ(state.view.UiScale(), 1.5f);

    state.editor.cursorField = CellField::Instrument;
    ui.PressKey(ImGuiKey_0, ImGuiMod_Ctrl, draw);
    EXPECT_EQ(state.doc.song->patterns[0].rows[0].cells[0].instrument, 0);
    EXPECT_FALSE(state.doc.dirty);

    // Without Ctrl they are the editor's.
    state.editor.cursorField = CellField::Note;
    ui.PressKey(ImGuiKey_Minus, draw);
    EXPECT_EQ(state.editor.octave, octave - 1);
    EXPECT_FLOAT_EQ(state.view.UiScale(), 1.25f);
}

TEST(UiScaleSetting, TheSettingsWindowStepsAndResetsTheScale) {
    AppState state;
    state.view.showSettings = true;
    HeadlessImGui ui;
    auto draw = [&] { DrawSettingsWindow(state); };
    ui.Frame(draw);
    ui.Activate(HeadlessImGui::ItemId("Settings", {"+##uiscale"}), draw);
    EXPECT_FLOAT_EQ(state.view.UiScale(), 1.1f);
    ui.Activate(HeadlessImGui::ItemId("Settings", {"-##uiscale"}), draw);
    ui.Activate(HeadlessImGui::ItemId("Settings", {"-##uiscale"}), draw);
    EXPECT_FLOAT_EQ(state.view.UiScale(), 0.9f);
    ui.Activate(HeadlessImGui::ItemId("Settings", {"Use the display's scale##uiscale"}), draw);
    EXPECT_FALSE(state.view.uiScale.has_value());
}

}  // namespace
