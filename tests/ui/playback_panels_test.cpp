// The top strip, the scopes, the "Settings" window and the status bar driven
// headless against a real AppState and an audio output on miniaudio's null
// backend, drawn as the whole screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <functional>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/audio_output.h"
#include "app/edit_ops.h"
#include "app/transport.h"
#include "audio/audio_backend.h"
#include "support/imgui_headless.h"
#include "support/song_builder.h"
#include "ui/layout/layout.h"
#include "ui/panels.h"
#include "ui/regions/top_strip.h"

namespace {

using uitest::HeadlessImGui;

class PlaybackPanelsTest : public ::testing::Test {
protected:
    // The order matters: the layout is reset before the first frame, the null backend is chosen
    // before anything can start the output, and the closing frame creates every window, so a test
    // may look up a window such as "StatusBar" without drawing first.
    void SetUp() override {
        RequestLayoutReset(uiState.layout);
        audio.UseNullBackendForTesting();
        NewSongIntoState(state);
        ApplyColorTheme(ColorTheme::Dark);
        ui.Frame(draw);
    }

    void UseSong(int channels) {
        enginetest::SongBuilder builder(channels, 1, 64);
        state.doc.song = builder.Build();
        RecreateEngine(state);
    }

    // A song of three orders whose engine plays order `order`, row `row` at
    // the given speed and tempo.
    void PlayAt(int order, int row, int speed, int tempo) {
        // Four channels, one pattern of 64 rows. The order list plays pattern 0 three times, so
        // "order" may be 0, 1 or 2.
        enginetest::SongBuilder builder(4, 1, 64);
        builder.Orders({0, 0, 0});
        // Effect F on channel 0 sets the speed and effect F on channel 1 sets the tempo. Following
        // the ProTracker convention, a parameter below 0x20 is a speed and one of 0x20 or more is
        // a BPM.
        builder.Set(0, row, 0, enginetest::C(0, 0, 0xF, static_cast<uint8_t>(speed)));
        builder.Set(0, row, 1, enginetest::C(0, 0, 0xF, static_cast<uint8_t>(tempo)));
        state.doc.song = builder.Build();
        RecreateEngine(state);
        // One rendered frame lets the engine play the jumped-to row, so its two F effects have set
        // speed and tempo before a test reads the snapshot.
        state.engine->JumpTo(order, row);
        int16_t frame[2];
        state.engine->RenderAudio(frame, 1, false);
    }

    // The text one window draws in a frame (the log ends with the window).
    std::string TextOf(const std::function<void()>& drawWindow) {
        // Each call runs a whole frame, so the text captured is what the current state draws now.
        std::string text;
        ui.Frame([&] {
            ImGui::LogToClipboard();
            drawWindow();
            text = ImGui::GetClipboardText();
        });
        return text;
    }
    std::string StatusBarText() {
        return TextOf([this] { DrawStatusBar(state, uiState); });
    }
    // What the menu bar and the top strip show.
    std::string StripText() {
        return TextOf([this] { DrawWholeInterface(state, uiState); });
    }
    // A button or field of a group of the top strip.
    ImGuiID StripId(screenlayout::StripGroup group, const char* label, const char* inner = nullptr) const {
        // The layout decides which window a strip group lives in: its own window or the main menu
        // bar. The ID path always starts with the group's index, then the label, then the optional
        // inner part.
        const char* window = StripGroupWindow(uiState.layout, group);
        const int g = static_cast<int>(group);
        // The menu bar's items are in its own ID scope.
        if (std::string(window) == "##MainMenuBar") {
            return inner ? HeadlessImGui::ItemId(window, {"##menubar", g, label, inner})
                         : HeadlessImGui::ItemId(window, {"##menubar", g, label});
        }
        return inner ? HeadlessImGui::ItemId(window, {g, label, inner}) : HeadlessImGui::ItemId(window, {g, label});
    }
    std::string SettingsText() {
        return TextOf([this] { DrawSettingsWindow(state); });
    }

    void TypeInto(ImGuiID id, const char* text) {
        // An activation with PreferInput opens a slider or field as a text box instead of dragging
        // it.
        ImGuiContext& g = *ImGui::GetCurrentContext();
        g.NavNextActivateId = id;
        g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
        // Two frames let the queued activation take hold before the text is typed. Enter then
        // commits the value, and the value goes through the same checks as any typed value.
        ui.Frame(draw);
        ui.Frame(draw);
        ui.TypeText(text, draw);
        ui.PressKey(ImGuiKey_Enter, draw);
    }
    // Opens a combo of the Settings window and picks an entry (its ID path
    // inside the combo's list).
    void PickFromCombo(const char* combo, std::initializer_list<HeadlessImGui::IdPart> item) {
        // The combo's list is a popup whose window name is made by the library, so the name is
        // read from the popup stack, and the entry's ID is resolved inside that window.
        ui.Activate(HeadlessImGui::ItemId("Settings", {combo}), draw);
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        ASSERT_FALSE(g.OpenPopupStack.empty()) << combo;
        const std::string popup = g.OpenPopupStack.back().Window->Name;
        ui.Activate(HeadlessImGui::ItemId(popup.c_str(), item), draw);
        ASSERT_TRUE(g.OpenPopupStack.empty()) << combo << ": the choice closes the list";
        // The output's own thread makes an audio choice: waited for here, and
        // taken in as the frame loop takes it.
        ASSERT_TRUE(audio.WaitForAnswer(10.0)) << combo;
        KeepAudioOutput(state);
    }
    // Items of the Settings window sit directly in its own ID scope, with no group index in their
    // path.
    static ImGuiID SettingsId(const char* label) { return HeadlessImGui::ItemId("Settings", {label}); }

    HeadlessImGui ui;
    // Members are built in declaration order, so the backend exists before state is given its
    // address. The draw lambda captures this and always draws the fixture's current state.
    AudioBackend audio;
    AppState state{&audio};
    UiState uiState;
    std::function<void()> draw = [this] { DrawWholeInterface(state, uiState); };
};

// ---------------------------------------------------------------------------
// Status bar

TEST_F(PlaybackPanelsTest, TopStripShowsThePositionAndTheStatusBarTheMessage) {
    // Order 2 of three, pattern 0, row 10, speed 5, BPM 140. This should read "Pos 02/03 Pat 00
    // Row 10", and with hexadecimal rows "Row 0A".
    PlayAt(2, 10, 5, 140);
    // Rows in decimal as ProTracker shows them; in hexadecimal by the setting.
    const std::string strip = StripText();
    EXPECT_NE(strip.find("Pos 02/03 Pat 00 Row 10"), std::string::npos) << strip;
    EXPECT_NE(strip.find("Spd 05 BPM 140"), std::string::npos) << strip;
    // The position is shown once, so the status bar must not show "Row".
    EXPECT_EQ(StatusBarText().find("Row"), std::string::npos) << "said once, in the strip";
    state.view.hexRowNumbers = true;
    EXPECT_NE(StripText().find("Pos 02/03 Pat 00 Row 0A"), std::string::npos) << StripText();
    state.view.hexRowNumbers = false;

    // The status bar shows the message while it is set and stops showing it once it is cleared.
    state.statusMessage = "Export error: disk full";
    EXPECT_NE(StatusBarText().find("Export error: disk full"), std::string::npos);
    state.statusMessage.clear();
    EXPECT_EQ(StatusBarText().find("Export error"), std::string::npos);
}

TEST_F(PlaybackPanelsTest, StatusBarSitsAtTheBottomOfTheWorkArea) {
    // SetUp's frame has already laid the bar out. Its bottom edge meets the work area's bottom, it
    // is kStatusBarHeight tall, and it spans the full width.
    const ImGuiWindow* bar = ImGui::FindWindowByName("StatusBar");
    ASSERT_NE(bar, nullptr);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    EXPECT_FLOAT_EQ(bar->Pos.y + bar->Size.y, viewport->WorkPos.y + viewport->WorkSize.y);
    EXPECT_FLOAT_EQ(bar->Size.y, kStatusBarHeight);
    EXPECT_FLOAT_EQ(bar->Size.x, viewport->WorkSize.x);
}

// ---------------------------------------------------------------------------
// Playback panel

TEST_F(PlaybackPanelsTest, TransportButtonsPlayAndStopWithTheirKeysInTheirTooltips) {
    using screenlayout::StripGroup;
    // With orders {2, 0, 1}, pattern 1 is played only at order 2. The >Row case below depends on
    // that.
    enginetest::SongBuilder builder(4, 3, 16);
    builder.Orders({2, 0, 1});
    state.doc.song = builder.Build();
    RecreateEngine(state);
    ui.Frame(draw);
    // A rendered frame makes the engine take in a queued jump before its position is read.
    auto position = [&] {
        int16_t frame[2];
        state.engine->RenderAudio(frame, 1, false);
        return state.engine->Snapshot();
    };
    // >Pat plays the editor's current pattern (1) from row 0 and loops it. >Row later starts at
    // the cursor's row 5 in the order that holds pattern 1, which is order 2.
    state.editor.currentPattern = 1;
    state.editor.cursorRow = 5;
    ui.Activate(StripId(StripGroup::Transport, ">Pat"), draw);
    EXPECT_FALSE(audio.paused);
    PlaybackSnapshot now = position();
    EXPECT_EQ(now.pattern, 1);
    EXPECT_EQ(now.row, 0);
    EXPECT_TRUE(now.loopPattern);

    // Stop pauses the output. >Song then rewinds to the song's start and unpauses.
    ui.Activate(StripId(StripGroup::Transport, "Stop"), draw);
    EXPECT_TRUE(audio.paused);
    ui.Activate(StripId(StripGroup::Transport, ">Row"), draw);
    now = position();
    EXPECT_EQ(now.order, 2);
    EXPECT_EQ(now.row, 5);
    ui.Activate(StripId(StripGroup::Transport, ">Song"), draw);
    EXPECT_TRUE(state.engine->AtSongStart());
    EXPECT_FALSE(audio.paused);

    // The keys are in the tooltips.
    struct Tip {
        const char* button;
        const char* key;
    } tips[] = {{">Song", "(F5)"}, {">Pat", "(F6)"}, {">Row", "(F7)"}, {"Stop", "(F8)"}};
    for (const Tip& t : tips) {
        const char* window = StripGroupWindow(uiState.layout, StripGroup::Transport);
        // The button's rectangle is measured so the mouse can be placed on its centre.
        const ImRect rect = ui.FindItemRect(window, StripId(StripGroup::Transport, t.button), draw, 6.0f);
        ASSERT_GT(rect.GetWidth(), 0.0f) << t.button;
        ui.MoveMouse(rect.GetCenter(), draw);
        // Forty frames with the mouse still let the tooltip's delay pass before the strip's text
        // is read.
        ui.Frames(40, draw);  // the tooltip's delay
        const std::string text = StripText();
        EXPECT_NE(text.find(t.key), std::string::npos) << t.button << ": " << text;
    }
}

TEST_F(PlaybackPanelsTest, PlayWithoutAudioOutputSaysSo) {
    // SetUp chose the null backend but never started it, so no output is running.
    ASSERT_FALSE(audio.running);
    state.statusMessage.clear();
    ui.Activate(StripId(screenlayout::StripGroup::Transport, ">Song"), draw);
    // Pressing play with no output sets kNoAudioOutputMessage as the status message.
    EXPECT_EQ(state.statusMessage, kNoAudioOutputMessage);
    EXPECT_NE(StatusBarText().find("No audio output"), std::string::npos);
    // A song loaded since start-up does not hide it: the status bar says it
    // whatever the message is.
    state.statusMessage.clear();
    // The warning comes from the output not running, not from the message, so clearing the message
    // still leaves it shown. Starting the output removes it.
    EXPECT_NE(StatusBarText().find("No audio output"), std::string::npos);
    ASSERT_TRUE(audio.Start(44100));
    EXPECT_EQ(StatusBarText().find("No audio output"), std::string::npos);
    audio.Stop();
}

TEST_F(PlaybackPanelsTest, PlaySongGoesToTheStartKeepingMuteAndMixerSettings) {
    // The song is at row 33 with speed 3, because that row's F effect set the speed.
    PlayAt(0, 33, 3, 125);
    TrackerEngine& engine = *state.engine;
    ASSERT_EQ(engine.Snapshot().row, 33);
    ASSERT_EQ(engine.Snapshot().speed, 3);
    engine.SetChannelMuted(2, true);
    engine.SetMasterVolume(0.5f);
    // >Song restarts at order 0, row 0. Row 0 carries no F effect, so the speed reads 6 there.
    // Channel mute and master volume are kept, and playing does not mark the document dirty.
    ui.Activate(StripId(screenlayout::StripGroup::Transport, ">Song"), draw);
    int16_t frame[2];
    engine.RenderAudio(frame, 1, false);  // the restarted song's first frame
    EXPECT_EQ(engine.Snapshot().row, 0);
    EXPECT_EQ(engine.Snapshot().order, 0);
    EXPECT_EQ(engine.Snapshot().speed, 6);
    EXPECT_TRUE(engine.IsChannelMuted(2));
    EXPECT_FLOAT_EQ(engine.MasterVolume(), 0.5f);
    EXPECT_FALSE(state.doc.dirty);
}

TEST_F(PlaybackPanelsTest, StripFieldsKeepTheirValuesInRange) {
    using screenlayout::StripGroup;
    // Each case names a strip field, the text typed into it, the EditorState member it edits (as a
    // pointer to member) and the value expected after typing.
    struct Case {
        StripGroup group;
        const char* field;
        const char* typed;
        int EditorState::*value;
        int kept;
    };
    // Typing beyond the limit leaves each value at its highest allowed value; 200 patterns, for
    // example, become kMaxPatterns - 1.
    const Case cases[] = {
        {StripGroup::Octave, "##Octave", "99", &EditorState::octave, kHighestOctave},
        {StripGroup::Instrument, "##Instrument", "99", &EditorState::currentInstrument, kMaxInstrumentNumber},
        {StripGroup::Step, "##Edit step", "99", &EditorState::editStep, kMaxEditStep},
        // Past the last pattern, the patterns up to it are made; no further
        // than a song holds.
        {StripGroup::Pattern, "##Pattern", "200", &EditorState::currentPattern, kMaxPatterns - 1},
    };
    for (const Case& c : cases) {
        // The empty inner label is the last part of the field's ID path.
        TypeInto(StripId(c.group, c.field, ""), c.typed);
        EXPECT_EQ(state.editor.*c.value, c.kept) << c.field;
    }
}

// ---------------------------------------------------------------------------
// Settings

class SettingsTest : public PlaybackPanelsTest {
protected:
    // Two frames after opening Settings let its window exist before its items are addressed.
    void SetUp() override {
        PlaybackPanelsTest::SetUp();
        state.view.showSettings = true;
        ui.Frames(2, draw);
    }
};

TEST_F(SettingsTest, TypedMixerValuesAreClampedAndStored) {
    TrackerEngine& engine = *state.engine;
    // field is a pointer to a const getter of the engine, so each case can read back the value its
    // slider stores.
    struct Case {
        const char* slider;
        const char* typed;
        float (TrackerEngine::*field)() const;
        float stored;
    };
    // Typed values are held within their ranges: master volume 0 to 1.5, stereo separation 0 to 1,
    // and filter cutoff 500 to 15000 Hz.
    const Case cases[] = {
        {"##mastervol", "2.0", &TrackerEngine::MasterVolume, 1.5f},
        {"##mastervol", "-1", &TrackerEngine::MasterVolume, 0.0f},
        {"##mastervol", "0.75", &TrackerEngine::MasterVolume, 0.75f},
        {"##amigapan", "0.3", &TrackerEngine::StereoSeparation, 0.3f},
        {"##amigapan", "2", &TrackerEngine::StereoSeparation, 1.0f},
        {"##amigapan", "-3", &TrackerEngine::StereoSeparation, 0.0f},
        {"##filtercutoff", "8000", &TrackerEngine::FilterCutoffHz, 8000.0f},
        {"##filtercutoff", "0", &TrackerEngine::FilterCutoffHz, 500.0f},
        {"##filtercutoff", "99999", &TrackerEngine::FilterCutoffHz, 15000.0f},
    };
    for (const Case& c : cases) {
        TypeInto(SettingsId(c.slider), c.typed);
        EXPECT_FLOAT_EQ((engine.*(c.field))(), c.stored) << c.slider << " " << c.typed;
    }
    // The cutoff goes through the engine, which derives its filter from it.
    TrackerEngine reference(*state.doc.song, 44100);
    reference.SetFilterCutoffHz(15000.0f);
    EXPECT_FLOAT_EQ(engine.InspectMixer().FilterAlpha(), reference.InspectMixer().FilterAlpha());
    EXPECT_FALSE(state.doc.dirty);
}

TEST_F(SettingsTest, MixerNeedsAnEngineAndDevicesNeedAnOutput) {
    // The output's status follows whether the backend has been started.
    EXPECT_NE(SettingsText().find("Status: NOT RUNNING"), std::string::npos);
    ASSERT_TRUE(audio.Start(44100));
    EXPECT_NE(SettingsText().find("Status: running"), std::string::npos);
    audio.Stop();

    // The engine is detached from the output before being destroyed, so the output is never left
    // pointing at it.
    audio.SetEngine(nullptr);
    state.engine.reset();
    EXPECT_NE(SettingsText().find("Load or create a song to access mixer settings."), std::string::npos);
    // The backend pointer is put back after the check, because the fixture and the rest of the
    // test still use it.
    state.audio = nullptr;
    EXPECT_NE(SettingsText().find("No audio backend."), std::string::npos);
    state.audio = &audio;
}

TEST_F(SettingsTest, DeviceComboSwitchesTheOutput) {
    ASSERT_TRUE(audio.Start(44100));
    // The device list comes from the backend in use, and the test requires it to hold at least one
    // device.
    const std::vector<AudioDeviceInfo> devices = audio.EnumeratePlaybackDevices();
    ASSERT_FALSE(devices.empty());
    // A device's entry is identified by its index and its name. Choosing "Default" sets index -1
    // and the name "Default".
    PickFromCombo("##audiodevice", {devices[0].index, devices[0].name.c_str()});
    EXPECT_EQ(audio.deviceIndex, devices[0].index);
    EXPECT_TRUE(audio.running);
    EXPECT_NE(SettingsText().find("Status: running"), std::string::npos);
    PickFromCombo("##audiodevice", {"Default"});
    EXPECT_EQ(audio.deviceIndex, -1);
    EXPECT_EQ(audio.deviceName, "Default");
    audio.Stop();
}

TEST_F(SettingsTest, RateAndBufferReopenTheOutputAndTheEngineFollows) {
    ASSERT_TRUE(audio.Start(44100));
    ui.Frames(2, draw);
    // 2048 frames at 44100 Hz is 2048 / 44100 ≈ 46.4 ms. The underrun count also appears in the
    // strip as "xrun".
    EXPECT_NE(SettingsText().find("Buffer: 2048 frames (46.4 ms)"), std::string::npos) << SettingsText();
    EXPECT_NE(SettingsText().find("Underruns: 0"), std::string::npos);
    EXPECT_NE(StripText().find("xrun 0"), std::string::npos) << "beside the meter";

    // A new rate reopens the output and is stored in the preferences. The engine is given the new
    // rate, and the output must point at the state's current engine.
    PickFromCombo("##audiorate", {"48000 Hz"});
    EXPECT_EQ(state.prefs.audio.sampleRate, 48000);
    EXPECT_EQ(audio.OutputRate(), 48000);
    EXPECT_EQ(state.engine->SampleRate(), 48000);
    EXPECT_EQ(audio.engine, state.engine.get());
    // 256 frames at 48000 Hz is about 5.33 ms, which is labelled "5.3 ms".
    PickFromCombo("##audiobuffer", {"256 frames (5.3 ms)"});
    EXPECT_EQ(state.prefs.audio.bufferFrames, 256);
    EXPECT_EQ(audio.Config().bufferFrames, 256);
    ui.Frames(2, draw);
    EXPECT_NE(SettingsText().find("at 48000 Hz"), std::string::npos) << SettingsText();
    audio.Stop();
}

TEST_F(SettingsTest, ThemesChangeColoursAndDarkRestoresTheLibrarysOwn) {
    // A reference dark style comes from the library, while colors points into the live style, so
    // it sees each theme as it is applied.
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    const ImVec4* colors = ImGui::GetStyle().Colors;

    // Theme entries are identified by their position and their name: 0 Dark, 1 Classic Blue, 2
    // High Contrast.
    PickFromCombo("##colortheme", {1, "Classic Blue"});
    EXPECT_EQ(state.view.colorTheme, ColorTheme::ClassicBlue);
    EXPECT_FLOAT_EQ(colors[ImGuiCol_Button].z, 0.70f);
    EXPECT_FLOAT_EQ(colors[ImGuiCol_CheckMark].x, 0.55f);

    PickFromCombo("##colortheme", {2, "High Contrast"});
    EXPECT_EQ(state.view.colorTheme, ColorTheme::HighContrast);
    EXPECT_FLOAT_EQ(colors[ImGuiCol_WindowBg].x, 0.0f);
    EXPECT_FLOAT_EQ(colors[ImGuiCol_Border].w, 0.85f);
    // Going straight from Classic Blue to High Contrast must overwrite every colour Classic Blue
    // set.
    EXPECT_FLOAT_EQ(colors[ImGuiCol_Button].z, 0.18f) << "nothing of Classic Blue is left";
    EXPECT_FLOAT_EQ(colors[ImGuiCol_CheckMark].x, 1.0f);

    PickFromCombo("##colortheme", {1, "Classic Blue"});
    // Moving from Classic Blue to Dark must bring back the library's dark colours exactly. The
    // only difference allowed is that the six slots listed below are forced fully opaque.
    PickFromCombo("##colortheme", {0, "Dark"});
    EXPECT_EQ(state.view.colorTheme, ColorTheme::Dark);
    EXPECT_EQ(ImGui::GetStyle().FrameBorderSize, 0.0f);
    // The library's dark colours, opaque where windows, menus, popups and
    // tooltips are drawn.
    const ImGuiCol opaque[] = {ImGuiCol_WindowBg, ImGuiCol_PopupBg,       ImGuiCol_MenuBarBg,
                               ImGuiCol_TitleBg,  ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed};
    for (int i = 0; i < ImGuiCol_COUNT; ++i) {
        const bool madeOpaque = std::find(std::begin(opaque), std::end(opaque), i) != std::end(opaque);
        EXPECT_EQ(colors[i].x, dark.Colors[i].x) << ImGui::GetStyleColorName(i);
        EXPECT_EQ(colors[i].y, dark.Colors[i].y) << ImGui::GetStyleColorName(i);
        EXPECT_EQ(colors[i].z, dark.Colors[i].z) << ImGui::GetStyleColorName(i);
        EXPECT_EQ(colors[i].w, madeOpaque ? 1.0f : dark.Colors[i].w) << ImGui::GetStyleColorName(i);
    }
    // Nothing shows through a menu, dialog, tooltip or popup in any theme.
    for (const int theme : {0, 1, 2}) {
        // Each theme is applied directly, without the combo, and each must leave those six slots
        // at alpha 1.
        ApplyColorTheme(static_cast<ColorTheme>(theme));
        for (const ImGuiCol slot : opaque)
            EXPECT_EQ(colors[slot].w, 1.0f) << theme << " " << ImGui::GetStyleColorName(slot);
    }
    // The test ends with the dark theme applied, as SetUp does.
    ApplyColorTheme(ColorTheme::Dark);
}

// The colour of a slot as it shows over the window background.
ImVec4 Shown(const ImVec4* colors, ImGuiCol slot) {
    // This is alpha blending over the window background. For example, a channel of 0.4 with alpha
    // 0.5 over a background of 0.1 shows as 0.4·0.5 + 0.1·0.5 = 0.25. The result is treated as
    // opaque.
    const ImVec4 c = colors[slot];
    const ImVec4 bg = colors[ImGuiCol_WindowBg];
    return ImVec4(c.x * c.w + bg.x * (1 - c.w), c.y * c.w + bg.y * (1 - c.w), c.z * c.w + bg.z * (1 - c.w), 1);
}
float Distance(const ImVec4& a, const ImVec4& b) {
    // This is the largest difference in any one of red, green or blue; alpha is ignored.
    return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
}

TEST_F(SettingsTest, ThemesAreClearlyDifferentAndButtonsStandOut) {
    struct Look {
        ImVec4 window, button, frame, border, text;
        float frameBorder;
    };
    std::vector<Look> looks;
    for (ColorTheme theme : {ColorTheme::Dark, ColorTheme::ClassicBlue, ColorTheme::HighContrast}) {
        ApplyColorTheme(theme);
        const ImGuiStyle& style = ImGui::GetStyle();
        const ImVec4* colors = style.Colors;
        // Button, field and border are compared as they appear over the window background, not by
        // their raw colours.
        const Look look{colors[ImGuiCol_WindowBg],      Shown(colors, ImGuiCol_Button), Shown(colors, ImGuiCol_FrameBg),
                        Shown(colors, ImGuiCol_Border), colors[ImGuiCol_Text],          style.FrameBorderSize};
        const int t = static_cast<int>(theme);
        // A button stands out from the window, by its fill or by a frame.
        const bool filled = Distance(look.button, look.window) >= 0.15f;
        const bool framed = look.frameBorder >= 1.0f && Distance(look.border, look.window) >= 0.5f;
        EXPECT_TRUE(filled || framed) << t;
        // And from a text field, so the two are not taken for each other.
        EXPECT_GE(Distance(look.button, look.frame), 0.1f) << t;
        // Its label reads.
        EXPECT_GE(Distance(look.text, look.button), 0.5f) << t;
        looks.push_back(look);
    }
    // Every pair of themes must differ by at least 0.2 in one channel of the window, button or
    // border colour.
    for (size_t a = 0; a < looks.size(); ++a) {
        for (size_t b = a + 1; b < looks.size(); ++b) {
            const float apart =
                std::max({Distance(looks[a].window, looks[b].window), Distance(looks[a].button, looks[b].button),
                          Distance(looks[a].border, looks[b].border)});
            EXPECT_GE(apart, 0.2f) << a << " and " << b << " look alike";
        }
    }
    ApplyColorTheme(ColorTheme::Dark);
}

}  // namespace

namespace {

// One scope a channel: while the song plays, a line of what each sounding
// voice plays; a click mutes its channel and Shift+click solos it.
TEST_F(PlaybackPanelsTest, ChannelScopesPlayWhatSoundsAndMuteOrSolo) {
    enginetest::SongBuilder builder(4, 1, 64);
    // Row 0 of channel 1 plays sample 1. SetSample fills that sample with a square wave of ±20000
    // that flips every 20 samples, giving 4000 samples in all.
    builder.Set(0, 0, 1, enginetest::C(24, 1, 0, 0));
    Song song = builder.Build();
    std::vector<int16_t> wave(4000);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int16_t>((i / 20) % 2 == 0 ? 20000 : -20000);
    enginetest::SetSample(song, 1, wave);
    state.doc.song = std::move(song);
    RecreateEngine(state);
    std::vector<int16_t> out(2 * 2048);
    // Rendering 2048 stereo frames starts the note, so channel 1 is sounding before the scopes are
    // drawn.
    state.engine->RenderAudio(out.data(), 2048, false);
    ASSERT_TRUE(state.engine->Snapshot().channels[1].sounding);

    ui.Frame(draw);
    // The scopes are drawn only while the upper area is not folded.
    ASSERT_FALSE(uiState.layout.current.upperFolded);
    const ImGuiWindow* window = ImGui::FindWindowByName("Scopes");
    ASSERT_NE(window, nullptr);
    // The number of vertices in the Scopes window's draw list measures how much was drawn in one
    // frame.
    auto vertices = [&] {
        ui.Frame(draw);
        return window->DrawList->VtxBuffer.Size;
    };
    // The flags are set by hand to show a paused or playing output without starting the device.
    // They are put back afterwards, because the output was never started.
    audio.paused = true;
    const int still = vertices();
    audio.paused = false;
    audio.running = true;
    const int playing = vertices();
    EXPECT_GT(playing, still + 40) << "a scope line while the song plays";
    audio.running = false;
    audio.paused = true;

    // A plain click on scope 1 mutes its channel and a second click unmutes it. With Shift held, a
    // click solos the channel and leaves it unmuted.
    const screenlayout::Box box = uiState.layout.current.Scope(1);
    const ImVec2 centre(box.x + 0.5f * box.w, box.y + 0.5f * box.h);
    ui.Click(centre, draw);
    EXPECT_TRUE(state.engine->IsChannelMuted(1));
    ui.Click(centre, draw);
    EXPECT_FALSE(state.engine->IsChannelMuted(1));
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Shift, true);
    ui.Click(centre, draw);
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Shift, false);
    // One more frame takes in Shift's release before the solo is checked.
    ui.Frame(draw);
    EXPECT_TRUE(state.engine->IsChannelSolo(1));
    EXPECT_FALSE(state.engine->IsChannelMuted(1));
}

}  // namespace
