/*
 * Tests the program state's song lifecycle: a new song, loading and saving files, the recent-files
 * list, rebuilding the engine, file names and the window title. Two tests swap songs and engines
 * while a second thread keeps rendering, to check the audio side never meets a destroyed engine or
 * a new song that has left its start. The helpers write small MOD fixtures and push editor fields
 * away from their reset values. ExpectEditorReset then shows which fields a new or loaded song
 * resets, and ExpectUntouchedByReset shows which it leaves alone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/undo.h"
#include "app_test_support.h"
#include "audio/audio_backend.h"
#include "formats/mod_loader.h"
#include "support/file_size_limit.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"

namespace {

using apptest::Note;
using enginetest::SongBuilder;

// A small song on disk: `channels` channels, a note in the first cell.
std::string WriteModFixture(const TempDir& dir, const std::string& name, int channels = 4, int patterns = 1) {
    // The song is titled with the file's name, so a test can tell from the loaded song's title
    // which fixture it is (LoadSong checks "tune.mod"). The note sits at pattern 0, row 0, channel
    // 0 and uses sample 1.
    SongBuilder b(channels, patterns);
    enginetest::SetSample(b.song(), 1, enginetest::RampData(400));
    b.Set(0, 0, 0, Note(enginetest::kC3, 1));
    b.song().title = name;
    const std::string path = dir.File(name);
    std::string error;
    // EXPECT rather than ASSERT, because an ASSERT cannot return from a function that returns a
    // value; a failed save is still reported, and the path is returned anyway.
    EXPECT_TRUE(modloader::SaveModFile(b.song(), path, error)) << error;
    return path;
}

// Puts the editor fields away from their reset values.
void DisturbEditor(AppState& state) {
    // Each value differs from the one ExpectEditorReset wants after a reset, so any field the
    // reset skips fails there. Octave 6, step 4 and instrument 7 lie inside their ranges, so they
    // must come back unchanged.
    state.editor.currentPattern = 2;
    state.editor.cursorRow = 9;
    state.editor.cursorChannel = 3;
    state.editor.cursorField = CellField::Effect;
    state.editor.octave = 6;
    state.editor.editStep = 4;
    state.editor.currentInstrument = 7;
    state.editor.patternZoom = 1.6f;
    state.editor.selectionActive = true;
    state.editor.selectionAnchorRow = 5;
    state.editor.selectionAnchorChannel = 1;
    state.editor.clipboardRows = 2;
    state.editor.clipboardChannels = 1;
    state.editor.clipboardCells.resize(2);
    // Both history stacks are made non-empty so that the reset has to clear them.
    state.doc.history.undo.resize(3);
    state.doc.history.redo.resize(2);
    state.editor.lastFollowedOrder = 4;
    state.doc.dirty = true;
    // These view fields are the ones ExpectUntouchedByReset checks; they must survive a new or
    // loaded song.
    state.view.showAbout = true;
    state.view.showSettings = true;
    state.view.showPlayback = false;
    state.view.colorTheme = ColorTheme::HighContrast;
    state.view.pendingAction = PendingAction::LoadFile;
    state.view.pendingLoadPath = "x.mod";
}

void ExpectEditorReset(const AppState& state) {
    EXPECT_EQ(state.editor.currentPattern, 0);
    EXPECT_EQ(state.editor.cursorRow, 0);
    EXPECT_EQ(state.editor.cursorChannel, 0);
    EXPECT_EQ(state.editor.cursorField, CellField::Note);
    // The octave, edit step and instrument are the musician's: they stay.
    EXPECT_EQ(state.editor.octave, 6);
    EXPECT_EQ(state.editor.editStep, 4);
    EXPECT_EQ(state.editor.currentInstrument, 7);
    EXPECT_FLOAT_EQ(state.editor.patternZoom, 1.0f);
    EXPECT_FALSE(state.editor.selectionActive);
    EXPECT_EQ(state.editor.selectionAnchorRow, 0);
    EXPECT_EQ(state.editor.selectionAnchorChannel, 0);
    EXPECT_EQ(state.editor.clipboardRows, 0);
    EXPECT_EQ(state.editor.clipboardChannels, 0);
    EXPECT_TRUE(state.editor.clipboardCells.empty());
    EXPECT_TRUE(state.doc.history.undo.empty());
    EXPECT_TRUE(state.doc.history.redo.empty());
    // -1 after a reset, where DisturbEditor left 4.
    EXPECT_EQ(state.editor.lastFollowedOrder, -1);
    EXPECT_FALSE(state.doc.dirty);
}

// The reset leaves the window flags, the theme and the pending request alone.
void ExpectUntouchedByReset(const AppState& state) {
    EXPECT_TRUE(state.view.showAbout);
    EXPECT_TRUE(state.view.showSettings);
    EXPECT_FALSE(state.view.showPlayback);
    EXPECT_EQ(state.view.colorTheme, ColorTheme::HighContrast);
    EXPECT_EQ(state.view.pendingAction, PendingAction::LoadFile);
    EXPECT_EQ(state.view.pendingLoadPath, "x.mod");
}

TEST(NewSong, BuildsTheEmptySongAndAttachesAPausedEngine) {
    AudioBackend audio;
    AppState state(&audio);
    state.view.recentFiles = {"a.mod"};
    state.statusMessage = "old";
    DisturbEditor(state);

    // The status message "old" and the recent-files list set above show what a new song clears
    // (the message) and what it keeps (the list).
    NewSongIntoState(state);

    ASSERT_TRUE(state.songLoaded());
    const Song& song = *state.doc.song;
    EXPECT_EQ(song.title, "");
    EXPECT_EQ(song.formatTag, "");
    EXPECT_EQ(song.numChannels, 4);
    EXPECT_EQ(song.initialSpeed, 6);
    EXPECT_EQ(song.initialTempo, 125);
    EXPECT_EQ(song.restartPosition, 0);
    EXPECT_EQ(song.orders, std::vector<uint8_t>{0});
    ASSERT_EQ(song.patterns.size(), 1u);
    ASSERT_EQ(song.patterns[0].rows.size(), 64u);
    for (const PatternRow& row : song.patterns[0].rows) {
        ASSERT_EQ(row.cells.size(), 4u);
        for (const Cell& c : row.cells) EXPECT_TRUE(apptest::SameCell(c, Cell{}));
    }
    ASSERT_EQ(song.instruments.size(), 31u);
    for (const Instrument& ins : song.instruments) {
        EXPECT_EQ(ins.name, "");
        EXPECT_TRUE(ins.samples.empty());
    }

    ASSERT_NE(state.engine, nullptr);
    // Compared by address: the engine must play the state's own song object.
    EXPECT_EQ(&state.engine->PlayedSong(), &*state.doc.song);
    EXPECT_EQ(audio.engine, state.engine.get());
    // A new song is attached to the output paused, so nothing plays until the musician starts it.
    EXPECT_TRUE(audio.paused);
    EXPECT_EQ(state.doc.fileName, "Untitled.mod");
    EXPECT_EQ(state.doc.filePath, "");
    EXPECT_EQ(state.statusMessage, "");
    EXPECT_EQ(state.view.recentFiles, std::vector<std::string>{"a.mod"});
    ExpectEditorReset(state);
    ExpectUntouchedByReset(state);
}

TEST(NewSong, WorksWithoutAudioOutputAndReplacesAnEarlierSong) {
    AppState state;
    NewSongIntoState(state);
    // The revision must grow on each new song, even when the state already held one.
    const uint64_t version = state.doc.revision;
    // Sample 1 lands in instruments[0], which is checked empty after the second new song.
    enginetest::SetSample(*state.doc.song, 1, {1, 2, 3});
    state.doc.song->numChannels = 8;
    NewSongIntoState(state);
    EXPECT_EQ(state.doc.song->numChannels, 4);
    EXPECT_TRUE(state.doc.song->instruments[0].samples.empty());
    EXPECT_GT(state.doc.revision, version);
    ASSERT_NE(state.engine, nullptr);
    EXPECT_EQ(state.engine->ChannelCount(), 4);
}

// The musician's octave, edit step and instrument stay through New, Load and
// a recovered song, each kept within what the editor and a MOD file allow.
TEST(NewSong, KeepsTheMusiciansOctaveStepAndInstrumentWithinTheirRanges) {
    TempDir dir;
    const std::string path = WriteModFixture(dir, "kept.mod");
    struct Case {
        const char* what;
        int octave, step, instrument;
        int keptOctave, keptStep, keptInstrument;
    };
    // The rows show the kept ranges: octave 0 to 7, edit step 0 to 16, instrument 1 to 31. An
    // instrument of 0 becomes 1.
    const Case cases[] = {
        {"as they are", 2, 0, 31, 2, 0, 31},
        {"no instrument becomes the first", 7, 16, 0, 7, 16, 1},
        {"beyond the ranges", 9, 40, 45, 7, 16, 31},
        {"below the ranges", -1, -3, -2, 0, 0, 1},
    };
    // The three ways a song arrives: new, loaded from the fixture, and recovered. Each must keep
    // the musician's values.
    const std::function<void(AppState&)> opens[] = {
        [](AppState& s) { NewSongIntoState(s); },
        [&](AppState& s) { LoadModIntoState(s, path); },
        [](AppState& s) { OpenRecoveredSong(s, SongBuilder(4, 1).Build(), ""); },
    };
    for (const Case& c : cases) {
        for (size_t how = 0; how < std::size(opens); ++how) {
            // A fresh state for each pair, so nothing carries over. NewSongIntoState runs first,
            // so a song exists before the values are set.
            AppState state;
            NewSongIntoState(state);
            state.editor.octave = c.octave;
            state.editor.editStep = c.step;
            state.editor.currentInstrument = c.instrument;
            opens[how](state);
            ASSERT_TRUE(state.songLoaded());
            EXPECT_EQ(state.editor.octave, c.keptOctave) << c.what << " " << how;
            EXPECT_EQ(state.editor.editStep, c.keptStep) << c.what << " " << how;
            EXPECT_EQ(state.editor.currentInstrument, c.keptInstrument) << c.what << " " << how;
        }
    }
}

TEST(LoadSong, ReplacesSongResetsEditorAndRemembersPath) {
    TempDir dir;
    const std::string path = WriteModFixture(dir, "tune.mod", 6);
    AudioBackend audio;
    AppState state(&audio);
    NewSongIntoState(state);
    // Unpaused first, so the test can show that the load pauses the output.
    audio.paused = false;
    DisturbEditor(state);
    state.statusMessage = "old";
    const uint64_t version = state.doc.revision;

    LoadModIntoState(state, path);

    ASSERT_TRUE(state.songLoaded());
    EXPECT_EQ(state.doc.song->title, "tune.mod");
    EXPECT_EQ(state.doc.song->numChannels, 6);
    EXPECT_EQ(state.doc.fileName, "tune.mod");
    EXPECT_EQ(state.doc.filePath, path);
    EXPECT_EQ(state.statusMessage, "");
    EXPECT_EQ(state.view.recentFiles, std::vector<std::string>{path});
    EXPECT_GT(state.doc.revision, version);
    ASSERT_NE(state.engine, nullptr);
    EXPECT_EQ(state.engine->ChannelCount(), 6);
    EXPECT_EQ(audio.engine, state.engine.get());
    EXPECT_TRUE(audio.paused) << "a loaded song does not start playing";
    ExpectEditorReset(state);
    ExpectUntouchedByReset(state);
}

// A file that ends inside its sample data loads, and the status line says
// how many samples it cuts short.
TEST(LoadSong, StatusLineCountsSamplesCutShort) {
    TempDir dir;
    SongBuilder b(4, 1);
    for (int n = 1; n <= 3; ++n) enginetest::SetSample(b.song(), n, enginetest::RampData(400));
    std::string error;
    ASSERT_TRUE(modloader::SaveModFile(b.song(), dir.File("full.mod"), error)) << error;
    std::vector<uint8_t> bytes = ReadBytes(dir.File("full.mod"));
    // The last 500 bytes are cut, so the loader meets the end of the file inside the sample data.
    bytes.resize(bytes.size() - 500);  // into the second sample
    WriteBytes(dir.File("cut.mod"), bytes);

    AppState state;
    NewSongIntoState(state);
    LoadModIntoState(state, dir.File("cut.mod"));
    EXPECT_EQ(state.doc.fileName, "cut.mod");
    EXPECT_EQ(state.statusMessage, "The file ends early: 2 samples are cut short");
    // A complete file loaded afterwards clears the earlier warning from the status line.
    LoadModIntoState(state, dir.File("full.mod"));
    EXPECT_EQ(state.statusMessage, "");
}

TEST(LoadSong, FailureChangesNothingButTheMessage) {
    TempDir dir;
    // 100 zero bytes are no module the loader takes; together with the missing path, this gives
    // two different failures.
    WriteBytes(dir.File("bad.mod"), std::vector<uint8_t>(100, 0));
    for (const std::string& path : {dir.File("missing.mod"), dir.File("bad.mod")}) {
        SCOPED_TRACE(path);
        AudioBackend audio;
        AppState state(&audio);
        NewSongIntoState(state);
        audio.paused = false;
        state.doc.fileName = "keep.mod";
        state.doc.filePath = "/somewhere/keep.mod";
        // The undo entry makes the song dirty and puts note 13 in pattern 0, row 0, channel 0;
        // both must survive the failed load.
        PushUndo(state, {CellChange{0, 0, 0, Note(13)}});
        state.view.recentFiles = {"r.mod"};
        const Song before = *state.doc.song;
        TrackerEngine* engineBefore = state.engine.get();
        const uint64_t version = state.doc.revision;

        LoadModIntoState(state, path);

        std::string expected;
        // The expected text comes from calling the loader directly, so the test follows the
        // loader's wording instead of copying it.
        EXPECT_FALSE(modloader::LoadModFile(path, expected).has_value());
        EXPECT_EQ(state.statusMessage, expected);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(state.engine.get(), engineBefore);
        EXPECT_EQ(audio.engine, engineBefore);
        EXPECT_FALSE(audio.paused) << "a playing song keeps playing";
        EXPECT_EQ(state.doc.fileName, "keep.mod");
        EXPECT_EQ(state.doc.filePath, "/somewhere/keep.mod");
        EXPECT_EQ(state.doc.history.undo.size(), 1u);
        EXPECT_TRUE(state.doc.dirty);
        EXPECT_EQ(state.view.recentFiles, std::vector<std::string>{"r.mod"});
        EXPECT_EQ(state.doc.revision, version);
        EXPECT_EQ(state.doc.song->patterns[0].rows[0].cells[0].note, 13);
        EXPECT_EQ(state.doc.song->numChannels, before.numChannels);
    }
}

// What the status line says when a file cannot be opened: the reason, the
// tag escaped as orvane-cli info shows it, and no wait or huge read for
// what is no file (a FIFO nobody writes to, a device that never ends).
TEST(LoadSong, TheStatusLineSaysWhyAFileCannotBeOpened) {
    TempDir dir;
    // A FIFO that nobody writes to; the loader must refuse it as not a regular file instead of
    // waiting on it.
    ASSERT_EQ(::mkfifo(dir.File("fifo.mod").c_str(), 0600), 0);
    std::vector<uint8_t> image = ReadBytes(WriteModFixture(dir, "song.mod"));
    auto withTag = [&image](const std::string& tag) {
        std::vector<uint8_t> copy = image;
        // Offset 1080 is where a MOD file keeps its four-byte format tag; each case writes its tag
        // into a copy of the fixture.
        std::copy(tag.begin(), tag.end(), copy.begin() + 1080);
        return copy;
    };
    // The length 4 is given so the NUL byte stays in the string; built from the literal alone, it
    // would end at the NUL.
    WriteBytes(dir.File("nul.mod"), withTag(std::string("M\0K\x7F", 4)));
    WriteBytes(dir.File("none.mod"), withTag("0CHN"));
    struct Case {
        std::string path;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"/dev/zero", "Cannot open file: /dev/zero: Not a regular file"},
        {dir.File("fifo.mod"), "Cannot open file: " + dir.File("fifo.mod") + ": Not a regular file"},
        {dir.File("missing.mod"), "Cannot open file: " + dir.File("missing.mod") + ": No such file or directory"},
        {dir.File("nul.mod"),
         "Unrecognized format tag: 'M\\x00K\\x7F' (neither a MOD nor a 15-sample Soundtracker module)"},
        {dir.File("none.mod"), "The format tag '0CHN' gives the song 0 channels: not a song to open"},
    };
    for (const Case& c : cases) {
        AppState state;
        NewSongIntoState(state);
        LoadModIntoState(state, c.path);
        EXPECT_EQ(state.statusMessage, c.message);
        // Every failure leaves the earlier new song in place, with its 4 channels.
        EXPECT_EQ(state.doc.song->numChannels, 4);
    }
}

TEST(LoadSong, PathTakenFromTheRecentFilesListItself) {
    // The menu hands over a reference into recentFiles; moving that entry to
    // the front must not change the path being loaded.
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) paths.push_back(WriteModFixture(dir, "song" + std::to_string(i) + ".mod"));
    AppState state;
    NewSongIntoState(state);
    for (const std::string& p : paths) LoadModIntoState(state, p);
    ASSERT_EQ(state.view.recentFiles.front(), paths[2]);

    // The list is {paths[2], paths[1], paths[0]}, so index 2 is paths[0]. It moves to the front,
    // giving {paths[0], paths[2], paths[1]}.
    LoadModIntoState(state, state.view.recentFiles[2]);

    EXPECT_EQ(state.doc.filePath, paths[0]);
    EXPECT_EQ(state.doc.fileName, "song0.mod");
    EXPECT_EQ(state.view.recentFiles, (std::vector<std::string>{paths[0], paths[2], paths[1]}));
}

TEST(SaveSong, SuccessUpdatesNamesDirtyAndRecentFiles) {
    TempDir dir;
    AppState state;
    NewSongIntoState(state);
    // Note 25 with instrument 1 at row 3, channel 1; the reloaded file must hold it.
    PushUndo(state, {CellChange{0, 3, 1, Note(25, 1)}});
    state.statusMessage = "old";
    const std::string path = dir.File("out.mod");

    SaveCurrentSong(state, path);

    EXPECT_EQ(state.statusMessage, "Saved " + path) << "a save is confirmed with its path";
    // A successful save sets the notice to the same text as the message.
    EXPECT_EQ(state.statusNotice, state.statusMessage);
    EXPECT_FALSE(state.doc.dirty);
    EXPECT_EQ(state.doc.filePath, path);
    EXPECT_EQ(state.doc.fileName, "out.mod");
    EXPECT_EQ(state.view.recentFiles, std::vector<std::string>{path});
    EXPECT_EQ(state.doc.history.undo.size(), 1u) << "saving keeps the history";
    std::string error;
    auto reloaded = modloader::LoadModFile(path, error);
    ASSERT_TRUE(reloaded.has_value()) << error;
    EXPECT_EQ(reloaded->patterns[0].rows[3].cells[1].note, 25);

    // Undo after a save moves away from the saved content, so the song is dirty again.
    Undo(state);
    EXPECT_TRUE(state.doc.dirty) << "undo after a save is an unsaved change";
}

TEST(SaveSong, FailureOnlySetsThePrefixedMessage) {
    TempDir dir;
    std::string existing = WriteModFixture(dir, "keep.mod");
    const std::vector<uint8_t> oldBytes = ReadBytes(existing);
    AppState state;
    NewSongIntoState(state);
    state.doc.fileName = "keep.mod";
    state.doc.filePath = existing;
    state.view.recentFiles = {existing};
    state.doc.dirty = true;

    // A path in a folder that does not exist, and a song the writer refuses.
    const std::string badPath = dir.File("no-such-folder/out.mod");
    SaveCurrentSong(state, badPath);
    std::string expected;
    // The save is repeated directly through the writer, so the expected text is its own error,
    // with the "Save error: " prefix added.
    EXPECT_FALSE(modloader::SaveModFile(*state.doc.song, badPath, expected));
    EXPECT_EQ(state.statusMessage, "Save error: " + expected);

    // With no patterns the writer refuses the song before it writes anything, so the existing file
    // keeps its old bytes.
    state.doc.song->patterns.clear();
    SaveCurrentSong(state, existing);
    EXPECT_EQ(state.statusMessage, "Save error: No patterns to save");

    EXPECT_TRUE(state.doc.dirty);
    EXPECT_EQ(state.doc.fileName, "keep.mod");
    EXPECT_EQ(state.doc.filePath, existing);
    EXPECT_EQ(state.view.recentFiles, std::vector<std::string>{existing});
    EXPECT_EQ(ReadBytes(existing), oldBytes) << "a failed save leaves the old file";
}

// A save that fails gives the system's reason, as orvane-cli does.
TEST(SaveSong, AFailedSaveGivesTheSystemsReason) {
    TempDir dir;
    const std::string path = WriteModFixture(dir, "keep.mod");
    AppState state;
    NewSongIntoState(state);
    enginetest::SetSample(*state.doc.song, 1, enginetest::RampData(20000));
    {
        // A 20000-long sample makes the file larger than the 4096 limit. The limit ends at the
        // closing brace, before the second save.
        FileSizeLimit limit(4096);  // a full disk
        SaveCurrentSong(state, path);
    }
    EXPECT_EQ(state.statusMessage, "Save error: Error writing data to " + path + ": File too large");
    SaveCurrentSong(state, dir.File("missing/new.mod"));
    EXPECT_EQ(state.statusMessage, "Save error: Cannot open file for writing: " + dir.File("missing/new.mod") +
                                       ": No such file or directory");
}

TEST(SaveSong, WithoutASongNothingHappens) {
    TempDir dir;
    AppState state;
    state.statusMessage = "keep";
    // Without a song, no file is written, the message stays and the list stays empty.
    SaveCurrentSong(state, dir.File("x.mod"));
    EXPECT_EQ(state.statusMessage, "keep");
    EXPECT_TRUE(dir.Entries().empty());
    EXPECT_TRUE(state.view.recentFiles.empty());
}

TEST(RecentFiles, MostRecentFirstNoDuplicatesAtMostEight) {
    AppState state;
    // Nine paths go in and eight are kept: f1, the oldest, drops off the end.
    for (int i = 1; i <= 9; ++i) RememberRecentFile(state, "f" + std::to_string(i) + ".mod");
    EXPECT_EQ(state.view.recentFiles, (std::vector<std::string>{"f9.mod", "f8.mod", "f7.mod", "f6.mod", "f5.mod",
                                                                "f4.mod", "f3.mod", "f2.mod"}));
    // A path already in the list moves to the front instead of being added twice, so the list
    // stays at eight.
    RememberRecentFile(state, "f5.mod");
    EXPECT_EQ(state.view.recentFiles, (std::vector<std::string>{"f5.mod", "f9.mod", "f8.mod", "f7.mod", "f6.mod",
                                                                "f4.mod", "f3.mod", "f2.mod"}));
    // Letter case and slash direction make distinct entries.
    RememberRecentFile(state, "F5.mod");
    RememberRecentFile(state, "a\\b.mod");
    RememberRecentFile(state, "a/b.mod");
    // Each of the three new entries pushes the last one out: f2, then f3, then f4.
    EXPECT_EQ(state.view.recentFiles, (std::vector<std::string>{"a/b.mod", "a\\b.mod", "F5.mod", "f5.mod", "f9.mod",
                                                                "f8.mod", "f7.mod", "f6.mod"}));
    // An entry of the list itself as the argument.
    RememberRecentFile(state, state.view.recentFiles[4]);
    EXPECT_EQ(state.view.recentFiles, (std::vector<std::string>{"f9.mod", "a/b.mod", "a\\b.mod", "F5.mod", "f5.mod",
                                                                "f8.mod", "f7.mod", "f6.mod"}));
}

TEST(RecentFiles, LoadingTheSamePathTwiceKeepsOneEntry) {
    TempDir dir;
    const std::string a = WriteModFixture(dir, "a.mod");
    const std::string b = WriteModFixture(dir, "b.mod");
    AppState state;
    NewSongIntoState(state);
    LoadModIntoState(state, a);
    LoadModIntoState(state, b);
    LoadModIntoState(state, a);
    // Loading a again moves it to the front, so three loads of two paths leave two entries.
    EXPECT_EQ(state.view.recentFiles, (std::vector<std::string>{a, b}));
    NewSongIntoState(state);
    EXPECT_EQ(state.view.recentFiles, (std::vector<std::string>{a, b})) << "a new song keeps the list";
}

TEST(RecreateEngine, KeepsPauseStateAndRestartsFromTheTop) {
    AudioBackend audio;
    AppState state(&audio);
    NewSongIntoState(state);
    for (bool paused : {false, true}) {
        audio.paused = paused;
        state.engine->JumpTo(0, 17);
        int16_t frame[2];
        // One stereo frame (two int16 samples) is rendered, so the jump to row 17 takes effect and
        // Snapshot reports it.
        state.engine->RenderAudio(frame, 1, false);
        ASSERT_EQ(state.engine->Snapshot().row, 17);
        // A muted channel shows that the rebuilt engine starts with the mute cleared.
        state.engine->SetChannelMuted(1, true);
        RecreateEngine(state);
        EXPECT_EQ(audio.paused, paused);
        EXPECT_EQ(audio.engine, state.engine.get());
        EXPECT_EQ(state.engine->Snapshot().row, 0);
        EXPECT_FALSE(state.engine->IsChannelMuted(1));
    }
}

TEST(RecreateEngine, WithoutASongDoesNothing) {
    AudioBackend audio;
    AppState state(&audio);
    // Without a song nothing is built, and the output gets no engine.
    RecreateEngine(state);
    EXPECT_EQ(state.engine, nullptr);
    EXPECT_EQ(audio.engine, nullptr);
}

TEST(FileNames, LastPartOfThePath) {
    EXPECT_EQ(FileNameOfPath("/a/b/c.mod"), "c.mod");
    EXPECT_EQ(FileNameOfPath("C:\\x\\y.mod"), "y.mod");
    EXPECT_EQ(FileNameOfPath("a/b\\c.mod"), "c.mod");
    EXPECT_EQ(FileNameOfPath("plain.mod"), "plain.mod");
    // A path ending in a separator has an empty last part.
    EXPECT_EQ(FileNameOfPath("dir/"), "");
}

// The callback may render at any moment while songs and engines are
// replaced; it must never be inside an engine that is being destroyed or
// reach a song that is being replaced (ASan and TSan builds turn either into
// a report).
TEST(EngineSwap, CallbackNeverSeesADestroyedEngine) {
    TempDir dir;
    // 8 channels and 2 patterns, unlike the new song's 4 and 1, so every swap changes what the
    // engine plays.
    const std::string path = WriteModFixture(dir, "swap.mod", 8, 2);
    AudioBackend audio;
    AppState state(&audio);
    NewSongIntoState(state);
    audio.paused = false;

    std::atomic<bool> stop{false};
    std::atomic<long> renders{0};
    // Stands in for the audio callback: it renders 256 stereo frames at a time, as fast as it can,
    // until the test stops it.
    std::thread callback([&] {
        std::vector<int16_t> buffer(2 * 256);
        while (!stop.load()) {
            audio.RenderInto(buffer.data(), 256);
            renders.fetch_add(1);
        }
    });
    // 60 swaps, cycling through a new song, a load and a rebuild, 20 of each.
    for (int i = 0; i < 60; ++i) {
        switch (i % 3) {
            case 0: NewSongIntoState(state); break;
            case 1: LoadModIntoState(state, path); break;
            default: RecreateEngine(state); break;
        }
        audio.paused = false;
        // After each swap the output must already point to the state's current engine.
        ASSERT_EQ(audio.engine, state.engine.get());
        // Let the callback run inside the current engine before the next swap.
        const long seen = renders.load();
        while (renders.load() < seen + 2) std::this_thread::yield();
    }
    stop = true;
    callback.join();
}

// A new or loaded song is attached paused, and the pause is in place before
// the new engine is: a render that gets the song lock right after the new
// engine is attached must already find the output paused, or it would play
// the new song's first row. The render thread here reads the flag under the
// lock, so what it sees is exactly the order the swap made.
TEST(EngineSwap, NewAndLoadedSongsNeverPlayBeforeTheyArePlayed) {
    // The real audio callback runs all the time; the old song plays when it
    // is replaced. No buffer of the new song may move it from its start.
    TempDir dir;
    const std::string path = WriteModFixture(dir, "paused.mod", 4, 1);
    AudioBackend audio;
    AppState state(&audio);
    NewSongIntoState(state);

    std::atomic<bool> stop{false};
    std::atomic<long> renders{0};
    std::thread callback([&] {
        std::vector<int16_t> buffer(2 * 64);
        while (!stop.load()) {
            audio.RenderInto(buffer.data(), 64);
            renders.fetch_add(1);
        }
    });
    auto waitForRenders = [&](long count) {
        const long seen = renders.load();
        while (renders.load() < seen + count) std::this_thread::yield();
    };
    for (int i = 0; i < 200; ++i) {
        // Unpaused each round, so the old song leaves its start before the swap; a fresh song then
        // shows whether it was rendered.
        audio.paused = false;  // the old song plays and leaves its start
        waitForRenders(2);
        if (i % 2 == 0) {
            NewSongIntoState(state);
        } else {
            LoadModIntoState(state, path);
        }
        waitForRenders(2);
        // Two renders after the swap, the output must still be paused.
        ASSERT_TRUE(audio.paused);
        // The output's lock makes this read see the engine and its position as the render thread
        // last left them.
        std::lock_guard lock(audio.mutex);
        ASSERT_EQ(audio.engine, state.engine.get());
        ASSERT_TRUE(state.engine->AtSongStart()) << "swap " << i << " played the new song";
    }
    stop = true;
    callback.join();
}

}  // namespace

namespace {

TEST(WindowTitle, FileNameThenProgramWithAStarWhileUnsaved) {
    TempDir dir;
    AppState state;
    NewSongIntoState(state);
    // The title is the file's name then the program's; a star leads it while the song is unsaved.
    // Saving takes the new file name, and an undo afterwards brings the star back.
    EXPECT_EQ(WindowTitle(state), "Untitled.mod - Orvane");
    PushUndo(state, {CellChange{0, 0, 0, Note(25, 1)}});
    EXPECT_EQ(WindowTitle(state), "*Untitled.mod - Orvane");
    const std::string path = dir.File("tune.mod");
    SaveCurrentSong(state, path);
    EXPECT_EQ(WindowTitle(state), "tune.mod - Orvane");
    Undo(state);
    EXPECT_EQ(WindowTitle(state), "*tune.mod - Orvane");
}

}  // namespace
