#include "app/ui/layout.h"

#include <algorithm>
#include <cstring>

namespace {

// The arrangement: the left column's share of the width, the middle column's
// share of the rest, and the share of the height the upper panel of the left
// column takes.
constexpr float kLeftColumnShare = 0.24f;
constexpr float kMiddleColumnShare = 0.263f;
constexpr float kLeftTopShare = 0.62f;
// "Playback" and "Transpose" get the height their controls take, in rows of
// controls, but no more than a share of their column.
constexpr float kPlaybackRows = 9.0f;
constexpr float kTransposeRows = 8.5f;
constexpr float kPlaybackMaxShare = 0.5f;
constexpr float kTransposeMaxShare = 0.6f;
// The middle column is never narrower than an order list step with all its
// buttons, in font heights.
constexpr float kMiddleMinFontHeights = 18.5f;

void UpdateGeneration(LayoutState& layout) {
    const int frame = ImGui::GetFrameCount();
    if (frame == layout.checkedFrame) return;
    layout.checkedFrame = frame;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    if (layout.resetRequested || viewport->WorkSize.x != layout.lastWorkSize.x ||
        viewport->WorkSize.y != layout.lastWorkSize.y || viewport->WorkPos.x != layout.lastWorkPos.x ||
        viewport->WorkPos.y != layout.lastWorkPos.y) {
        layout.resetRequested = false;
        layout.lastWorkSize = viewport->WorkSize;
        layout.lastWorkPos = viewport->WorkPos;
        ++layout.generation;
    }
}

// The height of a panel that shows `rows` rows of controls: its title bar,
// its padding and the rows.
float PanelHeightForRows(float rows) {
    const ImGuiStyle& style = ImGui::GetStyle();
    return ImGui::GetFrameHeight() + 2.0f * style.WindowPadding.y + rows * ImGui::GetFrameHeightWithSpacing() -
           style.ItemSpacing.y;
}

}  // namespace

bool LayoutRectFor(const char* title, float statusBarHeight, PanelRect& out) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 origin = viewport->WorkPos;
    const float width = viewport->WorkSize.x;
    const float height = viewport->WorkSize.y - statusBarHeight;

    const float leftWidth = width * kLeftColumnShare;
    const float middleMin = kMiddleMinFontHeights * ImGui::GetFontSize();
    const float middleWidth =
        std::min(std::max((width - leftWidth) * kMiddleColumnShare, middleMin), (width - leftWidth) * 0.5f);
    const float rightWidth = width - leftWidth - middleWidth;
    const float leftTop = height * kLeftTopShare;
    const float leftBottom = height - leftTop;
    const float transpose = std::min(PanelHeightForRows(kTransposeRows), leftBottom * kTransposeMaxShare);
    const float songInfo = leftBottom - transpose;
    const float playback = std::min(PanelHeightForRows(kPlaybackRows), height * kPlaybackMaxShare);
    const float middleTop = height - playback;
    const float middleX = origin.x + leftWidth;
    const float rightX = middleX + middleWidth;

    auto set = [&](float x, float y, float w, float h) {
        out.pos = ImVec2(x, y);
        out.size = ImVec2(w, h);
        return true;
    };
    if (std::strcmp(title, "Sample editor") == 0) return set(origin.x, origin.y, leftWidth, leftTop);
    if (std::strcmp(title, "Song info") == 0) return set(origin.x, origin.y + leftTop, leftWidth, songInfo);
    if (std::strcmp(title, "Transpose") == 0) {
        return set(origin.x, origin.y + leftTop + songInfo, leftWidth, transpose);
    }
    if (std::strcmp(title, "Order list") == 0) return set(middleX, origin.y, middleWidth, middleTop);
    if (std::strcmp(title, "Playback") == 0) return set(middleX, origin.y + middleTop, middleWidth, playback);
    if (std::strcmp(title, "Pattern editor") == 0) return set(rightX, origin.y, rightWidth, height);
    return false;
}

void SetNextPanelPlacement(LayoutState& layout, const char* title) {
    UpdateGeneration(layout);
    int& placed = layout.placedGeneration[title];
    if (placed == layout.generation) return;
    PanelRect rect;
    if (!LayoutRectFor(title, layout.statusBarHeight, rect)) return;
    placed = layout.generation;
    ImGui::SetNextWindowPos(rect.pos, ImGuiCond_Always);
    ImGui::SetNextWindowSize(rect.size, ImGuiCond_Always);
}

void RequestLayoutReset(LayoutState& layout) { layout.resetRequested = true; }

void SetLayoutScale(LayoutState& layout, float uiScale) {
    layout.statusBarHeight = kStatusBarHeight * uiScale;
    RequestLayoutReset(layout);
}
