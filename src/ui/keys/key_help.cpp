/*
 * Turns the commands table and the bindings in force into words for the Keys list, the pattern
 * editor's hint and tooltips that name a key. MeasureKeyList and DrawKeyList walk Commands() in
 * the same row order and start a heading each time a row's group differs from the row before, so
 * the measured line count matches what is drawn. PatternKeyHint and WithKey go through
 * ShortcutLabel instead, so all three follow whatever UseKeyBindings last set.
 */
#include "ui/keys/key_help.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/keys/commands.h"
#include "ui/keys/key_bindings.h"

namespace {

// A command without a key is listed too, greyed: a layout or keys.ini may
// give it one.
const char* KeysShown(const KeyBindings& bindings, size_t row) {
    const std::string& words = bindings.Words(row);
    // The literal keeps its address for good; the other pointer is into the bindings' own string
    // and lasts only while those bindings are unchanged.
    return words.empty() ? "(no key)" : words.c_str();
}

}  // namespace

KeyListSize MeasureKeyList() {
    KeyListSize size;
    float keys = 0.0f;
    float help = 0.0f;
    float id = 0.0f;
    const char* group = nullptr;
    const KeyBindings& bindings = ActiveKeyBindings();
    const std::span<const CommandInfo> commands = Commands();
    for (size_t row = 0; row < commands.size(); ++row) {
        const CommandInfo& info = commands[row];
        // Groups are compared by text, not by pointer; a group whose rows are not next to each
        // other gets a heading each time it resumes.
        if (group == nullptr || std::strcmp(group, info.group) != 0) ++size.lines;
        group = info.group;
        ++size.lines;
        keys = std::max(keys, ImGui::CalcTextSize(KeysShown(bindings, row)).x);
        help = std::max(help, ImGui::CalcTextSize(info.help).x);
        id = std::max(id, ImGui::CalcTextSize(info.id).x);
    }
    // The three widest texts are summed column by column, unwrapped and without any table padding:
    // keys 120, help 300, id 80 gives 500. Lines are headings plus commands: 3 groups of 10
    // commands give 33.
    size.width = keys + help + id;
    return size;
}

namespace {

// The chords of a row one a line, for a list that wraps: "Ctrl+Enter,
// Ctrl+Keypad Enter" is two lines, never one cut in the middle of a name.
std::vector<std::string> KeyLines(const char* keys) {
    std::vector<std::string> lines;
    std::string_view rest = keys;
    // The comma stays on the line before: "Ctrl+Enter, Ctrl+Keypad Enter" becomes "Ctrl+Enter,"
    // and "Ctrl+Keypad Enter"; text with no ", " gives one line.
    for (size_t comma = rest.find(", "); comma != std::string_view::npos; comma = rest.find(", ")) {
        lines.emplace_back(rest.substr(0, comma + 1));
        rest.remove_prefix(comma + 2);
    }
    lines.emplace_back(rest);
    return lines;
}

}  // namespace

void DrawKeyList(bool wrap) {
    // One table, so the keys of every group line up; a group's title runs on
    // into the second column. Wrapped, each chord has a line of its own and
    // the id goes under what the command does, so the list fits a narrow
    // window without scrolling sideways.
    const KeyBindings& bindings = ActiveKeyBindings();
    const std::span<const CommandInfo> commands = Commands();
    float keysWidth = 0.0f;
    // The Key column's fixed width has to be known at TableSetupColumn, before any row is drawn;
    // wrapped, it only needs the widest single chord.
    for (size_t row = 0; row < commands.size(); ++row) {
        if (wrap) {
            for (const std::string& line : KeyLines(KeysShown(bindings, row))) {
                keysWidth = std::max(keysWidth, ImGui::CalcTextSize(line.c_str()).x);
            }
        } else {
            keysWidth = std::max(keysWidth, ImGui::CalcTextSize(KeysShown(bindings, row)).x);
        }
    }
    const ImGuiTableFlags flags =
        ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg | (wrap ? 0 : ImGuiTableFlags_NoClip);
    // EndTable is called only when BeginTable succeeded, so a failed BeginTable returns at once.
    if (!ImGui::BeginTable("keys", wrap ? 2 : 3, flags)) return;
    ImGui::TableSetupColumn("Key", ImGuiTableColumnFlags_WidthFixed, keysWidth);
    ImGui::TableSetupColumn("Action", wrap ? ImGuiTableColumnFlags_WidthStretch : ImGuiTableColumnFlags_WidthFixed);
    if (!wrap) ImGui::TableSetupColumn("Id", ImGuiTableColumnFlags_WidthFixed);
    const char* group = nullptr;
    for (size_t row = 0; row < commands.size(); ++row) {
        const CommandInfo& info = commands[row];
        if (group == nullptr || std::strcmp(group, info.group) != 0) {
            group = info.group;
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::Spacing();
            if (wrap) {
                ImGui::TableSetColumnIndex(1);
                ImGui::Spacing();
                // TextWrapped has no disabled form, so the disabled colour is pushed around it.
                ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
                ImGui::TextWrapped("%s", group);
                ImGui::PopStyleColor();
            } else {
                ImGui::TextDisabled("%s", group);
            }
        }
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        // Read from Words, not KeysShown, which never returns an empty string.
        const bool noKey = bindings.Words(row).empty();
        if (noKey) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        if (wrap) {
            for (const std::string& line : KeyLines(KeysShown(bindings, row))) ImGui::TextUnformatted(line.c_str());
        } else {
            ImGui::TextUnformatted(KeysShown(bindings, row));
        }
        if (noKey) ImGui::PopStyleColor();
        ImGui::TableSetColumnIndex(1);
        if (wrap) {
            ImGui::TextWrapped("%s", info.help);
            // The command's name in keys.ini.
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
            ImGui::TextWrapped("%s", info.id);
            ImGui::PopStyleColor();
        } else {
            ImGui::TextUnformatted(info.help);
            ImGui::TableSetColumnIndex(2);
            ImGui::TextDisabled("%s", info.id);
        }
    }
    ImGui::EndTable();
}

const char* PatternKeyHint() {
    // The returned pointer stays valid until the next call, which rebuilds the text from the keys
    // in force.
    static std::string hint;
    const auto label = [](Command command) { return std::string(ShortcutLabel(command)); };
    std::string play;
    for (const Command command : {Command::PlaySong, Command::PlayPattern, Command::PlayFromCursor}) {
        if (label(command).empty()) continue;
        // Commands without a key are skipped: F5, none and F7 give "F5/F7".
        play += (play.empty() ? "" : "/") + label(command);
    }
    const std::pair<std::string, const char*> parts[] = {
        {"Z..M Q..U", "notes"}, {label(Command::EditMode), "edit"}, {label(Command::StopOrEditMode), "stop/edit"},
        {play, "play"},         {label(Command::Stop), "stop"},
    };
    hint.clear();
    for (const auto& [keys, what] : parts) {
        // A part with no key is left out, while the note keys always show; each kept part ends in
        // " | " before the fixed tail, e.g. "Z..M Q..U notes | Space edit | F8 stop | all keys:
        // Info > Keys".
        if (!keys.empty()) hint += keys + " " + what + " | ";
    }
    hint += "all keys: Info > Keys";
    return hint.c_str();
}

std::string WithKey(std::string_view text, Command command) {
    const char* key = ShortcutLabel(command);
    // With a key, WithKey("Play", PlaySong) bound to F5 gives "Play (F5)".
    if (key[0] == '\0') return std::string(text);
    return std::string(text) + " (" + key + ")";
}
