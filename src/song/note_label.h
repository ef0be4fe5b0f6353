// Tracker notation for note numbers: 1 is "C-0", 13 "C-1", 96 "B-7".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Writes the label of a non-zero note (at most 4 characters) into out.
inline void NoteLabel(uint8_t note, char out[5]) {
    static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    std::snprintf(out, 5, "%s%d", names[(note - 1) % 12], (note - 1) / 12);
}

// The label of a non-zero note as a string ("A#7").
inline std::string NoteText(int note) {
    char label[5];
    NoteLabel(static_cast<uint8_t>(note), label);
    return label;
}
