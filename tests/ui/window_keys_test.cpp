// The whole interface as the user meets it: Escape closing what is open,
// Ctrl+N asking only with something to lose, Alt+1/2/3 handing the keyboard
// to a panel, and every way of opening a song starting it clean.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/app_state.h"
#include "audio/audio_backend.h"
#include "formats/mod_loader.h"
#include "platform/file_dialog.h"
#include "platform/file_dialog_testing.h"
#include "support/imgui_headless.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/layout/layout.h"
#include "ui/panel_table.h"
#include "ui/panels.h"
#include "ui/ui_state.h"

namespace {

using uitest::HeadlessImGui;

class WindowKeysTest : public ::testing::Test {
protected:
    // A window short enough for the pattern editor's compact controls.
    WindowKeysTest() : ui(ImVec2(1024, 600)) {
        audio.UseNullBackendForTesting();
        NewSongIntoState(state);
        ui.Frames(3, draw);
    }

    static bool PopupOpen() { return ImGui::GetCurrentContext()->OpenPopupStack.Size > 0; }
    static bool ModalVisible() {
        ImGuiWindow* window = ImGui::FindWindowByName("Unsaved changes");
        return window != nullptr && window->Active;
    }
    static std::string FocusedRoot() {
        const ImGuiWindow* window = ImGui::GetCurrentContext()->NavWindow;
        return window != nullptr ? window->RootWindow->Name : "";
    }
    void Dirty() {
        state.doc.song->title = "current work";
        state.doc.dirty = true;
    }

    AudioBackend audio;
    AppState state{&audio};
    UiState uiState;
    HeadlessImGui ui;
    std::function<void()> draw = [this] { DrawWholeInterface(state, uiState); };
};

TEST_F(WindowKeysTest, EscapeClosesAPopupAndDoesNothingElse) {
    ImGui::SetWindowFocus("Pattern editor");
    ui.Frame(draw);
    ImGui::SetWindowFocus("Pattern editor");
    ui.Frame([this] {
        DrawWholeInterface(state, uiState);
        ImGui::OpenPopup("##test-popup");
    });
    ui.Frame([this] {
        DrawWholeInterface(state, uiState);
        if (ImGui::BeginPopup("##test-popup")) {
            ImGui::TextUnformatted("a popup");
            ImGui::EndPopup();
        }
    });
    ASSERT_TRUE(PopupOpen());
    const bool editMode = state.editor.editMode;
    ui.PressKey(ImGuiKey_Escape, draw);
    EXPECT_FALSE(PopupOpen());
    EXPECT_EQ(state.editor.editMode, editMode) << "the grid did not see the Escape that closed the popup";
    // With nothing open, Escape is the grid's again.
    ui.PressKey(ImGuiKey_Escape, draw);
    EXPECT_NE(state.editor.editMode, editMode);
}

TEST_F(WindowKeysTest, EscapeClosesAWindowThatHasTheKeyboard) {
    struct Case {
        const char* title;
        bool ViewState::*shown;
    };
    for (const Case& c : {Case{"Keys", &ViewState::showKeys}, Case{"Settings", &ViewState::showSettings},
                          Case{"About Orvane", &ViewState::showAbout}}) {
        state.view.*c.shown = true;
        ui.Frames(2, draw);
        ImGui::SetWindowFocus(c.title);
        ui.Frame(draw);
        ui.PressKey(ImGuiKey_Escape, draw);
        EXPECT_FALSE(state.view.*c.shown) << c.title;
    }
}

TEST_F(WindowKeysTest, EscapeAnswersUnsavedChangesAsCancel) {
    Dirty();
    state.view.pendingAction = PendingAction::NewSong;
    ui.Frames(2, draw);
    ASSERT_TRUE(ModalVisible());
    ui.PressKey(ImGuiKey_Escape, draw);
    ui.Frame(draw);
    EXPECT_FALSE(ModalVisible());
    EXPECT_EQ(state.view.pendingAction, PendingAction::None);
    EXPECT_EQ(state.doc.song->title, "current work");
    EXPECT_TRUE(state.doc.dirty);
}

TEST_F(WindowKeysTest, CtrlNAsksOnlyWithUnsavedChanges) {
    state.doc.song->title = "saved work";
    ui.PressKey(ImGuiKey_N, ImGuiMod_Ctrl, draw);
    ui.Frame(draw);
    EXPECT_FALSE(ModalVisible());
    EXPECT_EQ(state.view.pendingAction, PendingAction::None);
    EXPECT_NE(state.doc.song->title, "saved work") << "a new song at once";

    Dirty();
    ui.PressKey(ImGuiKey_N, ImGuiMod_Ctrl, draw);
    ui.Frame(draw);
    EXPECT_TRUE(ModalVisible());
    EXPECT_EQ(state.doc.song->title, "current work");
}

TEST_F(WindowKeysTest, AltDigitsGiveTheKeyboardToAPanel) {
    const std::pair<ImGuiKey, const char*> keys[] = {{ImGuiKey_2, "Sample editor"},
                                                     {ImGuiKey_3, "Order list"},
                                                     {ImGuiKey_4, "Instruments"},
                                                     {ImGuiKey_1, "Pattern editor"}};
    const uint64_t revision = state.doc.revision;
    for (const auto& [key, title] : keys) {
        ui.PressKey(key, ImGuiMod_Alt, draw);
        ui.Frame(draw);
        EXPECT_EQ(FocusedRoot(), title);
    }
    // A closed panel opens for it.
    state.view.showOrderList = false;
    ui.Frame(draw);
    ui.PressKey(ImGuiKey_3, ImGuiMod_Alt, draw);
    EXPECT_TRUE(state.view.showOrderList);
    // The digit went nowhere else: the song is as it was.
    EXPECT_EQ(state.doc.revision, revision);
    EXPECT_FALSE(state.doc.dirty);
}

// Escape in the order list or the instrument list gives the keyboard back to
// the pattern editor, which does not take the same Escape as its own (edit
// mode on or off).
TEST_F(WindowKeysTest, EscapeFromAListGivesTheKeyboardBackAndNothingElse) {
    state.view.showOrderList = true;
    uiState.layout.upper = screenlayout::UpperArea::Shown;  // the window is short: it folds by itself
    ui.Frames(2, draw);
    ASSERT_FALSE(uiState.layout.current.upperFolded);
    for (const char* list : {"Order list", "Instruments"}) {
        ImGui::SetWindowFocus(list);
        ui.Frame(draw);
        ASSERT_EQ(FocusedRoot(), list);
        const bool editMode = state.editor.editMode;
        ui.PressKey(ImGuiKey_Escape, draw);
        ui.Frames(2, draw);
        EXPECT_EQ(FocusedRoot(), "Pattern editor") << list;
        EXPECT_EQ(state.editor.editMode, editMode) << "the pattern editor took the Escape of the " << list;
    }
}

// The keyboard is the pattern editor's at start, without a click, and comes
// back home when whatever took it closes: a question, a menu, a window.
TEST_F(WindowKeysTest, TheKeyboardComesHomeWhenWhatTookItCloses) {
    EXPECT_EQ(FocusedRoot(), "Pattern editor") << "at start";
    state.editor.cursorRow = 0;
    ui.PressKey(ImGuiKey_DownArrow, draw);
    EXPECT_EQ(state.editor.cursorRow, 1) << "the arrow keys work at once";

    struct Case {
        const char* what;
        std::function<void()> open;
        std::function<void()> close;
    };
    const std::vector<Case> cases = {
        {"Unsaved changes, cancelled",
         [&] {
             Dirty();
             state.view.pendingAction = PendingAction::NewSong;
         },
         [&] { ui.PressKey(ImGuiKey_Escape, draw); }},
        {"a popup menu",
         [&] {
             ui.Activate(HeadlessImGui::ItemId("##MainMenuBar", {"##menubar", "Song"}), draw);
         },
         [&] { ui.PressKey(ImGuiKey_Escape, draw); }},
        {"the Keys window", [&] { state.view.showKeys = true; }, [&] { ui.PressKey(ImGuiKey_Escape, draw); }},
        {"the Settings window, closed by the menu", [&] { state.view.showSettings = true; },
         [&] { state.view.showSettings = false; }},
    };
    for (const Case& c : cases) {
        c.open();
        ui.Frames(3, draw);
        EXPECT_NE(FocusedRoot(), "Pattern editor") << c.what << " has the keyboard while open";
        c.close();
        ui.Frames(2, draw);
        EXPECT_EQ(FocusedRoot(), "Pattern editor") << "after " << c.what;
        const int row = state.editor.cursorRow;
        ui.PressKey(ImGuiKey_DownArrow, draw);
        EXPECT_EQ(state.editor.cursorRow, row + 1) << "after " << c.what;
    }

    // Home is the editor of Alt+1/2/3 that had it last.
    ui.PressKey(ImGuiKey_2, ImGuiMod_Alt, draw);
    ui.Frame(draw);
    ASSERT_EQ(FocusedRoot(), "Sample editor");
    state.view.showAbout = true;
    ui.Frames(3, draw);
    EXPECT_EQ(FocusedRoot(), "About Orvane");
    ui.PressKey(ImGuiKey_Escape, draw);
    ui.Frames(2, draw);
    EXPECT_EQ(FocusedRoot(), "Sample editor");
}

// After a song is opened, whichever way: instrument 1, no sample selection
// or zoom, the first pattern of the order list with the cursor on its first
// row.
TEST_F(WindowKeysTest, EverySongOpensClean) {
    TempDir dir;
    Song song = enginetest::SongBuilder(4, 4, 64).Orders({2, 0, 1}).Build();
    enginetest::SetSample(song, 1, std::vector<int16_t>(4000, 1000));
    enginetest::SetSample(song, 3, std::vector<int16_t>(4000, 1000));
    std::string error;
    ASSERT_TRUE(modloader::SaveModFile(song, dir.File("song.mod"), error)) << error;

    struct Way {
        const char* what;
        std::function<void()> open;
        int pattern;
    };
    const std::vector<Way> ways = {
        {"load (command line, Ctrl+O, recent files)", [&] { LoadModIntoState(state, dir.File("song.mod")); }, 2},
        {"recovery", [&] { OpenRecoveredSong(state, Song(song), dir.File("song.mod")); }, 2},
        {"new", [&] { NewSongIntoState(state); }, 0},
    };
    for (const Way& way : ways) {
        // Leftovers of work on the song before.
        LoadModIntoState(state, dir.File("song.mod"));
        state.editor.currentInstrument = 3;
        state.editor.currentPattern = 3;
        state.editor.cursorRow = 17;
        ui.Frames(2, draw);
        sampleeditor::WaveformState& view = uiState.sampleEditor.view;
        view.selectionStart = 100;
        view.selectionEnd = 900;
        view.showAll = false;
        view.framesPerPixel = 0.5;
        ui.Frame(draw);

        way.open();
        ui.Frames(2, draw);
        EXPECT_EQ(state.editor.currentInstrument, 3) << way.what << ": the musician's instrument stays";
        EXPECT_EQ(state.editor.currentPattern, way.pattern) << way.what;
        EXPECT_EQ(state.editor.cursorRow, 0) << way.what;
        EXPECT_EQ(view.selectionStart, view.selectionEnd) << way.what;
        EXPECT_TRUE(view.showAll) << way.what;
    }
}

// Save as for a song without a file opens where the user was last: the
// folder of the last file chosen in a dialog, else of the most recent song;
// a song with a file, in its folder.
TEST_F(WindowKeysTest, SaveAsOpensInTheSongsOrTheLastFolderUsed) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("recent"));
    std::filesystem::create_directories(dir.File("chosen"));
    std::filesystem::create_directories(dir.File("song"));
    auto startFolder = [&] {
        SaveModFileDialog(state, "untitled.mod", [](const std::string&) {});
        ui.Frames(2, draw);
        const std::string folder = filedialog::ViewForTesting().folder;
        filedialog::Close();
        ui.Frame(draw);
        return folder;
    };
    state.view.recentFiles = {dir.File("recent/old.mod")};
    EXPECT_EQ(startFolder(), dir.File("recent"));
    state.view.lastFolder = dir.File("chosen");
    EXPECT_EQ(startFolder(), dir.File("chosen"));
    state.doc.filePath = dir.File("song/tune.mod");
    EXPECT_EQ(startFolder(), dir.File("song"));
}

// Each panel of the table is drawn, listed in the Window menu's place of
// its title, and kept shown or hidden in the settings file under its key.
TEST_F(WindowKeysTest, EveryPanelOfTheTableIsDrawnAndKept) {
    for (const PanelEntry& panel : Panels()) {
        SCOPED_TRACE(panel.title);
        state.view.*panel.shown = true;
        ui.Frame(draw);
        const ImGuiWindow* window = ImGui::FindWindowByName(panel.title);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->Active);

        state.view.*panel.shown = false;
        ui.Frame(draw);
        EXPECT_FALSE(window->Active);
        const std::string text = settingsfile::FormatSettings(SettingsOfState(state));
        EXPECT_NE(text.find(std::string("\n") + panel.settingsKey + "=false\n"), std::string::npos) << text;
        std::vector<std::string> problems;
        AppState other;
        ApplySettings(other, settingsfile::ParseSettings(text, problems));
        EXPECT_FALSE(other.view.*panel.shown);
        state.view.*panel.shown = true;
    }
}

}  // namespace
