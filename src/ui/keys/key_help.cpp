#include "ui/keys/key_help.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "ui/keys/commands.h"

KeyListSize MeasureKeyList() {
    KeyListSize size;
    float keys = 0.0f;
    float help = 0.0f;
    const char* group = nullptr;
    for (const CommandInfo& info : Commands()) {
        if (group == nullptr || std::strcmp(group, info.group) != 0) ++size.lines;
        group = info.group;
        ++size.lines;
        keys = std::max(keys, ImGui::CalcTextSize(info.keys).x);
        help = std::max(help, ImGui::CalcTextSize(info.help).x);
    }
    size.width = keys + help;
    return size;
}

void DrawKeyList(bool wrap) {
    // One table, so the keys of every group line up; a group's title runs on
    // into the second column.
    float keysWidth = 0.0f;
    for (const CommandInfo& info : Commands()) keysWidth = std::max(keysWidth, ImGui::CalcTextSize(info.keys).x);
    const ImGuiTableFlags flags =
        ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg | (wrap ? 0 : ImGuiTableFlags_NoClip);
    if (!ImGui::BeginTable("keys", 2, flags)) return;
    ImGui::TableSetupColumn("Key", ImGuiTableColumnFlags_WidthFixed, keysWidth);
    ImGui::TableSetupColumn("Action", wrap ? ImGuiTableColumnFlags_WidthStretch : ImGuiTableColumnFlags_WidthFixed);
    const char* group = nullptr;
    for (const CommandInfo& info : Commands()) {
        if (group == nullptr || std::strcmp(group, info.group) != 0) {
            group = info.group;
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::Spacing();
            ImGui::TextDisabled("%s", group);
        }
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextUnformatted(info.keys);
        ImGui::TableSetColumnIndex(1);
        if (wrap) {
            ImGui::TextWrapped("%s", info.help);
        } else {
            ImGui::TextUnformatted(info.help);
        }
    }
    ImGui::EndTable();
}
