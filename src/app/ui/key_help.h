#pragma once
// The program's keys in words, listed once: the Info > "Keys" window and the
// pattern editor's key hint show this list.

#include <span>

struct KeyHelp {
    const char* keys;
    const char* action;
};

struct KeyHelpGroup {
    const char* title;
    std::span<const KeyHelp> keys;
};

// The groups in the order the Keys window shows them.
std::span<const KeyHelpGroup> KeyHelpGroups();

// Draws every group as a titled two-column list (in a window or a tooltip).
void DrawKeyList();

// The pattern editor's one-line hint; the full list is in Info > "Keys".
inline constexpr const char* kPatternKeyHint =
    "Z..M Q..U notes | Esc edit | F5/F6/F7 play | F8 stop | all keys: Info > Keys";
