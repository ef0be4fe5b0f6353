// Crash recovery: copies of unsaved work kept aside while the program runs,
// found again by the next start, restored or discarded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/edit_song.h"
#include "app/recovery.h"
#include "app_test_support.h"
#include "formats/mod_loader.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"

namespace {

using enginetest::SongBuilder;

TEST(Recovery, WhereTheCopiesLive) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string folder;
    };
    const Case cases[] = {
        {"/state", "/home/u", "/state/orvane/recovery"},
        {nullptr, "/home/u", "/home/u/.local/state/orvane/recovery"},
        {"relative", "/home/u", "/home/u/.local/state/orvane/recovery"},
        {"", nullptr, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(recovery::FolderFor(c.xdg, c.home), c.folder) << c.folder;
}

std::string Text(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

class RecoveryTest : public ::testing::Test {
protected:
    RecoveryTest() : folder(dir.File("state/orvane/recovery")) {
        Song song = SongBuilder(4, 1).Build();
        enginetest::SetSample(song, 1, enginetest::RampData(300));
        apptest::UseSong(state, std::move(song));
        state.doc.filePath = "/music/tune.mod";
        state.prefs.autosaveSeconds = 10;
    }

    // An edit, as the pattern editor makes one.
    void Edit(uint8_t note) {
        EditSong(state, "Edit", [&] { state.doc.song->patterns[0].rows[0].cells[0].note = note; });
    }
    // Ticks as the frame loop does, and lets a write started finish.
    void TickAndWait(recovery::Autosaver& saver, double now) {
        saver.Tick(state, now);
        saver.Wait(state);
    }
    std::vector<uint8_t> ImageOfSong() {
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_TRUE(modloader::BuildModImage(*state.doc.song, image, error)) << error;
        return image;
    }
    // The files a run with `key` leaves when it is killed after keeping a copy.
    void LeaveBehind(const std::string& key, const std::string& originalPath, uint8_t note, time_t keptAt) {
        Edit(note);
        std::filesystem::create_directories(folder);
        WriteBytes(folder + "/" + key + ".mod", ImageOfSong());
        WriteBytes(folder + "/" + key + ".path", std::vector<uint8_t>(originalPath.begin(), originalPath.end()));
        WriteBytes(folder + "/" + key + ".lock", {});
        const timespec times[2] = {{keptAt, 0}, {keptAt, 0}};
        ::utimensat(AT_FDCWD, (folder + "/" + key + ".mod").c_str(), times, 0);
    }

    TempDir dir;
    std::string folder;
    AppState state;
};

// A copy is written once the changes are autosaveSeconds old, holds the
// song as a MOD file and the path of its own file, and goes when nothing is
// unsaved any more.
TEST_F(RecoveryTest, ACopyOfUnsavedChangesComesDueAndGoesWithThem) {
    recovery::Autosaver saver(folder, "run");
    saver.Tick(state, 100.0);
    EXPECT_LT(saver.NextTickAt(), 0.0) << "nothing unsaved";

    Edit(37);
    saver.Tick(state, 100.5);
    EXPECT_DOUBLE_EQ(saver.NextTickAt(), 110.5);
    TickAndWait(saver, 110.0);
    EXPECT_FALSE(std::filesystem::exists(saver.SongPath())) << "not due yet";
    TickAndWait(saver, 110.5);
    ASSERT_TRUE(std::filesystem::exists(saver.SongPath()));
    EXPECT_EQ(ReadBytes(saver.SongPath()), ImageOfSong());
    EXPECT_EQ(Text(saver.NotePath()), "/music/tune.mod");
    EXPECT_TRUE(state.statusMessage.empty()) << state.statusMessage;

    // Kept: nothing more to do until the song changes again.
    saver.Tick(state, 111.0);
    EXPECT_LT(saver.NextTickAt(), 0.0);
    Edit(38);
    TickAndWait(saver, 112.0);
    TickAndWait(saver, 122.0);
    EXPECT_EQ(ReadBytes(saver.SongPath()), ImageOfSong());

    // A save (or a new or loaded song) leaves nothing unsaved.
    state.doc.dirty = false;
    saver.Tick(state, 123.0);
    EXPECT_FALSE(std::filesystem::exists(saver.SongPath()));
    EXPECT_FALSE(std::filesystem::exists(saver.NotePath()));
    saver.Finish();
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a clean exit takes the lock file too";
}

// Told to end from outside with changes unsaved (and not kept yet), the
// program writes the copy at once and leaves it for the next start.
TEST_F(RecoveryTest, AnExitNotChosenKeepsTheChangesForTheNextStart) {
    {
        recovery::Autosaver saver(folder, "signalled");
        Edit(50);
        saver.Tick(state, 100.0);
        std::string error;
        ASSERT_TRUE(saver.KeepForNextStart(state, error)) << error;
        EXPECT_EQ(ReadBytes(saver.SongPath()), ImageOfSong());
    }
    recovery::LeftBehind left;
    left.Find(folder);
    ASSERT_EQ(left.Entries().size(), 1u);
    EXPECT_EQ(left.Entries()[0].key, "signalled");
    EXPECT_EQ(left.Entries()[0].originalPath, "/music/tune.mod");
}

TEST_F(RecoveryTest, NoCopiesWhenTurnedOffOrWithoutAFolder) {
    state.prefs.autosaveSeconds = 0;
    recovery::Autosaver saver(folder, "run");
    Edit(37);
    TickAndWait(saver, 100.0);
    TickAndWait(saver, 1000.0);
    EXPECT_LT(saver.NextTickAt(), 0.0);
    EXPECT_FALSE(std::filesystem::exists(folder));

    state.prefs.autosaveSeconds = 1;
    recovery::Autosaver nowhere("", "run");
    TickAndWait(nowhere, 100.0);
    TickAndWait(nowhere, 1000.0);
    nowhere.Finish();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(RecoveryTest, AFailedWriteIsReported) {
    const std::string blocker = dir.File("state");
    WriteBytes(blocker, {1});  // a file where the folder would go
    state.prefs.autosaveSeconds = 1;
    recovery::Autosaver saver(folder, "run");
    Edit(37);
    TickAndWait(saver, 100.0);
    TickAndWait(saver, 101.0);
    EXPECT_EQ(state.statusMessage.rfind("Autosave failed: ", 0), 0u) << state.statusMessage;
    // The way cleared, the next try works and the failure is no longer said.
    std::filesystem::remove(blocker);
    TickAndWait(saver, 102.0);
    TickAndWait(saver, 103.0);
    EXPECT_TRUE(std::filesystem::exists(saver.SongPath()));
    EXPECT_EQ(state.statusMessage.find("Autosave failed"), std::string::npos) << state.statusMessage;
}

// A write that fails (a full disk for a moment) leaves an older copy on
// disk: the copy kept at a signal still writes the latest edits.
TEST_F(RecoveryTest, AfterAFailedWriteTheCopyKeptAtExitHasTheLatestEdits) {
    state.prefs.autosaveSeconds = 1;
    recovery::Autosaver saver(folder, "run");
    Edit(37);
    TickAndWait(saver, 100.0);
    TickAndWait(saver, 101.0);
    ASSERT_TRUE(std::filesystem::exists(saver.SongPath()));
    // The song's file cannot be replaced: a folder stands in its place.
    std::filesystem::remove(saver.SongPath());
    std::filesystem::create_directory(saver.SongPath());
    Edit(38);
    TickAndWait(saver, 102.0);
    TickAndWait(saver, 103.0);
    EXPECT_EQ(state.statusMessage.rfind("Autosave failed: ", 0), 0u) << state.statusMessage;
    std::filesystem::remove(saver.SongPath());
    std::string error;
    ASSERT_TRUE(saver.KeepForNextStart(state, error)) << error;
    EXPECT_EQ(ReadBytes(saver.SongPath()), ImageOfSong());
}

// Runs that ended without cleaning up are found newest first; a living
// run's copy (its lock held) and a run that kept no song are not offered.
TEST_F(RecoveryTest, LeftBehindSongsAreFoundNewestFirst) {
    LeaveBehind("old", "/music/old.mod", 40, 1000000);
    LeaveBehind("new", "", 41, 2000000);
    LeaveBehind("living", "/music/living.mod", 42, 3000000);
    const int living = ::open((folder + "/living.lock").c_str(), O_RDWR);
    ASSERT_GE(living, 0);
    ASSERT_EQ(::flock(living, LOCK_EX | LOCK_NB), 0);
    WriteBytes(folder + "/songless.lock", {});

    recovery::LeftBehind left;
    left.Find(folder);
    ASSERT_EQ(left.Entries().size(), 2u);
    EXPECT_EQ(left.Entries()[0].key, "new");
    EXPECT_EQ(left.Entries()[0].originalPath, "");
    EXPECT_EQ(left.Entries()[0].keptAt, 2000000);
    EXPECT_EQ(left.Entries()[1].key, "old");
    EXPECT_EQ(left.Entries()[1].originalPath, "/music/old.mod");
    EXPECT_FALSE(std::filesystem::exists(folder + "/songless.lock"));

    // While claimed here, another start does not offer them again.
    recovery::LeftBehind elsewhere;
    elsewhere.Find(folder);
    EXPECT_TRUE(elsewhere.Empty());

    left.Discard(1);
    EXPECT_FALSE(std::filesystem::exists(folder + "/old.mod"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/old.path"));
    left.ReleaseAll();
    elsewhere.Find(folder);
    ASSERT_EQ(elsewhere.Entries().size(), 1u);
    EXPECT_EQ(elsewhere.Entries()[0].key, "new");
    ::close(living);
}

// A restored song keeps its own path, is unsaved and not among the recent
// files; its copy becomes this run's.
TEST_F(RecoveryTest, ARestoredSongKeepsItsPathAndIsUnsaved) {
    LeaveBehind("crashed", "/music/tune.mod", 45, 1000000);
    const std::vector<uint8_t> kept = ImageOfSong();
    NewSongIntoState(state);
    state.view.recentFiles = {"/music/other.mod"};

    recovery::LeftBehind left;
    left.Find(folder);
    ASSERT_EQ(left.Entries().size(), 1u);
    recovery::Autosaver saver(folder, "run");
    std::string error;
    ASSERT_TRUE(saver.Restore(state, left, 0, error)) << error;
    EXPECT_TRUE(left.Empty());
    EXPECT_EQ(state.doc.song->patterns[0].rows[0].cells[0].note, 45);
    EXPECT_EQ(state.doc.filePath, "/music/tune.mod");
    EXPECT_EQ(state.doc.fileName, "tune.mod");
    EXPECT_TRUE(state.doc.dirty);
    EXPECT_EQ(state.view.recentFiles, std::vector<std::string>{"/music/other.mod"});
    ASSERT_TRUE(state.engine);

    EXPECT_EQ(ReadBytes(saver.SongPath()), kept);
    EXPECT_EQ(Text(saver.NotePath()), "/music/tune.mod");
    EXPECT_FALSE(std::filesystem::exists(folder + "/crashed.mod"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/crashed.lock"));
    saver.Tick(state, 100.0);
    EXPECT_LT(saver.NextTickAt(), 0.0) << "the copy on disk is the song";
    saver.Finish();
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(RecoveryTest, ADamagedCopyIsNotRestored) {
    std::filesystem::create_directories(folder);
    WriteBytes(folder + "/broken.mod", {1, 2, 3});
    recovery::LeftBehind left;
    left.Find(folder);
    ASSERT_EQ(left.Entries().size(), 1u);
    EXPECT_EQ(left.Entries()[0].problem, "File too small for MOD header (size=3)") << "marked as not loading";
    recovery::Autosaver saver(folder, "run");
    std::string error;
    EXPECT_FALSE(saver.Restore(state, left, 0, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(left.Entries().size(), 1u) << "still offered, to be discarded";
    EXPECT_EQ(state.doc.filePath, "/music/tune.mod") << "the song is untouched";
}

// Only the copies this program makes are offered: regular, non-empty
// KEY.mod files. A link (wherever it leads) or an empty file is left alone.
TEST_F(RecoveryTest, OnlyRegularNonEmptyCopiesAreOffered) {
    LeaveBehind("good", "/music/good.mod", 40, 1000000);
    WriteBytes(folder + "/empty.mod", {});
    std::filesystem::create_symlink(folder + "/good.mod", folder + "/link.mod");
    std::filesystem::create_symlink("/dev/zero", folder + "/device.mod");
    std::filesystem::create_directory(folder + "/folder.mod");

    recovery::LeftBehind left;
    left.Find(folder);
    ASSERT_EQ(left.Entries().size(), 1u);
    EXPECT_EQ(left.Entries()[0].key, "good");
    EXPECT_TRUE(left.Entries()[0].problem.empty()) << left.Entries()[0].problem;
    EXPECT_TRUE(left.FolderProblem().empty()) << left.FolderProblem();
    for (const char* key : {"empty", "link", "device", "folder"}) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(folder + "/" + key + ".mod"))) << key;
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + key + ".lock")) << key;
    }
}

// Run as an ordinary user in a child process (the superuser may do anything):
// returns what `check` returns, or -1 when the user cannot be changed.
template <typename Check>
int AsOrdinaryUser(Check check) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        ::_exit(check());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
    return WEXITSTATUS(status) == 100 ? -1 : WEXITSTATUS(status);
}

// A folder this user may only read still offers its copies (their locks are
// taken without write access) and says that no copies can be kept there; a
// folder that cannot be read says so.
TEST_F(RecoveryTest, AFolderThatCannotBeUsedSaysSo) {
    namespace fs = std::filesystem;
    LeaveBehind("kept", "/music/kept.mod", 40, 1000000);
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    for (fs::path p = folder; p != dir.path().parent_path(); p = p.parent_path()) fs::permissions(p, readOnly);

    int rc = AsOrdinaryUser([this] {
        recovery::LeftBehind left;
        left.Find(folder);
        if (left.Entries().size() != 1 || !left.Entries()[0].problem.empty()) return 1;
        if (left.FolderProblem() != "Copies of unsaved work cannot be kept in " + folder + ": Permission denied.") {
            return 2;
        }
        // Restored all the same; the copy stays where it is.
        NewSongIntoState(state);
        recovery::Autosaver saver(folder, "run");
        std::string error;
        if (!saver.Restore(state, left, 0, error) || state.doc.filePath != "/music/kept.mod") {
            std::fprintf(stderr, "restore: %s [%s]\n", error.c_str(), state.doc.filePath.c_str());
            return 3;
        }
        if (error.rfind("its copy stays in " + folder, 0) != 0 || !left.Empty()) return 4;
        return std::filesystem::exists(folder + "/kept.mod") ? 0 : 5;
    });
    if (rc == -1) GTEST_SKIP() << "cannot run as another user";
    EXPECT_EQ(rc, 0);

    fs::permissions(folder, fs::perms::none);
    rc = AsOrdinaryUser([this] {
        recovery::LeftBehind left;
        left.Find(folder);
        return left.Empty() &&
                       left.FolderProblem() == "Cannot look for unsaved work in " + folder + ": Permission denied."
                   ? 0
                   : 1;
    });
    EXPECT_EQ(rc, 0);
    fs::permissions(folder, fs::perms::owner_all);
}

}  // namespace
