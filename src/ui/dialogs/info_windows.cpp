// The About window and the "Effects reference" window.

#include <algorithm>
#include <iterator>
#include <string>

#include <imgui.h>

#include "app/app_state.h"
#include "app/edit_ops.h"
#include "formats/sound_import.h"
#include "orvane_version.h"
#include "song/effect_commands.h"
#include "ui/keys/key_bindings.h"
#include "ui/keys/key_help.h"
#include "ui/layout/sizes.h"
#include "ui/panels.h"
#include "ui/widgets/imgui_ext.h"

namespace {

// The About window's first width, and the margin a window's first size keeps
// from the main window's edges, in font heights.
constexpr float kAboutWidthEms = 32.5f;
constexpr float kScreenMarginEms = 2.5f;

}  // namespace

// Drawn while showAbout is set; the window's close box clears it.
void DrawAboutWindow(AppState& state) {
    if (!state.view.showAbout) return;
    // A height of 0 lets ImGui fit the height to the contents; the size is applied only when no
    // saved size exists.
    ImGui::SetNextWindowSize(ImVec2(Em(kAboutWidthEms), 0.0f), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("About Orvane", &state.view.showAbout, ImGuiWindowFlags_NoCollapse)) {
        // Static, so both strings are built once, on the first draw; features keeps pointers to
        // their text.
        static const std::string kChannelsFeature =
            "Up to " + std::to_string(kMaxEditorChannels) + " channels, with add/remove support";
        static const std::string kSampleFilesFeature = std::string("Samples load from ") +
                                                       soundimport::SoundFileTypeNames() +
                                                       " files, with automatic pitch-correct resampling, and save "
                                                       "as WAV, AIFF, FLAC, Ogg Vorbis, MP3 or IFF 8SVX";
        const char* const features[] = {
            "Full pattern editor with keyboard-driven note entry (piano-key layout)",
            "MOD-compatible playback engine: arpeggio, portamento, vibrato, tremolo, volume slides, pattern "
            "loop/delay, and more",
            kChannelsFeature.c_str(),
            kSampleFilesFeature.c_str(),
            "Drag & drop one or more sound files onto the window to import them into instrument slots (empty slots "
            "first, from the one selected in Sample editor on)",
            "Live sample preview and real-time audio playback",
            "Undo/redo, copy/paste, transpose (track or whole pattern)",
            "Standalone pattern files (.ovp) for reuse across modules",
        };

        ImGui::Text("Orvane %s", kOrvaneVersion);
        ImGui::TextDisabled("(c) 2026 The Orvane developers");
        ImGui::Separator();
        ImGui::TextWrapped(
            "Orvane is a music tracker for Linux that edits and plays songs in the MOD format, inspired by the "
            "classic Amiga trackers.");

        ImGui::Spacing();
        ImGui::TextWrapped("Features:");
        for (const char* feature : features) {
            ImGui::Bullet();
            // The text goes through "%s", so a percent sign in a feature line is printed rather
            // than read as a format.
            ImGui::TextWrapped("%s", feature);
        }

        ImGui::Spacing();
        ImGui::TextWrapped("Order list:");
        ImGui::TextWrapped(
            "The Order list is the song's playlist: it lists, in order, which pattern plays at each step. A song "
            "can reuse the same pattern at several steps. Click a step there to view/edit its pattern in the "
            "Pattern editor. Every change of the song, the order list's included, can be undone (Ctrl+Z) and "
            "redone (Ctrl+Y).");

        ImGui::Spacing();
        ImGui::TextWrapped("Built with Dear ImGui, SDL2, OpenGL, and miniaudio.");
        ImGui::TextWrapped("Font: JetBrains Mono (SIL Open Font License 1.1).");
    }
    ImGui::End();
}

namespace {

// A window's first size, no larger than the main window's work area, and its
// first place in the middle of it.
void FirstUseSizeAndPlace(ImVec2 size) {
    // Every window placed here keeps the same margin from the work area's edges.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 room(viewport->WorkSize.x - Em(kScreenMarginEms), viewport->WorkSize.y - Em(kScreenMarginEms));
    // Each axis is clamped on its own. For example, with a 16-pixel font the 2.5 em margin is 40
    // pixels, so a 1280x720 work area leaves 1240x680 and a 900x900 request becomes 900x680.
    ImGui::SetNextWindowSize(ImVec2(std::min(size.x, room.x), std::min(size.y, room.y)), ImGuiCond_FirstUseEver);
    // The pivot of 0.5, 0.5 puts the window's centre, not its corner, on the work area's centre.
    ImGui::SetNextWindowPos(viewport->GetWorkCenter(), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
}

// The Effects reference's columns and its size: wide enough for every name
// and description on one line, high enough for the whole table and the note
// below it (no higher than the main window's work area).
struct EffectsLayout {
    // Width of the widest text in the Code column, its heading included.
    float code;
    // Width of the widest text in the Name column; the description width is not kept because that
    // column stretches.
    float name;
    ImVec2 window;
    // The size the window would need to show the whole table, before the work area's limit.
    ImVec2 natural;  // the same without the work area's limit
};

// Used both when measuring and when drawing, so the room left for the note below the table matches
// its three lines.
constexpr int kEffectsNoteLines = 3;

// Starts each column at its heading's width and widens it to its longest cell, then adds up the
// width and height the window needs to show every row unwrapped.
EffectsLayout MeasureEffectsWindow() {
    const ImGuiStyle& style = ImGui::GetStyle();
    EffectsLayout layout{ImGui::CalcTextSize("Code").x, ImGui::CalcTextSize("Name").x, ImVec2(), ImVec2()};
    float description = ImGui::CalcTextSize("Description").x;
    for (const EffectDescription& row : kEffectDescriptions) {
        layout.code = std::max(layout.code, ImGui::CalcTextSize(row.code).x);
        layout.name = std::max(layout.name, ImGui::CalcTextSize(row.name).x);
        description = std::max(description, ImGui::CalcTextSize(row.description).x);
    }
    const float cellPadding = 2.0f * style.CellPadding.x;
    // Each of the three cells gets the cell padding on both sides, plus InnerGap around the table.
    const float tableWidth = layout.code + layout.name + description + 3.0f * cellPadding + InnerGap();
    const float rowHeight = ImGui::GetTextLineHeight() + 2.0f * style.CellPadding.y;
    // One more row than there are effects, for the header row.
    const float rows = static_cast<float>(std::size(kEffectDescriptions) + 1);
    const float height = ImGui::GetFrameHeight() + 2.0f * style.WindowPadding.y +       // title bar, padding
                         ImGui::GetTextLineHeightWithSpacing() + style.ItemSpacing.y +  // heading, separator
                         rows * rowHeight + InnerGap() + style.ItemSpacing.y +          // the table
                         style.ItemSpacing.y + kEffectsNoteLines * ImGui::GetTextLineHeightWithSpacing();
    const ImVec2 work = ImGui::GetMainViewport()->WorkSize;
    layout.natural = ImVec2(tableWidth + 2.0f * style.WindowPadding.x, height);
    // Clamped by the same margin FirstUseSizeAndPlace uses.
    layout.window = ImVec2(std::min(layout.natural.x, work.x - Em(kScreenMarginEms)),
                           std::min(layout.natural.y, work.y - Em(kScreenMarginEms)));
    return layout;
}

}  // namespace

void DrawEffectsLegendWindow(AppState& state) {
    if (!state.view.showEffectsReference) return;
    // Measured on every frame while open, since both the first size and the natural size come from
    // it.
    const EffectsLayout layout = MeasureEffectsWindow();
    FirstUseSizeAndPlace(layout.window);
    // Its table scrolls inside it: it is fitted to the whole table.
    imguiext::SetWindowNaturalSize("Effects reference", layout.natural);
    if (ImGui::Begin("Effects reference", &state.view.showEffectsReference, ImGuiWindowFlags_NoCollapse)) {
        ImGui::TextWrapped("Effect column format: one hex digit (type) + two hex digits (param).");
        ImGui::Separator();

        // The table scrolls within the window; the note below it stays visible.
        const float noteHeight = ImGui::GetStyle().ItemSpacing.y * 2.0f +
                                 ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(kEffectsNoteLines);
        // Whatever height the window has left goes to the table, which scrolls within it.
        const float tableHeight = ImGui::GetContentRegionAvail().y - noteHeight;
        const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY;
        // When the window is too short, tableHeight can drop to zero or below; this floor keeps
        // the table at least three frames high.
        const float shortest = 3.0f * ImGui::GetFrameHeightWithSpacing();
        if (ImGui::BeginTable("effects", 3, flags, ImVec2(0.0f, std::max(tableHeight, shortest)))) {
            ImGui::TableSetupColumn("Code", ImGuiTableColumnFlags_WidthFixed, layout.code);
            ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthFixed, layout.name);
            ImGui::TableSetupColumn("Description", ImGuiTableColumnFlags_WidthStretch);
            // The header row stays frozen at the top while the rows scroll.
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableHeadersRow();
            for (const EffectDescription& row : kEffectDescriptions) {
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                ImGui::TextUnformatted(row.code);
                ImGui::TableSetColumnIndex(1);
                ImGui::TextUnformatted(row.name);
                ImGui::TableSetColumnIndex(2);
                // Descriptions wrap inside the stretched column when the window is narrower than
                // its natural width.
                ImGui::TextWrapped("%s", row.description);
            }
            ImGui::EndTable();
        }

        ImGui::Spacing();
        // The note is drawn in the disabled-text colour; the pop below must match this push.
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextWrapped("E8x and EFx are not implemented.");
        ImGui::TextWrapped("E8x: the classic players of the format disagree on what it does.");
        ImGui::TextWrapped("EFx (funk repeat): rewrites the sample data during playback; extremely rare in practice.");
        ImGui::PopStyleColor();
    }
    ImGui::End();
}

// Drawn while showKeys is set, and sized to the key list measured each frame.
void DrawKeysWindow(AppState& state) {
    if (!state.view.showKeys) return;
    // Sized to the list where it fits; it scrolls where it does not.
    const KeyListSize list = MeasureKeyList();
    // Number of list lines to make room for.
    const auto rows = static_cast<size_t>(list.lines);
    const float widest = list.width;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Room for the scroll bar beside and below the list.
    const float bar = style.ScrollbarSize + style.ItemSpacing.x;
    // The width adds four cell paddings, the window padding and the scroll bar to the widest line.
    // The height is one padded text line for each list line, plus three frame heights for the text
    // above the list, plus the window padding and the scroll bar.
    FirstUseSizeAndPlace(ImVec2(widest + 4.0f * style.CellPadding.x + 2.0f * style.WindowPadding.x + bar,
                                static_cast<float>(rows) * (ImGui::GetTextLineHeight() + 2.0f * style.CellPadding.y) +
                                    3.0f * ImGui::GetFrameHeight() + 2.0f * style.WindowPadding.y + bar));
    if (ImGui::Begin("Keys", &state.view.showKeys, ImGuiWindowFlags_NoCollapse)) {
        // Shows the active key layout by its name.
        ImGui::TextWrapped("Layout: %s (Edit > Settings... > Keys).", KeyLayoutInfoOf(state.prefs.keyLayout).name);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextWrapped("keys.ini beside settings.ini changes single keys: one \"id = Chord, Chord\" a line.");
        ImGui::PopStyleColor();
        DrawKeyList(true);
    }
    ImGui::End();
}
