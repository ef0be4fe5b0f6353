#pragma once
// Pieces shared by the pattern editor's drawing and its keyboard handling.

#include <algorithm>

#include "app/app_state.h"

namespace patterneditor {

// A cell field as an index into per-field tables, and back. FieldAt keeps
// the index inside the four fields.
inline int FieldIndex(CellField field) { return static_cast<int>(field); }
inline CellField FieldAt(int index) { return static_cast<CellField>(std::clamp(index, 0, kCellFieldCount - 1)); }

// The four fields of a cell as the grid shows them. `empty` is true when all
// four fields are 0; such a cell is drawn greyed out.
struct CellText {
    char note[5];
    char instrument[4];
    char effect[2];
    char param[3];
    bool empty;
};
void FormatCell(const Cell& cell, CellText& out);

// The keyboard handling of the focused editor. Returns true when a key moved
// the cursor or changed the song (the grid then brings the cursor into view).
bool HandleKeys(AppState& state);

// The selection rectangle, both corners included.
struct Block {
    int row0, row1, channel0, channel1;
};
Block SelectionBlock(const AppState& state);

}  // namespace patterneditor
