// MIDI notes in the real editors: the frame's note events fed as the frame
// loop feeds them (the piano keys, then the MIDI messages that came in),
// the pattern editor and the sample editor drawn headless.
#include <vector>

#include "app/note_events.h"
#include "app/transport.h"
#include "audio/audio_backend.h"
#include "audio/midi_message.h"
#include "pattern_editor_fixture.h"

namespace {

using enginetest::C;

class MidiNotesTest : public patterntest::PatternEditorFixture {
protected:
    MidiNotesTest() {
        draw = [this] {
            pianopreview::TakeFrameKeys(uiState.notes, uiState.pianoKeys, state.editor.octave);
            reader.Read(midiBytes.data(), midiBytes.size(),
                        [this](const midi::Message& m) { notes::TakeMidiMessage(state, uiState.notes, m); });
            midiBytes.clear();
            DrawPatternEditor(state, uiState);
            if (withSampleEditor) DrawSampleEditor(state, uiState);
            uiState.pianoKeys.events.clear();
        };
    }
    void SetUp() override {
        PatternEditorFixture::SetUp();
        enginetest::SongBuilder b(4, 3, 64);
        b.Orders({0, 2, 1});
        b.Instrument(1, enginetest::Looped(enginetest::NoiseSample(4000, 5), 0, 4000));
        UseSong(b.Build());
        state.editor.currentInstrument = 1;
    }
    // MIDI bytes arriving before the next frame.
    void Midi(std::vector<uint8_t> bytes) {
        midiBytes = std::move(bytes);
        ui.Frame(draw);
    }

    std::vector<uint8_t> midiBytes;
    midi::MessageReader reader;
    bool withSampleEditor = false;
};

TEST_F(MidiNotesTest, NotesAreWrittenAndHeardWhereverTheKeyboardIs) {
    Unfocus();
    PlaceCursor(5, 2, 1);  // in the instrument field: a MIDI note still goes in
    const Voice& preview = state.engine->InspectPreview();
    Midi({0x90, 60, 100});
    EXPECT_EQ(At(5, 2).note, 49);
    EXPECT_EQ(At(5, 2).instrument, 1);
    EXPECT_EQ(state.editor.cursorRow, 6);
    EXPECT_TRUE(preview.active);
    EXPECT_EQ(preview.sample, SlotSample(*state.doc.song, 0));
    ui.Frames(3, draw);
    EXPECT_TRUE(preview.active) << "sounds while held";
    Midi({0x90, 60, 0});  // note-on with velocity 0
    EXPECT_FALSE(preview.active) << "ends when let go";

    // A dialog holding the keys drops the note, as it drops a typed one.
    state.view.pendingAction = PendingAction::NewSong;
    Midi({0x90, 62, 100});
    Midi({0x80, 62, 0});
    EXPECT_EQ(At(6, 2).note, 0);
    EXPECT_FALSE(preview.active);
    state.view.pendingAction = PendingAction::None;
}

TEST_F(MidiNotesTest, TheSampleEditorWithTheKeyboardPreviewsThem) {
    withSampleEditor = true;
    ui.Frame(draw);
    ImGui::SetWindowFocus("Sample editor");
    ui.Frames(2, draw);
    const Voice& preview = state.engine->InspectPreview();
    PlaceCursor(0, 0, 0);
    Midi({0x90, 72, 100});
    EXPECT_TRUE(preview.active);
    EXPECT_EQ(At(0, 0).note, 0) << "not written into the pattern";
    Midi({0x80, 72, 0});
    EXPECT_FALSE(preview.active);
    // Back in the pattern editor, the next note goes into the pattern.
    Focus();
    ui.Frames(2, draw);
    Midi({0x90, 72, 100});
    EXPECT_EQ(At(0, 0).note, 61);
}

TEST_F(MidiNotesTest, WhileThePlayingSongIsFollowedNotesGoIntoTheRowPlayed) {
    AudioBackend audio;
    audio.UseNullBackendForTesting();
    ASSERT_TRUE(audio.Start(44100));
    audio.SetEngine(nullptr);  // the output runs; the engine stays where the test puts it
    state.audio = &audio;
    state.engine->PlayFrom(1, 17);  // pattern 2
    int16_t frame[2];
    state.engine->RenderAudio(frame, 1, false);
    audio.paused = false;
    ASSERT_TRUE(IsPlaying(state));
    PlaceCursor(3, 1, 0);
    Midi({0x90, 64, 100});
    EXPECT_EQ(At(17, 1, 2).note, 53) << "the row played, in the pattern played";
    EXPECT_EQ(At(3, 1, 0).note, 0);
    state.audio = nullptr;
    audio.Stop();
}

}  // namespace
