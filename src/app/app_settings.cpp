/*
 * Copies the settings kept between runs out of the program's state and back into it, and writes
 * them to their file. A table of bindings holds one copy-out and one copy-in function for each
 * setting. SettingsOfState runs every copy-out into a fresh Settings. ApplySettings runs every
 * copy-in, passes the mixer values to the engine and reopens the audio output when the chosen one
 * differs. SettingsKeeper remembers the settings last read or written, and the last ones whose
 * write failed, to decide when to write; it writes under a lock file, merged with what the file
 * holds by then.
 */
#include "app/app_settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/audio_output.h"
#include "app/edit_song.h"
#include "audio/audio_backend.h"

namespace {

// A setting kept between runs and where the state holds it: copied out
// into the settings and back into the state. One entry per setting.
struct Binding {
    // Copies the state's value into `settings`; `in` copies it back, clamping or cutting down the
    // value where the state's type has a narrower range.
    void (*out)(const AppState& state, Settings& settings);
    void (*in)(AppState& state, const Settings& settings);
};

// A setting held as it is in the view, the editor or the preferences.
template <class T, T Settings::*kSetting, T ViewState::*kView>
constexpr Binding InView() {
    // The member pointers are template arguments, so these lambdas capture nothing and convert to
    // the plain function pointers of Binding.
    return {[](const AppState& a, Settings& s) { s.*kSetting = a.view.*kView; },
            [](AppState& a, const Settings& s) { a.view.*kView = s.*kSetting; }};
}
template <class T, T Settings::*kSetting, T Preferences::*kPref>
constexpr Binding InPrefs() {
    return {[](const AppState& a, Settings& s) { s.*kSetting = a.prefs.*kPref; },
            [](AppState& a, const Settings& s) { a.prefs.*kPref = s.*kSetting; }};
}
template <float Settings::*kSetting, float MixerSettings::*kMixer>
constexpr Binding InMixer() {
    return {[](const AppState& a, Settings& s) { s.*kSetting = a.prefs.mixer.*kMixer; },
            [](AppState& a, const Settings& s) { a.prefs.mixer.*kMixer = s.*kSetting; }};
}

// Both directions walk this table in order, so a setting bound twice would end with the later
// entry's value.
const Binding kBindings[] = {
    {[](const AppState& a, Settings& s) { s.colorTheme = static_cast<int>(a.view.colorTheme); },
     [](AppState& a, const Settings& s) {
         // Three themes, so any stored number is forced into 0..2: 7 becomes 2 (HighContrast) and
         // -1 becomes 0 (Dark).
         a.view.colorTheme = static_cast<ColorTheme>(std::clamp(s.colorTheme, 0, 2));
     }},
    {[](const AppState& a, Settings& s) {
         s.audioSystem = a.prefs.audio.system;
         s.audioDevice = a.prefs.audio.device;
         s.audioRate = a.prefs.audio.sampleRate;
         s.audioBufferFrames = a.prefs.audio.bufferFrames;
         s.audioFloat = a.prefs.audio.floatOutput;
         s.jackConnect = a.prefs.audio.connectJack;
     },
     [](AppState& a, const Settings& s) {
         a.prefs.audio =
             AudioConfig{s.audioSystem, s.audioDevice, s.audioRate, s.audioBufferFrames, s.audioFloat, s.jackConnect};
     }},
    InMixer<&Settings::masterVolume, &MixerSettings::masterVolume>(),
    InMixer<&Settings::stereoSeparation, &MixerSettings::stereoSeparation>(),
    InMixer<&Settings::filterCutoffHz, &MixerSettings::filterCutoffHz>(),
    {[](const AppState& a, Settings& s) { s.soundMode = a.prefs.mixer.soundMode; },
     [](AppState& a, const Settings& s) { a.prefs.mixer.soundMode = s.soundMode; }},
    // The octave and edit step are the musician's: every new or loaded song
    // keeps them.
    {[](const AppState& a, Settings& s) { s.octave = a.editor.octave; },
     [](AppState& a, const Settings& s) { a.editor.octave = std::clamp(s.octave, 0, kHighestOctave); }},
    {[](const AppState& a, Settings& s) { s.editStep = a.editor.editStep; },
     [](AppState& a, const Settings& s) { a.editor.editStep = std::clamp(s.editStep, 0, kMaxEditStep); }},
    InView<bool, &Settings::showSongInfo, &ViewState::showSongInfo>(),
    InView<bool, &Settings::showPatternEditor, &ViewState::showPatternEditor>(),
    InView<bool, &Settings::showOrderList, &ViewState::showOrderList>(),
    InView<bool, &Settings::showSampleEditor, &ViewState::showSampleEditor>(),
    InView<bool, &Settings::showTranspose, &ViewState::showTranspose>(),
    InView<bool, &Settings::showPlayback, &ViewState::showPlayback>(),
    {[](const AppState& a, Settings& s) { s.recentFiles = a.view.recentFiles; },
     [](AppState& a, const Settings& s) {
         a.view.recentFiles = s.recentFiles;
         // A file may list more recent files than the program keeps; the extra, oldest ones are
         // dropped.
         if (a.view.recentFiles.size() > settingsfile::kMaxRecentFiles) {
             a.view.recentFiles.resize(settingsfile::kMaxRecentFiles);
         }
     }},
    InView<std::optional<float>, &Settings::uiScale, &ViewState::uiScale>(),
    InPrefs<int, &Settings::autosaveSeconds, &Preferences::autosaveSeconds>(),
    InPrefs<KeyLayout, &Settings::keyLayout, &Preferences::keyLayout>(),
    InPrefs<JackTransportMode, &Settings::jackTransport, &Preferences::jackTransport>(),
    {[](const AppState& a, Settings& s) {
         s.windowX = a.view.window.x;
         s.windowY = a.view.window.y;
         s.windowWidth = a.view.window.width;
         s.windowHeight = a.view.window.height;
         s.windowMaximized = a.view.window.maximized;
     },
     [](AppState& a, const Settings& s) {
         a.view.window = WindowPlace{s.windowX, s.windowY, s.windowWidth, s.windowHeight, s.windowMaximized};
     }},
    InView<int, &Settings::rowHighlight, &ViewState::rowHighlight>(),
    InView<int, &Settings::rowHighlightStrong, &ViewState::rowHighlightStrong>(),
    InView<bool, &Settings::hexRowNumbers, &ViewState::hexRowNumbers>(),
    InView<bool, &Settings::centreCursor, &ViewState::centreCursor>(),
    {[](const AppState& a, Settings& s) {
         const soundimport::ImportChoices& import = a.prefs.importChoices;
         // Stored as an octave number: 4 for C4 and 3 otherwise. On reading, only 4 gives C4, so 5
         // or 0 gives C3.
         s.importOctave = import.at == soundimport::ImportPitch::kC4 ? 4 : 3;
         s.importChannel = static_cast<int>(import.channel);
         s.importNormalize = import.normalize;
     },
     [](AppState& a, const Settings& s) {
         soundimport::ImportChoices& import = a.prefs.importChoices;
         import.at = s.importOctave == 4 ? soundimport::ImportPitch::kC4 : soundimport::ImportPitch::kC3;
         import.channel = static_cast<soundimport::ChannelChoice>(std::clamp(s.importChannel, 0, 2));
         import.normalize = s.importNormalize;
     }},
    InPrefs<std::string, &Settings::midiInput, &Preferences::midiInput>(),
    InPrefs<bool, &Settings::velocityAsVolume, &Preferences::velocityAsVolume>(),
    InPrefs<bool, &Settings::chordsOverChannels, &Preferences::chordsOverChannels>(),
    InPrefs<std::string, &Settings::inputDevice, &Preferences::inputDevice>(),
    InPrefs<bool, &Settings::sampleZeroSnap, &Preferences::sampleZeroSnap>(),
};

}  // namespace

Settings SettingsOfState(const AppState& state) {
    Settings s;
    // Settings fields that no binding writes keep their default values.
    for (const Binding& b : kBindings) b.out(state, s);
    return s;
}

std::string ApplySettings(AppState& state, const Settings& settings) {
    // The copy-ins run first, so the prefs.audio that ChosenAudioConfig reads below is already the
    // new choice.
    for (const Binding& b : kBindings) b.in(state, settings);
    // The mixer settings reach the playing engine too.
    ControlEngine(state, [&](TrackerEngine& engine) {
        // The values come from `settings`, the same values the copy-ins just put into prefs.mixer.
        engine.SetMasterVolume(settings.masterVolume);
        engine.SetStereoSeparation(settings.stereoSeparation);
        engine.SetFilterCutoffHz(settings.filterCutoffHz);
        engine.SetSoundMode(settings.soundMode);
    });

    // The audio output opens as chosen when it is not so already.
    if (state.audio == nullptr) return {};
    // The JACK transport mode is passed on even when the output stays as it is.
    state.audio->SetJackTransport(state.prefs.jackTransport);
    // Kept open only if it is wanted and its config matches the chosen one. Its current message is
    // returned, so the user still hears of a missing device.
    if (state.audio->Wanted() && state.audio->Config() == ChosenAudioConfig(state)) return state.audio->Message();
    return OpenAudioOutput(state);
}

Settings SettingsKeeper::Load(std::string& message) {
    // `kept_` takes whatever LoadSettings returns, even with a message, and later saves count
    // changes against it.
    Settings settings = settingsfile::LoadSettings(path_, message);
    kept_ = settings;
    return settings;
}

namespace {

// Held while the file is read, merged and replaced, so that two runs saving
// at once (both asked to end at logout) each merge the other's changes. A
// lock that cannot be had within a second is done without.
class SettingsLock {
public:
    // The lock is a separate file beside the settings ("<path>.lock"). Its folder is created
    // first, and a failure there is ignored through `ec`.
    explicit SettingsLock(const std::string& settingsPath) {
        const std::filesystem::path path(settingsPath + ".lock");
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // 100 tries 10 ms apart give about one second. If open failed (fd_ below 0), no attempt is
        // made and the write goes ahead unlocked.
        for (int attempt = 0; fd_ >= 0 && attempt < 100; ++attempt) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~SettingsLock() {
        // Closing the descriptor releases the flock, so the lock lasts exactly as long as this
        // object.
        if (fd_ >= 0) ::close(fd_);
    }
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

bool SettingsKeeper::SaveIfChanged(const Settings& settings, std::string& error, bool force) {
    // Unchanged since the last read or write: nothing to do.
    if (!force && kept_ && *kept_ == settings) return true;
    // The same settings failed last time: the failure is not reported again until the settings
    // change or `force` is given.
    if (!force && failed_ && *failed_ == settings) return true;
    // Held until the function returns, so the read, the merge and the write happen with no other
    // run in between.
    const SettingsLock lock(path_);
    // Another run may have written the file since: what this run did not
    // change stays as that run wrote it.
    Settings toWrite = settings;
    // With no earlier read or write there is nothing to tell this run's changes apart, so
    // `settings` is written as they are. The same happens when the file cannot be read.
    if (kept_) {
        if (const std::optional<Settings> onDisk = settingsfile::ReadSettingsFile(path_)) {
            toWrite = settingsfile::MergeSettings(settings, *kept_, *onDisk);
        }
    }
    // A failed write leaves what this run changed as changed: the next
    // write that works still carries it.
    if (!settingsfile::SaveSettings(toWrite, path_, error)) {
        failed_ = settings;
        return false;
    }
    // The caller's settings, not the merged ones, become the base. The next merge then counts as
    // this run's changes only what differs from what this run last had.
    kept_ = settings;
    failed_.reset();
    return true;
}
