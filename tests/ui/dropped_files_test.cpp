// Sound files dropped on the window: empty instruments are filled first, and
// one question, naming how many, comes before any sample that holds data is
// replaced (Enter keeps them).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "support/imgui_headless.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "ui/dialogs/sample_import_dialog.h"
#include "ui/dropped_files.h"
#include "unit/wav_test_support.h"

namespace {

using uitest::HeadlessImGui;
using wavtest::Pcm16;
using wavtest::WavBuilder;

// Fixture: a song where instrument 31 is the only empty one among 1 to 31 and 30 is current, with
// two WAV files dropped on it and the sample import dialog drawn for two frames.
class DroppedFilesTest : public ::testing::Test {
protected:
    DroppedFilesTest() {
        NewSongIntoState(state);
        // Instruments 1 to 30 hold a sample, 31 is empty; 30 is selected.
        for (int i = 1; i <= 30; ++i) enginetest::SetSample(*state.doc.song, i, {static_cast<int16_t>(-i)});
        state.editor.currentInstrument = 30;
        for (const char* name : {"a.wav", "b.wav"}) {
            paths.push_back(dir.File(name));
            WriteBytes(paths.back(), WavBuilder().Fmt(1, 1, 8287, 16).Data(Pcm16({900, 900, 900, 900})).Build());
        }
        ui.droppedFiles = paths;
        // Runs before any frame, so the first frame of draw already has the dropped paths waiting
        // in ui.sampleImport.
        ImportDroppedFiles(state, ui);
        imgui.Frames(2, draw);
    }
    // Instrument numbers start at 1, so number 30 reads index 29; instrument i was set to the
    // single value -i, so -30 means untouched.
    int16_t First(int number) const { return state.doc.song->instruments[number - 1].samples.at(0).data.at(0); }

    TempDir dir;
    std::vector<std::string> paths;
    AppState state;
    UiState ui;
    HeadlessImGui imgui;
    std::function<void()> draw = [this] { DrawSampleImportDialog(state, ui.sampleImport); };
};

TEST_F(DroppedFilesTest, AskedOnceNamingHowManyAndEnterKeepsTheSamples) {
    const std::string text = imgui.TextOfFrame(dir.File("frame.log"), draw);
    // Two files: the empty instrument 31 takes one, leaving one that would land on 30, which holds
    // data.
    EXPECT_NE(text.find("1 of them would replace a sample that holds data"), std::string::npos) << text;
    imgui.PressKey(ImGuiKey_Enter, draw);
    EXPECT_TRUE(ui.sampleImport.paths.empty());
    EXPECT_EQ(First(30), -30) << "kept";
    EXPECT_NE(First(31), 0) << "the empty instrument is filled";
    // Only the fill of instrument 31 is recorded.
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
}

TEST_F(DroppedFilesTest, ReplacingIsTheUsersChoice) {
    imgui.Activate(HeadlessImGui::ItemId(kSampleImportTitle, {"Replace 1"}), draw);
    EXPECT_TRUE(ui.sampleImport.paths.empty());
    EXPECT_NE(First(31), 0) << "the empty instrument first";
    EXPECT_NE(First(30), -30) << "then the one that held a sample";
    // Replacing adds a second step beside the fill.
    EXPECT_EQ(state.doc.history.undo.size(), 2u);
}

}  // namespace
