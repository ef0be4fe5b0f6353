#include "ui/keys/key_help.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "ui/keys/commands.h"
#include "ui/keys/key_bindings.h"

namespace {

// A command without a key is listed too, greyed: a layout or keys.ini may
// give it one.
const char* KeysShown(const KeyBindings& bindings, size_t row) {
    const std::string& words = bindings.Words(row);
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
        if (group == nullptr || std::strcmp(group, info.group) != 0) ++size.lines;
        group = info.group;
        ++size.lines;
        keys = std::max(keys, ImGui::CalcTextSize(KeysShown(bindings, row)).x);
        help = std::max(help, ImGui::CalcTextSize(info.help).x);
        id = std::max(id, ImGui::CalcTextSize(info.id).x);
    }
    size.width = keys + help + id;
    return size;
}

void DrawKeyList(bool wrap) {
    // One table, so the keys of every group line up; a group's title runs on
    // into the second column.
    const KeyBindings& bindings = ActiveKeyBindings();
    const std::span<const CommandInfo> commands = Commands();
    float keysWidth = 0.0f;
    for (size_t row = 0; row < commands.size(); ++row) {
        keysWidth = std::max(keysWidth, ImGui::CalcTextSize(KeysShown(bindings, row)).x);
    }
    const ImGuiTableFlags flags =
        ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg | (wrap ? 0 : ImGuiTableFlags_NoClip);
    if (!ImGui::BeginTable("keys", 3, flags)) return;
    ImGui::TableSetupColumn("Key", ImGuiTableColumnFlags_WidthFixed, keysWidth);
    ImGui::TableSetupColumn("Action", wrap ? ImGuiTableColumnFlags_WidthStretch : ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("Id", ImGuiTableColumnFlags_WidthFixed);
    const char* group = nullptr;
    for (size_t row = 0; row < commands.size(); ++row) {
        const CommandInfo& info = commands[row];
        if (group == nullptr || std::strcmp(group, info.group) != 0) {
            group = info.group;
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::Spacing();
            ImGui::TextDisabled("%s", group);
        }
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        if (bindings.Words(row).empty()) {
            ImGui::TextDisabled("%s", KeysShown(bindings, row));
        } else {
            ImGui::TextUnformatted(KeysShown(bindings, row));
        }
        ImGui::TableSetColumnIndex(1);
        if (wrap) {
            ImGui::TextWrapped("%s", info.help);
        } else {
            ImGui::TextUnformatted(info.help);
        }
        // The command's name in keys.ini.
        ImGui::TableSetColumnIndex(2);
        ImGui::TextDisabled("%s", info.id);
    }
    ImGui::EndTable();
}

const char* PatternKeyHint() {
    static std::string hint;
    const auto label = [](Command command) { return std::string(ShortcutLabel(command)); };
    std::string play;
    for (const Command command : {Command::PlaySong, Command::PlayPattern, Command::PlayFromCursor}) {
        if (label(command).empty()) continue;
        play += (play.empty() ? "" : "/") + label(command);
    }
    const std::pair<std::string, const char*> parts[] = {
        {"Z..M Q..U", "notes"}, {label(Command::EditMode), "edit"}, {label(Command::StopOrEditMode), "stop/edit"},
        {play, "play"},         {label(Command::Stop), "stop"},
    };
    hint.clear();
    for (const auto& [keys, what] : parts) {
        if (!keys.empty()) hint += keys + " " + what + " | ";
    }
    hint += "all keys: Info > Keys";
    return hint.c_str();
}

std::string WithKey(std::string_view text, Command command) {
    const char* key = ShortcutLabel(command);
    if (key[0] == '\0') return std::string(text);
    return std::string(text) + " (" + key + ")";
}
