#pragma once
// The screen's regions for this frame, from the layout model
// (screen_layout.h) at the window's size and the interface's sizes: each
// region is a window without a title bar that the model places every frame
// (the top strip, the order list, the instrument list, the scopes, the
// pattern editor or the sample screen). Floating windows (Settings, Keys,
// About, Song information, Transpose, the questions) are placed by their
// own code inside the window.

#include <imgui.h>

#include "ui/layout/screen_layout.h"

constexpr float kStatusBarHeight = 26.0f;  // at a UI scale of 1

// The titles of the screen's regions.
inline constexpr const char* kTopStripTitle = "Top strip";
inline constexpr const char* kOrderListTitle = "Order list";
inline constexpr const char* kInstrumentListTitle = "Instruments";
inline constexpr const char* kScopesTitle = "Scopes";
inline constexpr const char* kPatternEditorTitle = "Pattern editor";
inline constexpr const char* kSampleEditorTitle = "Sample editor";

// A region's window: placed by the layout, never moved, resized or brought
// in front of a floating window.
inline constexpr ImGuiWindowFlags kRegionFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;

struct LayoutState {
    // Which screen takes the main region, and whether the upper area shows
    // (Window > Reset layout: the pattern screen, the upper area by room).
    screenlayout::Screen screen = screenlayout::Screen::Pattern;
    screenlayout::UpperArea upper = screenlayout::UpperArea::Auto;
    // The regions of the frame drawn; `computed` is false until the whole
    // screen is drawn (a panel drawn on its own, as tests do, places itself).
    screenlayout::ScreenLayout current;
    bool computed = false;
    float statusBarHeight = kStatusBarHeight;  // at the UI scale drawn
    // The menus' width in the menu bar, as last drawn.
    float menuWidth = 0.0f;
    // The region to get the keyboard when it is next placed.
    const char* focusNext = nullptr;
};

// The interface's sizes as Dear ImGui has them now (font, style).
screenlayout::Metrics CurrentMetrics(float statusBarHeight);

// Computes the regions for this frame from the main viewport's size.
void ComputeScreenLayout(LayoutState& layout, int channels);

// Call right before ImGui::Begin of a region: places it where the layout
// says; false (nothing placed) for a title that is no region or before the
// layout is computed.
bool SetNextPanelPlacement(LayoutState& layout, const char* title);
// Back to the default: the pattern screen, the upper area by room.
void RequestLayoutReset(LayoutState& layout);
// The pattern screen and the sample screen, one key apart.
void ToggleSampleScreen(LayoutState& layout);
// Gives the region of this title the keyboard as it is next drawn.
void FocusRegion(LayoutState& layout, const char* title);
// The sample screen in the main region, with the keyboard.
void OpenSampleScreen(LayoutState& layout);
// Folds the upper area when it shows, and shows it when it is folded.
void ToggleUpperArea(LayoutState& layout);

// The layout drawn at another UI scale: the status bar's height follows it.
void SetLayoutScale(LayoutState& layout, float uiScale);
