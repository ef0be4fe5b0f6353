/*
 * Replaces one instrument number with another across a chosen scope. OpenReplaceInstrument fills a
 * ReplaceInstrumentDialog from the editor's cursor, current instrument and selection, then marks
 * it open. DrawReplaceInstrumentDialog runs every frame while it is open: it shows the modal, two
 * clamped number fields with the instruments' names beside them, and the scope buttons, and it
 * calls ReplaceInstrument when Replace or Enter answers. Enter and Escape typed into a field reach
 * the answer through two flags, because the field takes those keys while it is active.
 */
#include "ui/dialogs/replace_instrument.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/row_audition.h"
#include "platform/question_buttons.h"
#include "ui/layout/sizes.h"

namespace {

// The Replace and Cancel buttons' width, in font heights.
constexpr float kAnswerEms = 6.0f;

// The instrument's name as the instrument list shows it, or "(empty)".
std::string InstrumentName(const Song& song, int instrument) {
    // Instrument numbers start at 1, so instrument 3 is slot 2. The `instrument < 1` test comes
    // first, so the size_t cast of a number below 1 is never used as an index.
    const size_t slot = static_cast<size_t>(instrument) - 1;
    if (instrument < 1 || slot >= song.instruments.size() || song.instruments[slot].samples.empty()) return "(empty)";
    const std::string& name = song.instruments[slot].samples[0].name;
    return name.empty() ? "(unnamed)" : name;
}

bool EnterPressed() {
    // The `false` counts only the first press, not key repeats.
    return ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false);
}

// An instrument number's field: Enter or Escape typed into it answers the
// dialog at once (the field lets go of the key first).
void InstrumentField(const char* label, const char* id, int& value, const Song& song, bool& enter, bool& escape) {
    // The fields one under the other, after the longer label.
    const float fieldsAt = ImGui::CalcTextSize("Replace instrument").x + ImGui::GetStyle().ItemSpacing.x;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    // The offset is measured from the window's left edge, so both fields start at the same x after
    // the longer label.
    ImGui::SameLine(ImGui::GetStyle().WindowPadding.x + fieldsAt);
    ImGui::SetNextItemWidth(StepperWidth("00"));
    ImGui::InputInt(id, &value, 1, 10);
    // Typing or stepping past either end is pulled back: 0 becomes 1, and anything above
    // kMaxInstrumentNumber becomes kMaxInstrumentNumber.
    value = std::clamp(value, 1, kMaxInstrumentNumber);
    if (ImGui::IsItemDeactivated()) {
        enter = enter || EnterPressed();
        escape = escape || ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    }
    ImGui::SameLine();
    ImGui::TextDisabled("%s", InstrumentName(song, value).c_str());
}

}  // namespace

void OpenReplaceInstrument(const AppState& state, ReplaceInstrumentDialog& dialog) {
    // With no song the dialog is not opened.
    if (!state.doc.song) return;
    const Song& song = *state.doc.song;
    const EditorState& editor = state.editor;
    const int current = std::clamp(editor.currentInstrument, 1, kMaxInstrumentNumber);
    int under = current;
    // A cursor pattern index out of range leaves `from` as the current instrument, so the pattern
    // is never read out of bounds.
    if (editor.currentPattern >= 0 && static_cast<size_t>(editor.currentPattern) < song.patterns.size()) {
        const Pattern& pattern = song.patterns[static_cast<size_t>(editor.currentPattern)];
        under = InstrumentOfCell(pattern, editor.cursorRow, editor.cursorChannel, current);
    }
    dialog.from = std::clamp(under, 1, kMaxInstrumentNumber);
    dialog.to = current;
    // Block is chosen only while a block is marked. A Block left from an earlier opening falls
    // back to Pattern; Pattern or Song stays as it was last time.
    if (editor.selectionActive) {
        dialog.scope = EditScope::Block;
    } else if (dialog.scope == EditScope::Block) {
        dialog.scope = EditScope::Pattern;
    }
    dialog.open = true;
}

void DrawReplaceInstrumentDialog(AppState& state, ReplaceInstrumentDialog& dialog) {
    if (!dialog.open) return;
    // If the song goes away while the dialog is open, the dialog closes instead of reading a song
    // that is not there.
    if (!state.songLoaded()) {
        dialog.open = false;
        return;
    }
    // Opened at the top level (the key comes from inside the pattern editor).
    if (!ImGui::IsPopupOpen(kReplaceInstrumentTitle)) ImGui::OpenPopup(kReplaceInstrumentTitle);
    if (!ImGui::BeginPopupModal(kReplaceInstrumentTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const Song& song = *state.doc.song;
    const bool appearing = ImGui::IsWindowAppearing();
    bool enter = false;
    bool escape = false;
    // The first field has the keyboard at first, its number selected: typed
    // digits replace it.
    if (appearing) ImGui::SetKeyboardFocusHere();
    InstrumentField("Replace instrument", "##from", dialog.from, song, enter, escape);
    InstrumentField("by instrument", "##to", dialog.to, song, enter, escape);

    ImGui::TextUnformatted("in");
    ImGui::SameLine();
    const bool block = state.editor.selectionActive;
    // A marked block can be cleared while the dialog is open, so the scope is checked again on
    // every frame.
    if (!block && dialog.scope == EditScope::Block) dialog.scope = EditScope::Pattern;
    ImGui::BeginDisabled(!block);
    if (ImGui::RadioButton("the block", dialog.scope == EditScope::Block)) dialog.scope = EditScope::Block;
    ImGui::EndDisabled();
    if (!block) ImGui::SetItemTooltip("Mark a block in the pattern editor first.");
    ImGui::SameLine();
    if (ImGui::RadioButton("the pattern", dialog.scope == EditScope::Pattern)) dialog.scope = EditScope::Pattern;
    ImGui::SameLine();
    if (ImGui::RadioButton("the song", dialog.scope == EditScope::Song)) dialog.scope = EditScope::Song;
    ImGui::Separator();

    using Role = QuestionButtons::Role;
    QuestionButtons answers;
    const bool replace = answers.Button("Replace", ImVec2(Em(kAnswerEms), 0.0f), Role::Default) || enter;
    ImGui::SameLine();
    const bool cancel = answers.Button("Cancel", ImVec2(Em(kAnswerEms), 0.0f), Role::Cancel) || escape;
    // Replace is ignored on the frame the dialog appears, so a key pressed on that same frame
    // cannot answer it at once. The dialog then stays open.
    if (replace && !appearing) ReplaceInstrument(state, dialog.from, dialog.to, dialog.scope);
    if ((replace && !appearing) || cancel) {
        dialog.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
