#include "ui/widgets/dialog_keys.h"

#include <algorithm>
#include <iterator>

#include "ui/dialogs/export_progress.h"
#include "ui/dialogs/record_window.h"
#include "ui/widgets/imgui_ext.h"

namespace {

// The dialogs the keyboard moves through (the modal questions have their
// own keys: QuestionButtons).
constexpr const char* kDialogs[] = {"Render to sample", kRecordWindowTitle, "Transpose",
                                    "Settings",         "Song information", kExportProgressTitle};

bool Pressed(ImGuiKey key) { return ImGui::IsKeyPressed(key, false); }

}  // namespace

DialogKeys::DialogKeys() {
    const bool mine = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !ImGui::IsWindowAppearing() &&
                      !ImGui::GetIO().WantTextInput && !imguiext::AnyMenuOpen() && !imguiext::AnyModalOpen();
    if (!mine) return;
    // Enter is the default button's, not the part in focus's: taken from
    // the keyboard navigation, this frame and the next.
    const ImGuiID owner = ImGui::GetID("##dialogkeys");
    imguiext::OwnKey(ImGuiKey_Enter, owner);
    imguiext::OwnKey(ImGuiKey_KeypadEnter, owner);
    enter_ = Pressed(ImGuiKey_Enter) || Pressed(ImGuiKey_KeypadEnter);
    escape_ = Pressed(ImGuiKey_Escape);
}

bool DialogKeys::DefaultButton(const char* label, ImVec2 size) {
    const bool clicked = ImGui::Button(label, size);
    return clicked || (enter_ && imguiext::LastItemEnabled());
}

bool DialogKeys::CancelButton(const char* label, ImVec2 size) { return ImGui::Button(label, size) || escape_; }

bool DialogHasKeyboard() {
    return std::any_of(std::begin(kDialogs), std::end(kDialogs),
                       [](const char* title) { return imguiext::FocusedWindowIs(title); });
}
