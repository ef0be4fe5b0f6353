#pragma once
// Controls laid out left to right that wrap onto a new line where the next
// one would not fit in the rest of the line, so a narrow panel shows all of
// them instead of cutting the last ones off.

#include <imgui.h>

#include "ui/layout/sizes.h"

class ControlFlow {
public:
    // Call before each control with the width it takes, and the gap before
    // it when it stays on the line (the style's spacing when negative).
    void Next(float width, float gap = -1.0f) {
        if (!first_) {
            ImGui::SameLine(0.0f, gap);
            if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
        }
        first_ = false;
    }

private:
    bool first_ = true;
};
