// The loop, filter, pitch, drawing and bounce tools as edits of the song:
// one undo step each that gives back the sample byte for byte, the loop
// kept inside the sample, and what the status line says.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/sample_tools.h"
#include "app/undo.h"
#include "app_test_support.h"
#include "engine/song_export.h"
#include "support/temp_dir.h"

namespace {

using sampletools::FilterKind;
using sampletools::Range;

// A song whose instrument 1 is a looped tone with a noisy attack.
Song ToneSong() {
    // 8287.137 / 36.9 = 224.6 Hz: A-3 +35 cents.
    Sample tone = enginetest::SineSample(6000, 36.9, 12000);
    const Sample noise = enginetest::NoiseSample(400, 5);
    std::copy(noise.data.begin(), noise.data.end(), tone.data.begin());
    for (int16_t& v : tone.data) v = static_cast<int16_t>(v / 2 + 700);  // an offset for the DC tool
    tone = enginetest::Looped(tone, 1000, 3000);
    enginetest::SongBuilder b(4, 1, 64);
    b.Instrument(1, tone);
    b.Orders({0});
    return b.Build();
}

Sample& FirstSample(AppState& state) { return state.doc.song->instruments[0].samples[0]; }

bool SameSample(const Sample& a, const Sample& b) {
    return a.data == b.data && a.loopEnabled == b.loopEnabled && a.loopStart == b.loopStart && a.loopEnd == b.loopEnd &&
           a.finetune == b.finetune && a.volume == b.volume && a.name == b.name;
}

TEST(SampleToolEdits, EachIsOneStepThatUndoesByteForByte) {
    struct Case {
        const char* what;
        std::function<void(AppState&, Sample&)> tool;
    };
    const Case cases[] = {
        {"loop from selection",
         [](AppState& s, Sample& x) {
             LoopFromSelection(s, x, Range{201, 1777});
         }},
        {"snap the loop", [](AppState& s, Sample& x) { SnapLoopToZero(s, x); }},
        {"crossfade the loop", [](AppState& s, Sample& x) { CrossfadeLoopSample(s, x, 300); }},
        {"resample", [](AppState& s, Sample& x) { ResampleSampleBy(s, x, 1.7); }},
        {"downsample", [](AppState& s, Sample& x) { ResampleSampleBy(s, x, 0.5); }},
        {"low-pass", [](AppState& s, Sample& x) { FilterSample(s, x, FilterKind::kLowPass, 800, 0, 0.7071); }},
        {"high-pass a range",
         [](AppState& s, Sample& x) {
             FilterSample(s, x, FilterKind::kHighPass, 800, 0, 4.0, Range{10, 900});
         }},
        {"band-pass", [](AppState& s, Sample& x) { FilterSample(s, x, FilterKind::kBandPass, 200, 900, 0.7071); }},
        {"remove DC", [](AppState& s, Sample& x) { RemoveDcOffsetSample(s, x); }},
        {"reduce bits",
         [](AppState& s, Sample& x) {
             ReduceBitsSample(s, x, 4, Range{0, 3000});
         }},
        {"tune", [](AppState& s, Sample& x) { TuneSample(s, x); }},
        {"crop away the loop",
         [](AppState& s, Sample& x) {
             CropSampleToRange(s, x, Range{3500, 5000});
         }},
        {"draw", [](AppState& s, Sample& x) { DrawSampleStroke(s, x, 10, 30000, 40, -30000, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppState state;
        apptest::UseSong(state, ToneSong());
        const Sample before = FirstSample(state);
        const size_t steps = state.doc.history.undo.size();
        c.tool(state, FirstSample(state));
        const Sample& after = FirstSample(state);
        EXPECT_FALSE(SameSample(after, before)) << state.statusMessage;
        EXPECT_EQ(state.doc.history.undo.size(), steps + 1);
        if (after.loopEnabled) {
            EXPECT_LE(after.loopEnd, after.data.size());
            EXPECT_GE(after.loopEnd, after.loopStart + sampletools::kMinLoopFrames);
            EXPECT_EQ(after.loopStart % 2, 0u);
            EXPECT_EQ(after.loopEnd % 2, 0u);
        }
        Undo(state);
        EXPECT_TRUE(SameSample(FirstSample(state), before));
    }
}

TEST(SampleToolEdits, ALoopTheEditRemovesIsTurnedOffAndSaid) {
    AppState state;
    apptest::UseSong(state, ToneSong());
    CropSampleToRange(state, FirstSample(state), Range{3500, 5000});
    EXPECT_FALSE(FirstSample(state).loopEnabled);
    EXPECT_EQ(state.statusMessage, "Crop removed the loop: looping is off.");
    state.statusMessage.clear();
    Undo(state);
    CropSampleToRange(state, FirstSample(state), Range{500, 5000});
    EXPECT_TRUE(FirstSample(state).loopEnabled);
    EXPECT_EQ(FirstSample(state).loopStart, 500u);
    EXPECT_EQ(FirstSample(state).loopEnd, 2500u);
    EXPECT_EQ(state.statusMessage, "");
}

TEST(SampleToolEdits, ZeroSnapPutsTheLoopOnCrossingsWhileItIsOn) {
    for (bool snap : {false, true}) {
        AppState state;
        apptest::UseSong(state, ToneSong());
        state.prefs.sampleZeroSnap = snap;
        Sample& sample = FirstSample(state);
        ASSERT_TRUE(LoopFromSelection(state, sample, Range{1211, 2409}));
        for (uint32_t point : {sample.loopStart, sample.loopEnd}) {
            const bool crossing = sampletools::NearestZeroCrossing(sample.data, point, true) == point;
            EXPECT_EQ(crossing, snap) << point;
        }
    }
    AppState state;
    apptest::UseSong(state, ToneSong());
    EXPECT_FALSE(LoopFromSelection(state, FirstSample(state), Range{}));
    EXPECT_NE(state.statusMessage.find("select"), std::string::npos);
}

TEST(SampleToolEdits, AStrokeIsOneStep) {
    AppState state;
    apptest::UseSong(state, ToneSong());
    const Sample before = FirstSample(state);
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
    DrawSampleStroke(state, FirstSample(state), 5, 7, 5, 7, true);
    DrawSampleStroke(state, FirstSample(state), 5, 7, 6, 9, false);
    EXPECT_EQ(state.doc.history.undo.size(), 3u);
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
    const int slot = FirstEmptyInstrument(state);
    ASSERT_EQ(slot, 1);
    ASSERT_TRUE(RenderIntoInstrument(state, bounce::Passage{}, slot));
    const Sample* rendered = SlotSample(*state.doc.song, 1);
    ASSERT_NE(rendered, nullptr);
    EXPECT_NEAR(static_cast<double>(rendered->data.size()), 64 * 6 * 882 * 8287.137 / 44100.0, 2.0);
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
    EXPECT_EQ(state.statusMessage.rfind("Rendered into instrument 2", 0), 0u) << state.statusMessage;
    Undo(state);
    EXPECT_EQ(SlotSample(*state.doc.song, 1), nullptr);

    // The whole song four times over is longer than a sample holds.
    state.doc.song->orders = {0, 0, 0, 0};
    bounce::Passage all;
    all.kind = bounce::Passage::Kind::kOrders;
    all.lastOrder = 3;
    ASSERT_TRUE(RenderIntoInstrument(state, all, 0));
    EXPECT_EQ(FirstSample(state).data.size(), kMaxSampleFrames);
    EXPECT_NE(state.statusMessage.find("shortened"), std::string::npos) << state.statusMessage;
}

// A pattern of three instruments bounced into a slot, then played from that
// slot at C-3, sounds like the pattern: the envelopes of the two renders
// correlate (the shared envelope tool, run when it and numpy are there).
TEST(SampleToolEdits, ABouncedPatternPlayedAtC3SoundsLikeThePattern) {
    const char* given = std::getenv("ORVANE_ENVCORR");
    const std::string envcorr = given != nullptr ? given : ORVANE_ENVCORR;
    std::string python;
    for (const char* candidate : {"python3", "/usr/bin/python3"}) {
        const std::string probe = std::string(candidate) + " -c 'import numpy' 2>/dev/null";
        if (python.empty() && std::system(probe.c_str()) == 0) python = candidate;
    }
    if (python.empty() || std::system(("test -f '" + envcorr + "'").c_str()) != 0) {
        GTEST_SKIP() << "needs python3 with numpy and " << envcorr;
    }
    enginetest::SongBuilder b(4, 1, 64);
    b.Instrument(1, enginetest::Looped(enginetest::SineSample(64, 32.0, 24000), 0, 64));
    b.Instrument(2, enginetest::NoiseSample(3000, 11));
    b.Instrument(3, enginetest::Looped(enginetest::SquareSample(200, 12000, 25), 0, 200));
    const uint8_t notes[] = {37, 41, 44, 49, 37, 32, 44, 39};
    for (int row = 0; row < 64; row += 4) b.Set(0, row, 0, enginetest::C(notes[(row / 4) % 8], 1));
    for (int row = 0; row < 64; row += 8) b.Set(0, row + 2, 1, enginetest::C(25, 2));
    for (int row = 0; row < 64; row += 16) b.Set(0, row, 2, enginetest::C(30, 3, 0xA, 0x02));
    b.Orders({0});
    Song original = b.Build();

    AppState state;
    apptest::UseSong(state, original);
    ASSERT_TRUE(RenderIntoInstrument(state, bounce::Passage{}, 3)) << state.statusMessage;
    Song replay = *state.doc.song;
    for (PatternRow& row : replay.patterns[0].rows) row.cells.assign(4, Cell{});
    replay.patterns[0].rows[0].cells[0] = enginetest::C(enginetest::kC3, 4);

    TempDir dir;
    const std::string a = dir.File("bounced.wav");
    const std::string bPath = dir.File("pattern.wav");
    std::string error;
    ASSERT_TRUE(wavsample::ExportSongToWav(replay, 8, a, error)) << error;
    ASSERT_TRUE(wavsample::ExportSongToWav(original, 8, bPath, error)) << error;
    FILE* out = popen((python + " " + envcorr + " " + a + " " + bPath + " 7.5").c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    pclose(out);
    ASSERT_TRUE(read);
    const double score = std::atof(line);
    RecordProperty("envcorr", line);
    EXPECT_GE(score, 0.98) << line;
}

}  // namespace
