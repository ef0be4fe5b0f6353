// The program-wide keys and the "Unsaved changes" confirmation.
#include <algorithm>
#include <string>

#include <imgui.h>

#include "app/transport.h"
#include "app/ui/dropped_files.h"
#include "app/ui/export_progress.h"
#include "app/ui/imgui_ext.h"
#include "app/ui/panels.h"
#include "app/ui/record_window.h"
#include "app/ui/sample_import_dialog.h"
#include "app/ui/sizes.h"
#include "audio/audio_backend.h"
#include "platform/file_dialog.h"

namespace {

constexpr const char* kUnsavedChangesTitle = "Unsaved changes";
// The width of each of the question's buttons, in font heights.
constexpr float kAnswerEms = 7.5f;

// What was asked, once the question is answered with Save or Discard.
void CarryOut(AppState& state, PendingAction action, const std::string& path) {
    switch (action) {
        case PendingAction::NewSong: NewSongIntoState(state); break;
        case PendingAction::LoadFile: LoadModIntoState(state, path); break;
        case PendingAction::Quit: state.view.quitConfirmed = true; break;
        case PendingAction::None: break;
    }
}

}  // namespace

bool DrawWholeInterface(AppState& state, UiState& ui) {
    ImportDroppedFiles(state, ui);
    const bool exitChosen = DrawMenuBar(state, ui);
    const bool endNow = exitChosen && AskToQuit(state);
    DrawStatusBar(state, ui);
    HandleGlobalKeys(state);
    DrawSongInfo(state, ui);
    DrawPatternEditor(state, ui);
    DrawOrderList(state, ui);
    DrawSampleEditor(state, ui);
    DrawTransposePanel(state, ui);
    DrawPlaybackPanel(state, ui);
    DrawAboutWindow(state);
    DrawEffectsLegendWindow(state);
    DrawKeysWindow(state);
    DrawSettingsWindow(state);
    filedialog::Draw();
    DrawSampleImportDialog(state, ui.sampleImport);
    DrawExportProgress(state, ui.exportJob);
    DrawRecordWindow(state, ui.record);
    const bool discardedAndQuit = DrawUnsavedChangesDialog(state);
    DrawRecoveryDialog(state, ui);
    return endNow || discardedAndQuit;
}

bool AskToQuit(AppState& state) {
    if (!state.doc.dirty) return true;
    // The question takes the place of a file dialog still open: both are
    // modal, and the answer decides whether there is anything left to pick a
    // file for.
    filedialog::Close();
    state.view.pendingAction = PendingAction::Quit;
    return false;
}

bool DialogHoldsKeys(const AppState& state) {
    // The file dialog stands in for a blocking system dialog: while it is up,
    // its keys are its own, and so are a modal question's. A question asked
    // for this frame opens at its end; its keys are its own already.
    return filedialog::IsOpen() || imguiext::AnyModalOpen() || state.view.pendingAction != PendingAction::None;
}

void HandleGlobalKeys(AppState& state) {
    if (!state.songLoaded() || ImGui::GetIO().WantTextInput || DialogHoldsKeys(state)) return;
    if (ImGui::IsKeyPressed(ImGuiKey_F1, false))
        state.editor.octave = std::clamp(state.editor.octave - 1, 0, kHighestOctave);
    if (ImGui::IsKeyPressed(ImGuiKey_F2, false))
        state.editor.octave = std::clamp(state.editor.octave + 1, 0, kHighestOctave);
    if (ImGui::IsKeyPressed(ImGuiKey_F5, false)) PlaySong(state);
    if (ImGui::IsKeyPressed(ImGuiKey_F6, false)) PlayPattern(state);
    if (ImGui::IsKeyPressed(ImGuiKey_F7, false)) PlayFromCursor(state);
    if (ImGui::IsKeyPressed(ImGuiKey_F8, false)) StopPlayback(state);
    if (ImGui::IsKeyPressed(ImGuiKey_Space, false)) TogglePlayback(state);
}

bool DrawUnsavedChangesDialog(AppState& state) {
    // A save asked for by the question may have finished in a file dialog.
    if (state.view.quitConfirmed) return true;
    // Requests come from inside menus, whose popup IDs are their own; the
    // modal is always opened here, at the top level, where it is drawn.
    if (state.view.pendingAction != PendingAction::None && !ImGui::IsPopupOpen(kUnsavedChangesTitle)) {
        ImGui::OpenPopup(kUnsavedChangesTitle);
    }
    if (!ImGui::BeginPopupModal(kUnsavedChangesTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;

    if (state.view.pendingAction == PendingAction::NewSong) {
        ImGui::TextUnformatted("Start a new module? Any unsaved changes will be lost.");
    } else {
        ImGui::TextUnformatted("You have unsaved changes. Discard them?");
    }
    ImGui::Separator();
    const PendingAction action = state.view.pendingAction;
    const std::string path = state.view.pendingLoadPath;
    // Save goes on with what was asked only once the song is saved; a song
    // without a file asks for a name first.
    if (state.doc.dirty) {
        if (ImGui::Button("Save", ImVec2(Em(kAnswerEms), 0.0f))) {
            state.view.pendingAction = PendingAction::None;
            ImGui::CloseCurrentPopup();
            SaveModule(state, [&state, action, path] { CarryOut(state, action, path); });
        }
        if (state.doc.filePath.empty()) {
            ImGui::SetItemTooltip("Asks for a file name, saves, then goes on.");
        } else {
            ImGui::SetItemTooltip("Saves to %s, then goes on.", state.doc.filePath.c_str());
        }
        ImGui::SameLine();
    }
    if (ImGui::Button("Discard", ImVec2(Em(kAnswerEms), 0.0f))) {
        state.view.pendingAction = PendingAction::None;
        ImGui::CloseCurrentPopup();
        CarryOut(state, action, path);
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(Em(kAnswerEms), 0.0f))) {
        // Only the request is dropped; the path stays until the next one.
        state.view.pendingAction = PendingAction::None;
        ImGui::CloseCurrentPopup();
    }
    // A request withdrawn elsewhere closes the dialog too.
    if (state.view.pendingAction == PendingAction::None) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return state.view.quitConfirmed;
}
