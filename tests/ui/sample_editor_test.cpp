/*
 * Tests for the sample editor panel, drawn headless through ImGui. The fixture fills a new song
 * with a few samples in chosen slots. Each call of `draw` handles the whole window's keys, turns
 * the frame's piano key events into notes at the current octave, draws the panel, and then clears
 * the events. Tests drive the panel with clicks, typed text and key presses. They then check the
 * sample's fields, the document's dirty flag, the engine's preview voice, and the waveform cache's
 * frames and rebuild count.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/sample_import.h"
#include "audio/audio_backend.h"
#include "formats/mod_loader.h"
#include "song/amiga_periods.h"
#include "support/imgui_headless.h"
#include "support/piano_keys.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "ui/layout/layout.h"
#include "ui/panels.h"
#include "ui/ui_state.h"

namespace {

using uitest::HeadlessImGui;

// The panel's window name. It is also the first part of the item id of each widget drawn directly
// in the panel.
constexpr const char* kPanel = "Sample editor";

// The frames the waveform cache should hold.
std::vector<int16_t> Frames(const std::vector<int16_t>& data) { return data; }

class SampleEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The panel state is reset so that each test starts with an empty waveform cache and
        // default tool parameters.
        uiState.sampleEditor = {};
        RequestLayoutReset(uiState.layout);
        NewSongIntoState(state);
        // 1: eight frames; 2: no sample; 3: a sample without data;
        // 4: another sample; 31: the last slot.
        Sample& one = enginetest::SetSample(*state.doc.song, 1, {100, -200, 300, -400, 500, -600, 700, -800}, 50);
        one.name = "kick";
        one.finetune = 3;
        // Slot 3 gets a Sample with no data. It is listed as "(empty: hollow)" and shows the hint
        // instead of its properties.
        state.doc.song->instruments[2].samples.assign(1, Sample{});
        state.doc.song->instruments[2].samples[0].name = "hollow";
        enginetest::SetSample(*state.doc.song, 4, enginetest::RampData(100)).name = "ramp";
        enginetest::SetSample(*state.doc.song, 31, {1, 2, 3}).name = "last";
        ++state.doc.revision;
        state.editor.currentInstrument = 1;
        // The panel window must exist before it can be given focus. The second frame then draws it
        // focused.
        ui.Frame(draw);
        Focus();
        ui.Frame(draw);
    }

    // Slot numbers are one-based, like the list labels. This returns the first sample of that
    // instrument and checks no bounds, so it is only used on slots that were given a sample.
    Sample& Slot(int number) { return state.doc.song->instruments[static_cast<size_t>(number - 1)].samples[0]; }
    const sampleeditor::WaveformCache& Cache() const { return uiState.sampleEditor.waveform; }
    static ImGuiID Id(const char* label) { return HeadlessImGui::ItemId(kPanel, {label}); }
    static void Focus() { ImGui::SetWindowFocus(kPanel); }

    // Everything drawn as text in one frame.
    std::string RenderedText(const std::function<void()>& drawFrame) {
        return ui.TextOfFrame(logDir.File("frame.txt"), drawFrame);
    }
    std::string RenderedText() { return RenderedText(draw); }

    // Activates a text field, or a slider as a text field (as Ctrl+click
    // does), with all of its text selected.
    void BeginTextEntry(ImGuiID id) { ui.BeginTextEntry(id, draw); }
    void TypeInto(ImGuiID id, const char* text) { ui.TypeInto(id, text, draw); }

    // Keys as the window layer reports them: a piano key also by its place.
    void Press(ImGuiKey key) { Press(key, draw); }
    // The key goes through uiState.pianoKeys, the way the window layer reports it, so the panel
    // sees both the key and its place.
    void Press(ImGuiKey key, const std::function<void()>& drawFrame) {
        uitest::PressQwerty(ui, uiState.pianoKeys, key, 0, drawFrame);
    }
    // Presses keys together in one frame, then releases them.
    void PressTogether(std::initializer_list<ImGuiKey> keys) {
        for (ImGuiKey k : keys) uitest::QwertyKey(uiState.pianoKeys, k, true);
        ui.Frame(draw);
        for (ImGuiKey k : keys) uitest::QwertyKey(uiState.pianoKeys, k, false);
        ui.Frame(draw);
    }

    // The voice must hold this very sample, checked by its address. Its step is the Amiga clock
    // over twice the note's period, in sample frames per output frame at 44100 Hz. The check is an
    // exact float compare, so the panel must compute it the same way.
    void ExpectPreview(const Sample& sample, int note, const std::string& what) {
        const Voice& voice = state.engine->InspectPreview();
        EXPECT_TRUE(voice.active) << what;
        EXPECT_EQ(voice.sample, &sample) << what;
        const int period = amiga::NoteToPeriod(static_cast<uint8_t>(note), sample.finetune);
        EXPECT_EQ(voice.step, 7093789.2 / (2.0 * period) / 44100) << what;
        EXPECT_EQ(voice.volume, sample.volume) << what;
    }

    TempDir logDir;
    // The tall window keeps every row of the panel on screen, so items can be clicked or hovered
    // without scrolling.
    HeadlessImGui ui{ImVec2(1600, 2400)};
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
// Instrument list and selection

TEST_F(SampleEditorTest, SelectionClampsIntoTheListAndEmptySlotsAreNotEdited) {
    struct Case {
        int currentInstrument;
        int shown;  // zero-based instrument shown, -1 for the hint
    };
    // Selections below 1 show the first instrument, and those above 31 show the last. Slots 2 and
    // 3, which have no sample or no data, show the hint and leave the cache index at -1.
    const Case cases[] = {{0, 0}, {-7, 0}, {1, 0}, {4, 3}, {31, 30}, {99, 30}, {2, -1}, {3, -1}};
    for (const Case& c : cases) {
        // Resetting the panel each case makes the cache index come from this case's drawing alone.
        uiState.sampleEditor = {};
        state.editor.currentInstrument = c.currentInstrument;
        const std::string text = RenderedText();
        const std::string what = "currentInstrument " + std::to_string(c.currentInstrument);
        const bool hint = text.find("Select a non-empty instrument from the list.") != std::string::npos;
        EXPECT_EQ(hint, c.shown < 0) << what;
        EXPECT_EQ(text.find("Length: ") != std::string::npos, c.shown >= 0) << what;
        EXPECT_EQ(Cache().cachedIdx, c.shown) << what;
        EXPECT_EQ(state.editor.currentInstrument, c.currentInstrument) << what << ": drawing never moves the selection";
    }
}

TEST_F(SampleEditorTest, ClickingAnEntrySelectsItsInstrument) {
    state.editor.currentInstrument = 0;
    ui.Frame(draw);
    const std::string list = HeadlessImGui::ChildWindowName(kPanel, "InstList");
    for (int index : {3, 0, 30, 2}) {
        // Scrolled so that the entry is in view, as a user would.
        ImGuiWindow* child = ImGui::FindWindowByName(list.c_str());
        ASSERT_NE(child, nullptr);
        // Entries 0, 2 and 3 are in view at the top of the list; entry 30 needs the list scrolled
        // to its end.
        ImGui::SetScrollY(child, index < 8 ? 0.0f : child->ScrollMax.y);
        ui.Frame(draw);
        ui.Activate(HeadlessImGui::ItemId(list.c_str(), {index, "##instrument"}), draw);
        EXPECT_EQ(state.editor.currentInstrument, index + 1);
    }
    // Selecting an instrument is not an edit of the song.
    EXPECT_FALSE(state.doc.dirty);
}

// Names are shown as they are, even when they contain "##". Each row's id is its index with
// "##instrument", so rows with equal names stay apart.
TEST_F(SampleEditorTest, ListLabelsShowNamesLiterally) {
    Slot(4).name = "#####lead###";
    enginetest::SetSample(*state.doc.song, 5, {1, 2}).name = "##";
    enginetest::SetSample(*state.doc.song, 6, {1, 2}).name = "##";
    const std::string text = RenderedText();
    // A slot without data shows the text it keeps.
    for (const char* label : {" 1: kick", " 2: (empty)", " 3: (empty: hollow)", " 4: #####lead###", " 5: ##", " 6: ##",
                              "30: (empty)", "31: last"}) {
        EXPECT_NE(text.find(label), std::string::npos) << label;
    }
    // Equal names still select their own instrument.
    const std::string list = HeadlessImGui::ChildWindowName(kPanel, "InstList");
    ui.Activate(HeadlessImGui::ItemId(list.c_str(), {5, "##instrument"}), draw);
    EXPECT_EQ(state.editor.currentInstrument, 6);
    // Row index 4 selects instrument 5, although its label is the same as row 5's.
    ui.Activate(HeadlessImGui::ItemId(list.c_str(), {4, "##instrument"}), draw);
    EXPECT_EQ(state.editor.currentInstrument, 5);
}

TEST_F(SampleEditorTest, NoSongAndClosedWindow) {
    // A default AppState has no song. The panel says so and draws no list.
    AppState empty;
    const std::string text = RenderedText([&] { DrawSampleEditor(empty, uiState); });
    EXPECT_NE(text.find("No file loaded."), std::string::npos);
    EXPECT_EQ(text.find("(empty)"), std::string::npos);

    // "#CLOSE" is the id of ImGui's close button on the window title bar. After pressing it the
    // panel draws no properties.
    ui.Activate(Id("#CLOSE"), draw);
    EXPECT_FALSE(state.view.showSampleEditor);
    EXPECT_EQ(RenderedText().find("Length:"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Keyboard preview

TEST_F(SampleEditorTest, PianoKeysPreviewAtTheCurrentOctave) {
    struct Case {
        int octave;
        ImGuiKey key;
        int note;
    };
    // The note is octave*12 + the key's semitone + 1, kept within 1..96. For example, octave 4
    // with Q (semitone 12) gives 61, and octave 7 with Q would be 97, which becomes 96. At octave
    // -1, Z gives -11, which becomes 1, while U gives 12.
    const Case cases[] = {
        {0, ImGuiKey_Z, 1},  {4, ImGuiKey_Z, 49}, {4, ImGuiKey_S, 50}, {4, ImGuiKey_M, 60},  {4, ImGuiKey_Q, 61},
        {4, ImGuiKey_2, 62}, {4, ImGuiKey_U, 72}, {6, ImGuiKey_U, 96}, {7, ImGuiKey_Z, 85},  {7, ImGuiKey_M, 96},
        {7, ImGuiKey_Q, 96}, {7, ImGuiKey_U, 96}, {-1, ImGuiKey_Z, 1}, {-1, ImGuiKey_U, 12},
    };
    for (const Case& c : cases) {
        state.editor.octave = c.octave;
        // The voice is stopped first so that a note left from the previous case cannot pass the
        // check.
        state.engine->StopPreview();
        Focus();
        Press(c.key);
        ExpectPreview(Slot(1), c.note, "octave " + std::to_string(c.octave) + " key " + ImGui::GetKeyName(c.key));
    }
    EXPECT_FALSE(state.doc.dirty);
}

TEST_F(SampleEditorTest, PlayButtonPreviewsTheOctavesC) {
    // Play gives the octave's C, which is octave*12 + 1 kept at 96 or below: octave 9 would give
    // 109 and plays 96.
    const std::pair<int, int> cases[] = {{0, 1}, {4, 49}, {7, 85}, {9, 96}};
    state.editor.currentInstrument = 4;
    ui.Frame(draw);
    for (const auto& [octave, note] : cases) {
        state.editor.octave = octave;
        state.engine->StopPreview();
        ui.Activate(Id("Play (C)"), draw);
        ExpectPreview(Slot(4), note, "octave " + std::to_string(octave));
    }
}

TEST_F(SampleEditorTest, KeysInOneFramePreviewInTheOrderTheyWentDown) {
    state.editor.octave = 2;
    PressTogether({ImGuiKey_M, ImGuiKey_Z});
    // At octave 2, Z (semitone 0) gives 25. In the next press M (semitone 11) gives 36.
    ExpectPreview(Slot(1), 2 * 12 + 1, "M, then Z: Z sounds");
    PressTogether({ImGuiKey_Q, ImGuiKey_M});
    ExpectPreview(Slot(1), 2 * 12 + 11 + 1, "Q, then M: M sounds");
}

TEST_F(SampleEditorTest, HeldKeyDoesNotRepeat) {
    uitest::QwertyKey(uiState.pianoKeys, ImGuiKey_C, true);
    ui.Frame(draw);
    // C is semitone 4, so at octave 4 it plays 53. The note starts only when the key goes down, so
    // 60 frames of holding must not start it again.
    ExpectPreview(Slot(1), 4 * 12 + 4 + 1, "first press");
    state.engine->StopPreview();
    ui.Frames(60, draw);  // a second held down, well past the repeat delay
    EXPECT_FALSE(state.engine->InspectPreview().active);
    uitest::QwertyKey(uiState.pianoKeys, ImGuiKey_C, false);
    ui.Frame(draw);
}

TEST_F(SampleEditorTest, EveryLayoutPlaysTheSameNotesInBothEditors) {
    // The piano keys go by their place: the place of QWERTY's Z is the Y
    // key on a German keyboard and the W key on a French one, where Z sits
    // at the place of QWERTY's W. A letter's own meaning plays no part.
    struct Case {
        const char* layout;
        // The place is counted in semitones from the lowest piano key. The note is 3*12 + semitone
        // + 1, so QWERTZ's Z at place 21 plays 58.
        int semitone;  // the key's place
        ImGuiKey key;  // what the layout makes of it
    };
    const Case cases[] = {
        {"QWERTY", 0, ImGuiKey_Z},  {"QWERTZ", 0, ImGuiKey_Y},  {"AZERTY", 0, ImGuiKey_W},
        {"AZERTY", 14, ImGuiKey_Z}, {"QWERTZ", 21, ImGuiKey_Z}, {"AZERTY", 12, ImGuiKey_A},
    };
    // With edit mode off, the pattern editor only previews notes and writes nothing, so dirty
    // stays false.
    state.editor.editMode = false;  // the pattern editor only plays the notes
    state.editor.octave = 3;
    // Both editors read the frame's notes (draw takes them again, the same).
    auto drawBoth = [&] {
        pianopreview::TakeFrameKeys(uiState.notes, uiState.pianoKeys, state.editor.octave);
        DrawPatternEditor(state, uiState);
        draw();
    };
    for (const char* panel : {"Pattern editor", kPanel}) {
        for (const Case& c : cases) {
            const std::string what = std::string(panel) + ", " + c.layout + " " + ImGui::GetKeyName(c.key);
            state.engine->StopPreview();
            // Only the focused panel plays the note. The frame after setting focus applies it
            // before the key goes down.
            ImGui::SetWindowFocus(panel);
            ui.Frame(drawBoth);
            uitest::KeyAt(uiState.pianoKeys, c.semitone, c.key, true);
            ui.Frame(drawBoth);
            ExpectPreview(Slot(1), 3 * 12 + c.semitone + 1, what);
            uitest::KeyAt(uiState.pianoKeys, c.semitone, c.key, false);
            ui.Frame(drawBoth);
        }
    }
    EXPECT_FALSE(state.doc.dirty);
}

TEST_F(SampleEditorTest, NoPreviewWithoutFocusWhileTypingOrWithoutEngine) {
    // Another window has focus.
    auto drawBoth = [&] {
        // The other window is given a place so it opens beside the panel, and is then made the
        // focused one.
        ImGui::SetNextWindowPos(ImVec2(800, 100));
        ImGui::Begin("Elsewhere");
        ImGui::End();
        draw();
    };
    ui.Frame(drawBoth);
    ImGui::SetWindowFocus("Elsewhere");
    Press(ImGuiKey_Z, drawBoth);
    EXPECT_FALSE(state.engine->InspectPreview().active) << "without focus";

    // Typing a name: the key reaches the text field, not the preview.
    Focus();
    // The whole name "kick" is selected, so typing 'z' replaces it. The key is reported to the
    // piano too, yet it must not play.
    BeginTextEntry(Id("Name"));
    uitest::QwertyKey(uiState.pianoKeys, ImGuiKey_Z, true);
    ImGui::GetIO().AddInputCharacter('z');
    ui.Frame(draw);
    uitest::QwertyKey(uiState.pianoKeys, ImGuiKey_Z, false);
    ui.Frame(draw);
    EXPECT_FALSE(state.engine->InspectPreview().active) << "while typing";
    EXPECT_EQ(Slot(1).name, "z");
    // Enter lets go of the text field, so piano keys preview again.
    ui.PressKey(ImGuiKey_Enter, draw);

    // Preview works again once the field lets go.
    Press(ImGuiKey_Z);
    EXPECT_TRUE(state.engine->InspectPreview().active);

    // No engine: nothing to call, nothing breaks.
    state.engine.reset();
    Press(ImGuiKey_Z);
    ui.Activate(Id("Play (C)"), draw);
}

// ---------------------------------------------------------------------------
// Properties

TEST_F(SampleEditorTest, TypedPropertiesAreClamped) {
    struct Case {
        const char* slider;
        const char* typed;
        int expected;
    };
    // Volume is kept to 0..64 and finetune to -8..7. Each case starts from volume 50 and finetune
    // 3, so every typed value changes the sample and marks the document dirty.
    const Case cases[] = {
        {"Volume", "37", 37},   {"Volume", "100", 64}, {"Volume", "-3", 0},     {"Volume", "64", 64},
        {"Finetune", "-3", -3}, {"Finetune", "9", 7},  {"Finetune", "-20", -8}, {"Finetune", "7", 7},
    };
    for (const Case& c : cases) {
        Slot(1).volume = 50;
        Slot(1).finetune = 3;
        state.doc.dirty = false;
        TypeInto(Id(c.slider), c.typed);
        const int value = std::string(c.slider) == "Volume" ? Slot(1).volume : Slot(1).finetune;
        EXPECT_EQ(value, c.expected) << c.slider << " typed " << c.typed;
        EXPECT_TRUE(state.doc.dirty) << c.slider << " typed " << c.typed;
    }
}

TEST_F(SampleEditorTest, NameHoldsTwentyTwoCharacters) {
    // The full 22-character name is selected when editing begins. End moves the cursor after it,
    // so a 23rd character is refused and nothing changes.
    const std::string full = "abcdefghijklmnopqrstuv";  // 22
    Slot(1).name = full;
    BeginTextEntry(Id("Name"));
    ui.PressKey(ImGuiKey_End, draw);
    ui.TypeText("w", draw);
    EXPECT_EQ(Slot(1).name, full) << "a 23rd character cannot be typed";
    EXPECT_FALSE(state.doc.dirty);
    ui.PressKey(ImGuiKey_Backspace, draw);
    EXPECT_EQ(Slot(1).name, full.substr(0, 21)) << "the whole name was in the field";
    EXPECT_TRUE(state.doc.dirty);
    // After Backspace only one place is free, so of "XYZ" only X goes in.
    ui.TypeText("XYZ", draw);
    EXPECT_EQ(Slot(1).name, full.substr(0, 21) + "X");
    ui.PressKey(ImGuiKey_Enter, draw);

    // A longer name (from elsewhere) is shown cut to 22 and kept until edited.
    const std::string longName = "0123456789012345678901234567";
    // A name longer than 22 characters is kept whole while it is only drawn. The first edit keeps
    // the 22 characters the field held and then applies the change, so End and Backspace leave 21.
    Slot(1).name = longName;
    state.doc.dirty = false;
    ui.Frames(3, draw);
    EXPECT_EQ(Slot(1).name, longName);
    EXPECT_FALSE(state.doc.dirty);
    BeginTextEntry(Id("Name"));
    ui.PressKey(ImGuiKey_End, draw);
    ui.PressKey(ImGuiKey_Backspace, draw);
    EXPECT_EQ(Slot(1).name, longName.substr(0, 21));
}

TEST_F(SampleEditorTest, LoopModeComboShowsAndHidesTheLoopPoints) {
    Slot(1).loopStart = 2;
    Slot(1).loopEnd = 6;
    EXPECT_EQ(RenderedText().find("Loop start"), std::string::npos);

    // "##Combo_00" is the name of the popup of the first combo opened. Forward is item 1 and None
    // is item 0.
    ui.Activate(Id("Loop"), draw);
    ui.Activate(HeadlessImGui::ItemId("##Combo_00", {1, "Forward"}), draw);
    EXPECT_TRUE(Slot(1).loopEnabled);
    EXPECT_TRUE(state.doc.dirty);
    std::string text = RenderedText();
    EXPECT_NE(text.find("Loop start"), std::string::npos);
    EXPECT_NE(text.find("Loop end"), std::string::npos);
    EXPECT_NE(text.find("(shaded region loops)"), std::string::npos);

    state.doc.dirty = false;
    ui.Activate(Id("Loop"), draw);
    ui.Activate(HeadlessImGui::ItemId("##Combo_00", {0, "None"}), draw);
    EXPECT_FALSE(Slot(1).loopEnabled);
    EXPECT_TRUE(state.doc.dirty);
    EXPECT_EQ(Slot(1).loopStart, 2u) << "turning the loop off keeps its points";
    EXPECT_EQ(Slot(1).loopEnd, 6u);
    EXPECT_EQ(RenderedText().find("Loop start"), std::string::npos);
}

TEST_F(SampleEditorTest, LoopEndNeverBeforeStartAndBothWithinTheSampleInWholeWords) {
    state.editor.currentInstrument = 4;  // 100 frames
    struct Case {
        const char* slider;
        const char* typed;
        uint32_t start;
        uint32_t end;
    };
    // A MOD file keeps loops in whole words, two at least: the start goes
    // down to a word, the length up to whole words.
    const Case cases[] = {
        {"Loop end", "70", 20, 70},   {"Loop end", "10", 20, 24},     {"Loop start", "30", 30, 60},
        {"Loop start", "80", 80, 84}, {"Loop start", "500", 96, 100}, {"Loop end", "500", 20, 100},
        {"Loop start", "-5", 0, 60},  {"Loop end", "-5", 20, 24},     {"Loop start", "31", 30, 60},
        {"Loop end", "71", 20, 72},
    };
    for (const Case& c : cases) {
        Sample& s = Slot(4);
        s.loopEnabled = true;
        s.loopStart = 20;
        s.loopEnd = 60;
        state.doc.dirty = false;
        ui.Frame(draw);
        // The frame before typing draws the loop sliders, which appear only while the loop is on.
        TypeInto(Id(c.slider), c.typed);
        EXPECT_EQ(s.loopStart, c.start) << c.slider << " typed " << c.typed;
        EXPECT_EQ(s.loopEnd, c.end) << c.slider << " typed " << c.typed;
        EXPECT_TRUE(state.doc.dirty);
    }
}

TEST_F(SampleEditorTest, ShadedRegionOnlyForANonEmptyLoop) {
    struct Case {
        bool enabled;
        uint32_t start;
        uint32_t end;
        bool shaded;
    };
    // The region is shaded only when the loop is on and ends after it starts; 3..3 is on but
    // empty.
    const Case cases[] = {{true, 2, 6, true}, {true, 3, 3, false}, {true, 0, 8, true}, {false, 2, 6, false}};
    for (const Case& c : cases) {
        Slot(1).loopEnabled = c.enabled;
        Slot(1).loopStart = c.start;
        Slot(1).loopEnd = c.end;
        EXPECT_EQ(RenderedText().find("(shaded region loops)") != std::string::npos, c.shaded)
            << c.enabled << " " << c.start << ".." << c.end;
    }
}

// ---------------------------------------------------------------------------
// Tools and the waveform

TEST_F(SampleEditorTest, ToolButtonsChangeTheSampleAndTheWaveformFollows) {
    struct Case {
        const char* name;
        std::vector<int16_t> before;
        const char* slider;  // tool parameter typed first, or nullptr
        const char* typed;
        const char* button;
        std::vector<int16_t> after;
        bool dirty;
    };
    const std::vector<int16_t> flat(8, 1000);
    // Normalize scales the peak 2000 to 32767, so 1000 comes out as 16383. Trim drops 50 and 100
    // at the ends but keeps -129 and the 0 inside. Amplify 50 turns 3 into 2 and -3 into -2. A 50%
    // fade on 8 frames covers 4 frames with gains 1, 2/3, 1/3 and 0.
    const Case cases[] = {
        {"normalize", {1000, -2000}, nullptr, nullptr, "Normalize", {16383, -32767}, true},
        {"normalize silence", {0, 0, 0}, nullptr, nullptr, "Normalize", {0, 0, 0}, false},
        {"reverse", {1, 2, 3, 4, 5}, nullptr, nullptr, "Reverse", {5, 4, 3, 2, 1}, true},
        {"trim", {0, 50, 300, 0, -129, 100, 0}, nullptr, nullptr, "Trim silence", {300, 0, -129}, true},
        {"amplify 200", {20000, -20000, 3}, "##amplify", "200", "Amplify", {32767, -32768, 6}, true},
        {"amplify 50", {3, -3}, "##amplify", "50", "Amplify", {2, -2}, true},
        {"amplify 100", {3, -3}, nullptr, nullptr, "Amplify", {3, -3}, false},
        {"fade out", flat, "##fadepct", "50", "Fade out", {1000, 1000, 1000, 1000, 1000, 667, 333, 0}, true},
        {"fade in", flat, "##fadepct", "50", "Fade in", {0, 333, 667, 1000, 1000, 1000, 1000, 1000}, true},
    };
    for (const Case& c : cases) {
        // Each case gets new data and a revision bump, then a frame so the cache holds the
        // "before" frames.
        Slot(1).data = c.before;
        ++state.doc.revision;
        state.doc.dirty = false;
        ui.Frame(draw);
        ASSERT_EQ(Cache().Frames(), Frames(c.before)) << c.name;
        if (c.slider != nullptr) TypeInto(Id(c.slider), c.typed);
        const uint64_t rebuilds = Cache().rebuilds;
        ui.Activate(Id(c.button), draw);
        EXPECT_EQ(Slot(1).data, c.after) << c.name;
        EXPECT_EQ(state.doc.dirty, c.dirty) << c.name;
        EXPECT_EQ(Cache().Frames(), Frames(c.after)) << c.name;
        EXPECT_EQ(Cache().rebuilds, rebuilds + 1) << c.name << ": every press rebuilds, even one that changed nothing";
        // The amplify percent goes back to 100 after each press, while the fade length stays as it
        // was typed.
        EXPECT_EQ(uiState.sampleEditor.amplifyPercent, 100.0f) << c.name;
    }
    EXPECT_EQ(uiState.sampleEditor.fadePercent, 50.0f) << "the fade length is kept";
}

TEST_F(SampleEditorTest, ToolsExplainThemselvesOnHover) {
    // Rectangles through the navigation system, which records the one of the
    // item it points at.
    ImGuiWindow* window = ImGui::FindWindowByName(kPanel);
    ASSERT_NE(window, nullptr);
    // The focused item's rectangle is taken from the navigation data, relative to the window, and
    // is turned into screen space here.
    auto rectOf = [&](const char* label) {
        ImGui::SetFocusID(Id(label), window);
        ui.Frame(draw);
        return ImGui::WindowRectRelToAbs(window, window->NavRectRel[0]);
    };
    const ImRect normalize = rectOf("Normalize");
    ASSERT_GT(normalize.GetWidth(), 0.0f);
    // "Level:" heads the group, right before its first button.
    const ImVec2 heading(normalize.Min.x - ImGui::GetStyle().ItemSpacing.x - 0.5f * ImGui::CalcTextSize("Level:").x,
                         normalize.GetCenter().y);
    // Each tool says what it acts on: the whole sample, or the selection.
    struct Case {
        const char* what;
        ImVec2 at;
        const char* whole;
        const char* selection;
    };
    const char* const heading_text =
        "These act on the selection, or on the whole sample when nothing is selected (Trim silence always on the "
        "whole sample). Undo with Ctrl+Z.";
    const char* const trim =
        "Removes near-silent lead-in and lead-out of the whole sample, selected or not (common in samples ripped "
        "from old C64/Amiga modules).";
    const Case cases[] = {
        {"heading", heading, heading_text, heading_text},
        {"Normalize", normalize.GetCenter(), "Scales the whole sample so its loudest peak reaches 100%.",
         "Scales the selection so its loudest peak reaches 100%."},
        {"Reverse", rectOf("Reverse").GetCenter(),
         "Plays the whole sample backwards (the loop points are flipped with it).",
         "Plays the selection backwards (a loop inside it is flipped with it)."},
        {"Trim silence", rectOf("Trim silence").GetCenter(), trim, trim},
        {"Amplify", rectOf("Amplify").GetCenter(), "Gain on the whole sample, relative to the current signal",
         "Gain on the selection, relative to the current signal"},
        {"Fade in", rectOf("Fade in").GetCenter(), "Fades in over the first 25% of the whole sample.",
         "Fades in over the first 25% of the selection."},
        {"Fade out", rectOf("Fade out").GetCenter(), "Fades out over the last 25% of the whole sample.",
         "Fades out over the last 25% of the selection."},
    };
    for (const bool selected : {false, true}) {
        uiState.sampleEditor.view.selectionStart = 0;
        // A selection from 0 to 0 counts as none, so the tooltips speak of the whole sample. 0 to
        // 10 is a selection.
        uiState.sampleEditor.view.selectionEnd = selected ? 10 : 0;
        for (const Case& c : cases) {
            ui.MoveMouse(c.at, draw);
            ui.Frame(draw);
            const std::string text = RenderedText();
            const char* tooltip = selected ? c.selection : c.whole;
            EXPECT_NE(text.find(tooltip), std::string::npos) << c.what << (selected ? " with a selection" : "");
        }
    }
}

TEST_F(SampleEditorTest, ToolParametersStayInsideTheirSliders) {
    struct Case {
        const char* slider;
        const char* typed;
        float amplify;
        float fade;
    };
    // Amplify is kept to 10..300 and fade to 1..100. 1e39 is beyond float range and still ends at
    // 300. Each case resets the panel, so the other parameter keeps its default of 100 or 25.
    const Case cases[] = {
        {"##amplify", "1000", 300.0f, 25.0f}, {"##amplify", "-50", 10.0f, 25.0f},
        {"##amplify", "1e39", 300.0f, 25.0f}, {"##fadepct", "0", 100.0f, 1.0f},
        {"##fadepct", "400", 100.0f, 100.0f},
    };
    for (const Case& c : cases) {
        uiState.sampleEditor = {};
        TypeInto(Id(c.slider), c.typed);
        EXPECT_EQ(uiState.sampleEditor.amplifyPercent, c.amplify) << c.slider << " typed " << c.typed;
        EXPECT_EQ(uiState.sampleEditor.fadePercent, c.fade) << c.slider << " typed " << c.typed;
    }
    // The loudest gain the slider allows clips instead of wrapping.
    Slot(1).data = {20000, -20000, 0};
    TypeInto(Id("##amplify"), "1e39");
    ui.Activate(Id("Amplify"), draw);
    // At 300%, ±20000 goes past the int16 range and is clipped to its ends instead of wrapping.
    EXPECT_EQ(Slot(1).data, (std::vector<int16_t>{32767, -32768, 0}));
}

TEST_F(SampleEditorTest, WaveformIsCopiedOnlyWhenSomethingChanged) {
    const uint64_t rebuilds = Cache().rebuilds;
    ui.Frames(10, draw);
    // Volume, name and preview edits leave the sample data alone, so the cache is not copied
    // again.
    TypeInto(Id("Volume"), "12");
    TypeInto(Id("Name"), "snare");
    ui.Activate(Id("Play (C)"), draw);
    EXPECT_EQ(Cache().rebuilds, rebuilds) << "no copy while the data stays the same";
    EXPECT_EQ(Cache().Frames(), Frames(Slot(1).data));

    state.editor.currentInstrument = 4;
    ui.Frames(3, draw);
    EXPECT_EQ(Cache().rebuilds, rebuilds + 1);
    // Showing instrument 4 copies its data once over three frames. The cache index is zero-based,
    // so it is 3.
    EXPECT_EQ(Cache().cachedIdx, 3);
    EXPECT_EQ(Cache().Frames(), Frames(Slot(4).data));
}

TEST_F(SampleEditorTest, WaveformPicksUpChangesMadeElsewhere) {
    ASSERT_EQ(Cache().Frames(), Frames(Slot(1).data));

    // Same length, same buffer, values changed in place by someone who
    // bumps the data version.
    for (int16_t& v : Slot(1).data) v = static_cast<int16_t>(-v);
    ++state.doc.revision;
    ui.Frame(draw);
    EXPECT_EQ(Cache().Frames(), Frames(Slot(1).data)) << "in-place change";

    // A WAV installed into the shown instrument.
    Sample wav = enginetest::MakeSample({7, 8, 9, 10});
    // Instrument index 0 is slot 1, the one shown.
    InstallSampleIntoInstrument(state, 0, wav);
    ui.Frame(draw);
    EXPECT_EQ(Cache().Frames(), Frames({7, 8, 9, 10})) << "installed sample";

    // A loaded song with different data in the same slot.
    TempDir dir;
    // A copy of the song with new data in slot 1 is saved and then loaded. An empty status message
    // means the load reported no error.
    Song song = *state.doc.song;
    enginetest::SetSample(song, 1, enginetest::RampData(40, 3)).name = "loaded";
    std::string error;
    ASSERT_TRUE(modloader::SaveModFile(song, dir.File("song.mod"), error)) << error;
    LoadModIntoState(state, dir.File("song.mod"));
    ASSERT_TRUE(state.statusMessage.empty()) << state.statusMessage;
    ui.Frame(draw);
    EXPECT_EQ(Cache().Frames(), Frames(enginetest::RampData(40, 3))) << "loaded song";

    // A new song, then a sample for its first slot.
    NewSongIntoState(state);
    // A new song has no sample in slot 1, so the hint shows until one is installed.
    EXPECT_NE(RenderedText().find("Select a non-empty instrument from the list."), std::string::npos);
    InstallSampleIntoInstrument(state, 0, enginetest::MakeSample({-5, 5}));
    ui.Frame(draw);
    EXPECT_EQ(Cache().Frames(), Frames({-5, 5})) << "new song";
}

TEST_F(SampleEditorTest, LongSampleIsCopiedOnceAndPlottedWhole) {
    // A long sample is given to slot 7 and shown. Over five frames its data is copied once, whole,
    // up to its last frame.
    enginetest::SetSample(*state.doc.song, 7, enginetest::RampData(131070));
    ++state.doc.revision;
    state.editor.currentInstrument = 7;
    const uint64_t rebuilds = Cache().rebuilds;
    ui.Frames(5, draw);
    EXPECT_EQ(Cache().rebuilds, rebuilds + 1);
    EXPECT_EQ(Cache().Frames().size(), 131070u);
    EXPECT_EQ(Cache().Frames().back(), Slot(7).data.back());
}

// ---------------------------------------------------------------------------
// The song lock

TEST_F(SampleEditorTest, EditsWithAnAudioOutputReleaseTheSongLock) {
    AudioBackend audio;
    state.audio = &audio;
    audio.SetEngine(state.engine.get());
    // Taking and at once releasing the mutex shows that no one holds it between frames.
    auto lockIsFree = [&] {
        const bool free = audio.mutex.try_lock();
        if (free) audio.mutex.unlock();
        return free;
    };
    state.editor.currentInstrument = 4;
    Slot(4).loopEnabled = true;
    ui.Frame(draw);
    const std::vector<std::function<void()>> edits = {
        [&] { TypeInto(Id("Name"), "pad"); },
        [&] { TypeInto(Id("Volume"), "20"); },
        [&] { TypeInto(Id("Finetune"), "-2"); },
        [&] { TypeInto(Id("Loop start"), "10"); },
        [&] { TypeInto(Id("Loop end"), "90"); },
        [&] { ui.Activate(Id("Reverse"), draw); },
        [&] { ui.Activate(Id("Play (C)"), draw); },
        [&] {
            // Held: the looping sample sounds until the key is let go.
            uitest::QwertyKey(uiState.pianoKeys, ImGuiKey_Q, true);
            ui.Frame(draw);
        },
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        edits[i]();
        EXPECT_TRUE(lockIsFree()) << "edit " << i;
    }
    EXPECT_EQ(Slot(4).name, "pad");
    EXPECT_EQ(Slot(4).volume, 20);
    EXPECT_EQ(Slot(4).finetune, -2);
    // Reverse flips the loop 10..90 on 100 frames to 100-90 .. 100-10, which is 10..90 again.
    EXPECT_EQ(Slot(4).loopStart, 10u);  // reversed: 100 - 90
    EXPECT_EQ(Slot(4).loopEnd, 90u);
    // At octave 4, Q (semitone 12) plays 61, and it still sounds while the key is held.
    ExpectPreview(Slot(4), 4 * 12 + 12 + 1, "Q");
    uitest::QwertyKey(uiState.pianoKeys, ImGuiKey_Q, false);
    ui.Frame(draw);
    EXPECT_TRUE(lockIsFree()) << "key released";
    // The engine is detached and the pointer cleared before the local AudioBackend is destroyed,
    // because state outlives it.
    audio.SetEngine(nullptr);
    state.audio = nullptr;
}

}  // namespace
