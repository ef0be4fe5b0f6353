// The main menu bar driven headless: menus are opened by clicking their
// headers, items chosen by activation, file dialogs answered by a responder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/undo.h"
#include "engine/song_export.h"
#include "formats/mod_loader.h"
#include "formats/pattern_file.h"
#include "formats/wav_sample.h"
#include "orvane_version.h"
#include "platform/file_dialog.h"
#include "support/imgui_headless.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "ui/dialogs/export_progress.h"
#include "ui/dialogs/sample_import_dialog.h"
#include "ui/layout/layout.h"
#include "ui/panels.h"

namespace {

using uitest::HeadlessImGui;

// Window name of the main menu bar; ItemId joins it with "##menubar" and a menu's label to build
// the id of that menu's header.
constexpr const char* kMenuBar = "##MainMenuBar";

// One file dialog request as the responder saw it: its title, suggested name and default
// extension.
struct AskedDialog {
    std::string title;
    std::string suggestedName;
    std::string defaultExtension;
};

// Builds a song with the given channels and patterns of 64 rows, an order list of {0, 1} and the
// given title. FixtureSong("song") gives 4 channels and 2 patterns, which the pattern-load cases
// rely on: "Add 4 channels" reaches 8.
Song FixtureSong(const std::string& title, int channels = 4, int patterns = 2) {
    enginetest::SongBuilder builder(channels, patterns, 64);
    builder.Orders({0, 1});
    Song song = builder.Build();
    song.title = title;
    return song;
}

// Writes a fixture song to a MOD file, so load tests have a real file whose title shows after
// loading. The ASSERT only leaves this helper; the calling test goes on.
void WriteMod(const std::string& path, const std::string& title) {
    std::string error;
    ASSERT_TRUE(modloader::SaveModFile(FixtureSong(title), path, error)) << error;
}

// Holds the state the menu bar draws from, a temporary folder, and the file dialog responder's log
// and answer. Every frame is drawn through draw, so each helper below sees the same bar.
class MenuBarTest : public ::testing::Test {
protected:
    // The responder is installed before the first frame, so no real dialog can open. That first
    // frame gives the bar a window before any header is looked up.
    void SetUp() override {
        // Records every request and answers with the current value of answer, read at the moment
        // of asking. A test can therefore change answer between dialogs.
        filedialog::SetTestResponder([this](const filedialog::Request& request) {
            asked.push_back({request.title, request.suggestedName, request.defaultExtension});
            return answer;
        });
        ui.Frame(draw);
    }
    // The responder's lambda captures this, so it is removed before the fixture goes away.
    void TearDown() override { filedialog::SetTestResponder(nullptr); }

    // NewSongIntoState resets the document first. The given song then replaces the new one, and
    // the engine is rebuilt last so it plays the song just set and not the blank one.
    void UseSong(Song song) {
        NewSongIntoState(state);
        state.doc.song = std::move(song);
        RecreateEngine(state);
    }

    // Header rectangles are found once by hovering and kept: the bar's layout
    // never changes.
    ImRect HeaderRect(const char* menu) {
        // A function-local static, so cached rectangles outlive each fixture and are shared by
        // every test in the run, keyed by menu label.
        static std::map<std::string, ImRect> rects;
        auto it = rects.find(menu);
        if (it != rects.end()) return it->second;
        // The header's id: the bar's window, then the "##menubar" scope, then the menu label.
        const ImGuiID id = HeadlessImGui::ItemId(kMenuBar, {"##menubar", menu});
        const ImRect rect = ui.FindItemRect(kMenuBar, id, draw, 3.0f);
        // A zero-width rectangle means the header was not found. It is still cached, so later
        // calls for that menu reuse it.
        EXPECT_GT(rect.GetWidth(), 0.0f) << menu;
        rects[menu] = rect;
        return rect;
    }

    // Name of the window of the innermost open popup. It is empty when nothing is open or when
    // that popup has no window yet.
    static std::string TopPopupName() {
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        if (g.OpenPopupStack.empty() || g.OpenPopupStack.back().Window == nullptr) return {};
        return g.OpenPopupStack.back().Window->Name;
    }
    // Counts every open popup: menus, submenus and modal questions alike.
    static int OpenPopupCount() { return ImGui::GetCurrentContext()->OpenPopupStack.Size; }

    // The text of a frame with a menu of the bar open.
    std::string RenderedMenuText(const char* menu) {
        // Opens the menu, captures one frame's text into a file in the temporary folder, and
        // closes the menu, so the next call starts with no popups.
        OpenMenu(menu);
        std::string text = ui.TextOfFrame(dir.File("frame.txt"), draw);
        CloseMenus();
        return text;
    }

    // Opens a menu of the bar and returns its popup window's name.
    std::string OpenMenu(const char* menu) {
        // Any open menu is closed first, so the click below opens this menu and the count check
        // can expect exactly one popup.
        CloseMenus();
        ui.Click(HeaderRect(menu).GetCenter(), draw);
        // Exactly one popup, the menu itself; a second would mean something else was left open.
        EXPECT_EQ(OpenPopupCount(), 1) << menu;
        return TopPopupName();
    }
    // Opens a submenu of the open menu; empty when it did not open.
    std::string OpenSubmenu(const std::string& parent, const char* label) {
        // A submenu that opened adds one popup to the stack. The extra frame lets it appear before
        // the count is compared.
        const int before = OpenPopupCount();
        ui.Activate(HeadlessImGui::ItemId(parent.c_str(), {label}), draw);
        ui.Frame(draw);
        return OpenPopupCount() > before ? TopPopupName() : std::string();
    }
    // Whether an item of an open menu is enabled, told by hovering it.
    bool ItemEnabled(const std::string& popup, const char* label) {
        // Hovering the item is how ImGui reports it: a hovered disabled item sets
        // HoveredIdDisabled. The result is false only when the hovered id is this item's and that
        // flag is set.
        const ImGuiID id = HeadlessImGui::ItemId(popup.c_str(), {label});
        const ImRect rect = ui.FindItemRect(popup.c_str(), id, draw, 6.0f);
        EXPECT_GT(rect.GetWidth(), 0.0f) << label << " not found";
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        return !(g.HoveredId == id && g.HoveredIdDisabled);
    }
    // Answers the import dialog that choosing a sound file opens.
    void AnswerImportDialog(const char* button) {
        // Choosing a sound file queues its path for the import dialog; nothing is imported until a
        // button is pressed.
        ASSERT_EQ(uiState.sampleImport.paths.size(), 1u) << "the dialog waits for the file";
        // The import dialog is not part of draw, so it is drawn in the same frame after the menu
        // bar. It is shown for one frame before its button is activated.
        auto withDialog = [this] {
            draw();
            DrawSampleImportDialog(state, uiState.sampleImport);
        };
        ui.Frame(withDialog);
        ui.Activate(HeadlessImGui::ItemId(kSampleImportTitle, {button}), withDialog);
        // Answering the dialog takes the path off the queue, whichever button was pressed.
        EXPECT_TRUE(uiState.sampleImport.paths.empty());
    }
    void CloseMenus() {
        // A click far from every menu closes all open popups; the ASSERT then guarantees a clean
        // start for the next step.
        if (OpenPopupCount() > 0) ui.Click(ImVec2(900, 700), draw);
        ASSERT_EQ(OpenPopupCount(), 0);
    }
    // Opens the menu, activates one of its items by id, and closes whatever is still open.
    void Choose(const char* menu, const char* item) {
        const std::string popup = OpenMenu(menu);
        ui.Activate(HeadlessImGui::ItemId(popup.c_str(), {item}), draw);
        CloseMenus();
    }

    // Activates a text field with its text selected, as a click into it does.
    void BeginTextEntry(ImGuiID id) { ui.BeginTextEntry(id, draw); }

    // Titles of every dialog asked since asked was last cleared, in the order asked.
    std::vector<std::string> AskedTitles() const {
        std::vector<std::string> titles;
        for (const AskedDialog& a : asked) titles.push_back(a.title);
        return titles;
    }

    HeadlessImGui ui;
    AppState state;
    UiState uiState;
    TempDir dir;
    std::vector<AskedDialog> asked;
    // Read by the responder each time it is called.
    std::string answer;  // the responder's path; empty cancels
    // Stays true once any frame reports Exit, until a test sets it back.
    bool exitChosen = false;
    std::function<void()> extra;  // more windows drawn after the menu bar
    // DrawMenuBar is called before the OR, so the bar is drawn in every frame even after
    // exitChosen is true. With the operands swapped, the short-circuit would stop drawing the bar.
    std::function<void()> draw = [this] {
        exitChosen = DrawMenuBar(state, uiState) || exitChosen;
        if (extra) extra();
    };
};

// ---------------------------------------------------------------------------
// Enabled rules

TEST_F(MenuBarTest, ItemsAreEnabledByTheSongAndTheHistory) {
    // Expected enabled state of one menu item, once without a song and once with the fixture song.
    struct Case {
        const char* menu;
        const char* item;
        bool withoutSong;
        bool withSong;
    };
    const Case cases[] = {
        {"File", "New module", true, true},
        {"File", "Load module...", true, true},
        {"File", "Save module", false, true},
        {"File", "Save module as...", false, true},
        {"File", "Recent files", false, false},
        {"File", "Load pattern...", false, true},
        {"File", "Save pattern...", false, true},
        {"File", "Load sample...", false, true},
        {"File", "Save sample...", false, true},
        {"File", "Export song", false, true},
        {"File", "Exit", true, true},
        {"Edit", "###Undo", false, false},
        {"Edit", "###Redo", false, false},
        {"Edit", "Settings...", true, true},
        {"Song", "Song information...", false, true},
        {"Song", "New pattern", false, true},
        {"Song", "Delete last pattern", false, false},
        {"Window", "Scopes", true, true},
        {"Window", "Reset layout", true, true},
        {"Info", "About Orvane", true, true},
        {"Info", "Effects reference", true, true},
        {"Info", "Keys", true, true},
    };
    // First pass: AppState starts with no song. Second pass: the fixture song. Recent files and
    // Undo/Redo stay disabled in both passes, because the recent list and the history are empty.
    for (bool withSong : {false, true}) {
        if (withSong) UseSong(FixtureSong("song"));
        for (const Case& c : cases) {
            const std::string popup = OpenMenu(c.menu);
            EXPECT_EQ(ItemEnabled(popup, c.item), withSong ? c.withSong : c.withoutSong)
                << c.item << (withSong ? " with a song" : " without a song");
            CloseMenus();
        }
    }

    // Recent files need entries, not a song; Undo and Redo need their steps.
    state.doc.song.reset();
    // Song and engine are both reset to return to the no-song state. A single recent entry then
    // enables Recent files without a song.
    state.engine.reset();
    state.view.recentFiles = {"a.mod"};
    EXPECT_TRUE(ItemEnabled(OpenMenu("File"), "Recent files"));
    UseSong(FixtureSong("song"));
    // One pushed step enables Undo and leaves Redo disabled. After Undo the step moves over, so
    // the two swap.
    PushUndo(state, {CellChange{0, 0, 0, enginetest::C(1)}});
    EXPECT_TRUE(ItemEnabled(OpenMenu("Edit"), "###Undo"));
    EXPECT_FALSE(ItemEnabled(OpenMenu("Edit"), "###Redo"));
    Undo(state);
    EXPECT_FALSE(ItemEnabled(OpenMenu("Edit"), "###Undo"));
    EXPECT_TRUE(ItemEnabled(OpenMenu("Edit"), "###Redo"));
    CloseMenus();
}

TEST_F(MenuBarTest, SongFreeItemsActWithoutASong) {
    ASSERT_FALSE(state.songLoaded());
    // Without a song, Ctrl+S must not reach the save dialog.
    ui.PressKey(ImGuiKey_S, ImGuiMod_Ctrl, draw);
    EXPECT_TRUE(asked.empty()) << "Ctrl+S needs a song";

    Choose("File", "Load module...");
    EXPECT_EQ(AskedTitles(), std::vector<std::string>({"Load module"}));
    // Nothing to lose: the new song comes at once, without a question.
    Choose("File", "New module");
    EXPECT_EQ(state.view.pendingAction, PendingAction::None);
    EXPECT_TRUE(state.songLoaded());
    Choose("Edit", "Settings...");
    EXPECT_TRUE(state.view.showSettings);
    Choose("Info", "About Orvane");
    EXPECT_TRUE(state.view.showAbout);
    Choose("Info", "Effects reference");
    EXPECT_TRUE(state.view.showEffectsReference);
    // Only the Exit item makes DrawMenuBar return true; none of the items before it did.
    EXPECT_FALSE(exitChosen);
    Choose("File", "Exit");
    EXPECT_TRUE(exitChosen);
}

TEST_F(MenuBarTest, WithASongEverySongItemOpensItsDialog) {
    UseSong(FixtureSong("song"));
    // Instrument 1 gets a three-frame sample named "kick". Its name becomes the suggested name of
    // the sample save dialog below.
    enginetest::SetSample(*state.doc.song, 1, {1, 2, 3}).name = "kick";
    state.editor.currentInstrument = 1;
    answer.clear();  // every dialog is cancelled
    struct Case {
        const char* item;
        AskedDialog dialog;
    };
    // With no file path, Save module asks like Save as, with "Untitled.mod". The load dialogs
    // suggest nothing. Pattern and sample saves suggest their own extensions.
    const Case cases[] = {
        {"Save module", {"Save module as", "Untitled.mod", "mod"}},
        {"Save module as...", {"Save module as", "Untitled.mod", "mod"}},
        {"Load pattern...", {"Load pattern", "", ""}},
        {"Save pattern...", {"Save pattern as", "", "ovp"}},
        {"Load sample...", {"Load sample", "", ""}},
        {"Save sample...", {"Save sample as", "kick", "wav"}},
    };
    for (const Case& c : cases) {
        // Cleared per case, so each item is checked against exactly the one dialog it opened.
        asked.clear();
        Choose("File", c.item);
        ASSERT_EQ(asked.size(), 1u) << c.item;
        EXPECT_EQ(asked[0].title, c.dialog.title) << c.item;
        EXPECT_EQ(asked[0].suggestedName, c.dialog.suggestedName) << c.item;
        EXPECT_EQ(asked[0].defaultExtension, c.dialog.defaultExtension) << c.item;
    }
    EXPECT_FALSE(state.doc.dirty) << "cancelled dialogs change nothing";
    EXPECT_TRUE(state.statusMessage.empty());
}

// Every everyday action has its key, wherever the keyboard is, and the
// menus show it.
TEST_F(MenuBarTest, EverydayActionsHaveKeysAndTheMenusShowThem) {
    UseSong(FixtureSong("song"));
    enginetest::SetSample(*state.doc.song, 1, {1, 2, 3}).name = "kick";
    state.editor.currentInstrument = 1;
    // Global keys are handled after the menu bar in every frame, so the presses below act without
    // any panel focused.
    extra = [this] { HandleGlobalKeys(state); };
    constexpr ImGuiKeyChord kCtrl = ImGuiMod_Ctrl;
    constexpr ImGuiKeyChord kCtrlShift = ImGuiMod_Ctrl | ImGuiMod_Shift;
    struct Case {
        const char* what;
        ImGuiKey key;
        ImGuiKeyChord mods;
        std::function<bool()> done;
    };
    // The cases run in order and build on each other. From 2 patterns and 2 orders, Ctrl+Shift+N
    // gives 3 patterns with orders still at 2, then Ctrl+Shift+D gives 4 patterns and 3 orders.
    const size_t patterns = state.doc.song->patterns.size();
    // The check passes when exactly one dialog with that title was asked, since asked is cleared
    // before each press.
    auto askedFor = [this](const char* title) {
        return [this, title] { return AskedTitles() == std::vector<std::string>{title}; };
    };
    const Case cases[] = {
        {"load a sample", ImGuiKey_O, kCtrlShift, askedFor("Load sample")},
        {"save the sample", ImGuiKey_W, kCtrlShift, askedFor("Save sample as")},
        {"export", ImGuiKey_E, kCtrl, askedFor("Export song as")},
        {"render to sample", ImGuiKey_R, kCtrl, [this] { return uiState.sampleEditor.bounceOpen; }},
        {"record", ImGuiKey_R, kCtrlShift, [this] { return uiState.record.open; }},
        {"transpose", ImGuiKey_T, kCtrl, [this] { return state.view.showTranspose && uiState.focusTranspose; }},
        {"the song's title", ImGuiKey_T, kCtrlShift,
         [this] { return state.view.showSongInfo && uiState.focusSongTitle; }},
        {"new pattern", ImGuiKey_N, kCtrlShift,
         [&] { return state.doc.song->patterns.size() == patterns + 1 && state.doc.song->orders.size() == 2; }},
        {"duplicate pattern", ImGuiKey_D, kCtrlShift,
         [&] { return state.doc.song->patterns.size() == patterns + 2 && state.doc.song->orders.size() == 3; }},
        {"follow the song", ImGuiKey_F, kCtrl, [this] { return !state.editor.followPlayback; }},
    };
    for (const Case& c : cases) {
        asked.clear();
        ui.PressKey(c.key, c.mods, draw);
        EXPECT_TRUE(c.done()) << c.what;
        // Ctrl+Shift+N must not also start Ctrl+N's new-song question.
        EXPECT_NE(state.view.pendingAction, PendingAction::NewSong) << c.what << ": not Ctrl+N";
    }
    struct Shown {
        const char* menu;
        const char* keys;
    };
    const Shown shown[] = {
        {"File", "Ctrl+Shift+O"}, {"File", "Ctrl+Shift+W"}, {"File", "Ctrl+Shift+R"}, {"File", "Ctrl+R"},
        {"Edit", "Ctrl+L"},       {"Edit", "Ctrl+Shift+I"}, {"Edit", "Ctrl+H"},       {"Song", "Ctrl+Shift+T"},
        {"Song", "Ctrl+T"},       {"Song", "Ctrl+Shift+N"}, {"Song", "Ctrl+Shift+D"}, {"Song", "Ctrl+F"},
    };
    for (const Shown& s : shown) EXPECT_NE(RenderedMenuText(s.menu).find(s.keys), std::string::npos) << s.keys;
}

TEST_F(MenuBarTest, UndoAndRedoFollowTheirStacks) {
    UseSong(FixtureSong("song"));
    // Both stacks are empty, so neither item changes the song or marks it dirty.
    Choose("Edit", "###Undo");  // both stacks empty: nothing happens
    Choose("Edit", "###Redo");
    EXPECT_FALSE(state.doc.dirty);

    // PushUndo applies the change as well as recording it: the ASSERT checks that row 3, channel 1
    // of pattern 0 already holds note 37.
    PushUndo(state, {CellChange{0, 3, 1, enginetest::C(37, 1)}});
    ASSERT_EQ(state.doc.song->patterns[0].rows[3].cells[1].note, 37);
    Choose("Edit", "###Redo");  // redo stack empty: still nothing
    EXPECT_EQ(state.doc.song->patterns[0].rows[3].cells[1].note, 37);
    // The visible label names the step while "###Undo" keeps the item's id fixed. ImGui builds the
    // id only from the part after "###".
    EXPECT_NE(RenderedMenuText("Edit").find("Undo Edit cells"), std::string::npos) << "the item names the step";
    Choose("Edit", "###Undo");
    EXPECT_EQ(state.doc.song->patterns[0].rows[3].cells[1].note, 0);
    EXPECT_NE(RenderedMenuText("Edit").find("Redo Edit cells"), std::string::npos);
    Choose("Edit", "###Redo");
    EXPECT_EQ(state.doc.song->patterns[0].rows[3].cells[1].note, 37);
}

TEST_F(MenuBarTest, WindowMenuTogglesThePanelsAndTheScreens) {
    // Pointers to members let one loop toggle each view flag. Choosing an item twice must flip its
    // flag and restore it.
    const std::pair<const char*, bool ViewState::*> items[] = {
        {"Order list", &ViewState::showOrderList},
        {"Scopes", &ViewState::showPlayback},
        {"Song information", &ViewState::showSongInfo},
        {"Transpose", &ViewState::showTranspose},
    };
    for (const auto& [label, flag] : items) {
        const bool before = state.view.*flag;
        Choose("Window", label);
        EXPECT_NE(state.view.*flag, before) << label;
        Choose("Window", label);
        EXPECT_EQ(state.view.*flag, before) << label;
    }
    // The screen and the upper area are layout state, not view flags. Reset layout returns both to
    // Pattern and Auto.
    Choose("Window", "Sample screen");
    EXPECT_EQ(uiState.layout.screen, screenlayout::Screen::Sample);
    Choose("Window", "Upper area");
    EXPECT_EQ(uiState.layout.upper, screenlayout::UpperArea::Folded);
    Choose("Window", "Reset layout");
    EXPECT_EQ(uiState.layout.screen, screenlayout::Screen::Pattern);
    EXPECT_EQ(uiState.layout.upper, screenlayout::UpperArea::Auto);
}

// The song's dialogs and the pattern's operations are in the Song menu.
TEST_F(MenuBarTest, SongMenuOpensTheDialogsAndChangesPatternsAndChannels) {
    // Each change is undone by its opposite item, so the counts end where they began.
    UseSong(FixtureSong("song"));
    const size_t patterns = state.doc.song->patterns.size();
    const int channels = state.doc.song->numChannels;
    Choose("Song", "Song information...");
    EXPECT_TRUE(state.view.showSongInfo);
    Choose("Song", "New pattern");
    EXPECT_EQ(state.doc.song->patterns.size(), patterns + 1);
    Choose("Song", "Delete last pattern");
    EXPECT_EQ(state.doc.song->patterns.size(), patterns);
    Choose("Song", "Add channel");
    EXPECT_EQ(state.doc.song->numChannels, channels + 1);
    Choose("Song", "Remove last channel");
    EXPECT_EQ(state.doc.song->numChannels, channels);
    const bool follow = state.editor.followPlayback;
    Choose("Song", "Follow the song");
    EXPECT_NE(state.editor.followPlayback, follow);
}

TEST_F(MenuBarTest, ExitWithUnsavedChangesAsksFirst) {
    // The whole frame decides whether choosing "Exit" ends the program.
    draw = [this] { exitChosen = DrawWholeInterface(state, uiState) || exitChosen; };
    // With nothing unsaved, Exit ends the program in the same frame.
    UseSong(FixtureSong("song"));
    Choose("File", "Exit");
    EXPECT_TRUE(exitChosen) << "nothing unsaved: nothing to ask";

    // Resets the flag, activates Exit, and draws one more frame, in which the question can appear.
    auto chooseExit = [this] {
        exitChosen = false;
        const std::string file = OpenMenu("File");
        ui.Activate(HeadlessImGui::ItemId(file.c_str(), {"Exit"}), draw);
        ui.Frame(draw);
    };
    // The question counts as shown only when its window is active in the latest frame; a window
    // that merely exists is not enough.
    auto questionShown = [] {
        ImGuiWindow* window = ImGui::FindWindowByName("Unsaved changes");
        return window != nullptr && window->Active;
    };
    state.doc.dirty = true;
    // Unsaved changes turn Exit into a pending Quit question instead of an exit.
    chooseExit();
    EXPECT_FALSE(exitChosen);
    EXPECT_EQ(state.view.pendingAction, PendingAction::Quit);
    ASSERT_TRUE(questionShown());
    // Cancel closes the question and leaves the song dirty with no exit.
    ui.Activate(HeadlessImGui::ItemId("Unsaved changes", {"Cancel"}), draw);
    ui.Frame(draw);
    EXPECT_FALSE(questionShown());
    EXPECT_FALSE(exitChosen);
    EXPECT_TRUE(state.doc.dirty);

    chooseExit();
    ASSERT_TRUE(questionShown());
    // "Don't save" exits at once, without saving and without clearing the dirty flag.
    ui.Activate(HeadlessImGui::ItemId("Unsaved changes", {"Don't save"}), draw);
    EXPECT_TRUE(exitChosen);
    EXPECT_TRUE(state.doc.dirty) << "the song is left as it was";
}

// ---------------------------------------------------------------------------
// Shortcuts and module files

TEST_F(MenuBarTest, CtrlNAsksOnlyWithUnsavedChanges) {
    // Each pass starts from a fresh song with no pending question. Only the dirty pass is expected
    // to keep the old song and ask.
    for (bool dirty : {false, true}) {
        UseSong(FixtureSong("before"));
        state.doc.dirty = dirty;
        state.view.pendingAction = PendingAction::None;
        ui.PressKey(ImGuiKey_N, ImGuiMod_Ctrl, draw);
        if (dirty) {
            EXPECT_EQ(state.view.pendingAction, PendingAction::NewSong);
            EXPECT_EQ(state.doc.song->title, "before") << "the song stays until the user answers";
            EXPECT_TRUE(state.doc.dirty);
        } else {
            EXPECT_EQ(state.view.pendingAction, PendingAction::None) << "nothing to lose: no question";
            EXPECT_NE(state.doc.song->title, "before") << "a new song at once";
        }
    }
    state.view.pendingAction = PendingAction::None;
    // O, N and S without Ctrl are not shortcuts.
    ui.PressKey(ImGuiKey_N, draw);  // no Ctrl
    EXPECT_EQ(state.view.pendingAction, PendingAction::None);
}

// The responder answers every dialog with a real MOD file. The test then checks both paths:
// waiting when the song is dirty, loading at once when it is clean.
TEST_F(MenuBarTest, CtrlOLoadsAtOnceOrWaitsForTheQuestion) {
    const std::string path = dir.File("loaded.mod");
    WriteMod(path, "loaded");
    answer = path;

    UseSong(FixtureSong("edited"));
    state.doc.dirty = true;
    ui.PressKey(ImGuiKey_O, ImGuiMod_Ctrl, draw);
    EXPECT_EQ(AskedTitles(), std::vector<std::string>({"Load module"}));
    EXPECT_EQ(state.view.pendingAction, PendingAction::LoadFile);
    // The chosen path is kept for the question's answer.
    EXPECT_EQ(state.view.pendingLoadPath, path);
    EXPECT_EQ(state.doc.song->title, "edited") << "nothing is replaced before the answer";
    EXPECT_TRUE(state.doc.dirty);

    // Cleared by hand so the next Ctrl+O finds a clean song with no pending question.
    state.view.pendingAction = PendingAction::None;
    state.doc.dirty = false;
    ui.PressKey(ImGuiKey_O, ImGuiMod_Ctrl, draw);
    EXPECT_EQ(state.view.pendingAction, PendingAction::None);
    EXPECT_EQ(state.doc.song->title, "loaded");
    EXPECT_EQ(state.doc.fileName, "loaded.mod");
    // The loaded file's full path becomes the only recent entry, while fileName holds only its
    // base name.
    EXPECT_EQ(state.view.recentFiles, std::vector<std::string>({path}));

    // A cancelled dialog changes nothing.
    answer.clear();
    // Even with unsaved changes, a cancelled dialog asks no question.
    state.doc.dirty = true;
    ui.PressKey(ImGuiKey_O, ImGuiMod_Ctrl, draw);
    EXPECT_EQ(state.view.pendingAction, PendingAction::None);
    EXPECT_EQ(state.doc.song->title, "loaded");
}

TEST_F(MenuBarTest, CtrlSSavesTheSongUnderTheChosenPath) {
    UseSong(FixtureSong("to save"));
    state.doc.dirty = true;
    answer = dir.File("saved.mod");
    // The song has no file path yet, so Ctrl+S asks like Save as. The saved file is then loaded
    // back to check its title.
    ui.PressKey(ImGuiKey_S, ImGuiMod_Ctrl, draw);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Save module as");
    EXPECT_EQ(asked[0].suggestedName, "Untitled.mod");
    EXPECT_FALSE(state.doc.dirty);
    EXPECT_EQ(state.doc.fileName, "saved.mod");
    std::string error;
    const std::optional<Song> back = modloader::LoadModFile(answer, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->title, "to save");
}

TEST_F(MenuBarTest, HeldShortcutActsOnce) {
    UseSong(FixtureSong("song"));
    // Ctrl and O are held down across 90 frames and released only afterwards. Key repeat must not
    // open the load dialog a second time.
    HeadlessImGui::SetMods(ImGuiMod_Ctrl, true);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_O, true);
    ui.Frames(90, draw);  // far past the key repeat delay
    ImGui::GetIO().AddKeyEvent(ImGuiKey_O, false);
    HeadlessImGui::SetMods(ImGuiMod_Ctrl, false);
    ui.Frame(draw);
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(MenuBarTest, ShortcutsDoNothingWhileATextFieldTakesText) {
    UseSong(FixtureSong("song"));
    state.doc.dirty = true;
    // Static so the capture-less lambda below can reach it, and so the buffer lives across every
    // frame.
    static char text[64] = "";
    extra = [] {
        ImGui::SetNextWindowPos(ImVec2(400, 300));
        ImGui::Begin("Typing");
        ImGui::InputText("##name", text, sizeof(text));
        ImGui::End();
    };
    ui.Frame(draw);
    // With the field taking text, ImGui reports WantTextInput. The three Ctrl shortcuts below must
    // then ask nothing, queue nothing and write nothing.
    BeginTextEntry(HeadlessImGui::ItemId("Typing", {"##name"}));
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    answer = dir.File("x.mod");
    for (ImGuiKey key : {ImGuiKey_S, ImGuiKey_O, ImGuiKey_N}) ui.PressKey(key, ImGuiMod_Ctrl, draw);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(state.view.pendingAction, PendingAction::None);
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.mod")));
}

TEST_F(MenuBarTest, ShortcutsWaitWhileTheQuestionIsOpen) {
    UseSong(FixtureSong("song"));
    state.doc.dirty = true;
    // Drawing the unsaved-changes dialog each frame turns Ctrl+N's pending action into an open
    // modal popup.
    extra = [this] { DrawUnsavedChangesDialog(state); };
    ui.PressKey(ImGuiKey_N, ImGuiMod_Ctrl, draw);
    ASSERT_EQ(state.view.pendingAction, PendingAction::NewSong);
    ASSERT_NE(ImGui::GetTopMostPopupModal(), nullptr);
    answer = dir.File("x.mod");
    // While the modal is open, Ctrl+O and Ctrl+S must neither ask a dialog nor replace the pending
    // question.
    ui.PressKey(ImGuiKey_O, ImGuiMod_Ctrl, draw);
    ui.PressKey(ImGuiKey_S, ImGuiMod_Ctrl, draw);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(state.view.pendingAction, PendingAction::NewSong) << "the question asked stays the question";
}

TEST_F(MenuBarTest, RecentFilesShowNamesAndLoadOrWait) {
    const std::string first = dir.File("first.mod");
    const std::string second = dir.File("second.mod");
    WriteMod(first, "first");
    WriteMod(second, "second");
    UseSong(FixtureSong("current"));
    // The label is the file name after either kind of separator: the backslash path shows
    // "tune.mod", and a bare name shows itself.
    state.view.recentFiles = {first, "C:\\songs\\tune.mod", "plain.mod", second};

    // Each entry is labelled with its file name; with unsaved changes the
    // choice waits for the question.
    state.doc.dirty = true;
    // Pairs of index and expected label. Each entry's menu id is built from both.
    const std::pair<int, const char*> labels[] = {
        {0, "first.mod"}, {1, "tune.mod"}, {2, "plain.mod"}, {3, "second.mod"}};
    for (const auto& [index, label] : labels) {
        state.view.pendingAction = PendingAction::None;
        state.view.pendingLoadPath.clear();
        const std::string recent = OpenSubmenu(OpenMenu("File"), "Recent files");
        ASSERT_FALSE(recent.empty());
        // With the song dirty, choosing an entry only queues its path for the question.
        ui.Activate(HeadlessImGui::ItemId(recent.c_str(), {index, label}), draw);
        EXPECT_EQ(state.view.pendingAction, PendingAction::LoadFile) << label;
        EXPECT_EQ(state.view.pendingLoadPath, state.view.recentFiles[static_cast<size_t>(index)]) << label;
        CloseMenus();
    }
    EXPECT_EQ(state.doc.song->title, "current");

    // Without, it loads at once and the chosen path moves to the front.
    state.view.pendingAction = PendingAction::None;
    state.doc.dirty = false;
    std::string recent = OpenSubmenu(OpenMenu("File"), "Recent files");
    // Clean, so the entry loads at once.
    ui.Activate(HeadlessImGui::ItemId(recent.c_str(), {3, "second.mod"}), draw);
    EXPECT_EQ(state.doc.song->title, "second");
    // The chosen entry moves from index 3 to the front and the rest keep their order: {second,
    // first, tune, plain}.
    EXPECT_EQ(state.view.recentFiles, std::vector<std::string>({second, first, "C:\\songs\\tune.mod", "plain.mod"}));
    EXPECT_TRUE(asked.empty()) << "recent entries need no dialog";

    // An entry that no longer loads reports the loader's message and stays.
    CloseMenus();
    recent = OpenSubmenu(OpenMenu("File"), "Recent files");
    // After the move "plain.mod" is at index 3. It fails to load, so the song stays, the loader's
    // message is shown, and the entry is kept.
    ui.Activate(HeadlessImGui::ItemId(recent.c_str(), {3, "plain.mod"}), draw);
    EXPECT_EQ(state.doc.song->title, "second");
    EXPECT_FALSE(state.statusMessage.empty());
    EXPECT_EQ(state.view.recentFiles.size(), 4u);
}

// ---------------------------------------------------------------------------
// Pattern files

TEST_F(MenuBarTest, SavePatternWritesTheCurrentPattern) {
    UseSong(FixtureSong("song"));
    // The checked fields are note 97 and instrument 12 in row 5, channel 3 of pattern 1.
    state.doc.song->patterns[1].rows[5].cells[3] = enginetest::C(97, 12, 0xC, 0x20);
    state.editor.currentPattern = 1;
    state.statusMessage = "old message";
    answer = dir.File("p.ovp");
    Choose("File", "Save pattern...");
    // The old status text is replaced by the confirmation.
    EXPECT_EQ(state.statusMessage, "Saved pattern " + answer) << "every save is confirmed with its path";
    // Writing a pattern file leaves the song unchanged, so it does not mark it dirty.
    EXPECT_FALSE(state.doc.dirty);
    std::string error;
    const std::optional<Pattern> back = patternfile::LoadPatternFile(answer, error);
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(back->rows.size(), 64u);
    ASSERT_EQ(back->rows[5].cells.size(), 4u);
    EXPECT_EQ(back->rows[5].cells[3].note, 97);
    EXPECT_EQ(back->rows[5].cells[3].instrument, 12);

    // Into a missing folder: the writer's message with its prefix.
    answer = dir.File("missing/p.ovp");
    Choose("File", "Save pattern...");
    std::string expected;
    // The expected message comes from calling the writer with the same pattern, width and path.
    // The check follows the writer's own text.
    ASSERT_FALSE(patternfile::SavePatternFile(state.doc.song->patterns[1], 4, answer, expected));
    EXPECT_EQ(state.statusMessage, "Save pattern error: " + expected);
}

TEST_F(MenuBarTest, LoadPatternFitsRowsToTheSongsChannels) {
    // The song has 4 channels and 64-row patterns. A wider file asks first about its extra
    // channels; a longer one then asks to split or cut. Example: 6 channels and 100 rows with "Add
    // 2 channels" and "Split" leave 6 channels and 3 patterns.
    struct Case {
        int fileChannels;
        int fileRows;
        const char* wideButton;  // the answer to "add channels or leave them out?", asked for a wider file
        const char* button;      // the answer to "split or cut?", asked for a file longer than a pattern
        size_t patternsAfter;
        int channelsAfter;
    };
    const Case cases[] = {
        {8, 32, "Leave them out", nullptr, 2, 4},
        {8, 32, "Add 4 channels", nullptr, 2, 8},
        {6, 100, "Add 2 channels", "Split over 2 patterns", 3, 6},
        {8, 32, "Cancel", nullptr, 2, 4},
        {2, 100, nullptr, "Split over 2 patterns", 3, 4},
        {2, 100, nullptr, "Cut to 64 rows", 2, 4},
        {4, 1, nullptr, nullptr, 2, 4},
        {2, 100, nullptr, "Cancel", 2, 4},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.fileChannels) + " channels, " + std::to_string(c.fileRows) + " rows" +
                                 (c.wideButton ? std::string(", ") + c.wideButton : "") +
                                 (c.button ? std::string(", ") + c.button : "");
        UseSong(FixtureSong("song"));
        // One undo step before loading. A load adds exactly one more step (2 in all), and a cancel
        // leaves 1.
        PushUndo(state, {CellChange{0, 0, 0, enginetest::C(1)}});
        state.doc.dirty = false;
        // Loading goes into the current pattern, pattern 1, so the checks below read pattern 1.
        state.editor.currentPattern = 1;
        state.editor.cursorRow = 63;
        state.statusMessage = "old";

        Pattern file;
        file.rows.resize(static_cast<size_t>(c.fileRows));
        for (size_t r = 0; r < file.rows.size(); ++r) {
            file.rows[r].cells.resize(static_cast<size_t>(c.fileChannels));
            for (int ch = 0; ch < c.fileChannels; ++ch) {
                // Each cell's note is 1 plus its channel, so a loaded note shows which file
                // channel it came from.
                file.rows[r].cells[static_cast<size_t>(ch)] = enginetest::C(static_cast<uint8_t>(1 + ch), 1);
            }
        }
        answer = dir.File("in.ovp");
        std::string error;
        ASSERT_TRUE(patternfile::SavePatternFile(file, c.fileChannels, answer, error)) << error;

        // A copy taken before loading, for the cancel check below.
        const Song before = *state.doc.song;
        const std::string menu = OpenMenu("File");
        ui.Activate(HeadlessImGui::ItemId(menu.c_str(), {"Load pattern..."}), draw);
        ui.Frame(draw);
        // With no question expected, the load has already happened and only the File menu needs
        // closing. Otherwise the question's popup must be on top, as the ASSERTs check.
        if (c.button == nullptr && c.wideButton == nullptr) CloseMenus();
        if (c.wideButton != nullptr) {
            ASSERT_EQ(TopPopupName(), "Wide pattern file") << what;
            ui.Activate(HeadlessImGui::ItemId("Wide pattern file", {c.wideButton}), draw);
            ui.Frame(draw);
        }
        if (c.button != nullptr) {
            ASSERT_EQ(TopPopupName(), "Long pattern file") << what;
            ui.Activate(HeadlessImGui::ItemId("Long pattern file", {c.button}), draw);
            ui.Frame(draw);
            EXPECT_EQ(OpenPopupCount(), 0) << what;
        }
        ASSERT_EQ(state.doc.song->patterns.size(), c.patternsAfter) << what;
        EXPECT_EQ(OpenPopupCount(), 0) << what;
        // A cancel at either question loads nothing.
        const bool cancelled = (c.button != nullptr && std::string(c.button) == "Cancel") ||
                               (c.wideButton != nullptr && std::string(c.wideButton) == "Cancel");
        if (cancelled) {
            EXPECT_EQ(state.doc.history.undo.size(), 1u) << what << ": nothing loaded";
            EXPECT_EQ(state.doc.song->patterns[1].rows[0].cells[0].note, before.patterns[1].rows[0].cells[0].note);
            continue;
        }
        const Pattern& loaded = state.doc.song->patterns[1];
        // Split or not, the current pattern keeps 64 rows; rows beyond 64 go to a new pattern or
        // are dropped.
        ASSERT_EQ(loaded.rows.size(), 64u) << what << ": a pattern keeps 64 rows";
        for (int r = 0; r < 64; ++r) {
            const PatternRow& row = loaded.rows[static_cast<size_t>(r)];
            ASSERT_EQ(static_cast<int>(row.cells.size()), c.channelsAfter) << what;
            for (int ch = 0; ch < c.channelsAfter; ++ch) {
                // A cell holds a note only inside the file's width and length. Example: 2 channels
                // cut from 100 rows gives notes 1 and 2 in channels 0 and 1 on all 64 rows, and 0
                // in channels 2 and 3.
                const uint8_t note = ch < c.fileChannels && r < c.fileRows ? static_cast<uint8_t>(1 + ch) : 0;
                EXPECT_EQ(row.cells[static_cast<size_t>(ch)].note, note) << what << " row " << r << " channel " << ch;
            }
        }
        EXPECT_EQ(state.doc.song->patterns[0].rows.size(), 64u) << what << ": other patterns stay";
        EXPECT_TRUE(state.doc.dirty) << what;
        // The split message appears exactly when a third pattern was made.
        EXPECT_EQ(state.statusMessage.find("split over patterns 1 and 2") != std::string::npos, c.patternsAfter == 3)
            << what << ": " << state.statusMessage;
        // "36 rows past" is 100 rows minus the 64 a pattern keeps. It appears only for Cut.
        EXPECT_EQ(state.statusMessage.find("36 rows past") != std::string::npos,
                  c.button != nullptr && std::string(c.button).starts_with("Cut"))
            << what << ": " << state.statusMessage;
        // For the 8-channel file left at 4 channels, the message names channels 5 to 8.
        EXPECT_EQ(state.statusMessage.find("channels 5 to 8 left out") != std::string::npos,
                  c.wideButton != nullptr && std::string(c.wideButton).starts_with("Leave"))
            << what << ": " << state.statusMessage;
        EXPECT_EQ(state.doc.song->numChannels, c.channelsAfter) << what;
        EXPECT_EQ(state.doc.history.undo.size(), 2u) << what << ": one undo step, and the history before it stays";
    }
}

TEST_F(MenuBarTest, FailedPatternLoadReportsAndChangesNothing) {
    UseSong(FixtureSong("song"));
    const std::string bad = dir.File("bad.ovp");
    // A short file the pattern loader rejects. Next to it is a path that does not exist.
    WriteBytes(bad, {'N', 'O', 'P', 'E', 1, 4, 1, 0});
    for (const std::string& path : {bad, dir.File("absent.ovp")}) {
        answer = path;
        Choose("File", "Load pattern...");
        std::string expected;
        // The expected message comes from running the loader on the same path.
        ASSERT_FALSE(patternfile::LoadPatternFile(path, expected));
        EXPECT_EQ(state.statusMessage, "Load pattern error: " + expected);
        EXPECT_EQ(state.doc.song->patterns[0].rows.size(), 64u);
        EXPECT_FALSE(state.doc.dirty);
    }
}

// ---------------------------------------------------------------------------
// Samples

TEST_F(MenuBarTest, LoadSampleFillsTheSelectedInstrument) {
    Sample source = enginetest::MakeSample(enginetest::RampData(2000));
    const std::string wav = dir.File("snare.wav");
    std::string error;
    ASSERT_TRUE(wavsample::SaveSampleAsWav(source, wav, error)) << error;
    // The comparison uses the data the WAV reader yields, not the ramp that was written.
    const std::optional<Sample> expected = wavsample::LoadWavAsSample(wav, error);
    ASSERT_TRUE(expected) << error;

    struct Case {
        int currentInstrument;
        size_t filled;
    };
    // The selected instrument chooses the filled slot: 0 fills slot 0, 5 fills slot 4, 31 fills
    // slot 30, and 99 also fills slot 30.
    for (const Case c : {Case{0, 0}, Case{5, 4}, Case{31, 30}, Case{99, 30}}) {
        UseSong(FixtureSong("song"));
        state.editor.currentInstrument = c.currentInstrument;
        state.statusMessage = "old";
        answer = wav;
        Choose("File", "Load sample...");
        // Nothing is loaded until the import dialog is answered.
        AnswerImportDialog("Import");
        const auto& instruments = state.doc.song->instruments;
        for (size_t i = 0; i < instruments.size(); ++i) {
            if (i == c.filled) {
                ASSERT_EQ(instruments[i].samples.size(), 1u) << c.currentInstrument;
                EXPECT_EQ(instruments[i].samples[0].data, expected->data) << c.currentInstrument;
                EXPECT_EQ(instruments[i].samples[0].name, "snare");
            } else {
                EXPECT_TRUE(instruments[i].samples.empty()) << c.currentInstrument << " slot " << i;
            }
        }
        EXPECT_TRUE(state.doc.dirty);
        EXPECT_TRUE(state.statusMessage.empty());
        EXPECT_EQ(state.editor.currentInstrument, c.currentInstrument) << "the selection stays";
    }

    // A file that is not a WAV: the reader's message, nothing else changes.
    UseSong(FixtureSong("song"));
    const std::string junk = dir.File("junk.wav");
    // A hundred bytes with the same value are not a WAV file.
    WriteBytes(junk, std::vector<uint8_t>(100, 7));
    answer = junk;
    Choose("File", "Load sample...");
    AnswerImportDialog("Import");
    std::string readerError;
    ASSERT_FALSE(wavsample::LoadWavAsSample(junk, readerError));
    // The error names the file before the reader's own message.
    EXPECT_EQ(state.statusMessage, "Load sample error: junk.wav: " + readerError);
    EXPECT_TRUE(state.doc.song->instruments[0].samples.empty());
    EXPECT_FALSE(state.doc.dirty);
}

TEST_F(MenuBarTest, SaveSampleNeedsSampleDataAndReportsWriterErrors) {
    UseSong(FixtureSong("song"));
    // Instrument 1 has a sample with no data and instrument 2 has none at all. Both give the same
    // message without asking.
    state.doc.song->instruments[1].samples.assign(1, Sample{});  // a sample without data
    answer = dir.File("out.wav");
    for (int selected : {1, 2}) {
        state.editor.currentInstrument = selected;
        state.statusMessage.clear();
        Choose("File", "Save sample...");
        EXPECT_EQ(state.statusMessage, "Save sample error: the currently selected instrument has no sample data.");
        EXPECT_TRUE(asked.empty()) << "no dialog opens";
    }

    Sample& sample = enginetest::SetSample(*state.doc.song, 2, enginetest::RampData(500));
    // The slash in the name becomes an underscore in the suggested file name.
    sample.name = "drums/kick";
    Choose("File", "Save sample...");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].suggestedName, "drums_kick") << "a name never points into another folder";
    EXPECT_EQ(state.statusMessage, "Saved sample " + answer) << "every save is confirmed with its path";
    std::string error;
    const std::optional<Sample> back = wavsample::LoadWavAsSample(answer, error);
    ASSERT_TRUE(back) << error;
    EXPECT_FALSE(state.doc.dirty);

    answer = dir.File("missing/out.wav");
    Choose("File", "Save sample...");
    std::string expected;
    // The expected message comes from the writer, called with the same sample and the same
    // unwritable path.
    ASSERT_FALSE(wavsample::SaveSampleAsWav(sample, answer, expected));
    EXPECT_EQ(state.statusMessage, "Save sample error: " + expected);
}

// ---------------------------------------------------------------------------
// Export

class ExportTest : public MenuBarTest {
protected:
    // The base SetUp installs the responder first. The progress window is then drawn after the
    // menu bar in every frame.
    void SetUp() override {
        MenuBarTest::SetUp();
        extra = [this] { DrawExportProgress(state, uiState.exportJob); };
    }
    // Draws frames until the export running on its thread has finished and
    // said so.
    void WaitForExport() {
        // At most 20000 frames about 1 ms apart, so an export that never ends fails the test
        // instead of hanging it.
        for (int i = 0; i < 20000 && uiState.exportJob.Active(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ui.Frame(draw);
        }
        ASSERT_FALSE(uiState.exportJob.Active());
    }
    // Id of the seconds field inside the open Export song submenu.
    ImGuiID SecondsField(const std::string& submenu) { return HeadlessImGui::ItemId(submenu.c_str(), {"seconds", ""}); }

    // Types into "seconds" and returns the value the field then shows.
    std::string TypeSeconds(const char* text) {
        // Starting text entry selects the old value, so the typed text replaces it. Enter commits
        // the value, and the field is then read back with the menu reopened.
        std::string sub = OpenSubmenu(OpenMenu("File"), "Export song");
        EXPECT_FALSE(sub.empty());
        BeginTextEntry(SecondsField(sub));
        ui.TypeText(text, draw);
        ui.PressKey(ImGuiKey_Enter, draw);
        CloseMenus();
        return ShownSeconds();
    }
    std::string ShownSeconds() {
        std::string sub = OpenSubmenu(OpenMenu("File"), "Export song");
        BeginTextEntry(SecondsField(sub));
        const ImGuiInputTextState* field = ImGui::GetInputTextState(SecondsField(sub));
        // InitialTextA holds the text the field had when entry began, which is the stored value.
        // "(not active)" marks a field that did not take the entry.
        std::string shown = field != nullptr ? std::string(field->InitialTextA.Data) : "(not active)";
        // Escape leaves the field without changing its value.
        ui.PressKey(ImGuiKey_Escape, draw);
        CloseMenus();
        return shown;
    }
    void Export() {
        std::string sub = OpenSubmenu(OpenMenu("File"), "Export song");
        ASSERT_FALSE(sub.empty());
        ui.Activate(HeadlessImGui::ItemId(sub.c_str(), {"Export..."}), draw);
        CloseMenus();
        WaitForExport();
    }
};

TEST_F(ExportTest, SecondsAreClampedAndKept) {
    UseSong(FixtureSong("song"));
    // Typed seconds are kept between 1 and 1800: 99999 becomes 1800, and -5 and 0 become 1.
    EXPECT_EQ(TypeSeconds("99999"), "1800");
    EXPECT_EQ(ShownSeconds(), "1800") << "kept while the menu is closed";
    EXPECT_EQ(TypeSeconds("-5"), "1");
    EXPECT_EQ(TypeSeconds("0"), "1");

    // One second is exported: 44100 stereo 16-bit frames after the header.
    answer = dir.File("one.wav");
    Export();
    EXPECT_EQ(state.statusMessage, "Exported " + answer) << "every export is confirmed with its path";
    // A 44-byte header plus 44100 frames of 4 bytes (two 16-bit channels) gives 176444 bytes.
    EXPECT_EQ(std::filesystem::file_size(answer), 44u + 44100u * 4u);
    EXPECT_FALSE(state.doc.dirty);
    EXPECT_EQ(TypeSeconds("2"), "2");
}

// "Whole song, once" is the first choice and the one made until the user
// chooses otherwise: the song to its end.
TEST_F(ExportTest, TheWholeSongOnceIsTheDefault) {
    UseSong(FixtureSong("song"));
    const std::string sub = OpenSubmenu(OpenMenu("File"), "Export song");
    ASSERT_FALSE(sub.empty());
    const ImRect whole = ui.FindItemRect(sub.c_str(), HeadlessImGui::ItemId(sub.c_str(), {"Whole song, once"}), draw);
    const ImRect seconds = ui.FindItemRect(sub.c_str(), HeadlessImGui::ItemId(sub.c_str(), {"seconds"}), draw);
    // The whole-song choice is placed above the seconds field.
    EXPECT_LT(whole.Min.y, seconds.Min.y) << "offered first";
    CloseMenus();
    answer = dir.File("default.wav");
    Export();
    // The expected length comes from the same frame count used for a whole-song export, with zero
    // seconds.
    const uint64_t frames = wavsample::ExportFrames(*state.doc.song, wavsample::ExportLength{true, 0});
    EXPECT_EQ(std::filesystem::file_size(answer), 44u + frames * 4u);
}

// "Whole song, once" exports the song to its end; typing seconds again
// chooses seconds again.
TEST_F(ExportTest, TheWholeSongOnce) {
    UseSong(FixtureSong("song"));
    TypeSeconds("2");
    std::string sub = OpenSubmenu(OpenMenu("File"), "Export song");
    ASSERT_FALSE(sub.empty());
    ui.Activate(HeadlessImGui::ItemId(sub.c_str(), {"Whole song, once"}), draw);
    CloseMenus();
    EXPECT_TRUE(uiState.exportWholeSong);
    answer = dir.File("once.wav");
    Export();
    EXPECT_EQ(state.statusMessage, "Exported " + answer);
    const uint64_t frames = wavsample::ExportFrames(*state.doc.song, wavsample::ExportLength{true, 0});
    // The song runs longer than one second, so its file cannot be mistaken for a one-second
    // export.
    EXPECT_GT(frames, 44100u);
    EXPECT_EQ(std::filesystem::file_size(answer), 44u + frames * 4u);

    EXPECT_EQ(TypeSeconds("1"), "1");
    // Typing seconds switches the whole-song choice off again.
    EXPECT_FALSE(uiState.exportWholeSong);
}

// The export runs while the window draws: the progress window's Cancel
// stops it, the old file stays and the menu is usable again.
TEST_F(ExportTest, CancelKeepsTheOldFile) {
    UseSong(FixtureSong("song"));
    // 1800 seconds, the largest value, so the export is still running when Cancel is pressed.
    TypeSeconds("1800");
    answer = dir.File("long.flac");
    WriteBytes(answer, {'o', 'l', 'd'});
    std::string sub = OpenSubmenu(OpenMenu("File"), "Export song");
    ui.Activate(HeadlessImGui::ItemId(sub.c_str(), {"Export..."}), draw);
    CloseMenus();
    ASSERT_TRUE(uiState.exportJob.Active());
    ui.Frame(draw);
    // While a job is active, the Export song item is disabled.
    EXPECT_FALSE(ItemEnabled(OpenMenu("File"), "Export song")) << "one export at a time";
    CloseMenus();
    ui.Activate(HeadlessImGui::ItemId(kExportProgressTitle, {"Cancel"}), draw);
    WaitForExport();
    EXPECT_EQ(state.statusMessage, "Export cancelled: nothing was written.");
    // A cancelled export leaves the file that was already at the path untouched.
    EXPECT_TRUE(ReadBytes(answer) == (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(ItemEnabled(OpenMenu("File"), "Export song"));
    CloseMenus();
}

// Stems: one file per channel, named after the chosen file.
TEST_F(ExportTest, StemsAreOneFilePerChannel) {
    UseSong(FixtureSong("song"));
    TypeSeconds("1");
    answer = dir.File("mix.wav");
    std::string sub = OpenSubmenu(OpenMenu("File"), "Export song");
    ui.Activate(HeadlessImGui::ItemId(sub.c_str(), {"Export stems..."}), draw);
    CloseMenus();
    WaitForExport();
    EXPECT_EQ(asked.back().title, "Export stems as");
    EXPECT_EQ(state.statusMessage, "Exported " + answer);
    // The chosen name is only the base for the stems. With 4 channels, mix-ch1.wav to mix-ch4.wav
    // are written, each a one-second file, and mix.wav is not written at all.
    EXPECT_FALSE(std::filesystem::exists(answer));
    for (int ch = 1; ch <= state.doc.song->numChannels; ++ch) {
        EXPECT_EQ(std::filesystem::file_size(dir.File("mix-ch" + std::to_string(ch) + ".wav")), 44u + 44100u * 4u);
    }
}

TEST_F(ExportTest, SuggestsAWavNameAndReportsErrors) {
    UseSong(FixtureSong("song"));
    TypeSeconds("1");
    state.doc.fileName = "tune.mod";
    // An empty answer cancels the dialog, so only the request itself is checked.
    answer.clear();
    asked.clear();
    Export();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Export song as");
    // The module's extension is swapped for the default export extension.
    EXPECT_EQ(asked[0].suggestedName, "tune.wav") << "accepting the suggestion never overwrites the module";
    EXPECT_EQ(asked[0].defaultExtension, "wav");

    state.statusMessage = "kept on cancel";
    Export();
    EXPECT_EQ(state.statusMessage, "kept on cancel");

    answer = dir.File("missing/song.wav");
    Export();
    std::string expected;
    // The expected message comes from exporting one second of the song to the same missing folder.
    ASSERT_FALSE(wavsample::ExportSongToWav(*state.doc.song, 1, answer, expected));
    EXPECT_EQ(state.statusMessage, "Export error: " + expected);
    EXPECT_FALSE(state.doc.dirty);
}

// ---------------------------------------------------------------------------
// Info windows

TEST_F(MenuBarTest, InfoWindowsShowTheirTexts) {
    std::string aboutText;
    std::string effectsText;
    bool capture = false;
    // Logging ends with the End of a window, and a log to the clipboard
    // keeps its text: each window is captured alone.
    extra = [&] {
        // Each capture starts just before its window and is read right after it.
        if (capture) ImGui::LogToClipboard();
        DrawAboutWindow(state);
        if (capture) aboutText = ImGui::GetClipboardText();
        if (capture) ImGui::LogToClipboard();
        DrawEffectsLegendWindow(state);
        if (capture) effectsText = ImGui::GetClipboardText();
    };
    // Both windows are opened through the menu before the one frame that captures their text.
    Choose("Info", "About Orvane");
    Choose("Info", "Effects reference");
    capture = true;
    ui.Frame(draw);
    capture = false;
    EXPECT_NE(aboutText.find("Built with Dear ImGui, SDL2, OpenGL, and miniaudio."), std::string::npos) << aboutText;
    EXPECT_NE(aboutText.find("for Linux"), std::string::npos);
    EXPECT_EQ(aboutText.find("Windows"), std::string::npos);
    EXPECT_EQ(aboutText.find("DirectX"), std::string::npos);
    // Every type of sound file a sample loads from is named.
    for (const char* type : {"WAV", "AIFF", "FLAC", "Vorbis", "Opus", "MP3", "8SVX"}) {
        EXPECT_NE(aboutText.find(type), std::string::npos) << type;
    }
    for (const char* code : {"0xy", "8xx", "E0x", "EEx", "Fxx"}) {
        EXPECT_NE(effectsText.find(code), std::string::npos) << code;
    }
    // The table's id is "effects" inside the Effects reference window; the three columns are
    // counted.
    ImGuiTable* table = ImGui::TableFindByID(HeadlessImGui::ItemId("Effects reference", {"effects"}));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->ColumnsCount, 3);

    // The close boxes clear the flags.
    ui.Activate(HeadlessImGui::ItemId("About Orvane", {"#CLOSE"}), draw);
    EXPECT_FALSE(state.view.showAbout);
    // "#CLOSE" is the id ImGui gives a window's close button. Closing each window clears its view
    // flag.
    ui.Activate(HeadlessImGui::ItemId("Effects reference", {"#CLOSE"}), draw);
    EXPECT_FALSE(state.view.showEffectsReference);
}

TEST_F(MenuBarTest, KeysWindowAboutVersionAndAnEffectsWindowThatShowsItsTable) {
    std::string keysText;
    std::string aboutText;
    bool capture = false;
    extra = [&] {
        if (capture) ImGui::LogToClipboard();
        DrawKeysWindow(state);
        if (capture) keysText = ImGui::GetClipboardText();
        if (capture) ImGui::LogToClipboard();
        DrawAboutWindow(state);
        if (capture) aboutText = ImGui::GetClipboardText();
        DrawEffectsLegendWindow(state);
    };
    Choose("Info", "Keys");
    Choose("Info", "About Orvane");
    Choose("Info", "Effects reference");
    ASSERT_TRUE(state.view.showKeys);
    capture = true;
    ui.Frame(draw);
    capture = false;
    // Each key's name must appear in the Keys window's text.
    for (const char* key : {"F5", "F6", "F7", "F8", "Esc", "Ctrl+Shift+S", "Insert", "Backspace", "Ctrl+I"}) {
        EXPECT_NE(keysText.find(key), std::string::npos) << key;
    }
    EXPECT_NE(aboutText.find(std::string("Orvane ") + kOrvaneVersion), std::string::npos) << aboutText;

    // The whole table and the note below it show without scrolling.
    ui.Frames(2, draw);
    // Two more frames are drawn before the table and window scroll limits are read.
    ImGuiTable* table = ImGui::TableFindByID(HeadlessImGui::ItemId("Effects reference", {"effects"}));
    ASSERT_NE(table, nullptr);
    // A zero scroll limit means all the table's content fits without scrolling.
    EXPECT_EQ(table->InnerWindow->ScrollMax.y, 0.0f) << "no rows hidden below the table's end";
    const ImGuiWindow* window = ImGui::FindWindowByName("Effects reference");
    EXPECT_EQ(window->ScrollMax.y, 0.0f) << "the note shows";
    EXPECT_EQ(table->InnerWindow->ScrollMax.x, 0.0f);
    // The code column must fit "0xy" and the name column "Tone porta + Volslide". The 0.5 allows
    // for rounding in the given width.
    for (int column = 0; column < 2; ++column) {
        // Names and codes are not cut off.
        EXPECT_GE(table->Columns[column].WidthGiven + 0.5f,
                  column == 0 ? ImGui::CalcTextSize("0xy").x : ImGui::CalcTextSize("Tone porta + Volslide").x);
    }
    ui.Activate(HeadlessImGui::ItemId("Keys", {"#CLOSE"}), draw);
    EXPECT_FALSE(state.view.showKeys);
}

TEST_F(MenuBarTest, SaveGoesToTheSongsFileAndSaveAsAsks) {
    const std::string path = dir.File("tune.mod");
    WriteMod(path, "old");
    UseSong(FixtureSong("new words"));
    state.doc.filePath = path;
    state.doc.fileName = "tune.mod";
    state.doc.dirty = true;
    answer = dir.File("elsewhere.mod");

    // With a file path set, Ctrl+S writes there without a dialog and reports the full path.
    ui.PressKey(ImGuiKey_S, ImGuiMod_Ctrl, draw);
    EXPECT_TRUE(asked.empty()) << "no dialog for a song that has its file";
    EXPECT_FALSE(state.doc.dirty);
    EXPECT_EQ(state.statusMessage, "Saved " + path);
    std::string error;
    std::optional<Song> back = modloader::LoadModFile(path, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->title, "new words");

    state.doc.song->title = "menu";
    state.doc.dirty = true;
    // The menu's Save module takes the same path as Ctrl+S; no dialog is asked, and the reloaded
    // title shows the write.
    Choose("File", "Save module");
    EXPECT_TRUE(asked.empty());
    back = modloader::LoadModFile(path, error);
    EXPECT_EQ(back->title, "menu");

    // Save as always asks, by menu or Ctrl+Shift+S, and the song moves there.
    Choose("File", "Save module as...");
    // Save as asks even with a file path set, suggests the current name, and moves the song's file
    // path to the answer.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Save module as");
    EXPECT_EQ(asked[0].suggestedName, "tune.mod");
    EXPECT_EQ(state.doc.filePath, answer);
    answer = dir.File("third.mod");
    // Ctrl+Shift+S is Save as: a second dialog, and the path moves to the new answer.
    ui.PressKey(ImGuiKey_S, ImGuiMod_Ctrl | ImGuiMod_Shift, draw);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(state.doc.filePath, answer);
    EXPECT_TRUE(std::filesystem::exists(answer));

    // A save that fails says why and keeps the file as it was.
    const std::vector<uint8_t> kept = ReadBytes(answer);
    // A song with no patterns fails to save. The message starts with "Save error: ", the song
    // stays dirty, and the file's bytes stay as they were.
    state.doc.song->patterns.clear();
    state.doc.dirty = true;
    ui.PressKey(ImGuiKey_S, ImGuiMod_Ctrl, draw);
    EXPECT_EQ(state.statusMessage.rfind("Save error: ", 0), 0u) << state.statusMessage;
    EXPECT_TRUE(state.doc.dirty);
    EXPECT_EQ(ReadBytes(answer), kept);
}

}  // namespace
