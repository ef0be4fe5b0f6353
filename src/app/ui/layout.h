#pragma once
// The fixed panel arrangement of the main window: a left column (0.24 of the
// width; "Sample editor" above, "Song info" and "Playback" below), a middle
// column (0.263 of the rest; "Order list" above "Transpose") and the "Pattern
// editor" on the right, between the menu bar and the status bar. The user may
// move and resize panels; the arrangement is applied again when the main
// window changes size or on RequestLayoutReset().

#include <imgui.h>

constexpr float kStatusBarHeight = 26.0f;

// Call right before ImGui::Begin of a panel: places it when the arrangement
// is (re)applied and leaves the user's placement alone otherwise.
void SetNextPanelPlacement(const char* title);
void RequestLayoutReset();

// The panel's rectangle in the arrangement for the current main viewport.
struct PanelRect {
    ImVec2 pos;
    ImVec2 size;
};
bool LayoutRectFor(const char* title, PanelRect& out);
