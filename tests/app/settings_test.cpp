// The settings file: where it lives, writing and reading it back, and every
// kind of damage it may come with.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/settings.h"
#include "support/temp_dir.h"

namespace {

using settingsfile::FormatSettings;
using settingsfile::LoadSettings;
using settingsfile::ParseSettings;
using settingsfile::SaveSettings;
using namespace std::string_literals;

// Every setting away from its default.
Settings Changed() {
    // Sets every field away from its default, with strings holding =, #, spaces, a colon and bytes
    // outside ASCII, so a round trip shows the file keeps them exactly.
    Settings s;
    s.colorTheme = 2;
    s.keyLayout = KeyLayout::FastTracker;
    s.audioDevice = "USB Audio: Headphones (hw:1,0)";
    s.masterVolume = 0.73f;
    s.stereoSeparation = 0.05f;
    s.filterCutoffHz = 12345.5f;
    s.soundMode = SoundMode::kAmiga1200;
    s.octave = 7;
    s.editStep = 0;
    s.showSongInfo = true;
    s.showPatternEditor = false;
    s.showOrderList = true;
    s.showSampleEditor = false;
    s.showTranspose = true;
    s.showPlayback = false;
    s.recentFiles = {"/music/new song.mod", "/music/a=b#c.mod", "relative/old.mod", "/m\xC3\xBAsica/\xFF.mod"};
    s.uiScale = 1.75f;
    s.autosaveSeconds = 0;
    s.windowX = -1200;
    s.windowY = 40;
    s.windowWidth = 1024;
    s.windowHeight = 600;
    s.windowMaximized = true;
    s.rowHighlight = 3;
    s.rowHighlightStrong = 0;
    s.hexRowNumbers = true;
    s.centreCursor = false;
    s.midiInput = "Keys:Keys MIDI 1 (a = b)";
    s.velocityAsVolume = true;
    s.chordsOverChannels = true;
    s.importOctave = 4;
    s.importChannel = 2;
    s.importNormalize = true;
    s.inputDevice = "Monitor of Built-in Audio";
    s.audioSystem = AudioSystem::kJack;
    s.audioRate = 96000;
    s.audioBufferFrames = 128;
    s.audioFloat = false;
    s.jackConnect = false;
    s.jackTransport = JackTransportMode::kLead;
    return s;
}

TEST(SettingsFile, WherePathsLead) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string path;
    };
    // Each row gives the two environment-style values and the expected path. A set, absolute first
    // value wins. An empty or relative one falls back to home plus .config. With neither usable,
    // the path is empty.
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/orvane/settings.ini"},
        {nullptr, "/home/u", "/home/u/.config/orvane/settings.ini"},
        {"", "/home/u", "/home/u/.config/orvane/settings.ini"},
        {"relative/cfg", "/home/u", "/home/u/.config/orvane/settings.ini"},  // only an absolute path counts
        {"/cfg", nullptr, "/cfg/orvane/settings.ini"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settingsfile::SettingsPathFor(c.xdg, c.home), c.path)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

TEST(SettingsFile, ChangedSettingsComeBackAsTheyWere) {
    TempDir dir;
    // The folders along this path do not exist yet, so the save must make them.
    const std::string path = dir.File("config/orvane/settings.ini");  // folders made on the way
    std::string error;
    ASSERT_TRUE(SaveSettings(Changed(), path, error)) << error;
    // Starts non-empty so the check shows that a good load clears the message.
    std::string message = "stale";
    EXPECT_EQ(LoadSettings(path, message), Changed());
    EXPECT_EQ(message, "");

    // Defaults too, and a scale left to the display.
    ASSERT_TRUE(SaveSettings(Settings{}, path, error)) << error;
    EXPECT_EQ(LoadSettings(path, message), Settings{});
    EXPECT_EQ(message, "");
}

TEST(SettingsFile, TheFileIsPlainKeyValueLinesWithRecentFilesNewestFirst) {
    // Each setting is a key=value line. Booleans read true or false, enums use names such as a1200
    // and ft2, and each recent file is its own recent= line in list order.
    const std::string text = FormatSettings(Changed());
    EXPECT_NE(text.find("\ncolor_theme=2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nmaster_volume=0.73\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nshow_playback=false\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nsound=a1200\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nkey_layout=ft2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nui_scale=1.75\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nautosave_seconds=0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nrecent=/music/new song.mod\nrecent=/music/a=b#c.mod\nrecent=relative/old.mod\n"),
              std::string::npos)
        << text;
    // An unset uiScale writes no ui_scale line at all.
    EXPECT_EQ(FormatSettings(Settings{}).find("ui_scale"), std::string::npos);

    // No more than the list holds, and nothing a line cannot hold.
    Settings many;
    for (int i = 0; i < 12; ++i) many.recentFiles.push_back("/song" + std::to_string(i) + ".mod");
    // Thirteen entries, the first holding a newline. That entry is left out and the rest are cut
    // to kMaxRecentFiles. Reading back reports no problem, so no broken line was written.
    many.recentFiles.insert(many.recentFiles.begin(), "/two\nlines.mod");
    std::vector<std::string> problems;
    const Settings back = ParseSettings(FormatSettings(many), problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(back.recentFiles.size(), settingsfile::kMaxRecentFiles);
    EXPECT_EQ(back.recentFiles.front(), "/song0.mod");
    EXPECT_EQ(back.recentFiles.back(), "/song7.mod");
}

TEST(SettingsFile, DamagedInputKeepsDefaultsWhereItCannotBeRead) {
    struct Case {
        std::string text;
        size_t problems;
        void (*expect)(const Settings&);
    };
    const Settings defaults;
    // Each row holds text, the number of problems expected and a check on the result. The s suffix
    // keeps embedded NUL bytes, where a plain literal would end the string. A line starting with #
    // and blank lines are skipped, but ; does not start a comment.
    const Case cases[] = {
        {"", 0, [](const Settings& s) { EXPECT_EQ(s, Settings{}); }},
        {"# a comment\n\n   \n; not a comment\n", 1, [](const Settings& s) { EXPECT_EQ(s, Settings{}); }},
        {"just some words", 1, [](const Settings& s) { EXPECT_EQ(s, Settings{}); }},
        {"=5", 1, [](const Settings& s) { EXPECT_EQ(s, Settings{}); }},
        {"\xFF\xFE\x00\x01 binary"s, 1, [](const Settings& s) { EXPECT_EQ(s, Settings{}); }},
        {"future_key=whatever\nwindow.x=3", 0, [](const Settings& s) { EXPECT_EQ(s, Settings{}); }},
        {"octave= 5 \r\nedit_step=3\r\n", 0,
         [](const Settings& s) {
             // Unknown keys such as future_key pass silently. Spaces around a value and a trailing
             // carriage return are trimmed.
             EXPECT_EQ(s.octave, 5);
             EXPECT_EQ(s.editStep, 3);
         }},
        {"octave=8\nedit_step=-1\ncolor_theme=3", 3,
         [](const Settings& s) {
             // Out-of-range values are problems and leave the defaults: octave 4, edit step 1,
             // colour theme 0.
             EXPECT_EQ(s.octave, 4);
             EXPECT_EQ(s.editStep, 1);
             EXPECT_EQ(s.colorTheme, 0);
         }},
        {"octave=3.5\nedit_step=2x\nautosave_seconds=", 3,
         [](const Settings& s) {
             // A fraction, trailing letters or an empty value is not a whole number, and autosave
             // keeps its 60.
             EXPECT_EQ(s.octave, 4);
             EXPECT_EQ(s.editStep, 1);
             EXPECT_EQ(s.autosaveSeconds, 60);
         }},
        {"master_volume=abc\nstereo_separation=nan\nfilter_cutoff=inf", 3,
         [](const Settings& s) {
             // nan and inf are rejected like text, and each float keeps its default.
             EXPECT_EQ(s.masterVolume, 1.0f);
             EXPECT_EQ(s.stereoSeparation, 0.6f);
             EXPECT_EQ(s.filterCutoffHz, 5000.0f);
         }},
        {"master_volume=1.6\nfilter_cutoff=499\nmaster_volume=0.5", 2,
         [](const Settings& s) {
             // 1.6 and 499 are out of range. The later master_volume=0.5 is still read, so an
             // earlier bad line does not block a good one after it.
             EXPECT_EQ(s.masterVolume, 0.5f);  // the last good line counts
             EXPECT_EQ(s.filterCutoffHz, 5000.0f);
         }},
        {"show_playback=maybe\nshow_transpose=no\nshow_order_list=0", 1,
         [](const Settings& s) {
             // no and 0 read as false; maybe is the one problem and leaves show_playback at its
             // default, true. In the rows after this, enum names match only as written: A500, Lead
             // and FT2 are problems.
             EXPECT_TRUE(s.showPlayback);
             EXPECT_FALSE(s.showTranspose);
             EXPECT_FALSE(s.showOrderList);
         }},
        {"sound=amiga\nsound=A500\nsound=", 3, [](const Settings& s) { EXPECT_EQ(s.soundMode, SoundMode::kLinear); }},
        {"sound=clean\nsound=a600", 1, [](const Settings& s) { EXPECT_EQ(s.soundMode, SoundMode::kClean); }},
        {"jack_transport=follow\njack_transport=Lead\njack_transport=on", 2,
         [](const Settings& s) { EXPECT_EQ(s.jackTransport, JackTransportMode::kFollow); }},
        {"key_layout=ft2\nkey_layout=FT2\nkey_layout=", 2,
         [](const Settings& s) { EXPECT_EQ(s.keyLayout, KeyLayout::FastTracker); }},
        {"ui_scale=0\nui_scale=9", 2, [](const Settings& s) { EXPECT_FALSE(s.uiScale.has_value()); }},
        {"autosave_seconds=-5\nautosave_seconds=999999", 2,
         [](const Settings& s) { EXPECT_EQ(s.autosaveSeconds, 60); }},
        {"recent=\nrecent=/a.mod\nrecent=/b\0c.mod\nrecent=/a.mod\nrecent= /spaced.mod "s, 2,
         [](const Settings& s) {
             // An empty path and a path holding a NUL are the two problems. The repeated /a.mod is
             // dropped without one, and spaces around a path are kept.
             EXPECT_EQ(s.recentFiles, (std::vector<std::string>{"/a.mod", " /spaced.mod "}));
         }},
        {"audio_device=\n", 0, [](const Settings& s) { EXPECT_EQ(s.audioDevice, ""); }},
        {"audio_system=oss\naudio_rate=22050\naudio_buffer=8\naudio_buffer=16384\naudio_float=maybe", 5,
         [](const Settings& s) {
             // Five problems: an unknown system, a rate that is not accepted, buffers of 8 and
             // 16384, and maybe for a boolean. Each keeps its default.
             EXPECT_EQ(s.audioSystem, AudioSystem::kAutomatic);
             EXPECT_EQ(s.audioRate, kDefaultAudioRate);
             EXPECT_EQ(s.audioBufferFrames, kDefaultBufferFrames);
             EXPECT_TRUE(s.audioFloat);
         }},
        {"audio_system=pulse\naudio_rate=48000\naudio_buffer=1024", 0,
         [](const Settings& s) {
             EXPECT_EQ(s.audioSystem, AudioSystem::kPulseAudio);
             EXPECT_EQ(s.audioRate, 48000);
             EXPECT_EQ(s.audioBufferFrames, 1024);
         }},
        {"midi_input=\nvelocity_as_volume=maybe", 2,
         [](const Settings& s) {
             // An empty midi_input is a problem and keeps all, while an empty audio_device is
             // accepted.
             EXPECT_EQ(s.midiInput, "all");
             EXPECT_FALSE(s.velocityAsVolume);
         }},
        {"import_octave=5\nimport_channel=3\nimport_normalize=perhaps", 3,
         [](const Settings& s) {
             // 5 and 3 are out of range for the import octave and channel, which keep 3 and 0.
             EXPECT_EQ(s.importOctave, 3);
             EXPECT_EQ(s.importChannel, 0);
             EXPECT_FALSE(s.importNormalize);
         }},
        {"master_volume=0.25\nthis line is damaged\noctave=2", 1,
         [](const Settings& s) {
             // A damaged line in the middle costs one problem, and the lines after it are still
             // read.
             EXPECT_EQ(s.masterVolume, 0.25f);
             EXPECT_EQ(s.octave, 2);
         }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> problems;
        const Settings s = ParseSettings(c.text, problems);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(problems.size(), c.problems);
        c.expect(s);
    }

    // Each problem says which line it is about.
    std::vector<std::string> problems;
    ParseSettings("octave=2\n\noctave=99\n", problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "line 3: octave must be a whole number from 0 to 7");
}

// Editors that save UTF-8 may put a byte-order mark first; the first line is
// read as it would be without it.
TEST(SettingsFile, AByteOrderMarkAtTheStartIsSkipped) {
    std::vector<std::string> problems;
    const Settings s = ParseSettings("\xEF\xBB\xBFoctave=2\nedit_step=3\n", problems);
    EXPECT_EQ(s.octave, 2);
    EXPECT_EQ(s.editStep, 3);
    // The streamed problems.front() is evaluated only when the check fails, which is when problems
    // is not empty.
    EXPECT_TRUE(problems.empty()) << problems.front();
    // Only at the very start.
    ParseSettings("octave=2\n\xEF\xBB\xBF"
                  "edit_step=3\n",
                  problems);
    EXPECT_EQ(problems.size(), 0u) << "an unknown key is ignored, not a problem";
}

// Two runs share the file: what one writes keeps what the other wrote,
// except the settings it changed itself.
TEST(SettingsFile, AMergeTakesOnlyWhatThisRunChanged) {
    Settings base;
    base.recentFiles = {"/a.mod", "/b.mod", "/c.mod"};
    struct Case {
        const char* what;
        std::function<void(Settings& mine, Settings& onDisk)> change;
        std::function<void(Settings& expected)> expect;
    };
    // MergeSettings takes this run's settings, the base they were loaded from and the file as it
    // is now. A setting where mine differs from base wins; any other setting comes from the file.
    // In the fifth row, mine adds /mine.mod and moves /c.mod up while the file adds /theirs.mod,
    // giving mine, c, theirs, a, b.
    const Case cases[] = {
        {"nothing changed here: the file's settings stay",
         [](Settings&, Settings& d) {
             d.octave = 6;
             d.colorTheme = 1;
         },
         [](Settings& e) {
             e.octave = 6;
             e.colorTheme = 1;
         }},
        {"each run's own changes",
         [](Settings& m, Settings& d) {
             m.octave = 2;
             m.showPlayback = false;
             d.colorTheme = 1;
             d.masterVolume = 0.5f;
         },
         [](Settings& e) {
             e.octave = 2;
             e.showPlayback = false;
             e.colorTheme = 1;
             e.masterVolume = 0.5f;
         }},
        {"the same setting changed by both: this run's",
         [](Settings& m, Settings& d) {
             m.editStep = 4;
             d.editStep = 8;
         },
         [](Settings& e) { e.editStep = 4; }},
        {"a setting this run took away",
         [](Settings& m, Settings& d) {
             m.uiScale.reset();
             d.uiScale = 2.0f;
             d.autosaveSeconds = 5;
         },
         [](Settings& e) {
             e.uiScale.reset();
             e.autosaveSeconds = 5;
         }},
        {"files opened here come first, then the other run's",
         [](Settings& m, Settings& d) {
             m.recentFiles = {"/mine.mod", "/c.mod", "/a.mod", "/b.mod"};
             d.recentFiles = {"/theirs.mod", "/a.mod", "/b.mod", "/c.mod"};
         },
         [](Settings& e) {
             e.recentFiles = {"/mine.mod", "/c.mod", "/theirs.mod", "/a.mod", "/b.mod"};
         }},
        {"no file opened here: the file's list",
         [](Settings&, Settings& d) {
             d.recentFiles = {"/theirs.mod", "/a.mod"};
         },
         [](Settings& e) {
             e.recentFiles = {"/theirs.mod", "/a.mod"};
         }},
        {"a file this run let go of stays gone",
         [](Settings& m, Settings& d) {
             m.recentFiles = {"/a.mod", "/c.mod"};
             d.recentFiles = {"/theirs.mod", "/a.mod", "/b.mod", "/c.mod"};
         },
         [](Settings& e) {
             // /b.mod was removed here, so it stays out even though the file still lists it.
             e.recentFiles = {"/theirs.mod", "/a.mod", "/c.mod"};
         }},
        {"at most eight",
         [](Settings& m, Settings& d) {
             m.recentFiles = {"/1.mod", "/2.mod", "/3.mod", "/4.mod", "/5.mod", "/a.mod", "/b.mod", "/c.mod"};
             d.recentFiles = {"/x.mod", "/y.mod", "/z.mod", "/a.mod", "/b.mod", "/c.mod"};
         },
         [](Settings& e) {
             // Five of mine and three of theirs fill the eight places; /a.mod, /b.mod and /c.mod
             // fall off the end.
             e.recentFiles = {"/1.mod", "/2.mod", "/3.mod", "/4.mod", "/5.mod", "/x.mod", "/y.mod", "/z.mod"};
         }},
    };
    for (const Case& c : cases) {
        // Set each round so that base has a scale for the row that resets it in mine.
        base.uiScale = 1.5f;
        Settings mine = base;
        Settings onDisk = base;
        c.change(mine, onDisk);
        Settings expected = base;
        c.expect(expected);
        const Settings merged = settingsfile::MergeSettings(mine, base, onDisk);
        EXPECT_EQ(merged, expected) << c.what << "\n" << FormatSettings(merged);
    }
}

TEST(SettingsFile, AMissingUnreadableOrDamagedFileGivesDefaultsAndSaysSo) {
    TempDir dir;
    std::string message;
    EXPECT_EQ(LoadSettings(dir.File("missing.ini"), message), Settings{});
    // A missing file gives defaults and a message naming the path.
    EXPECT_NE(message.find(dir.File("missing.ini")), std::string::npos) << message;

    std::filesystem::create_directory(dir.File("folder.ini"));
    EXPECT_EQ(LoadSettings(dir.File("folder.ini"), message), Settings{});
    // For a directory, the message carries the operating system's error text.
    EXPECT_NE(message.find("Is a directory"), std::string::npos) << message;

    // 2 << 20 is 2,097,152 bytes, which is refused as too large, and defaults are returned.
    WriteBytes(dir.File("huge.ini"), std::vector<uint8_t>(2 << 20, 'x'));
    EXPECT_EQ(LoadSettings(dir.File("huge.ini"), message), Settings{});
    EXPECT_NE(message.find("too large"), std::string::npos) << message;

    const std::string damaged = "octave=2\nnonsense\nmaster_volume=7\nedit_step=x\nui_scale=-1\n";
    WriteBytes(dir.File("damaged.ini"), std::vector<uint8_t>(damaged.begin(), damaged.end()));
    // Good lines still apply: octave 2 is read, and master_volume=7 is rejected so 1.0 stays. The
    // message names the first problem with its line number and holds a "1 more" part.
    const Settings s = LoadSettings(dir.File("damaged.ini"), message);
    EXPECT_EQ(s.octave, 2);
    EXPECT_EQ(s.masterVolume, 1.0f);
    EXPECT_NE(message.find("line 2: not a key=value line"), std::string::npos) << message;
    EXPECT_NE(message.find("1 more"), std::string::npos) << message;

    // An empty path still gives defaults and a message.
    EXPECT_EQ(LoadSettings("", message), Settings{});
    EXPECT_FALSE(message.empty());
}

TEST(SettingsFile, AFailedSaveSaysWhyAndKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.File("settings.ini");
    std::string error;
    ASSERT_TRUE(SaveSettings(Changed(), path, error)) << error;
    const std::vector<uint8_t> before = ReadBytes(path);

    WriteBytes(dir.File("file"), {'x'});
    // A plain file sits where a folder on the path must go, so the save fails with a reason.
    EXPECT_FALSE(SaveSettings(Settings{}, dir.File("file/orvane/settings.ini"), error));
    EXPECT_FALSE(error.empty());
    std::filesystem::create_directory(dir.File("folder.ini"));
    error.clear();
    // Saving onto a directory fails, and the error names the path.
    EXPECT_FALSE(SaveSettings(Settings{}, dir.File("folder.ini"), error));
    EXPECT_NE(error.find("folder.ini"), std::string::npos) << error;
    // Neither failed save touched the settings file that was saved first.
    EXPECT_EQ(ReadBytes(path), before);
}

}  // namespace
