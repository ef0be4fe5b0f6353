/*
 * Sits between picking sound files and importing them. RequestSampleImport stores the paths and
 * whether they were dropped. A non-empty path list is what keeps the modal open on each frame. The
 * dialog edits the import choices in the settings directly. Import moves the paths out and hands
 * them either to the dropped-file import or to the single-file load into the selected instrument;
 * Cancel clears them. In both cases the empty list ends the dialog on the next frame.
 */
#include "ui/dialogs/sample_import_dialog.h"

#include <imgui.h>

#include <string>
#include <utility>

#include "app/sample_import.h"
#include "platform/question_buttons.h"
#include "ui/layout/sizes.h"

namespace {

constexpr float kAnswerEms = 6.0f;

}  // namespace

// A new request replaces any files still waiting.
void RequestSampleImport(SampleImportRequest& request, std::vector<std::string> paths, bool dropped) {
    request.paths = std::move(paths);
    request.dropped = dropped;
}

void DrawSampleImportDialog(AppState& state, SampleImportRequest& request) {
    if (request.paths.empty()) return;
    // Opened at the top level (requests come from inside menus).
    if (!ImGui::IsPopupOpen(kSampleImportTitle)) ImGui::OpenPopup(kSampleImportTitle);
    if (!ImGui::BeginPopupModal(kSampleImportTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;

    // A single file from "Load sample..." is named. Dropped files, or more than one file, are only
    // counted.
    if (request.paths.size() == 1 && !request.dropped) {
        ImGui::Text("%s", FileNameOfPath(request.paths[0]).c_str());
    } else {
        ImGui::Text("%zu file(s), into empty instruments from the selected one on", request.paths.size());
    }
    // Dropped files that do not all find an empty instrument: one question
    // for the lot before any sample that holds data is replaced.
    const int replaced =
        request.dropped && state.doc.song
            ? SamplesReplacedByDrop(*state.doc.song, SelectedInstrumentIndex(state), request.paths.size())
            : 0;
    // Only dropped files into a loaded song can replace samples; otherwise `replaced` is 0 and no
    // question is asked.
    if (replaced > 0) {
        ImGui::TextWrapped("%d of them would replace a sample that holds data (there are not enough empty "
                           "instruments). Replace %s?",
                           replaced, replaced == 1 ? "it" : "them");
    }
    ImGui::Separator();

    // A reference into the settings: a choice takes effect as it is clicked and stays even if the
    // dialog is cancelled.
    soundimport::ImportChoices& choices = state.prefs.importChoices;
    ImGui::TextUnformatted("Plays at its own pitch at");
    ImGui::SameLine();
    if (ImGui::RadioButton("C-3", choices.at == soundimport::ImportPitch::kC3))
        choices.at = soundimport::ImportPitch::kC3;
    ImGui::SetItemTooltip("8287 Hz: as long as a sample can be (about 15 s).");
    ImGui::SameLine();
    if (ImGui::RadioButton("C-4", choices.at == soundimport::ImportPitch::kC4))
        choices.at = soundimport::ImportPitch::kC4;
    ImGui::SetItemTooltip("16574 Hz: brighter, at most half as long (about 7 s).");

    ImGui::TextUnformatted("A stereo file gives");
    ImGui::SameLine();
    using soundimport::ChannelChoice;
    if (ImGui::RadioButton("Mix", choices.channel == ChannelChoice::kMix)) choices.channel = ChannelChoice::kMix;
    ImGui::SameLine();
    if (ImGui::RadioButton("Left", choices.channel == ChannelChoice::kLeft)) choices.channel = ChannelChoice::kLeft;
    ImGui::SameLine();
    if (ImGui::RadioButton("Right", choices.channel == ChannelChoice::kRight)) choices.channel = ChannelChoice::kRight;

    ImGui::Checkbox("Normalize", &choices.normalize);
    ImGui::SetItemTooltip("Makes the loudest value full scale.");
    ImGui::Separator();

    // Enter imports, Escape cancels (not the Enter that chose the file).
    // With samples to replace, Enter keeps them (empty instruments only).
    using Role = QuestionButtons::Role;
    QuestionButtons answers;
    bool import = false;
    // Stays true for the plain Import. Only "Empty ones only" turns it off.
    bool replace = true;
    // When samples with data would be replaced, "Empty ones only" is the Default button, so Enter
    // never overwrites data.
    if (replaced > 0) {
        const std::string replaceLabel = "Replace " + std::to_string(replaced);
        if (answers.Button(replaceLabel.c_str(), ImVec2(ButtonWidth(replaceLabel.c_str()), 0.0f))) import = true;
        ImGui::SameLine();
        if (answers.Button("Empty ones only", ImVec2(ButtonWidth("Empty ones only"), 0.0f), Role::Default)) {
            import = true;
            replace = false;
        }
    } else if (answers.Button("Import", ImVec2(Em(kAnswerEms), 0.0f), Role::Default)) {
        import = true;
    }
    if (import) {
        // The vector is moved out and then cleared. The cleared, empty list makes the next frame
        // return at once, and the moved files are then imported.
        const std::vector<std::string> paths = std::move(request.paths);
        request.paths.clear();
        ImGui::CloseCurrentPopup();
        if (request.dropped) {
            ProcessDroppedSampleFiles(state, paths, choices, replace);
        } else {
            // A "Load sample..." request uses only its first path.
            LoadSampleIntoSelected(state, paths[0], choices);
        }
    }
    ImGui::SameLine();
    // Cancel drops the files, but any choices already changed stay in the settings.
    if (answers.Button("Cancel", ImVec2(Em(kAnswerEms), 0.0f), Role::Cancel)) {
        request.paths.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
