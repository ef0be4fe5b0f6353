#pragma once
// "Replace instrument": every cell of the block, the pattern or the song
// holding instrument X gets instrument Y, as one undo step. A small modal
// dialog: X starts as the instrument under the cursor, Y as the current
// instrument; Enter replaces (also from a field being typed into), Escape
// cancels.

#include "app/app_state.h"
#include "app/edit_ops.h"

struct ReplaceInstrumentDialog {
    bool open = false;
    int from = 1;
    int to = 1;
    EditScope scope = EditScope::Pattern;
};

// Opens the dialog with its fields set from the cursor and the current
// instrument; the scope is the block when one is marked.
void OpenReplaceInstrument(const AppState& state, ReplaceInstrumentDialog& dialog);

// Draws the dialog while it is open.
void DrawReplaceInstrumentDialog(AppState& state, ReplaceInstrumentDialog& dialog);

inline constexpr const char* kReplaceInstrumentTitle = "Replace instrument";
