// Everyday editing as the whole interface has it: the table of keys (no two
// commands share a chord where both act), the "Replace instrument" dialog
// from its key to its undo step, and a pattern number past the last made
// from the top strip's field.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <set>
#include <string>

#include "app/app_state.h"
#include "app/undo.h"
#include "audio/audio_backend.h"
#include "support/imgui_headless.h"
#include "support/song_builder.h"
#include "ui/keys/commands.h"
#include "ui/layout/layout.h"
#include "ui/panels.h"
#include "ui/regions/top_strip.h"
#include "ui/ui_state.h"

namespace {

using enginetest::C;
using uitest::HeadlessImGui;

// Two places whose keys can be pressed at the same moment: the window's keys
// act in every region.
bool Overlap(CommandPlace a, CommandPlace b) {
    return a == b || a == CommandPlace::Window || b == CommandPlace::Window;
}

TEST(CommandTable, NoTwoCommandsShareAChordWhereBothActAndEveryIdIsItsOwn) {
    std::set<std::string> ids;
    for (const CommandInfo& info : Commands()) {
        const std::string id = info.id;
        EXPECT_TRUE(ids.insert(id).second) << id << " twice";
        for (const char c : id)
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) || std::isdigit(c) || c == '_') << id;
        EXPECT_EQ(&CommandInfoOf(info.command), &info) << id << ": one row for each command";
    }
    const auto commands = Commands();
    for (size_t i = 0; i < commands.size(); ++i) {
        for (size_t j = i + 1; j < commands.size(); ++j) {
            const CommandInfo& a = commands[i];
            const CommandInfo& b = commands[j];
            if (!Overlap(a.place, b.place)) continue;
            for (const ImGuiKeyChord x : {a.chord, a.alternative}) {
                for (const ImGuiKeyChord y : {b.chord, b.alternative}) {
                    if (x == 0 || y == 0) continue;
                    // A chord that takes Shift either way meets both.
                    const ImGuiKeyChord shift = a.withOrWithoutShift || b.withOrWithoutShift ? ImGuiMod_Shift : 0;
                    EXPECT_NE(x & ~shift, y & ~shift) << a.id << " and " << b.id;
                }
            }
        }
    }
}

class EverydayKeysTest : public ::testing::Test {
protected:
    EverydayKeysTest() : ui(ImVec2(1920, 1080)) {
        audio.UseNullBackendForTesting();
        RequestLayoutReset(uiState.layout);
        NewSongIntoState(state);
        ui.Frames(3, draw);
    }
    Cell& At(int row, int channel, int pattern = 0) {
        return state.doc.song->patterns[static_cast<size_t>(pattern)]
            .rows[static_cast<size_t>(row)]
            .cells[static_cast<size_t>(channel)];
    }
    void FocusPattern() {
        ImGui::SetWindowFocus("Pattern editor");
        ui.Frame(draw);
    }
    static bool DialogUp() {
        const ImGuiWindow* window = ImGui::FindWindowByName(kReplaceInstrumentTitle);
        return window != nullptr && window->Active;
    }

    AudioBackend audio;
    AppState state{&audio};
    UiState uiState;
    HeadlessImGui ui;
    std::function<void()> draw = [this] { DrawWholeInterface(state, uiState); };
};

// Ctrl+H asks which instrument to replace by which (the one under the
// cursor, the current one), where (the block when one is marked); Enter
// replaces, as one step, Escape cancels.
TEST_F(EverydayKeysTest, ReplaceInstrumentFromItsKeyToItsUndoStep) {
    At(4, 1) = C(37, 3);
    At(9, 1) = C(40);  // plays with instrument 3 too, named above
    At(20, 2) = C(30, 3);
    At(2, 0) = C(30, 5);
    state.editor.currentInstrument = 7;
    FocusPattern();
    state.editor.cursorRow = 9;
    state.editor.cursorChannel = 1;
    ui.PressKey(ImGuiKey_H, ImGuiMod_Ctrl, draw);
    ui.Frame(draw);
    ASSERT_TRUE(DialogUp());
    EXPECT_EQ(uiState.replaceInstrument.from, 3);
    EXPECT_EQ(uiState.replaceInstrument.to, 7);
    // The pattern's keys wait while the dialog is up.
    ui.PressKey(ImGuiKey_Z, draw);
    EXPECT_EQ(At(9, 1).note, 40);
    // The first field has the keyboard: Escape cancels at once.
    ui.PressKey(ImGuiKey_Escape, draw);
    ui.Frame(draw);
    EXPECT_FALSE(DialogUp());
    EXPECT_TRUE(state.doc.history.undo.empty());

    // Again: Enter replaces in the pattern.
    ui.PressKey(ImGuiKey_H, ImGuiMod_Ctrl, draw);
    ui.Frames(2, draw);
    ASSERT_TRUE(DialogUp());
    ui.PressKey(ImGuiKey_Enter, draw);
    ui.Frame(draw);
    EXPECT_FALSE(DialogUp());
    EXPECT_EQ(At(4, 1).instrument, 7);
    EXPECT_EQ(At(20, 2).instrument, 7);
    EXPECT_EQ(At(9, 1).instrument, 0) << "a cell without the number keeps none";
    EXPECT_EQ(At(2, 0).instrument, 5);
    ASSERT_EQ(state.doc.history.undo.size(), 1u);
    Undo(state);
    EXPECT_EQ(At(4, 1).instrument, 3);
    EXPECT_EQ(At(20, 2).instrument, 3);

    // A block marked: the block alone, and a number typed into the first field.
    FocusPattern();
    state.editor.cursorRow = 0;
    state.editor.cursorChannel = 0;
    state.editor.selectionActive = false;
    for (int i = 0; i < 5; ++i) ui.PressKey(ImGuiKey_DownArrow, ImGuiMod_Shift, draw);
    ui.PressKey(ImGuiKey_RightArrow, ImGuiMod_Shift, draw);
    ui.PressKey(ImGuiKey_H, ImGuiMod_Ctrl, draw);
    ui.Frames(2, draw);
    ASSERT_TRUE(DialogUp());
    EXPECT_EQ(uiState.replaceInstrument.scope, EditScope::Block);
    ui.TypeText("5", draw);
    ui.PressKey(ImGuiKey_Enter, draw);
    ui.Frame(draw);
    EXPECT_FALSE(DialogUp());
    EXPECT_EQ(At(2, 0).instrument, 7) << "instrument 5 in the block, typed in";
    EXPECT_EQ(At(4, 1).instrument, 3) << "not 5: kept";
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
}

// A pattern number past the last typed into the top strip's field is made
// (with those between) once Enter is pressed, as one step; + at the last
// pattern makes one.
TEST_F(EverydayKeysTest, APatternNumberPastTheLastInTheTopStripMakesIt) {
    using screenlayout::StripGroup;
    const std::string window = StripGroupWindow(uiState.layout, StripGroup::Pattern);
    const int g = static_cast<int>(StripGroup::Pattern);
    auto id = [&](const char* part) {
        if (window == "##MainMenuBar")
            return HeadlessImGui::ItemId(window.c_str(), {"##menubar", g, "##Pattern", part});
        return HeadlessImGui::ItemId(window.c_str(), {g, "##Pattern", part});
    };
    ASSERT_NE(id(""), 0u);
    ui.BeginTextEntry(id(""), draw);
    ui.TypeText("4", draw);
    EXPECT_EQ(state.doc.song->patterns.size(), 1u) << "nothing is made while the number is typed";
    ui.PressKey(ImGuiKey_Enter, draw);
    ui.Frame(draw);
    ASSERT_EQ(state.doc.song->patterns.size(), 5u);
    EXPECT_EQ(state.editor.currentPattern, 4);
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
    EXPECT_EQ(state.doc.song->orders, std::vector<uint8_t>{0}) << "the order list stays";

    ui.Activate(id("+"), draw);
    ui.Frames(2, draw);
    EXPECT_EQ(state.doc.song->patterns.size(), 6u);
    EXPECT_EQ(state.editor.currentPattern, 5);
    EXPECT_EQ(state.doc.history.undo.size(), 2u);
    ui.Activate(id("-"), draw);
    EXPECT_EQ(state.editor.currentPattern, 4);
    EXPECT_EQ(state.doc.song->patterns.size(), 6u);
    Undo(state);
    Undo(state);
    EXPECT_EQ(state.doc.song->patterns.size(), 1u);
    ui.Frame(draw);
    EXPECT_EQ(state.editor.currentPattern, 0);
}

}  // namespace
