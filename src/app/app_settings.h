#pragma once
// The settings kept between runs (settings.h) and the program's state: what
// the state holds of them, putting them back into it, and when the file is
// written.

#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/settings.h"

// The settings as the state holds them now.
Settings SettingsOfState(const AppState& state);

// Puts settings into the state: the colour theme's choice (the colours are
// the interface's to apply), the mixer settings (into the engine too, and
// every engine built after), the panels shown, the recent files, the UI
// scale, the autosave period, the octave and the edit step (which every new
// or loaded song keeps), the pattern view; the audio output switches to the
// device of that name when it lists one. Returns what the user should know
// (a device that is not there), or nothing.
std::string ApplySettings(AppState& state, const Settings& settings);

// The settings file of a run: read once at the start, then written whenever
// the settings have changed since it was last read or written.
class SettingsKeeper {
public:
    explicit SettingsKeeper(std::string path) : path_(std::move(path)) {}

    // Reads the file (see settingsfile::LoadSettings); `message` says what
    // went wrong, or is empty.
    Settings Load(std::string& message);
    // Writes `settings` when they differ from those last read or written
    // (or always, with `force`), merged with what the file holds by then
    // (settingsfile::MergeSettings): another run's settings that this run
    // did not change stay. A failure is reported once: the same settings are
    // not tried again. False with `error` on failure.
    bool SaveIfChanged(const Settings& settings, std::string& error, bool force = false);

    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::optional<Settings> kept_;    // as last read or written
    std::optional<Settings> failed_;  // as last tried, when that write failed
};
