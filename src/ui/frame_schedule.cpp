#include "ui/frame_schedule.h"

#include <algorithm>

#include <imgui.h>

#include "audio/audio_backend.h"
#include "engine/replay_engine.h"
#include "ui/widgets/imgui_ext.h"

namespace {

bool IsModifier(ImGuiKey key) {
    return (key >= ImGuiKey_LeftCtrl && key <= ImGuiKey_RightSuper) ||
           (key >= ImGuiKey_ReservedForModCtrl && key <= ImGuiKey_ReservedForModSuper);
}

// A key held down repeats, and a held mouse button drags or repeats a button:
// both act on every frame. Modifiers alone do nothing.
bool InputHeld() {
    if (ImGui::IsAnyMouseDown()) return true;
    for (int k = ImGuiKey_NamedKey_BEGIN; k < ImGuiKey_NamedKey_END; ++k) {
        const ImGuiKey key = static_cast<ImGuiKey>(k);
        if (!IsModifier(key) && ImGui::IsKeyDown(key)) return true;
    }
    return false;
}

// How long after the pointer last moved a tooltip may still appear: the
// longest hover delay, after the pointer has rested, and a little more.
double HoverSettleSeconds() {
    const ImGuiStyle& style = ImGui::GetStyle();
    return static_cast<double>(std::max(style.HoverDelayNormal, style.HoverDelayShort) + style.HoverStationaryDelay) +
           0.1;
}

}  // namespace

PlaybackSnapshot FrameSchedule::ViewOf(const TrackerEngine* engine) {
    return engine != nullptr ? engine->Snapshot() : PlaybackSnapshot{};
}

bool FrameSchedule::Playing(const TrackerEngine* engine, const AudioBackend* audio) {
    return engine != nullptr && audio != nullptr && audio->running && !audio->paused.load();
}

bool FrameSchedule::ReadyForEvents() { return !imguiext::PeekQueuedInput().any; }

void FrameSchedule::BeforeFrame(double now, uint64_t songRevision) {
    revisionShown_ = songRevision;
    const imguiext::QueuedInput queued = imguiext::PeekQueuedInput();
    if (!queued.any) return;
    framesOwed_ = kFramesAfterInput;
    if (queued.pointer) pointerMovedAt_ = now;
}

void FrameSchedule::AfterFrame(const TrackerEngine* engine, double now, bool pictureChanged) {
    if (framesOwed_ > 0) --framesOwed_;
    lastFrameAt_ = now;
    pictureChanged_ = pictureChanged;
    audioShown_ = ViewOf(engine);
}

double FrameSchedule::SecondsToWait(const TrackerEngine* engine, const AudioBackend* audio, double now,
                                    uint64_t songRevision) const {
    if (framesOwed_ > 0 || songRevision != revisionShown_) return 0.0;
    if (imguiext::PeekQueuedInput().any || InputHeld()) return 0.0;
    // While the song plays, the picture moves (scopes, meters, the rows) at
    // kPlayingFrameSeconds: smooth to the eye at half the display's rate.
    if (Playing(engine, audio)) {
        const double untilNext = lastFrameAt_ + kPlayingFrameSeconds - now;
        if (untilNext <= 0.0) return 0.0;
        return wakeAt_ >= 0.0 ? std::max(0.0, std::min(untilNext, wakeAt_ - now)) : untilNext;
    }
    if (pictureChanged_) return 0.0;
    if (now - pointerMovedAt_ < HoverSettleSeconds()) return 0.0;
    if (ViewOf(engine) != audioShown_) return 0.0;

    double wait = -1.0;
    if (ImGui::GetIO().WantTextInput) {
        wait = lastFrameAt_ + kCursorBlinkCheckSeconds - now;
        if (wait <= 0.0) return 0.0;
    }
    // The audio output is only looked at when this wait ends: a frame
    // follows if it shows something new.
    if (engine != nullptr && audio != nullptr && audio->running) {
        wait = wait < 0.0 ? kAudioCheckSeconds : std::min(wait, kAudioCheckSeconds);
    }
    if (wakeAt_ >= 0.0) {
        const double untilWake = wakeAt_ - now;
        if (untilWake <= 0.0) return 0.0;
        wait = wait < 0.0 ? untilWake : std::min(wait, untilWake);
    }
    return wait;
}
