#pragma once
// The two piano rows of the computer keyboard, shared by note entry in the
// pattern editor and the sample editor's key preview.

#include <imgui.h>

struct PianoKey {
    ImGuiKey key;
    int semitone;
};

inline constexpr PianoKey kPianoLower[12] = {
    {ImGuiKey_Z, 0}, {ImGuiKey_S, 1}, {ImGuiKey_X, 2}, {ImGuiKey_D, 3}, {ImGuiKey_C, 4},  {ImGuiKey_V, 5},
    {ImGuiKey_G, 6}, {ImGuiKey_B, 7}, {ImGuiKey_H, 8}, {ImGuiKey_N, 9}, {ImGuiKey_J, 10}, {ImGuiKey_M, 11},
};

inline constexpr PianoKey kPianoUpper[12] = {
    {ImGuiKey_Q, 12}, {ImGuiKey_2, 13}, {ImGuiKey_W, 14}, {ImGuiKey_3, 15}, {ImGuiKey_E, 16}, {ImGuiKey_R, 17},
    {ImGuiKey_5, 18}, {ImGuiKey_T, 19}, {ImGuiKey_6, 20}, {ImGuiKey_Y, 21}, {ImGuiKey_7, 22}, {ImGuiKey_U, 23},
};
