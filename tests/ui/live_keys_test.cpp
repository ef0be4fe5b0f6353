// The keys of playing live, pressed in the whole interface as the user
// meets it: cue and jump to the order list's step, the pattern loop, mute
// and solo, from the panels where they act and not from the others, and
// the order list's mark of the cued step.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/transport.h"
#include "audio/audio_backend.h"
#include "support/imgui_headless.h"
#include "support/song_builder.h"
#include "ui/layout/layout.h"
#include "ui/panels.h"
#include "ui/ui_state.h"

namespace {

using uitest::HeadlessImGui;

constexpr ImGuiKeyChord kCtrlAlt = ImGuiMod_Ctrl | ImGuiMod_Alt;

class LiveKeysTest : public ::testing::Test {
protected:
    LiveKeysTest() {
        audio.UseNullBackendForTesting();
        NewSongIntoState(state);
        enginetest::SongBuilder builder(6, 4, 16);
        builder.Orders({0, 1, 2, 3}).Speed(2, 125);
        state.doc.song = builder.Build();
        RecreateEngine(state);
        ui.Frames(3, draw);
        Focus(kPatternEditorTitle);
    }

    void Focus(const char* title) {
        ImGui::SetWindowFocus(title);
        ui.Frame(draw);
    }
    void Press(ImGuiKey key, ImGuiKeyChord mods) { ui.PressKey(key, mods, draw); }
    // The order list's lines as drawn.
    std::string OrderListText() {
        std::string text;
        ui.Frame([&] {
            ImGui::LogToClipboard();
            DrawOrderList(state, uiState);
            text = ImGui::GetClipboardText();
        });
        return text;
    }
    bool Muted(int c) const { return state.engine->IsChannelMuted(c); }
    static std::string FocusedRoot() {
        const ImGuiWindow* window = ImGui::GetCurrentContext()->NavWindow;
        return window != nullptr ? window->RootWindow->Name : "";
    }
    void PlayRows(int rows) {
        std::vector<int16_t> out(2 * 1764);
        for (int r = 0; r < rows; ++r) state.engine->RenderAudio(out.data(), 1764, false);
    }

    AudioBackend audio;
    AppState state{&audio};
    UiState uiState;
    HeadlessImGui ui;
    std::function<void()> draw = [this] { DrawWholeInterface(state, uiState); };
};

TEST_F(LiveKeysTest, CtrlEnterCuesTheOrderListsStepAndTakesItBack) {
    PlayRows(3);
    uiState.orderList.step = 2;
    Press(ImGuiKey_Enter, ImGuiMod_Ctrl);
    EXPECT_EQ(CuedStep(state), 2);
    EXPECT_NE(OrderListText().find("*002 002"), std::string::npos) << "the order list marks the cued step";
    EXPECT_FALSE(state.doc.dirty);

    // From the order list itself, on its own step.
    Focus(kOrderListTitle);
    Press(ImGuiKey_KeypadEnter, ImGuiMod_Ctrl);
    EXPECT_EQ(CuedStep(state), -1) << "pressed on the cued step: taken back";
    EXPECT_EQ(OrderListText().find("*002"), std::string::npos);
    EXPECT_EQ(state.editor.currentPattern, 0) << "not Enter's 'show the pattern'";

    // The cue is taken where the pattern ends.
    Press(ImGuiKey_Enter, ImGuiMod_Ctrl);
    PlayRows(16 - 3 + 1);
    EXPECT_EQ(state.engine->Snapshot().order, 2);
    EXPECT_EQ(state.engine->Snapshot().row, 0);
    EXPECT_NE(OrderListText().find(">002 002"), std::string::npos);
}

TEST_F(LiveKeysTest, CtrlShiftEnterJumpsAtTheNextRow) {
    PlayRows(3);
    uiState.orderList.step = 3;
    Press(ImGuiKey_Enter, ImGuiMod_Ctrl | ImGuiMod_Shift);
    PlayRows(1);
    EXPECT_EQ(state.engine->Snapshot().order, 3);
    EXPECT_EQ(state.engine->Snapshot().row, 0);
}

TEST_F(LiveKeysTest, CtrlF6SwitchesTheLoopAndF6StillPlaysThePattern) {
    PlayRows(5);
    Press(ImGuiKey_F6, ImGuiMod_Ctrl);
    EXPECT_TRUE(PatternLoopOn(state));
    PlayRows(1);
    EXPECT_EQ(state.engine->Snapshot().row, 5) << "no restart";
    Press(ImGuiKey_F6, ImGuiMod_Ctrl);
    EXPECT_FALSE(PatternLoopOn(state));
    Press(ImGuiKey_F6, 0);
    EXPECT_TRUE(PatternLoopOn(state));
    PlayRows(1);
    EXPECT_EQ(state.engine->Snapshot().row, 0) << "F6: the pattern from its first row";
}

TEST_F(LiveKeysTest, MuteAndSoloKeysWhereTheyAct) {
    // Channels 1-8 directly, wherever the keyboard is: 7 and 8 the song
    // does not have.
    const ImGuiKey digits[] = {ImGuiKey_1, ImGuiKey_2, ImGuiKey_3, ImGuiKey_4,
                               ImGuiKey_5, ImGuiKey_6, ImGuiKey_7, ImGuiKey_8};
    for (const char* place : {kPatternEditorTitle, kOrderListTitle, kInstrumentListTitle}) {
        Focus(place);
        for (int c = 0; c < 8; ++c) {
            Press(digits[c], kCtrlAlt);
            for (int k = 0; k < 6; ++k) EXPECT_EQ(Muted(k), k <= c) << place << " channel " << k + 1;
        }
        EXPECT_NE(state.statusMessage.find("no channel 8"), std::string::npos) << state.statusMessage;
        Press(ImGuiKey_0, kCtrlAlt);
        for (int k = 0; k < 6; ++k) EXPECT_FALSE(Muted(k)) << place << " unmute all";
    }
    EXPECT_EQ(FocusedRoot(), kInstrumentListTitle) << "Ctrl+Alt+3 is not Alt+3";

    // The cursor's channel, in the pattern editor only.
    Focus(kPatternEditorTitle);
    state.editor.cursorChannel = 4;
    Press(ImGuiKey_M, kCtrlAlt);
    EXPECT_TRUE(Muted(4));
    Press(ImGuiKey_S, kCtrlAlt);
    EXPECT_TRUE(state.engine->IsChannelSolo(4));
    Focus(kOrderListTitle);
    Press(ImGuiKey_M, kCtrlAlt);
    EXPECT_TRUE(Muted(4)) << "not from the order list";
    Press(ImGuiKey_0, kCtrlAlt);
    EXPECT_FALSE(Muted(4));
    EXPECT_FALSE(state.engine->IsChannelSolo(4));

    // Under a question the keys are the question's.
    state.doc.dirty = true;
    state.view.pendingAction = PendingAction::NewSong;
    ui.Frames(2, draw);
    Press(ImGuiKey_1, kCtrlAlt);
    EXPECT_FALSE(Muted(0));
    EXPECT_EQ(state.doc.history.undo.size(), 0u) << "none of it is an edit";
}

}  // namespace
