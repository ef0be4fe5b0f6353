// When the frame loop draws and when it waits for input.
#include <gtest/gtest.h>

#include <vector>

#include "audio/audio_backend.h"
#include "engine/replay_engine.h"
#include "support/imgui_headless.h"
#include "support/song_builder.h"
#include "ui/frame_schedule.h"

namespace {

class FrameScheduleTest : public ::testing::Test {
protected:
    FrameScheduleTest() : engine(song, 44100) {}

    // One frame as the loop draws it, at time `now`: a window with a text
    // field; `pictureChanged` as the renderer would report it.
    void Frame(bool pictureChanged = false) {
        schedule.BeforeFrame(now, revision);
        ui.Frame([&] {
            ImGui::Begin("Window");
            ImGui::InputText("Field", text, sizeof text);
            ImGui::End();
            if (changeInFrame) {
                ++revision;  // after the window above was drawn
                changeInFrame = false;
            }
        });
        schedule.AfterFrame(engineShown, now, pictureChanged);
    }
    double Wait() const { return schedule.SecondsToWait(engineShown, audioShown, now, revision); }
    // Draws frames (a 60th of a second apart) until the schedule waits.
    int FramesUntilIdle() {
        int frames = 0;
        while (Wait() == 0.0 && frames < 1000) {
            now += 1.0 / 60.0;
            Frame();
            ++frames;
        }
        return frames;
    }

    uitest::HeadlessImGui ui;
    Song song = enginetest::SongBuilder(4).Build();
    TrackerEngine engine;
    AudioBackend audio;
    const TrackerEngine* engineShown = nullptr;
    const AudioBackend* audioShown = nullptr;
    FrameSchedule schedule;
    double now = 100.0;
    char text[32] = "";
    uint64_t revision = 0;       // the song's, as the frame loop hands it on
    bool changeInFrame = false;  // the next frame changes the song after drawing
};

TEST_F(FrameScheduleTest, AFewFramesAtStartThenItWaitsForInputAlone) {
    EXPECT_EQ(FramesUntilIdle(), FrameSchedule::kFramesAfterInput);
    EXPECT_LT(Wait(), 0.0);
}

TEST_F(FrameScheduleTest, InputGivesAFewFramesAndAChangedPictureOneMore) {
    FramesUntilIdle();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_A, true);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_A, false);
    EXPECT_EQ(Wait(), 0.0) << "queued input";
    // The press and the release of one key take a frame each; the frames
    // after input count from the last.
    EXPECT_EQ(FramesUntilIdle(), 1 + FrameSchedule::kFramesAfterInput);

    Frame(true);
    EXPECT_EQ(Wait(), 0.0);
    Frame(false);
    EXPECT_LT(Wait(), 0.0);
}

// A request from outside the interface (the window manager asking to close)
// is drawn at once and for as many frames as input gets, with no input.
TEST_F(FrameScheduleTest, ARequestFromOutsideIsDrawnAtOnceWithoutInput) {
    FramesUntilIdle();
    ASSERT_LT(Wait(), 0.0);
    schedule.DrawSoon();
    EXPECT_EQ(Wait(), 0.0);
    EXPECT_EQ(FramesUntilIdle(), FrameSchedule::kFramesAfterInput);
}

TEST_F(FrameScheduleTest, HeldKeysAndButtonsKeepItDrawingButModifiersDoNot) {
    FramesUntilIdle();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_DownArrow, true);
    EXPECT_EQ(FramesUntilIdle(), 1000) << "a held key repeats";
    ImGui::GetIO().AddKeyEvent(ImGuiKey_DownArrow, false);
    FramesUntilIdle();
    EXPECT_LT(Wait(), 0.0);

    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_LeftCtrl, true);
    EXPECT_EQ(FramesUntilIdle(), FrameSchedule::kFramesAfterInput);
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_LeftCtrl, false);
    FramesUntilIdle();

    ImGui::GetIO().AddMouseButtonEvent(0, true);
    EXPECT_EQ(FramesUntilIdle(), 1000) << "a held button drags";
    ImGui::GetIO().AddMouseButtonEvent(0, false);
    FramesUntilIdle();
    EXPECT_LT(Wait(), 0.0);
}

TEST_F(FrameScheduleTest, AfterThePointerMovesItDrawsUntilATooltipHadTimeToShow) {
    FramesUntilIdle();
    ImGui::GetIO().AddMousePosEvent(50, 50);
    const double movedAt = now;
    FramesUntilIdle();
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_GT(now - movedAt, static_cast<double>(style.HoverDelayNormal + style.HoverStationaryDelay));
    EXPECT_LT(now - movedAt, 1.0);
    EXPECT_LT(Wait(), 0.0);
}

TEST_F(FrameScheduleTest, ATextFieldBeingEditedIsDrawnNowAndThenForItsCursor) {
    FramesUntilIdle();
    ui.BeginTextEntry(uitest::HeadlessImGui::ItemId("Window", {"Field"}), [&] {
        ImGui::Begin("Window");
        ImGui::InputText("Field", text, sizeof text);
        ImGui::End();
    });
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    FramesUntilIdle();
    EXPECT_NEAR(Wait(), FrameSchedule::kCursorBlinkCheckSeconds, 1e-9);
    now += FrameSchedule::kCursorBlinkCheckSeconds / 2;
    EXPECT_NEAR(Wait(), FrameSchedule::kCursorBlinkCheckSeconds / 2, 1e-9);
    now += FrameSchedule::kCursorBlinkCheckSeconds;
    EXPECT_EQ(Wait(), 0.0);
}

TEST_F(FrameScheduleTest, PlayingDrawsAtItsRateAndAPausedOutputIsWatched) {
    engineShown = &engine;
    audioShown = &audio;
    audio.running = true;
    audio.paused = false;
    FramesUntilIdle();
    // While the song plays a frame follows every kPlayingFrameSeconds, never
    // waiting for input alone.
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(Wait(), FrameSchedule::kPlayingFrameSeconds, 1e-9);
        now += FrameSchedule::kPlayingFrameSeconds / 2;
        EXPECT_NEAR(Wait(), FrameSchedule::kPlayingFrameSeconds / 2, 1e-9);
        now += FrameSchedule::kPlayingFrameSeconds / 2;
        EXPECT_EQ(Wait(), 0.0);
        Frame();
    }

    audio.paused = true;
    FramesUntilIdle();
    EXPECT_DOUBLE_EQ(Wait(), FrameSchedule::kAudioCheckSeconds);
    // A note previewed while paused moves the meters: that is drawn.
    Sample tone;
    tone.data.assign(4000, 12000);
    std::vector<int16_t> out(2 * 6000);
    engine.PreviewNote(&tone, 25, 0, 64);
    engine.RenderAudio(out.data(), 256, true);
    EXPECT_EQ(Wait(), 0.0);
    Frame();
    EXPECT_DOUBLE_EQ(Wait(), FrameSchedule::kAudioCheckSeconds);
    // The song moving on a row (speed 6 at 125 BPM: 6 x 882 frames) is drawn.
    engine.StopPreview();
    engine.RenderAudio(out.data(), 6000, false);
    EXPECT_EQ(Wait(), 0.0);
    Frame();

    // No sound device: nothing moves by itself.
    audio.running = false;
    EXPECT_LT(Wait(), 0.0);
}

}  // namespace

namespace {

// A timed wake (an autosave coming due) ends the wait at its time and no
// sooner; it shortens a wait that had an end of its own.
TEST_F(FrameScheduleTest, ATimedWakeEndsTheWaitAtItsTime) {
    FramesUntilIdle();
    schedule.SetTimedWake(now + 30.0);
    EXPECT_NEAR(Wait(), 30.0, 1e-9);
    now += 29.5;
    EXPECT_NEAR(Wait(), 0.5, 1e-9);
    now += 0.5;
    EXPECT_EQ(Wait(), 0.0);
    schedule.SetTimedWake(-1.0);
    EXPECT_LT(Wait(), 0.0);

    engineShown = &engine;
    audioShown = &audio;
    audio.running = true;
    audio.paused = true;
    FramesUntilIdle();
    schedule.SetTimedWake(now + 0.02);
    EXPECT_NEAR(Wait(), 0.02, 1e-9);
    schedule.SetTimedWake(now + 30.0);
    EXPECT_NEAR(Wait(), FrameSchedule::kAudioCheckSeconds, 1e-9);
    audio.running = false;
}

// A change of the song is always drawn: the frame that made it (here after
// its panel was drawn) is followed by one that shows it, even when that frame
// was the last one owed to input, and so is a change made between frames.
TEST_F(FrameScheduleTest, EveryChangeOfTheSongIsDrawn) {
    FramesUntilIdle();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Z, true);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Z, false);
    for (int i = 0; i < FrameSchedule::kFramesAfterInput - 1; ++i) {
        now += 1.0 / 60.0;
        Frame();
    }
    changeInFrame = true;
    now += 1.0 / 60.0;
    Frame();
    EXPECT_EQ(Wait(), 0.0) << "the change is not drawn yet";
    EXPECT_EQ(FramesUntilIdle(), 1);

    ++revision;
    EXPECT_EQ(Wait(), 0.0);
    EXPECT_EQ(FramesUntilIdle(), 1);
    EXPECT_LT(Wait(), 0.0);
}

}  // namespace
