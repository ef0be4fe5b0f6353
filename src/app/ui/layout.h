#pragma once
// The fixed panel arrangement of the main window: a left column (0.24 of the
// width; "Sample editor" above, "Song info" and "Transpose" below), a middle
// column (0.263 of the rest; "Order list" above "Playback") and the "Pattern
// editor" on the right, between the menu bar and the status bar. "Playback"
// and "Transpose" are as high as their controls where there is room, so the
// transport needs no scrolling at 1280x720. The user may
// move and resize panels; the arrangement is applied again when the main
// window changes size or on RequestLayoutReset().

#include <map>
#include <string>

#include <imgui.h>

constexpr float kStatusBarHeight = 26.0f;  // at a UI scale of 1

// When the arrangement was last applied, and to which panels since.
struct LayoutState {
    int generation = 0;  // moves on whenever the arrangement is to be applied again
    bool resetRequested = false;
    ImVec2 lastWorkSize{-1.0f, -1.0f};
    ImVec2 lastWorkPos{-1.0f, -1.0f};
    int checkedFrame = -1;
    std::map<std::string, int> placedGeneration;  // by panel title
    float statusBarHeight = kStatusBarHeight;     // at the UI scale drawn
};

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
bool LayoutRectFor(const char* title, float statusBarHeight, PanelRect& out);
