#pragma once
// The settings kept between runs, in $XDG_CONFIG_HOME/orvane/settings.ini
// (~/.config/orvane/settings.ini when XDG_CONFIG_HOME is not set): plain
// text, one `key=value` a line, the recent files as `recent=PATH` lines,
// newest first. Lines starting with '#' and empty lines are skipped, unknown
// keys ignored; a value that cannot be read keeps its default; a UTF-8
// byte-order mark at the start is skipped. The file is written as a whole
// through the temporary-file-and-rename of every save. Several runs of the
// program share it: each writes the settings it changed over what the file
// holds at that moment (MergeSettings).
//
//   color_theme=0             0 Dark, 1 Classic Blue, 2 High Contrast
//   audio_system=auto         auto, pulse, alsa or jack
//   audio_device=NAME         the playback device by name; empty: the default
//                             (JACK: the client whose ports it connects to)
//   audio_rate=44100          44100, 48000 or 96000 (JACK plays at its server's)
//   audio_buffer=2048         frames per period, 16 to 8192
//   audio_float=true          float samples where the device takes them
//   jack_connect=true         JACK: outputs connected to the playback ports
//   jack_transport=off        JACK's transport: off, follow (Orvane plays
//                             where it is and moves it), or lead (follow, and
//                             lead its timebase: bar, beat, tick and BPM)
//   master_volume=1           0 to 1.5
//   stereo_separation=0.6     0 (mono) to 1 (hard left/right)
//   filter_cutoff=5000        Hz, 500 to 15000
//   sound=linear              linear, clean, a500 or a1200 (engine/sound_mode.h)
//   octave=4                  0 to 7
//   edit_step=1               0 to 16
//   show_song_info=false      and show_pattern_editor, show_order_list,
//                             show_sample_editor, show_transpose, show_playback
//   recent=PATH               up to 8 lines, newest first
//   ui_scale=1.25             0.5 to 4; absent: from the display's DPI
//   autosave_seconds=60       0 (off) to 86400
//   import_octave=3           the C a sample import plays at its own pitch: 3 or 4
//   import_channel=0          what an import takes of a stereo file: 0 the mix,
//                             1 left, 2 right
//   import_normalize=false    whether an import makes the loudest value full scale
//   window_x=100, window_y=80 the window's inside (without the window
//   window_width=1440         manager's frame) when not maximized, in screen
//   window_height=855         pixels; no width or height: the first start,
//                             the window fits the display
//   window_maximized=false
//   row_highlight=4           a highlighted pattern row every so many rows
//   row_highlight_strong=16   and a stronger one (0: none)
//   hex_row_numbers=false     row numbers 00..3F rather than 00..63
//   centre_cursor=true        the cursor's row in the middle of the pattern
//   midi_input=all            MIDI devices connected to: none, all, or one by name
//   velocity_as_volume=false  MIDI velocity written as a volume command
//   chords_over_channels=false  notes held together go to channels side by side
//   input_device=NAME         the audio input recorded from; empty: the default
//   key_layout=orvane         the keys the program starts from: orvane (its
//                             own) or ft2 (as FastTracker 2 / MilkyTracker
//                             musicians expect); keys.ini beside this file
//                             changes single commands' keys on top

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_config.h"
#include "engine/mixer.h"
#include "engine/sound_mode.h"

// The keys the program starts from (the layouts themselves are the
// interface's: ui/keys/key_bindings.h).
enum class KeyLayout { Orvane, FastTracker };
// "orvane" or "ft2", as the settings file writes it.
const char* KeyLayoutId(KeyLayout layout);
std::optional<KeyLayout> KeyLayoutFromId(const std::string& id);

namespace settingsfile {
inline constexpr int kDefaultAutosaveSeconds = 60;
inline constexpr int kMaxAutosaveSeconds = 86400;
inline constexpr float kMinUiScale = 0.5f;
inline constexpr float kMaxUiScale = 4.0f;
inline constexpr int kMaxWindowCoordinate = 65535;
inline constexpr int kMaxRowHighlight = 64;
inline constexpr const char* kDefaultMidiInput = "all";
}  // namespace settingsfile

struct Settings {
    int colorTheme = 0;
    std::string audioDevice;  // empty: the default device
    float masterVolume = kDefaultMasterVolume;
    float stereoSeparation = kDefaultStereoSeparation;
    float filterCutoffHz = kDefaultFilterCutoffHz;
    SoundMode soundMode = kDefaultSoundMode;
    int octave = 4;
    int editStep = 1;
    bool showSongInfo = false;
    bool showPatternEditor = true;
    bool showOrderList = true;
    bool showSampleEditor = true;
    bool showTranspose = false;
    bool showPlayback = true;
    std::vector<std::string> recentFiles;                         // newest first
    std::optional<float> uiScale;                                 // none: picked from the display's DPI
    int autosaveSeconds = settingsfile::kDefaultAutosaveSeconds;  // 0: no autosave
    int importOctave = 3;                                         // C-3 or C-4
    int importChannel = 0;                                        // 0 mix, 1 left, 2 right
    bool importNormalize = false;
    // The window's place; a width or height of 0: none kept.
    int windowX = 0;
    int windowY = 0;
    int windowWidth = 0;
    int windowHeight = 0;
    bool windowMaximized = false;
    int rowHighlight = 4;
    int rowHighlightStrong = 16;
    bool hexRowNumbers = false;
    bool centreCursor = true;
    std::string midiInput = settingsfile::kDefaultMidiInput;
    bool velocityAsVolume = false;
    bool chordsOverChannels = false;
    // The sample editor snaps selections and loop points to zero crossings.
    bool sampleZeroSnap = false;
    std::string inputDevice;  // empty: the default input
    AudioSystem audioSystem = AudioSystem::kAutomatic;
    int audioRate = kDefaultAudioRate;
    int audioBufferFrames = kDefaultBufferFrames;
    bool audioFloat = true;
    bool jackConnect = true;
    JackTransportMode jackTransport = JackTransportMode::kOff;
    KeyLayout keyLayout = KeyLayout::Orvane;

    bool operator==(const Settings&) const = default;
};

namespace settingsfile {

inline constexpr size_t kMaxRecentFiles = 8;

// Where the settings live, given the values of XDG_CONFIG_HOME and HOME
// (null when unset): XDG_CONFIG_HOME/orvane/settings.ini when it is an
// absolute path, else HOME/.config/orvane/settings.ini; empty when neither
// gives a folder.
std::string SettingsPathFor(const char* xdgConfigHome, const char* home);
// The same for this process's environment.
std::string SettingsPath();

// Reads settings from the text of a settings file. Each line that cannot be
// read adds a problem ("line 3: ...") and leaves its setting at the default.
Settings ParseSettings(const std::string& text, std::vector<std::string>& problems);
// The text of a settings file holding `settings` (recent paths that a line
// cannot hold, with a line break in them, are left out).
std::string FormatSettings(const Settings& settings);

// The settings to write when this run has changed `base` (the settings as
// it last read or wrote them) into `mine`, while the file may since have been
// written by another run and now hold `onDisk`: every setting this run
// changed comes from `mine`, every other one from `onDisk`. The recent files
// this run opened since `base` come first (newest first), then those of
// `onDisk`, less the ones this run let go of; at most kMaxRecentFiles.
Settings MergeSettings(const Settings& mine, const Settings& base, const Settings& onDisk);

// The settings the file at `path` holds now (what can be read of them), or
// nothing when it cannot be read at all.
std::optional<Settings> ReadSettingsFile(const std::string& path);

// Reads the settings file at `path`. Never fails: a missing, unreadable or
// damaged file gives the defaults (for a damaged one, all that could be read)
// and `message` says what happened; `message` is empty when the file was
// read whole.
Settings LoadSettings(const std::string& path, std::string& message);
// Writes the settings file at `path`, making its folder when needed. On
// failure returns false and replaces error; the old file stays as it was.
bool SaveSettings(const Settings& settings, const std::string& path, std::string& error);

}  // namespace settingsfile
