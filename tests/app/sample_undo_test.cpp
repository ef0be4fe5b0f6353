// Sample edits on the undo history: every kind of change (tools, range
// edits, properties and loop points, a sample loaded into a slot) is taken
// back and done again exactly, in one history with the pattern edits, and
// the history keeps to its step and size limits.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/sample_import.h"
#include "app/sample_tools.h"
#include "app/undo.h"
#include "app_test_support.h"
#include "audio/audio_backend.h"
#include "support/song_builder.h"

namespace {

using apptest::CellOf;
using apptest::Note;
using sampletools::Range;

// Every field a sample edit may change.
bool SameSample(const Sample& a, const Sample& b) {
    // storedHeader is compared too, so an undo must bring back the kept header as well as the
    // frames and properties.
    return a.name == b.name && a.data == b.data && a.loopStart == b.loopStart && a.loopEnd == b.loopEnd &&
           a.loopEnabled == b.loopEnabled && a.finetune == b.finetune && a.volume == b.volume &&
           a.storedHeader == b.storedHeader;
}

// Gives every test a song whose slot 1 holds eight frames named kick, with the loop on at 2..6 and
// a stored header. A test may call SetUp again to start over.
class SampleUndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        enginetest::SongBuilder b(4, 1, 64);
        Song song = b.Build();
        song.instruments.resize(kSampleSlots);
        Sample& one = enginetest::SetSample(song, 1, {100, -200, 300, -400, 500, -600, 700, -800});
        one.name = "kick";
        one.loopEnabled = true;
        one.loopStart = 2;
        one.loopEnd = 6;
        one.storedHeader = std::array<uint8_t, 30>{};
        apptest::UseSong(state, std::move(song));
    }

    // Slot numbers start at 1, so slot 1 is instrument index 0, first sample; the instrument must
    // have a sample.
    Sample& Slot(int number) { return state.doc.song->instruments[static_cast<size_t>(number - 1)].samples[0]; }

    // audio is declared before state, so it already exists when state is built with its address.
    AudioBackend audio;
    AppState state{&audio};
};

TEST_F(SampleUndoTest, EveryKindOfSampleEditIsUndoneAndRedone) {
    std::vector<int16_t> clipboard;
    const std::vector<int16_t> clip = {7, 7, 7};
    struct Case {
        const char* what;
        std::function<void(Sample&)> edit;
    };
    const Case cases[] = {
        {"Normalize", [&](Sample& s) { NormalizeSample(state, s); }},
        {"Normalize a range",
         [&](Sample& s) {
             NormalizeSample(state, s, Range{0, 3});
         }},
        {"Reverse", [&](Sample& s) { ReverseSample(state, s); }},
        {"Trim silence", [&](Sample& s) { TrimSilenceSample(state, s, 150); }},
        {"Amplify",
         [&](Sample& s) {
             AmplifySample(state, s, 50.0f, Range{4, 8});
         }},
        {"Fade in", [&](Sample& s) { FadeSample(state, s, true, 100.0f); }},
        {"Silence",
         [&](Sample& s) {
             SilenceSampleRange(state, s, Range{1, 3});
         }},
        {"Crop",
         [&](Sample& s) {
             CropSampleToRange(state, s, Range{3, 6});
         }},
        {"Cut",
         [&](Sample& s) {
             CutSampleRange(state, s, Range{0, 5}, clipboard);
         }},
        {"Paste", [&](Sample& s) { PasteIntoSample(state, s, Range{}, 4, clip); }},
        {"Name",
         [&](Sample& s) { EditSampleProperties(state, s, "Sample name", true, [](Sample& x) { x.name = "snare"; }); }},
        {"Volume",
         [&](Sample& s) { EditSampleProperties(state, s, "Sample volume", true, [](Sample& x) { x.volume = 9; }); }},
        {"Finetune",
         [&](Sample& s) {
             EditSampleProperties(state, s, "Sample finetune", true, [](Sample& x) { x.finetune = -5; });
         }},
        {"Loop off",
         [&](Sample& s) {
             EditSampleProperties(state, s, "Sample loop", true, [](Sample& x) { x.loopEnabled = false; });
         }},
        {"Loop points",
         [&](Sample& s) {
             EditSampleProperties(state, s, "Sample loop", true, [](Sample& x) {
                 x.loopStart = 0;
                 x.loopEnd = 8;
             });
         }},
        {"Load sample",
         [&](Sample&) {
             // Installs into instrument index 0, which is slot 1, replacing the whole sample
             // rather than editing its fields.
             InstallSampleIntoInstrument(state, 0, enginetest::MakeSample({1, 2}));
         }},
    };
    for (const Case& c : cases) {
        // SetUp rebuilds the song and the history is then cleared, so each edit starts from the
        // same sample and the one-step check counts only that edit.
        SetUp();
        state.doc.history = UndoHistory{};
        const Sample before = Slot(1);
        // The address is kept to check, after undo and redo, that the slot's Sample object stayed
        // in place.
        const Sample* address = &Slot(1);
        c.edit(Slot(1));
        const Sample after = Slot(1);
        ASSERT_FALSE(SameSample(before, after)) << c.what << ": the edit changed something";
        ASSERT_EQ(state.doc.history.undo.size(), 1u) << c.what;
        // Moves the current instrument away, so the check after Undo shows that undo selects
        // instrument 1, the one that changed.
        state.editor.currentInstrument = 5;
        for (int round = 0; round < 2; ++round) {
            Undo(state);
            EXPECT_TRUE(SameSample(Slot(1), before)) << c.what << " undone, round " << round;
            EXPECT_EQ(state.editor.currentInstrument, 1) << c.what << ": undo shows the instrument";
            Redo(state);
            EXPECT_TRUE(SameSample(Slot(1), after)) << c.what << " redone, round " << round;
        }
        EXPECT_EQ(&Slot(1), address) << c.what << ": voices playing the sample keep pointing at it";
    }
}

TEST_F(SampleUndoTest, PropertyStepsKeepNoFrames) {
    EditSampleProperties(state, Slot(1), "Sample volume", true, [](Sample& s) { s.volume = 3; });
    ASSERT_EQ(state.doc.history.undo.size(), 1u);
    // A volume step stays under 1 KB, while the normalize step must hold at least eight frames
    // more.
    EXPECT_LT(UndoStepBytes(state.doc.history.undo[0]), 1024u);
    NormalizeSample(state, Slot(1));
    EXPECT_GE(UndoStepBytes(state.doc.history.undo[1]), UndoStepBytes(state.doc.history.undo[0]) + 8 * sizeof(int16_t));
    // Undoing the volume after the frames changed keeps the new frames.
    const std::vector<int16_t> normalized = Slot(1).data;
    // With the normalize step removed, the next Undo takes back only the volume step. The default
    // 64 returns while the normalized frames stay, so a property step restores properties alone.
    state.doc.history.undo.erase(state.doc.history.undo.begin() + 1);
    Undo(state);
    EXPECT_EQ(Slot(1).volume, 64);
    EXPECT_EQ(Slot(1).data, normalized);
}

TEST_F(SampleUndoTest, StepsThatJoinADragMakeOneStep) {
    // Only the first call, v == 10, starts a step and the others join it, so one undo goes from 19
    // back to the default 64.
    for (int v = 10; v < 20; ++v) {
        EditSampleProperties(state, Slot(1), "Sample volume", v == 10,
                             [v](Sample& s) { s.volume = static_cast<uint8_t>(v); });
    }
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
    Undo(state);
    EXPECT_EQ(Slot(1).volume, 64);
    Redo(state);
    EXPECT_EQ(Slot(1).volume, 19);
}

// A drag goes on after something else changed the song: an undo in the
// middle of it, or another instrument's sample under the same slider. Its
// later frames are a step of their own then, and the saved point holds.
TEST_F(SampleUndoTest, ADragThatGoesOnAfterAnotherChangeMakesAStepOfItsOwn) {
    enginetest::SetSample(*state.doc.song, 2, {1, 2, 3, 4});
    PushUndo(state, {CellChange{0, 0, 0, Note(30, 1)}});
    MarkHistorySaved(state);
    EditSampleProperties(state, Slot(1), "Sample volume", true, [](Sample& s) { s.volume = 10; });
    Undo(state);  // Ctrl+Z with the mouse still down
    // The undo goes back past the volume step to the saved point, so the song is clean. The drag's
    // next value then starts a fresh step instead of joining the undone one.
    EXPECT_FALSE(state.doc.dirty);
    EditSampleProperties(state, Slot(1), "Sample volume", false, [](Sample& s) { s.volume = 11; });
    ASSERT_EQ(state.doc.history.undo.size(), 2u);
    EXPECT_TRUE(state.doc.dirty);
    Undo(state);
    EXPECT_EQ(Slot(1).volume, 64);
    EXPECT_FALSE(state.doc.dirty);
    Redo(state);

    // The same drag reaching another instrument's sample.
    EditSampleProperties(state, Slot(1), "Sample volume", true, [](Sample& s) { s.volume = 20; });
    // The same drag on a different sample makes a step of its own, so Undo reverts slot 2 only and
    // slot 1 keeps 20.
    EditSampleProperties(state, Slot(2), "Sample volume", false, [](Sample& s) { s.volume = 21; });
    ASSERT_EQ(state.doc.history.undo.size(), 4u);
    Undo(state);
    EXPECT_EQ(Slot(2).volume, 64);
    EXPECT_EQ(Slot(1).volume, 20);
}

TEST_F(SampleUndoTest, OneHistoryWithPatternEditsInOrder) {
    PushUndo(state, {CellChange{0, 0, 0, Note(30, 1)}});
    NormalizeSample(state, Slot(1));
    PushUndo(state, {CellChange{0, 1, 0, Note(31, 1)}});
    EditSampleProperties(state, Slot(1), "Sample name", true, [](Sample& s) { s.name = "x"; });
    // The steps are cell, normalize, cell, name; each Undo pops one of them in reverse order.
    ASSERT_EQ(state.doc.history.undo.size(), 4u);

    Undo(state);
    EXPECT_EQ(Slot(1).name, "kick");
    EXPECT_EQ(CellOf(state, 0, 1, 0).note, 31);
    Undo(state);
    EXPECT_EQ(CellOf(state, 0, 1, 0).note, 0);
    EXPECT_NE(Slot(1).data[0], 100) << "still normalized";
    Undo(state);
    EXPECT_EQ(Slot(1).data[0], 100);
    EXPECT_EQ(CellOf(state, 0, 0, 0).note, 30);
    Undo(state);
    EXPECT_EQ(CellOf(state, 0, 0, 0).note, 0);
    EXPECT_EQ(state.doc.history.redo.size(), 4u);

    // A new edit after undoing drops the redo steps, sample or not.
    AmplifySample(state, Slot(1), 200.0f);
    EXPECT_TRUE(state.doc.history.redo.empty());
}

TEST_F(SampleUndoTest, LoadIntoASlotWithoutSampleIsUndoneToAnEmptySlot) {
    // Slot 10 has no sample, so undoing the load must remove the sample again, not leave an empty
    // one.
    state.doc.song->instruments[9].samples.clear();
    InstallSampleIntoInstrument(state, 9, enginetest::MakeSample({5, 6}));
    ASSERT_NE(SlotSample(*state.doc.song, 9), nullptr);
    Undo(state);
    EXPECT_EQ(SlotSample(*state.doc.song, 9), nullptr);
    // Index 9 is slot 10, and that is the instrument undo selects.
    EXPECT_EQ(state.editor.currentInstrument, 10);
    Redo(state);
    ASSERT_NE(SlotSample(*state.doc.song, 9), nullptr);
    EXPECT_EQ(SlotSample(*state.doc.song, 9)->data, (std::vector<int16_t>{5, 6}));
}

TEST_F(SampleUndoTest, SampleOutsideTheSongIsChangedWithoutAStep) {
    Sample loose = enginetest::MakeSample({10, 20});
    // A sample outside the song has no slot to record, so the edit applies with no step yet still
    // marks the document dirty.
    NormalizeSample(state, loose);
    EXPECT_EQ(loose.data[1], 32767);
    EXPECT_TRUE(state.doc.history.undo.empty());
    EXPECT_TRUE(state.doc.dirty);
}

TEST_F(SampleUndoTest, PasteBeyondTheLongestSampleIsRefused) {
    Slot(1).data.assign(kMaxSampleFrames - 4, 1);
    const std::vector<int16_t> clip(5, 2);
    // Cleared so the check below shows that the refused paste did not set it.
    state.doc.dirty = false;
    // The sample is four frames short of the limit, so five more would pass it. The paste returns
    // false, changes nothing and names the limit in the status message. Four frames fit exactly,
    // so reaching the limit itself is allowed.
    EXPECT_FALSE(PasteIntoSample(state, Slot(1), Range{}, 0, clip));
    EXPECT_EQ(Slot(1).data.size(), kMaxSampleFrames - 4);
    EXPECT_NE(state.statusMessage.find(std::to_string(kMaxSampleFrames)), std::string::npos) << state.statusMessage;
    EXPECT_FALSE(state.doc.dirty);
    EXPECT_TRUE(state.doc.history.undo.empty());
    EXPECT_TRUE(PasteIntoSample(state, Slot(1), Range{}, 0, std::vector<int16_t>(4, 2)));
    EXPECT_EQ(Slot(1).data.size(), kMaxSampleFrames);
}

TEST_F(SampleUndoTest, HistoryDropsTheOldestStepsBeyondItsSizeLimit) {
    // Full-length samples: each step keeps one sample's frames.
    Slot(1).data.assign(kMaxSampleFrames, 100);
    // Each step holds a full sample of int16 frames. fit is how many such steps the byte limit
    // holds, and it is asserted below the step limit so that bytes decide what gets dropped.
    const size_t perStep = kMaxSampleFrames * sizeof(int16_t);
    const size_t fit = kMaxUndoBytes / perStep;
    ASSERT_LT(fit, kMaxUndoSteps) << "the size limit is the one that binds here";
    for (size_t i = 0; i < fit + 3; ++i) {
        // Each edit silences a different frame i, so after undoing everything the frames whose
        // steps were dropped still show 0.
        SilenceSampleRange(state, Slot(1), Range{static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1)});
    }
    size_t bytes = 0;
    for (const UndoTransaction& step : state.doc.history.undo) bytes += UndoStepBytes(step);
    EXPECT_LE(bytes, kMaxUndoBytes);
    const size_t kept = state.doc.history.undo.size();
    // Each step keeps a little beside its frames, so one step fewer may fit.
    EXPECT_GE(kept, fit - 1) << "only as many steps go as must";
    // Adding the oldest kept step once more would pass the byte limit, so no more steps were
    // dropped than needed.
    EXPECT_GT(bytes + UndoStepBytes(state.doc.history.undo[0]), kMaxUndoBytes);
    // Undoing all that is left brings back the frames of the steps kept; the
    // first edits can no longer be undone.
    const size_t dropped = fit + 3 - kept;
    while (!state.doc.history.undo.empty()) Undo(state);
    EXPECT_EQ(Slot(1).data[dropped - 1], 0);
    EXPECT_EQ(Slot(1).data[dropped], 100);

    // Cell steps keep no frames: they go only by the step limit.
    // The step limit still holds for steps without frames.
    for (size_t i = 0; i < kMaxUndoSteps + 5; ++i) PushUndo(state, {CellChange{0, 2, 0, Note(5)}});
    EXPECT_EQ(state.doc.history.undo.size(), kMaxUndoSteps);
}

TEST_F(SampleUndoTest, UndoAndRedoHoldTheSongLockOnlyForTheSwap) {
    // try_lock from this thread succeeds only if Undo and Redo released the backend mutex before
    // returning.
    NormalizeSample(state, Slot(1));
    Undo(state);
    EXPECT_TRUE(audio.mutex.try_lock());
    audio.mutex.unlock();
    Redo(state);
    EXPECT_TRUE(audio.mutex.try_lock());
    audio.mutex.unlock();
}

}  // namespace
