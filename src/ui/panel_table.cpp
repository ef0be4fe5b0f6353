#include "ui/panel_table.h"

#include <cstring>

#include "ui/panels.h"

namespace {

// The order list and the scopes are regions of the upper area; Song
// information and Transpose float over the screen.
const PanelEntry kPanels[] = {
    {"Order list", "show_order_list", &ViewState::showOrderList, DrawOrderList},
    {"Scopes", "show_playback", &ViewState::showPlayback, DrawScopes},
    {"Song information", "show_song_info", &ViewState::showSongInfo, DrawSongInfo},
    {"Transpose", "show_transpose", &ViewState::showTranspose, DrawTransposePanel},
};

}  // namespace

std::span<const PanelEntry> Panels() { return kPanels; }

const PanelEntry* FindPanel(const char* title) {
    for (const PanelEntry& p : kPanels) {
        if (std::strcmp(p.title, title) == 0) return &p;
    }
    return nullptr;
}
