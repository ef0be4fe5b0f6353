#pragma once
// The keys of a dialog window (Render to sample, Record, Transpose,
// Settings, the export's progress): Enter presses its default button,
// Escape its cancel button, while the dialog has the keyboard, no field of
// it is being typed into (a field keeps its own Enter and Escape) and no
// menu or question is over it. Tab, Shift+Tab and the arrows move between
// its parts and Space presses the one in focus: Dear ImGui's keyboard
// navigation, which the shell turns on while a dialog has the keyboard
// (DialogHasKeyboard); Enter stays the default button's even then.
//
// Made once a frame inside the dialog's window, after its Begin; the
// buttons through DefaultButton and CancelButton. Not in the frame the
// dialog appears (the key that opened it is not its answer).

#include <imgui.h>

class DialogKeys {
public:
    DialogKeys();

    // A button that Enter presses too.
    bool DefaultButton(const char* label, ImVec2 size = ImVec2(0.0f, 0.0f));
    // A button that Escape presses too.
    bool CancelButton(const char* label, ImVec2 size = ImVec2(0.0f, 0.0f));

    bool Enter() const { return enter_; }
    bool Escape() const { return escape_; }

private:
    bool enter_ = false;
    bool escape_ = false;
};

// The window with the keyboard is one of the dialogs (by title) whose parts
// the keyboard moves between.
bool DialogHasKeyboard();
