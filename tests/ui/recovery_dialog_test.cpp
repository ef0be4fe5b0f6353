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
#include "app/ui/panels.h"
#include "formats/mod_loader.h"
#include "support/imgui_headless.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"

namespace {

using uitest::HeadlessImGui;

constexpr const char* kTitle = "Restore unsaved work";

class RecoveryDialogTest : public ::testing::Test {
protected:
    RecoveryDialogTest() : folder(dir.File("recovery")), saver(folder, "this-run") {
        std::filesystem::create_directories(folder);
        Leave("older", "/music/older.mod", 40, 1000000);
        Leave("newer", "/music/newer.mod", 41, 2000000);
        NewSongIntoState(state);
        left.Find(folder);
        uiState.recovery = RecoveryQuestion{&left, &saver};
    }

    // A song a killed run left, with a note in its first cell.
    void Leave(const std::string& key, const std::string& path, uint8_t note, time_t keptAt) {
        Song song = enginetest::SongBuilder(4, 1).Build();
        song.patterns[0].rows[0].cells[0].note = note;
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(modloader::BuildModImage(song, image, error)) << error;
        WriteBytes(folder + "/" + key + ".mod", image);
        WriteBytes(folder + "/" + key + ".path", std::vector<uint8_t>(path.begin(), path.end()));
        const timespec times[2] = {{keptAt, 0}, {keptAt, 0}};
        ::utimensat(AT_FDCWD, (folder + "/" + key + ".mod").c_str(), times, 0);
    }
    bool Open() const { return ImGui::FindWindowByName(kTitle) != nullptr && ImGui::FindWindowByName(kTitle)->Active; }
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
    next.Find(folder);
    ASSERT_EQ(next.Entries().size(), 1u);
    EXPECT_EQ(next.Entries()[0].key, "older");
}

TEST_F(RecoveryDialogTest, DiscardDeletesAndDecideLaterKeeps) {
    ui.Frames(2, draw);
    ui.Activate(Button(1, "Discard"), draw);
    EXPECT_FALSE(std::filesystem::exists(folder + "/older.mod"));
    ASSERT_EQ(left.Entries().size(), 1u);
    EXPECT_TRUE(Open());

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
    EXPECT_TRUE(std::filesystem::exists(saver.SongPath()));
    saver.Finish();
}

TEST_F(RecoveryDialogTest, NothingLeftBehindAsksNothing) {
    left.ReleaseAll();
    ui.Frames(3, draw);
    EXPECT_FALSE(Open());
}

}  // namespace
