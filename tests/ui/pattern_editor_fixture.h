#pragma once
// A pattern editor driven headless: a real AppState with a new song, the real
// DrawPatternEditor, keys through ImGui's IO events, and ways to see what the
// grid drew (highlight, selection and playing-row rectangles by colour).

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "support/imgui_headless.h"
#include "support/piano_keys.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "ui/layout/layout.h"
#include "ui/panels.h"

namespace patterntest {

using uitest::HeadlessImGui;

inline constexpr const char* kPanel = "Pattern editor";
inline constexpr ImU32 kCursorColour = IM_COL32(125, 85, 195, 255);
inline constexpr ImU32 kSelectionColour = IM_COL32(38, 78, 150, 255);  // the Dark theme's
inline constexpr ImU32 kPlayingColour = IM_COL32(60, 90, 60, 255);

using uitest::QwertyPianoKey;

// Rectangles of one fill colour in a draw list, each from four vertices.
inline std::vector<ImRect> FilledRects(const ImDrawList* list, ImU32 colour) {
    std::vector<ImRect> rects;
    if (list == nullptr) return rects;
    const ImDrawVert* v = list->VtxBuffer.Data;
    const int n = list->VtxBuffer.Size;
    for (int i = 0; i + 3 < n; ++i) {
        if (v[i].col != colour || v[i + 1].col != colour || v[i + 2].col != colour || v[i + 3].col != colour) continue;
        ImRect r(v[i].pos, v[i].pos);
        for (int k = 1; k < 4; ++k) r.Add(v[i + k].pos);
        rects.push_back(r);
        i += 3;
    }
    return rects;
}

class PatternEditorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RequestLayoutReset(uiState.layout);
        NewSongIntoState(state);
        ui.Frame(draw);
        Focus();
        ui.Frame(draw);
    }

    // Replaces the song (the engine is rebuilt for it, the revision moves on)
    // and redraws.
    void UseSong(Song song) {
        *state.doc.song = std::move(song);
        ++state.doc.revision;
        RecreateEngine(state);
        ui.Frame(draw);
    }

    static void Focus() { ImGui::SetWindowFocus(kPanel); }
    static void Unfocus() { ImGui::SetWindowFocus(nullptr); }

    // A key of a QWERTY keyboard pressed and let go, as the window layer
    // reports it: the layout's key to Dear ImGui, and a piano key also by its
    // place.
    void Press(ImGuiKey key, ImGuiKeyChord mods = 0) { PressAt(QwertyPianoKey(key), key, mods); }
    // A key pressed at a piano place (-1: none) whose layout makes it
    // `layoutKey` (on a German keyboard, the Z place is the Y key).
    void PressAt(int semitone, ImGuiKey layoutKey, ImGuiKeyChord mods = 0) {
        KeyDown(semitone, layoutKey, mods);
        KeyUp(semitone, layoutKey, mods);
    }
    void KeyDown(int semitone, ImGuiKey layoutKey, ImGuiKeyChord mods = 0) {
        HeadlessImGui::SetMods(mods, true);
        if (layoutKey != ImGuiKey_None) ImGui::GetIO().AddKeyEvent(layoutKey, true);
        if (semitone >= 0) uiState.pianoKeys.Record(semitone, true);
        ui.Frame(draw);
    }
    void KeyUp(int semitone, ImGuiKey layoutKey, ImGuiKeyChord mods = 0) {
        if (layoutKey != ImGuiKey_None) ImGui::GetIO().AddKeyEvent(layoutKey, false);
        if (semitone >= 0) uiState.pianoKeys.Record(semitone, false);
        HeadlessImGui::SetMods(mods, false);
        ui.Frame(draw);
    }
    void PressTimes(ImGuiKey key, int times, ImGuiKeyChord mods = 0) {
        for (int i = 0; i < times; ++i) Press(key, mods);
    }

    Cell& At(int row, int channel, int pattern = 0) {
        return state.doc.song->patterns[static_cast<size_t>(pattern)]
            .rows[static_cast<size_t>(row)]
            .cells[static_cast<size_t>(channel)];
    }
    int Rows(int pattern = 0) const {
        return static_cast<int>(state.doc.song->patterns[static_cast<size_t>(pattern)].rows.size());
    }
    void PlaceCursor(int row, int channel, CellField field) {
        state.editor.cursorRow = row;
        state.editor.cursorChannel = channel;
        state.editor.cursorField = field;
    }
    void PlaceCursor(int row, int channel, int field) { PlaceCursor(row, channel, static_cast<CellField>(field)); }

    static ImGuiWindow* GridWindow() {
        return ImGui::FindWindowByName(HeadlessImGui::ChildWindowName(kPanel, "pattern").c_str());
    }
    static std::vector<ImRect> DrawnRects(ImU32 colour) {
        const ImGuiWindow* grid = GridWindow();
        return FilledRects(grid != nullptr ? grid->DrawList : nullptr, colour);
    }

    // The screen rectangle of a field, from the cursor highlight the grid
    // draws for it (the editor must be focused). The cursor is restored.
    ImRect FieldRect(int row, int channel, int field) {
        const int r = state.editor.cursorRow, c = state.editor.cursorChannel;
        const CellField f = state.editor.cursorField;
        PlaceCursor(row, channel, field);
        ui.Frames(3, draw);
        const std::vector<ImRect> rects = DrawnRects(kCursorColour);
        PlaceCursor(r, c, f);
        return rects.size() == 1 ? rects[0] : ImRect();
    }

    // The screen rectangle of an item, found through the navigation system
    // (which records the rectangle of the item it points at).
    ImRect ItemRect(ImGuiID id, const char* windowName = kPanel) {
        ImGuiWindow* window = ImGui::FindWindowByName(windowName);
        if (window == nullptr) return ImRect();
        ImGui::SetFocusID(id, window);
        ui.Frame(draw);
        return ImGui::WindowRectRelToAbs(window, window->NavRectRel[0]);
    }
    void Hover(ImVec2 pos) {
        ui.MoveMouse(pos, draw);
        ui.Frame(draw);
    }

    // Everything drawn as text in one frame (labels, plain text, tooltips).
    std::string RenderedText() { return ui.TextOfFrame(logDir.File("frame.txt"), draw); }
    bool Shows(const std::string& text) { return RenderedText().find(text) != std::string::npos; }

    TempDir logDir;
    HeadlessImGui ui;
    AppState state;
    UiState uiState;
    // The window layer starts the piano keys' events afresh for each frame.
    // Undo and redo are keys of the whole window, handled beside the panel.
    std::function<void()> draw = [this] {
        HandleGlobalKeys(state);
        pianopreview::TakeFrameKeys(uiState.notes, uiState.pianoKeys, state.editor.octave);
        DrawPatternEditor(state, uiState);
        uiState.pianoKeys.events.clear();
    };
};

}  // namespace patterntest
