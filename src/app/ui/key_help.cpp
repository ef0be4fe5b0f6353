/*
 * Holds the program's key descriptions as static tables of key and action text, grouped under
 * titles, and draws them as one list. KeyHelpGroups hands out the group array, whose spans point
 * straight into the per-group tables, so nothing is allocated. DrawKeyList walks those groups
 * twice: once to measure the widest key text, then to fill a two-column ImGui table with a title
 * row before each group's keys. A group or key added to the tables shows up in the drawn list with
 * no other change.
 */
#include "app/ui/key_help.h"

#include <imgui.h>

#include <algorithm>

namespace {

// Entries are key text and action text pairs, drawn in the order written here.
constexpr KeyHelp kPlayKeys[] = {
    {"F5", "Play the song from its start"},
    {"F6", "Play the current pattern in a loop, from its first row"},
    {"F7", "Play from the cursor's row, on through the order list"},
    {"F8", "Stop (every voice falls silent)"},
    {"Space", "Play / pause where the song is"},
    {"F1 / F2", "Octave down / up"},
};

constexpr KeyHelp kFileKeys[] = {
    {"Ctrl+N", "New module"},
    {"Alt+1 / Alt+2 / Alt+3", "Keyboard to the pattern editor / sample editor / order list"},
    {"Esc", "Close the open menu, popup or dialog (\"Unsaved changes\": Cancel)"},
    {"Ctrl+O", "Load module"},
    {"Ctrl+S", "Save module (to its file; a new song asks for a name)"},
    {"Ctrl+Shift+S", "Save module as"},
};

constexpr KeyHelp kPatternKeys[] = {
    {"Z S X D C V G B H N J M",
     "Notes of the octave: the bottom row of letters, by place (Y.. on QWERTZ, W.. on AZERTY)"},
    {"Q 2 W 3 E R 5 T 6 Y 7 U", "Notes an octave higher: the row above, by place"},
    {"0-9, A-F", "Instrument, effect and parameter digits"},
    {"Esc", "Edit mode on / off (off: the piano keys only play notes)"},
    {"- / =", "Octave down / up"},
    {"Arrows", "Move between fields, rows and channels"},
    {"Tab / Shift+Tab", "Next / previous channel"},
    {"Page Up / Page Down", "16 rows up / down"},
    {"Shift+Arrows", "Select a block"},
    {"Delete", "Clear the cell, or the block"},
    {"Insert", "Insert an empty cell in this channel (the cells below move down)"},
    {"Backspace", "Delete the cell above the cursor in this channel (the cells below move up)"},
    {"Ctrl+Insert / Ctrl+Backspace", "Insert / delete a whole row (all channels)"},
    {"Ctrl+C / Ctrl+V", "Copy the block / paste at the cursor"},
    {"Ctrl+I", "Interpolate the block in the field under the cursor"},
    {"Ctrl+Up / Ctrl+Down", "Transpose the block a semitone (with Shift an octave)"},
    {"Ctrl+Z / Ctrl+Y", "Undo / redo (Ctrl+Shift+Z redoes too)"},
};

// Each span takes its length from the array it names; the order here is the order of the headings.
constexpr KeyHelpGroup kGroups[] = {
    {"Playing", kPlayKeys},
    {"Files", kFileKeys},
    {"Pattern editor (while it has the keyboard)", kPatternKeys},
};

}  // namespace

// A view of a static array, so it stays valid for the program's whole run.
std::span<const KeyHelpGroup> KeyHelpGroups() { return kGroups; }

void DrawKeyList() {
    // One table, so the keys of every group line up; a group's title runs on
    // into the second column.
    float keysWidth = 0.0f;
    // First pass: the Key column's width is the widest key text in any group, so even the longest
    // combination stays on one line.
    for (const KeyHelpGroup& group : KeyHelpGroups()) {
        for (const KeyHelp& key : group.keys) keysWidth = std::max(keysWidth, ImGui::CalcTextSize(key.keys).x);
    }
    // When BeginTable returns false, nothing may be drawn into the table and EndTable must not be
    // called, hence the bare return.
    if (!ImGui::BeginTable("keys", 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg | ImGuiTableFlags_NoClip))
        return;
    // The measured width keeps the Key column equal for every group; the Action column fits its
    // own text.
    ImGui::TableSetupColumn("Key", ImGuiTableColumnFlags_WidthFixed, keysWidth);
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed);
    for (const KeyHelpGroup& group : KeyHelpGroups()) {
        // A title row: only column 0 gets text, and NoClip lets a long title run on across the
        // Action column.
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::Spacing();
        ImGui::TextDisabled("%s", group.title);
        for (const KeyHelp& key : group.keys) {
            // One row per key, with the keys in column 0 and the action in column 1.
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::TextUnformatted(key.keys);
            ImGui::TableSetColumnIndex(1);
            ImGui::TextUnformatted(key.action);
        }
    }
    ImGui::EndTable();
}
