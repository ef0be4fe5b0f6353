// The About window and the "Effects reference" window.

#include <string>

#include <imgui.h>

#include "app/app_state.h"
#include "app/edit_ops.h"
#include "app/ui/panels.h"

// While the window is hidden, this returns before Begin. The close button writes false into
// showAbout through the pointer given to Begin.
void DrawAboutWindow(AppState& state) {
    if (!state.view.showAbout) return;
    // Applied only on first use. A height of 0 makes ImGui fit the window's height to its
    // contents.
    ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("About Orvane", &state.view.showAbout, ImGuiWindowFlags_NoCollapse)) {
        // The string is static, so it is built once and the pointer taken from c_str for the
        // features array stays valid on every frame.
        static const std::string kChannelsFeature =
            "Up to " + std::to_string(kMaxEditorChannels) + " channels, with add/remove support";
        const char* const features[] = {
            "Full pattern editor with keyboard-driven note entry (piano-key layout)",
            "MOD-compatible playback engine: arpeggio, portamento, vibrato, tremolo, volume slides, pattern "
            "loop/delay, and more",
            kChannelsFeature.c_str(),
            "Sample import/export via WAV, with automatic pitch-correct resampling",
            "Drag & drop one or more .wav files onto the window to import them into consecutive instrument slots "
            "(starting at the one selected in Sample editor)",
            "Live sample preview and real-time audio playback",
            "Undo/redo, copy/paste, transpose (track or whole pattern)",
            "Standalone pattern files (.ovp) for reuse across modules",
        };

        ImGui::Text("Orvane");
        ImGui::TextDisabled("(c) 2026 The Orvane developers");
        ImGui::Separator();
        ImGui::TextWrapped(
            "Orvane is a music tracker for Linux that edits and plays songs in the MOD format, inspired by the "
            "classic Amiga trackers.");

        ImGui::Spacing();
        ImGui::TextWrapped("Features:");
        // Each feature is drawn as a bullet. The "%s" format keeps any '%' in a feature text from
        // being read as a format directive.
        for (const char* feature : features) {
            ImGui::Bullet();
            ImGui::TextWrapped("%s", feature);
        }

        ImGui::Spacing();
        ImGui::TextWrapped("Order list:");
        ImGui::TextWrapped(
            "The Order list is the song's playlist: it lists, in order, which pattern plays at each step. A song "
            "can reuse the same pattern at several steps. Click a step there to view/edit its pattern in the "
            "Pattern editor. Changes to the order list itself (add/remove/reorder steps) don't go on the "
            "Undo/Redo stack.");

        ImGui::Spacing();
        ImGui::TextWrapped("Built with Dear ImGui, SDL2, OpenGL, and miniaudio.");
        ImGui::TextWrapped("Font: JetBrains Mono (SIL Open Font License 1.1).");
    }
    // End is called whatever Begin returned, as ImGui requires.
    ImGui::End();
}

void DrawEffectsLegendWindow(AppState& state) {
    struct EffectRow {
        const char* code;
        const char* name;
        const char* description;
    };
    // The rows are static, built once and kept for the life of the program; the table is defined
    // before the visibility check below.
    static const EffectRow kEffects[] = {
        {"0xy", "Arpeggio", "Cycles base/+x/+y semitones every tick"},
        {"1xx", "Porta up", "Slides pitch up by xx per tick (has memory)"},
        {"2xx", "Porta down", "Slides pitch down by xx per tick (has memory)"},
        {"3xx", "Tone porta", "Slides toward the given note at speed xx"},
        {"4xy", "Vibrato", "Pitch LFO: x=speed, y=depth"},
        {"5xy", "Tone porta + Volslide", "Combines 3xx (remembered speed) with Axy"},
        {"6xy", "Vibrato + Volslide", "Combines 4xy with Axy"},
        {"7xy", "Tremolo", "Volume LFO: x=speed, y=depth"},
        {"8xx", "Set panning",
         "00=left .. FF=right (not part of the classic Amiga player's effect set, but widely supported)"},
        {"9xx", "Sample offset", "Starts playback at offset xx*256 samples"},
        {"Axy", "Volume slide", "x=up amount, y=down amount per tick (has memory)"},
        {"Bxx", "Position jump", "Jump to order position xx"},
        {"Cxx", "Set volume", "Sets channel volume 00..40 (0..64)"},
        {"Dxx", "Pattern break", "Jump to next pattern, row xx (BCD: tens/units)"},
        {"E0x", "Set filter", "0=filter on, 1=filter off (global, approximated)"},
        {"E1x", "Fine porta up", "One-time pitch slide up by x"},
        {"E2x", "Fine porta down", "One-time pitch slide down by x"},
        {"E3x", "Glissando control", "0=smooth slide, 1=snap to semitones"},
        {"E4x", "Vibrato waveform", "x&3: 0=sine 1=ramp down 2=square; x&4=no retrig"},
        {"E5x", "Set finetune", "One-shot finetune override for this note (-8..7)"},
        {"E6x", "Pattern loop", "0=set loop point, 1-F=loop back x times"},
        {"E7x", "Tremolo waveform", "Same encoding as E4x, for tremolo"},
        {"E9x", "Retrigger note", "Retriggers the sample every x ticks"},
        {"EAx", "Fine volslide up", "One-time volume increase by x"},
        {"EBx", "Fine volslide down", "One-time volume decrease by x"},
        {"ECx", "Note cut", "Silences the channel at tick x"},
        {"EDx", "Note delay", "Delays the note trigger until tick x"},
        {"EEx", "Pattern delay", "Holds the current row for x extra tick-groups"},
        {"Fxx", "Set speed/tempo", "xx<20 (hex): ticks/row. xx>=20: BPM"},
    };
    // Adding or removing a row without changing this count stops the build.
    static_assert(IM_ARRAYSIZE(kEffects) == 29, "one row per implemented effect");

    if (!state.view.showEffectsReference) return;
    ImGui::SetNextWindowSize(ImVec2(480.0f, 500.0f), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Effects reference", &state.view.showEffectsReference, ImGuiWindowFlags_NoCollapse)) {
        ImGui::TextWrapped("Effect column format: one hex digit (type) + two hex digits (param).");
        ImGui::Separator();

        // The table scrolls within the window; the note below it stays visible.
        const float noteHeight = ImGui::GetStyle().ItemSpacing.y * 2.0f + ImGui::GetTextLineHeightWithSpacing() * 3.0f;
        const float tableHeight = ImGui::GetContentRegionAvail().y - noteHeight;
        const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY;
        // The table never gets shorter than 60 pixels, even when the window leaves less room; a
        // width of 0 lets it take the available width.
        if (ImGui::BeginTable("effects", 3, flags, ImVec2(0.0f, tableHeight > 60.0f ? tableHeight : 60.0f))) {
            ImGui::TableSetupColumn("Code", ImGuiTableColumnFlags_WidthFixed, 40.0f);
            ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthFixed, 140.0f);
            ImGui::TableSetupColumn("Description", ImGuiTableColumnFlags_WidthStretch);
            // Freezes the header row, so the column names stay in view while the rows scroll.
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableHeadersRow();
            for (const EffectRow& row : kEffects) {
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                ImGui::TextUnformatted(row.code);
                ImGui::TableSetColumnIndex(1);
                ImGui::TextUnformatted(row.name);
                ImGui::TableSetColumnIndex(2);
                // Descriptions wrap within the stretching column, so long ones grow taller instead
                // of being cut off.
                ImGui::TextWrapped("%s", row.description);
            }
            ImGui::EndTable();
        }

        ImGui::Spacing();
        // The closing note is drawn in the disabled text colour; the push must be matched by the
        // pop after the last line.
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextWrapped("E8x and EFx are not implemented.");
        ImGui::TextWrapped("E8x: the classic players of the format disagree on what it does.");
        ImGui::TextWrapped("EFx (funk repeat): rewrites the sample data during playback; extremely rare in practice.");
        ImGui::PopStyleColor();
    }
    ImGui::End();
}
