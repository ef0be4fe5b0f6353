// The in-program file dialog, driven through key presses, typed text and
// clicks in a headless Dear ImGui context, against a real folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_dialog.h"
#include "platform/file_dialog_testing.h"
#include "support/imgui_headless.h"
#include "support/temp_dir.h"
#include "ui/dialogs/file_dialogs.h"

namespace {

namespace fs = std::filesystem;
using filedialog::Mode;

const std::vector<filedialog::Filter> kModFilters = {{"MOD files (*.mod)", "*.mod"}, {"All files", "*.*"}};

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.path() / "alpha");
        fs::create_directories(dir.path() / "Beta" / "inner");
        fs::create_directories(dir.path() / ".hidden");
        for (const char* name : {"song.MOD", "b.mod", "notes.txt", "z.wav", "Beta/deep.mod"}) {
            WriteBytes(dir.File(name), {1, 2, 3});
        }
    }
    void TearDown() override {
        // Leave no dialog open for the next test.
        if (filedialog::IsOpen()) ui.PressKey(ImGuiKey_Escape, draw);
    }

    void Open(Mode mode, const std::string& folder, const std::string& suggestedName = "",
              const std::string& defaultExtension = "") {
        chosen.reset();
        filedialog::Request request;
        request.mode = mode;
        request.title = mode == Mode::Open ? "Load module" : "Save module as";
        request.filters = kModFilters;
        request.defaultExtension = defaultExtension;
        request.folder = folder;
        request.suggestedName = suggestedName;
        request.onChosen = [this](const std::string& path) { chosen = path; };
        filedialog::Show(request);
        ui.Frames(3, draw);  // open, then let the name field take the keyboard
    }

    void Type(const std::string& text) {
        ui.TypeText(text.c_str(), draw);
        ui.Frame(draw);
    }
    // Enter, then a frame for the name field to take the keyboard back.
    void Enter() {
        ui.PressKey(ImGuiKey_Enter, draw);
        ui.Frame(draw);
    }

    static filedialog::DialogView View() { return filedialog::ViewForTesting(); }
    static ImGuiID DialogItem(const char* label) {
        return uitest::HeadlessImGui::ItemId(filedialog::kDialogWindowId, {label});
    }

    TempDir dir;
    uitest::HeadlessImGui ui;
    std::optional<std::string> chosen;
    std::function<void()> draw = [] { filedialog::Draw(); };
};

TEST_F(FileDialogTest, ListsFoldersFirstThenFilesOfTheChosenFilter) {
    Open(Mode::Open, dir.path().string());
    filedialog::DialogView view = View();
    ASSERT_TRUE(view.open);
    EXPECT_EQ(view.title, "Load module");
    EXPECT_EQ(view.folder, dir.path().string());
    // Case-insensitive order and extension match; hidden entries left out.
    EXPECT_EQ(view.listed, (std::vector<std::string>{"alpha/", "Beta/", "b.mod", "song.MOD"}));
    EXPECT_EQ(view.error, "");

    // Second filter through the combo box.
    ui.Activate(DialogItem("##filter"), draw);
    ImGuiWindow* popup = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
    ASSERT_NE(popup, nullptr);
    ui.Activate(uitest::HeadlessImGui::ItemId(popup->Name, {"All files"}), draw);
    view = View();
    EXPECT_EQ(view.filterIndex, 1);
    EXPECT_EQ(view.listed, (std::vector<std::string>{"alpha/", "Beta/", "b.mod", "notes.txt", "song.MOD", "z.wav"}));
}

TEST_F(FileDialogTest, SuggestedNameIsSelectedInTheFocusedField) {
    Open(Mode::Save, dir.path().string(), "Untitled.mod", "mod");
    EXPECT_EQ(View().fileName, "Untitled.mod");
    // The field has the keyboard with its text selected: typing replaces it.
    Type("mine");
    EXPECT_EQ(View().fileName, "mine");
    Enter();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (dir.path() / "mine.mod").string());
    EXPECT_FALSE(filedialog::IsOpen());
}

TEST_F(FileDialogTest, EnterAloneConfirmsTheSuggestedName) {
    Open(Mode::Save, dir.path().string(), "Untitled.mod", "mod");
    Enter();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (dir.path() / "Untitled.mod").string());
}

// What is typed before the name field has the keyboard (the frame the
// dialog opens, and the next, as a quick typist or a busy machine delivers
// the keys) goes into the field, over the suggestion, not nowhere: the
// first "/" of a path was lost and the rest read as a relative path.
TEST_F(FileDialogTest, TypingRightAfterTheDialogOpensIsKept) {
    for (const char* suggested : {"", "Untitled.mod"}) {
        chosen.reset();
        filedialog::Request request;
        request.mode = Mode::Save;
        request.title = "Save module as";
        request.filters = kModFilters;
        request.folder = dir.path().string();
        request.suggestedName = suggested;
        request.defaultExtension = "mod";
        request.onChosen = [this](const std::string& path) { chosen = path; };
        // Shown inside a frame, as a shortcut does; a character arrives in
        // each of its first frames.
        ui.Frame([&] {
            filedialog::Show(request);
            filedialog::Draw();
        });
        for (const char* typed : {"/", "x"}) {
            ImGui::GetIO().AddInputCharactersUTF8(typed);
            ui.Frame(draw);
        }
        ui.TypeText("y\xC3\xA9", draw);
        EXPECT_EQ(View().fileName, "/xy\xC3\xA9") << "suggested \"" << suggested << "\"";
        ui.PressKey(ImGuiKey_Escape, draw);
    }
    // The letter of a chord that opened the dialog (keys.ini's P) is not
    // typed into it, while it is held.
    chosen.reset();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_P, true);
    ui.Frame([&] {
        filedialog::Request request;
        request.mode = Mode::Open;
        request.title = "Load sample";
        request.folder = dir.path().string();
        filedialog::Show(request);
        filedialog::Draw();
    });
    ImGui::GetIO().AddInputCharactersUTF8("p");
    ui.Frame(draw);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_P, false);
    ui.Frame(draw);
    ui.TypeText("/a", draw);
    EXPECT_EQ(View().fileName, "/a");
}

TEST_F(FileDialogTest, ArrowsAndEnterWalkIntoFoldersAndUpGoesBack) {
    Open(Mode::Open, dir.path().string());
    ui.PressKey(ImGuiKey_DownArrow, draw);
    ui.PressKey(ImGuiKey_DownArrow, draw);
    EXPECT_EQ(View().selected, 1);  // "Beta/"
    Enter();
    filedialog::DialogView view = View();
    EXPECT_EQ(view.folder, (dir.path() / "Beta").string());
    EXPECT_EQ(view.listed, (std::vector<std::string>{"inner/", "deep.mod"}));
    EXPECT_FALSE(chosen.has_value());

    // Selecting a file puts its name into the field; Enter opens it.
    ui.PressKey(ImGuiKey_DownArrow, draw);
    ui.PressKey(ImGuiKey_DownArrow, draw);
    EXPECT_EQ(View().fileName, "deep.mod");
    ui.PressKey(ImGuiKey_UpArrow, draw);
    ui.PressKey(ImGuiKey_DownArrow, draw);
    Enter();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (dir.path() / "Beta" / "deep.mod").string());

    // Up returns to the parent with the folder we came from selected.
    Open(Mode::Open, (dir.path() / "Beta").string());
    ui.Activate(DialogItem("Up"), draw);
    view = View();
    EXPECT_EQ(view.folder, dir.path().string());
    ASSERT_GE(view.selected, 0);
    EXPECT_EQ(view.listed[static_cast<size_t>(view.selected)], "Beta/");
}

TEST_F(FileDialogTest, TypedPathsAreResolvedAgainstTheListedFolder) {
    Open(Mode::Open, dir.path().string());
    // A folder, typed: the dialog goes there and clears the field.
    Type("Beta");
    Enter();
    EXPECT_EQ(View().folder, (dir.path() / "Beta").string());
    EXPECT_EQ(View().fileName, "");
    // A relative path up and into another file.
    Type("../b.mod");
    Enter();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (dir.path() / "b.mod").string());

    // A pasted absolute path works from anywhere.
    Open(Mode::Open, (dir.path() / "alpha").string());
    Type((dir.path() / "song.MOD").string());
    Enter();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (dir.path() / "song.MOD").string());
}

TEST_F(FileDialogTest, MissingFoldersAndFilesAreErrorsInTheDialog) {
    struct Case {
        Mode mode;
        std::string typed;
        std::string error;
    };
    const std::string missing = (dir.path() / "nowhere").string();
    const std::vector<Case> cases = {
        {Mode::Open, "nowhere/", "The folder \"" + missing + "\" does not exist."},
        {Mode::Open, missing + "/x.mod", "The folder \"" + missing + "\" does not exist."},
        {Mode::Save, "nowhere/x", "The folder \"" + missing + "\" does not exist."},
        {Mode::Open, "missing.mod", "The file \"missing.mod\" does not exist."},
        {Mode::Open, "   ", "Type a file name or choose one from the list."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Open(c.mode, dir.path().string(), "", "mod");
        Type(c.typed);
        Enter();
        const filedialog::DialogView view = View();
        EXPECT_TRUE(view.open);
        EXPECT_EQ(view.error, c.error);
        EXPECT_EQ(view.folder, dir.path().string());
        EXPECT_FALSE(chosen.has_value());
        // Typing again clears the message.
        Type("x");
        EXPECT_EQ(View().error, "");
        ui.PressKey(ImGuiKey_Escape, draw);
    }
}

TEST_F(FileDialogTest, SaveAddsTheDefaultExtensionOnlyWhenTheNameHasNone) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tune", "tune.mod"},
        {"tune.", "tune.mod"},
        {"tune.MOD", "tune.MOD"},
        {"tune.v2", "tune.v2"},
    };
    for (const auto& [typed, expected] : cases) {
        SCOPED_TRACE(typed);
        Open(Mode::Save, dir.path().string(), "", "mod");
        Type(typed);
        Enter();
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(*chosen, (dir.path() / expected).string());
    }
    // No default extension: the name stays as typed.
    Open(Mode::Save, dir.path().string(), "", "");
    Type("plain");
    Enter();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (dir.path() / "plain").string());
}

TEST_F(FileDialogTest, SavingOverAnExistingFileAsksFirst) {
    // "b" becomes "b.mod", which exists.
    Open(Mode::Save, dir.path().string(), "b", "mod");
    Enter();
    EXPECT_TRUE(View().askingToReplace);
    EXPECT_FALSE(chosen.has_value());
    // Escape goes back to the dialog, not out of it.
    ui.PressKey(ImGuiKey_Escape, draw);
    EXPECT_FALSE(View().askingToReplace);
    EXPECT_TRUE(filedialog::IsOpen());
    EXPECT_FALSE(chosen.has_value());
    // Asked again; "Don't replace" also goes back.
    Enter();
    ASSERT_TRUE(View().askingToReplace);
    ui.Activate(DialogItem("Don't replace"), draw);
    EXPECT_FALSE(View().askingToReplace);
    EXPECT_FALSE(chosen.has_value());
    // Tab moves to "Don't replace", Space presses it.
    Enter();
    ASSERT_TRUE(View().askingToReplace);
    ui.PressKey(ImGuiKey_Tab, draw);
    ui.PressKey(ImGuiKey_Space, draw);
    EXPECT_FALSE(View().askingToReplace);
    EXPECT_FALSE(chosen.has_value());
    // Enter on the question replaces.
    Enter();
    ASSERT_TRUE(View().askingToReplace);
    Enter();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (dir.path() / "b.mod").string());

    // The "Replace" button does the same.
    Open(Mode::Save, dir.path().string(), "song.MOD", "mod");
    Enter();
    ui.Activate(DialogItem("Replace"), draw);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (dir.path() / "song.MOD").string());
}

TEST_F(FileDialogTest, CancellingGivesNothing) {
    // Escape, the Cancel button, and the window's close box.
    Open(Mode::Open, dir.path().string());
    Type("b.mod");
    ui.PressKey(ImGuiKey_Escape, draw);
    EXPECT_FALSE(filedialog::IsOpen());

    Open(Mode::Save, dir.path().string(), "Untitled.mod", "mod");
    ui.Activate(DialogItem("Cancel"), draw);
    EXPECT_FALSE(filedialog::IsOpen());

    Open(Mode::Save, dir.path().string(), "Untitled.mod", "mod");
    ui.Activate(DialogItem("#CLOSE"), draw);
    EXPECT_FALSE(filedialog::IsOpen());
    ui.Frames(2, draw);
    EXPECT_FALSE(chosen.has_value());
    EXPECT_EQ(dir.Entries(),
              (std::vector<std::string>{".hidden", "Beta", "alpha", "b.mod", "notes.txt", "song.MOD", "z.wav"}));
}

TEST_F(FileDialogTest, DoubleClickOpensFoldersAndFiles) {
    Open(Mode::Open, dir.path().string());
    ImGuiWindow* dialog = ImGui::FindWindowByName(filedialog::kDialogWindowId);
    ASSERT_NE(dialog, nullptr);
    const std::string list = uitest::HeadlessImGui::ChildWindowName(dialog->Name, "##entries");
    auto doubleClick = [&](int index, const char* label) {
        const ImGuiID id = uitest::HeadlessImGui::ItemId(list.c_str(), {index, label});
        const ImRect rect = ui.FindItemRect(list.c_str(), id, draw);
        ASSERT_GT(rect.GetWidth(), 0.0f) << label;
        ui.Click(rect.GetCenter(), draw);
        ImGui::GetIO().AddMouseButtonEvent(0, true);
        ui.Frame(draw);
        ImGui::GetIO().AddMouseButtonEvent(0, false);
        ui.Frame(draw);
    };
    doubleClick(1, "Beta/");
    EXPECT_EQ(View().folder, (dir.path() / "Beta").string());
    doubleClick(1, "deep.mod");
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (dir.path() / "Beta" / "deep.mod").string());
}

TEST_F(FileDialogTest, KeyboardSelectionStopsAtTheEndsAndStaysInView) {
    TempDir big;
    for (int i = 0; i < 120; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "song%03d.mod", i);
        WriteBytes(big.File(name), {0});
    }
    Open(Mode::Open, big.path().string());
    ui.PressKey(ImGuiKey_UpArrow, draw);
    EXPECT_EQ(View().selected, 0);
    EXPECT_EQ(View().fileName, "song000.mod");
    for (int i = 0; i < 130; ++i) ui.PressKey(ImGuiKey_DownArrow, draw);
    EXPECT_EQ(View().selected, 119);
    EXPECT_EQ(View().fileName, "song119.mod");

    ImGuiWindow* dialog = ImGui::FindWindowByName(filedialog::kDialogWindowId);
    ASSERT_NE(dialog, nullptr);
    ImGuiWindow* list =
        ImGui::FindWindowByName(uitest::HeadlessImGui::ChildWindowName(dialog->Name, "##entries").c_str());
    ASSERT_NE(list, nullptr);
    EXPECT_GT(list->ScrollMax.y, 0.0f);
    EXPECT_FLOAT_EQ(list->Scroll.y, list->ScrollMax.y);  // the last row is in view
    Enter();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, big.File("song119.mod"));
}

TEST_F(FileDialogTest, StartsInTheRequestedFolderElseTheLastOneUsed) {
    Open(Mode::Open, (dir.path() / "Beta").string());
    Type("deep.mod");
    Enter();
    ASSERT_TRUE(chosen.has_value());
    // No folder, or one that is gone: the folder of the last confirmed file.
    for (const std::string& folder : {std::string(), (dir.path() / "gone").string()}) {
        Open(Mode::Open, folder);
        EXPECT_EQ(View().folder, (dir.path() / "Beta").string());
        ui.PressKey(ImGuiKey_Escape, draw);
    }
}

TEST_F(FileDialogTest, ProgramDialogsUseTheirTitlesFiltersAndStartFolder) {
    std::vector<filedialog::Request> seen;
    filedialog::SetTestResponder([&](const filedialog::Request& r) {
        seen.push_back(r);
        return std::string();
    });
    AppState state;
    state.doc.filePath = dir.File("Beta/deep.mod");
    auto ignore = [](const std::string&) {};
    OpenModFileDialog(state, ignore);
    SaveModFileDialog(state, "tune.mod", ignore);
    SaveSampleFileDialog(state, "kick.wav", ignore);
    OpenSampleFileDialog(state, ignore);
    OpenPatternFileDialog(state, ignore);
    SavePatternFileDialog(state, ignore);
    state.doc.filePath.clear();
    OpenModFileDialog(state, ignore);
    filedialog::SetTestResponder(nullptr);

    struct Expected {
        Mode mode;
        const char* title;
        const char* firstLabel;
        const char* firstPattern;
        const char* extension;
        const char* suggested;
    };
    const std::vector<Expected> expected = {
        {Mode::Open, "Load module", "MOD files (*.mod)", "*.mod", "", ""},
        {Mode::Save, "Save module as", "MOD files (*.mod)", "*.mod", "mod", "tune.mod"},
        {Mode::Save, "Save sample as", "WAV (*.wav)", "*.wav", "wav", "kick.wav"},
        {Mode::Open, "Load sample", "Sound files (WAV, AIFF, FLAC, Ogg, Opus, MP3, 8SVX)",
         "*.wav;*.aif;*.aiff;*.aifc;*.flac;*.ogg;*.oga;*.opus;*.mp3;*.iff;*.8svx;*.svx", "", ""},
        {Mode::Open, "Load pattern", "Orvane pattern (*.ovp)", "*.ovp", "", ""},
        {Mode::Save, "Save pattern as", "Orvane pattern (*.ovp)", "*.ovp", "ovp", ""},
    };
    ASSERT_EQ(seen.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        const filedialog::Request& r = seen[i];
        EXPECT_EQ(r.mode, expected[i].mode);
        EXPECT_EQ(r.title, expected[i].title);
        ASSERT_GE(r.filters.size(), 2u);
        EXPECT_EQ(r.filters[0].label, expected[i].firstLabel);
        EXPECT_EQ(r.filters[0].pattern, expected[i].firstPattern);
        EXPECT_EQ(r.filters.back().label, "All files");
        EXPECT_EQ(r.filters.back().pattern, "*.*");
        EXPECT_EQ(r.defaultExtension, expected[i].extension);
        EXPECT_EQ(r.suggestedName, expected[i].suggested);
        EXPECT_EQ(r.folder, (dir.path() / "Beta").string());
    }
    // A song without a file leaves the choice to the dialog.
    EXPECT_EQ(seen.back().folder, "");
}

}  // namespace
