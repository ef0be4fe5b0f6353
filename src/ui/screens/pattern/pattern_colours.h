#pragma once
// The pattern grid's colours in each colour theme: each field of a cell in
// its own colour, so notes, instruments, effect commands and their values
// read apart at a glance, the highlighted rows, and the marked block: a
// ground far from every row's, and a line around it, so the block shows as
// well on highlighted rows as on the others; the cursor's row as a bar
// across the channels, as trackers draw their edit line.

#include <imgui.h>

#include "app/app_state.h"

struct PatternColours {
    ImU32 note;
    ImU32 instrument;
    ImU32 effect;     // the effect command
    ImU32 param;      // its value
    ImU32 empty;      // the dots of an empty field
    ImU32 beatRow;    // every ViewState::rowHighlight rows
    ImU32 barRow;     // every ViewState::rowHighlightStrong rows
    ImU32 selection;  // the marked block's cells
    ImU32 frame;      // the line around the block
    ImU32 cursorRow;  // the cursor's row, across every channel
};

inline PatternColours PatternColoursFor(ColorTheme theme) {
    switch (theme) {
        case ColorTheme::ClassicBlue:
            return PatternColours{IM_COL32(235, 240, 255, 255), IM_COL32(120, 220, 255, 255),
                                  IM_COL32(255, 200, 110, 255), IM_COL32(255, 235, 170, 255),
                                  IM_COL32(90, 110, 160, 255),  IM_COL32(22, 36, 72, 255),
                                  IM_COL32(34, 56, 110, 255),   IM_COL32(24, 112, 128, 255),
                                  IM_COL32(130, 235, 245, 255), IM_COL32(64, 52, 124, 255)};
        case ColorTheme::HighContrast:
            return PatternColours{IM_COL32(255, 255, 255, 255), IM_COL32(0, 255, 255, 255),
                                  IM_COL32(255, 220, 0, 255),   IM_COL32(255, 160, 255, 255),
                                  IM_COL32(150, 150, 150, 255), IM_COL32(38, 38, 38, 255),
                                  IM_COL32(70, 70, 70, 255),    IM_COL32(0, 70, 160, 255),
                                  IM_COL32(255, 255, 255, 255), IM_COL32(96, 40, 120, 255)};
        case ColorTheme::Dark: break;
    }
    return PatternColours{IM_COL32(230, 230, 230, 255), IM_COL32(110, 190, 255, 255), IM_COL32(240, 170, 90, 255),
                          IM_COL32(230, 215, 140, 255), IM_COL32(95, 95, 105, 255),   IM_COL32(40, 40, 48, 255),
                          IM_COL32(58, 58, 72, 255),    IM_COL32(38, 78, 150, 255),   IM_COL32(140, 180, 255, 255),
                          IM_COL32(66, 50, 100, 255)};
}
