#pragma once
// The program's keys in words, from the one table of commands (commands.h):
// the Info > "Keys" window and the pattern editor's key hint show it.

#include <string>
#include <string_view>

#include "ui/keys/commands.h"

// Draws every command as a list under its group's heading (in a window or a
// tooltip): its keys in force, what it does, and its id (keys.ini's name);
// with `wrap`, the descriptions wrap to the width there is (a window
// narrower than the list).
void DrawKeyList(bool wrap = false);

// The widest line of the list and its number of lines (headings included),
// for sizing a window to it.
struct KeyListSize {
    float width = 0.0f;
    int lines = 0;
};
KeyListSize MeasureKeyList();

// The pattern editor's one-line hint from the keys in force ("Z..M Q..U
// notes | Shift+Space edit | F5/F6/F7 play | F8 stop | all keys: Info >
// Keys"); the full list is in Info > "Keys".
const char* PatternKeyHint();

// "text (F5)" with the command's first key in force, or the text alone when
// it has none: for tooltips that name a key.
std::string WithKey(std::string_view text, Command command);
