// The limits of the MOD format that the song model keeps to.
#pragma once

#include <cstdint>

inline constexpr int kSampleSlots = 31;     // instruments of a song
inline constexpr int kRowsPerPattern = 64;  // rows of a pattern in a MOD file, and of a new pattern
inline constexpr int kMaxOrders = 128;      // entries of the order list

// Note numbers: 0 is no note, kLowestNote..kHighestNote the notes C-0..B-7,
// kNoteOff (song.h) the note-off value.
inline constexpr int kLowestNote = 1;
inline constexpr int kHighestNote = 96;
inline constexpr int kNotesPerOctave = 12;
inline constexpr int kHighestOctave = (kHighestNote - kLowestNote) / kNotesPerOctave;  // octaves 0..7

inline constexpr int kMaxVolume = 64;  // sample and channel volume 0..64
inline constexpr int kMinFinetune = -8;
inline constexpr int kMaxFinetune = 7;  // eighths of a semitone

// A sample header stores the length in 16-bit words of two frames.
inline constexpr uint32_t kMaxSampleFrames = 2u * 0xFFFFu;
inline constexpr int kSampleNameLength = 22;  // bytes of a sample name
inline constexpr int kSongTitleLength = 20;   // bytes of the song's title
