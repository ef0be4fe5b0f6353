// How the mixer turns the voices into sound: its interpolation and the
// filters after it.
#pragma once

#include <array>
#include <optional>
#include <string_view>

enum class SoundMode {
    kLinear,     // linear interpolation; E0x is a one-pole low-pass at the chosen cutoff
    kClean,      // 4-point cubic interpolation with volume changes ramped over a few milliseconds
    kAmiga500,   // Paula's sample-and-hold steps, band-limited, with the A500's output and LED filters
    kAmiga1200,  // the same with the A1200's output filter
};

inline constexpr SoundMode kDefaultSoundMode = SoundMode::kLinear;

struct SoundModeName {
    SoundMode mode;
    std::string_view id;     // in the settings file and on the command line
    std::string_view label;  // in the Settings panel
};

inline constexpr std::array<SoundModeName, 4> kSoundModeNames = {{
    {SoundMode::kLinear, "linear", "Linear"},
    {SoundMode::kClean, "clean", "Clean"},
    {SoundMode::kAmiga500, "a500", "Amiga 500"},
    {SoundMode::kAmiga1200, "a1200", "Amiga 1200"},
}};

inline constexpr std::string_view SoundModeId(SoundMode mode) {
    for (const SoundModeName& n : kSoundModeNames) {
        if (n.mode == mode) return n.id;
    }
    return kSoundModeNames[0].id;
}

inline constexpr std::string_view SoundModeLabel(SoundMode mode) {
    for (const SoundModeName& n : kSoundModeNames) {
        if (n.mode == mode) return n.label;
    }
    return kSoundModeNames[0].label;
}

inline constexpr std::optional<SoundMode> SoundModeFromId(std::string_view id) {
    for (const SoundModeName& n : kSoundModeNames) {
        if (n.id == id) return n.mode;
    }
    return std::nullopt;
}

inline constexpr bool IsAmigaMode(SoundMode mode) {
    return mode == SoundMode::kAmiga500 || mode == SoundMode::kAmiga1200;
}
