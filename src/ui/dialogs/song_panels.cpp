// The "Song information" and "Transpose" dialogs (Song menu).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/app_state.h"
#include "app/edit_ops.h"
#include "app/edit_song.h"
#include "formats/mod_loader.h"
#include "ui/keys/commands.h"
#include "ui/layout/sizes.h"
#include "ui/panels.h"
#include "ui/widgets/dialog_keys.h"

namespace {

// The shortest height of the lists that take the rest of a panel, in font
// heights, and the shortest title field.
constexpr float kMinListEms = 6.25f;
constexpr float kMinTitleEms = 3.75f;
// The dialogs' first sizes, in font heights.
constexpr float kSongInfoWidthEms = 28.0f;
constexpr float kSongInfoHeightEms = 30.0f;
// The Transpose dialog is smaller than Song information: three sliders and a hint.
constexpr float kTransposeWidthEms = 22.0f;
constexpr float kTransposeHeightEms = 16.0f;

// The song's title, edited in place: as many bytes as a MOD file keeps.
// Asked for by its key (`focus`), the field takes the keyboard.
void DrawTitleField(AppState& state, bool& focus) {
    // Called only after DrawSongInfoContent has checked that a song is loaded.
    Song& song = *state.doc.song;
    // One byte more for the terminator. A stored title longer than kSongTitleLength shows only its
    // first kSongTitleLength bytes, and an edit stores that shorter title.
    char title[kSongTitleLength + 1];
    const size_t length = std::min(song.title.size(), static_cast<size_t>(kSongTitleLength));
    std::memcpy(title, song.title.data(), length);
    title[length] = '\0';
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Title:");
    ImGui::SameLine();
    // Wide enough for kSongTitleLength + 2 "M" glyphs, and never narrower than kMinTitleEms.
    ImGui::SetNextItemWidth(std::max(ImGui::CalcTextSize("M").x * (kSongTitleLength + 2), Em(kMinTitleEms)));
    if (focus) {
        // The request is used once and then cleared, so the field does not take the keyboard again
        // on every frame.
        ImGui::SetKeyboardFocusHere();
        focus = false;
    }
    // InputText returns true on each edit, so the song's title is set with every keystroke.
    if (ImGui::InputText("##title", title, sizeof(title))) {
        SetSongTitle(state, title);
    }
    ImGui::SetItemTooltip("The song's title: up to %d bytes, kept in the MOD file.", kSongTitleLength);
}

void DrawSongInfoContent(AppState& state, bool& focusTitle) {
    if (!state.songLoaded()) {
        ImGui::TextDisabled("No file loaded - use Disk Operations to load a MOD.");
        // With no song, the status message is shown in red as the reason.
        if (!state.statusMessage.empty()) {
            ImGui::Spacing();
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.4f, 0.4f, 1.0f));
            ImGui::TextWrapped("Error: %s", state.statusMessage.c_str());
            ImGui::PopStyleColor();
        }
        return;
    }
    const Song& song = *state.doc.song;
    ImGui::TextWrapped("File: %s%s", state.doc.fileName.c_str(), state.doc.dirty ? " *" : "");
    DrawTitleField(state, focusTitle);
    // The tag the file has once saved (a new song's too); one read from a
    // file that no longer names the channel count is said beside it.
    const std::string tag = modloader::TagToWrite(song);
    // A tag that differs from the one a save would write is shown beside it. An empty tag read
    // from the file shows only the tag that would be written.
    if (!song.formatTag.empty() && song.formatTag != tag) {
        ImGui::Text("Format tag: %s (read as %s)", tag.c_str(), song.formatTag.c_str());
    } else {
        ImGui::Text("Format tag: %s", tag.c_str());
    }
    ImGui::Text("Channels: %d", static_cast<int>(song.numChannels));
    ImGui::Text("Patterns: %d", static_cast<int>(song.patterns.size()));
    ImGui::Text("Order list length: %d", static_cast<int>(song.orders.size()));
    ImGui::Text("Speed/BPM (start): %d / %d", static_cast<int>(song.initialSpeed), static_cast<int>(song.initialTempo));
    ImGui::Separator();
    ImGui::Text("Instruments:");
    // The list fills the rest of the window but is never shorter than kMinListEms. A shorter
    // window scrolls instead.
    const float height = std::max(ImGui::GetContentRegionAvail().y, Em(kMinListEms));
    ImGui::BeginChild("InstrumentList", ImVec2(0.0f, height), ImGuiChildFlags_Border);
    for (size_t i = 0; i < song.instruments.size(); ++i) {
        const Sample* sample = SlotSample(song, i);
        // Slots with no sample are skipped. The numbers shown start at 1.
        if (sample == nullptr) continue;
        ImGui::Text("[%2d] %-22s %5d smp  vol=%d", static_cast<int>(i) + 1, sample->name.c_str(),
                    static_cast<int>(sample->data.size()), static_cast<int>(sample->volume));
    }
    ImGui::EndChild();
}

// An amount's Apply button; Enter presses the one of the amount changed
// last.
bool ApplyButton(DialogKeys& keys, const char* label, int row, const TransposePanelState& amounts) {
    // Only the last-changed amount's button is the DefaultButton; the others are plain buttons.
    return row == amounts.lastChanged ? keys.DefaultButton(label) : ImGui::Button(label);
}

void DrawTransposeContent(AppState& state, TransposePanelState& amounts) {
    if (!state.songLoaded()) {
        ImGui::TextDisabled("No file loaded.");
        return;
    }
    DialogKeys keys;
    // The sliders leave room for their Apply button on the same line.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float applyWidth = ButtonWidth("Apply") + style.ItemSpacing.x;
    // Each slider leaves room for its Apply button and the spacing before it, but is never
    // narrower than "-00".
    const float sliderWidth = std::max(ImGui::GetContentRegionAvail().x - applyWidth, FieldWidth("-00"));

    ImGui::TextWrapped("Track (Ch%d, this pattern)", state.editor.cursorChannel + 1);
    ImGui::SetNextItemWidth(sliderWidth);
    // Track and pattern shift by -9..9 semitones, the selection by -12..12. lastChanged uses 0, 1
    // and 2 for the three rows.
    if (ImGui::SliderInt("##trackshift", &amounts.track, -9, 9, "%d", ImGuiSliderFlags_AlwaysClamp)) {
        amounts.lastChanged = 0;
    }
    ImGui::SameLine();
    if (ApplyButton(keys, "Apply##track", 0, amounts)) {
        ApplyTranspose(state, state.editor.currentPattern, state.editor.cursorChannel, amounts.track);
        // After applying, the amount goes back to 0, so the next amount counts from the notes as
        // they are now.
        amounts.track = 0;
    }

    ImGui::Spacing();
    ImGui::TextWrapped("Pattern (all channels)");
    ImGui::SetNextItemWidth(sliderWidth);
    if (ImGui::SliderInt("##patternshift", &amounts.pattern, -9, 9, "%d", ImGuiSliderFlags_AlwaysClamp)) {
        amounts.lastChanged = 1;
    }
    ImGui::SameLine();
    if (ApplyButton(keys, "Apply##pattern", 1, amounts)) {
        ApplyTransposePattern(state, state.editor.currentPattern, amounts.pattern);
        amounts.pattern = 0;
    }

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextWrapped("Selection (marked block only)");
    // Disables both the selection slider and its Apply button while no block is marked.
    ImGui::BeginDisabled(!state.editor.selectionActive);
    ImGui::SetNextItemWidth(sliderWidth);
    if (ImGui::SliderInt("##selectionshift", &amounts.selection, -12, 12, "%d", ImGuiSliderFlags_AlwaysClamp)) {
        amounts.lastChanged = 2;
    }
    ImGui::SameLine();
    if (ApplyButton(keys, "Apply##selection", 2, amounts)) {
        ApplyTransposeSelection(state, amounts.selection);
        amounts.selection = 0;
    }
    ImGui::EndDisabled();
    // The hint is drawn in the disabled text colour.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    if (state.editor.selectionActive) {
        ImGui::TextWrapped("Keys in the editor: %s, %s (semitone), %s, %s (octave).",
                           ShortcutLabel(Command::TransposeUp), ShortcutLabel(Command::TransposeDown),
                           ShortcutLabel(Command::TransposeOctaveUp), ShortcutLabel(Command::TransposeOctaveDown));
    } else {
        ImGui::TextWrapped("Mark a block in the Pattern editor first (Shift+arrows).");
    }
    ImGui::PopStyleColor();
}

}  // namespace

// A dialog's first size and place: centred, inside the main window.
static void PlaceDialog(float widthEms, float heightEms) {
    // The first size is capped at the work area so it fits a small window. FirstUseEver keeps any
    // size and place the user gave it.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(
        ImVec2(std::min(Em(widthEms), viewport->WorkSize.x), std::min(Em(heightEms), viewport->WorkSize.y)),
        ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(viewport->GetWorkCenter(), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
}

void DrawSongInfo(AppState& state, UiState& ui) {
    if (!state.view.showSongInfo) {
        // A focus request made while the window is hidden is dropped.
        ui.focusSongTitle = false;
        return;
    }
    PlaceDialog(kSongInfoWidthEms, kSongInfoHeightEms);
    // ui.focusSongTitle is cleared by DrawTitleField once the title field has taken the keyboard.
    if (ui.focusSongTitle) ImGui::SetNextWindowFocus();
    if (ImGui::Begin("Song information", &state.view.showSongInfo, ImGuiWindowFlags_NoCollapse))
        DrawSongInfoContent(state, ui.focusSongTitle);
    ImGui::End();
}

void DrawTransposePanel(AppState& state, UiState& ui) {
    if (!state.view.showTranspose) {
        ui.focusTranspose = false;
        return;
    }
    PlaceDialog(kTransposeWidthEms, kTransposeHeightEms);
    if (ui.focusTranspose) ImGui::SetNextWindowFocus();
    // The focus request lasts one frame.
    ui.focusTranspose = false;
    if (ImGui::Begin("Transpose", &state.view.showTranspose, ImGuiWindowFlags_NoCollapse))
        DrawTransposeContent(state, ui.transpose);
    // End is paired with Begin on every frame.
    ImGui::End();
}
