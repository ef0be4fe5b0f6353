// The kept settings and the program's state: taken from it, put back into
// it, and written when they change.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/app_settings.h"
#include "app/app_state.h"
#include "app/audio_output.h"
#include "audio/audio_backend.h"
#include "support/temp_dir.h"

namespace {

// Every setting away from its default (the audio device aside: it needs a
// device list).
Settings Changed() {
    Settings s;
    s.colorTheme = 1;
    s.masterVolume = 0.5f;
    s.stereoSeparation = 0.25f;
    s.filterCutoffHz = 9000.0f;
    s.soundMode = SoundMode::kAmiga500;
    s.octave = 6;
    s.editStep = 3;
    s.showSongInfo = true;
    s.showOrderList = false;
    s.showPlayback = false;
    s.recentFiles = {"/music/b.mod", "/music/a.mod"};
    s.uiScale = 1.5f;
    s.autosaveSeconds = 15;
    s.midiInput = "Keys:Keys MIDI 1";
    s.velocityAsVolume = true;
    s.chordsOverChannels = true;
    s.importOctave = 4;
    s.importChannel = 1;
    s.importNormalize = true;
    s.windowX = 30;
    s.windowY = -20;
    s.windowWidth = 1000;
    s.windowHeight = 700;
    s.windowMaximized = true;
    s.rowHighlight = 8;
    s.rowHighlightStrong = 32;
    s.hexRowNumbers = true;
    s.centreCursor = false;
    s.inputDevice = "USB microphone";
    s.audioSystem = AudioSystem::kAlsa;
    s.audioRate = 48000;
    s.audioBufferFrames = 256;
    s.audioFloat = false;
    s.jackConnect = false;
    return s;
}

TEST(AppSettings, WhatIsPutBackIsWhatIsTakenAgain) {
    AppState state;
    const Settings settings = Changed();
    EXPECT_TRUE(ApplySettings(state, settings).empty());
    NewSongIntoState(state);  // keeps the octave and edit step
    EXPECT_EQ(SettingsOfState(state), settings);
    EXPECT_EQ(state.view.colorTheme, ColorTheme::ClassicBlue);
    EXPECT_FLOAT_EQ(state.view.UiScale(), 1.5f);
    EXPECT_EQ(state.prefs.importChoices,
              (soundimport::ImportChoices{soundimport::ImportPitch::kC4, soundimport::ChannelChoice::kLeft, true}));

    // Without a chosen scale the display's is drawn.
    state.view.uiScale.reset();
    state.view.displayUiScale = 2.0f;
    EXPECT_FLOAT_EQ(state.view.UiScale(), 2.0f);
    EXPECT_FALSE(SettingsOfState(state).uiScale.has_value());
}

// The mixer settings reach the playing engine and every engine built later
// in the run: a new song, a loaded one, a rebuilt one.
TEST(AppSettings, TheMixerSettingsOutlastTheEngine) {
    AppState state;
    NewSongIntoState(state);
    ApplySettings(state, Changed());
    auto expectMixer = [&state](const char* when) {
        ASSERT_TRUE(state.engine) << when;
        EXPECT_FLOAT_EQ(state.engine->MasterVolume(), 0.5f) << when;
        EXPECT_FLOAT_EQ(state.engine->StereoSeparation(), 0.25f) << when;
        EXPECT_FLOAT_EQ(state.engine->FilterCutoffHz(), 9000.0f) << when;
        EXPECT_EQ(state.engine->Mode(), SoundMode::kAmiga500) << when;
    };
    expectMixer("applied");
    NewSongIntoState(state);
    expectMixer("after a new song");
    RecreateEngine(state);
    expectMixer("after a rebuild");
}

TEST(AppSettings, AnAudioDeviceThatIsNotThereLeavesTheDefaultPlaying) {
    AudioBackend audio;
    audio.UseNullBackendForTesting();
    ASSERT_TRUE(audio.Start(44100));
    AppState state(&audio);
    Settings settings;
    settings.audioDevice = "No Such Card";
    // The output's thread answers; the frame loop takes the answer in.
    const auto applied = [&] {
        EXPECT_TRUE(ApplySettings(state, settings).empty()) << "nothing to say before the output answers";
        EXPECT_TRUE(audio.WaitForAnswer(10.0));
        state.statusMessage.clear();
        EXPECT_EQ(KeepAudioOutput(state), OutputNews::kAnswer);
        return state.statusMessage;
    };
    EXPECT_EQ(applied(), "The audio device \"No Such Card\" is not there: the default device plays.");
    EXPECT_EQ(audio.deviceIndex, -1);
    EXPECT_TRUE(audio.running);
    // The choice is kept for a later run, when the device may be back.
    EXPECT_EQ(SettingsOfState(state).audioDevice, "No Such Card");

    const std::vector<AudioDeviceInfo> devices = audio.EnumeratePlaybackDevices();
    ASSERT_FALSE(devices.empty());
    settings.audioDevice = devices.back().name;
    EXPECT_TRUE(applied().empty());
    EXPECT_EQ(audio.deviceIndex, devices.back().index);
    EXPECT_EQ(audio.deviceName, devices.back().name);
    audio.Stop();
}

TEST(AppSettings, TheFileIsWrittenWhenTheSettingsChange) {
    TempDir dir;
    const std::string path = dir.File("config/orvane/settings.ini");
    SettingsKeeper keeper(path);
    std::string message;
    Settings settings = keeper.Load(message);
    EXPECT_NE(message.find("No settings file yet"), std::string::npos) << message;

    std::string error;
    EXPECT_TRUE(keeper.SaveIfChanged(settings, error));
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing changed: nothing written";
    EXPECT_TRUE(keeper.SaveIfChanged(settings, error, true));
    EXPECT_TRUE(std::filesystem::exists(path)) << "written when forced";

    settings.recentFiles = {"/music/new.mod"};
    EXPECT_TRUE(keeper.SaveIfChanged(settings, error));
    SettingsKeeper again(path);
    EXPECT_EQ(again.Load(message), settings);
    EXPECT_TRUE(message.empty()) << message;
}

// Two runs at once: the one that ends last does not undo what the other
// wrote, only writes over the settings it changed itself.
TEST(AppSettings, ASecondRunKeepsWhatTheFirstWrote) {
    TempDir dir;
    const std::string path = dir.File("settings.ini");
    Settings start;
    start.recentFiles = {"/old.mod"};
    std::string error;
    ASSERT_TRUE(settingsfile::SaveSettings(start, path, error)) << error;

    SettingsKeeper first(path);
    SettingsKeeper second(path);
    std::string message;
    Settings a = first.Load(message);
    Settings b = second.Load(message);

    a.octave = 2;
    a.recentFiles.insert(a.recentFiles.begin(), "/first.mod");
    ASSERT_TRUE(first.SaveIfChanged(a, error)) << error;
    b.colorTheme = 1;
    b.recentFiles.insert(b.recentFiles.begin(), "/second.mod");
    ASSERT_TRUE(second.SaveIfChanged(b, error)) << error;
    // Both end: each writes once more, as at exit.
    ASSERT_TRUE(first.SaveIfChanged(a, error, true)) << error;
    ASSERT_TRUE(second.SaveIfChanged(b, error, true)) << error;

    const Settings kept = settingsfile::LoadSettings(path, message);
    EXPECT_EQ(kept.octave, 2);
    EXPECT_EQ(kept.colorTheme, 1);
    EXPECT_EQ(kept.recentFiles, (std::vector<std::string>{"/second.mod", "/first.mod", "/old.mod"}));
}

TEST(AppSettings, AFailedWriteIsReportedOnce) {
    TempDir dir;
    const std::string blocker = dir.File("not-a-folder");
    WriteBytes(blocker, {1});
    SettingsKeeper keeper(blocker + "/orvane/settings.ini");
    std::string message;
    Settings settings = keeper.Load(message);
    settings.octave = 2;
    std::string error;
    EXPECT_FALSE(keeper.SaveIfChanged(settings, error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_TRUE(keeper.SaveIfChanged(settings, error)) << "the same settings are not tried again";
    settings.octave = 3;
    EXPECT_FALSE(keeper.SaveIfChanged(settings, error));
}

// A change whose write failed is still this run's change: the next write
// that works carries it, over what another run wrote in between.
TEST(AppSettings, AChangeWhoseWriteFailedIsWrittenByTheNextWriteThatWorks) {
    TempDir dir;
    const std::string folder = dir.File("config");
    WriteBytes(folder, {1});  // a file where the folder goes: writing fails
    const std::string path = folder + "/settings.ini";
    SettingsKeeper keeper(path);
    std::string message;
    Settings settings = keeper.Load(message);
    settings.octave = 2;
    std::string error;
    EXPECT_FALSE(keeper.SaveIfChanged(settings, error));

    // The folder is there now, with another run's settings in it.
    std::filesystem::remove(folder);
    std::filesystem::create_directories(folder);
    Settings other;
    other.octave = 4;
    other.uiScale = 1.5f;
    ASSERT_TRUE(settingsfile::SaveSettings(other, path, error)) << error;

    settings.editStep = 5;
    ASSERT_TRUE(keeper.SaveIfChanged(settings, error)) << error;
    const std::optional<Settings> onDisk = settingsfile::ReadSettingsFile(path);
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_EQ(onDisk->octave, 2) << "this run's change, though its own write failed";
    EXPECT_EQ(onDisk->editStep, 5);
    EXPECT_EQ(onDisk->uiScale, 1.5f) << "the other run's change stays";
}

}  // namespace
