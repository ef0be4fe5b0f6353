#pragma once
// How the audio output is opened: the sound system, its device, the rate,
// the buffer and the sample format, as the Settings window and the settings
// file hold them.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class AudioSystem : uint8_t { kAutomatic, kPulseAudio, kAlsa, kJack };

struct AudioSystemName {
    AudioSystem system;
    std::string_view id;     // in the settings file and on the command line
    std::string_view label;  // in the Settings window
};

inline constexpr std::array<AudioSystemName, 4> kAudioSystemNames = {{
    {AudioSystem::kAutomatic, "auto", "Automatic"},
    {AudioSystem::kPulseAudio, "pulse", "PulseAudio"},
    {AudioSystem::kAlsa, "alsa", "ALSA"},
    {AudioSystem::kJack, "jack", "JACK"},
}};

inline std::optional<AudioSystem> AudioSystemFromId(std::string_view id) {
    for (const AudioSystemName& name : kAudioSystemNames) {
        if (name.id == id) return name.system;
    }
    return std::nullopt;
}

inline std::string_view AudioSystemId(AudioSystem system) { return kAudioSystemNames[static_cast<size_t>(system)].id; }

inline std::string_view AudioSystemLabel(AudioSystem system) {
    return kAudioSystemNames[static_cast<size_t>(system)].label;
}

// JACK's transport (Settings > Audio "JACK transport", the settings file's
// jack_transport): Orvane plays apart from it; follows it (plays where its
// frame is in the song while it rolls, stops when it stops, and its own play
// keys start, stop and move it); or follows it and leads its timebase (bar,
// beat, tick and BPM from the song, for the other clients). Only a JACK
// output has a transport.
enum class JackTransportMode : uint8_t { kOff, kFollow, kLead };

struct JackTransportName {
    JackTransportMode mode;
    std::string_view id;     // in the settings file
    std::string_view label;  // in the Settings window
};

inline constexpr std::array<JackTransportName, 3> kJackTransportNames = {{
    {JackTransportMode::kOff, "off", "Off"},
    {JackTransportMode::kFollow, "follow", "Follow"},
    {JackTransportMode::kLead, "lead", "Lead (timebase master)"},
}};

inline std::optional<JackTransportMode> JackTransportModeFromId(std::string_view id) {
    for (const JackTransportName& name : kJackTransportNames) {
        if (name.id == id) return name.mode;
    }
    return std::nullopt;
}

inline std::string_view JackTransportModeId(JackTransportMode mode) {
    return kJackTransportNames[static_cast<size_t>(mode)].id;
}

inline std::string_view JackTransportModeLabel(JackTransportMode mode) {
    return kJackTransportNames[static_cast<size_t>(mode)].label;
}

// The rates offered (JACK plays at its server's, whatever is chosen).
inline constexpr std::array<int, 3> kAudioRates = {44100, 48000, 96000};
inline constexpr int kDefaultAudioRate = 44100;
// Frames the output asks for at a time.
inline constexpr std::array<int, 8> kBufferSizes = {64, 128, 256, 512, 1024, 2048, 4096, 8192};
inline constexpr int kMinBufferFrames = 16;
inline constexpr int kMaxBufferFrames = 8192;
inline constexpr int kDefaultBufferFrames = 2048;

inline bool IsAudioRate(int rate) {
    return std::ranges::any_of(kAudioRates, [rate](int r) { return r == rate; });
}

struct AudioConfig {
    AudioSystem system = AudioSystem::kAutomatic;
    std::string device;  // by name; empty: the system's default
    int sampleRate = kDefaultAudioRate;
    int bufferFrames = kDefaultBufferFrames;
    bool floatOutput = true;  // 32-bit float samples where the device takes them, else 16-bit
    bool connectJack = true;  // JACK: the outputs connected to the system's playback ports

    bool operator==(const AudioConfig&) const = default;
};

// The buffer's length in milliseconds at `rate`.
inline double BufferMilliseconds(int frames, int rate) {
    return rate > 0 ? 1000.0 * static_cast<double>(frames) / static_cast<double>(rate) : 0.0;
}
