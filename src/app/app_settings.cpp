#include "app/app_settings.h"

#include <algorithm>
#include <vector>

#include "app/edit_song.h"
#include "audio/audio_backend.h"

Settings SettingsOfState(const AppState& state) {
    Settings s;
    s.colorTheme = static_cast<int>(state.view.colorTheme);
    s.audioDevice = state.prefs.audioDevice;
    s.masterVolume = state.prefs.mixer.masterVolume;
    s.stereoSeparation = state.prefs.mixer.stereoSeparation;
    s.filterCutoffHz = state.prefs.mixer.filterCutoffHz;
    s.octave = state.editor.octave;
    s.editStep = state.editor.editStep;
    s.showSongInfo = state.view.showSongInfo;
    s.showPatternEditor = state.view.showPatternEditor;
    s.showOrderList = state.view.showOrderList;
    s.showSampleEditor = state.view.showSampleEditor;
    s.showTranspose = state.view.showTranspose;
    s.showPlayback = state.view.showPlayback;
    s.recentFiles = state.view.recentFiles;
    s.uiScale = state.view.uiScale;
    s.autosaveSeconds = state.prefs.autosaveSeconds;
    const soundimport::ImportChoices& import = state.prefs.importChoices;
    s.importOctave = import.at == soundimport::ImportPitch::kC4 ? 4 : 3;
    s.importChannel = static_cast<int>(import.channel);
    s.importNormalize = import.normalize;
    s.inputDevice = state.prefs.inputDevice;
    return s;
}

std::string ApplySettings(AppState& state, const Settings& settings) {
    state.view.colorTheme = static_cast<ColorTheme>(std::clamp(settings.colorTheme, 0, 2));
    state.prefs.mixer = MixerSettings{settings.masterVolume, settings.stereoSeparation, settings.filterCutoffHz};
    ControlEngine(state, [&](TrackerEngine& engine) {
        engine.SetMasterVolume(settings.masterVolume);
        engine.SetStereoSeparation(settings.stereoSeparation);
        engine.SetFilterCutoffHz(settings.filterCutoffHz);
    });
    state.view.showSongInfo = settings.showSongInfo;
    state.view.showPatternEditor = settings.showPatternEditor;
    state.view.showOrderList = settings.showOrderList;
    state.view.showSampleEditor = settings.showSampleEditor;
    state.view.showTranspose = settings.showTranspose;
    state.view.showPlayback = settings.showPlayback;
    state.view.recentFiles = settings.recentFiles;
    if (state.view.recentFiles.size() > settingsfile::kMaxRecentFiles) {
        state.view.recentFiles.resize(settingsfile::kMaxRecentFiles);
    }
    state.view.uiScale = settings.uiScale;
    state.prefs.autosaveSeconds = settings.autosaveSeconds;
    state.prefs.importChoices.at =
        settings.importOctave == 4 ? soundimport::ImportPitch::kC4 : soundimport::ImportPitch::kC3;
    state.prefs.importChoices.channel =
        static_cast<soundimport::ChannelChoice>(std::clamp(settings.importChannel, 0, 2));
    state.prefs.importChoices.normalize = settings.importNormalize;
    state.prefs.inputDevice = settings.inputDevice;

    state.prefs.audioDevice = settings.audioDevice;
    AudioBackend* audio = state.audio;
    if (audio == nullptr || settings.audioDevice.empty() || audio->deviceName == settings.audioDevice) return {};
    const std::vector<AudioDeviceInfo> devices = audio->EnumeratePlaybackDevices();
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const AudioDeviceInfo& d) { return d.name == settings.audioDevice; });
    if (found == devices.end()) {
        return "The audio device \"" + settings.audioDevice + "\" is not there: the default device plays.";
    }
    if (!audio->SwitchToDevice(found->index)) {
        audio->SwitchToDevice(-1);
        return "The audio device \"" + settings.audioDevice + "\" cannot be opened: the default device plays.";
    }
    return {};
}

void ApplyEditorSettings(AppState& state, const Settings& settings) {
    state.editor.octave = std::clamp(settings.octave, 0, kHighestOctave);
    state.editor.editStep = std::clamp(settings.editStep, 0, kMaxEditStep);
}

Settings SettingsKeeper::Load(std::string& message) {
    Settings settings = settingsfile::LoadSettings(path_, message);
    kept_ = settings;
    return settings;
}

bool SettingsKeeper::SaveIfChanged(const Settings& settings, std::string& error, bool force) {
    if (!force && kept_ && *kept_ == settings) return true;
    kept_ = settings;
    return settingsfile::SaveSettings(settings, path_, error);
}
