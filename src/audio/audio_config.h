#pragma once
// How the audio output is opened: the sound system, its device, the rate,
// the buffer and the sample format, as the Settings window and the settings
// file hold them.

#include <algorithm>
#include <array>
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
