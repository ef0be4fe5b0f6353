// The status bar: where the song is, the master meter, and the one line of
// feedback, never cut off without its whole text in a tooltip.

#include <cstdio>
#include <cstring>
#include <string>

#include <imgui.h>

#include "app/app_state.h"
#include "audio/audio_backend.h"
#include "ui/layout/sizes.h"
#include "ui/panels.h"
#include "ui/regions/vu_meter.h"
#include "ui/screens/pattern/row_number.h"
#include "ui/ui_state.h"

namespace {

const ImVec4 kProblemColour(1.0f, 0.45f, 0.45f, 1.0f);
const ImVec4 kNoticeColour(0.55f, 0.90f, 0.55f, 1.0f);
// The status bar's meter in font heights, and the gap before it.
constexpr float kStatusMeterEms = 3.125f;
constexpr float kStatusMeterHeightEms = 0.875f;
constexpr float kStatusMeterGapEms = 1.0f;

// The length of the longest start of `text` that fits in `width` with "..."
// after it; never in the middle of a UTF-8 sequence.
int FittingLength(const char* text, float width) {
    const float room = width - ImGui::CalcTextSize("...").x;
    const int length = static_cast<int>(std::strlen(text));
    float used = 0.0f;
    int fits = 0;
    for (int end = 1; end <= length; ++end) {
        const auto byte = static_cast<unsigned char>(text[end]);
        if (end < length && (byte & 0xC0) == 0x80) continue;  // inside a character
        used += ImGui::CalcTextSize(text + fits, text + end).x;
        if (used > room) break;
        fits = end;
    }
    return fits;
}

// The status line: the position and the master meter, the missing output and
// the message, on one line. The message comes first: where the line is too
// short for all of it, the position (which the top strip shows too)
// makes room, and a message longer than the whole line ends in "..." with
// all of it in a tooltip.
void DrawStatusContent(AppState& state, UiState& ui) {
    const bool noOutput = state.audio != nullptr && !state.audio->running;
    const char* message = state.statusMessage.c_str();
    const float gap = Em(kWideGapEms);
    const float messageWidth = state.statusMessage.empty() ? 0.0f : gap + ImGui::CalcTextSize(message).x;
    const float outputWidth = noOutput ? gap + ImGui::CalcTextSize("No audio output").x : 0.0f;

    const bool playing = state.engine && state.songLoaded();
    char position[96];
    if (playing) {
        const PlaybackSnapshot at = state.engine->Snapshot();
        std::snprintf(position, sizeof(position), "Order %d  Row %s  Speed %d  BPM %d", at.order,
                      RowNumber(state.view, at.row).text, at.speed, at.bpm);
    } else {
        std::snprintf(position, sizeof(position), "No file loaded.");
    }
    const float meterWidth = playing ? Em(kStatusMeterGapEms) + Em(kStatusMeterEms) : 0.0f;
    const float room = ImGui::GetContentRegionAvail().x;
    // On the screen the top strip shows the position and the meter.
    const bool showPosition =
        !ui.layout.computed &&
        (ImGui::CalcTextSize(position).x + meterWidth + outputWidth + messageWidth <= room || messageWidth == 0.0f);

    bool first = true;
    auto next = [&first](float spacing) {
        if (!first) ImGui::SameLine(0.0f, spacing);
        first = false;
    };
    if (showPosition) {
        next(0.0f);
        ImGui::TextDisabled("%s", position);
        if (playing) {
            next(Em(kStatusMeterGapEms));
            const PlaybackSnapshot levels = state.engine->Snapshot();
            DrawVuMeter(levels.masterTruePeak, ui.statusBarMeter, Em(kStatusMeterEms), Em(kStatusMeterHeightEms),
                        levels.limiterGain < 1.0f);
        }
    }
    // Without an output nothing is heard, whatever the status line says.
    if (noOutput) {
        next(gap);
        ImGui::TextColored(kProblemColour, "No audio output");
    }
    if (messageWidth == 0.0f) return;
    next(gap);
    const ImVec4 colour = state.statusMessage == state.statusNotice ? kNoticeColour : kProblemColour;
    const float left = ImGui::GetContentRegionAvail().x;
    if (ImGui::CalcTextSize(message).x <= left) {
        ImGui::TextColored(colour, "%s", message);
        return;
    }
    ImGui::TextColored(colour, "%.*s...", FittingLength(message, left), message);
    ImGui::SetItemTooltip("%s", message);
}

}  // namespace

void DrawStatusBar(AppState& state, UiState& ui) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float height = ui.layout.statusBarHeight;
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x, viewport->WorkPos.y + viewport->WorkSize.y - height));
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(padding.x, 0.5f * padding.y));
    // The strip is lower than the library's smallest window (32 px).
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0.0f, 0.0f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus;
    const bool visible = ImGui::Begin("StatusBar", nullptr, flags);
    ImGui::PopStyleVar(4);
    if (visible) DrawStatusContent(state, ui);
    ImGui::End();
}
