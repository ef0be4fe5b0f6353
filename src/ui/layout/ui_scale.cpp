/*
 * Steps the interface scale through a fixed ladder of scales, from both the keys and the Settings
 * window's buttons. LargerUiScale and SmallerUiScale return the first step that lies beyond the
 * current scale by more than kSameStep, so a scale between steps moves to its neighbouring step.
 * Both handlers write state.view.uiScale, and resetting it drops the user's choice. The Settings
 * line disables a button exactly when that search would return the scale unchanged.
 */
#include "ui/layout/ui_scale.h"

#include <cmath>
#include <iterator>

#include <imgui.h>

#include "ui/keys/commands.h"
#include "ui/widgets/imgui_ext.h"

namespace {

constexpr float kSteps[] = {0.5f, 0.67f, 0.75f, 0.8f, 0.9f, 1.0f, 1.1f, 1.25f,
                            1.5f, 1.75f, 2.0f,  2.5f, 3.0f, 3.5f, 4.0f};
// The ladder's ends must equal the settings limits, so stepping never goes past kMinUiScale or
// kMaxUiScale.
static_assert(kSteps[0] == settingsfile::kMinUiScale && kSteps[std::size(kSteps) - 1] == settingsfile::kMaxUiScale);
// Scales this close are the same step.
constexpr float kSameStep = 0.005f;

// Rounds to a whole percent: 0.67 shows as 67, 1.25 as 125.
int Percent(float scale) { return static_cast<int>(std::lround(scale * 100.0f)); }

}  // namespace

float LargerUiScale(float scale) {
    // From 1.0, the step 1.0 is not above 1.005, so 1.1 is returned; from 1.004 it is also 1.1. At
    // 4.0 no step is larger, so 4.0 comes back.
    for (const float step : kSteps) {
        if (step > scale + kSameStep) return step;
    }
    return scale;
}

float SmallerUiScale(float scale) {
    // Walks the ladder from the top, so the first match is the largest step below.
    for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it) {
        if (*it < scale - kSameStep) return *it;
    }
    return scale;
}

void HandleUiScaleKeys(AppState& state) {
    struct Key {
        Command command;
        int direction;  // 1 larger, -1 smaller, 0 the display's scale
    };
    static constexpr Key kKeys[] = {{Command::UiScaleUp, 1}, {Command::UiScaleDown, -1}, {Command::UiScaleReset, 0}};
    for (const Key& k : kKeys) {
        const ImGuiKey key = CommandKeyPressed(k.command);
        if (key == ImGuiKey_None) continue;
        imguiext::TakeKeyUntilReleased(key);
        // Read for each key, so a second key in the same frame starts from what the first one set.
        const float now = state.view.UiScale();
        if (k.direction > 0) state.view.uiScale = LargerUiScale(now);
        if (k.direction < 0) state.view.uiScale = SmallerUiScale(now);
        if (k.direction == 0) state.view.uiScale.reset();
    }
}

void DrawUiScaleSetting(AppState& state) {
    const float now = state.view.UiScale();
    ImGui::AlignTextToFramePadding();
    ImGui::Text("UI scale: %d%%", Percent(now));
    ImGui::SameLine();
    // Disabled at the smallest step, where SmallerUiScale returns the scale unchanged.
    ImGui::BeginDisabled(SmallerUiScale(now) == now);
    if (ImGui::Button("-##uiscale")) state.view.uiScale = SmallerUiScale(now);
    ImGui::EndDisabled();
    ImGui::SetItemTooltip("Smaller (Ctrl+-)");
    ImGui::SameLine();
    ImGui::BeginDisabled(LargerUiScale(now) == now);
    if (ImGui::Button("+##uiscale")) state.view.uiScale = LargerUiScale(now);
    ImGui::EndDisabled();
    ImGui::SetItemTooltip("Larger (Ctrl+=)");
    ImGui::SameLine();
    // Only a user's choice can be reset; with none set, there is nothing to undo.
    ImGui::BeginDisabled(!state.view.uiScale.has_value());
    if (ImGui::Button("Use the display's scale##uiscale")) state.view.uiScale.reset();
    ImGui::EndDisabled();
    ImGui::SetItemTooltip("The display's own scale, %d%% (Ctrl+0)", Percent(state.view.displayUiScale));
}
