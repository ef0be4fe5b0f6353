// The Record window: an input that cannot record is said in the window, before
// Record is pressed, and Record does nothing; a take is undone as "Record
// sample".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_state.h"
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
