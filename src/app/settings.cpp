#include "app/settings.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "formats/file_io.h"

namespace settingsfile {
namespace {

// A settings file is a few hundred bytes; anything far larger is not one.
constexpr uintmax_t kMaxFileSize = 1 << 20;
// The problems a load message names; the rest are counted.
constexpr size_t kProblemsNamed = 3;

struct IntKey {
    const char* name;
    int Settings::*field;
    int lo, hi;
};
struct FloatKey {
    const char* name;
    float Settings::*field;
    float lo, hi;
};
struct BoolKey {
    const char* name;
    bool Settings::*field;
};

const IntKey kIntKeys[] = {
    {"color_theme", &Settings::colorTheme, 0, 2},
    {"octave", &Settings::octave, 0, 7},
    {"edit_step", &Settings::editStep, 0, 16},
    {"autosave_seconds", &Settings::autosaveSeconds, 0, kMaxAutosaveSeconds},
    {"import_octave", &Settings::importOctave, 3, 4},
    {"import_channel", &Settings::importChannel, 0, 2},
};
const FloatKey kFloatKeys[] = {
    {"master_volume", &Settings::masterVolume, kMinMasterVolume, kMaxMasterVolume},
    {"stereo_separation", &Settings::stereoSeparation, 0.0f, 1.0f},
    {"filter_cutoff", &Settings::filterCutoffHz, kMinFilterCutoffHz, kMaxFilterCutoffHz},
};
const BoolKey kBoolKeys[] = {
    {"show_song_info", &Settings::showSongInfo},      {"show_pattern_editor", &Settings::showPatternEditor},
    {"show_order_list", &Settings::showOrderList},    {"show_sample_editor", &Settings::showSampleEditor},
    {"show_transpose", &Settings::showTranspose},     {"show_playback", &Settings::showPlayback},
    {"import_normalize", &Settings::importNormalize},
};
constexpr const char* kAudioDeviceKey = "audio_device";
constexpr const char* kInputDeviceKey = "input_device";
constexpr const char* kRecentKey = "recent";
constexpr const char* kUiScaleKey = "ui_scale";

// The shortest text that reads back as the same number, whatever the locale.
std::string NumberText(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string Trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

std::optional<int> ReadInt(const std::string& text, int lo, int hi) {
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    if (value < lo || value > hi) return std::nullopt;
    return value;
}

std::optional<float> ReadFloat(const std::string& text, float lo, float hi) {
    float value = 0.0f;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(value) || value < lo || value > hi) return std::nullopt;
    return value;
}

std::optional<bool> ReadBool(const std::string& text) {
    if (text == "true" || text == "1" || text == "yes" || text == "on") return true;
    if (text == "false" || text == "0" || text == "no" || text == "off") return false;
    return std::nullopt;
}

// Reads one `key=value` line into settings; the problem with it otherwise.
std::optional<std::string> ReadLine(const std::string& line, Settings& settings) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return std::string("not a key=value line");
    const std::string key = Trimmed(line.substr(0, equals));
    const std::string rawValue = line.substr(equals + 1);
    const std::string value = Trimmed(rawValue);
    if (key.empty()) return std::string("no key before '='");

    // Paths and device names are taken as they are, spaces and all.
    if (key == kRecentKey) {
        if (rawValue.empty()) return std::string("recent needs a path");
        if (rawValue.find('\0') != std::string::npos) return std::string("a recent path holds a NUL byte");
        auto& list = settings.recentFiles;
        if (list.size() < kMaxRecentFiles && std::find(list.begin(), list.end(), rawValue) == list.end()) {
            list.push_back(rawValue);
        }
        return std::nullopt;
    }
    if (key == kAudioDeviceKey) {
        if (rawValue.find('\0') != std::string::npos) return std::string("the audio device holds a NUL byte");
        settings.audioDevice = rawValue;
        return std::nullopt;
    }
    if (key == kInputDeviceKey) {
        if (rawValue.find('\0') != std::string::npos) return std::string("the audio input holds a NUL byte");
        settings.inputDevice = rawValue;
        return std::nullopt;
    }
    if (key == kUiScaleKey) {
        const std::optional<float> scale = ReadFloat(value, kMinUiScale, kMaxUiScale);
        if (!scale) {
            return std::string(kUiScaleKey) + " must be a number from " + NumberText(kMinUiScale) + " to " +
                   NumberText(kMaxUiScale);
        }
        settings.uiScale = *scale;
        return std::nullopt;
    }
    for (const IntKey& k : kIntKeys) {
        if (key != k.name) continue;
        const std::optional<int> n = ReadInt(value, k.lo, k.hi);
        if (!n) {
            return key + " must be a whole number from " + std::to_string(k.lo) + " to " + std::to_string(k.hi);
        }
        settings.*k.field = *n;
        return std::nullopt;
    }
    for (const FloatKey& k : kFloatKeys) {
        if (key != k.name) continue;
        const std::optional<float> x = ReadFloat(value, k.lo, k.hi);
        if (!x) return key + " must be a number from " + NumberText(k.lo) + " to " + NumberText(k.hi);
        settings.*k.field = *x;
        return std::nullopt;
    }
    for (const BoolKey& k : kBoolKeys) {
        if (key != k.name) continue;
        const std::optional<bool> b = ReadBool(value);
        if (!b) return key + " must be true or false";
        settings.*k.field = *b;
        return std::nullopt;
    }
    return std::nullopt;  // a key of another version: ignored
}

}  // namespace

std::string SettingsPathFor(const char* xdgConfigHome, const char* home) {
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
        return (std::filesystem::path(xdgConfigHome) / "orvane" / "settings.ini").string();
    }
    if (home != nullptr && home[0] != '\0') {
        return (std::filesystem::path(home) / ".config" / "orvane" / "settings.ini").string();
    }
    return {};
}

std::string SettingsPath() { return SettingsPathFor(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")); }

Settings ParseSettings(const std::string& text, std::vector<std::string>& problems) {
    Settings settings;
    size_t lineNumber = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = Trimmed(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        if (const std::optional<std::string> problem = ReadLine(line, settings)) {
            problems.push_back("line " + std::to_string(lineNumber) + ": " + *problem);
        }
    }
    return settings;
}

std::string FormatSettings(const Settings& settings) {
    std::string text = "# Orvane's settings: key=value lines; recent=PATH lines, newest first.\n";
    auto line = [&text](const std::string& key, const std::string& value) { text += key + "=" + value + "\n"; };
    line("color_theme", std::to_string(settings.colorTheme));
    if (settings.audioDevice.find('\n') == std::string::npos) line(kAudioDeviceKey, settings.audioDevice);
    if (settings.inputDevice.find('\n') == std::string::npos) line(kInputDeviceKey, settings.inputDevice);
    line("master_volume", NumberText(settings.masterVolume));
    line("stereo_separation", NumberText(settings.stereoSeparation));
    line("filter_cutoff", NumberText(settings.filterCutoffHz));
    line("octave", std::to_string(settings.octave));
    line("edit_step", std::to_string(settings.editStep));
    for (const BoolKey& k : kBoolKeys) line(k.name, settings.*k.field ? "true" : "false");
    if (settings.uiScale) line(kUiScaleKey, NumberText(*settings.uiScale));
    line("autosave_seconds", std::to_string(settings.autosaveSeconds));
    line("import_octave", std::to_string(settings.importOctave));
    line("import_channel", std::to_string(settings.importChannel));
    size_t written = 0;
    for (const std::string& path : settings.recentFiles) {
        if (path.empty() || path.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) continue;
        if (written++ == kMaxRecentFiles) break;
        line(kRecentKey, path);
    }
    return text;
}

Settings LoadSettings(const std::string& path, std::string& message) {
    message.clear();
    if (path.empty()) {
        message = "No folder for the settings (neither XDG_CONFIG_HOME nor HOME is set): the defaults are used.";
        return {};
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        message = "No settings file yet (" + path + "): the defaults are used.";
        return {};
    }
    if (S_ISREG(st.st_mode) && static_cast<uintmax_t>(st.st_size) > kMaxFileSize) {
        message = "The settings file " + path + " is too large to be one: the defaults are used.";
        return {};
    }
    std::vector<uint8_t> bytes;
    if (!fileio::ReadWholeFile(path, bytes)) {
        const int reason = fileio::LastSystemError();
        message = "Cannot read the settings file " + path +
                  (reason != 0 ? std::string(": ") + std::strerror(reason) : "") + ": the defaults are used.";
        return {};
    }
    std::vector<std::string> problems;
    Settings settings = ParseSettings(std::string(bytes.begin(), bytes.end()), problems);
    if (!problems.empty()) {
        message = "Some settings in " + path + " could not be read (";
        for (size_t i = 0; i < problems.size() && i < kProblemsNamed; ++i) message += (i > 0 ? "; " : "") + problems[i];
        if (problems.size() > kProblemsNamed) {
            message += "; " + std::to_string(problems.size() - kProblemsNamed) + " more";
        }
        message += "): their defaults are used.";
    }
    return settings;
}

bool SaveSettings(const Settings& settings, const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "No folder for the settings (neither XDG_CONFIG_HOME nor HOME is set)";
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "Cannot make the folder " + folder.string() + ": " + ec.message();
        return false;
    }
    const std::string text = FormatSettings(settings);
    return fileio::SaveFile(path, text.data(), text.size(), "Error writing the settings file " + path, error);
}

}  // namespace settingsfile
