#pragma once
// The few Dear ImGui internals the panels use, behind plain functions: only
// imgui_ext.cpp includes imgui_internal.h, whose contents change between
// versions of the library.

#include <imgui.h>

struct ImGuiTable;

namespace imguiext {

// A modal popup (the "Unsaved changes" question, say) is open.
bool AnyModalOpen();

// The input events queued for the next frame: whether there are any, and
// whether one of them moves the pointer or turns the wheel.
struct QueuedInput {
    bool any = false;
    bool pointer = false;
};
QueuedInput PeekQueuedInput();

// Whether the window with the keyboard (or the window it is part of) is
// the one of this title.
bool FocusedWindowIs(const char* title);

// The title of the window with the keyboard (of the window it is part of),
// or "" when none has it.
const char* FocusedWindowTitle();
// The window with the keyboard began to be shown this frame (a dialog just
// opened).
bool FocusedWindowAppearing();
// The window of this title was drawn this frame (so far).
bool WindowDrawn(const char* title);

// Closes every open popup and menu that is not a modal dialog.
void ClosePopupsExceptModals();

// A popup or menu that is not a modal dialog is open.
bool AnyMenuOpen();
// Opens the menu of this label in the menu bar of the window of this title
// ("##MainMenuBar"), as the keyboard does, from the next frame.
void OpenMenuOfBar(const char* windowTitle, const char* label);
// The keyboard, not the mouse, moved the navigation last.
bool KeyboardDrivesNavigation();
// The keyboard's navigation is moving this frame (an arrow's move not yet
// landed).
bool KeyboardNavigationMoving();
// Dear ImGui's own keyboard navigation (the arrows, Tab, Space and Enter
// moving between and pressing the widgets of the window with the keyboard)
// on or off, from the next frame.
void SetKeyboardNavigation(bool on);

// The item just drawn can be used (it is not inside BeginDisabled).
bool LastItemEnabled();

// Claims `key` for the item `owner` this frame, so that the library's own
// handling (Tab between widgets) leaves it alone.
void OwnKey(ImGuiKey key, ImGuiID owner);

// Takes `key` from everything else until it is released: IsKeyPressed and
// IsKeyDown report it to nobody in this frame or the next ones while it is
// held. For a program-wide shortcut read before the panels.
void TakeKeyUntilReleased(ImGuiKey key);

// Advances the layout by the size of an item, without making an item (text
// drawn straight onto a draw list takes its room this way).
void ItemSize(ImVec2 size);

// Makes `id` the hovered item, as if an item under the mouse had that ID:
// pressing there then does not drag the window.
void SetHoveredItem(ImGuiID id);

// Keeps every floating window (not a child, tooltip or menu, nor a window
// with all of `fixedFlags`, nor one that does not move) inside the
// rectangle at `pos` of `size`, from the next frame on: one larger is made
// smaller (its content then wraps or scrolls) and moved in. A window never
// keeps a size smaller than its content where the rectangle has room: as
// it opens, and when the font's height changes (the UI scale: its size
// follows the font first), it grows to its content over the next frames.
// One that sizes itself to its content is left to the library, which keeps
// it within the window's work area.
void KeepFloatingWindowsInside(ImVec2 pos, ImVec2 size, ImGuiWindowFlags fixedFlags);
// The size that shows all of the window of this title, for one whose
// content fills whatever size it has (a table that scrolls inside it):
// KeepFloatingWindowsInside fits it to this rather than to what it drew.
void SetWindowNaturalSize(const char* title, ImVec2 size);

// The table being drawn (between BeginTable and EndTable) and the child
// window it scrolls in.
class CurrentTable {
public:
    CurrentTable();

    float CellPaddingX() const;
    // Fixed width of a column from this frame on.
    void SetColumnWidth(int column, float width) const;
    // Left and right edge of a column's cells on the screen.
    float ColumnMinX(int column) const;
    float ColumnMaxX(int column) const;

    ImDrawList* DrawList() const;
    ImVec2 Pos() const;       // top left of the scrolling window on the screen
    ImVec2 Scroll() const;    // its scroll offsets
    ImVec2 InnerMax() const;  // bottom right of its visible area on the screen
    void SetScrollX(float x) const;
    void SetScrollY(float y) const;
    // Gives the scrolling window the keyboard focus.
    void Focus() const;

private:
    ImGuiTable* table_;
};

}  // namespace imguiext
