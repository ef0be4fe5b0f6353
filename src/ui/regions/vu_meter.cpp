/*
 * Draws a smoothed horizontal level meter with ImGui. DecayMeter keeps the caller's `smoothed` at
 * the larger of its decayed value and the new level, and DrawVuMeter applies that step, then
 * paints a fill proportional to it.
 */
#include "ui/regions/vu_meter.h"

#include <algorithm>

#include <imgui.h>

namespace {

// Above these the bar turns yellow, then red.
constexpr float kYellowLevel = 0.6f;
constexpr float kRedLevel = 0.85f;

}  // namespace

void DecayMeter(float level, float& smoothed) {
    // For example, a meter at 1.0 fed silence reads 0.85, then 0.7225; any higher level replaces
    // it at once.
    smoothed = std::max(kMeterDecay * smoothed, std::clamp(level, 0.0f, 1.0f));
}

void DrawVuMeter(float level, float& smoothed, float width, float height, bool limiting) {
    DecayMeter(level, smoothed);

    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 q(p.x + width, p.y + height);
    draw->AddRectFilled(p, q, IM_COL32(0x23, 0x23, 0x26, 0xFF));
    const float fill = width * smoothed;
    // A fill under half a pixel is not drawn.
    if (fill > 0.5f) {
        ImU32 colour = IM_COL32(0x46, 0xC8, 0x64, 0xFF);
        // The colour follows the smoothed value, not the raw level: above 0.85 red, above 0.6
        // yellow, else green.
        if (smoothed > kRedLevel) {
            colour = IM_COL32(0xDC, 0x46, 0x46, 0xFF);
        } else if (smoothed > kYellowLevel) {
            colour = IM_COL32(0xDC, 0xC8, 0x46, 0xFF);
        }
        draw->AddRectFilled(p, ImVec2(p.x + fill, q.y), colour);
    }
    draw->AddRect(p, q, IM_COL32(0x46, 0x46, 0x4A, 0xFF), 0.0f, 0, 1.0f);
    // The limiter at work: the meter's right end lit and outlined.
    if (limiting) {
        draw->AddRectFilled(ImVec2(q.x - height * 0.5f, p.y), q, IM_COL32(0xFF, 0x8C, 0x28, 0xFF));
        draw->AddRect(p, q, IM_COL32(0xFF, 0x8C, 0x28, 0xFF), 0.0f, 0, 1.0f);
    }
    // Reserves the meter's area so the layout advances, and gives the tooltip an item to hover.
    ImGui::InvisibleButton("##vu", ImVec2(width, height));
    if (limiting) ImGui::SetItemTooltip("Limiter: the output is held at -1 dB true peak");
}
