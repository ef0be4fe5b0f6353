// The program-wide keys and the "Unsaved changes" confirmation.
#include <algorithm>
#include <string>

#include <imgui.h>

#include "app/ui/dropped_files.h"
#include "app/ui/panels.h"
#include "audio/audio_backend.h"
#include "platform/file_dialog.h"

namespace {

constexpr const char* kUnsavedChangesTitle = "Unsaved changes";

}  // namespace

bool DrawWholeInterface(AppState& state) {
    ImportDroppedFiles(state);
    const bool exitChosen = DrawMenuBar(state);
    DrawStatusBar(state);
    HandleGlobalKeys(state);
    DrawSongInfo(state);
    DrawPatternEditor(state);
    DrawOrderList(state);
    DrawSampleEditor(state);
    DrawTransposePanel(state);
    DrawPlaybackPanel(state);
    DrawAboutWindow(state);
    DrawEffectsLegendWindow(state);
    DrawSettingsWindow(state);
    filedialog::Draw();
    DrawUnsavedChangesDialog(state);
    return exitChosen;
}

void HandleGlobalKeys(AppState& state) {
    if (!state.songLoaded() || ImGui::GetIO().WantTextInput) return;
    // The file dialog stands in for a blocking system dialog: while it is up,
    // its keys are its own.
    if (filedialog::IsOpen()) return;
    if (ImGui::IsKeyPressed(ImGuiKey_F1, false)) state.octave = std::clamp(state.octave - 1, 0, 7);
    if (ImGui::IsKeyPressed(ImGuiKey_F2, false)) state.octave = std::clamp(state.octave + 1, 0, 7);
    if (ImGui::IsKeyPressed(ImGuiKey_Space, false) && state.audio != nullptr) {
        state.audio->paused = !state.audio->paused;
    }
}

void DrawUnsavedChangesDialog(AppState& state) {
    // Requests come from inside menus, whose popup IDs are their own; the
    // modal is always opened here, at the top level, where it is drawn.
    if (state.pendingAction != 0 && !ImGui::IsPopupOpen(kUnsavedChangesTitle)) {
        ImGui::OpenPopup(kUnsavedChangesTitle);
    }
    if (!ImGui::BeginPopupModal(kUnsavedChangesTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;

    if (state.pendingAction == 1) {
        ImGui::TextUnformatted("Start a new module? Any unsaved changes will be lost.");
    } else {
        ImGui::TextUnformatted("You have unsaved changes. Discard them?");
    }
    ImGui::Separator();
    if (ImGui::Button("Discard", ImVec2(120, 0))) {
        const int action = state.pendingAction;
        const std::string path = state.pendingLoadPath;
        state.pendingAction = 0;
        ImGui::CloseCurrentPopup();
        if (action == 1) {
            NewSongIntoState(state);
        } else if (action == 2) {
            LoadModIntoState(state, path);
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        // Only the request is dropped; the path stays until the next one.
        state.pendingAction = 0;
        ImGui::CloseCurrentPopup();
    }
    // A request withdrawn elsewhere closes the dialog too.
    if (state.pendingAction == 0) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
