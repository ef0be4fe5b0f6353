// The sample editor's waveform view driven with the mouse and keys, as a
// user does: dragging a selection, clicking, Shift+click, dragging the loop
// markers, zooming and scrolling, the range edits with their keys and
// undo, the previews and the column cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "support/imgui_headless.h"
#include "support/piano_keys.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "ui/keys/key_bindings.h"
#include "ui/layout/layout.h"
#include "ui/panels.h"
#include "ui/screens/sample/sample_editor_internal.h"
#include "ui/ui_state.h"

namespace {

using uitest::HeadlessImGui;

constexpr const char* kPanel = "Sample editor";

class WaveformTest : public ::testing::Test {
protected:
    // Samples as long as the waveform is wide, so that at the whole view a
    // frame is a pixel: the pointer (whole pixels) reaches every frame.
    void SetUp() override {
        RequestLayoutReset(uiState.layout);
        NewSongIntoState(state);
        enginetest::SetSample(*state.doc.song, 1, enginetest::RampData(1000)).name = "ramp";
        Settle();
        n = static_cast<uint32_t>(View().areaMax.x - View().areaMin.x);
        ASSERT_GT(n, 300u);
        Slot(1).data = enginetest::RampData(n);
        Sample& looped = enginetest::SetSample(*state.doc.song, 2, enginetest::RampData(n, 5));
        looped.loopEnabled = true;
        looped.loopStart = 100;
        looped.loopEnd = 250;
        ++state.doc.revision;
        ImGui::SetWindowFocus(kPanel);
        Settle();
    }

    // A few frames for the panel to find its layout (the waveform takes the
    // height the controls under it leave).
    void Settle() { ui.Frames(4, draw); }
    void Show(int instrument) {
        state.editor.currentInstrument = instrument;
        Settle();
        ASSERT_EQ(static_cast<uint32_t>(View().areaMax.x - View().areaMin.x), n) << "one frame per pixel";
    }

    Sample& Slot(int number) { return state.doc.song->instruments[static_cast<size_t>(number - 1)].samples[0]; }
    sampleeditor::WaveformState& View() { return uiState.sampleEditor.view; }
    static ImGuiID Id(const char* label) { return HeadlessImGui::ItemId(kPanel, {label}); }

    // The screen x of a frame boundary, and a y inside the waveform (away
    // from the marker handles unless asked).
    float XOf(double frame) {
        const sampleeditor::WaveformState& v = View();
        const float width = v.areaMax.x - v.areaMin.x;
        const auto frames = static_cast<uint32_t>(Slot(state.editor.currentInstrument).data.size());
        return v.areaMin.x + static_cast<float>((frame - v.viewStart) / sampleeditor::FramesPerPixel(v, frames, width));
    }
    float Middle() { return 0.5f * (View().areaMin.y + View().areaMax.y); }
    float HandleY() { return View().areaMin.y + 3.0f; }

    void MouseTo(float x, float y) {
        ImGui::GetIO().AddMousePosEvent(x, y);
        ui.Frame(draw);
    }
    // Press at one point, move in steps to another, release there.
    void Drag(float x0, float y0, float x1, float y1) {
        MouseTo(x0, y0);
        ImGui::GetIO().AddMouseButtonEvent(0, true);
        ui.Frame(draw);
        for (int step = 1; step <= 4; ++step) MouseTo(x0 + (x1 - x0) * step / 4.0f, y0 + (y1 - y0) * step / 4.0f);
        ImGui::GetIO().AddMouseButtonEvent(0, false);
        ui.Frame(draw);
    }
    void Click(float x, float y, ImGuiKeyChord mods = 0) {
        HeadlessImGui::SetMods(mods, true);
        ui.Click(ImVec2(x, y), draw);
        HeadlessImGui::SetMods(mods, false);
        ui.Frame(draw);
    }
    // Keys as the window layer reports them: a piano key also by its place.
    void Press(ImGuiKey key, ImGuiKeyChord mods = 0) { uitest::PressQwerty(ui, uiState.pianoKeys, key, mods, draw); }
    void Ctrl(ImGuiKey key) { Press(key, ImGuiMod_Ctrl); }

    sampletools::Range Selection() { return sampleeditor::SelectionOf(View()); }

    std::string RenderedText() { return ui.TextOfFrame(logDir.File("frame.txt"), draw); }

    TempDir logDir;
    HeadlessImGui ui{ImVec2(1600, 1400)};
    uint32_t n = 0;  // frames of the samples
    AppState state;
    UiState uiState;
    // The window layer starts the piano keys' events afresh for each frame;
    // undo and redo are keys of the whole window, handled beside the panel.
    std::function<void()> draw = [this] {
        HandleGlobalKeys(state);
        pianopreview::TakeFrameKeys(uiState.notes, uiState.pianoKeys, state.editor.octave);
        DrawSampleEditor(state, uiState);
        uiState.pianoKeys.events.clear();
    };
};

// ---------------------------------------------------------------------------
// Selection

TEST_F(WaveformTest, DraggingSelectsTheFramesUnderThePointer) {
    struct Case {
        double from;
        double to;
        sampletools::Range selected;
    };
    const Case cases[] = {
        {100, 200, {100, 200}},  // left to right
        {260, 150, {150, 260}},  // right to left
        {290, 5000, {290, 0}},   // past the end: up to the end
        {50, -80, {0, 50}},      // past the start
    };
    for (Case c : cases) {
        if (c.selected.end == 0) c.selected.end = n;
        const float to = c.to > n ? View().areaMax.x + 40.0f : c.to < 0 ? View().areaMin.x - 40.0f : XOf(c.to);
        Drag(XOf(c.from), Middle(), to, Middle());
        EXPECT_EQ(Selection(), c.selected) << c.from << " to " << c.to;
    }
    const std::string text = RenderedText();
    EXPECT_NE(text.find("Selection: 0 - 50 (50 frames)"), std::string::npos) << text;
    EXPECT_FALSE(state.doc.dirty) << "selecting changes nothing";
}

TEST_F(WaveformTest, ClickSetsTheEditPositionAndShiftClickExtends) {
    Drag(XOf(100), Middle(), XOf(200), Middle());
    ASSERT_EQ(Selection(), (sampletools::Range{100, 200}));

    Click(XOf(280), Middle(), ImGuiMod_Shift);
    EXPECT_EQ(Selection(), (sampletools::Range{100, 280})) << "extended to the right";
    Click(XOf(40), Middle(), ImGuiMod_Shift);
    EXPECT_EQ(Selection(), (sampletools::Range{40, 280})) << "extended to the left";
    Click(XOf(250), Middle(), ImGuiMod_Shift);
    EXPECT_EQ(Selection(), (sampletools::Range{40, 250})) << "inside: the nearer end moves";

    Click(XOf(170), Middle());
    EXPECT_TRUE(Selection().Empty()) << "a click clears the selection";
    EXPECT_EQ(View().editPosition, 170u);
    EXPECT_NE(RenderedText().find("Selection: none (edit position 170)"), std::string::npos);

    Click(XOf(60), Middle(), ImGuiMod_Shift);
    EXPECT_EQ(Selection(), (sampletools::Range{60, 170})) << "from the edit position";
}

TEST_F(WaveformTest, AnotherInstrumentStartsWithNothingSelected) {
    Drag(XOf(100), Middle(), XOf(200), Middle());
    Show(2);
    EXPECT_TRUE(Selection().Empty());
    EXPECT_TRUE(View().showAll);
}

// ---------------------------------------------------------------------------
// Loop markers

TEST_F(WaveformTest, LoopMarkersAreDraggedToTheNearestWord) {
    Show(2);
    const float bottom = View().areaMax.y - 3.0f;
    // A MOD file keeps loops in whole words: the marker goes to the word
    // boundary nearest the frame under the pointer.
    Drag(XOf(100), HandleY(), XOf(173), HandleY());
    EXPECT_EQ(Slot(2).loopStart, 174u);
    EXPECT_EQ(Slot(2).loopEnd, 250u);
    EXPECT_TRUE(Selection().Empty()) << "a marker drag selects nothing";
    EXPECT_NE(RenderedText().find("174"), std::string::npos) << "the Loop start field follows";

    // The bottom handle of the end, dragged below the start: it stops the
    // shortest loop a MOD file keeps (two words) after the start.
    Drag(XOf(250), bottom, XOf(20), bottom);
    EXPECT_EQ(Slot(2).loopStart, 174u);
    EXPECT_EQ(Slot(2).loopEnd, 178u);
    // The start dragged past the end stops two words before it.
    Drag(XOf(174), HandleY(), XOf(300), HandleY());
    EXPECT_EQ(Slot(2).loopStart, 174u);
    // The end's handle is the nearer one right of the start.
    Drag(XOf(177), bottom, View().areaMax.x + 30.0f, bottom);
    EXPECT_EQ(Slot(2).loopEnd, n & ~1u) << "up to the last whole word of the sample";

    // Each drag that moved a marker was one undo step.
    ASSERT_EQ(state.doc.history.undo.size(), 3u);
    Ctrl(ImGuiKey_Z);
    EXPECT_EQ(Slot(2).loopEnd, 178u);
    Ctrl(ImGuiKey_Z);
    Ctrl(ImGuiKey_Z);
    EXPECT_EQ(Slot(2).loopStart, 100u);
    EXPECT_EQ(Slot(2).loopEnd, 250u);
    Ctrl(ImGuiKey_Y);
    EXPECT_EQ(Slot(2).loopStart, 174u);
}

TEST_F(WaveformTest, PressingBesideAHandleSelects) {
    Show(2);
    Drag(XOf(100), Middle(), XOf(160), Middle());
    EXPECT_EQ(Slot(2).loopStart, 100u);
    EXPECT_EQ(Selection(), (sampletools::Range{100, 160}));
}

TEST_F(WaveformTest, LoopFieldsAreOneUndoStepPerEdit) {
    Show(2);
    ui.TypeInto(Id("Loop start"), "130", draw);
    ui.TypeInto(Id("Volume"), "12", draw);
    EXPECT_EQ(state.doc.history.undo.size(), 2u);
    Ctrl(ImGuiKey_Z);
    EXPECT_EQ(Slot(2).volume, 64);
    Ctrl(ImGuiKey_Z);
    EXPECT_EQ(Slot(2).loopStart, 100u);
}

// ---------------------------------------------------------------------------
// Zoom and scrolling

TEST_F(WaveformTest, CtrlWheelZoomsAroundThePointer) {
    const float x = XOf(250);
    HeadlessImGui::SetMods(ImGuiMod_Ctrl, true);
    ui.MoveMouse(ImVec2(x, Middle()), draw);
    for (int i = 0; i < 3; ++i) ui.Wheel(ImVec2(x, Middle()), 1.0f, draw);
    HeadlessImGui::SetMods(ImGuiMod_Ctrl, false);
    ui.Frame(draw);
    EXPECT_FALSE(View().showAll);
    EXPECT_NEAR(XOf(250), x, 1.0f) << "the frame under the pointer stays there";
    EXPECT_GT(View().viewStart, 0.0);

    // The plain wheel leaves the view alone.
    const double start = View().viewStart;
    const double fpp = View().framesPerPixel;
    ui.Wheel(ImVec2(x, Middle()), 1.0f, draw);
    ui.Frame(draw);
    EXPECT_EQ(View().viewStart, start);
    EXPECT_EQ(View().framesPerPixel, fpp);

    // Shift+wheel scrolls.
    HeadlessImGui::SetMods(ImGuiMod_Shift, true);
    ui.Wheel(ImVec2(x, Middle()), -1.0f, draw);
    HeadlessImGui::SetMods(ImGuiMod_Shift, false);
    ui.Frame(draw);
    EXPECT_GT(View().viewStart, start);
}

TEST_F(WaveformTest, ZoomButtons) {
    const float width = View().areaMax.x - View().areaMin.x;
    auto fpp = [&] { return sampleeditor::FramesPerPixel(View(), n, width); };
    const double all = fpp();
    EXPECT_DOUBLE_EQ(all, 1.0);

    ui.Activate(Id("Zoom in"), draw);
    EXPECT_DOUBLE_EQ(fpp(), all / 2.0);
    for (int i = 0; i < 12; ++i) ui.Activate(Id("Zoom in"), draw);
    EXPECT_DOUBLE_EQ(fpp(), 1.0 / sampleeditor::kMaxPixelsPerFrame) << "the closest zoom";
    ui.Activate(Id("Zoom out"), draw);
    EXPECT_DOUBLE_EQ(fpp(), 2.0 / sampleeditor::kMaxPixelsPerFrame);
    ui.Activate(Id("Show all"), draw);
    EXPECT_DOUBLE_EQ(fpp(), all);
    EXPECT_EQ(View().viewStart, 0.0);
    for (int i = 0; i < 3; ++i) ui.Activate(Id("Zoom out"), draw);
    EXPECT_DOUBLE_EQ(fpp(), all) << "never beyond the whole sample";

    Drag(XOf(100), Middle(), XOf(200), Middle());
    ui.Activate(Id("Zoom to selection"), draw);
    EXPECT_NEAR(XOf(100), View().areaMin.x, 0.5f);
    EXPECT_NEAR(XOf(200), View().areaMax.x, 0.5f);
}

TEST_F(WaveformTest, ScrollBarMovesTheZoomedView) {
    for (int i = 0; i < 3; ++i) ui.Activate(Id("Zoom in"), draw);
    const double shown = sampleeditor::FramesPerPixel(View(), n, View().areaMax.x - View().areaMin.x) *
                         (View().areaMax.x - View().areaMin.x);
    ASSERT_LT(shown, n);
    const float barY = View().areaMax.y + 0.5f * ImGui::GetStyle().ScrollbarSize + 1.0f;
    // Pressing at the right end brings the thumb there: the sample's end.
    Drag(View().areaMax.x - 2.0f, barY, View().areaMax.x + 50.0f, barY);
    EXPECT_NEAR(View().viewStart, n - shown, 1e-6);
    Drag(View().areaMin.x + 2.0f, barY, View().areaMin.x - 50.0f, barY);
    EXPECT_EQ(View().viewStart, 0.0);
}

// ---------------------------------------------------------------------------
// Range edits, their keys and undo

TEST_F(WaveformTest, CutCopyPasteWithKeysInTheWaveform) {
    const std::vector<int16_t> original = Slot(1).data;
    Drag(XOf(10), Middle(), XOf(20), Middle());  // the drag also gives the view the keyboard
    Ctrl(ImGuiKey_C);
    EXPECT_EQ(uiState.sampleEditor.clipboard, std::vector<int16_t>(original.begin() + 10, original.begin() + 20));
    EXPECT_FALSE(state.doc.dirty);

    Click(XOf(0), Middle());
    Ctrl(ImGuiKey_V);
    ASSERT_EQ(Slot(1).data.size(), n + 10);
    EXPECT_EQ(Slot(1).data[0], original[10]);
    EXPECT_EQ(Slot(1).data[10], original[0]);
    EXPECT_EQ(Selection(), (sampletools::Range{0, 10})) << "the pasted frames are selected";

    Ctrl(ImGuiKey_X);
    EXPECT_EQ(Slot(1).data, original);
    EXPECT_TRUE(Selection().Empty());

    Ctrl(ImGuiKey_Z);
    EXPECT_EQ(Slot(1).data.size(), n + 10);
    Ctrl(ImGuiKey_Z);
    EXPECT_EQ(Slot(1).data, original);
    EXPECT_FALSE(state.engine->InspectPreview().active) << "C and V under Ctrl play no note";
}

TEST_F(WaveformTest, RangeButtonsActOnTheSelection) {
    // Frames 0..99 selected; what is left of them, and from where.
    struct Case {
        const char* button;
        int length;     // the sample's length afterwards, less n when negative
        int firstFrom;  // the frame its first frame was; -1 for silence
    };
    const Case cases[] = {
        {"Silence", 0, -1},
        {"Crop", 100 - static_cast<int>(n), 0},
        {"Cut", -100, 100},
    };
    for (const Case& c : cases) {
        const std::vector<int16_t> before = Slot(1).data;
        Drag(XOf(0), Middle(), XOf(100), Middle());
        ui.Activate(Id(c.button), draw);
        EXPECT_EQ(Slot(1).data.size(), n + c.length) << c.button;
        EXPECT_EQ(Slot(1).data[0], c.firstFrom < 0 ? 0 : before[static_cast<size_t>(c.firstFrom)]) << c.button;
        ImGui::SetWindowFocus(kPanel);
        Ctrl(ImGuiKey_Z);
        EXPECT_EQ(Slot(1).data, before) << c.button << " undone";
    }
}

TEST_F(WaveformTest, ToolsActOnTheSelectionOnly) {
    Drag(XOf(0), Middle(), XOf(10), Middle());
    ui.Activate(Id("Reverse"), draw);
    EXPECT_EQ(Slot(1).data[0], enginetest::RampData(n)[9]);
    EXPECT_EQ(Slot(1).data[10], enginetest::RampData(n)[10]);
}

TEST_F(WaveformTest, PasteBeyondTheLongestSampleSaysWhy) {
    Slot(1).data.assign(kMaxSampleFrames - 2, 7);
    ++state.doc.revision;
    ui.Frame(draw);
    uiState.sampleEditor.clipboard.assign(10, 1);
    ui.Activate(Id("Paste"), draw);
    EXPECT_EQ(Slot(1).data.size(), kMaxSampleFrames - 2);
    EXPECT_NE(state.statusMessage.find("refused"), std::string::npos) << state.statusMessage;
}

// ---------------------------------------------------------------------------
// Previews

TEST_F(WaveformTest, LoopedPreviewStopsWhenItsKeyIsLetGo) {
    struct Case {
        int instrument;
        bool stillSounding;  // after the key is let go
    };
    for (const Case& c : {Case{2, false}, Case{1, true}}) {
        Show(c.instrument);
        uitest::QwertyKey(uiState.pianoKeys, ImGuiKey_Z, true);
        ui.Frame(draw);
        EXPECT_TRUE(state.engine->InspectPreview().active) << c.instrument;
        ui.Frames(3, draw);
        EXPECT_TRUE(state.engine->InspectPreview().active) << c.instrument << ": held";
        uitest::QwertyKey(uiState.pianoKeys, ImGuiKey_Z, false);
        ui.Frame(draw);
        EXPECT_EQ(state.engine->InspectPreview().active, c.stillSounding) << c.instrument;
        state.engine->StopPreview();
    }
}

// Escape leaves menus, dialogs and fields and nothing else; the preview's
// own stop has no key of its own until keys.ini gives it one.
TEST_F(WaveformTest, TheStopPreviewKeyStopsThePreview) {
    Press(ImGuiKey_Q);
    ASSERT_TRUE(state.engine->InspectPreview().active);
    ui.PressKey(ImGuiKey_Escape, draw);
    EXPECT_TRUE(state.engine->InspectPreview().active);
    KeyBindings bindings;
    ASSERT_TRUE(ApplyKeyFile(bindings, "sample_stop_preview = Backspace\n").empty());
    UseKeyBindings(bindings);
    ui.PressKey(ImGuiKey_Backspace, draw);
    UseKeyBindings(KeyBindings());
    EXPECT_FALSE(state.engine->InspectPreview().active);
}

TEST_F(WaveformTest, PlaySelectionPlaysTheRangeAndMarksWhereItIs) {
    Drag(XOf(200), Middle(), XOf(300), Middle());
    ui.Activate(Id("Play selection"), draw);
    const Voice& voice = state.engine->InspectPreview();
    ASSERT_TRUE(voice.active);
    ASSERT_NE(voice.sample, nullptr);
    EXPECT_EQ(voice.sample->data, std::vector<int16_t>(Slot(1).data.begin() + 200, Slot(1).data.begin() + 300));
    EXPECT_FALSE(voice.sample->loopEnabled);

    VoicePosition position = state.engine->Snapshot().preview;
    position.frame = 25;
    EXPECT_EQ(sampleeditor::PreviewFrameInSample(uiState.sampleEditor.preview, position, 0), 225);
    EXPECT_EQ(sampleeditor::PreviewFrameInSample(uiState.sampleEditor.preview, position, 1), -1);

    // A preview of the instrument itself is marked at its own frame.
    Press(ImGuiKey_Z);
    position = state.engine->Snapshot().preview;
    EXPECT_EQ(position.instrument, 0);
    EXPECT_EQ(sampleeditor::PreviewFrameInSample(uiState.sampleEditor.preview, position, 0), position.frame);
}

// ---------------------------------------------------------------------------
// The column cache

TEST_F(WaveformTest, ColumnsAreComputedOnlyWhenDataZoomOrWidthChange) {
    const sampleeditor::WaveformCache& cache = uiState.sampleEditor.waveform;
    // A long sample, so the columns are drawn from the cache.
    Slot(1).data = enginetest::RampData(kMaxSampleFrames);
    ++state.doc.revision;
    ui.Frame(draw);
    const uint64_t builds = cache.columnBuilds;
    const uint64_t rebuilds = cache.rebuilds;
    ui.Frames(10, draw);
    ui.TypeInto(Id("Volume"), "20", draw);
    EXPECT_EQ(cache.columnBuilds, builds) << "nothing the waveform shows changed";
    EXPECT_EQ(cache.rebuilds, rebuilds);

    ui.Activate(Id("Zoom in"), draw);
    EXPECT_EQ(cache.columnBuilds, builds + 1) << "zoom";
    EXPECT_EQ(cache.rebuilds, rebuilds);

    ImGui::SetWindowFocus(kPanel);
    ui.Activate(Id("Reverse"), draw);
    EXPECT_EQ(cache.rebuilds, rebuilds + 1) << "data";
    EXPECT_EQ(cache.columnBuilds, builds + 2);
    EXPECT_EQ(cache.Frames(), Slot(1).data);

    // The panel fills the window: a wider window, a wider waveform.
    ImGui::GetIO().DisplaySize.x += 60.0f;
    ui.Frames(2, draw);
    EXPECT_EQ(cache.columnBuilds, builds + 3) << "width";
    EXPECT_EQ(cache.rebuilds, rebuilds + 1);
}

}  // namespace
