#include "ui/widgets/imgui_ext.h"

#include <algorithm>
#include <cmath>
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

namespace {

// What a floating window keeps of its own (in its state storage): the font
// height its size was last kept at, and the frames left of fitting it to
// its content.
const ImGuiID kKeptFontKey = ImHashStr("orvane/kept font");
const ImGuiID kFitFramesKey = ImHashStr("orvane/fit frames");
const ImGuiID kNaturalWidthKey = ImHashStr("orvane/natural width");
const ImGuiID kNaturalHeightKey = ImHashStr("orvane/natural height");
// A window that opens or meets a new scale is fitted to its content over
// this many frames, the first left out: its content is measured a frame
// after it is drawn, and drawn again at the size fitted to it (a wider
// window's text wraps into fewer lines).
constexpr int kFitFrames = 4;

}  // namespace

void SetWindowNaturalSize(const char* title, ImVec2 size) {
    ImGuiWindow* window = ImGui::FindWindowByName(title);
    if (window == nullptr) return;
    window->StateStorage.SetFloat(kNaturalWidthKey, size.x);
    window->StateStorage.SetFloat(kNaturalHeightKey, size.y);
}

void KeepFloatingWindowsInside(ImVec2 pos, ImVec2 size, ImGuiWindowFlags fixedFlags) {
    ImGuiContext& g = *GImGui;
    const float font = ImGui::GetFontSize();
    for (ImGuiWindow* window : g.Windows) {
        const ImGuiWindowFlags flags = window->Flags;
        if (!window->Active || (flags & ImGuiWindowFlags_ChildWindow) != 0 || (flags & ImGuiWindowFlags_Tooltip) != 0)
            continue;
        if ((flags & fixedFlags) == fixedFlags || (flags & ImGuiWindowFlags_NoMove) != 0) continue;
        if ((flags & ImGuiWindowFlags_Popup) != 0 && (flags & ImGuiWindowFlags_Modal) == 0) continue;
        ImVec2 wanted = window->SizeFull;
        // A window that sizes itself to its content (every frame, or as it
        // first opens) is left to it: the library keeps that size inside
        // the window's work area.
        const bool fitsItself = (flags & ImGuiWindowFlags_AlwaysAutoResize) != 0 || window->AutoFitFramesX > 0 ||
                                window->AutoFitFramesY > 0 || window->HiddenFramesCannotSkipItems > 0;
        if (!fitsItself) {
            ImGuiStorage& kept = window->StateStorage;
            const float keptFont = kept.GetFloat(kKeptFontKey, 0.0f);
            int fit = kept.GetInt(kFitFramesKey, 0);
            // At another scale the window's size follows the font, then
            // grows to its content.
            if (keptFont > 0.0f && keptFont != font) {
                wanted = ImVec2(std::floor(wanted.x * font / keptFont), std::floor(wanted.y * font / keptFont));
                fit = kFitFrames;
            }
            if (keptFont != font || window->Appearing) fit = kFitFrames;
            kept.SetFloat(kKeptFontKey, font);
            if (fit > 0) {
                --fit;
                if (fit < kFitFrames - 1) {
                    const ImVec2 natural(kept.GetFloat(kNaturalWidthKey, 0.0f), kept.GetFloat(kNaturalHeightKey, 0.0f));
                    const ImVec2 content = natural.x > 0.0f ? natural : ImGui::CalcWindowNextAutoFitSize(window);
                    wanted = ImVec2(std::max(wanted.x, content.x), std::max(wanted.y, content.y));
                    // Content taller than the room, wrapped to the window's
                    // width, may fit in fewer lines of a wider window.
                    const float tall = window->ContentSizeIdeal.y + window->TitleBarHeight() + window->MenuBarHeight() +
                                       2.0f * window->WindowPadding.y;
                    if (natural.x <= 0.0f && tall > size.y) wanted.x = std::max(wanted.x, size.x);
                }
            }
            kept.SetInt(kFitFramesKey, fit);
        }
        const ImVec2 fitted(std::min(wanted.x, size.x), std::min(wanted.y, size.y));
        if (!fitsItself && (fitted.x != window->SizeFull.x || fitted.y != window->SizeFull.y)) {
            ImGui::SetWindowSize(window, fitted);
        }
        const ImVec2 now = fitsItself ? window->Size : fitted;
        const ImVec2 placed(std::clamp(window->Pos.x, pos.x, std::max(pos.x, pos.x + size.x - now.x)),
                            std::clamp(window->Pos.y, pos.y, std::max(pos.y, pos.y + size.y - now.y)));
        if (placed.x != window->Pos.x || placed.y != window->Pos.y) ImGui::SetWindowPos(window, placed);
    }
}

}  // namespace imguiext
