#pragma once
// The parts of the screen the user may show or hide, once each: the Window
// menu lists them, the frame draws them (a region only where the layout
// has room for it) and the settings keep whether each is shown under its
// key (the key must be the settings file's, which a test checks).

#include <span>

#include "app/app_state.h"
#include "ui/ui_state.h"

struct PanelEntry {
    const char* title;        // the window's title and its Window menu item
    const char* settingsKey;  // whether it is shown, in the settings file
    bool ViewState::*shown;
    void (*draw)(AppState&, UiState&);
};

// In the order the frame draws them (later ones on top).
std::span<const PanelEntry> Panels();
// The entry of this title, or null.
const PanelEntry* FindPanel(const char* title);
