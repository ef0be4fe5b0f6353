// The colour themes: the library's dark style, changed where a theme has its
// own colours, and opaque wherever something is drawn over the panels.

#include <imgui.h>

#include "app/app_state.h"
#include "ui/panels.h"

void ApplyColorTheme(ColorTheme theme) {
    ImGuiStyle& style = ImGui::GetStyle();
    ImGui::StyleColorsDark(&style);
    // High Contrast frames buttons and fields; the others fill them.
    style.FrameBorderSize = theme == ColorTheme::HighContrast ? 1.0f : 0.0f;
    ImVec4* colors = style.Colors;
    auto set = [colors](ImGuiCol slot, float r, float g, float b, float a = 1.0f) {
        colors[slot] = ImVec4(r, g, b, a);
    };
    switch (theme) {
        case ColorTheme::ClassicBlue:
            // Blue throughout, light text; raised blue buttons on a navy ground.
            set(ImGuiCol_Text, 0.90f, 0.93f, 1.00f);
            set(ImGuiCol_TextDisabled, 0.55f, 0.62f, 0.78f);
            set(ImGuiCol_WindowBg, 0.07f, 0.10f, 0.20f);
            set(ImGuiCol_ChildBg, 0.06f, 0.09f, 0.18f);
            set(ImGuiCol_PopupBg, 0.08f, 0.11f, 0.22f, 0.98f);
            set(ImGuiCol_MenuBarBg, 0.10f, 0.16f, 0.32f);
            set(ImGuiCol_Border, 0.30f, 0.42f, 0.68f, 0.60f);
            set(ImGuiCol_TitleBg, 0.08f, 0.14f, 0.30f);
            set(ImGuiCol_TitleBgActive, 0.12f, 0.24f, 0.52f);
            set(ImGuiCol_Button, 0.20f, 0.38f, 0.70f);
            set(ImGuiCol_ButtonHovered, 0.28f, 0.48f, 0.84f);
            set(ImGuiCol_ButtonActive, 0.34f, 0.56f, 0.94f);
            set(ImGuiCol_Header, 0.17f, 0.32f, 0.60f);
            set(ImGuiCol_HeaderHovered, 0.24f, 0.42f, 0.76f);
            set(ImGuiCol_HeaderActive, 0.28f, 0.48f, 0.84f);
            set(ImGuiCol_FrameBg, 0.03f, 0.05f, 0.11f);
            set(ImGuiCol_FrameBgHovered, 0.08f, 0.12f, 0.24f);
            set(ImGuiCol_FrameBgActive, 0.10f, 0.16f, 0.32f);
            set(ImGuiCol_CheckMark, 0.55f, 0.80f, 1.00f);
            set(ImGuiCol_SliderGrab, 0.40f, 0.62f, 1.00f);
            set(ImGuiCol_SliderGrabActive, 0.55f, 0.75f, 1.00f);
            set(ImGuiCol_TableHeaderBg, 0.12f, 0.20f, 0.40f);
            set(ImGuiCol_TableRowBgAlt, 0.10f, 0.16f, 0.32f, 0.35f);
            set(ImGuiCol_Tab, 0.12f, 0.22f, 0.44f);
            set(ImGuiCol_TabActive, 0.20f, 0.38f, 0.70f);
            set(ImGuiCol_TabHovered, 0.28f, 0.48f, 0.84f);
            break;
        case ColorTheme::HighContrast:
            // White on black; every button and field framed in white, bright
            // marks, blue for what is hovered or chosen.
            set(ImGuiCol_Text, 1.00f, 1.00f, 1.00f);
            set(ImGuiCol_TextDisabled, 0.80f, 0.80f, 0.80f);
            set(ImGuiCol_WindowBg, 0.00f, 0.00f, 0.00f);
            set(ImGuiCol_ChildBg, 0.00f, 0.00f, 0.00f);
            set(ImGuiCol_PopupBg, 0.00f, 0.00f, 0.00f);
            set(ImGuiCol_MenuBarBg, 0.00f, 0.00f, 0.00f);
            set(ImGuiCol_Border, 1.00f, 1.00f, 1.00f, 0.85f);
            set(ImGuiCol_TitleBg, 0.00f, 0.00f, 0.00f);
            set(ImGuiCol_TitleBgActive, 0.00f, 0.25f, 0.60f);
            set(ImGuiCol_Button, 0.18f, 0.18f, 0.18f);
            set(ImGuiCol_ButtonHovered, 0.00f, 0.36f, 0.86f);
            set(ImGuiCol_ButtonActive, 0.00f, 0.50f, 1.00f);
            set(ImGuiCol_Header, 0.00f, 0.30f, 0.75f);
            set(ImGuiCol_HeaderHovered, 0.00f, 0.36f, 0.86f);
            set(ImGuiCol_HeaderActive, 0.00f, 0.50f, 1.00f);
            set(ImGuiCol_FrameBg, 0.00f, 0.00f, 0.00f);
            set(ImGuiCol_FrameBgHovered, 0.12f, 0.12f, 0.12f);
            set(ImGuiCol_FrameBgActive, 0.20f, 0.20f, 0.20f);
            set(ImGuiCol_CheckMark, 1.00f, 0.85f, 0.00f);
            // The value is written over the grab: white text needs a dark one.
            set(ImGuiCol_SliderGrab, 0.00f, 0.42f, 0.95f);
            set(ImGuiCol_SliderGrabActive, 0.00f, 0.55f, 1.00f);
            set(ImGuiCol_Separator, 0.85f, 0.85f, 0.85f);
            set(ImGuiCol_TableHeaderBg, 0.15f, 0.15f, 0.15f);
            set(ImGuiCol_TableBorderStrong, 0.85f, 0.85f, 0.85f);
            set(ImGuiCol_TableBorderLight, 0.55f, 0.55f, 0.55f);
            set(ImGuiCol_TableRowBgAlt, 1.00f, 1.00f, 1.00f, 0.08f);
            set(ImGuiCol_Tab, 0.00f, 0.20f, 0.50f);
            set(ImGuiCol_TabActive, 0.00f, 0.35f, 0.85f);
            set(ImGuiCol_TabHovered, 0.00f, 0.42f, 0.95f);
            break;
        case ColorTheme::Dark:  // the library's colours as they are
            break;
    }
    // Nothing shows through a panel, menu, dialog, tooltip or popup.
    for (const ImGuiCol slot : {ImGuiCol_WindowBg, ImGuiCol_PopupBg, ImGuiCol_MenuBarBg, ImGuiCol_TitleBg,
                                ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed}) {
        colors[slot].w = 1.0f;
    }
}
