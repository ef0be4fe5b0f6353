// The frame loop's own parts: the program-wide keys, the "Unsaved changes"
// modal and the hand-off of dropped files, run in a headless ImGui context
// against a real AppState.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/sample_import.h"
#include "app/transport.h"
#include "audio/audio_backend.h"
#include "formats/mod_loader.h"
#include "platform/file_dialog.h"
#include "platform/file_dialog_testing.h"
#include "support/imgui_headless.h"
#include "support/piano_keys.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "ui/dropped_files.h"
#include "ui/panels.h"

namespace {

// Runs the shell's own key handling and dialogs in a headless ImGui context against a real
// AppState whose audio backend is never started. Each test drives frames through a draw callback
// it builds itself, so only the parts named in that callback see the keys.
class ShellTest : public ::testing::Test {
protected:
    // `audio` is declared before `state`, so the backend is fully built before AppState receives
    // its address.
    ShellTest() : state(&audio) {}

    AudioBackend audio;  // never started: only its pause flag is used
    AppState state;
    UiState uiState;
    uitest::HeadlessImGui ui;
};

// The cases pin both ends of the range: F1 at octave 0 stays at 0 and F2 at 7 stays at 7, while
// from 4 each key moves one step.
TEST_F(ShellTest, F1AndF2StepTheOctaveWithinItsRange) {
    NewSongIntoState(state);
    struct Case {
        ImGuiKey key;
        int before;
        int after;
    };
    const std::vector<Case> cases = {
        {ImGuiKey_F1, 4, 3},
        {ImGuiKey_F1, 0, 0},
        {ImGuiKey_F2, 4, 5},
        {ImGuiKey_F2, 7, 7},
    };
    // Only the global key handler runs, with no window drawn, so no window has focus and nothing
    // can claim the keys first.
    auto draw = [&] { HandleGlobalKeys(state); };
    for (const Case& c : cases) {
        state.editor.octave = c.before;
        ui.PressKey(c.key, draw);
        EXPECT_EQ(state.editor.octave, c.after) << ImGui::GetKeyName(c.key) << " from " << c.before;
    }

    // Held down past the repeat delay: still one step.
    state.editor.octave = 4;
    // Sixty frames is well past ImGui's key-repeat delay, so a handler that accepted repeats would
    // step the octave several times. The expected 5 (from 4) allows exactly one step.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_F2, true);
    ui.Frames(60, draw);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_F2, false);
    ui.Frame(draw);
    EXPECT_EQ(state.editor.octave, 5);
}

// Each press flips the backend's pause flag, so two presses bring it back to paused.
TEST_F(ShellTest, SpaceTogglesPlaybackOncePerPress) {
    NewSongIntoState(state);
    auto draw = [&] { HandleGlobalKeys(state); };
    audio.paused = true;
    ui.PressKey(ImGuiKey_Space, draw);
    EXPECT_FALSE(audio.paused);
    ui.PressKey(ImGuiKey_Space, draw);
    EXPECT_TRUE(audio.paused);

    // The held Space starts from paused and ends unpaused: one toggle for the whole hold, not one
    // per repeat.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Space, true);
    ui.Frames(60, draw);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Space, false);
    ui.Frame(draw);
    EXPECT_FALSE(audio.paused);

    // Without an audio output Space has nothing to toggle (and must not
    // reach for one).
    AppState silent;
    NewSongIntoState(silent);
    ui.PressKey(ImGuiKey_Space, [&] { HandleGlobalKeys(silent); });
    EXPECT_EQ(silent.audio, nullptr);
}

// No song is loaded here, so the octave keeps its default of 4 and the pause flag stays as it was
// set.
TEST_F(ShellTest, KeysDoNothingWithoutASong) {
    auto draw = [&] { HandleGlobalKeys(state); };
    audio.paused = true;
    for (ImGuiKey key : {ImGuiKey_F1, ImGuiKey_F2, ImGuiKey_Space}) ui.PressKey(key, draw);
    EXPECT_EQ(state.editor.octave, 4);
    EXPECT_TRUE(audio.paused);
}

TEST_F(ShellTest, KeysGoToAnActiveTextFieldInstead) {
    NewSongIntoState(state);
    char text[64] = "ab";
    // A bare window holds one text field, drawn before the global keys in the same frame, so ImGui
    // already knows the field wants text when the handler runs.
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(300, 100));
        ImGui::Begin("Field");
        ImGui::InputText("##name", text, sizeof text);
        ImGui::End();
        HandleGlobalKeys(state);
    };
    ui.Frame(draw);
    ui.Activate(uitest::HeadlessImGui::ItemId("Field", {"##name"}), draw);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    ui.PressKey(ImGuiKey_End, draw);  // after the text, which activation selected

    audio.paused = true;
    // A space typed as a real keyboard delivers it: key, then character.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Space, true);
    ImGui::GetIO().AddInputCharacter(' ');
    // Key-down and the character arrive in the same frame, then the release comes in a frame of
    // its own, as a real keyboard delivers them.
    ui.Frame(draw);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Space, false);
    ui.Frame(draw);
    ui.PressKey(ImGuiKey_F1, draw);
    ui.PressKey(ImGuiKey_F2, draw);
    ui.PressKey(ImGuiKey_F2, draw);

    // The field got the space ("ab" became "ab "), while the pause flag and the octave were left
    // alone. Space, F1 and F2 all stayed with the field.
    EXPECT_TRUE(audio.paused);
    EXPECT_EQ(state.editor.octave, 4);
    EXPECT_EQ(std::string(text), "ab ");
}

// A file dialog is opened over the shell. The global keys are handled before the dialog draws in
// each frame, and they must still yield to it.
TEST_F(ShellTest, KeysBelongToAnOpenFileDialog) {
    NewSongIntoState(state);
    TempDir dir;
    filedialog::Request request;
    request.title = "Load module";
    request.folder = dir.path().string();
    request.filters = {{"All files", "*.*"}};
    filedialog::Show(request);
    auto draw = [&] {
        HandleGlobalKeys(state);
        filedialog::Draw();
    };
    // A few frames let the dialog window appear and take focus before any key is sent.
    ui.Frames(3, draw);
    audio.paused = true;
    // Enter on the empty field leaves the dialog open; click away from the
    // field so nothing takes text input, then try the keys.
    ui.Click(ImVec2(2, 2), draw);
    ASSERT_TRUE(filedialog::IsOpen());
    for (ImGuiKey key : {ImGuiKey_F1, ImGuiKey_Space}) ui.PressKey(key, draw);
    EXPECT_EQ(state.editor.octave, 4);
    EXPECT_TRUE(audio.paused);

    // Escape closes the dialog. After that, F1 acts again and lowers the octave from 4 to 3.
    ui.PressKey(ImGuiKey_Escape, draw);
    ASSERT_FALSE(filedialog::IsOpen());
    ui.PressKey(ImGuiKey_F1, draw);
    EXPECT_EQ(state.editor.octave, 3);
}

// Every test here starts with a dirty song titled "current work". SetUp also writes a second
// module titled "from disk" to other.mod in the temporary folder, for the cases that load a file.
// The draw callback only draws the question, so whatever it does is the dialog's own doing.
class UnsavedChangesTest : public ShellTest {
protected:
    void SetUp() override {
        NewSongIntoState(state);
        state.doc.song->title = "current work";
        state.doc.dirty = true;
        // The file a pending load names.
        Song other = enginetest::SongBuilder(4, 1, 64).Build();
        other.title = "from disk";
        std::string error;
        ASSERT_TRUE(modloader::SaveModFile(other, dir.File("other.mod"), error)) << error;
    }

    // Looks the window up by name through ImGui's internal API. It is null before the modal ever
    // opened, and `Active` is true only for a window submitted in the current frame.
    bool ModalVisible() {
        ImGuiWindow* window = ImGui::FindWindowByName("Unsaved changes");
        return window != nullptr && window->Active;
    }
    // Presses a button of the modal by its ID. The extra frame lets the modal close and the chosen
    // action take effect before the caller checks.
    void Answer(const char* button) {
        ui.Activate(uitest::HeadlessImGui::ItemId("Unsaved changes", {button}), draw);
        ui.Frame(draw);
    }

    TempDir dir;
    // Tests may replace this callback, for example to draw a file dialog as well or to record the
    // quit result.
    std::function<void()> draw = [this] { DrawUnsavedChangesDialog(state); };
    // Filled by the test responder in the Save test; `dialogAnswer` is the path that responder
    // returns, and an empty one means cancelled.
    std::vector<std::string> dialogs;  // titles of the file dialogs asked for
    std::string dialogAnswer;
};

// The song is dirty but no action is pending, so the question never opens.
TEST_F(UnsavedChangesTest, ClosedWhileNothingIsPending) {
    ui.Frames(2, draw);
    EXPECT_FALSE(ModalVisible());
}

TEST_F(UnsavedChangesTest, DontSaveStartsTheNewSong) {
    state.view.pendingAction = PendingAction::NewSong;
    ui.Frames(2, draw);
    ASSERT_TRUE(ModalVisible());
    Answer("Don't save");
    EXPECT_FALSE(ModalVisible());
    EXPECT_EQ(state.view.pendingAction, PendingAction::None);
    ASSERT_TRUE(state.songLoaded());
    // A new song replaces the current one and starts clean, so the old title is gone and the dirty
    // flag is cleared.
    EXPECT_NE(state.doc.song->title, "current work");
    EXPECT_FALSE(state.doc.dirty);
}

TEST_F(UnsavedChangesTest, DontSaveLoadsThePendingFile) {
    state.view.pendingAction = PendingAction::LoadFile;
    state.view.pendingLoadPath = dir.File("other.mod");
    ui.Frames(2, draw);
    ASSERT_TRUE(ModalVisible());
    Answer("Don't save");
    EXPECT_FALSE(ModalVisible());
    EXPECT_EQ(state.view.pendingAction, PendingAction::None);
    ASSERT_TRUE(state.songLoaded());
    EXPECT_EQ(state.doc.song->title, "from disk");
    // The loaded file becomes the song's file, which later saves go to.
    EXPECT_EQ(state.doc.filePath, dir.File("other.mod"));
    EXPECT_FALSE(state.doc.dirty);
}

TEST_F(UnsavedChangesTest, CancelKeepsTheSongAndItsChanges) {
    for (PendingAction action : {PendingAction::NewSong, PendingAction::LoadFile}) {
        // The action's enum value labels any failure with the round it came from.
        SCOPED_TRACE(static_cast<int>(action));
        state.view.pendingAction = action;
        // Only a load carries a path. An empty path for the new-song round shows Cancel leaves the
        // path as it found it either way.
        state.view.pendingLoadPath = action == PendingAction::LoadFile ? dir.File("other.mod") : "";
        ui.Frames(2, draw);
        ASSERT_TRUE(ModalVisible());
        Answer("Cancel");
        EXPECT_FALSE(ModalVisible());
        EXPECT_EQ(state.view.pendingAction, PendingAction::None);
        EXPECT_EQ(state.view.pendingLoadPath, action == PendingAction::LoadFile ? dir.File("other.mod") : "");
        EXPECT_EQ(state.doc.song->title, "current work");
        EXPECT_TRUE(state.doc.dirty);
        // The song never had a file, and cancelling does not give it one.
        EXPECT_EQ(state.doc.filePath, "");
    }
}

// A menu window opens the popup by name from inside its own window, where ImGui hashes the name
// under that window's ID stack. The modal must still appear.
TEST_F(UnsavedChangesTest, ARequestFromInsideAMenuReachesTheModal) {
    // The menu sets pendingAction inside its own window, where a popup of
    // that name would be a different one; the modal still opens.
    auto withMenu = [&] {
        ImGui::Begin("Menu host");
        // The request is made in one frame only, the third of four, as a menu item is clicked
        // once.
        if (ImGui::GetFrameCount() == 3) {
            state.view.pendingAction = PendingAction::NewSong;
            ImGui::OpenPopup("Unsaved changes");
        }
        ImGui::End();
        DrawUnsavedChangesDialog(state);
    };
    ui.Frames(4, withMenu);
    EXPECT_TRUE(ModalVisible());
    ui.Activate(uitest::HeadlessImGui::ItemId("Unsaved changes", {"Cancel"}), withMenu);
    ui.Frame(withMenu);
    EXPECT_FALSE(ModalVisible());
    EXPECT_EQ(state.view.pendingAction, PendingAction::None);
}

TEST_F(UnsavedChangesTest, LeavingAsksOnlyWhenSomethingIsUnsaved) {
    bool quit = false;
    // The file dialog is drawn before the question. `quit` is ORed with its old value, so a true
    // returned in any frame stays true.
    draw = [this, &quit] {
        filedialog::Draw();
        quit = DrawUnsavedChangesDialog(state) || quit;
    };

    // A file dialog is up when the window is closed: the question replaces
    // it, and the file it was opened for is never asked for again.
    bool chosen = false;
    filedialog::Request request;
    request.title = "Load module";
    request.filters = {{"MOD files (*.mod)", "*.mod"}};
    request.folder = dir.path().string();
    request.onChosen = [&](const std::string&) { chosen = true; };
    filedialog::Show(request);
    ui.Frames(2, draw);
    ASSERT_TRUE(filedialog::IsOpen());

    // While the song is dirty, asking to quit returns false at once, closes the open file dialog
    // and leaves the Quit action pending for the modal.
    EXPECT_FALSE(AskToQuit(state));
    EXPECT_FALSE(filedialog::IsOpen());
    EXPECT_EQ(state.view.pendingAction, PendingAction::Quit);
    ui.Frames(2, draw);
    ASSERT_TRUE(ModalVisible());
    Answer("Cancel");
    EXPECT_FALSE(ModalVisible());
    EXPECT_FALSE(quit);
    EXPECT_EQ(state.view.pendingAction, PendingAction::None);
    // Cancel clears the pending action but keeps the changes; the song is still dirty.
    EXPECT_TRUE(state.doc.dirty);

    EXPECT_FALSE(AskToQuit(state));
    ui.Frames(2, draw);
    ASSERT_TRUE(ModalVisible());
    Answer("Don't save");
    EXPECT_TRUE(quit);
    EXPECT_EQ(state.view.pendingAction, PendingAction::None);
    EXPECT_EQ(state.doc.song->title, "current work") << "leaving replaces nothing";
    // The file dialog was closed, not answered, so its `onChosen` callback never ran.
    EXPECT_FALSE(chosen);

    // Nothing unsaved: nothing to ask.
    state.doc.dirty = false;
    // With nothing unsaved, the answer is yes straight away and no action is left pending.
    EXPECT_TRUE(AskToQuit(state));
    EXPECT_EQ(state.view.pendingAction, PendingAction::None);
}

TEST_F(UnsavedChangesTest, SaveSavesFirstAndGoesOnOnlyWhenItWorked) {
    // Takes the place of the native dialog: it records each title asked for and answers with the
    // current case's `dialogAnswer`.
    filedialog::SetTestResponder([this](const filedialog::Request& request) {
        dialogs.push_back(request.title);
        return dialogAnswer;
    });
    struct Case {
        const char* what;
        PendingAction action;
        std::string filePath;      // the song's file, empty for a new song
        std::string dialogAnswer;  // the name asked for, empty to cancel
        bool saved;
    };
    const std::string folder = dir.path().string();
    // A song with a file saves without asking for a name; a new song asks for one. The last case
    // names a file in a folder that does not exist, so the save itself fails.
    const Case cases[] = {
        {"new song over a song with a file", PendingAction::NewSong, dir.File("mine.mod"), "", true},
        {"load over a new song, named in the dialog", PendingAction::LoadFile, "", dir.File("named.mod"), true},
        {"quit with a song with a file", PendingAction::Quit, dir.File("mine.mod"), "", true},
        {"new song, the name dialog cancelled", PendingAction::NewSong, "", "", false},
        {"load, the save fails", PendingAction::LoadFile, dir.File("no-folder/x.mod"), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from a fresh dirty song with the case's file, pending action and
        // answer.
        NewSongIntoState(state);
        state.doc.song->title = "current work";
        state.doc.filePath = c.filePath;
        state.doc.dirty = true;
        // Cleared in every round so that no case starts with the flag an earlier round may have
        // set.
        state.view.quitConfirmed = false;
        dialogs.clear();
        dialogAnswer = c.dialogAnswer;
        state.view.pendingAction = c.action;
        state.view.pendingLoadPath = dir.File("other.mod");
        bool quit = false;
        // Reassigned in each round so the callback writes this round's `quit`.
        draw = [&] {
            filedialog::Draw();
            quit = DrawUnsavedChangesDialog(state) || quit;
        };
        ui.Frames(2, draw);
        ASSERT_TRUE(ModalVisible());
        Answer("Save");
        ui.Frames(2, draw);
        EXPECT_FALSE(ModalVisible());
        // The name dialog opens only when the song has no file, and then exactly once.
        EXPECT_EQ(dialogs.size(), c.filePath.empty() ? 1u : 0u) << "a name is asked for only when there is none";
        // The saved module is read back from disk to check it holds the current title.
        const std::string savedTo = c.filePath.empty() ? c.dialogAnswer : c.filePath;
        if (c.saved) {
            std::string error;
            const std::optional<Song> onDisk = modloader::LoadModFile(savedTo, error);
            ASSERT_TRUE(onDisk) << error;
            EXPECT_EQ(onDisk->title, "current work");
        }
        // What was asked happens only after a save that worked.
        switch (c.action) {
            case PendingAction::NewSong: EXPECT_EQ(state.doc.song->title != "current work", c.saved); break;
            case PendingAction::LoadFile: EXPECT_EQ(state.doc.song->title == "from disk", c.saved); break;
            case PendingAction::Quit: EXPECT_EQ(quit, c.saved); break;
            case PendingAction::None: break;
        }
        if (!c.saved) {
            EXPECT_TRUE(state.doc.dirty);
            EXPECT_EQ(state.doc.song->title, "current work");
        }
        // A failed save to a named file leaves a status message that begins "Save error: "
        // (`rfind` at position 0 tests for that prefix). A cancelled name dialog is not checked
        // for one.
        if (!c.saved && !c.filePath.empty()) {
            EXPECT_EQ(state.statusMessage.rfind("Save error: ", 0), 0u) << state.statusMessage;
        }
    }
    filedialog::SetTestResponder(nullptr);
}

// The question answered with keys alone: Enter saves (and goes on), Tab,
// Shift+Tab and the arrows move the focus round the buttons, Space presses
// the one in focus, Escape cancels.
TEST_F(UnsavedChangesTest, KeysAnswerTheQuestion) {
    // Saved and Discarded both start the new song. They differ only in whether the song's file was
    // written.
    enum class Outcome { Saved, Discarded, Cancelled };
    struct Case {
        const char* what;
        std::vector<std::pair<ImGuiKey, ImGuiKeyChord>> keys;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"Enter", {{ImGuiKey_Enter, 0}}, Outcome::Saved},
        {"keypad Enter", {{ImGuiKey_KeypadEnter, 0}}, Outcome::Saved},
        {"Space on the first focus", {{ImGuiKey_Space, 0}}, Outcome::Saved},
        {"Tab, Space", {{ImGuiKey_Tab, 0}, {ImGuiKey_Space, 0}}, Outcome::Discarded},
        {"Right twice, Space",
         {{ImGuiKey_RightArrow, 0}, {ImGuiKey_RightArrow, 0}, {ImGuiKey_Space, 0}},
         Outcome::Cancelled},
        {"Left wraps round", {{ImGuiKey_LeftArrow, 0}, {ImGuiKey_Space, 0}}, Outcome::Cancelled},
        {"Shift+Tab", {{ImGuiKey_Tab, ImGuiMod_Shift}, {ImGuiKey_Space, 0}}, Outcome::Cancelled},
        {"Tab three times wraps round",
         {{ImGuiKey_Tab, 0}, {ImGuiKey_Tab, 0}, {ImGuiKey_Tab, 0}, {ImGuiKey_Space, 0}},
         Outcome::Saved},
        {"Down, Enter: Enter is the default's", {{ImGuiKey_DownArrow, 0}, {ImGuiKey_Enter, 0}}, Outcome::Saved},
        {"Escape", {{ImGuiKey_Escape, 0}}, Outcome::Cancelled},
    };
    // Numbers the files so each round saves to a path that did not exist before, which makes the
    // existence check tell whether this round saved.
    int n = 0;
    for (const Case& c : cases) {
        NewSongIntoState(state);
        state.doc.song->title = "current work";
        state.doc.dirty = true;
        const std::string file = dir.File("work" + std::to_string(n++) + ".mod");
        state.doc.filePath = file;
        state.view.pendingAction = PendingAction::NewSong;
        ui.Frames(2, draw);
        ASSERT_TRUE(ModalVisible()) << c.what;
        // Each key is pressed and released with its modifiers; the frame after the last key lets
        // the modal close.
        for (const auto& [key, mods] : c.keys) ui.PressKey(key, mods, draw);
        ui.Frame(draw);
        EXPECT_FALSE(ModalVisible()) << c.what;
        EXPECT_EQ(std::filesystem::exists(file), c.outcome == Outcome::Saved) << c.what;
        // The old title survives only when the question was cancelled.
        EXPECT_EQ(state.doc.song->title == "current work", c.outcome == Outcome::Cancelled) << c.what;
        EXPECT_EQ(state.view.pendingAction, PendingAction::None) << c.what;
    }
}

// The question asks what its buttons answer, and each button says what it
// does: Enter's "Save" saves, as the question asks.
TEST_F(UnsavedChangesTest, TheQuestionAsksWhatItsButtonsAnswer) {
    struct Case {
        PendingAction action;
        const char* question;
    };
    const Case cases[] = {
        {PendingAction::Quit, "Save the changes to work.mod before leaving?"},
        {PendingAction::NewSong, "Save the changes to work.mod before starting a new module?"},
        {PendingAction::LoadFile, "Save the changes to work.mod before opening other.mod?"},
    };
    // The question names the song by `fileName` and the pending load by the file part of
    // `pendingLoadPath`.
    state.doc.filePath = dir.File("work.mod");
    state.doc.fileName = "work.mod";
    state.view.pendingLoadPath = dir.File("other.mod");
    for (const Case& c : cases) {
        state.view.pendingAction = c.action;
        ui.Frames(2, draw);
        const std::string text = ui.TextOfFrame(dir.File("log.txt"), draw);
        EXPECT_NE(text.find(c.question), std::string::npos) << text;
        // The buttons are "Save", "Don't save" and "Cancel"; no text on the modal says "Discard".
        EXPECT_EQ(text.find("Discard"), std::string::npos) << text;
        for (const char* button : {"Save", "Don't save", "Cancel"}) {
            EXPECT_NE(text.find(button), std::string::npos) << button;
        }
        // Closes the modal so the next round's action opens it afresh.
        Answer("Cancel");
    }
    // Without a file the song is named as new.
    state.doc.filePath.clear();
    state.doc.fileName.clear();
    state.view.pendingAction = PendingAction::Quit;
    ui.Frames(2, draw);
    EXPECT_NE(ui.TextOfFrame(dir.File("log.txt"), draw).find("Save the changes to the new song before leaving?"),
              std::string::npos);
    Answer("Cancel");
}

// With nothing unsaved, the same modal opens for a new song but offers no Save.
TEST_F(UnsavedChangesTest, NothingUnsavedOffersNoSave) {
    state.doc.dirty = false;
    state.view.pendingAction = PendingAction::NewSong;
    ui.Frames(2, draw);
    ASSERT_TRUE(ModalVisible());
    ImGuiWindow* modal = ImGui::FindWindowByName("Unsaved changes");
    // Activating an ID that no button has does nothing, so the modal stays open.
    ui.Activate(uitest::HeadlessImGui::ItemId("Unsaved changes", {"Save"}), draw);
    EXPECT_TRUE(ModalVisible()) << "there is no Save button to press";
    EXPECT_NE(modal, nullptr);
    Answer("Don't save");
    EXPECT_NE(state.doc.song->title, "current work");
}

TEST_F(ShellTest, TransportKeysPlayAPatternFromTheCursorAndStop) {
    NewSongIntoState(state);
    // Orders {2, 0} put pattern 0 at order 1 and leave pattern 1 out of the order list, which the
    // F6 and F7 cases rely on.
    enginetest::SongBuilder b(4, 3, 16);
    b.Orders({2, 0});
    b.Instrument(1, enginetest::Looped(enginetest::NoiseSample(2000, 3), 0, 2000));
    b.Set(1, 0, 0, enginetest::C(37, 1));
    state.doc.song = b.Build();
    RecreateEngine(state);
    auto draw = [&] { HandleGlobalKeys(state); };
    // Renders the given number of frames into a scratch buffer of two values per frame. The
    // snapshots below are read after one frame has been rendered.
    auto render = [&](int frames) {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        state.engine->RenderAudio(out.data(), static_cast<uint64_t>(frames), false);
    };
    state.editor.currentPattern = 1;  // in no order: F6 plays it all the same
    state.editor.cursorRow = 6;
    audio.paused = true;

    // F6 unpauses and plays the cursor's pattern from row 0, looping that pattern, and the note on
    // its first row sounds in voice 0.
    ui.PressKey(ImGuiKey_F6, draw);
    EXPECT_FALSE(audio.paused);
    render(1);
    EXPECT_EQ(state.engine->Snapshot().pattern, 1);
    EXPECT_EQ(state.engine->Snapshot().row, 0) << "F6: the pattern from its first row";
    EXPECT_TRUE(state.engine->Snapshot().loopPattern);
    ASSERT_TRUE(state.engine->InspectVoice(0).active);

    // F8 pauses the output and also ends the sounding voice.
    ui.PressKey(ImGuiKey_F8, draw);
    EXPECT_TRUE(audio.paused) << "F8 stops";
    EXPECT_FALSE(state.engine->InspectVoice(0).active) << "and silences";

    // F7 finds pattern 0 at order 1 and starts there at the cursor's row 6, without looping the
    // pattern.
    state.editor.currentPattern = 0;  // at order 1
    ui.PressKey(ImGuiKey_F7, draw);
    render(1);
    EXPECT_EQ(state.engine->Snapshot().order, 1);
    EXPECT_EQ(state.engine->Snapshot().row, 6) << "F7: from the cursor's row";
    EXPECT_FALSE(state.engine->Snapshot().loopPattern);

    ui.PressKey(ImGuiKey_F5, draw);
    EXPECT_FALSE(audio.paused);
    EXPECT_TRUE(state.engine->AtSongStart()) << "F5: the song from its start";
    // The backend here never started, so starting playback reports that there is no audio output.
    EXPECT_EQ(state.statusMessage, kNoAudioOutputMessage) << "the output here never started";
    ui.PressKey(ImGuiKey_Space, draw);
    EXPECT_TRUE(audio.paused);
}

// Dropped paths are handed on and the list is emptied in every case. Without a song, nothing
// reaches the import and no message is set.
TEST(DroppedFiles, OfferedToTheImportOnlyWithASongAndClearedEitherWay) {
    AppState state;
    UiState uiState;
    uiState.droppedFiles = {"/music/a.txt", "/music/b.flac"};
    ImportDroppedFiles(state, uiState);
    EXPECT_TRUE(uiState.droppedFiles.empty());
    EXPECT_TRUE(uiState.sampleImport.paths.empty());
    EXPECT_EQ(state.statusMessage, "");

    NewSongIntoState(state);
    uiState.droppedFiles = {"/music/a.txt"};
    ImportDroppedFiles(state, uiState);
    EXPECT_TRUE(uiState.droppedFiles.empty());
    // With a song but no sound file among the drops, the status line says so.
    EXPECT_EQ(state.statusMessage, kNoSoundFileDroppedMessage);

    // The sound files among them wait for the import dialog.
    state.statusMessage.clear();
    // Only the sound files go to the import, in the order they were dropped. ".FLAC" is accepted
    // despite its case, and ".txt" is left out.
    uiState.droppedFiles = {"/music/a.txt", "/music/b.FLAC", "/music/c.8svx", "/music/d.mp3"};
    ImportDroppedFiles(state, uiState);
    EXPECT_TRUE(uiState.droppedFiles.empty());
    EXPECT_EQ(uiState.sampleImport.paths, (std::vector<std::string>{"/music/b.FLAC", "/music/c.8svx", "/music/d.mp3"}));
    EXPECT_TRUE(uiState.sampleImport.dropped);

    // Nothing dropped: nothing said.
    ImportDroppedFiles(state, uiState);
    EXPECT_EQ(state.statusMessage, "");
}

}  // namespace

// Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z act once per press wherever the keyboard is
// in the window, but in a text field, which undoes its own typing.
TEST_F(ShellTest, UndoAndRedoActWhereverTheKeyboardIs) {
    NewSongIntoState(state);
    // The whole interface is drawn, with the piano keys taken for the frame first and their events
    // cleared afterwards, as the window layer does.
    auto draw = [&] {
        pianopreview::TakeFrameKeys(uiState.notes, uiState.pianoKeys, state.editor.octave);
        DrawWholeInterface(state, uiState);
        uiState.pianoKeys.events.clear();
    };
    auto press = [&](ImGuiKey key, ImGuiKeyChord mods) { uitest::PressQwerty(ui, uiState.pianoKeys, key, mods, draw); };
    ui.Frames(2, draw);
    ImGui::SetWindowFocus("Pattern editor");
    ui.Frame(draw);
    // With the pattern editor focused, Z and X write notes 49 and 51 on rows 0 and 1 of channel 0.
    // These are the two undo steps used below.
    press(ImGuiKey_Z, 0);
    press(ImGuiKey_X, 0);
    auto notes = [&] {
        return std::to_string(state.doc.song->patterns[0].rows[0].cells[0].note) + "," +
               std::to_string(state.doc.song->patterns[0].rows[1].cells[0].note);
    };
    ASSERT_EQ(notes(), "49,51");
    state.view.showSongInfo = true;
    // Focus moves to each window in turn, and the empty name stands for no focused window at all.
    // In each one, two undos, one redo and Ctrl+Shift+Z must act exactly once per press.
    for (const char* window :
         {"Pattern editor", "Scopes", "Order list", "Instruments", "Top strip", "Song information", ""}) {
        SCOPED_TRACE(*window ? window : "no window");
        ImGui::SetWindowFocus(*window ? window : nullptr);
        ui.Frame(draw);
        press(ImGuiKey_Z, ImGuiMod_Ctrl);
        EXPECT_EQ(notes(), "49,0") << "one step undone";
        press(ImGuiKey_Z, ImGuiMod_Ctrl);
        EXPECT_EQ(notes(), "0,0");
        // Undoing both steps returns the song to its saved state, so it is no longer dirty.
        EXPECT_FALSE(state.doc.dirty) << "back where the song started";
        press(ImGuiKey_Y, ImGuiMod_Ctrl);
        EXPECT_EQ(notes(), "49,0") << "one step redone";
        // Ctrl+Shift+Z redoes like Ctrl+Y, bringing back the second note and the dirty flag.
        press(ImGuiKey_Z, ImGuiMod_Ctrl | ImGuiMod_Shift);
        EXPECT_EQ(notes(), "49,51");
        EXPECT_TRUE(state.doc.dirty);
    }

    // The title field being typed into keeps Ctrl+Z for its own text.
    ui.Activate(uitest::HeadlessImGui::ItemId("Song information", {"##title"}), draw);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    press(ImGuiKey_Z, ImGuiMod_Ctrl);
    EXPECT_EQ(notes(), "49,51");
}

// The whole interface with the file dialog or the "Unsaved changes" question
// up over a focused pattern editor in edit mode: none of the program's keys
// (transport, octave, shortcuts, undo, the editor's and the piano keys) may
// act, and text typed into the dialog stays there.
TEST_F(ShellTest, NoProgramKeyActsWhileADialogIsUp) {
    enum class Dialog { File, UnsavedChanges };
    TempDir dir;
    for (Dialog dialog : {Dialog::File, Dialog::UnsavedChanges}) {
        const char* what = dialog == Dialog::File ? "file dialog" : "unsaved changes";
        SCOPED_TRACE(what);
        NewSongIntoState(state);
        enginetest::SetSample(*state.doc.song, 1, enginetest::NoiseSample(2000, 3).data, 64);
        RecreateEngine(state);
        state.editor.currentInstrument = 1;
        // The octave is set to a known value, so the later check for 4 and the note 4*12+1 do not
        // depend on what a new song leaves.
        state.editor.octave = kDefaultOctave;  // a new song keeps the musician's
        state.editor.editMode = true;
        auto draw = [&] {
            pianopreview::TakeFrameKeys(uiState.notes, uiState.pianoKeys, state.editor.octave);
            DrawWholeInterface(state, uiState);
            uiState.pianoKeys.events.clear();
        };
        auto press = [&](ImGuiKey key, ImGuiKeyChord mods) {
            uitest::PressQwerty(ui, uiState.pianoKeys, key, mods, draw);
        };
        ui.Frames(2, draw);
        ImGui::SetWindowFocus("Pattern editor");
        ui.Frame(draw);
        // Z in octave 4 writes note 4*12+1. This proves the editor and the piano keys are live
        // before the dialog opens.
        press(ImGuiKey_Z, 0);  // the editor has the keys: a note is written
        ASSERT_EQ(state.doc.song->patterns[0].rows[0].cells[0].note, 4 * 12 + 1);
        // Stopped so that the later preview check can only see a note started while the dialog is
        // up.
        state.engine->StopPreview();

        if (dialog == Dialog::File) {
            filedialog::Request request;
            request.title = "Save module as";
            request.mode = filedialog::Mode::Save;
            request.folder = dir.path().string();
            request.filters = {{"All files", "*.*"}};
            filedialog::Show(request);
        } else {
            state.view.pendingAction = PendingAction::NewSong;
        }
        // A few frames let the file dialog or the modal open and take the focus.
        ui.Frames(3, draw);
        audio.paused = true;
        // Snapshots taken before any key, to compare against afterwards: the revision, the undo
        // depth and the cursor row.
        const uint64_t revision = state.doc.revision;
        const size_t undoSteps = state.doc.history.undo.size();
        const int cursorRow = state.editor.cursorRow;

        if (dialog == Dialog::File) {
            // A name with a space, typed as a keyboard delivers it (S, N and
            // G are also piano keys).
            for (const char c : std::string("sn g")) {
                // ImGui's letter keys run in order from `ImGuiKey_A`, so 's' maps to `ImGuiKey_S`.
                // Each key goes to the piano-key state as well as to ImGui, with its character in
                // the same frame.
                const ImGuiKey key = c == ' ' ? ImGuiKey_Space : static_cast<ImGuiKey>(ImGuiKey_A + (c - 'a'));
                uitest::QwertyKey(uiState.pianoKeys, key, true);
                ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
                ui.Frame(draw);
                uitest::QwertyKey(uiState.pianoKeys, key, false);
                ui.Frame(draw);
            }
            // The typed name reached the dialog's field, space included, so none of those keys was
            // taken as a piano key.
            EXPECT_EQ(filedialog::ViewForTesting().fileName, "sn g");
            ui.Click(ImVec2(2, 2), draw);  // away from the field: nothing takes text now
            ASSERT_FALSE(ImGui::GetIO().WantTextInput);
        }
        // Covers the octave and transport keys, the piano and editor keys, and Ctrl shortcuts for
        // undo, redo, save, open, new and scale.
        const std::pair<ImGuiKey, ImGuiKeyChord> keys[] = {
            {ImGuiKey_F1, 0},
            {ImGuiKey_F2, 0},
            {ImGuiKey_F5, 0},
            {ImGuiKey_F6, 0},
            {ImGuiKey_F7, 0},
            {ImGuiKey_Space, 0},
            {ImGuiKey_Minus, 0},
            {ImGuiKey_Equal, 0},
            {ImGuiKey_Z, 0},
            {ImGuiKey_Q, 0},
            {ImGuiKey_Delete, 0},
            {ImGuiKey_Z, ImGuiMod_Ctrl},
            {ImGuiKey_Y, ImGuiMod_Ctrl},
            {ImGuiKey_S, ImGuiMod_Ctrl},
            {ImGuiKey_O, ImGuiMod_Ctrl},
            {ImGuiKey_N, ImGuiMod_Ctrl},
            {ImGuiKey_Equal, ImGuiMod_Ctrl},
        };
        for (const auto& [key, mods] : keys) {
            // Space answers a question (the button in focus).
            if (key == ImGuiKey_Space && dialog == Dialog::UnsavedChanges) continue;
            press(key, mods);
        }

        EXPECT_TRUE(audio.paused) << "nothing plays";
        EXPECT_FALSE(state.engine->InspectPreview().active) << "no note sounds";
        EXPECT_EQ(state.editor.octave, 4);
        EXPECT_EQ(state.doc.revision, revision) << "the song is as it was";
        EXPECT_EQ(state.doc.history.undo.size(), undoSteps);
        EXPECT_EQ(state.editor.cursorRow, cursorRow);
        // The file dialog is still the one open, and with the question up the pending new song is
        // still waiting.
        EXPECT_EQ(filedialog::IsOpen(), dialog == Dialog::File) << "no other dialog took its place";
        EXPECT_EQ(state.view.pendingAction, dialog == Dialog::File ? PendingAction::None : PendingAction::NewSong);
        EXPECT_FALSE(state.view.uiScale.has_value()) << "Ctrl+= left the scale alone";

        // Once the dialog is gone the keys act again.
        if (dialog == Dialog::File) {
            filedialog::Close();
        } else {
            ui.Activate(uitest::HeadlessImGui::ItemId("Unsaved changes", {"Cancel"}), draw);
        }
        // Two frames let the dialog go away, and the focus is then given back to the pattern
        // editor.
        ui.Frames(2, draw);
        ImGui::SetWindowFocus("Pattern editor");
        ui.Frame(draw);
        // With the dialog gone, F2 raises the octave from 4 to 5 and Space starts playback.
        press(ImGuiKey_F2, 0);
        EXPECT_EQ(state.editor.octave, 5);
        press(ImGuiKey_Space, 0);
        EXPECT_FALSE(audio.paused);
        // The round ends paused, as the next round's checks assume.
        audio.paused = true;
    }
}
