#pragma once
// Controls laid out left to right that wrap onto a new line where the next
// one would not fit in the rest of the line, so a narrow panel shows all of
// them instead of cutting the last ones off.

#include <imgui.h>

class ControlFlow {
public:
    // Call before each control with the width it takes.
    void Next(float width) {
        if (!first_) {
            ImGui::SameLine();
            if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
        }
        first_ = false;
    }

private:
    bool first_ = true;
};

// The width of a button with this label (the part before "##").
inline float ButtonWidth(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}
