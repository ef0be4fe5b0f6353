// The "Restore unsaved work" question at the start, when runs of the program
// left songs behind (recovery.h).

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>

#include <imgui.h>

#include "app/recovery.h"
#include "platform/question_buttons.h"
#include "ui/layout/sizes.h"
#include "ui/panels.h"

namespace {

constexpr const char* kRecoveryTitle = "Restore unsaved work";

// Turns seconds since the epoch into local "YYYY-MM-DD HH:MM". If localtime_r fails, the buffer
// keeps its empty start and an empty string is returned. The 32 bytes are room enough for the 16
// characters written.
std::string KeptAtText(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[32] = "";
    if (localtime_r(&t, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// An entry with no original path was never saved, so it has no file name to show.
std::string SongName(const recovery::Entry& entry) {
    return entry.originalPath.empty() ? "a new song, never saved" : FileNameOfPath(entry.originalPath);
}

// The text cut in the middle to fit `width` ("start...end"), so that both the
// start and the end of a long name stay readable.
std::string Elided(const std::string& text, float width) {
    // Text that already fits comes back unchanged, without the ellipsis.
    if (ImGui::CalcTextSize(text.c_str()).x <= width) return text;
    constexpr const char* kEllipsis = "...";
    size_t keep = text.size();
    std::string shown;
    do {
        // Each try keeps 7/8 of the characters from the try before. Half of them (rounded down)
        // come from the start and the rest from the end. For a 40-character name, keep becomes 35:
        // 17 from the start, "...", then 18 from the end. If nothing fits, keep reaches 0 and only
        // "..." is left.
        keep = keep * 7 / 8;
        shown = text.substr(0, keep / 2) + kEllipsis + text.substr(text.size() - (keep - keep / 2));
    } while (keep > 0 && ImGui::CalcTextSize(shown.c_str()).x > width);
    return shown;
}

// The widest a song's name is shown: the question stays well inside the
// window whatever the names.
float NameWidth() { return std::min(Em(24.0f), 0.4f * ImGui::GetMainViewport()->WorkSize.x); }

}  // namespace

// Draws nothing unless the dialog has both the entries left behind and the autosaver that restores
// them.
void DrawRecoveryDialog(AppState& state, UiState& ui) {
    recovery::LeftBehind* left = ui.recovery.leftBehind;
    recovery::Autosaver* autosaver = ui.recovery.autosaver;
    if (left == nullptr || autosaver == nullptr) return;
    // The popup is opened again on any frame where entries remain and it is not open.
    if (!left->Empty() && !ImGui::IsPopupOpen(kRecoveryTitle)) ImGui::OpenPopup(kRecoveryTitle);
    // Centred as it takes its size (and whenever it changes).
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(kRecoveryTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;

    ImGui::TextUnformatted("Orvane ended without saving this work. Restore it?");
    ImGui::Separator();
    // Each answer only records an index here. The entries are changed after every row is drawn, so
    // the list is never changed while it is being walked.
    std::optional<size_t> restore;
    std::optional<size_t> discard;
    const std::vector<recovery::Entry>& entries = left->Entries();
    std::optional<size_t> firstLoading;
    // Enter restores the first that loads; Escape decides later.
    using Role = QuestionButtons::Role;
    QuestionButtons answers;
    for (size_t i = 0; i < entries.size(); ++i) {
        const recovery::Entry& entry = entries[i];
        const bool loads = entry.problem.empty();
        // Only the first entry with no problem takes the Default role, which is the one Enter
        // restores.
        if (loads && !firstLoading) firstLoading = i;
        // Every row has buttons with the same labels, so the row index keeps their IDs apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::AlignTextToFramePadding();
        const std::string name = SongName(entry);
        const std::string shown = Elided(name, NameWidth());
        ImGui::TextUnformatted(shown.c_str());
        // The tooltip shows the full path when there is one. For a never-saved song it shows the
        // full name, but only when that name was cut.
        if (!entry.originalPath.empty()) {
            ImGui::SetItemTooltip("%s", entry.originalPath.c_str());
        } else if (shown != name) {
            ImGui::SetItemTooltip("%s", name.c_str());
        }
        ImGui::SameLine();
        ImGui::TextDisabled("kept %s", KeptAtText(entry.keptAt).c_str());
        if (!loads) {
            ImGui::SameLine();
            ImGui::TextDisabled("(does not load)");
            ImGui::SetItemTooltip("%s", entry.problem.c_str());
        }
        ImGui::SameLine();
        const Role restoreRole = firstLoading == i ? Role::Default : Role::Plain;
        if (answers.Button("Restore", ImVec2(0.0f, 0.0f), restoreRole, loads)) restore = i;
        ImGui::SameLine();
        if (answers.Button("Discard")) discard = i;
        ImGui::SetItemTooltip("Deletes this copy for good.");
        ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::TextDisabled("Enter restores the first that loads.");
    ImGui::TextDisabled("What is not restored or discarded is offered again next time.");
    const bool later = answers.Button("Decide later", ImVec2(0.0f, 0.0f), Role::Cancel);

    if (restore) {
        // A copy, not a reference. Restore is given `*left` and may change the list that `entries`
        // refers to, while the status text below still needs this entry's name and time.
        const recovery::Entry entry = entries[*restore];
        std::string error;
        if (autosaver->Restore(state, *left, *restore, error)) {
            state.statusMessage =
                "Restored " + SongName(entry) + " as kept " + KeptAtText(entry.keptAt) + ": not saved yet.";
            // Restore can succeed and still report something in `error`; that text is added as a
            // note.
            if (!error.empty()) state.statusMessage += " (" + error + ")";
            // Counts what was not chosen before ReleaseAll empties the list. Those other copies
            // are offered again at the next start.
            if (!left->Empty()) {
                state.statusMessage += " " + std::to_string(left->Entries().size()) + " more kept for the next start.";
            }
            left->ReleaseAll();
        } else {
            // A failed restore leaves the list as it was, so the dialog stays open for another
            // answer.
            state.statusMessage = "Cannot restore " + SongName(entry) + ": " + error;
        }
    } else if (discard) {
        // Only one entry goes. The dialog stays open while others remain.
        left->Discard(*discard);
    } else if (later) {
        left->ReleaseAll();
    }
    // Closes once the list is empty: after a restore, after "Decide later", or after the last
    // discard.
    if (left->Empty()) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
