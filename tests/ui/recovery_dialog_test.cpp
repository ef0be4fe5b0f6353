// The "Restore unsaved work" question: what each answer does with the songs
// earlier runs left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/recovery.h"
#include "formats/mod_loader.h"
#include "support/imgui_headless.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "ui/panels.h"

namespace {

using uitest::HeadlessImGui;

constexpr const char* kTitle = "Restore unsaved work";

class RecoveryDialogTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so dir exists before folder is taken from it, and
    // folder before the saver gets it; the folder is only created on disk after the saver is
    // built.
    RecoveryDialogTest() : folder(dir.File("recovery")), saver(folder, "this-run") {
        std::filesystem::create_directories(folder);
        // Both songs are left before left.Find reads the folder; keptAt makes "newer" (2000000)
        // newer than "older" (1000000), which puts it first in the entries.
        Leave("older", "/music/older.mod", 40, 1000000);
        Leave("newer", "/music/newer.mod", 41, 2000000);
        NewSongIntoState(state);
        left.Find(folder);
        // The question holds pointers to left and saver, fixture members that live as long as the
        // test.
        uiState.recovery = RecoveryQuestion{&left, &saver};
    }

    // A song a killed run left, with a note in its first cell.
    void Leave(const std::string& key, const std::string& path, uint8_t note, time_t keptAt) {
        Song song = enginetest::SongBuilder(4, 1).Build();
        song.patterns[0].rows[0].cells[0].note = note;
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(modloader::BuildModImage(song, image, error)) << error;
        // The .mod file holds the song's image and the .path file holds the bare path text, with
        // no terminator.
        WriteBytes(folder + "/" + key + ".mod", image);
        WriteBytes(folder + "/" + key + ".path", std::vector<uint8_t>(path.begin(), path.end()));
        // Access and modification times are both set to keptAt. The entries go newest first by
        // this time: in the broken-copy test, "broken" at 3000000 comes before "newer".
        const timespec times[2] = {{keptAt, 0}, {keptAt, 0}};
        ::utimensat(AT_FDCWD, (folder + "/" + key + ".mod").c_str(), times, 0);
    }
    // A window can still be found after it has closed, so Active is what tells whether the dialog
    // was drawn this frame.
    bool Open() const { return ImGui::FindWindowByName(kTitle) != nullptr && ImGui::FindWindowByName(kTitle)->Active; }
    // The entry is the index into left's list, newest first: Button(1, "Discard") acts on "older".
    ImGuiID Button(int entry, const char* label) const { return HeadlessImGui::ItemId(kTitle, {entry, label}); }

    TempDir dir;
    std::string folder;
    recovery::Autosaver saver;
    recovery::LeftBehind left;
    AppState state;
    UiState uiState;
    HeadlessImGui ui;
    std::function<void()> draw = [this] { DrawRecoveryDialog(state, uiState); };
};

TEST_F(RecoveryDialogTest, EnterRestoresTheNewestAndKeepsTheRestForLater) {
    ui.Frames(2, draw);
    ASSERT_TRUE(Open());
    // Enter restores entry 0, the newest. The restored song is dirty because it has not been
    // saved, and the entry left over stays on disk for the next start.
    ui.PressKey(ImGuiKey_Enter, draw);
    ui.Frame(draw);
    EXPECT_FALSE(Open());
    EXPECT_EQ(state.doc.filePath, "/music/newer.mod");
    EXPECT_EQ(state.doc.song->patterns[0].rows[0].cells[0].note, 41);
    EXPECT_TRUE(state.doc.dirty);
    EXPECT_NE(state.statusMessage.find("Restored newer.mod"), std::string::npos) << state.statusMessage;
    EXPECT_NE(state.statusMessage.find("1 more kept for the next start"), std::string::npos) << state.statusMessage;
    EXPECT_TRUE(left.Empty());

    // The other one is offered at the next start.
    recovery::LeftBehind next;
    // A fresh LeftBehind reads the folder again and sees only what is still on disk.
    next.Find(folder);
    ASSERT_EQ(next.Entries().size(), 1u);
    EXPECT_EQ(next.Entries()[0].key, "older");
}

TEST_F(RecoveryDialogTest, DiscardDeletesAndDecideLaterKeeps) {
    ui.Frames(2, draw);
    // Discarding entry 1 deletes "older" from disk and from the list, and the question stays open
    // for the rest.
    ui.Activate(Button(1, "Discard"), draw);
    EXPECT_FALSE(std::filesystem::exists(folder + "/older.mod"));
    ASSERT_EQ(left.Entries().size(), 1u);
    EXPECT_TRUE(Open());

    // "Decide later" closes the question and empties the list, but the files stay on disk. The
    // untouched document is still the new song.
    ui.Activate(HeadlessImGui::ItemId(kTitle, {"Decide later"}), draw);
    ui.Frame(draw);
    EXPECT_FALSE(Open());
    EXPECT_TRUE(left.Empty());
    EXPECT_TRUE(std::filesystem::exists(folder + "/newer.mod"));
    EXPECT_FALSE(state.doc.dirty) << "nothing restored";
    EXPECT_EQ(state.doc.fileName, "Untitled.mod");
}

TEST_F(RecoveryDialogTest, RestoreByItsButton) {
    ui.Frames(2, draw);
    ui.Activate(Button(1, "Restore"), draw);
    EXPECT_EQ(state.doc.filePath, "/music/older.mod");
    // Restoring starts this run's saver writing its own copy; Finish then ends it.
    EXPECT_TRUE(std::filesystem::exists(saver.SongPath()));
    saver.Finish();
}

TEST_F(RecoveryDialogTest, NothingLeftBehindAsksNothing) {
    // With the list emptied, no frame opens the question.
    left.ReleaseAll();
    ui.Frames(3, draw);
    EXPECT_FALSE(Open());
}

// A name thousands of characters long is cut in the middle: the question,
// with its buttons, stays inside the window.
TEST_F(RecoveryDialogTest, ALongPathStaysInsideTheWindow) {
    // The 3000-character name is shown cut in the middle: no run of 200 'x' is left, and the end
    // "x.mod" stays visible.
    const std::string longName = std::string(3000, 'x') + ".mod";
    Leave("long", "/music/" + longName, 42, 3000000);
    left.Find(folder);
    ui.Frames(3, draw);
    ASSERT_TRUE(Open());
    const ImRect rect = ImGui::FindWindowByName(kTitle)->Rect();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    EXPECT_GE(rect.Min.x, 0.0f);
    EXPECT_LE(rect.Max.x, display.x) << "the question is " << rect.GetWidth() << " wide";
    const std::string text = ui.TextOfFrame(dir.File("frame.txt"), draw);
    EXPECT_NE(text.find("xxx...xxx"), std::string::npos) << text.substr(0, 400);
    EXPECT_EQ(text.find(std::string(200, 'x')), std::string::npos);
    EXPECT_NE(text.find("x.mod"), std::string::npos) << "the end of the name is shown";
}

// A copy that does not load is marked, and Enter restores the newest one
// that does.
TEST_F(RecoveryDialogTest, ACopyThatDoesNotLoadIsMarkedAndSkipped) {
    // Three bytes are not a MOD image. At time 3000000 this copy is the newest, so it is entry 0.
    WriteBytes(folder + "/broken.mod", {1, 2, 3});
    WriteBytes(folder + "/broken.path", {'/', 'b', '.', 'm', 'o', 'd'});
    const timespec times[2] = {{3000000, 0}, {3000000, 0}};
    ::utimensat(AT_FDCWD, (folder + "/broken.mod").c_str(), times, 0);
    left.Find(folder);
    ASSERT_EQ(left.Entries().size(), 3u);
    ASSERT_EQ(left.Entries()[0].key, "broken");

    ui.Frames(2, draw);
    const std::string text = ui.TextOfFrame(dir.File("frame.txt"), draw);
    EXPECT_NE(text.find("(does not load)"), std::string::npos) << text;
    // Enter passes over entry 0 because it does not load, and restores the next newest, "newer".
    ui.PressKey(ImGuiKey_Enter, draw);
    EXPECT_EQ(state.doc.filePath, "/music/newer.mod");
    saver.Finish();
}

}  // namespace
