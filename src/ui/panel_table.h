#pragma once
// The panels arranged in the main window, once each: a panel is one entry
// here. The frame draws them in this order, the Window menu lists them, the
// layout places them by their entries, and the settings keep whether each
// is shown under its key (the key must be the settings file's, which a test
// checks).

#include <span>

#include "app/app_state.h"
#include "ui/ui_state.h"

// Where a panel goes in the arrangement (layout.h).
enum class PanelColumn {
    Left,    // the left column of the wide arrangement
    Middle,  // the middle one
    Main,    // the rest of the window: the pattern editor
};

struct PanelPlace {
    PanelColumn column = PanelColumn::Main;
    int order = 0;  // from the top of its column
    // Rows of controls it is as high as (no more than maxShare of its
    // column), or 0: it shares the rest of its column by `weight`.
    float rows = 0.0f;
    float maxShare = 1.0f;
    float weight = 1.0f;
    // Folded to its title bar in the narrow arrangement's one side column.
    bool foldedWhenNarrow = false;
};

struct PanelEntry {
    const char* title;        // the window's title and its Window menu item
    const char* settingsKey;  // whether it is shown, in the settings file
    bool ViewState::*shown;
    void (*draw)(AppState&, UiState&);
    PanelPlace place;
};

// In the order the frame draws them (later ones on top).
std::span<const PanelEntry> Panels();
// The entry of this title, or null.
const PanelEntry* FindPanel(const char* title);
