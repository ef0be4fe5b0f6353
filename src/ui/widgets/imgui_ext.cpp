#include "ui/widgets/imgui_ext.h"

#include <algorithm>
#include <cstring>

#include <imgui_internal.h>

namespace imguiext {

bool AnyModalOpen() { return ImGui::GetTopMostPopupModal() != nullptr; }

QueuedInput PeekQueuedInput() {
    QueuedInput queued;
    for (const ImGuiInputEvent& event : ImGui::GetCurrentContext()->InputEventsQueue) {
        queued.any = true;
        if (event.Type == ImGuiInputEventType_MousePos || event.Type == ImGuiInputEventType_MouseWheel) {
            queued.pointer = true;
        }
    }
    return queued;
}

bool FocusedWindowIs(const char* title) {
    const ImGuiWindow* window = ImGui::GetCurrentContext()->NavWindow;
    return window != nullptr && window->RootWindow != nullptr && std::strcmp(window->RootWindow->Name, title) == 0;
}

const char* FocusedWindowTitle() {
    const ImGuiWindow* window = ImGui::GetCurrentContext()->NavWindow;
    return window != nullptr && window->RootWindow != nullptr ? window->RootWindow->Name : "";
}

bool FocusedWindowAppearing() {
    const ImGuiWindow* window = ImGui::GetCurrentContext()->NavWindow;
    return window != nullptr && window->RootWindow != nullptr && window->RootWindow->Appearing;
}

bool WindowDrawn(const char* title) {
    const ImGuiWindow* window = ImGui::FindWindowByName(title);
    return window != nullptr && window->Active;
}

void ClosePopupsExceptModals() { ImGui::ClosePopupsExceptModals(); }

bool AnyMenuOpen() {
    const ImGuiContext& g = *GImGui;
    return std::any_of(g.OpenPopupStack.begin(), g.OpenPopupStack.end(), [](const ImGuiPopupData& popup) {
        return popup.Window == nullptr || (popup.Window->Flags & ImGuiWindowFlags_Modal) == 0;
    });
}

void OpenMenuOfBar(const char* windowTitle, const char* label) {
    ImGuiWindow* window = ImGui::FindWindowByName(windowTitle);
    if (window == nullptr) return;
    // BeginMenuBar's ID scope, then the menu's label.
    const ImGuiID id = ImHashStr(label, 0, ImHashStr("##menubar", 0, window->ID));
    // As the keyboard's Enter on its header would: from the next frame, the
    // menu bar's menu layer then going back to where the keyboard was.
    ImGui::ActivateItemByID(id);
    GImGui->NavDisableHighlight = false;
}

bool KeyboardDrivesNavigation() { return GImGui->NavDisableMouseHover; }

bool KeyboardNavigationMoving() {
    const ImGuiContext& g = *GImGui;
    return g.NavMoveSubmitted || g.NavMoveScoringItems || g.NavMoveForwardToNextFrame;
}

void SetKeyboardNavigation(bool on) {
    ImGuiIO& io = ImGui::GetIO();
    if (on) {
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    } else {
        io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
    }
}

bool LastItemEnabled() { return (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0; }

void OwnKey(ImGuiKey key, ImGuiID owner) { ImGui::SetKeyOwner(key, owner); }

void TakeKeyUntilReleased(ImGuiKey key) {
    ImGui::SetKeyOwner(key, ImGui::GetID("##programshortcut"), ImGuiInputFlags_LockUntilRelease);
}

void ItemSize(ImVec2 size) { ImGui::ItemSize(size); }

void SetHoveredItem(ImGuiID id) { ImGui::SetHoveredID(id); }

CurrentTable::CurrentTable() : table_(ImGui::GetCurrentTable()) {}

float CurrentTable::CellPaddingX() const { return table_->CellPaddingX; }

void CurrentTable::SetColumnWidth(int column, float width) const { table_->Columns[column].WidthRequest = width; }

float CurrentTable::ColumnMinX(int column) const { return table_->Columns[column].MinX; }

float CurrentTable::ColumnMaxX(int column) const { return table_->Columns[column].MaxX; }

ImDrawList* CurrentTable::DrawList() const { return table_->InnerWindow->DrawList; }

ImVec2 CurrentTable::Pos() const { return table_->InnerWindow->Pos; }

ImVec2 CurrentTable::Scroll() const { return table_->InnerWindow->Scroll; }

ImVec2 CurrentTable::InnerMax() const { return table_->InnerWindow->InnerRect.Max; }

void CurrentTable::SetScrollX(float x) const { ImGui::SetScrollX(table_->InnerWindow, x); }

void CurrentTable::SetScrollY(float y) const { ImGui::SetScrollY(table_->InnerWindow, y); }

void CurrentTable::Focus() const { ImGui::FocusWindow(table_->InnerWindow); }

void KeepFloatingWindowsInside(ImVec2 pos, ImVec2 size, ImGuiWindowFlags fixedFlags) {
    ImGuiContext& g = *GImGui;
    for (ImGuiWindow* window : g.Windows) {
        const ImGuiWindowFlags flags = window->Flags;
        if (!window->Active || (flags & ImGuiWindowFlags_ChildWindow) != 0 || (flags & ImGuiWindowFlags_Tooltip) != 0)
            continue;
        if ((flags & fixedFlags) == fixedFlags || (flags & ImGuiWindowFlags_NoMove) != 0) continue;
        if ((flags & ImGuiWindowFlags_Popup) != 0 && (flags & ImGuiWindowFlags_Modal) == 0) continue;
        const ImVec2 fitted(std::min(window->Size.x, size.x), std::min(window->Size.y, size.y));
        if (fitted.x != window->Size.x || fitted.y != window->Size.y) ImGui::SetWindowSize(window, fitted);
        const ImVec2 placed(std::clamp(window->Pos.x, pos.x, pos.x + size.x - fitted.x),
                            std::clamp(window->Pos.y, pos.y, pos.y + size.y - fitted.y));
        if (placed.x != window->Pos.x || placed.y != window->Pos.y) ImGui::SetWindowPos(window, placed);
    }
}

}  // namespace imguiext
