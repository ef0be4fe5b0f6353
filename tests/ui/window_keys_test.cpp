// The whole interface as the user meets it: Escape closing what is open,
// Ctrl+N asking only with something to lose, Alt+1/2/3 handing the keyboard
// to a panel, and every way of opening a song starting it clean.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
#include "support/piano_keys.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/frame_schedule.h"
#include "ui/keys/commands.h"
#include "ui/keys/key_bindings.h"
#include "ui/layout/layout.h"
#include "ui/panel_table.h"
#include "ui/panels.h"
#include "ui/regions/top_strip.h"
#include "ui/ui_state.h"
#include "ui/widgets/piano_preview.h"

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
    // With nothing open, Escape does nothing at all: edit mode has a key of
    // its own.
    ui.PressKey(ImGuiKey_Escape, draw);
    EXPECT_EQ(state.editor.editMode, editMode);
    ui.PressKey(ImGuiKey_Space, ImGuiMod_Shift, draw);
    EXPECT_NE(state.editor.editMode, editMode);
}

// F10 opens the menu bar; while a menu is open the arrows move, Enter
// chooses and Escape leaves, and no key reaches the pattern behind it.
TEST_F(WindowKeysTest, F10DrivesTheMenusFromTheKeyboard) {
    // The window layer's piano keys, as the frame loop starts them.
    const std::function<void()> frame = [this] {
        pianopreview::TakeFrameKeys(uiState.notes, uiState.pianoKeys, state.editor.octave);
        DrawWholeInterface(state, uiState);
        uiState.pianoKeys.events.clear();
    };
    const auto firstNote = [this] { return state.doc.song->patterns[0].rows[0].cells[0].note; };
    ui.Frames(2, frame);
    ASSERT_EQ(FocusedRoot(), "Pattern editor");
    ASSERT_TRUE(state.editor.editMode);
    ASSERT_EQ(firstNote(), 0);
    ui.PressKey(ImGuiKey_F10, frame);
    ASSERT_TRUE(PopupOpen()) << "F10 opens the File menu";
    EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
    // A piano key, a digit and a letter while the menu is open: nothing
    // written, nothing changed. (Space would press the item in focus.)
    uitest::PressQwerty(ui, uiState.pianoKeys, ImGuiKey_Z, 0, frame);
    EXPECT_TRUE(PopupOpen());
    ui.PressKey(ImGuiKey_1, frame);
    ui.PressKey(ImGuiKey_A, frame);
    EXPECT_EQ(firstNote(), 0);
    EXPECT_TRUE(state.editor.editMode);
    EXPECT_FALSE(state.doc.dirty);
    ASSERT_TRUE(PopupOpen());
    // Right, Right: the Song menu; Enter chooses its first item.
    ui.PressKey(ImGuiKey_RightArrow, frame);
    ui.Frames(2, frame);
    EXPECT_TRUE(PopupOpen()) << "the Edit menu opens as the arrow reaches it";
    ui.PressKey(ImGuiKey_RightArrow, frame);
    ui.Frames(2, frame);
    ui.PressKey(ImGuiKey_Enter, frame);
    ui.Frames(2, frame);
    EXPECT_TRUE(state.view.showSongInfo) << "Song > Song information... chosen";
    EXPECT_FALSE(PopupOpen());
    EXPECT_FALSE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) << "off with no menu open";
    state.view.showSongInfo = false;
    ui.Frames(3, frame);
    // Down moves within a menu: File > Load module... asks for a file.
    std::vector<std::string> asked;
    filedialog::SetTestResponder([&](const filedialog::Request& request) {
        asked.push_back(request.title);
        return std::string();
    });
    ui.PressKey(ImGuiKey_F10, frame);
    ui.PressKey(ImGuiKey_DownArrow, frame);
    ui.PressKey(ImGuiKey_Enter, frame);
    ui.Frames(2, frame);
    filedialog::SetTestResponder(nullptr);
    EXPECT_EQ(asked.size(), 1u);
    // Escape leaves a menu and does nothing else; the keyboard is the
    // pattern editor's again.
    ui.PressKey(ImGuiKey_F10, frame);
    ASSERT_TRUE(PopupOpen());
    ui.PressKey(ImGuiKey_Escape, frame);
    ui.Frames(2, frame);
    EXPECT_FALSE(PopupOpen());
    EXPECT_TRUE(state.editor.editMode);
    EXPECT_EQ(FocusedRoot(), "Pattern editor");
    uitest::PressQwerty(ui, uiState.pianoKeys, ImGuiKey_Z, 0, frame);
    EXPECT_NE(firstNote(), 0) << "the piano key writes again";
}

// A menu item chosen with Enter that asks for a file: the same Enter does
// not answer the file dialog (a new song was saved as "Untitled.mod" in the
// last folder, unseen, and the path typed next went into the pattern as
// notes). The dialog waits with the name field in focus; a path typed and
// Enter save there.
TEST_F(WindowKeysTest, TheEnterThatChoseAMenuItemIsNotTheFileDialogsAnswer) {
    TempDir dir;
    state.view.lastFolder = dir.path().string();
    state.doc.song->title = "keyboard only";
    state.doc.dirty = true;
    ui.Frames(2, draw);
    ui.PressKey(ImGuiKey_F10, draw);
    ui.PressKey(ImGuiKey_DownArrow, draw);
    ui.PressKey(ImGuiKey_DownArrow, draw);
    // Enter held over a few frames, as a person presses it.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
    ui.Frames(3, draw);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
    ui.Frames(2, draw);
    ASSERT_TRUE(filedialog::IsOpen()) << "File > Save module on a new song asks for a name";
    EXPECT_EQ(filedialog::ViewForTesting().title, "Save module as");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing saved by the Enter that chose the item";
    ui.TypeText((dir.path() / "typed.mod").string().c_str(), draw);
    ui.PressKey(ImGuiKey_Enter, draw);
    ui.Frames(2, draw);
    EXPECT_FALSE(filedialog::IsOpen());
    EXPECT_EQ(state.doc.filePath, (dir.path() / "typed.mod").string());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "typed.mod"));
    EXPECT_FALSE(state.doc.dirty);
    EXPECT_EQ(state.doc.song->patterns[0].rows[0].cells[0].note, 0) << "the typed path went into the field";
    EXPECT_EQ(FocusedRoot(), "Pattern editor");
}

// Chords without Ctrl, from keys.ini or the FastTracker layout, act as
// Orvane's Ctrl chords do (the shortcuts and the pattern editor's block
// keys asked for Ctrl first), and only as their command: the letter of
// Alt+D writes no note, the arrow of Alt+Up or Alt+Right moves no cursor.
TEST_F(WindowKeysTest, ChordsWithoutCtrlActAsTheirCommandsAlone) {
    const std::function<void()> frame = [this] {
        pianopreview::TakeFrameKeys(uiState.notes, uiState.pianoKeys, state.editor.octave);
        DrawWholeInterface(state, uiState);
        uiState.pianoKeys.events.clear();
    };
    std::vector<std::string> asked;
    filedialog::SetTestResponder([&](const filedialog::Request& request) {
        asked.push_back(request.title);
        return std::string();
    });
    // The song is made anew for each case.
    const auto first = [this]() -> const Cell& { return state.doc.song->patterns[0].rows[0].cells[0]; };
    const auto markFirstRows = [this] {
        state.editor.cursorRow = 1;
        state.editor.cursorChannel = 0;
        state.editor.cursorField = CellField::Note;
        state.editor.selectionActive = true;
        state.editor.selectionAnchorRow = 0;
        state.editor.selectionAnchorChannel = 0;
    };
    struct Case {
        KeyLayout layout;
        const char* keyFile;
        ImGuiKey key;
        ImGuiKeyChord mods;
        std::function<void()> before;
        std::function<bool()> acted;
    };
    const Case cases[] = {
        {KeyLayout::Orvane, "duplicate_pattern = Alt+D", ImGuiKey_D, ImGuiMod_Alt, [] {},
         [&] { return state.doc.song->patterns.size() == 2 && state.editor.currentPattern == 1; }},
        {KeyLayout::Orvane, "export_song = F12", ImGuiKey_F12, 0, [] {},
         [&] { return asked == std::vector<std::string>{"Export song as"}; }},
        {KeyLayout::Orvane, "load_sample = Alt+O", ImGuiKey_O, ImGuiMod_Alt, [] {},
         [&] { return asked == std::vector<std::string>{"Load sample"}; }},
        {KeyLayout::Orvane, "transpose_block_up = Alt+Up", ImGuiKey_UpArrow, ImGuiMod_Alt, markFirstRows,
         [&] { return first().note == 26 && state.editor.cursorRow == 1 && state.editor.selectionActive; }},
        {KeyLayout::Orvane, "set_block_instrument = Alt+I", ImGuiKey_I, ImGuiMod_Alt,
         [&] {
             markFirstRows();
             state.editor.currentInstrument = 3;
         },
         [&] { return first().instrument == 3; }},
        {KeyLayout::Orvane, "next_instrument = Alt+Right", ImGuiKey_RightArrow, ImGuiMod_Alt,
         [&] { state.editor.currentInstrument = 1; },
         [&] {
             return state.editor.currentInstrument == 2 && state.editor.cursorField == CellField::Note &&
                    state.editor.cursorChannel == 0;
         }},
        {KeyLayout::FastTracker, "", ImGuiKey_F8, ImGuiMod_Alt, markFirstRows, [&] { return first().note == 26; }},
        {KeyLayout::FastTracker, "", ImGuiKey_Insert, ImGuiMod_Shift, [&] { state.editor.cursorRow = 0; },
         [&] { return first().note == 0 && state.doc.song->patterns[0].rows[1].cells[0].note == 25; }},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(KeyLayoutInfoOf(c.layout).name) + " " + c.keyFile;
        NewSongIntoState(state);
        ui.Frames(2, frame);
        ASSERT_EQ(FocusedRoot(), "Pattern editor") << what;
        KeyBindings bindings = LayoutBindings(c.layout);
        ASSERT_TRUE(ApplyKeyFile(bindings, c.keyFile).empty()) << what;
        UseKeyBindings(bindings);
        Cell& cell = state.doc.song->patterns[0].rows[0].cells[0];
        cell.note = 25;
        cell.instrument = 1;
        state.editor.cursorRow = 0;
        state.editor.cursorChannel = 0;
        state.editor.cursorField = CellField::Note;
        state.editor.selectionActive = false;
        asked.clear();
        c.before();
        const int row = state.editor.cursorRow;
        uitest::PressQwerty(ui, uiState.pianoKeys, c.key, c.mods, frame);
        ui.Frames(2, frame);
        EXPECT_TRUE(c.acted()) << what;
        const Cell& rowCell = state.doc.song->patterns[0].rows[static_cast<size_t>(row)].cells[0];
        EXPECT_TRUE(row == 0 ? rowCell.note == 25 || rowCell.note == 26 || c.key == ImGuiKey_Insert : rowCell.note == 0)
            << what << ": the chord's key wrote into the pattern";
    }
    filedialog::SetTestResponder(nullptr);
    UseKeyBindings(KeyBindings());
}

// Keys typed faster than frames are drawn (a quick player, a busy machine):
// the window system's events as the frame loop takes them, up to a key
// pressed each frame, the piano keys recorded as they are taken. Dear ImGui
// hands on a shortcut's keys a frame or two late (a key after typed text, a
// modifier let go and pressed again), so unless the loop waits for it
// (FrameSchedule::ReadyForEvents) the notes overtook the keys before them:
// "<" and ">" a few times, Tab, then Z wrote with an instrument of before,
// in the channel of before.
TEST_F(WindowKeysTest, PianoKeysTypedFastComeAfterTheKeysBeforeThem) {
    struct Event {
        ImGuiKeyChord mods;  // held as the event comes
        ImGuiKey key;
        bool down;
        const char* text;  // a character typed, instead of a key
    };
    const auto press = [](std::vector<Event>& events, ImGuiKey key, ImGuiKeyChord mods, const char* text) {
        if ((mods & ImGuiMod_Shift) != 0) events.push_back({ImGuiMod_Shift, ImGuiKey_LeftShift, true, nullptr});
        events.push_back({mods, key, true, nullptr});
        if (text != nullptr) events.push_back({mods, ImGuiKey_None, true, text});
        events.push_back({mods, key, false, nullptr});
        if ((mods & ImGuiMod_Shift) != 0) events.push_back({0, ImGuiKey_LeftShift, false, nullptr});
    };
    for (const bool waitForImGui : {false, true}) {
        NewSongIntoState(state);
        ui.Frames(3, draw);
        ASSERT_EQ(FocusedRoot(), "Pattern editor");
        state.editor.currentInstrument = 3;
        state.editor.editStep = 1;
        state.editor.cursorRow = 0;
        state.editor.cursorChannel = 0;
        state.editor.cursorField = CellField::Note;
        std::vector<Event> events;
        // > < > < < <: from instrument 3 to 1.
        for (const bool next : {true, false, true, false, false, false}) {
            press(events, next ? ImGuiKey_Period : ImGuiKey_Comma, ImGuiMod_Shift, next ? ">" : "<");
        }
        press(events, ImGuiKey_Tab, 0, nullptr);
        press(events, ImGuiKey_Z, 0, "z");
        press(events, ImGuiKey_X, 0, "x");
        size_t next = 0;
        for (int frame = 0; frame < 40; ++frame) {
            const bool take = !waitForImGui || FrameSchedule::ReadyForEvents();
            while (take && next < events.size()) {
                const Event& e = events[next++];
                ImGuiIO& io = ImGui::GetIO();
                if (e.text != nullptr) {
                    io.AddInputCharactersUTF8(e.text);
                    continue;
                }
                for (const ImGuiKeyChord mod : {ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiMod_Alt, ImGuiMod_Super}) {
                    io.AddKeyEvent(static_cast<ImGuiKey>(mod), (e.mods & mod) != 0);
                }
                io.AddKeyEvent(e.key, e.down);
                uitest::KeyAt(uiState.pianoKeys, uitest::QwertyPianoKey(e.key), ImGuiKey_None, e.down);
                if (e.down && e.key != ImGuiKey_LeftShift) break;  // a key pressed ends the frame's events
            }
            pianopreview::TakeFrameKeys(uiState.notes, uiState.pianoKeys, state.editor.octave);
            ui.Frame(draw);
            uiState.pianoKeys.events.clear();
        }
        ASSERT_EQ(next, events.size());
        const std::vector<PatternRow>& rows = state.doc.song->patterns[0].rows;
        const bool inOrder = rows[0].cells[1].note != 0 && rows[0].cells[1].instrument == 1 &&
                             rows[1].cells[1].note != 0 && rows[1].cells[1].instrument == 1 &&
                             rows[0].cells[0].note == 0;
        EXPECT_EQ(inOrder, waitForImGui) << (waitForImGui ? "the notes overtook the keys before them"
                                                          : "taken at once, the notes came first: the case is moot");
    }
}

// A field of the top strip lends the keyboard: Enter or Escape in it gives
// it back to the pattern editor, whose piano keys write notes again.
TEST_F(WindowKeysTest, AFieldOfTheTopStripGivesTheKeyboardBack) {
    const std::function<void()> frame = [this] {
        pianopreview::TakeFrameKeys(uiState.notes, uiState.pianoKeys, state.editor.octave);
        DrawWholeInterface(state, uiState);
        uiState.pianoKeys.events.clear();
    };
    struct Case {
        screenlayout::StripGroup group;
        const char* field;
        int EditorState::*value;
        ImGuiKey leave;
        int expected;
    };
    const Case cases[] = {
        {screenlayout::StripGroup::Step, "##Edit step", &EditorState::editStep, ImGuiKey_Enter, 3},
        {screenlayout::StripGroup::Octave, "##Octave", &EditorState::octave, ImGuiKey_Enter, 3},
        {screenlayout::StripGroup::Step, "##Edit step", &EditorState::editStep, ImGuiKey_Escape, 3},
        {screenlayout::StripGroup::Octave, "##Octave", &EditorState::octave, ImGuiKey_Escape, 3},
    };
    int row = 0;
    for (const Case& c : cases) {
        ui.Frames(2, frame);
        ASSERT_EQ(FocusedRoot(), "Pattern editor");
        const char* window = StripGroupWindow(uiState.layout, c.group);
        const int g = static_cast<int>(c.group);
        const ImGuiID id = std::string(window) == "##MainMenuBar"
                               ? HeadlessImGui::ItemId(window, {"##menubar", g, c.field})
                               : HeadlessImGui::ItemId(window, {g, c.field});
        ui.BeginTextEntry(id, frame);
        ASSERT_TRUE(ImGui::GetIO().WantTextInput) << c.field;
        ui.TypeText(c.leave == ImGuiKey_Enter ? "3" : "5", frame);
        ui.PressKey(c.leave, frame);
        ui.Frames(2, frame);
        EXPECT_EQ(state.editor.*c.value, c.expected) << c.field << ": Escape leaves the value as it was";
        EXPECT_FALSE(ImGui::GetIO().WantTextInput) << c.field;
        EXPECT_EQ(FocusedRoot(), "Pattern editor") << c.field;
        // The next note goes into the pattern, not into the field.
        state.editor.editStep = 0;
        state.editor.cursorRow = row;
        uitest::PressQwerty(ui, uiState.pianoKeys, ImGuiKey_Q, 0, frame);
        EXPECT_NE(state.doc.song->patterns[0].rows[static_cast<size_t>(row)].cells[0].note, 0) << c.field;
        state.editor.editStep = 3;
        state.editor.octave = 3;
        ++row;
    }
}

// The dialogs answer the keyboard: Enter takes the default button, Escape
// cancels, and Space, Enter and Tab are the dialog's while it has the
// keyboard (the song does not start).
TEST_F(WindowKeysTest, DialogsTakeEnterAndEscape) {
    ui.Frames(2, draw);
    // Render to sample: Enter renders the pattern into an empty slot.
    uiState.sampleEditor.bounceOpen = true;
    ui.Frames(3, draw);
    ImGui::SetWindowFocus("Render to sample");
    ui.Frames(2, draw);
    ASSERT_EQ(FocusedRoot(), "Render to sample");
    EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) << "Tab moves in a dialog";
    const size_t steps = state.doc.history.undo.size();
    ui.PressKey(ImGuiKey_Space, draw);
    EXPECT_TRUE(audio.paused) << "Space is the dialog's";
    ui.PressKey(ImGuiKey_Enter, draw);
    ui.Frames(2, draw);
    EXPECT_FALSE(uiState.sampleEditor.bounceOpen) << "Render closes the dialog";
    EXPECT_EQ(state.doc.history.undo.size(), steps + 1) << "one rendered sample";
    EXPECT_EQ(FocusedRoot(), "Pattern editor");
    EXPECT_FALSE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
    // Escape closes it and renders nothing.
    uiState.sampleEditor.bounceOpen = true;
    ui.Frames(3, draw);
    ImGui::SetWindowFocus("Render to sample");
    ui.Frames(2, draw);
    ui.PressKey(ImGuiKey_Escape, draw);
    ui.Frames(2, draw);
    EXPECT_FALSE(uiState.sampleEditor.bounceOpen);
    EXPECT_EQ(state.doc.history.undo.size(), steps + 1);

    // Transpose: Enter applies the amount changed last.
    state.doc.song->patterns[0].rows[0].cells[0].note = 25;
    state.view.showTranspose = true;
    ui.Frames(3, draw);
    ImGui::SetWindowFocus("Transpose");
    ui.Frames(2, draw);
    uiState.transpose.pattern = 2;
    uiState.transpose.lastChanged = 1;
    ui.PressKey(ImGuiKey_Enter, draw);
    EXPECT_EQ(state.doc.song->patterns[0].rows[0].cells[0].note, 27);
    EXPECT_EQ(uiState.transpose.pattern, 0);
    ui.PressKey(ImGuiKey_Escape, draw);
    EXPECT_FALSE(state.view.showTranspose);

    // Settings: Enter closes it (every setting acts as it is changed).
    state.view.showSettings = true;
    ui.Frames(3, draw);
    ImGui::SetWindowFocus("Settings");
    ui.Frames(2, draw);
    ui.PressKey(ImGuiKey_Enter, draw);
    EXPECT_FALSE(state.view.showSettings);
}

// The layout chosen in Settings is in force from the next frame, keys.ini
// on top; its problems go to the status line.
TEST_F(WindowKeysTest, TheLayoutSettingSwitchesTheKeys) {
    TempDir dir;
    uiState.keys.file = dir.File("keys.ini");
    std::ofstream(uiState.keys.file) << "play_pattern = F6\nnot_a_command = F7\n";
    state.prefs.keyLayout = KeyLayout::FastTracker;
    ui.Frames(2, draw);
    EXPECT_STREQ(ShortcutLabel(Command::PlaySong), "Right Ctrl");
    EXPECT_STREQ(ShortcutLabel(Command::PlayPattern), "F6") << "keys.ini over the layout";
    EXPECT_NE(state.statusMessage.find("keys.ini: line 2: no command 'not_a_command'"), std::string::npos)
        << state.statusMessage;
    // FastTracker's Space: edit mode while the song is stopped, stop while
    // it plays; F3 is an octave now.
    ASSERT_EQ(FocusedRoot(), "Pattern editor");
    const bool editMode = state.editor.editMode;
    ui.PressKey(ImGuiKey_Space, draw);
    EXPECT_NE(state.editor.editMode, editMode);
    ui.PressKey(ImGuiKey_F3, draw);
    EXPECT_EQ(state.editor.octave, 2);
    EXPECT_EQ(uiState.layout.screen, screenlayout::Screen::Pattern);
    ui.PressKey(ImGuiKey_F6, draw);
    ASSERT_FALSE(audio.paused);
    ui.PressKey(ImGuiKey_Space, draw);
    EXPECT_TRUE(audio.paused) << "Space stops the song";
    EXPECT_NE(state.editor.editMode, editMode);
    // Back to Orvane's own: Space plays again, Shift+Space edits.
    state.prefs.keyLayout = KeyLayout::Orvane;
    ui.Frames(2, draw);
    EXPECT_STREQ(ShortcutLabel(Command::PlaySong), "F5");
    ui.PressKey(ImGuiKey_Space, ImGuiMod_Shift, draw);
    EXPECT_EQ(state.editor.editMode, editMode);
    UseKeyBindings(KeyBindings());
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
