/*
 * Places the screen's region windows each frame from the layout that screenlayout::Compute
 * returns. ComputeScreenLayout fills `current` from the viewport size, the style's sizes and the
 * screen and upper-area choices; SetNextPanelPlacement, called before each region's Begin, turns
 * one of its boxes into the next window's position and size. The toggle functions only change the
 * stored choices, which take effect at the next compute, and a focus request waits in focusNext
 * until its region is next placed.
 */
#include "ui/layout/layout.h"

#include <cstring>

namespace {

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

screenlayout::Metrics CurrentMetrics(float statusBarHeight) {
    const ImGuiStyle& style = ImGui::GetStyle();
    screenlayout::Metrics m;
    m.font = ImGui::GetFontSize();
    // The width of the digit "0" serves as the character width in the metrics.
    m.charWidth = ImGui::CalcTextSize("0").x;
    m.framePadX = style.FramePadding.x;
    m.framePadY = style.FramePadding.y;
    m.spacingX = style.ItemSpacing.x;
    m.spacingY = style.ItemSpacing.y;
    m.innerX = style.ItemInnerSpacing.x;
    m.windowPad = style.WindowPadding.x;
    m.scrollbar = style.ScrollbarSize;
    m.cellPadX = style.CellPadding.x;
    m.statusBar = statusBarHeight;
    return m;
}

void ComputeScreenLayout(LayoutState& layout, int channels) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    screenlayout::Input in;
    // The whole viewport, not its work area, is laid out, so the boxes are placed from
    // viewport->Pos at the end of SetNextPanelPlacement.
    in.width = viewport->Size.x;
    in.height = viewport->Size.y;
    in.metrics = CurrentMetrics(layout.statusBarHeight);
    in.channels = channels;
    in.screen = layout.screen;
    in.upper = layout.upper;
    in.menuWidth = layout.menuWidth;
    layout.current = screenlayout::Compute(in);
    layout.computed = true;
}

bool SetNextPanelPlacement(LayoutState& layout, const char* title) {
    // The request is used up on the matching title even when no box is placed for it afterwards.
    if (layout.focusNext != nullptr && Is(title, layout.focusNext)) {
        ImGui::SetNextWindowFocus();
        layout.focusNext = nullptr;
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    if (!layout.computed) {
        // Drawn on its own (before any screen was laid out), a main region
        // takes the whole work area above the status line.
        if (!Is(title, kPatternEditorTitle) && !Is(title, kSampleEditorTitle)) return false;
        ImGui::SetNextWindowPos(viewport->WorkPos, ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, viewport->WorkSize.y - layout.statusBarHeight),
                                 ImGuiCond_Always);
        return true;
    }
    const screenlayout::ScreenLayout& l = layout.current;
    screenlayout::Box box;
    if (Is(title, kPatternEditorTitle) || Is(title, kSampleEditorTitle)) {
        box = l.main;
    } else if (Is(title, kTopStripTitle)) {
        box = l.topStrip;
    } else if (Is(title, kOrderListTitle)) {
        box = l.orders;
    } else if (Is(title, kInstrumentListTitle)) {
        box = l.instruments;
    } else if (Is(title, kScopesTitle)) {
        // The scopes fill the upper area to the right of the instrument list: upper x 0 and width
        // 1000 with the instruments ending at 300 give x 300 and width 700, at the upper area's y
        // and height.
        box = l.upper;
        box.x = l.instruments.Right();
        box.w = l.upper.Right() - box.x;
    } else {
        return false;
    }
    const ImVec2 origin = viewport->Pos;
    ImGui::SetNextWindowPos(ImVec2(origin.x + box.x, origin.y + box.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(box.w, box.h), ImGuiCond_Always);
    return true;
}

void RequestLayoutReset(LayoutState& layout) {
    // Only the screen choices return to default; a pending focus request and the computed layout
    // stay as they are.
    layout.screen = screenlayout::Screen::Pattern;
    layout.upper = screenlayout::UpperArea::Auto;
}

void ToggleSampleScreen(LayoutState& layout) {
    layout.screen =
        layout.screen == screenlayout::Screen::Sample ? screenlayout::Screen::Pattern : screenlayout::Screen::Sample;
}

void FocusRegion(LayoutState& layout, const char* title) { layout.focusNext = title; }

void OpenSampleScreen(LayoutState& layout) {
    layout.screen = screenlayout::Screen::Sample;
    layout.focusNext = kSampleEditorTitle;
}

void ToggleUpperArea(LayoutState& layout) {
    // After a compute, the fold that was actually laid out counts, so Auto that came out folded
    // toggles to Shown; before one, only an explicit Folded counts as folded.
    const bool folded = layout.computed ? layout.current.upperFolded : layout.upper == screenlayout::UpperArea::Folded;
    layout.upper = folded ? screenlayout::UpperArea::Shown : screenlayout::UpperArea::Folded;
}

// Only the stored height changes; the next ComputeScreenLayout passes it on through
// CurrentMetrics.
void SetLayoutScale(LayoutState& layout, float uiScale) { layout.statusBarHeight = kStatusBarHeight * uiScale; }
