// The program-wide keys and the "Unsaved changes" confirmation.
#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include <imgui.h>

#include "app/transport.h"
#include "app/undo.h"
#include "audio/audio_backend.h"
#include "platform/file_dialog.h"
#include "platform/question_buttons.h"
#include "ui/dialogs/export_progress.h"
#include "ui/dialogs/record_window.h"
#include "ui/dialogs/replace_instrument.h"
#include "ui/dialogs/sample_import_dialog.h"
#include "ui/dropped_files.h"
#include "ui/keys/commands.h"
#include "ui/keys/key_bindings.h"
#include "ui/layout/layout.h"
#include "ui/layout/sizes.h"
#include "ui/panels.h"
#include "ui/regions/top_strip.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/imgui_ext.h"

namespace {

constexpr const char* kUnsavedChangesTitle = "Unsaved changes";
constexpr const char* kMainMenuBarTitle = "##MainMenuBar";
constexpr const char* kFirstMenu = "File";
// The width of each of the question's buttons, in font heights.
constexpr float kAnswerEms = 7.5f;

constexpr const char* kDontSave = "Don't save";

// "Save the changes to song.mod before opening other.mod?": what the
// question's Save, Don't save and Cancel answer.
std::string UnsavedChangesQuestion(const AppState& state) {
    const std::string song = state.doc.fileName.empty() ? "the new song" : state.doc.fileName;
    std::string before;
    switch (state.view.pendingAction) {
        case PendingAction::NewSong: before = "starting a new module"; break;
        case PendingAction::LoadFile: before = "opening " + FileNameOfPath(state.view.pendingLoadPath); break;
        case PendingAction::Quit:
        case PendingAction::None: before = "leaving"; break;
    }
    return "Save the changes to " + song + " before " + before + "?\n\"Don't save\" loses them.";
}

// What was asked, once the question is answered with Save or Don't save.
void CarryOut(AppState& state, PendingAction action, const std::string& path) {
    switch (action) {
        case PendingAction::NewSong: NewSongIntoState(state); break;
        case PendingAction::LoadFile: LoadModIntoState(state, path); break;
        case PendingAction::Quit: state.view.quitConfirmed = true; break;
        case PendingAction::None: break;
    }
}

// The windows Escape closes when they have the keyboard.
constexpr std::pair<const char*, bool ViewState::*> kClosedByEscape[] = {
    {"About Orvane", &ViewState::showAbout},
    {"Effects reference", &ViewState::showEffectsReference},
    {"Keys", &ViewState::showKeys},
    {"Settings", &ViewState::showSettings},
    {"Song information", &ViewState::showSongInfo},
    {"Transpose", &ViewState::showTranspose},
};

// Escape closes the innermost thing open: a menu or popup (the key then
// does nothing else), or a window of information or settings that has the
// keyboard. Modal questions and the file dialog answer Escape themselves.
void HandleEscape(AppState& state) {
    // A field being typed into takes its own Escape (back to what it held),
    // and only that.
    if (!ImGui::IsKeyPressed(ImGuiKey_Escape, false) || imguiext::AnyModalOpen() || filedialog::IsOpen() ||
        ImGui::GetIO().WantTextInput) {
        return;
    }
    if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) ||
        imguiext::FocusedWindowIs(kMainMenuBarTitle)) {
        imguiext::ClosePopupsExceptModals();
        // The menu bar gives the keyboard back (KeepKeyboardHome).
        if (imguiext::FocusedWindowIs(kMainMenuBarTitle)) ImGui::SetWindowFocus(nullptr);
        imguiext::TakeKeyUntilReleased(ImGuiKey_Escape);
        return;
    }
    for (const auto& [title, shown] : kClosedByEscape) {
        if (!(state.view.*shown) || !imguiext::FocusedWindowIs(title)) continue;
        state.view.*shown = false;
        imguiext::TakeKeyUntilReleased(ImGuiKey_Escape);
        return;
    }
}

// F10 opens the File menu as the keyboard does. Dear ImGui's keyboard
// navigation stays off (the piano keys must stay notes) but while a menu is
// open: then the arrows move through it and across the menu bar, Enter (or
// Space) chooses and Escape leaves, and the program's own keys wait
// (DialogHoldsKeys).
bool HandleMenuKey(const AppState& state, KeyboardHome& keys) {
    // The arrows moved from one menu to the menu bar's next header: its menu
    // opens, as in every menu bar, as Down would open it (a key press queued
    // for the next frames, after the keys already queued).
    if (keys.menuOpen && imguiext::FocusedWindowIs(kMainMenuBarTitle) && !imguiext::AnyMenuOpen() &&
        !imguiext::KeyboardNavigationMoving()) {
        ImGui::GetIO().AddKeyEvent(ImGuiKey_DownArrow, true);
        ImGui::GetIO().AddKeyEvent(ImGuiKey_DownArrow, false);
    }
    if (ImGui::GetIO().WantTextInput || DialogHoldsKeys(state)) return false;
    const ImGuiKey key = CommandKeyPressed(Command::OpenMenu);
    if (key == ImGuiKey_None) return false;
    imguiext::OpenMenuOfBar(kMainMenuBarTitle, kFirstMenu);
    imguiext::SetKeyboardNavigation(true);
    imguiext::TakeKeyUntilReleased(key);
    return true;
}

// Alt+1 the pattern screen, Alt+2 the sample screen, Alt+3 the order list
// and Alt+4 the instrument list (the upper area shown if it was folded),
// each with the keyboard; F3 switches between the screens, F4 folds or
// shows the upper area.
void HandleScreenKeys(AppState& state, LayoutState& layout) {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantTextInput || DialogHoldsKeys(state)) return;
    if (io.KeyAlt && !io.KeyCtrl) {
        const std::pair<ImGuiKey, const char*> keys[] = {{ImGuiKey_1, kPatternEditorTitle},
                                                         {ImGuiKey_2, kSampleEditorTitle},
                                                         {ImGuiKey_3, kOrderListTitle},
                                                         {ImGuiKey_4, kInstrumentListTitle}};
        for (const auto& [key, title] : keys) {
            if (!ImGui::IsKeyPressed(key, false)) continue;
            if (key == ImGuiKey_1) layout.screen = screenlayout::Screen::Pattern;
            if (key == ImGuiKey_2) layout.screen = screenlayout::Screen::Sample;
            if (key == ImGuiKey_3) state.view.showOrderList = true;
            if ((key == ImGuiKey_3 || key == ImGuiKey_4) && layout.computed && layout.current.upperFolded) {
                layout.upper = screenlayout::UpperArea::Shown;
            }
            FocusRegion(layout, title);
            imguiext::TakeKeyUntilReleased(key);
        }
    }
    // (keys.ini may give these an Alt chord.)
    if (CommandPressed(Command::SampleScreen)) {
        ToggleSampleScreen(layout);
        FocusRegion(layout, layout.screen == screenlayout::Screen::Sample ? kSampleEditorTitle : kPatternEditorTitle);
    }
    if (CommandPressed(Command::FoldUpperArea)) ToggleUpperArea(layout);
}

// The regions of Alt+1/2/3/4.
constexpr const char* kKeyboardHomes[] = {kPatternEditorTitle, kSampleEditorTitle, kOrderListTitle,
                                          kInstrumentListTitle};

// Regions that only lend the keyboard to a field or a button.
constexpr const char* kNeverHome[] = {kTopStripTitle, kMainMenuBarTitle, kScopesTitle};

// The keyboard goes home (the region of Alt+1/2/3/4 that last had it, the
// pattern editor at first) at start, when a question, dialog or menu has
// closed, and when the window that had it closed, unless a dialog that just
// opened took it. Never in the middle of a click or of typing: focusing
// another window would end what the mouse or a field is doing.
void KeepKeyboardHome(const AppState& state, KeyboardHome& keys) {
    // The menu bar has the keyboard between one menu and the next (the
    // arrows moving across it).
    const bool dialogUp = filedialog::IsOpen() || state.view.pendingAction != PendingAction::None ||
                          ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) ||
                          keys.menuOpen;
    const std::string focused = imguiext::FocusedWindowTitle();
    for (const char* title : kKeyboardHomes) {
        if (focused == title) keys.home = title;
    }
    const bool busy = ImGui::IsAnyItemActive() || ImGui::IsAnyMouseDown();
    const bool leftBehind = !keys.focused.empty() && !imguiext::WindowDrawn(keys.focused.c_str());
    // A region that is nobody's home (the top strip and the menu bar's part
    // of it, the scopes) keeps the keyboard only while one of its fields is
    // typed into or its button held: Enter or Escape in a field, or a click,
    // gives it back.
    // (Once what the field or button did is over.)
    const bool strayed = keys.busy && std::any_of(std::begin(kNeverHome), std::end(kNeverHome),
                                                  [&](const char* title) { return focused == title; });
    const bool goHome = !dialogUp && !busy && !imguiext::FocusedWindowAppearing() &&
                        (!keys.placed || focused.empty() || leftBehind || keys.dialogUp || strayed);
    if (goHome) {
        const char* home = imguiext::WindowDrawn(keys.home.c_str()) ? keys.home.c_str() : kKeyboardHomes[0];
        if (imguiext::WindowDrawn(home)) {
            ImGui::SetWindowFocus(home);
            keys.placed = true;
        }
    }
    keys.dialogUp = dialogUp;
    keys.busy = busy;
    keys.focused = imguiext::FocusedWindowTitle();
}

}  // namespace

void KeepKeyBindings(AppState& state, KeySource& keys) {
    if (keys.layout == state.prefs.keyLayout) return;
    std::string message;
    UseKeyBindings(LoadKeyBindings(state.prefs.keyLayout, keys.file, message));
    keys.layout = state.prefs.keyLayout;
    if (!message.empty()) state.statusMessage = message;
}

bool DrawWholeInterface(AppState& state, UiState& ui) {
    KeepKeyBindings(state, ui.keys);
    HandleEscape(state);
    const bool menuOpening = HandleMenuKey(state, ui.keyboardHome);
    HandleScreenKeys(state, ui.layout);
    LayoutState& layout = ui.layout;
    ComputeScreenLayout(layout, state.songLoaded() ? static_cast<int>(state.doc.song->numChannels) : 0);
    // The screen shown takes the main region.
    state.view.showPatternEditor = layout.screen == screenlayout::Screen::Pattern;
    state.view.showSampleEditor = layout.screen == screenlayout::Screen::Sample;
    ImportDroppedFiles(state, ui);
    const bool exitChosen = DrawMenuBar(state, ui);
    const bool endNow = exitChosen && AskToQuit(state);
    DrawStatusBar(state, ui);
    HandleGlobalKeys(state);
    HandleLiveKeys(state, ui);
    DrawTopStrip(state, ui);
    if (!layout.current.upperFolded) {
        DrawOrderList(state, ui);
        DrawInstrumentList(state, ui);
        DrawScopes(state, ui);
    }
    DrawPatternEditor(state, ui);
    DrawSampleEditor(state, ui);
    DrawSongInfo(state, ui);
    DrawTransposePanel(state, ui);
    DrawAboutWindow(state);
    DrawEffectsLegendWindow(state);
    DrawKeysWindow(state);
    DrawSettingsWindow(state);
    filedialog::Draw();
    DrawSampleImportDialog(state, ui.sampleImport);
    DrawReplaceInstrumentDialog(state, ui.replaceInstrument);
    DrawExportProgress(state, ui.exportJob);
    DrawRecordWindow(state, ui.record);
    const bool discardedAndQuit = DrawUnsavedChangesDialog(state);
    DrawRecoveryDialog(state, ui);
    // Every window that floats lies inside the main window.
    imguiext::KeepFloatingWindowsInside(ImGui::GetMainViewport()->WorkPos, ImGui::GetMainViewport()->WorkSize,
                                        kRegionFlags);
    KeepKeyboardHome(state, ui.keyboardHome);
    // The next frame's navigation: on while a menu is open or opening, the
    // menu bar has the keyboard, or a dialog does (its parts by Tab).
    const bool menuBar = imguiext::FocusedWindowIs(kMainMenuBarTitle);
    ui.keyboardHome.menuOpen =
        imguiext::AnyMenuOpen() || (ui.keyboardHome.menuOpen && menuBar && imguiext::KeyboardDrivesNavigation());
    imguiext::SetKeyboardNavigation(ui.keyboardHome.menuOpen || menuOpening || DialogHasKeyboard());
    return endNow || discardedAndQuit;
}

bool AskToQuit(AppState& state) {
    if (!state.doc.dirty) return true;
    // The question takes the place of a file dialog still open: both are
    // modal, and the answer decides whether there is anything left to pick a
    // file for.
    filedialog::Close();
    state.view.pendingAction = PendingAction::Quit;
    return false;
}

void HandleGlobalKeys(AppState& state) {
    if (!state.songLoaded() || ImGui::GetIO().WantTextInput || DialogHoldsKeys(state)) return;
    if (CommandPressed(Command::OctaveDown))
        state.editor.octave = std::clamp(state.editor.octave - 1, 0, kHighestOctave);
    if (CommandPressed(Command::OctaveUp)) state.editor.octave = std::clamp(state.editor.octave + 1, 0, kHighestOctave);
    if (CommandPressed(Command::PlaySong)) PlaySong(state);
    if (CommandPressed(Command::PlayPattern)) PlayPattern(state);
    if (CommandPressed(Command::PlayFromCursor)) PlayFromCursor(state);
    if (CommandPressed(Command::Stop)) StopPlayback(state);
    if (CommandPressed(Command::PlayPause)) TogglePlayback(state);
    // FastTracker's Space: a song playing stops, else edit mode goes on or off.
    if (CommandPressed(Command::StopOrEditMode)) {
        // Playing as the transport has it (not paused), whether or not a
        // device is heard.
        if (state.audio != nullptr && !state.audio->paused) {
            StopPlayback(state);
        } else {
            state.editor.editMode = !state.editor.editMode;
        }
    }
    static_assert(static_cast<int>(Command::OctaveSet7) - static_cast<int>(Command::OctaveSet0) == kHighestOctave);
    for (int octave = 0; octave <= kHighestOctave; ++octave) {
        if (CommandPressed(static_cast<Command>(static_cast<int>(Command::OctaveSet0) + octave))) {
            state.editor.octave = octave;
        }
    }
    if (CommandPressed(Command::FollowSong)) {
        state.editor.followPlayback = !state.editor.followPlayback;
        ShowNotice(state, state.editor.followPlayback ? "Follow the song: on." : "Follow the song: off.");
    }
    // Undo and redo act wherever the keyboard is in the window; a text field
    // has its own.
    if (CommandPressed(Command::Undo)) Undo(state);
    if (CommandPressed(Command::Redo) || CommandPressed(Command::RedoShift)) Redo(state);
}

void HandleLiveKeys(AppState& state, UiState& ui) {
    FollowCuedStep(state);
    if (!state.songLoaded() || ImGui::GetIO().WantTextInput || DialogHoldsKeys(state)) return;
    const int steps = static_cast<int>(state.doc.song->orders.size());
    const int step = std::clamp(ui.orderList.step, 0, std::max(steps - 1, 0));
    if (CommandPressed(Command::QueueStep)) QueueStep(state, step);
    if (CommandPressed(Command::JumpToStep)) JumpToStep(state, step);
    if (CommandPressed(Command::LoopPattern)) TogglePatternLoop(state);
    if (CommandPressed(Command::UnmuteAll)) UnmuteAll(state);
    constexpr Command kMuteChannel[] = {Command::MuteChannel1, Command::MuteChannel2, Command::MuteChannel3,
                                        Command::MuteChannel4, Command::MuteChannel5, Command::MuteChannel6,
                                        Command::MuteChannel7, Command::MuteChannel8};
    for (int c = 0; c < static_cast<int>(std::size(kMuteChannel)); ++c) {
        if (CommandPressed(kMuteChannel[c])) ToggleChannelMute(state, c);
    }
    // The cursor's channel, while the pattern editor has the keyboard.
    if (!imguiext::FocusedWindowIs(kPatternEditorTitle)) return;
    if (CommandPressed(Command::MuteChannel)) ToggleChannelMute(state, state.editor.cursorChannel);
    if (CommandPressed(Command::SoloChannel)) ToggleChannelSolo(state, state.editor.cursorChannel);
}

bool DrawUnsavedChangesDialog(AppState& state) {
    // A save asked for by the question may have finished in a file dialog.
    if (state.view.quitConfirmed) return true;
    // Requests come from inside menus, whose popup IDs are their own; the
    // modal is always opened here, at the top level, where it is drawn.
    if (state.view.pendingAction != PendingAction::None && !ImGui::IsPopupOpen(kUnsavedChangesTitle)) {
        ImGui::OpenPopup(kUnsavedChangesTitle);
    }
    if (!ImGui::BeginPopupModal(kUnsavedChangesTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;

    // The question the buttons answer: save first, or not, or do nothing.
    ImGui::TextUnformatted(UnsavedChangesQuestion(state).c_str());
    ImGui::Separator();
    const PendingAction action = state.view.pendingAction;
    const std::string path = state.view.pendingLoadPath;
    // Save goes on with what was asked only once the song is saved; a song
    // without a file asks for a name first. Enter saves; with nothing to
    // save, it goes on.
    using Role = QuestionButtons::Role;
    QuestionButtons answers;
    const ImVec2 size(Em(kAnswerEms), 0.0f);
    if (state.doc.dirty) {
        if (answers.Button("Save", size, Role::Default)) {
            state.view.pendingAction = PendingAction::None;
            ImGui::CloseCurrentPopup();
            SaveModule(state, [&state, action, path] { CarryOut(state, action, path); });
        }
        if (state.doc.filePath.empty()) {
            ImGui::SetItemTooltip("Asks for a file name, saves, then goes on.");
        } else {
            ImGui::SetItemTooltip("Saves to %s, then goes on.", state.doc.filePath.c_str());
        }
        ImGui::SameLine();
    }
    if (answers.Button(kDontSave, size, state.doc.dirty ? Role::Plain : Role::Default)) {
        state.view.pendingAction = PendingAction::None;
        ImGui::CloseCurrentPopup();
        CarryOut(state, action, path);
    }
    ImGui::SameLine();
    if (answers.Button("Cancel", size, Role::Cancel)) {
        // Only the request is dropped; the path stays until the next one.
        state.view.pendingAction = PendingAction::None;
        ImGui::CloseCurrentPopup();
    }
    // A request withdrawn elsewhere closes the dialog too.
    if (state.view.pendingAction == PendingAction::None) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return state.view.quitConfirmed;
}
