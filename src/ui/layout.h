#pragma once
// The panel arrangement of the main window, from the table of panels
// (panel_table.h: each panel's column, order and height), between the menu bar and the
// status bar, with the "Pattern editor" on the right taking the space left.
// Wide (kWideLayoutEms font heights and more): a left column ("Sample
// editor" above, "Song info" and "Transpose" below) and a middle column
// ("Order list" above "Playback"). Narrower: one side column ("Sample
// editor", "Order list" and "Playback" share it; "Song info" and
// "Transpose" folded to their title bars at its foot). "Playback" and
// "Transpose" are as high as their controls where there is room. A closed
// panel's space goes to the others of its column, and a column with none
// open gives its width to the pattern editor. The user may move and resize
// panels; the arrangement is applied again when the main window changes
// size, a panel is opened or closed, or on RequestLayoutReset().

#include <map>
#include <string>
#include <vector>

#include <imgui.h>

constexpr float kStatusBarHeight = 26.0f;  // at a UI scale of 1
// The narrowest main window, in font heights, that has two side columns.
constexpr float kWideLayoutEms = 64.0f;

// Which of the arranged panels are open, by their place in the table of
// panels (panel_table.h); a panel past the end is.
using PanelsShown = std::vector<bool>;

// When the arrangement was last applied, and to which panels since.
struct LayoutState {
    int generation = 0;  // moves on whenever the arrangement is to be applied again
    bool resetRequested = false;
    ImVec2 lastWorkSize{-1.0f, -1.0f};
    ImVec2 lastWorkPos{-1.0f, -1.0f};
    int checkedFrame = -1;
    std::map<std::string, int> placedGeneration;  // by panel title
    float statusBarHeight = kStatusBarHeight;     // at the UI scale drawn
    PanelsShown shown;
};

// The panels open this frame; a change applies the arrangement again.
void SetPanelsShown(LayoutState& layout, const PanelsShown& shown);

// Call right before ImGui::Begin of a panel: places it when the arrangement
// is (re)applied and leaves the user's placement alone otherwise.
void SetNextPanelPlacement(LayoutState& layout, const char* title);
void RequestLayoutReset(LayoutState& layout);

// The arrangement drawn at another UI scale: the status bar's height
// follows it, and the panels are placed anew.
void SetLayoutScale(LayoutState& layout, float uiScale);

// The panel's rectangle in the arrangement for the current main viewport,
// above a status bar of the given height.
struct PanelRect {
    ImVec2 pos;
    ImVec2 size;
};
// `folded`, when given, says whether the panel is placed folded to its
// title bar.
bool LayoutRectFor(const char* title, float statusBarHeight, const PanelsShown& shown, PanelRect& out,
                   bool* folded = nullptr);
