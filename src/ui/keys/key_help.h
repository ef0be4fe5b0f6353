#pragma once
// The program's keys in words, from the one table of commands (commands.h):
// the Info > "Keys" window and the pattern editor's key hint show it.

// Draws every command as a two-column list under its group's heading (in a
// window or a tooltip); with `wrap`, the descriptions wrap to the width
// there is (a window narrower than the list).
void DrawKeyList(bool wrap = false);

// The widest line of the list and its number of lines (headings included),
// for sizing a window to it.
struct KeyListSize {
    float width = 0.0f;
    int lines = 0;
};
KeyListSize MeasureKeyList();

// The pattern editor's one-line hint; the full list is in Info > "Keys".
inline constexpr const char* kPatternKeyHint =
    "Z..M Q..U notes | Esc edit | F5/F6/F7 play | F8 stop | all keys: Info > Keys";
