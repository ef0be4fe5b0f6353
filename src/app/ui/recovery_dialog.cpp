// The "Restore unsaved work" question at the start, when runs of the program
// left songs behind (recovery.h).

#include <ctime>
#include <optional>
#include <string>

#include <imgui.h>

#include "app/recovery.h"
#include "app/ui/panels.h"

namespace {

constexpr const char* kRecoveryTitle = "Restore unsaved work";

std::string KeptAtText(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[32] = "";
    if (localtime_r(&t, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

std::string SongName(const recovery::Entry& entry) {
    return entry.originalPath.empty() ? "a new song, never saved" : FileNameOfPath(entry.originalPath);
}

}  // namespace

void DrawRecoveryDialog(AppState& state, UiState& ui) {
    recovery::LeftBehind* left = ui.recovery.leftBehind;
    recovery::Autosaver* autosaver = ui.recovery.autosaver;
    if (left == nullptr || autosaver == nullptr) return;
    if (!left->Empty() && !ImGui::IsPopupOpen(kRecoveryTitle)) ImGui::OpenPopup(kRecoveryTitle);
    if (!ImGui::BeginPopupModal(kRecoveryTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;

    ImGui::TextUnformatted("Orvane ended without saving this work. Restore it?");
    ImGui::Separator();
    std::optional<size_t> restore;
    std::optional<size_t> discard;
    const std::vector<recovery::Entry>& entries = left->Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const recovery::Entry& entry = entries[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(SongName(entry).c_str());
        if (!entry.originalPath.empty()) ImGui::SetItemTooltip("%s", entry.originalPath.c_str());
        ImGui::SameLine();
        ImGui::TextDisabled("kept %s", KeptAtText(entry.keptAt).c_str());
        ImGui::SameLine();
        if (ImGui::Button("Restore")) restore = i;
        ImGui::SameLine();
        if (ImGui::Button("Discard")) discard = i;
        ImGui::SetItemTooltip("Deletes this copy for good.");
        ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::TextDisabled("Enter restores the first. What is not restored or discarded is offered again next time.");
    const bool later = ImGui::Button("Decide later") || ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    if (!entries.empty() &&
        (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false))) {
        restore = 0;
    }

    if (restore) {
        const recovery::Entry entry = entries[*restore];
        std::string error;
        if (autosaver->Restore(state, *left, *restore, error)) {
            state.statusMessage =
                "Restored " + SongName(entry) + " as kept " + KeptAtText(entry.keptAt) + ": not saved yet.";
            if (!left->Empty()) {
                state.statusMessage += " " + std::to_string(left->Entries().size()) + " more kept for the next start.";
            }
            left->ReleaseAll();
        } else {
            state.statusMessage = "Cannot restore " + SongName(entry) + ": " + error;
        }
    } else if (discard) {
        left->Discard(*discard);
    } else if (later) {
        left->ReleaseAll();
    }
    if (left->Empty()) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
