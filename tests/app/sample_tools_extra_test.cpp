// The loop, filter, pitch, drawing and bounce tools as edits of the song:
// one undo step each that gives back the sample byte for byte, the loop
// kept inside the sample, and what the status line says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/sample_tools.h"
#include "app/undo.h"
#include "app_test_support.h"
#include "engine/replay_engine.h"
#include "engine/song_export.h"
#include "support/temp_dir.h"

namespace {

using sampletools::FilterKind;
using sampletools::Range;

// A song whose instrument 1 is a looped tone with a noisy attack.
Song ToneSong() {
    // 8287.137 / 36.9 = 224.6 Hz: A-3 +35 cents.
    Sample tone = enginetest::SineSample(6000, 36.9, 12000);
    // 400 frames of noise written over the start of the 6000-frame tone make an attack unlike the
    // rest.
    const Sample noise = enginetest::NoiseSample(400, 5);
    std::copy(noise.data.begin(), noise.data.end(), tone.data.begin());
    // Halving every frame and adding 700 shifts the sample up, so the DC removal tool has an
    // offset to find.
    for (int16_t& v : tone.data) v = static_cast<int16_t>(v / 2 + 700);  // an offset for the DC tool
    // The loop covers frames 1000-3000 of the 6000.
    tone = enginetest::Looped(tone, 1000, 3000);
    enginetest::SongBuilder b(4, 1, 64);
    b.Instrument(1, tone);
    // A single order, so the song plays pattern 0 once. The bounce tests measure their renders
    // against that.
    b.Orders({0});
    return b.Build();
}

// Tests call this again after each edit or Undo rather than holding on to an earlier reference.
Sample& FirstSample(AppState& state) { return state.doc.song->instruments[0].samples[0]; }

// Compares every field the tools may change: frames, loop flag and points, finetune, volume and
// name.
bool SameSample(const Sample& a, const Sample& b) {
    return a.data == b.data && a.loopEnabled == b.loopEnabled && a.loopStart == b.loopStart && a.loopEnd == b.loopEnd &&
           a.finetune == b.finetune && a.volume == b.volume && a.name == b.name;
}

TEST(SampleToolEdits, EachIsOneStepThatUndoesByteForByte) {
    struct Case {
        const char* what;
        std::function<void(AppState&, Sample&)> tool;
    };
    // Each tool must change the sample and add exactly one undo step. Any loop it leaves must lie
    // inside the data, be at least kMinLoopFrames long and sit on even frames. One Undo must then
    // give back every field.
    const Case cases[] = {
        {"loop from selection",
         [](AppState& s, Sample& x) {
             // Odd selection edges check that the loop points still come out even.
             LoopFromSelection(s, x, Range{201, 1777});
         }},
        {"snap the loop", [](AppState& s, Sample& x) { SnapLoopToZero(s, x); }},
        {"crossfade the loop", [](AppState& s, Sample& x) { CrossfadeLoopSample(s, x, 300); }},
        {"resample", [](AppState& s, Sample& x) { ResampleSampleBy(s, x, 1.7); }},
        {"downsample", [](AppState& s, Sample& x) { ResampleSampleBy(s, x, 0.5); }},
        {"low-pass", [](AppState& s, Sample& x) { FilterSample(s, x, FilterKind::kLowPass, 800, 0, 0.7071); }},
        {"high-pass a range",
         [](AppState& s, Sample& x) {
             // The filter works on frames 10-900 only, with a sharp Q of 4.0.
             FilterSample(s, x, FilterKind::kHighPass, 800, 0, 4.0, Range{10, 900});
         }},
        {"band-pass", [](AppState& s, Sample& x) { FilterSample(s, x, FilterKind::kBandPass, 200, 900, 0.7071); }},
        {"remove DC", [](AppState& s, Sample& x) { RemoveDcOffsetSample(s, x); }},
        {"reduce bits",
         [](AppState& s, Sample& x) {
             // Only frames 0-3000 are reduced; the rest of the sample stays as it was.
             ReduceBitsSample(s, x, 4, Range{0, 3000});
         }},
        {"tune", [](AppState& s, Sample& x) { TuneSample(s, x); }},
        {"crop away the loop",
         [](AppState& s, Sample& x) {
             // The range 3500-5000 lies wholly after the loop, so the loop has to go.
             CropSampleToRange(s, x, Range{3500, 5000});
         }},
        {"draw", [](AppState& s, Sample& x) { DrawSampleStroke(s, x, 10, 30000, 40, -30000, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppState state;
        apptest::UseSong(state, ToneSong());
        const Sample before = FirstSample(state);
        // The undo depth before the tool, so exactly one new step can be counted.
        const size_t steps = state.doc.history.undo.size();
        c.tool(state, FirstSample(state));
        const Sample& after = FirstSample(state);
        EXPECT_FALSE(SameSample(after, before)) << state.statusMessage;
        EXPECT_EQ(state.doc.history.undo.size(), steps + 1);
        // The loop checks apply only while the tool leaves looping on.
        if (after.loopEnabled) {
            EXPECT_LE(after.loopEnd, after.data.size());
            EXPECT_GE(after.loopEnd, after.loopStart + sampletools::kMinLoopFrames);
            EXPECT_EQ(after.loopStart % 2, 0u);
            EXPECT_EQ(after.loopEnd % 2, 0u);
        }
        // A single Undo must undo the whole tool.
        Undo(state);
        EXPECT_TRUE(SameSample(FirstSample(state), before));
    }
}

TEST(SampleToolEdits, ALoopTheEditRemovesIsTurnedOffAndSaid) {
    AppState state;
    apptest::UseSong(state, ToneSong());
    // The crop lies after the loop at 1000-3000, so looping is turned off and the message says so.
    // statusNotice equal to statusMessage marks the text as news.
    CropSampleToRange(state, FirstSample(state), Range{3500, 5000});
    EXPECT_FALSE(FirstSample(state).loopEnabled);
    EXPECT_EQ(state.statusMessage,
              "Cropped to frames 3500-5000: 1500 frames left of 6000. Crop removed the loop: looping is off.");
    EXPECT_EQ(state.statusNotice, state.statusMessage) << "news, not a complaint";
    state.statusMessage.clear();
    Undo(state);
    // A crop from frame 500 keeps the loop, shifted down by 500: 1000-3000 becomes 500-2500.
    CropSampleToRange(state, FirstSample(state), Range{500, 5000});
    EXPECT_TRUE(FirstSample(state).loopEnabled);
    EXPECT_EQ(FirstSample(state).loopStart, 500u);
    EXPECT_EQ(FirstSample(state).loopEnd, 2500u);
    EXPECT_EQ(state.statusMessage, "Cropped to frames 500-5000: 4500 frames left of 6000.");
}

// What each tool says it did, with its figures, as news (not in the colour
// of a complaint); one that changes nothing says so too.
TEST(SampleToolEdits, EachToolSaysWhatItDid) {
    // 1000 silent frames, 2000 at half of full scale (+16384, -16384, ...),
    // 1000 silent; the loud part loops.
    std::vector<int16_t> frames(4000, 0);
    // Even frames get +16384 and odd frames -16384, so each pair averages zero and the peak is 50%
    // of full scale.
    for (size_t i = 1000; i < 3000; ++i) frames[i] = i % 2 == 0 ? 16384 : -16384;
    enginetest::SongBuilder b(4, 1, 64);
    b.Instrument(1, enginetest::Looped(enginetest::MakeSample(frames), 1000, 3000));
    const Song song = b.Build();
    struct Case {
        std::function<void(AppState&, Sample&)> tool;
        const char* message;
    };
    // Each tool runs on a fresh copy of this song. Its whole message is compared, figures and all.
    const Case cases[] = {
        {[](AppState& s, Sample& x) { NormalizeSample(s, x); },
         "Normalized the whole sample by +6.0 dB (its peak from 50% to 100%)."},
        {[](AppState& s, Sample& x) {
             // Frames 1000-1100 are all loud with a 50% peak, so doubling them is +6.0 dB.
             NormalizeSample(s, x, Range{1000, 1100});
         },
         "Normalized the selection (frames 1000-1100) by +6.0 dB (its peak from 50% to 100%)."},
        {[](AppState& s, Sample& x) {
             // Frames 0-500 are all silent, so nothing is changed and the message says so.
             NormalizeSample(s, x, Range{0, 500});
         },
         "Normalize: only silence in the selection (frames 0-500)."},
        {[](AppState& s, Sample& x) { ReverseSample(s, x); }, "Reversed the whole sample (4000 frames)."},
        {[](AppState& s, Sample& x) {
             // A range of odd length, 0-1001, is reversed and reported as 1001 frames.
             ReverseSample(s, x, Range{0, 1001});
         },
         "Reversed the selection, frames 0-1001 (1001 frames)."},
        {[](AppState& s, Sample& x) { TrimSilenceSample(s, x, sampletools::kTrimSilenceThreshold); },
         "Trimmed silence: 1000 frames from the start, 1000 from the end; 2000 frames left."},
        {[](AppState& s, Sample& x) { AmplifySample(s, x, 200.0f); },
         "Amplified the whole sample by 200% (+6.0 dB); 1000 frames clipped."},
        {[](AppState& s, Sample& x) {
             // In the case above, 200% takes +16384 to 32768, past the 16-bit maximum of 32767.
             // The 1000 positive frames therefore clip, while -32768 still fits. Here 50% halves
             // the range without clipping.
             AmplifySample(s, x, 50.0f, Range{1000, 3000});
         },
         "Amplified the selection (frames 1000-3000) by 50% (-6.0 dB)."},
        {[](AppState& s, Sample& x) { FadeSample(s, x, true, 25.0f); },
         "Faded in the first 1000 frames of the whole sample."},
        {[](AppState& s, Sample& x) {
             // 50% of the 2000-frame selection is its last 1000 frames. Above, 25% of the whole
             // 4000 frames is the first 1000.
             FadeSample(s, x, false, 50.0f, Range{1000, 3000});
         },
         "Faded out the last 1000 frames of the selection (frames 1000-3000)."},
        {[](AppState& s, Sample& x) {
             // Reported as 1000-1100, a span of 100 frames.
             SilenceSampleRange(s, x, Range{1000, 1100});
         },
         "Silenced frames 1000-1100 (100 frames)."},
        {[](AppState& s, Sample& x) {
             std::vector<int16_t> clipboard;
             // 4000 - 1000 leaves 3000 frames. This cut covers only part of the loop, and looping
             // stays on.
             CutSampleRange(s, x, Range{500, 1500}, clipboard);
         },
         "Cut frames 500-1500 (1000 frames); 3000 frames left."},
        {[](AppState& s, Sample& x) {
             std::vector<int16_t> clipboard;
             // 900-3100 contains the whole 1000-3000 loop, so looping is turned off: 4000 - 2200
             // leaves 1800 frames.
             CutSampleRange(s, x, Range{900, 3100}, clipboard);
         },
         "Cut frames 900-3100 (2200 frames); 1800 frames left. Cut removed the loop: looping is off."},
        {[](AppState& s, Sample& x) {
             // Reported as 1000 frames left of the original 4000.
             CropSampleToRange(s, x, Range{1000, 2000});
         },
         "Cropped to frames 1000-2000: 1000 frames left of 4000."},
        {[](AppState& s, Sample& x) { PasteIntoSample(s, x, Range{}, 50, std::vector<int16_t>(100, 7)); },
         "Pasted 100 frames at frame 50; the sample is 4100 frames long."},
        {[](AppState& s, Sample& x) {
             // 100 frames replace 10, so 4000 - 10 + 100 gives 4090.
             PasteIntoSample(s, x, Range{10, 20}, 10, std::vector<int16_t>(100, 7));
         },
         "Pasted 100 frames over frames 10-20 (10 frames); the sample is 4090 frames long."},
        {[](AppState& s, Sample& x) {
             // The selection widens to whole words: 1001 goes down to 1000 and 2003 up to 2004,
             // making 1004 frames.
             LoopFromSelection(s, x, Range{1001, 2003});
         },
         "Loop set to frames 1000-2004 (1004 frames)."},
        {[](AppState& s, Sample& x) { CrossfadeLoopSample(s, x, 300); },
         "Crossfaded the loop over 300 frames (36.2 ms)."},
        {[](AppState& s, Sample& x) { ResampleSampleBy(s, x, 0.5); },
         "Resampled from 8287 Hz to 4144 Hz (x0.500): 4000 frames to 2000."},
        {[](AppState& s, Sample& x) { ResampleSampleBy(s, x, 2.0); },
         "Resampled from 8287 Hz to 16574 Hz (x2.000): 4000 frames to 8000."},
        {[](AppState& s, Sample& x) { FilterSample(s, x, FilterKind::kLowPass, 1000, 0, 0.7071); },
         "Filtered the whole sample: low-pass at 1000 Hz, Q 0.71."},
        {[](AppState& s, Sample& x) {
             // In the cases above, 300 crossfade frames at 8287.137 Hz last 36.2 ms. x0.5 gives
             // 4143.6 Hz, shown as 4144, and x2 gives 16574.
             FilterSample(s, x, FilterKind::kBandPass, 200, 900, 2.0, Range{1000, 3000});
         },
         "Filtered the selection (frames 1000-3000): band-pass 200-900 Hz, Q 2.00."},
        {[](AppState& s, Sample& x) {
             // Frame 1000 alone holds +16384, which is 50% of 32768. Over the whole sample the +/-
             // pairs cancel, so it has no offset.
             RemoveDcOffsetSample(s, x, Range{1000, 1001});
         },
         "Removed a DC offset of +16384 (+50.00%) from the selection (frames 1000-1001)."},
        {[](AppState& s, Sample& x) { RemoveDcOffsetSample(s, x); }, "Remove DC offset: the whole sample has none."},
        {[](AppState& s, Sample& x) { ReduceBitsSample(s, x, 1); }, "Reduced the whole sample to 1 bit."},
        {[](AppState& s, Sample& x) { ReduceBitsSample(s, x, 4); },
         "Reduce bits: the whole sample already fits in 4 bits."},
    };
    for (const Case& c : cases) {
        // The message serves as the trace, so a failure names the case.
        SCOPED_TRACE(c.message);
        AppState state;
        apptest::UseSong(state, song);
        // An earlier complaint has to be replaced by the tool's news, not kept.
        state.statusMessage = "An earlier complaint.";
        c.tool(state, FirstSample(state));
        EXPECT_EQ(state.statusMessage, c.message);
        EXPECT_EQ(state.statusNotice, state.statusMessage) << "shown as news";
    }
}

TEST(SampleToolEdits, FiltersThatCannotActSayWhy) {
    struct Case {
        FilterKind kind;
        double cutoff;
        double high;
        const char* message;
    };
    // 4144 Hz is half of 8287.137 Hz, rounded. A cutoff of 0 fails the same range as 5000, and a
    // band's high edge of 300 lies below its low edge of 900.
    const Case cases[] = {
        {FilterKind::kLowPass, 5000, 0,
         "Low-pass: the cutoff must lie between 0 and 4144 Hz (half the sample's rate)."},
        {FilterKind::kHighPass, 0, 0, "High-pass: the cutoff must lie between 0 and 4144 Hz (half the sample's rate)."},
        {FilterKind::kBandPass, 900, 300, "Band-pass: the high edge must lie above the low edge and below 4144 Hz."},
    };
    for (const Case& c : cases) {
        AppState state;
        apptest::UseSong(state, ToneSong());
        const Sample before = FirstSample(state);
        // A refused filter must leave the sample as it was and add no undo step.
        FilterSample(state, FirstSample(state), c.kind, c.cutoff, c.high, 0.7071);
        EXPECT_TRUE(SameSample(FirstSample(state), before));
        EXPECT_EQ(state.statusMessage, c.message);
        EXPECT_TRUE(state.doc.history.undo.empty());
    }
}

TEST(SampleToolEdits, ZeroSnapPutsTheLoopOnCrossingsWhileItIsOn) {
    // Run with snapping off and then on. The loop points sit on zero crossings only while snapping
    // is on.
    for (bool snap : {false, true}) {
        AppState state;
        apptest::UseSong(state, ToneSong());
        state.prefs.sampleZeroSnap = snap;
        Sample& sample = FirstSample(state);
        ASSERT_TRUE(LoopFromSelection(state, sample, Range{1211, 2409}));
        for (uint32_t point : {sample.loopStart, sample.loopEnd}) {
            // A point is on a crossing when the nearest crossing is the point itself.
            const bool crossing = sampletools::NearestZeroCrossing(sample.data, point, true) == point;
            EXPECT_EQ(crossing, snap) << point;
        }
    }
    AppState state;
    apptest::UseSong(state, ToneSong());
    // An empty selection is refused, and the message asks for a selection.
    EXPECT_FALSE(LoopFromSelection(state, FirstSample(state), Range{}));
    EXPECT_NE(state.statusMessage.find("select"), std::string::npos);
}

TEST(SampleToolEdits, AStrokeIsOneStep) {
    AppState state;
    apptest::UseSong(state, ToneSong());
    const Sample before = FirstSample(state);
    // The first call starts the stroke with true, and the next two continue it with false. All
    // three segments are one undo step, and each end point holds its drawn value.
    DrawSampleStroke(state, FirstSample(state), 100, 0, 110, 1000, true);
    DrawSampleStroke(state, FirstSample(state), 110, 1000, 120, -1000, false);
    DrawSampleStroke(state, FirstSample(state), 120, -1000, 130, 5, false);
    EXPECT_EQ(FirstSample(state).data[110], 1000);
    EXPECT_EQ(FirstSample(state).data[120], -1000);
    EXPECT_EQ(FirstSample(state).data[130], 5);
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
    // The next stroke is a step of its own, even one whose first point
    // changes nothing.
    DrawSampleStroke(state, FirstSample(state), 5, 7, 5, 7, true);
    EXPECT_EQ(state.doc.history.undo.size(), 2u);
    const Sample afterTwo = FirstSample(state);
    // Frame 5 already holds 7 after the previous stroke, yet true still opens step 3. The
    // continuation to frame 6 joins that step.
    DrawSampleStroke(state, FirstSample(state), 5, 7, 5, 7, true);
    DrawSampleStroke(state, FirstSample(state), 5, 7, 6, 9, false);
    EXPECT_EQ(state.doc.history.undo.size(), 3u);
    // One Undo returns to afterTwo, and two more go back past both earlier strokes to the start.
    Undo(state);
    EXPECT_TRUE(SameSample(FirstSample(state), afterTwo));
    Undo(state);
    Undo(state);
    EXPECT_TRUE(SameSample(FirstSample(state), before));
}

TEST(SampleToolEdits, TuneSetsTheFinetuneAndSaysTheCents) {
    AppState state;
    enginetest::SongBuilder b(4, 1, 64);
    // 8287.137 / 18.5 = 447.96 Hz: A-4 +31 cents, two eighths too high.
    b.Instrument(1, enginetest::Looped(enginetest::SineSample(7400, 18.5, 16000), 0, 7400));
    apptest::UseSong(state, b.Build());
    // The sample is 31 cents sharp. Finetune steps are eighths of a semitone, 12.5 cents each, so
    // -2 takes off 25 cents and leaves +6.
    const std::optional<sampletools::Tuning> tuning = TuneSample(state, FirstSample(state));
    ASSERT_TRUE(tuning.has_value());
    EXPECT_NEAR(tuning->cents, 31.0, 1.0);
    EXPECT_EQ(FirstSample(state).finetune, -2);
    EXPECT_EQ(state.statusMessage.rfind("Pitch 448.0 Hz at C-3: A-4 +31 cents; finetune -2 leaves +6 cents", 0), 0u)
        << state.statusMessage;
}

TEST(SampleToolEdits, RenderToSampleFillsASlotAsOneStep) {
    AppState state;
    apptest::UseSong(state, ToneSong());
    state.doc.song->patterns[0].rows[0].cells[0] = apptest::Note(enginetest::kC3, 1);
    // Instrument 1 holds the tone, so index 1 (instrument 2) is the first empty slot.
    const int slot = FirstEmptyInstrument(state);
    ASSERT_EQ(slot, 1);
    ASSERT_TRUE(RenderIntoInstrument(state, bounce::Passage{}, slot));
    const Sample* rendered = SlotSample(*state.doc.song, 1);
    ASSERT_NE(rendered, nullptr);
    // 64 rows of 6 ticks of 882 frames at 44100 Hz last 7.68 s. At 8287.137 Hz that is about 63645
    // frames.
    EXPECT_NEAR(static_cast<double>(rendered->data.size()), 64 * 6 * 882 * 8287.137 / 44100.0, 2.0);
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
    EXPECT_EQ(state.statusMessage.rfind("Rendered into instrument 2", 0), 0u) << state.statusMessage;
    // Undoing the render empties the slot again.
    Undo(state);
    EXPECT_EQ(SlotSample(*state.doc.song, 1), nullptr);

    // A channel muted in the player is left out.
    ControlEngine(state, [](TrackerEngine& engine) { engine.SetChannelMuted(0, true); });
    ASSERT_TRUE(RenderIntoInstrument(state, bounce::Passage{}, 2));
    const Sample* muted = SlotSample(*state.doc.song, 2);
    ASSERT_NE(muted, nullptr);
    EXPECT_TRUE(std::all_of(muted->data.begin(), muted->data.end(), [](int16_t v) { return v == 0; }));
    ControlEngine(state, [](TrackerEngine& engine) { engine.SetChannelMuted(0, false); });

    // The whole song four times over is longer than a sample holds.
    state.doc.song->orders = {0, 0, 0, 0};
    bounce::Passage all;
    all.kind = bounce::Passage::Kind::kOrders;
    all.lastOrder = 3;
    ASSERT_TRUE(RenderIntoInstrument(state, all, 0));
    EXPECT_EQ(FirstSample(state).data.size(), kMaxSampleFrames);
    EXPECT_NE(state.statusMessage.find("shortened"), std::string::npos) << state.statusMessage;
    EXPECT_EQ(state.statusNotice, state.statusMessage) << "a render done, shortened or not, is news";
}

// A pattern of three instruments bounced into a slot, then played from that
// slot at C-3, sounds like the pattern: the envelopes of the two renders
// correlate (the shared envelope tool, run when it and numpy are there).
TEST(SampleToolEdits, ABouncedPatternPlayedAtC3SoundsLikeThePattern) {
    // The environment variable, when set, overrides the script path built into the test.
    const char* given = std::getenv("ORVANE_ENVCORR");
    const std::string envcorr = given != nullptr ? given : ORVANE_ENVCORR;
    std::string python;
    // Takes the first interpreter that can import numpy.
    for (const char* candidate : {"python3", "/usr/bin/python3"}) {
        const std::string probe = std::string(candidate) + " -c 'import numpy' 2>/dev/null";
        if (python.empty() && std::system(probe.c_str()) == 0) python = candidate;
    }
    // Without a suitable interpreter or the script, the test is skipped rather than failed.
    if (python.empty() || std::system(("test -f '" + envcorr + "'").c_str()) != 0) {
        GTEST_SKIP() << "needs python3 with numpy and " << envcorr;
    }
    enginetest::SongBuilder b(4, 1, 64);
    b.Instrument(1, enginetest::Looped(enginetest::SineSample(64, 32.0, 24000), 0, 64));
    b.Instrument(2, enginetest::NoiseSample(3000, 11));
    b.Instrument(3, enginetest::Looped(enginetest::SquareSample(200, 12000, 25), 0, 200));
    const uint8_t notes[] = {37, 41, 44, 49, 37, 32, 44, 39};
    // Channel 0 plays a note every 4 rows, cycling through the 8 notes. Channel 1 plays every 8
    // rows from row 2, and channel 2 every 16 rows with effect 0xA.
    for (int row = 0; row < 64; row += 4) b.Set(0, row, 0, enginetest::C(notes[(row / 4) % 8], 1));
    for (int row = 0; row < 64; row += 8) b.Set(0, row + 2, 1, enginetest::C(25, 2));
    for (int row = 0; row < 64; row += 16) b.Set(0, row, 2, enginetest::C(30, 3, 0xA, 0x02));
    b.Orders({0});
    Song original = b.Build();

    AppState state;
    apptest::UseSong(state, original);
    // Renders pattern 0 into index 3, which is instrument 4.
    ASSERT_TRUE(RenderIntoInstrument(state, bounce::Passage{}, 3)) << state.statusMessage;
    Song replay = *state.doc.song;
    // The pattern is wiped, then row 0 plays instrument 4 once at C-3, so the bounce alone is
    // heard.
    for (PatternRow& row : replay.patterns[0].rows) row.cells.assign(4, Cell{});
    replay.patterns[0].rows[0].cells[0] = enginetest::C(enginetest::kC3, 4);

    TempDir dir;
    const std::string a = dir.File("bounced.wav");
    const std::string bPath = dir.File("pattern.wav");
    std::string error;
    ASSERT_TRUE(wavsample::ExportSongToWav(replay, 8, a, error)) << error;
    ASSERT_TRUE(wavsample::ExportSongToWav(original, 8, bPath, error)) << error;
    // The script gets both WAV paths and 7.5, and prints its score on the first output line.
    FILE* out = popen((python + " " + envcorr + " " + a + " " + bPath + " 7.5").c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    pclose(out);
    ASSERT_TRUE(read);
    const double score = std::atof(line);
    RecordProperty("envcorr", line);
    // The envelopes must correlate at 0.98 or more for the bounce to count as sounding like the
    // pattern.
    EXPECT_GE(score, 0.98) << line;
}

}  // namespace
