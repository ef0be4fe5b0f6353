#include "ui/panel_table.h"

#include <cstring>

#include "ui/panels.h"

namespace {

// The shares of the wide arrangement's columns: the sample editor takes
// most of the left column, Song info the rest beside Transpose; Playback and
// Transpose are as high as their controls.
const PanelEntry kPanels[] = {
    {"Song info",
     "show_song_info",
     &ViewState::showSongInfo,
     DrawSongInfo,
     {PanelColumn::Left, 1, 0.0f, 1.0f, 0.38f, true}},
    {"Pattern editor", "show_pattern_editor", &ViewState::showPatternEditor, DrawPatternEditor, {PanelColumn::Main}},
    {"Order list",
     "show_order_list",
     &ViewState::showOrderList,
     DrawOrderList,
     {PanelColumn::Middle, 0, 0.0f, 1.0f, 0.45f}},
    {"Sample editor",
     "show_sample_editor",
     &ViewState::showSampleEditor,
     DrawSampleEditor,
     {PanelColumn::Left, 0, 0.0f, 1.0f, 0.62f}},
    {"Transpose",
     "show_transpose",
     &ViewState::showTranspose,
     DrawTransposePanel,
     {PanelColumn::Left, 2, 8.5f, 0.228f, 0.0f, true}},
    {"Playback",
     "show_playback",
     &ViewState::showPlayback,
     DrawPlaybackPanel,
     {PanelColumn::Middle, 1, 9.0f, 0.5f, 0.0f}},
};

}  // namespace

std::span<const PanelEntry> Panels() { return kPanels; }

const PanelEntry* FindPanel(const char* title) {
    for (const PanelEntry& p : kPanels) {
        if (std::strcmp(p.title, title) == 0) return &p;
    }
    return nullptr;
}
