// The "Song info", "Order list" and "Transpose" panels.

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
#include "ui/layout.h"
#include "ui/panels.h"
#include "ui/sizes.h"

namespace {

constexpr const char* kOrderListHelp = "This is the song's playlist: it lists, in order, which pattern\n"
                                       "plays at each step. A song can reuse the same pattern at\n"
                                       "several steps.\n"
                                       "\n"
                                       "Click a step to view/edit its pattern in the Pattern editor.\n"
                                       "Every change here can be undone (Ctrl+Z).";
// The shortest height of the lists that take the rest of a panel, in font
// heights, and the shortest title field.
constexpr float kMinListEms = 6.25f;
constexpr float kMinTitleEms = 3.75f;

// The song's title, edited in place: as many bytes as a MOD file keeps.
void DrawTitleField(AppState& state) {
    Song& song = *state.doc.song;
    // The buffer has one byte more than the title limit for the terminator, and a stored title
    // longer than the limit is cut to kSongTitleLength bytes before it is shown, so the field can
    // never hold more than the MOD title keeps.
    char title[kSongTitleLength + 1];
    const size_t length = std::min(song.title.size(), static_cast<size_t>(kSongTitleLength));
    std::memcpy(title, song.title.data(), length);
    title[length] = '\0';
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Title:");
    ImGui::SameLine();
    // The field is wide enough for kSongTitleLength + 2 of the wide "M" glyph, so a full title
    // fits without scrolling, but never narrower than kMinTitleEms font heights.
    ImGui::SetNextItemWidth(std::max(ImGui::CalcTextSize("M").x * (kSongTitleLength + 2), Em(kMinTitleEms)));
    // InputText reports true on every edit, so SetSongTitle runs once per keystroke with the whole
    // current text, not once when typing ends.
    if (ImGui::InputText("##title", title, sizeof(title))) {
        SetSongTitle(state, title);
    }
    ImGui::SetItemTooltip("The song's title: up to %d bytes, kept in the MOD file.", kSongTitleLength);
}

void DrawSongInfoContent(AppState& state) {
    if (!state.songLoaded()) {
        ImGui::TextDisabled("No file loaded - use Disk Operations to load a MOD.");
        // The status message is shown only while no song is loaded, where it carries the reason
        // the last load failed.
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
    DrawTitleField(state);
    ImGui::Text("Format tag: %s", song.formatTag.c_str());
    ImGui::Text("Channels: %d", static_cast<int>(song.numChannels));
    ImGui::Text("Patterns: %d", static_cast<int>(song.patterns.size()));
    ImGui::Text("Order list length: %d", static_cast<int>(song.orders.size()));
    ImGui::Text("Speed/BPM (start): %d / %d", static_cast<int>(song.initialSpeed), static_cast<int>(song.initialTempo));
    ImGui::Separator();
    ImGui::Text("Instruments:");
    // The list takes the rest of the panel but never less than kMinListEms font heights; in a
    // shorter panel it runs past the bottom and the window scrolls instead.
    const float height = std::max(ImGui::GetContentRegionAvail().y, Em(kMinListEms));
    ImGui::BeginChild("InstrumentList", ImVec2(0.0f, height), ImGuiChildFlags_Border);
    for (size_t i = 0; i < song.instruments.size(); ++i) {
        const Sample* sample = SlotSample(song, i);
        // Empty instrument slots are skipped, but numbering stays i + 1, so slot 5 is still
        // labelled [ 5] when slots 1 to 4 are empty.
        if (sample == nullptr) continue;
        ImGui::Text("[%2d] %-22s %5d smp  vol=%d", static_cast<int>(i) + 1, sample->name.c_str(),
                    static_cast<int>(sample->data.size()), static_cast<int>(sample->volume));
    }
    ImGui::EndChild();
}

// Button requests of one frame; carried out after the list is drawn.
struct OrderRequests {
    // Each field holds the step whose button was clicked, or -1 for none; the list is not changed
    // while it is being drawn, so indices stay valid for the whole loop.
    int remove = -1;
    int moveUp = -1;
    int moveDown = -1;
    int insertCopy = -1;
};

void JumpToStep(AppState& state, int step) {
    if (!state.doc.song) return;
    const int count = static_cast<int>(state.doc.song->orders.size());
    if (count == 0) return;
    // The step is clamped to the last one: with 4 steps, a request for step 7 jumps to step 3, row
    // 0; with no song or an empty list nothing happens.
    ControlEngine(state, [&](TrackerEngine& engine) { engine.JumpTo(std::min(step, count - 1), 0); });
}

void DrawOrderStep(AppState& state, int step, int playingStep, OrderRequests& requests) {
    Song& song = *state.doc.song;
    const int count = static_cast<int>(song.orders.size());
    const int pattern = song.orders[static_cast<size_t>(step)];

    // The step index scopes the IDs of this row's widgets, so "##patidx" and the buttons stay
    // distinct from row to row.
    ImGui::PushID(step);
    char label[32];
    snprintf(label, sizeof(label), "Step %02d", step);
    const bool playing = step == playingStep;
    if (playing) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.5f, 1.0f, 0.5f, 1.0f));
    // A step is highlighted when its pattern is the pattern being edited, so every step that
    // reuses that pattern lights up together.
    if (ImGui::Selectable(label, pattern == state.editor.currentPattern, 0,
                          ImVec2(ImGui::CalcTextSize("Step 000").x + InnerGap(), 0.0f))) {
        state.editor.currentPattern = pattern;
    }
    if (playing) ImGui::PopStyleColor();

    ImGui::SameLine();
    ImGui::TextDisabled("Pat");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(FieldWidth("000"));
    int value = pattern;
    // A step of 0 hides the +/- buttons; each typed change goes straight to SetOrderPattern, and
    // EndOrderPatternTyping runs once the field is left.
    if (ImGui::InputInt("##patidx", &value, 0, 0)) SetOrderPattern(state, step, value);
    if (ImGui::IsItemDeactivated()) EndOrderPatternTyping(state);

    ImGui::SameLine(0.0f, InnerGap());
    // The jump button is disabled without an engine; its tooltip needs AllowWhenDisabled, since a
    // disabled item does not report being hovered otherwise.
    ImGui::BeginDisabled(!state.engine);
    if (ImGui::SmallButton(">")) JumpToStep(state, step);
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip | ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("Jump playback to this step (quantized to the next row boundary)");
    }

    ImGui::SameLine(0.0f, InnerGap());
    // The first step cannot move up and the last cannot move down.
    ImGui::BeginDisabled(step == 0);
    if (ImGui::SmallButton("^")) requests.moveUp = step;
    ImGui::EndDisabled();
    ImGui::SetItemTooltip("Move up");

    ImGui::SameLine(0.0f, TightGap());
    ImGui::BeginDisabled(step == count - 1);
    if (ImGui::SmallButton("v")) requests.moveDown = step;
    ImGui::EndDisabled();
    ImGui::SetItemTooltip("Move down");

    ImGui::SameLine(0.0f, TightGap());
    if (ImGui::SmallButton("+")) requests.insertCopy = step;
    ImGui::SetItemTooltip("Insert copy after this step");

    ImGui::SameLine(0.0f, TightGap());
    if (ImGui::SmallButton("X")) requests.remove = step;
    ImGui::PopID();
}

void CarryOutOrderRequests(AppState& state, const OrderRequests& requests) {
    // Requests are carried out in a fixed order (remove, moves, insert), each with the step index
    // as it was drawn this frame.
    if (requests.remove >= 0) RemoveOrderStep(state, requests.remove);
    if (requests.moveUp >= 0) MoveOrderStep(state, requests.moveUp, -1);
    if (requests.moveDown >= 0) MoveOrderStep(state, requests.moveDown, +1);
    if (requests.insertCopy >= 0) InsertOrderStepCopy(state, requests.insertCopy);
}

void DrawOrderListContent(AppState& state) {
    if (!state.songLoaded()) {
        ImGui::TextDisabled("No file loaded.");
        return;
    }
    ImGui::TextDisabled("(?)");
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) ImGui::SetTooltip("%s", kOrderListHelp);
    ImGui::Separator();

    // With no engine the playing step is -1, which matches no step, so no row is tinted.
    const int playingStep = state.engine ? state.engine->Snapshot().order : -1;
    // One framed line's height is kept back below the list for the "Add step" button.
    const float height =
        std::max(ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing(), Em(kMinListEms));
    OrderRequests requests;
    ImGui::BeginChild("OrderListScroll", ImVec2(0.0f, height), ImGuiChildFlags_Border,
                      ImGuiWindowFlags_HorizontalScrollbar);
    // The count is read once before the loop; changes wait in requests until after EndChild.
    const int count = static_cast<int>(state.doc.song->orders.size());
    for (int step = 0; step < count; ++step) DrawOrderStep(state, step, playingStep, requests);
    ImGui::EndChild();

    CarryOutOrderRequests(state, requests);

    // Once the list holds kMaxOrders steps the button is not drawn at all; the size test runs
    // first, so no button is made.
    if (state.doc.song->orders.size() < static_cast<size_t>(kMaxOrders) &&
        ImGui::Button("Add step (current pattern)")) {
        AppendOrderStep(state, state.editor.currentPattern);
    }
}

void DrawTransposeContent(AppState& state, TransposePanelState& amounts) {
    if (!state.songLoaded()) {
        ImGui::TextDisabled("No file loaded.");
        return;
    }
    // The sliders leave room for their Apply button on the same line.
    const ImGuiStyle& style = ImGui::GetStyle();
    // The Apply button and the gap before it are taken off the width, so slider and button share
    // one line; the slider never gets narrower than the text "-00".
    const float applyWidth = ButtonWidth("Apply") + style.ItemSpacing.x;
    const float sliderWidth = std::max(ImGui::GetContentRegionAvail().x - applyWidth, FieldWidth("-00"));

    ImGui::TextWrapped("Track (Ch%d, this pattern)", state.editor.cursorChannel + 1);
    ImGui::SetNextItemWidth(sliderWidth);
    // AlwaysClamp keeps typed values (Ctrl+click entry) inside -9..9 as well as dragged ones.
    ImGui::SliderInt("##trackshift", &amounts.track, -9, 9, "%d", ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    if (ImGui::Button("Apply##track")) {
        ApplyTranspose(state, state.editor.currentPattern, state.editor.cursorChannel, amounts.track);
        // The amount goes back to 0 after it is applied, so a second click shifts by nothing
        // instead of repeating the shift.
        amounts.track = 0;
    }

    ImGui::Spacing();
    ImGui::TextWrapped("Pattern (all channels)");
    ImGui::SetNextItemWidth(sliderWidth);
    ImGui::SliderInt("##patternshift", &amounts.pattern, -9, 9, "%d", ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    if (ImGui::Button("Apply##pattern")) {
        ApplyTransposePattern(state, state.editor.currentPattern, amounts.pattern);
        amounts.pattern = 0;
    }

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextWrapped("Selection (marked block only)");
    // Without a marked block the slider and its Apply button are disabled; this amount reaches a
    // full octave (-12..12), wider than the ±9 above.
    ImGui::BeginDisabled(!state.editor.selectionActive);
    ImGui::SetNextItemWidth(sliderWidth);
    ImGui::SliderInt("##selectionshift", &amounts.selection, -12, 12, "%d", ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    if (ImGui::Button("Apply##selection")) {
        ApplyTransposeSelection(state, amounts.selection);
        amounts.selection = 0;
    }
    ImGui::EndDisabled();
    // The hint is drawn in the disabled-text colour but stays enabled, so it keeps full
    // readability rules of normal text layout.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    if (state.editor.selectionActive) {
        ImGui::TextWrapped("Shortcut in the editor: Ctrl+Up/Down (semitone), Ctrl+Shift+Up/Down (octave).");
    } else {
        ImGui::TextWrapped("Mark a block in the Pattern editor first (Shift+arrows).");
    }
    ImGui::PopStyleColor();
}

}  // namespace

void DrawSongInfo(AppState& state, UiState& ui) {
    if (!state.view.showSongInfo) return;
    // The saved placement is set before Begin so that it applies to this window; closing it
    // through the title bar clears showSongInfo through the pointer.
    SetNextPanelPlacement(ui.layout, "Song info");
    if (ImGui::Begin("Song info", &state.view.showSongInfo)) DrawSongInfoContent(state);
    // End is called whether or not Begin returned true, as the library requires; only the content
    // is skipped when the window is collapsed.
    ImGui::End();
}

void DrawOrderList(AppState& state, UiState& ui) {
    if (!state.view.showOrderList) return;
    SetNextPanelPlacement(ui.layout, "Order list");
    // The same pattern as the Song info panel: the window's close button clears showOrderList, and
    // the content is drawn only while the window is open and not collapsed.
    if (ImGui::Begin("Order list", &state.view.showOrderList)) DrawOrderListContent(state);
    ImGui::End();
}

void DrawTransposePanel(AppState& state, UiState& ui) {
    if (!state.view.showTranspose) return;
    SetNextPanelPlacement(ui.layout, "Transpose");
    // The slider amounts live in ui.transpose, so a value set but not yet applied survives from
    // frame to frame and while the window is closed.
    if (ImGui::Begin("Transpose", &state.view.showTranspose)) DrawTransposeContent(state, ui.transpose);
    ImGui::End();
}
