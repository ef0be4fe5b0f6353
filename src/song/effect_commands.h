// The effect commands of a cell, named once: the engine plays them and the
// effects reference lists them from here.
#pragma once

#include <cstdint>

// The effect digit of a cell (Cell::effect).
enum class EffectCommand : uint8_t {
    kArpeggio = 0x0,
    kPortaUp = 0x1,
    kPortaDown = 0x2,
    kTonePorta = 0x3,
    kVibrato = 0x4,
    kTonePortaVolumeSlide = 0x5,
    kVibratoVolumeSlide = 0x6,
    kTremolo = 0x7,
    kSetPanning = 0x8,
    kSampleOffset = 0x9,
    kVolumeSlide = 0xA,
    kPositionJump = 0xB,
    kSetVolume = 0xC,
    kPatternBreak = 0xD,
    kExtended = 0xE,
    kSetSpeed = 0xF,
};

// The commands of effect E, chosen by the parameter's high nibble.
enum class ExtendedCommand : uint8_t {
    kFilter = 0x0,
    kFineSlideUp = 0x1,
    kFineSlideDown = 0x2,
    kGlissando = 0x3,
    kVibratoWaveform = 0x4,
    kFinetune = 0x5,
    kPatternLoop = 0x6,
    kTremoloWaveform = 0x7,
    kUnused8 = 0x8,  // not played: players disagree on it
    kRetrigger = 0x9,
    kFineVolumeUp = 0xA,
    kFineVolumeDown = 0xB,
    kNoteCut = 0xC,
    kNoteDelay = 0xD,
    kPatternDelay = 0xE,
    kInvertLoop = 0xF,  // not played: it rewrites sample data while playing
};

inline constexpr EffectCommand EffectOf(uint8_t effect) { return static_cast<EffectCommand>(effect & 0x0F); }
inline constexpr ExtendedCommand ExtendedOf(uint8_t param) { return static_cast<ExtendedCommand>(param >> 4); }

// One line of the effects reference: what the user reads in the effect column.
struct EffectDescription {
    const char* code;
    const char* name;
    const char* description;
};

// Every command the engine plays, in the order of the effect column's digits.
inline constexpr EffectDescription kEffectDescriptions[] = {
    {"0xy", "Arpeggio", "Cycles base/+x/+y semitones every tick"},
    {"1xx", "Porta up", "Slides pitch up by xx per tick; 00 does nothing"},
    {"2xx", "Porta down", "Slides pitch down by xx per tick; 00 does nothing"},
    {"3xx", "Tone porta", "Slides toward the given note at speed xx"},
    {"4xy", "Vibrato", "Pitch LFO: x=speed, y=depth"},
    {"5xy", "Tone porta + Volslide", "Combines 3xx (remembered speed) with Axy"},
    {"6xy", "Vibrato + Volslide", "Continues 4xy (its speed and depth) with Axy"},
    {"7xy", "Tremolo", "Volume LFO: x=speed, y=depth"},
    {"8xx", "Set panning",
     "00=left .. FF=right (not part of the classic Amiga player's effect set, but widely supported)"},
    {"9xx", "Sample offset", "Starts the note at offset xx*256 samples (00: the last offset)"},
    {"Axy", "Volume slide", "x=up amount, y=down amount per tick; 00 does nothing"},
    {"Bxx", "Position jump", "Jump to order position xx"},
    {"Cxx", "Set volume", "Sets channel volume 00..40 (0..64)"},
    {"Dxx", "Pattern break", "Jump to next pattern, row xx (BCD: tens/units)"},
    {"E0x", "Set filter", "0=filter on, 1=filter off (global, approximated)"},
    {"E1x", "Fine porta up", "One-time pitch slide up by x"},
    {"E2x", "Fine porta down", "One-time pitch slide down by x"},
    {"E3x", "Glissando control", "0=smooth slide, 1=snap to semitones"},
    {"E4x", "Vibrato waveform", "x&3: 0=sine 1=ramp down 2=square; x&4=no retrig"},
    {"E5x", "Set finetune", "Finetune (-8..7) for this row's note and the next ones"},
    {"E6x", "Pattern loop", "0=set loop point, 1-F=loop back x times"},
    {"E7x", "Tremolo waveform", "Same encoding as E4x, for tremolo"},
    {"E9x", "Retrigger note", "Retriggers the sample every x ticks"},
    {"EAx", "Fine volslide up", "One-time volume increase by x"},
    {"EBx", "Fine volslide down", "One-time volume decrease by x"},
    {"ECx", "Note cut", "Silences the channel at tick x"},
    {"EDx", "Note delay", "Delays the note trigger until tick x"},
    {"EEx", "Pattern delay", "Holds the current row for x extra tick-groups"},
    {"Fxx", "Set speed/tempo", "xx<20 (hex): ticks/row. xx>=20: BPM"},
};
