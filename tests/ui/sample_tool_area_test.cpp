// The sample editor's tool area driven as a user does: its keys, drawing
// in the zoomed-in waveform with the mouse, and "Render to sample".
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "app/app_state.h"
#include "app/undo.h"
#include "support/imgui_headless.h"
#include "support/piano_keys.h"
#include "support/song_builder.h"
#include "ui/layout/layout.h"
#include "ui/panels.h"
#include "ui/screens/sample/sample_editor_internal.h"
#include "ui/ui_state.h"

namespace {

using uitest::HeadlessImGui;

// Window title that SetUp focuses by name and under which the tool buttons' item ids are looked
// up.
constexpr const char* kPanel = "Sample editor";

// Each test starts from a new song whose instrument 1 holds a sine sample named "tone", with a C-3
// note for instrument 1 in row 0, channel 0. Instrument 1 is current and the sample editor window
// has focus.
class ToolAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        RequestLayoutReset(uiState.layout);
        NewSongIntoState(state);
        enginetest::SetSample(*state.doc.song, 1, enginetest::SineSample(4000, 40.0, 12000).data).name = "tone";
        state.doc.song->patterns[0].rows[0].cells[0] = enginetest::C(enginetest::kC3, 1);
        // The song is edited directly rather than through the editor, so the revision is bumped,
        // as the tests below also do after their direct edits.
        ++state.doc.revision;
        state.editor.currentInstrument = 1;
        // The panel must exist before ImGui can focus it by name, and focus takes effect on later
        // frames, hence the two rounds of frames.
        ui.Frames(4, draw);
        ImGui::SetWindowFocus(kPanel);
        ui.Frames(2, draw);
    }

    // Number is 1-based: Slot(1) is the first sample of instruments[0].
    Sample& Slot(int number) { return state.doc.song->instruments[static_cast<size_t>(number - 1)].samples[0]; }
    sampleeditor::WaveformState& View() { return uiState.sampleEditor.view; }
    // Keys go through the piano-key helper because draw feeds them to the piano preview as well as
    // to the editor.
    void Ctrl(ImGuiKey key) { uitest::PressQwerty(ui, uiState.pianoKeys, key, ImGuiMod_Ctrl, draw); }
    // The position is only queued; the frame is what lets ImGui see the motion.
    void MouseTo(float x, float y) {
        ImGui::GetIO().AddMousePosEvent(x, y);
        ui.Frame(draw);
    }

    HeadlessImGui ui{ImVec2(1600, 1400)};
    AppState state;
    UiState uiState;
    // The menu bar takes the window's shortcuts (Ctrl+R among them).
    std::function<void()> draw = [this] {
        HandleGlobalKeys(state);
        pianopreview::TakeFrameKeys(uiState.notes, uiState.pianoKeys, state.editor.octave);
        DrawMenuBar(state, uiState);
        DrawSampleEditor(state, uiState);
        uiState.pianoKeys.events.clear();
    };
};

TEST_F(ToolAreaTest, KeysLoopTheSelectionAndSwitchSnapAndDrawing) {
    View().selectionStart = 101;
    View().selectionEnd = 2003;
    // A frame is drawn so the new selection is in place before the key arrives.
    ui.Frame(draw);
    Ctrl(ImGuiKey_L);
    // Selection 101 to 2003 becomes a loop from 100 to 2004, recorded as one undo step.
    EXPECT_TRUE(Slot(1).loopEnabled);
    EXPECT_EQ(Slot(1).loopStart, 100u);
    EXPECT_EQ(Slot(1).loopEnd, 2004u);
    EXPECT_EQ(state.doc.history.undo.size(), 1u);

    Ctrl(ImGuiKey_K);
    EXPECT_TRUE(state.prefs.sampleZeroSnap);
    Ctrl(ImGuiKey_D);
    EXPECT_TRUE(View().drawMode);
    // A second press of each key switches it back off.
    Ctrl(ImGuiKey_K);
    Ctrl(ImGuiKey_D);
    EXPECT_FALSE(state.prefs.sampleZeroSnap);
    EXPECT_FALSE(View().drawMode);
}

// Zoomed in to a pixel per frame or closer, a stroke draws the values under
// the pointer; the whole stroke is one undo step. Zoomed out it selects.
TEST_F(ToolAreaTest, AStrokeDrawsWhenZoomedInAndIsOneStep) {
    // Copy of the frames, compared against after each stroke and after Undo.
    const std::vector<int16_t> before = Slot(1).data;
    View().drawMode = true;
    // Pixel width of the waveform area, passed to ZoomAround and FramesPerPixel.
    const float width = View().areaMax.x - View().areaMin.x;
    const float top = View().areaMin.y + 2.0f;
    const float middle = 0.5f * (View().areaMin.y + View().areaMax.y);
    // Presses 10 px in near the top, then moves to offsets 20, 50 and 80 at the top and 110, 140,
    // 170 and 200 at the middle height, then releases.
    auto stroke = [&] {
        MouseTo(View().areaMin.x + 10.0f, top);
        ImGui::GetIO().AddMouseButtonEvent(0, true);
        ui.Frame(draw);
        for (float x = 20.0f; x <= 200.0f; x += 30.0f) MouseTo(View().areaMin.x + x, x < 100.0f ? top : middle);
        ImGui::GetIO().AddMouseButtonEvent(0, false);
        ui.Frame(draw);
    };
    stroke();
    EXPECT_EQ(Slot(1).data, before) << "zoomed out, a drag selects";
    EXPECT_FALSE(sampleeditor::SelectionOf(View()).Empty());

    // Zooms in far enough that a stroke draws; two frames let the view settle before the next
    // stroke.
    sampleeditor::ZoomAround(View(), 4000, width, 64.0, 0.0f);
    ui.Frames(2, draw);
    stroke();
    ASSERT_NE(Slot(1).data, before);
    const double fpp = sampleeditor::FramesPerPixel(View(), 4000, width);
    // Frame under the pointer at offset 30, which was drawn at the top. For example, with fpp 0.25
    // it is viewStart + 7.
    const auto near = static_cast<size_t>(View().viewStart + 30.0 * fpp);
    EXPECT_GT(Slot(1).data[near], 30000) << "drawn at the top";
    // Both strokes leave one undo entry: the first only selected, and the whole second stroke is a
    // single step.
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
    Undo(state);
    EXPECT_EQ(Slot(1).data, before);
}

// With zero-snap on, a dragged selection ends on zero crossings.
TEST_F(ToolAreaTest, ZeroSnapPutsADraggedSelectionOnCrossings) {
    // Runs with snap off, then on. Each pass drags from offset 37 to 180.3 at mid-height, and with
    // snap off neither edge may fall on a crossing.
    for (bool snap : {false, true}) {
        state.prefs.sampleZeroSnap = snap;
        const float y = 0.5f * (View().areaMin.y + View().areaMax.y);
        MouseTo(View().areaMin.x + 37.0f, y);
        ImGui::GetIO().AddMouseButtonEvent(0, true);
        ui.Frame(draw);
        for (float x = 60.0f; x <= 180.0f; x += 40.0f) MouseTo(View().areaMin.x + x + 0.3f, y);
        ImGui::GetIO().AddMouseButtonEvent(0, false);
        ui.Frame(draw);
        const sampletools::Range range = sampleeditor::SelectionOf(View());
        ASSERT_FALSE(range.Empty());
        for (uint32_t edge : {range.start, range.end}) {
            // An edge counts as a crossing when it is its own nearest zero crossing.
            const bool crossing = sampletools::NearestZeroCrossing(Slot(1).data, edge, false) == edge;
            EXPECT_EQ(crossing, snap) << edge;
        }
    }
}

// Every edit that changes the sample's length carries the selection and
// the edit position with the frames (Resample x0.5 halves them as it halves
// the loop), so Ctrl+L afterwards loops what was selected.
TEST_F(ToolAreaTest, LengthEditsCarryTheSelectionWithTheFrames) {
    using sampletools::Range;
    // Selection and edit position are set before the edit; both are expected to be moved
    // afterwards. An empty Range means no selection.
    struct Case {
        const char* what;
        std::function<void()> edit;
        Range before;
        uint32_t edit_at;
        Range after;
        uint32_t editAfter;
    };
    // Activates a button in the sample editor panel by its label.
    const auto press = [this](const char* label) { ui.Activate(HeadlessImGui::ItemId(kPanel, {label}), draw); };
    // Worked cases: halving maps 1000-3000 to 500-1500 and 501 to 251. Pasting 100 frames over
    // 1000-1500 removes 400 frames, so 3000 becomes 2600. Cut and Ctrl+X clear the selection and
    // leave the edit position at 1000. Crop leaves it at 0.
    const Case cases[] = {
        {"Downsample 1/2", [&] { press("Downsample 1/2"); }, {1000, 3000}, 501, {500, 1500}, 251},
        {"Resample x2",
         [&] {
             uiState.sampleEditor.resampleRatio = 2.0f;
             press("Resample");
         },
         {1000, 3000},
         500,
         {2000, 6000},
         1000},
        {"Trim silence",
         [&] {
             // First 1000 frames are made silent, so trimming removes 1000 frames: 1500-2500
             // becomes 500-1500 and 1200 becomes 200.
             std::fill(Slot(1).data.begin(), Slot(1).data.begin() + 1000, int16_t{0});
             Slot(1).data[1000] = 1000;  // the first frame heard
             press("Trim silence");
         },
         {1500, 2500},
         1200,
         {500, 1500},
         200},
        {"Paste at the edit position",
         [&] {
             // With no selection, 100 frames are inserted at 500; the pasted frames become the
             // selection and the edit position moves to their end.
             uiState.sampleEditor.clipboard.assign(100, 5);
             press("Paste");
         },
         {},
         500,
         {500, 600},
         600},
        {"Paste over the selection",
         [&] {
             uiState.sampleEditor.clipboard.assign(100, 5);
             press("Paste");
         },
         {1000, 1500},
         3000,
         {1000, 1100},
         2600},
        {"Cut", [&] { press("Cut"); }, {1000, 3000}, 3500, {}, 1000},
        {"Ctrl+X in the waveform",
         [&] {
             // A click gives the waveform the keyboard (and sets the edit
             // position); the selection is made again after it.
             ui.Click(ImVec2(View().areaMax.x - 2.0f, 0.5f * (View().areaMin.y + View().areaMax.y)), draw);
             // The click changes the selection and edit position, so they are set again
             // afterwards.
             View().selectionStart = 1000;
             View().selectionEnd = 3000;
             View().editPosition = 3500;
             Ctrl(ImGuiKey_X);
         },
         {1000, 3000},
         3500,
         {},
         1000},
        {"Crop", [&] { press("Crop"); }, {1000, 3000}, 3500, {}, 0},
    };
    // Each case restores this sample, clears the loop and bumps the revision. It sets the
    // selection and edit position on a frame of their own before the edit runs.
    const std::vector<int16_t> tone = Slot(1).data;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that a failure prints the status left by this case only.
        state.statusMessage.clear();
        Slot(1).data = tone;
        Slot(1).loopEnabled = false;
        ++state.doc.revision;
        ui.Frame(draw);
        View().selectionStart = c.before.start;
        View().selectionEnd = c.before.end;
        View().editPosition = c.edit_at;
        ui.Frame(draw);
        c.edit();
        ui.Frames(2, draw);
        EXPECT_EQ(sampleeditor::SelectionOf(View()), c.after)
            << View().selectionStart << "-" << View().selectionEnd << ": " << state.statusMessage;
        EXPECT_EQ(View().editPosition, c.editAfter);
    }
    // After Resample x0.5, Ctrl+L loops the selection where it now is.
    Slot(1).data = tone;
    ++state.doc.revision;
    ui.Frame(draw);
    View().selectionStart = 1000;
    View().selectionEnd = 3000;
    // The halved selection is 500-1500, and Ctrl+L loops exactly that.
    press("Downsample 1/2");
    ui.Frame(draw);
    Ctrl(ImGuiKey_L);
    EXPECT_TRUE(Slot(1).loopEnabled);
    EXPECT_EQ(Slot(1).loopStart, 500u);
    EXPECT_EQ(Slot(1).loopEnd, 1500u);
}

TEST_F(ToolAreaTest, RenderToSampleFillsTheFirstEmptySlotAndShowsIt) {
    // Ctrl+R opens the render dialog, and its Render button closes it.
    Ctrl(ImGuiKey_R);
    ASSERT_TRUE(uiState.sampleEditor.bounceOpen);
    ui.Activate(HeadlessImGui::ItemId("Render to sample", {"Render"}), draw);
    EXPECT_FALSE(uiState.sampleEditor.bounceOpen);
    const Sample* rendered = SlotSample(*state.doc.song, 1);
    ASSERT_NE(rendered, nullptr);
    EXPECT_EQ(rendered->name, "Render");
    // Instrument 1 holds the tone, so the render goes to instrument 2, which becomes current.
    // rfind at position 0 checks that the status starts with the text.
    EXPECT_EQ(state.editor.currentInstrument, 2);
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
    EXPECT_EQ(state.statusMessage.rfind("Rendered into instrument 2", 0), 0u) << state.statusMessage;
}

// The marked block of the pattern editor: its rows and channels alone.
TEST_F(ToolAreaTest, RenderToSampleTakesTheMarkedBlock) {
    // Block from row 0, channel 0 (anchor) to row 3, channel 1 (cursor); the dialog labels its
    // channels counting from 1.
    state.editor.selectionActive = true;
    state.editor.selectionAnchorRow = 0;
    state.editor.selectionAnchorChannel = 0;
    state.editor.cursorRow = 3;
    state.editor.cursorChannel = 1;
    Ctrl(ImGuiKey_R);
    ui.Activate(HeadlessImGui::ItemId("Render to sample", {"The marked block: rows 0-3, channels 1-2"}), draw);
    EXPECT_EQ(uiState.sampleEditor.bounceSource, 1);
    ui.Activate(HeadlessImGui::ItemId("Render to sample", {"Render"}), draw);
    const Sample* rendered = SlotSample(*state.doc.song, 1);
    // Expected length: 4 × 6 × 882 = 21168 frames, times 8287.137 / 44100, is about 3977.8, within
    // 2.
    ASSERT_NE(rendered, nullptr) << state.statusMessage;
    // Four rows of six ticks of 882 frames, at the rate C-3 plays.
    EXPECT_NEAR(static_cast<double>(rendered->data.size()), 4 * 6 * 882 * 8287.137 / 44100.0, 2.0);
}

}  // namespace
