#pragma once
// The answers of a question (a modal popup: "Unsaved changes", a file that
// exists already, ...) as a row of buttons that the keyboard answers as
// well as the mouse: Enter takes the default answer, Tab / Shift+Tab and the
// arrow keys move the focus between the buttons, Space presses the one in
// focus, Escape takes the answer that cancels. The focus starts on the
// default answer and is drawn as a frame around its button.
//
// Made once per frame inside the question's popup window, before its first
// answer; each answer's button is drawn through Button, in the order the
// focus moves. Keys are not taken in the frame the question appears (the
// key that led to it is not its answer) nor while a text field has them.

#include <imgui.h>

class QuestionButtons {
public:
    enum class Role {
        Plain,
        Default,  // Enter
        Cancel,   // Escape
    };

    QuestionButtons();
    ~QuestionButtons();
    QuestionButtons(const QuestionButtons&) = delete;
    QuestionButtons& operator=(const QuestionButtons&) = delete;

    // An answer's button (its label is its ID, as ImGui::Button's); true
    // when it was chosen this frame, by the mouse or by a key. A disabled
    // answer is greyed and skipped by the focus.
    bool Button(const char* label, ImVec2 size = ImVec2(0.0f, 0.0f), Role role = Role::Plain, bool enabled = true);

private:
    ImGuiStorage* storage_;
    ImGuiID id_;      // of what the question keeps between frames
    int focus_ = -1;  // the answer in focus (-1: the default one)
    int count_ = 0;   // answers drawn so far this frame
    int defaultIndex_ = -1;
    unsigned enabled_ = 0;  // a bit for each answer drawn that can be chosen
    bool enter_ = false;
    bool space_ = false;
    bool escape_ = false;
};
