#pragma once
// Keys as the window layer reports them to the panels: the layout's key to
// Dear ImGui, and a piano key also by its place on the keyboard
// (UiState::pianoKeys). Tests of either editor press keys this way.

#include <imgui.h>

#include <functional>

#include "platform/piano_input.h"
#include "support/imgui_headless.h"

namespace uitest {

// The piano key (semitone) a key of a QWERTY keyboard is, by its place; -1
// for a key that is none.
inline int QwertyPianoKey(ImGuiKey key) {
    static constexpr ImGuiKey kKeys[piano::kKeyCount] = {
        ImGuiKey_Z, ImGuiKey_S, ImGuiKey_X, ImGuiKey_D, ImGuiKey_C, ImGuiKey_V, ImGuiKey_G, ImGuiKey_B,
        ImGuiKey_H, ImGuiKey_N, ImGuiKey_J, ImGuiKey_M, ImGuiKey_Q, ImGuiKey_2, ImGuiKey_W, ImGuiKey_3,
        ImGuiKey_E, ImGuiKey_R, ImGuiKey_5, ImGuiKey_T, ImGuiKey_6, ImGuiKey_Y, ImGuiKey_7, ImGuiKey_U,
    };
    for (int k = 0; k < piano::kKeyCount; ++k) {
        if (kKeys[k] == key) return k;
    }
    return -1;
}

// A key at piano place `semitone` (-1: not a piano key) going down or up,
// whose layout makes it `layoutKey` (ImGuiKey_None: no key Dear ImGui
// knows). On a German keyboard the place of Z is the Y key.
inline void KeyAt(piano::KeyInput& piano, int semitone, ImGuiKey layoutKey, bool down) {
    if (layoutKey != ImGuiKey_None) ImGui::GetIO().AddKeyEvent(layoutKey, down);
    if (semitone >= 0 && (down || piano.Held(semitone))) piano.Record(semitone, down);
}

// A key of a QWERTY keyboard going down or up.
inline void QwertyKey(piano::KeyInput& piano, ImGuiKey key, bool down) { KeyAt(piano, QwertyPianoKey(key), key, down); }

// A key of a QWERTY keyboard pressed and let go (with `mods` held), a frame
// each. `draw` should start the piano keys' events afresh after each frame,
// as the window layer does.
inline void PressQwerty(HeadlessImGui& ui, piano::KeyInput& piano, ImGuiKey key, ImGuiKeyChord mods,
                        const std::function<void()>& draw) {
    HeadlessImGui::SetMods(mods, true);
    QwertyKey(piano, key, true);
    ui.Frame(draw);
    QwertyKey(piano, key, false);
    HeadlessImGui::SetMods(mods, false);
    ui.Frame(draw);
}

}  // namespace uitest
