// The Record window: an input that cannot record is said in the window, before
// Record is pressed, and Record does nothing; an input whose sound server
// hangs is said not to answer while the window goes on, and records once it
// answers; a take is undone as "Record sample".
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "support/fake_capture.h"
#include "support/imgui_headless.h"
#include "support/temp_dir.h"
#include "ui/dialogs/record_window.h"

namespace {

using uitest::HeadlessImGui;

TEST(RecordWindow, NoInputDeviceIsSaidBeforeRecordAndRecordDoesNothing) {
    // An input that is listed but cannot be opened: ALSA's default device is
    // a card that is not there; no PulseAudio or JACK server.
    TempDir dir;
    const std::string alsa = dir.File("asound.conf");
    if (std::FILE* f = std::fopen(alsa.c_str(), "w")) {
        std::fputs("pcm.!default {\n type hw\n card 99\n hint { show on description \"Not there\" }\n}\n", f);
        std::fclose(f);
    }
    setenv("ALSA_CONFIG_PATH", alsa.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + dir.File("no-server")).c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);

    HeadlessImGui imgui;
    AppState state;
    NewSongIntoState(state);
    RecordPanelState panel;
    panel.open = true;
    auto draw = [&] { DrawRecordWindow(state, panel); };
    imgui.Frame(draw);
    // The input is tried on the capture thread: its answer, a frame later.
    ASSERT_TRUE(panel.capture.WaitForAnswer(10.0));
    imgui.Frame(draw);
    const std::string text = imgui.TextOfFrame(dir.File("frame.log"), draw);
    EXPECT_NE(text.find("No input device"), std::string::npos) << text;

    // A press on an enabled Record would try the input and fail aloud: the
    // window's last rows (where Record is) are clicked all over.
    const ImGuiWindow* window = ImGui::FindWindowByName(kRecordWindowTitle);
    ASSERT_NE(window, nullptr);
    for (float y = window->Rect().Max.y - 4.0f; y > window->Rect().Max.y - 60.0f; y -= 4.0f) {
        imgui.Click(ImVec2(window->Rect().Min.x + 30.0f, y), draw);
    }
    imgui.Frame(draw);
    EXPECT_FALSE(panel.capture.Recording());
    EXPECT_TRUE(state.statusMessage.empty()) << "said only after Record was pressed: " << state.statusMessage;
}

TEST(RecordWindow, AnInputNotAnsweringIsSaidAndRecordsOnceItAnswers) {
    TempDir dir;
    HeadlessImGui imgui;
    AppState state;
    NewSongIntoState(state);
    capturetest::FakeCaptureServer server;
    server.Hang(true);
    RecordPanelState panel(capturetest::FakeCapture(server));
    panel.open = true;
    auto draw = [&] { DrawRecordWindow(state, panel); };
    imgui.Frame(draw);
    ASSERT_TRUE(server.SomeCallWaits()) << "listing the inputs waits on the server";
    // Frames go on being drawn while it hangs; past kNotAnsweringSeconds the
    // window says so.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!panel.capture.NotAnswering() && std::chrono::steady_clock::now() < deadline) {
        imgui.Frame(draw);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string text = imgui.TextOfFrame(dir.File("frame.log"), draw);
    EXPECT_NE(text.find(CaptureDevice::kNotAnsweringText), std::string::npos) << text;
    const ImGuiWindow* window = ImGui::FindWindowByName(kRecordWindowTitle);
    ASSERT_NE(window, nullptr);
    // Clicks down the window's last rows (where Record and Stop are) until `done`.
    const auto clickButton = [&](const std::function<bool()>& done) {
        for (float y = window->Rect().Max.y - 4.0f; y > window->Rect().Max.y - 60.0f && !done(); y -= 4.0f) {
            imgui.Click(ImVec2(window->Rect().Min.x + 30.0f, y), draw);
        }
    };
    const auto taking = [&] { return panel.capture.Starting() || panel.capture.Recording(); };
    clickButton(taking);
    EXPECT_FALSE(taking()) << "Record waits for the input to be tried";

    server.Hang(false);
    ASSERT_TRUE(panel.capture.WaitForAnswer(10.0));
    imgui.Frame(draw);
    text = imgui.TextOfFrame(dir.File("frame.log"), draw);
    EXPECT_EQ(text.find(CaptureDevice::kNotAnsweringText), std::string::npos) << text;
    EXPECT_NE(text.find("Input"), std::string::npos) << "the inputs are offered once listed: " << text;
    clickButton(taking);
    ASSERT_TRUE(taking());
    ASSERT_TRUE(panel.capture.WaitForAnswer(10.0));
    imgui.Frame(draw);
    ASSERT_TRUE(panel.capture.Recording()) << state.statusMessage;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (panel.recorder.Frames() < 4410 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Stop (where Record was) makes the take an instrument's sample.
    clickButton([&] { return !taking(); });
    EXPECT_FALSE(taking());
    EXPECT_EQ(state.statusMessage.rfind("Recorded ", 0), 0u) << state.statusMessage;
    ASSERT_FALSE(state.doc.history.undo.empty());
    EXPECT_EQ(state.doc.history.undo.back().what, "Record sample");
}

TEST(RecordWindow, ATakeIsUndoneAsRecordSample) {
    AppState state;
    NewSongIntoState(state);
    RecordPanelState panel;
    panel.recorder.Begin(1, 44100, state.prefs.importChoices);
    std::vector<float> tone(4410);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(0.06 * static_cast<double>(i)));
    panel.recorder.Push(tone.data(), static_cast<uint32_t>(tone.size()));
    FinishRecording(state, panel);
    ASSERT_FALSE(state.doc.history.undo.empty());
    EXPECT_EQ(state.doc.history.undo.back().what, "Record sample");
}

}  // namespace
