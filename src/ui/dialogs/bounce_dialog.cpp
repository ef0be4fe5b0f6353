/*
 * Draws the "Render to sample" window each frame while panel.bounceOpen is set, and closes it when
 * no song is loaded. The user picks a source: the current pattern once (0), the marked block (1)
 * or a range of order steps (2). The user also picks a target: the first empty instrument slot or
 * the current instrument. These choices live in ui.sampleEditor, so they carry over between frames
 * and openings. Render builds a bounce::Passage from them and hands it with the slot index to
 * RenderIntoInstrument; on success the current instrument moves to that slot and the window
 * closes.
 */
#include "ui/dialogs/bounce_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/sample_tools.h"
#include "formats/sound_import.h"
#include "ui/layout/sizes.h"
#include "ui/widgets/dialog_keys.h"

namespace {

constexpr const char* kTitle = "Render to sample";

// The pattern editor's marked block in the current pattern.
bounce::Passage BlockPassage(const EditorState& editor) {
    // Anchor and cursor may lie on either side of each other, so min/max orders them: anchor row
    // 12 with cursor row 4 gives rows 4 to 12, and channels are handled the same way.
    bounce::Passage p;
    p.kind = bounce::Passage::Kind::kBlock;
    p.pattern = editor.currentPattern;
    p.firstRow = std::min(editor.selectionAnchorRow, editor.cursorRow);
    p.lastRow = std::max(editor.selectionAnchorRow, editor.cursorRow);
    p.firstChannel = std::min(editor.selectionAnchorChannel, editor.cursorChannel);
    p.lastChannel = std::max(editor.selectionAnchorChannel, editor.cursorChannel);
    return p;
}

}  // namespace

void DrawBounceDialog(AppState& state, UiState& ui) {
    sampleeditor::PanelState& panel = ui.sampleEditor;
    if (!panel.bounceOpen) return;
    // The song is dereferenced below, so the window shuts itself rather than drawing without one;
    // the user has to open it again.
    if (!state.songLoaded()) {
        panel.bounceOpen = false;
        return;
    }
    const Song& song = *state.doc.song;
    ImGui::SetNextWindowSize(ImVec2(Em(26.0f), 0.0f), ImGuiCond_Appearing);
    // ImGui needs End even when Begin returns false; the close box writes false into bounceOpen.
    if (!ImGui::Begin(kTitle, &panel.bounceOpen, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::End();
        return;
    }
    DialogKeys keys;
    const EditorState& editor = state.editor;
    // Index of the last order step, kept at 0 for an empty order list so the clamps below always
    // have a range with low not above high; ten orders give 9.
    const int lastOrder = std::max(static_cast<int>(song.orders.size()) - 1, 0);
    const bool block = editor.selectionActive;
    // A block choice left over from an earlier selection falls back to the pattern once the block
    // is gone.
    if (!block && panel.bounceSource == 1) panel.bounceSource = 0;

    ImGui::TextUnformatted("Render");
    ImGui::RadioButton(("Pattern " + std::to_string(editor.currentPattern) + " once").c_str(), &panel.bounceSource, 0);
    ImGui::BeginDisabled(!block);
    // Built even with nothing marked, but only read while block is true.
    const bounce::Passage marked = BlockPassage(editor);
    // Rows are shown as stored, channels one-based: channels 0 to 3 read "1-4".
    const std::string blockLabel =
        block
            ? "The marked block: rows " + std::to_string(marked.firstRow) + "-" + std::to_string(marked.lastRow) +
                  ", channels " + std::to_string(marked.firstChannel + 1) + "-" + std::to_string(marked.lastChannel + 1)
            : std::string("The marked block (none marked)");
    ImGui::RadioButton(blockLabel.c_str(), &panel.bounceSource, 1);
    ImGui::EndDisabled();
    ImGui::RadioButton("Order steps", &panel.bounceSource, 2);
    ImGui::SameLine();
    ImGui::BeginDisabled(panel.bounceSource != 2);
    ImGui::SetNextItemWidth(StepperWidth("127"));
    ImGui::InputInt("##firstorder", &panel.bounceFirstOrder);
    ImGui::SameLine();
    ImGui::TextUnformatted("to");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(StepperWidth("127"));
    ImGui::InputInt("##lastorder", &panel.bounceLastOrder);
    ImGui::EndDisabled();
    // Clamped every frame, so typed or stepped values never leave the song's order steps.
    panel.bounceFirstOrder = std::clamp(panel.bounceFirstOrder, 0, lastOrder);
    // The last step is clamped from the first step up, so the range is never reversed: first 5
    // with last 3 turns last into 5.
    panel.bounceLastOrder = std::clamp(panel.bounceLastOrder, panel.bounceFirstOrder, lastOrder);

    ImGui::Separator();
    // A negative result means no empty slot is left, which the code below relies on.
    const int empty = FirstEmptyInstrument(state);
    // currentInstrument is one-based (slot + 1 is written back below); this makes it zero-based
    // and keeps it inside the instrument list, so instrument 1 gives index 0.
    const int current =
        std::clamp(editor.currentInstrument - 1, 0, std::max(static_cast<int>(song.instruments.size()) - 1, 0));
    // With no empty slot, the current instrument is the only target left, so it is forced.
    if (empty < 0) panel.bounceIntoCurrent = true;
    ImGui::TextUnformatted("Into");
    ImGui::BeginDisabled(empty < 0);
    if (ImGui::RadioButton(
            empty < 0 ? "An empty slot (none left)" : ("The first empty slot, " + std::to_string(empty + 1)).c_str(),
            !panel.bounceIntoCurrent)) {
        panel.bounceIntoCurrent = false;
    }
    ImGui::EndDisabled();
    if (ImGui::RadioButton(("The current instrument, " + std::to_string(current + 1)).c_str(),
                           panel.bounceIntoCurrent)) {
        panel.bounceIntoCurrent = true;
    }
    // The note that plays the render at its own pitch follows the import pitch preference: C-4 for
    // kC4, otherwise C-3.
    ImGui::TextDisabled("As the player plays it: its sound mode, without muted channels;\nC-%d plays it at its pitch.",
                        state.prefs.importChoices.at == soundimport::ImportPitch::kC4 ? 4 : 3);

    if (keys.DefaultButton("Render")) {
        bounce::Passage passage;
        // A block choice counts only while a block is still marked; otherwise the last branch
        // renders the current pattern.
        if (panel.bounceSource == 1 && block) {
            passage = marked;
        } else if (panel.bounceSource == 2) {
            passage.kind = bounce::Passage::Kind::kOrders;
            passage.firstOrder = panel.bounceFirstOrder;
            passage.lastOrder = panel.bounceLastOrder;
        } else {
            // Here the passage keeps its default-constructed kind and takes only the current
            // pattern.
            passage.pattern = editor.currentPattern;
        }
        // The current instrument is used when it was chosen or no empty slot exists; otherwise the
        // first empty slot is used.
        const int slot = panel.bounceIntoCurrent || empty < 0 ? current : empty;
        // On failure the window stays open with its choices, so the user can retry.
        if (RenderIntoInstrument(state, passage, slot)) {
            // Back to the one-based numbering currentInstrument uses.
            state.editor.currentInstrument = slot + 1;
            panel.bounceOpen = false;
        }
    }
    ImGui::SameLine();
    if (keys.CancelButton("Close")) panel.bounceOpen = false;
    ImGui::End();
}
