/*
 * Checks the meter and the headless test context on their own. The meter's smoothed level jumps
 * straight to a higher level, after one frame at zero holds 0.7 × 0.85, and is clamped at 1. The
 * context can activate a button by its ID path, find the button's rectangle and click at its
 * centre.
 */
#include <gtest/gtest.h>

#include "support/imgui_headless.h"
#include "ui/regions/vu_meter.h"

namespace {

TEST(VuMeter, RisesAtOnceAndDecaysPerFrame) {
    uitest::HeadlessImGui ui;
    float smoothed = 0.0f;
    float level = 0.7f;
    auto draw = [&] {
        ImGui::Begin("Meter");
        DrawVuMeter(level, smoothed, 50, 10);
        ImGui::End();
    };
    ui.Frame(draw);
    EXPECT_FLOAT_EQ(smoothed, 0.7f);
    level = 0.0f;
    ui.Frame(draw);
    EXPECT_FLOAT_EQ(smoothed, 0.7f * 0.85f);
    level = 3.0f;  // clamped
    ui.Frame(draw);
    EXPECT_FLOAT_EQ(smoothed, 1.0f);
}

TEST(HeadlessImGui, ActivatesAndLocatesButtons) {
    uitest::HeadlessImGui ui;
    int presses = 0;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(200, 100));
        ImGui::Begin("Buttons");
        ImGui::PushID(3);
        if (ImGui::Button("Press##x")) ++presses;
        ImGui::PopID();
        ImGui::End();
    };
    ui.Frame(draw);
    // The path below the window is the number pushed with PushID, then the button's label with its
    // ## suffix.
    const ImGuiID id = uitest::HeadlessImGui::ItemId("Buttons", {3, "Press##x"});
    ui.Activate(id, draw);
    EXPECT_EQ(presses, 1);
    const ImRect rect = ui.FindItemRect("Buttons", id, draw);
    ASSERT_GT(rect.GetWidth(), 0.0f);
    ui.Click(rect.GetCenter(), draw);
    EXPECT_EQ(presses, 2);
}

}  // namespace
