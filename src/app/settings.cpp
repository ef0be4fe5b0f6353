/*
 * Reads, writes and merges the settings file, a text of key=value lines with '#' comments.
 * ParseSettings splits the text into lines and hands each to ReadLine. ReadLine tries the keys
 * with their own rules first, then the int, float and bool tables of Settings member pointers, and
 * checks each value against its bounds. FormatSettings writes from the same tables and keys, so
 * what it writes reads back. MergeSettings formats three Settings, keeps what is on disk except
 * the keys this run changed since `base`, merges the recent lists, and parses the result again.
 * LoadSettings and SaveSettings wrap the file reading and writing, turning failures into messages.
 */
#include "app/settings.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "formats/file_io.h"

// Any layout other than FastTracker is written as "orvane"; KeyLayoutFromId maps both ids back, so
// the pair round-trips.
const char* KeyLayoutId(KeyLayout layout) { return layout == KeyLayout::FastTracker ? "ft2" : "orvane"; }

// An unknown id gives nullopt, so ReadLine reports the line instead of picking a layout.
std::optional<KeyLayout> KeyLayoutFromId(const std::string& id) {
    if (id == "orvane") return KeyLayout::Orvane;
    if (id == "ft2") return KeyLayout::FastTracker;
    return std::nullopt;
}

namespace settingsfile {
namespace {

// A settings file is a few hundred bytes; anything far larger is not one.
constexpr size_t kMaxFileSize = 1 << 20;
// The problems a load message names; the rest are counted.
constexpr size_t kProblemsNamed = 3;

// An int field of Settings reached through a member pointer, with inclusive bounds that ReadInt
// enforces.
struct IntKey {
    const char* name;
    int Settings::*field;
    int lo, hi;
};
// A float field with inclusive bounds, checked by ReadFloat and shown in messages through
// NumberText.
struct FloatKey {
    const char* name;
    float Settings::*field;
    float lo, hi;
};
// A bool field, written as true/false but read through ReadBool, which takes more spellings.
struct BoolKey {
    const char* name;
    bool Settings::*field;
};

// The order here is the order FormatSettings writes these lines in. A key added here is both read
// and written with no other change. The bounds are inclusive, so import_octave takes only 3 or 4.
const IntKey kIntKeys[] = {
    {"color_theme", &Settings::colorTheme, 0, 2},
    {"octave", &Settings::octave, 0, 7},
    {"edit_step", &Settings::editStep, 0, 16},
    {"autosave_seconds", &Settings::autosaveSeconds, 0, kMaxAutosaveSeconds},
    {"import_octave", &Settings::importOctave, 3, 4},
    {"import_channel", &Settings::importChannel, 0, 2},
    {"window_x", &Settings::windowX, -kMaxWindowCoordinate, kMaxWindowCoordinate},
    {"window_y", &Settings::windowY, -kMaxWindowCoordinate, kMaxWindowCoordinate},
    {"window_width", &Settings::windowWidth, 0, kMaxWindowCoordinate},
    {"window_height", &Settings::windowHeight, 0, kMaxWindowCoordinate},
    {"row_highlight", &Settings::rowHighlight, 0, kMaxRowHighlight},
    {"row_highlight_strong", &Settings::rowHighlightStrong, 0, kMaxRowHighlight},
    {"audio_buffer", &Settings::audioBufferFrames, kMinBufferFrames, kMaxBufferFrames},
};
// ReadLine reads these through the table, but FormatSettings writes these three by their literal
// names, not through the table. A key added here must be written there too.
const FloatKey kFloatKeys[] = {
    {"master_volume", &Settings::masterVolume, kMinMasterVolume, kMaxMasterVolume},
    {"stereo_separation", &Settings::stereoSeparation, 0.0f, 1.0f},
    {"filter_cutoff", &Settings::filterCutoffHz, kMinFilterCutoffHz, kMaxFilterCutoffHz},
};
// Read and written through the table. A missing or unreadable line leaves the Settings default.
const BoolKey kBoolKeys[] = {
    {"show_song_info", &Settings::showSongInfo},
    {"show_pattern_editor", &Settings::showPatternEditor},
    {"show_order_list", &Settings::showOrderList},
    {"show_sample_editor", &Settings::showSampleEditor},
    {"show_transpose", &Settings::showTranspose},
    {"show_playback", &Settings::showPlayback},
    {"import_normalize", &Settings::importNormalize},
    {"window_maximized", &Settings::windowMaximized},
    {"velocity_as_volume", &Settings::velocityAsVolume},
    {"chords_over_channels", &Settings::chordsOverChannels},
    {"audio_float", &Settings::audioFloat},
    {"jack_connect", &Settings::jackConnect},
    {"sample_zero_snap", &Settings::sampleZeroSnap},
    {"hex_row_numbers", &Settings::hexRowNumbers},
    {"centre_cursor", &Settings::centreCursor},
};
constexpr const char* kAudioDeviceKey = "audio_device";
constexpr const char* kMidiInputKey = "midi_input";
constexpr const char* kInputDeviceKey = "input_device";
constexpr const char* kRecentKey = "recent";
constexpr const char* kUiScaleKey = "ui_scale";
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kSoundKey = "sound";
constexpr const char* kAudioSystemKey = "audio_system";
constexpr const char* kAudioRateKey = "audio_rate";
constexpr const char* kKeyLayoutKey = "key_layout";
constexpr const char* kJackTransportKey = "jack_transport";

// The shortest text that reads back as the same number, whatever the locale.
std::string NumberText(float value) {
    // to_chars writes no terminator, so the string is built from the buffer up to result.ptr.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Only spaces and tabs are trimmed, so " \t5 " gives "5" and an all-blank text gives "".
std::string Trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

std::optional<int> ReadInt(const std::string& text, int lo, int hi) {
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one number. "12x" fails because ptr stops before the end, " 12" fails
    // because from_chars skips no spaces, and a value too large for int fails through ec.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    if (value < lo || value > hi) return std::nullopt;
    return value;
}

std::optional<float> ReadFloat(const std::string& text, float lo, float hi) {
    float value = 0.0f;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    // from_chars can read "inf" and "nan". isfinite rejects them, and a NaN would otherwise pass,
    // since it compares false against both bounds.
    if (!std::isfinite(value) || value < lo || value > hi) return std::nullopt;
    return value;
}

std::optional<bool> ReadBool(const std::string& text) {
    // Matching is case-sensitive: "True" or "ON" is a problem, not a value.
    if (text == "true" || text == "1" || text == "yes" || text == "on") return true;
    if (text == "false" || text == "0" || text == "no" || text == "off") return false;
    return std::nullopt;
}

// Reads one `key=value` line into settings; the problem with it otherwise.
std::optional<std::string> ReadLine(const std::string& line, Settings& settings) {
    // The split is at the first '=', so a value may itself hold '='.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return std::string("not a key=value line");
    const std::string key = Trimmed(line.substr(0, equals));
    // rawValue keeps its spaces for paths and device names; the other keys read the trimmed value.
    const std::string rawValue = line.substr(equals + 1);
    const std::string value = Trimmed(rawValue);
    if (key.empty()) return std::string("no key before '='");

    // Paths and device names are taken as they are, spaces and all.
    if (key == kRecentKey) {
        if (rawValue.empty()) return std::string("recent needs a path");
        if (rawValue.find('\0') != std::string::npos) return std::string("a recent path holds a NUL byte");
        auto& list = settings.recentFiles;
        // Duplicates and entries beyond kMaxRecentFiles are dropped without a problem. Since the
        // file lists the newest first, the newest are the ones kept.
        if (list.size() < kMaxRecentFiles && std::find(list.begin(), list.end(), rawValue) == list.end()) {
            list.push_back(rawValue);
        }
        return std::nullopt;
    }
    if (key == kAudioDeviceKey) {
        // An empty audio device is accepted, unlike an empty midi_input.
        if (rawValue.find('\0') != std::string::npos) return std::string("the audio device holds a NUL byte");
        settings.audioDevice = rawValue;
        return std::nullopt;
    }
    if (key == kMidiInputKey) {
        if (rawValue.empty() || rawValue.find('\0') != std::string::npos) {
            return std::string("midi_input must be none, all or a device's name");
        }
        settings.midiInput = rawValue;
        return std::nullopt;
    }
    if (key == kSoundKey) {
        const std::optional<SoundMode> mode = SoundModeFromId(value);
        if (!mode) return std::string(kSoundKey) + " must be linear, clean, a500 or a1200";
        settings.soundMode = *mode;
        return std::nullopt;
    }
    if (key == kAudioSystemKey) {
        const std::optional<AudioSystem> system = AudioSystemFromId(value);
        if (!system) return std::string(kAudioSystemKey) + " must be auto, pulse, alsa or jack";
        settings.audioSystem = *system;
        return std::nullopt;
    }
    if (key == kAudioRateKey) {
        // The bounds come from the first and last of kAudioRates, and IsAudioRate must accept the
        // value too. A whole number inside the bounds can still be refused.
        const std::optional<int> rate = ReadInt(value, kAudioRates.front(), kAudioRates.back());
        if (!rate || !IsAudioRate(*rate)) return std::string(kAudioRateKey) + " must be 44100, 48000 or 96000";
        settings.audioRate = *rate;
        return std::nullopt;
    }
    if (key == kJackTransportKey) {
        const std::optional<JackTransportMode> mode = JackTransportModeFromId(value);
        if (!mode) return std::string(kJackTransportKey) + " must be off, follow or lead";
        settings.jackTransport = *mode;
        return std::nullopt;
    }
    if (key == kKeyLayoutKey) {
        const std::optional<KeyLayout> layout = KeyLayoutFromId(value);
        if (!layout) return std::string(kKeyLayoutKey) + " must be orvane or ft2";
        settings.keyLayout = *layout;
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
    // A bad value returns its problem before the field is set, so the field keeps its default. The
    // first table entry with the key's name wins.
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

// The lines of a settings file by key (the recent files left out), and its
// recent files in order.
struct SettingLines {
    std::map<std::string, std::string> values;
    std::vector<std::string> recent;
};

// Formats and then splits again, so MergeSettings compares exactly the text that would be saved.
// Header comments and lines without '=' are skipped, and emplace keeps the first value of a
// repeated key.
SettingLines LinesOf(const Settings& settings) {
    SettingLines lines;
    const std::string text = FormatSettings(settings);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        if (key == kRecentKey) {
            lines.recent.push_back(line.substr(equals + 1));
        } else {
            lines.values.emplace(key, line.substr(equals + 1));
        }
    }
    return lines;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The files at the head of `mine` that this run opened since `base`: opening
// a file puts it first, so `mine` is those, then what is left of `base` (less
// the files it let go of).
std::vector<std::string> OpenedSince(const std::vector<std::string>& mine, const std::vector<std::string>& base) {
    // Tries split points from the shortest head upward. `rest` is the base paths that are still in
    // `mine` but not in the head, in base order. The first head after which `mine` continues
    // exactly as the start of `rest` is returned. For example, with base [a,b,c] and mine [d,a,c],
    // opened=0 fails (3 paths against rest [a,c]), and opened=1 gives head [d] and rest [a,c],
    // which match, so [d] is returned. With no match, all of `mine` counts as opened.
    for (size_t opened = 0; opened < mine.size(); ++opened) {
        const std::vector<std::string> head(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(opened));
        std::vector<std::string> rest;
        for (const std::string& path : base) {
            if (!Contains(head, path) && Contains(mine, path)) rest.push_back(path);
        }
        if (mine.size() - opened <= rest.size() &&
            std::equal(mine.begin() + static_cast<std::ptrdiff_t>(opened), mine.end(), rest.begin())) {
            return head;
        }
    }
    return mine;
}

}  // namespace

// XDG_CONFIG_HOME is used only when it is an absolute path; otherwise HOME/.config is used. The
// empty result, when neither applies, is what LoadSettings and SaveSettings report as "no folder".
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
    // Some editors begin a UTF-8 file with a byte-order mark.
    const size_t first = text.rfind(kByteOrderMark, 0) == 0 ? std::strlen(kByteOrderMark) : 0;
    for (size_t start = first; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Files with CRLF line ends lose their trailing '\r' here before any check.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = Trimmed(line);
        // Trimming is only used to spot blank and comment lines, so an indented '#' line is
        // skipped too. ReadLine gets the untrimmed line so raw values keep their spaces.
        if (trimmed.empty() || trimmed[0] == '#') continue;
        if (const std::optional<std::string> problem = ReadLine(line, settings)) {
            // Line numbers count from 1 and include blank and comment lines, so they match the
            // file as it reads in an editor.
            problems.push_back("line " + std::to_string(lineNumber) + ": " + *problem);
        }
    }
    return settings;
}

std::string FormatSettings(const Settings& settings) {
    // The header starts with '#', so ParseSettings skips it.
    std::string text = "# Orvane's settings: key=value lines; recent=PATH lines, newest first.\n";
    auto line = [&text](const std::string& key, const std::string& value) { text += key + "=" + value + "\n"; };
    for (const IntKey& k : kIntKeys) line(k.name, std::to_string(settings.*k.field));
    // A device name that holds a newline is left out, not split over two lines, and reading the
    // file then leaves the default.
    if (settings.audioDevice.find('\n') == std::string::npos) line(kAudioDeviceKey, settings.audioDevice);
    if (settings.inputDevice.find('\n') == std::string::npos) line(kInputDeviceKey, settings.inputDevice);
    line("master_volume", NumberText(settings.masterVolume));
    line("stereo_separation", NumberText(settings.stereoSeparation));
    line("filter_cutoff", NumberText(settings.filterCutoffHz));
    line(kSoundKey, std::string(SoundModeId(settings.soundMode)));
    line(kAudioSystemKey, std::string(AudioSystemId(settings.audioSystem)));
    line(kAudioRateKey, std::to_string(settings.audioRate));
    line(kKeyLayoutKey, KeyLayoutId(settings.keyLayout));
    line(kJackTransportKey, std::string(JackTransportModeId(settings.jackTransport)));
    for (const BoolKey& k : kBoolKeys) line(k.name, settings.*k.field ? "true" : "false");
    // The UI scale is optional and is written only when it is set.
    if (settings.uiScale) line(kUiScaleKey, NumberText(*settings.uiScale));
    if (settings.midiInput.find('\n') == std::string::npos) line(kMidiInputKey, settings.midiInput);
    size_t written = 0;
    for (const std::string& path : settings.recentFiles) {
        // Empty paths and paths holding a newline, CR or NUL are skipped without being counted.
        // The string is built with length 3 so the NUL is in the set; a plain literal would end at
        // it.
        if (path.empty() || path.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) continue;
        // The post-increment compares the count before this path, so at most kMaxRecentFiles lines
        // are written.
        if (written++ == kMaxRecentFiles) break;
        line(kRecentKey, path);
    }
    return text;
}

Settings MergeSettings(const Settings& mine, const Settings& base, const Settings& onDisk) {
    const SettingLines mineLines = LinesOf(mine);
    const SettingLines baseLines = LinesOf(base);
    const SettingLines diskLines = LinesOf(onDisk);
    // Starting from the disk's values keeps settings that another run saved since `base`.
    std::map<std::string, std::string> merged = diskLines.values;
    // A setting this run changed, set or took away (the UI scale can be
    // absent) is this run's.
    auto valueIn = [](const SettingLines& lines, const std::string& key) -> std::optional<std::string> {
        const auto it = lines.values.find(key);
        if (it == lines.values.end()) return std::nullopt;
        return it->second;
    };
    // Keys come from both mine and base, so a key that exists in only one of them is still seen. A
    // key listed twice is handled the same way both times.
    std::vector<std::string> keys;
    for (const auto& [key, value] : mineLines.values) keys.push_back(key);
    for (const auto& [key, value] : baseLines.values) keys.push_back(key);
    for (const std::string& key : keys) {
        const std::optional<std::string> now = valueIn(mineLines, key);
        // A key this run left as it was in base takes the disk's value. For example, with base
        // octave=4 and disk octave=5, mine 4 gives 5 and mine 3 gives 3. A key in base but absent
        // from mine is erased.
        if (now == valueIn(baseLines, key)) continue;
        if (now) {
            merged[key] = *now;
        } else {
            merged.erase(key);
        }
    }

    // The files this run opened come first. The disk's list follows in its own order, without
    // duplicates and without the files this run let go of (in base but no longer in mine).
    std::vector<std::string> recent = OpenedSince(mineLines.recent, baseLines.recent);
    for (const std::string& path : diskLines.recent) {
        const bool letGo = Contains(baseLines.recent, path) && !Contains(mineLines.recent, path);
        if (!letGo && !Contains(recent, path)) recent.push_back(path);
    }

    // The map writes keys in sorted order, which parsing does not mind. Parsing the text again
    // checks every range once more, and its problems are dropped.
    std::string text;
    for (const auto& [key, value] : merged) text += key + "=" + value + "\n";
    for (const std::string& path : recent) text += std::string(kRecentKey) + "=" + path + "\n";
    std::vector<std::string> problems;
    return ParseSettings(text, problems);
}

std::optional<Settings> ReadSettingsFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    // Gives nullopt for no path or an unreadable file; problems in the text are ignored and the
    // readable lines kept.
    if (path.empty() || !fileio::ReadWholeFile(path, bytes, kMaxFileSize)) return std::nullopt;
    std::vector<std::string> problems;
    return ParseSettings(std::string(bytes.begin(), bytes.end()), problems);
}

Settings LoadSettings(const std::string& path, std::string& message) {
    message.clear();
    if (path.empty()) {
        message = "No folder for the settings (neither XDG_CONFIG_HOME nor HOME is set): the defaults are used.";
        return {};
    }
    std::vector<uint8_t> bytes;
    if (!fileio::ReadWholeFile(path, bytes, kMaxFileSize)) {
        // The system error of the failed read picks the message: a missing file gets its own text,
        // and a reason of 0 is left out of the generic one.
        const int reason = fileio::LastSystemError();
        if (reason == ENOENT) {
            message = "No settings file yet (" + path + "): the defaults are used.";
        } else if (reason == EFBIG) {
            message = "The settings file " + path + " is too large to be one: the defaults are used.";
        } else {
            message = "Cannot read the settings file " + path + (reason != 0 ? ": " + fileio::ReasonText(reason) : "") +
                      ": the defaults are used.";
        }
        return {};
    }
    std::vector<std::string> problems;
    Settings settings = ParseSettings(std::string(bytes.begin(), bytes.end()), problems);
    if (!problems.empty()) {
        message = "Some settings in " + path + " could not be read (";
        // At most kProblemsNamed problems are named and the rest are counted, so five problems
        // give three named and "; 2 more".
        for (size_t i = 0; i < problems.size() && i < kProblemsNamed; ++i) message += (i > 0 ? "; " : "") + problems[i];
        if (problems.size() > kProblemsNamed) {
            message += "; " + std::to_string(problems.size() - kProblemsNamed) + " more";
        }
        message += "): their defaults are used.";
    }
    // Only the unreadable lines fall back to their defaults; every other line read is kept.
    return settings;
}

bool SaveSettings(const Settings& settings, const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "No folder for the settings (neither XDG_CONFIG_HOME nor HOME is set)";
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // The parent folder is made first. A bare file name has an empty parent and is skipped, and ec
    // is set only by create_directories.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "Cannot make the folder " + folder.string() + ": " + ec.message();
        return false;
    }
    const std::string text = FormatSettings(settings);
    return fileio::SaveFile(path, text.data(), text.size(), "Error writing the settings file " + path, error);
}

}  // namespace settingsfile
