#pragma once
// The top strip (top_strip.cpp): the groups of the song's state the layout
// model placed in the menu bar's free room, and those on the strip's own
// lines below it.

#include "app/app_state.h"
#include "ui/layout/screen_layout.h"
#include "ui/ui_state.h"

// Inside the main menu bar, after the menus.
void DrawTopStripInMenuBar(AppState& state, UiState& ui);
// The strip's own lines, as a region of the screen.
void DrawTopStrip(AppState& state, UiState& ui);

// The window a group of the strip is drawn in this frame: the main menu
// bar's or the strip's own; its items' IDs are under the group's number.
const char* StripGroupWindow(const LayoutState& layout, screenlayout::StripGroup group);
