#include "ui/layout.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "ui/panel_table.h"

namespace {

// The wide arrangement: the left column's share of the width and the
// middle column's share of the rest.
constexpr float kLeftColumnShare = 0.24f;
constexpr float kMiddleColumnShare = 0.263f;
// The narrow arrangement's side column: its share of the width, its
// narrowest and widest in font heights, and the most of it a panel as high
// as its controls takes.
constexpr float kSideColumnShare = 0.36f;
constexpr float kSideMinEms = 15.0f;
constexpr float kSideMaxEms = 22.0f;
constexpr float kNarrowMaxShare = 0.3f;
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

// A panel of a column as it is stacked there.
struct Slot {
    const PanelEntry* panel;
    bool folded;
    float maxShare;
};

// Stacks the panels of a column from its top; true when `title` is one of
// them, with its rectangle.
bool PlaceInColumn(const std::vector<Slot>& slots, const char* title, ImVec2 origin, float width, float height,
                   PanelRect& out, bool* folded) {
    const float titleBar = ImGui::GetFrameHeight();
    std::vector<float> heights(slots.size(), 0.0f);
    float fixed = 0.0f;
    float weights = 0.0f;
    for (size_t i = 0; i < slots.size(); ++i) {
        const PanelPlace& place = slots[i].panel->place;
        if (slots[i].folded) {
            heights[i] = titleBar;
        } else if (place.rows > 0.0f) {
            heights[i] = std::min(PanelHeightForRows(place.rows), height * slots[i].maxShare);
        } else {
            weights += place.weight;
            continue;
        }
        fixed += heights[i];
    }
    const float rest = std::max(height - fixed, 0.0f);
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i].folded && slots[i].panel->place.rows == 0.0f)
            heights[i] = rest * slots[i].panel->place.weight / weights;
    }
    // Without a panel to share the rest, the last unfolded one takes it.
    if (weights == 0.0f) {
        for (size_t i = slots.size(); i-- > 0;) {
            if (!slots[i].folded) {
                heights[i] += rest;
                break;
            }
        }
    }
    float top = origin.y;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (std::strcmp(slots[i].panel->title, title) == 0) {
            out.pos = ImVec2(origin.x, top);
            out.size = ImVec2(width, heights[i]);
            if (folded != nullptr) *folded = slots[i].folded;
            return true;
        }
        top += heights[i];
    }
    return false;
}

bool Shown(const PanelsShown& shown, size_t index) { return index >= shown.size() || shown[index]; }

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

    // The open panels of each column, from the top.
    const std::span<const PanelEntry> panels = Panels();
    std::vector<Slot> left;
    std::vector<Slot> middle;
    for (size_t i = 0; i < panels.size(); ++i) {
        if (!Shown(shown, i) || panels[i].place.column == PanelColumn::Main) continue;
        const Slot slot{&panels[i], false, panels[i].place.maxShare};
        (panels[i].place.column == PanelColumn::Left ? left : middle).push_back(slot);
    }
    auto byOrder = [](const Slot& a, const Slot& b) { return a.panel->place.order < b.panel->place.order; };
    std::sort(left.begin(), left.end(), byOrder);
    std::sort(middle.begin(), middle.end(), byOrder);

    float sideWidth = 0.0f;
    if (width >= kWideLayoutEms * em) {
        const float leftWidth = left.empty() ? 0.0f : width * kLeftColumnShare;
        const float middleMin = kMiddleMinFontHeights * em;
        const float middleWidth =
            middle.empty()
                ? 0.0f
                : std::min(std::max((width - leftWidth) * kMiddleColumnShare, middleMin), (width - leftWidth) * 0.5f);
        sideWidth = leftWidth + middleWidth;
        if (PlaceInColumn(left, title, origin, leftWidth, height, out, folded)) return true;
        if (PlaceInColumn(middle, title, ImVec2(origin.x + leftWidth, origin.y), middleWidth, height, out, folded)) {
            return true;
        }
    } else if (!left.empty() || !middle.empty()) {
        sideWidth = std::min(std::clamp(width * kSideColumnShare, kSideMinEms * em, kSideMaxEms * em), width * 0.5f);
        // One column: the panels that stay open first (left before middle),
        // those that fold at its foot.
        std::vector<Slot> side = left;
        side.insert(side.end(), middle.begin(), middle.end());
        for (Slot& slot : side) {
            slot.folded = slot.panel->place.foldedWhenNarrow;
            slot.maxShare = std::min(slot.maxShare, kNarrowMaxShare);
        }
        std::stable_sort(side.begin(), side.end(), [](const Slot& a, const Slot& b) {
            return std::tie(a.folded, a.panel->place.column, a.panel->place.order) <
                   std::tie(b.folded, b.panel->place.column, b.panel->place.order);
        });
        if (PlaceInColumn(side, title, origin, sideWidth, height, out, folded)) return true;
    }
    const PanelEntry* panel = FindPanel(title);
    if (panel != nullptr && panel->place.column == PanelColumn::Main) {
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
