#include "app/ui/layout.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The wide arrangement: the left column's share of the width, the middle
// column's share of the rest, and the share of the height the upper panel
// of the left column takes.
constexpr float kLeftColumnShare = 0.24f;
constexpr float kMiddleColumnShare = 0.263f;
constexpr float kLeftTopShare = 0.62f;
// The narrow arrangement's side column: its share of the width, and its
// narrowest and widest in font heights.
constexpr float kSideColumnShare = 0.36f;
constexpr float kSideMinEms = 15.0f;
constexpr float kSideMaxEms = 22.0f;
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

// A panel of a column: open or not, folded to its title bar, as high as
// `natural` (no more than `maxShare` of the column) or a `weight` of what
// the others leave.
struct Slot {
    const char* title;
    bool open;
    bool folded;
    float natural;  // 0: shares the rest
    float maxShare;
    float weight;
};

// Stacks the open panels of a column from its top; true when `title` is
// one of them, with its rectangle.
bool PlaceInColumn(const std::vector<Slot>& slots, const char* title, float x, float y, float width, float height,
                   PanelRect& out, bool* folded) {
    const float titleBar = ImGui::GetFrameHeight();
    float fixed = 0.0f;
    float weights = 0.0f;
    std::vector<float> heights(slots.size(), 0.0f);
    for (size_t i = 0; i < slots.size(); ++i) {
        const Slot& s = slots[i];
        if (!s.open) continue;
        if (s.folded) {
            heights[i] = titleBar;
        } else if (s.natural > 0.0f) {
            heights[i] = std::min(s.natural, height * s.maxShare);
        } else {
            weights += s.weight;
            continue;
        }
        fixed += heights[i];
    }
    const float rest = std::max(height - fixed, 0.0f);
    // Without a panel to share the rest, the last fixed one takes it.
    if (weights == 0.0f) {
        for (size_t i = slots.size(); i-- > 0;) {
            if (slots[i].open && !slots[i].folded) {
                heights[i] += rest;
                break;
            }
        }
    }
    float top = y;
    for (size_t i = 0; i < slots.size(); ++i) {
        const Slot& s = slots[i];
        if (!s.open) continue;
        if (heights[i] == 0.0f && s.natural == 0.0f && !s.folded) heights[i] = rest * s.weight / weights;
        if (std::strcmp(s.title, title) == 0) {
            out.pos = ImVec2(x, top);
            out.size = ImVec2(width, heights[i]);
            if (folded != nullptr) *folded = s.folded;
            return true;
        }
        top += heights[i];
    }
    return false;
}

}  // namespace

void SetPanelsShown(LayoutState& layout, const PanelsShown& shown) {
    if (shown == layout.shown) return;
    layout.shown = shown;
    RequestLayoutReset(layout);
}

bool LayoutRectFor(const char* title, float statusBarHeight, const PanelsShown& shown, PanelRect& out, bool* folded) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 origin = viewport->WorkPos;
    const float width = viewport->WorkSize.x;
    const float height = viewport->WorkSize.y - statusBarHeight;
    const float em = ImGui::GetFontSize();
    if (folded != nullptr) *folded = false;

    const float playback = PanelHeightForRows(kPlaybackRows);
    const float transpose = PanelHeightForRows(kTransposeRows);
    const bool leftOpen = shown.sampleEditor || shown.songInfo || shown.transpose;
    const bool middleOpen = shown.orderList || shown.playback;

    float sideWidth = 0.0f;
    if (width >= kWideLayoutEms * em) {
        const float leftWidth = leftOpen ? width * kLeftColumnShare : 0.0f;
        const float middleMin = kMiddleMinFontHeights * em;
        const float middleWidth = middleOpen ? std::min(std::max((width - leftWidth) * kMiddleColumnShare, middleMin),
                                                        (width - leftWidth) * 0.5f)
                                             : 0.0f;
        sideWidth = leftWidth + middleWidth;
        const std::vector<Slot> left = {
            {"Sample editor", shown.sampleEditor, false, 0.0f, 1.0f, kLeftTopShare},
            {"Song info", shown.songInfo, false, 0.0f, 1.0f, 1.0f - kLeftTopShare},
            {"Transpose", shown.transpose, false, transpose, kTransposeMaxShare * (1.0f - kLeftTopShare), 0.0f},
        };
        const std::vector<Slot> middle = {
            {"Order list", shown.orderList, false, 0.0f, 1.0f, 1.0f},
            {"Playback", shown.playback, false, playback, kPlaybackMaxShare, 0.0f},
        };
        if (PlaceInColumn(left, title, origin.x, origin.y, leftWidth, height, out, folded)) return true;
        if (PlaceInColumn(middle, title, origin.x + leftWidth, origin.y, middleWidth, height, out, folded)) return true;
    } else if (leftOpen || middleOpen) {
        sideWidth = std::clamp(width * kSideColumnShare, kSideMinEms * em, kSideMaxEms * em);
        sideWidth = std::min(sideWidth, width * 0.5f);
        // Song info and Transpose fold at the foot: a click opens them.
        const std::vector<Slot> side = {
            {"Sample editor", shown.sampleEditor, false, 0.0f, 1.0f, 0.55f},
            {"Order list", shown.orderList, false, 0.0f, 1.0f, 0.45f},
            {"Playback", shown.playback, false, playback, 0.3f, 0.0f},
            {"Song info", shown.songInfo, true, 0.0f, 1.0f, 0.0f},
            {"Transpose", shown.transpose, true, 0.0f, 1.0f, 0.0f},
        };
        if (PlaceInColumn(side, title, origin.x, origin.y, sideWidth, height, out, folded)) return true;
    }
    if (std::strcmp(title, "Pattern editor") == 0) {
        out.pos = ImVec2(origin.x + sideWidth, origin.y);
        out.size = ImVec2(width - sideWidth, height);
        return true;
    }
    return false;
}

void SetNextPanelPlacement(LayoutState& layout, const char* title) {
    UpdateGeneration(layout);
    int& placed = layout.placedGeneration[title];
    if (placed == layout.generation) return;
    PanelRect rect;
    bool folded = false;
    if (!LayoutRectFor(title, layout.statusBarHeight, layout.shown, rect, &folded)) return;
    placed = layout.generation;
    ImGui::SetNextWindowPos(rect.pos, ImGuiCond_Always);
    ImGui::SetNextWindowSize(rect.size, ImGuiCond_Always);
    ImGui::SetNextWindowCollapsed(folded, ImGuiCond_Always);
}

void RequestLayoutReset(LayoutState& layout) { layout.resetRequested = true; }

void SetLayoutScale(LayoutState& layout, float uiScale) {
    layout.statusBarHeight = kStatusBarHeight * uiScale;
    RequestLayoutReset(layout);
}
