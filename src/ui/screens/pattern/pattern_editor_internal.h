#pragma once
// Pieces shared by the pattern editor's drawing and its keyboard handling.

#include <algorithm>

#include "app/app_state.h"
#include "app/pattern_edit.h"
#include "platform/piano_input.h"
#include "ui/ui_state.h"
#include "ui/widgets/piano_preview.h"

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

// The keyboard handling of the focused editor: the layout's keys through
// Dear ImGui, the piano keys' notes from `notes`. A piano key previews its
// note until it is let go (`preview`). Returns true when a key moved the
// cursor or changed the song (the grid then brings the cursor into view).
bool HandleKeys(AppState& state, UiState& ui);

// Plays row `row` of `pattern`, every channel, through the preview voice
// (row_audition.h); nothing when it holds no note that sounds.
void AuditionRow(AppState& state, UiState& ui, int pattern, int row);

// The notes from `source` that went down this frame: each plays until its
// key goes up, and with edit mode on is entered at the cursor
// (notes::EnterPatternNote). True when one was written.
bool PlayNotes(AppState& state, notes::NoteInput& notes, PianoPreview& preview, notes::Source source);

// Plays `note` with an instrument (one-based; 0 or an empty slot: nothing)
// through the preview voice, heard where `channel` is; `key` is the piano
// key that sounds it (-1: none), whose release ends it.
void PreviewNote(AppState& state, PianoPreview& preview, int note, int instrument, int channel, int key = -1);

// The selection rectangle, both corners included.
using patternedit::Block;
using patternedit::SelectionBlock;

}  // namespace patterneditor
