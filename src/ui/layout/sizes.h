#pragma once
// Sizes of the interface that follow the UI scale. The font is built at the
// scale's pixel size and the style's sizes are scaled with it, so a width
// taken from a text, from the font's height or from the style grows and
// shrinks with the scale (and with the pattern editor's zoom). The panels
// write no size in pixels: they take it from here.

#include <imgui.h>

// `count` times the font's height: for a length no text gives (a meter, a
// marker's handle, a window's first width).
inline float Em(float count) { return count * ImGui::GetFontSize(); }

// The gap between groups of controls on a line, in font heights.
inline constexpr float kWideGapEms = 1.25f;

// A small gap between items that belong together (half the style's inner
// spacing), and the style's inner spacing itself.
inline float TightGap() { return 0.5f * ImGui::GetStyle().ItemInnerSpacing.x; }
inline float InnerGap() { return ImGui::GetStyle().ItemInnerSpacing.x; }

// The width of a button with this label (the part before "##").
inline float ButtonWidth(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

// The width of a text field that shows `widest` whole.
inline float FieldWidth(const char* widest) {
    return ImGui::CalcTextSize(widest).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

// The width of a number field with its - and + buttons (InputInt with a
// step) that shows `widest` whole.
inline float StepperWidth(const char* widest) {
    return FieldWidth(widest) + 2.0f * (ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x);
}

// The width of a check box with its label.
inline float CheckboxWidth(const char* label) {
    return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label, nullptr, true).x;
}
