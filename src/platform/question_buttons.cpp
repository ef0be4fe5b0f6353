/*
 * Lets a popup's row of buttons be answered from the keyboard, with state carried between frames
 * in the window's storage. The constructor reads what the previous frame's destructor stored: the
 * focus, the answer count, the enabled bits and the default index. It then applies this frame's
 * Tab or arrow keys to the focus and latches Enter, Space and Escape. Each Button call counts its
 * answer, draws the focus frame and reports a choice. The destructor writes the new values back.
 */
#include "platform/question_buttons.h"

namespace {

// What the question keeps between frames, in its window's storage, under
// its ID plus these.
enum Kept : ImGuiID { kFocus = 1, kCount, kEnabled, kDefault, kFrame };
// Answers past the 32nd get no bit in the enabled mask, so the focus never lands on them.
constexpr int kMaxAnswers = 32;

// Key repeat is ignored, so holding Enter answers only once.
bool Pressed(ImGuiKey key) { return ImGui::IsKeyPressed(key, false); }

// The next answer from `from` in `direction` that can be chosen, or `from`.
int NextEnabled(int from, int direction, int count, unsigned enabled) {
    for (int i = 1; i <= count; ++i) {
        // The index wraps both ways: from 0 with direction -1 and count 3, ((-1 % 3) + 3) % 3
        // gives 2.
        const int candidate = ((from + direction * i) % count + count) % count;
        if ((enabled >> candidate) & 1u) return candidate;
    }
    return from;
}

}  // namespace

QuestionButtons::QuestionButtons() : storage_(ImGui::GetStateStorage()), id_(ImGui::GetID("##question")) {
    // Asked afresh when it was not drawn in the frame before.
    const bool appearing =
        ImGui::IsWindowAppearing() || storage_->GetInt(id_ + kFrame, -10) != ImGui::GetFrameCount() - 1;
    // On the frame the question appears, nothing is read: the focus stays -1 (the default answer)
    // and no key is taken.
    if (appearing) return;
    focus_ = storage_->GetInt(id_ + kFocus, -1);
    const int lastCount = storage_->GetInt(id_ + kCount, 0);
    const auto lastEnabled = static_cast<unsigned>(storage_->GetInt(id_ + kEnabled, 0));
    if (focus_ < 0) focus_ = storage_->GetInt(id_ + kDefault, -1);

    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantTextInput) return;
    enter_ = Pressed(ImGuiKey_Enter) || Pressed(ImGuiKey_KeypadEnter);
    space_ = Pressed(ImGuiKey_Space);
    escape_ = Pressed(ImGuiKey_Escape);
    const bool tab = ImGui::IsKeyPressed(ImGuiKey_Tab, true) && !io.KeyCtrl && !io.KeyAlt;
    int direction = 0;
    if ((tab && !io.KeyShift) || ImGui::IsKeyPressed(ImGuiKey_RightArrow) || ImGui::IsKeyPressed(ImGuiKey_DownArrow))
        direction = 1;
    if ((tab && io.KeyShift) || ImGui::IsKeyPressed(ImGuiKey_LeftArrow) || ImGui::IsKeyPressed(ImGuiKey_UpArrow))
        direction = -1;
    if (direction != 0 && lastCount > 0) {
        // With no focus, a forward step starts from the last answer, so it wraps to the first
        // enabled one.
        const int from = focus_ >= 0 ? focus_ : (direction > 0 ? lastCount - 1 : 0);
        focus_ = NextEnabled(from, direction, lastCount, lastEnabled);
    }
}

QuestionButtons::~QuestionButtons() {
    // A focus beyond this frame's answers, or on a disabled one, is dropped so that the next frame
    // falls back to the default.
    if (focus_ >= count_ || (focus_ >= 0 && !((enabled_ >> focus_) & 1u))) focus_ = -1;
    storage_->SetInt(id_ + kFocus, focus_);
    storage_->SetInt(id_ + kCount, count_);
    storage_->SetInt(id_ + kEnabled, static_cast<int>(enabled_));
    storage_->SetInt(id_ + kDefault, defaultIndex_);
    storage_->SetInt(id_ + kFrame, ImGui::GetFrameCount());
}

bool QuestionButtons::Button(const char* label, ImVec2 size, Role role, bool enabled) {
    const int index = count_++;
    if (role == Role::Default && defaultIndex_ < 0) defaultIndex_ = index;
    if (enabled && index < kMaxAnswers) enabled_ |= 1u << index;
    const bool focused = enabled && (focus_ == index || (focus_ < 0 && role == Role::Default));

    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::Button(label, size);
    if (!enabled) ImGui::EndDisabled();
    if (focused) {
        const float thickness = ImGui::GetStyle().FrameBorderSize + 2.0f;
        const ImVec2 pad(thickness, thickness);
        ImGui::GetWindowDrawList()->AddRect(
            ImVec2(ImGui::GetItemRectMin().x - pad.x, ImGui::GetItemRectMin().y - pad.y),
            ImVec2(ImGui::GetItemRectMax().x + pad.x, ImGui::GetItemRectMax().y + pad.y),
            ImGui::GetColorU32(ImGuiCol_NavHighlight), ImGui::GetStyle().FrameRounding, 0, thickness);
    }
    if (!enabled) return false;
    // A disabled answer returns false even when Enter or Escape names its role.
    return clicked || (space_ && focused) || (enter_ && role == Role::Default) || (escape_ && role == Role::Cancel);
}
