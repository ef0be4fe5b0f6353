// The loop, filter, level, drawing and tuning tools as pure functions, with
// known signals: what goes in, what must come out.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "formats/resample.h"
#include "song/sample_tools.h"
#include "support/song_builder.h"

namespace {

using namespace sampletools;
using Data = std::vector<int16_t>;

// 2π, used to find the steepest step a sine of a given period can take between two frames.
constexpr double kTwoPi = 6.283185307179586;
// The rate at which C-4 plays a sample at its pitch: room for a 6 kHz tone.
constexpr double kRate = 16574.27383177570;

// A sine at hz, given to the helper as its period in frames at kRate; 2000 Hz is about 8.29 frames
// per cycle.
Sample Tone(double hz, size_t frames = 16384, int16_t amp = 16000) {
    return enginetest::SineSample(frames, kRate / hz, amp);
}

// RMS of the frames past the filter's settling.
double Rms(const Data& data, size_t skip = 2048) {
    double sum = 0.0;
    for (size_t i = skip; i < data.size(); ++i) sum += static_cast<double>(data[i]) * data[i];
    // data must hold more than skip frames. The filtered tones here hold 16384.
    return std::sqrt(sum / static_cast<double>(data.size() - skip));
}

// Turns an amplitude ratio into decibels: half the RMS is about −6 dB.
double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

// Pitch difference from b to a in cents, 100 to a semitone; a ratio of 2 is 1200.
double Cents(double a, double b) { return 1200.0 * std::log2(a / b); }

TEST(SampleFilters, PassAndStopAsTheirOrderSays) {
    struct Case {
        const char* what;
        FilterKind kind;
        double cutoff;
        double high;
        double toneHz;
        double minDb;  // the gain in dB lies within [minDb, maxDb]
        double maxDb;
    };
    // A two-pole filter: 12 dB per octave past the cutoff, so a tone 1.58
    // octaves above a low-pass (6 kHz over 2 kHz) loses about 19 dB.
    const Case cases[] = {
        {"low-pass stops 6 kHz", FilterKind::kLowPass, 2000, 0, 6000, -60, -16},
        {"low-pass passes 300 Hz", FilterKind::kLowPass, 2000, 0, 300, -1, 1},
        {"high-pass stops 500 Hz", FilterKind::kHighPass, 2000, 0, 500, -60, -20},
        {"high-pass passes 6 kHz", FilterKind::kHighPass, 2000, 0, 6000, -1.5, 1.5},
        {"band-pass passes its middle", FilterKind::kBandPass, 1000, 3000, 1732, -4, 1},
        {"band-pass stops below", FilterKind::kBandPass, 1000, 3000, 200, -60, -24},
        {"band-pass stops above", FilterKind::kBandPass, 1000, 3000, 7000, -60, -12},
    };
    // Each tone is filtered with no resonance, and the ratio of output to input RMS, both taken
    // past settling, must fall within the case's window. The band-pass middle, 1732 Hz, is the
    // geometric mean of 1000 and 3000.
    for (const Case& c : cases) {
        const Sample in = Tone(c.toneHz);
        const std::optional<Result> out = Filter(in, c.kind, kRate, c.cutoff, c.high, kFlatResonance);
        ASSERT_TRUE(out.has_value()) << c.what;
        const double db = Decibels(Rms(out->data) / Rms(in.data));
        EXPECT_GE(db, c.minDb) << c.what;
        EXPECT_LE(db, c.maxDb) << c.what;
    }
}

TEST(SampleFilters, ResonanceRaisesTheCutoffAndBadCutoffsChangeNothing) {
    const Sample in = Tone(2000, 16384, 2000);  // room for the peak without clipping
    const double flat = Rms(Filter(in, FilterKind::kLowPass, kRate, 2000, 0, kFlatResonance)->data);
    // A resonance of 8, against kFlatResonance, must lift a tone at the cutoff by more than 12 dB.
    const double ringing = Rms(Filter(in, FilterKind::kLowPass, kRate, 2000, 0, 8.0)->data);
    EXPECT_GT(Decibels(ringing / flat), 12.0);
    // A cutoff must lie above 0 and below half the rate. Zero, a negative value, exactly half the
    // rate, the rate itself and NaN each give nullopt.
    for (double cutoff : {0.0, -5.0, kRate / 2, kRate, std::nan("")}) {
        EXPECT_FALSE(Filter(in, FilterKind::kLowPass, kRate, cutoff, 0, kFlatResonance)) << cutoff;
    }
    // A band-pass needs its low edge below its high edge, so 3000 over 1000 is refused.
    EXPECT_FALSE(Filter(in, FilterKind::kBandPass, kRate, 3000, 1000, kFlatResonance)) << "band upside down";
}

TEST(SampleFilters, ARangeIsFilteredAloneAndTheLoopStays) {
    Sample in = enginetest::Looped(Tone(6000, 4096), 100, 300);
    // The last argument limits the filter to frames 1000..1999. Frames before 1000 and from 2000
    // on must come through unchanged, and so must the loop at 100..300.
    const std::optional<Result> out = Filter(in, FilterKind::kLowPass, kRate, 1000, 0, kFlatResonance, {1000, 2000});
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(std::equal(in.data.begin(), in.data.begin() + 1000, out->data.begin()));
    EXPECT_TRUE(std::equal(in.data.begin() + 2000, in.data.end(), out->data.begin() + 2000));
    EXPECT_EQ(out->loopStart, 100u);
    EXPECT_EQ(out->loopEnd, 300u);
}

TEST(SampleLevelTools, DcOffsetAndBitDepth) {
    Sample offset = Tone(500, 8192, 8000);
    // Lifts the 8000-high tone by 3000; its peak of 11000 still fits in int16_t.
    for (int16_t& v : offset.data) v = static_cast<int16_t>(v + 3000);
    const std::optional<Result> centred = RemoveDcOffset(offset);
    ASSERT_TRUE(centred.has_value());
    double mean = 0.0;
    for (int16_t v : centred->data) mean += v;
    EXPECT_NEAR(mean / static_cast<double>(centred->data.size()), 0.0, 1.0);
    // A sample whose mean is already 0 gives nullopt rather than an unchanged copy.
    EXPECT_FALSE(RemoveDcOffset(enginetest::MakeSample({5, -5}))) << "already centred";

    struct Case {
        int bits;
        Data in;
        std::optional<Data> out;
    };
    // At 8 bits, values land on multiples of 256: 127 goes down to 0, 128 up to 256 and −129 to
    // −256. The extremes stay at 32767 and −32768 rather than stepping past them. At 1 bit these
    // inputs become 0 or an extreme. At 15 bits the even inputs are already exact, so nothing
    // changes, and 0 and 16 bits also give nullopt.
    const Case cases[] = {
        {8, {0, 127, 128, -129, 32767, -32768}, Data{0, 0, 256, -256, 32767, -32768}},
        {1, {100, -100, 20000, -20000}, Data{0, 0, 32767, -32768}},
        {15, {2, 4, -6}, std::nullopt},
        {0, {1, 2}, std::nullopt},
        {16, {1, 2}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Result> out = ReduceBits(enginetest::MakeSample(c.in), c.bits);
        ASSERT_EQ(out.has_value(), c.out.has_value()) << c.bits;
        if (out) EXPECT_EQ(out->data, *c.out) << c.bits;
    }
}

TEST(SampleLoopTools, ZeroCrossingsAreFound) {
    struct Case {
        const char* what;
        Data data;
        uint32_t frame;
        bool wholeWords;
        uint32_t expected;
    };
    // A frame holding 0 is itself the crossing. Otherwise, where two neighbours change sign, the
    // answer is whichever side is nearer zero: 100 beats −700, and −100 beats 700. With wholeWords
    // the answer must be even, so frame 2 is taken beside the change between 2 and 3. With two
    // crossings the nearer one wins, and with none the frame comes back as given.
    const Case cases[] = {
        {"a zero value", {500, 300, 0, -300}, 0, false, 2},
        {"the nearer side of a change of sign", {900, 800, 100, -700, -900}, 4, false, 2},
        {"the other side when it is nearer zero", {900, 800, 700, -100, -900}, 0, false, 3},
        {"whole words: an even frame beside the change", {900, 800, 700, -100, -900, -800}, 5, true, 2},
        {"the nearest of two", {-5, 5, 9, 9, 9, 9, 9, -5}, 6, false, 7},
        {"none: the frame itself", {100, 200, 300}, 1, false, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NearestZeroCrossing(c.data, c.frame, c.wholeWords), c.expected) << c.what;
    }
}

TEST(SampleLoopTools, ACrossfadedLoopIsContinuousAtTheLoopPoint) {
    // A loop of 10.75 periods jumps from the bottom of the wave to its middle.
    const double period = 40.0;
    Sample sine = enginetest::Looped(enginetest::SineSample(2000, period, 20000), 400, 830);
    // The steepest step of a sine with amplitude 20000 and period 40 is ceil(20000 × 2π / 40) =
    // 3142; the fixture's jump must exceed four of these.
    const int naturalStep = static_cast<int>(std::ceil(20000 * kTwoPi / period));
    // Compares the last frame inside the loop with the first, the two frames that meet each time
    // playback wraps.
    auto jump = [](const Data& d, uint32_t ls, uint32_t le) { return std::abs(d[le - 1] - d[ls]); };
    ASSERT_GT(jump(sine.data, 400, 830), 4 * naturalStep) << "the fixture must click";

    for (uint32_t frames : {1u, 64u, 200u, 5000u}) {
        const std::optional<Result> out = CrossfadeLoop(sine, frames);
        ASSERT_TRUE(out.has_value()) << frames;
        EXPECT_LE(jump(out->data, 400, 830), naturalStep) << frames;
        // The faded loop ends on the frame before the loop start, so wrapping from 829 to 400
        // continues as the sample did from 399 to 400.
        EXPECT_EQ(out->data[829], sine.data[399]) << frames << ": the last frame is the one before the loop start";
        // Only the 400 frames before the loop start can feed the fade, so a request of 5000 is cut
        // to 400. Frames before 830 − length must be untouched.
        const uint32_t length = std::min(frames, 400u);
        EXPECT_TRUE(std::equal(sine.data.begin(), sine.data.begin() + (830 - length), out->data.begin()))
            << frames << ": nothing before the fade changes";
    }
    // Equal power: halfway, the two sides are each at cos 45 degrees, so
    // alike frames add up to 1.41 times their value (a linear fade: 1).
    const std::optional<Result> flat =
        CrossfadeLoop(enginetest::Looped(enginetest::FlatSample(100, 10000), 40, 80), 20);
    ASSERT_TRUE(flat.has_value());
    // A fade of 20 covers frames 60..79, and frame 69 is the one taken as halfway: 10000 × 1.4142
    // = 14142.
    EXPECT_EQ(flat->data[69], 14142);
    // A loop starting at frame 0 leaves nothing to fade from. A disabled loop and a fade length of
    // 0 are refused as well.
    EXPECT_FALSE(CrossfadeLoop(enginetest::Looped(sine, 0, 420), 64)) << "nothing before the loop";
    Sample unlooped = sine;
    unlooped.loopEnabled = false;
    EXPECT_FALSE(CrossfadeLoop(unlooped, 64));
    EXPECT_FALSE(CrossfadeLoop(sine, 0));
}

TEST(SampleLoopTools, EditsThatRemoveTheLoopSaySoAndOthersMoveIt) {
    // The song's sample 10 had a loop at 15856..28962 cropped to 3354..13172.
    const Sample big = enginetest::Looped(enginetest::NoiseSample(30000, 7), 15856, 28962);
    struct Case {
        const char* what;
        std::optional<Result> result;
        bool removed;
        uint32_t start;
        uint32_t end;
    };
    // Crop {15000, 29000} holds the whole loop and shifts it back by 15000, to {856, 13962}. Crop
    // {20000, 29000} clamps the loop start to 20000, which becomes 0, and the end becomes 8962. A
    // crop wholly before the loop, or a cut over all of it, sets loopRemoved. Cutting 1000 frames
    // before the loop moves both points back by 1000.
    const Case cases[] = {
        {"crop before the loop", Crop(big, {3354, 13172}), true, 0, 0},
        {"crop around the loop", Crop(big, {15000, 29000}), false, 856, 13962},
        {"crop into the loop", Crop(big, {20000, 29000}), false, 0, 8962},
        {"cut the whole loop", Cut(big, {15000, 29000}), true, 0, 0},
        {"cut before the loop", Cut(big, {0, 1000}), false, 14856, 27962},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.result.has_value()) << c.what;
        EXPECT_EQ(c.result->loopRemoved, c.removed) << c.what;
        if (!c.removed) {
            EXPECT_EQ(c.result->loopStart, c.start) << c.what;
            EXPECT_EQ(c.result->loopEnd, c.end) << c.what;
        }
        Sample applied = big;
        Result copy = *c.result;
        // Applying a result must switch the loop off exactly when loopRemoved is set.
        Apply(applied, copy);
        EXPECT_EQ(applied.loopEnabled, !c.removed) << c.what;
    }
    Sample unlooped = big;
    unlooped.loopEnabled = false;
    // With the loop disabled, no removal is reported, even for the crop that removed the loop
    // above.
    EXPECT_FALSE(Crop(unlooped, {3354, 13172})->loopRemoved) << "no loop, nothing to remove";
}

TEST(SampleDrawing, ALineBetweenTwoPoints) {
    const Sample flat = enginetest::FlatSample(8, 0);
    struct Case {
        uint32_t from;
        int16_t fromValue;
        uint32_t to;
        int16_t toValue;
        std::optional<Data> out;
    };
    // The line includes both ends and gives the same frames whichever end comes first. A single
    // point sets one frame, and an end past frame 7 is cut off at the sample's end. Drawing 0 over
    // zeros changes nothing, so it gives nullopt.
    const Case cases[] = {
        {1, 100, 4, 400, Data{0, 100, 200, 300, 400, 0, 0, 0}},
        {4, 400, 1, 100, Data{0, 100, 200, 300, 400, 0, 0, 0}},
        {7, -32768, 7, -32768, Data{0, 0, 0, 0, 0, 0, 0, -32768}},
        {6, 1000, 20, 1000, Data{0, 0, 0, 0, 0, 0, 1000, 1000}},
        {2, 0, 5, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Result> out = DrawLine(flat, c.from, c.fromValue, c.to, c.toValue);
        ASSERT_EQ(out.has_value(), c.out.has_value()) << c.from << ".." << c.to;
        if (out) EXPECT_EQ(out->data, *c.out) << c.from << ".." << c.to;
    }
}

TEST(SampleTuning, PitchIsFoundWithinFiveCents) {
    struct Case {
        const char* what;
        Sample sample;
        double period;
    };
    // A rising sawtooth from −12000 to 12000 that restarts every period frames, where period need
    // not be a whole number.
    auto saw = [](size_t frames, double period) {
        Data d(frames);
        for (size_t i = 0; i < frames; ++i) {
            const double phase = std::fmod(static_cast<double>(i) / period, 1.0);
            d[i] = static_cast<int16_t>(std::lround((phase * 2.0 - 1.0) * 12000.0));
        }
        return enginetest::MakeSample(std::move(d));
    };
    // A one-cycle loop after an attack of noise: the loop is what sounds on.
    Sample chip = enginetest::NoiseSample(1000, 3);
    // One 32-frame sine cycle is appended after 1000 frames of noise and looped, so the loop holds
    // exactly one period of 32.
    const Sample cycle = enginetest::SineSample(32, 32.0, 20000);
    chip.data.insert(chip.data.end(), cycle.data.begin(), cycle.data.end());
    chip = enginetest::Looped(chip, 1000, 1032);
    const Case cases[] = {
        {"sine, C-3's A", enginetest::SineSample(8000, 18.834, 16000), 18.834},
        {"sine, low", enginetest::SineSample(8000, 150.7, 16000), 150.7},
        {"sine, high", enginetest::SineSample(8000, 4.5, 16000), 4.5},
        {"saw", saw(8000, 31.67), 31.67},
        {"square", enginetest::SquareSample(8000, 9000, 25), 50.0},
        {"a one-cycle loop", chip, 32.0},
    };
    // Each detected period must be within 5 cents of the true one, a ratio of about 1.003.
    for (const Case& c : cases) {
        const std::optional<double> period = DetectPeriodFrames(c.sample);
        ASSERT_TRUE(period.has_value()) << c.what;
        EXPECT_LT(std::abs(Cents(*period, c.period)), 5.0) << c.what << ": " << *period;
    }
    // Silence has no period, and three frames are too few to find one.
    EXPECT_FALSE(DetectPeriodFrames(enginetest::FlatSample(4000, 0))) << "silence";
    EXPECT_FALSE(DetectPeriodFrames(enginetest::MakeSample({1, 2, 3}))) << "too short";
}

TEST(SampleTuning, FinetuneBringsThePitchNearestToANote) {
    struct Case {
        double hz;
        int midiNote;
        double cents;
        int finetune;
    };
    // The cases bear out finetune steps of 12.5 cents. 30 cents sharp takes −2 steps and leaves
    // +5. 45 flat takes +4 steps: −45 + 50 = +5. 49 flat also takes +4 and leaves +1.
    const Case cases[] = {
        {440.0, 69, 0.0, 0},
        {440.0 * std::pow(2.0, 30.0 / 1200.0), 69, 30.0, -2},
        {440.0 * std::pow(2.0, -45.0 / 1200.0), 69, -45.0, 4},
        {261.6256, 60, 0.0, 0},
        // Past the finetune's reach upwards (it ends at +7 eighths).
        {440.0 * std::pow(2.0, -49.0 / 1200.0), 69, -49.0, 4},
    };
    for (const Case& c : cases) {
        const Tuning t = TuningForPitch(c.hz);
        EXPECT_EQ(t.midiNote, c.midiNote) << c.hz;
        EXPECT_NEAR(t.cents, c.cents, 0.01) << c.hz;
        EXPECT_EQ(t.finetune, c.finetune) << c.hz;
        // Whatever the pitch, the cents left after finetune stay within half a step, 6.25.
        EXPECT_LE(std::abs(t.centsAfter), 6.25 + 1e-9) << c.hz;
    }
}

TEST(SampleResample, ASineKeepsItsPitchAndTheLoopGoesWithIt) {
    const Sample sine = enginetest::Looped(enginetest::SineSample(6000, 30.0, 16000), 1200, 2400);
    // Each ratio scales the length, so 6000 frames at 0.37 give about 2220. The loop points are
    // rounded the same way: 1200 × 0.37 = 444.
    for (double ratio : {2.0, 0.5, 1.5, 0.37}) {
        std::string error;
        const std::optional<Result> out = resample::ResampleSample(sine, ratio, error);
        ASSERT_TRUE(out.has_value()) << ratio << ": " << error;
        EXPECT_EQ(out->data.size() % 2, 0u);
        EXPECT_NEAR(static_cast<double>(out->data.size()), 6000.0 * ratio, 2.0) << ratio;
        EXPECT_EQ(out->loopStart, static_cast<uint32_t>(std::lround(1200 * ratio))) << ratio;
        EXPECT_EQ(out->loopEnd, static_cast<uint32_t>(std::lround(2400 * ratio))) << ratio;
        Sample resampled = enginetest::MakeSample(out->data);
        const std::optional<double> period = DetectPeriodFrames(resampled);
        ASSERT_TRUE(period.has_value()) << ratio;
        // The period in frames scales with the ratio as well, so a period of 30 at ratio 2 becomes
        // 60.
        EXPECT_LT(std::abs(Cents(*period, 30.0 * ratio)), 5.0) << ratio << ": " << *period;
    }
    std::string error;
    // A ratio of 1 changes nothing: it gives nullopt and leaves the error empty, unlike the bad
    // ratios below.
    EXPECT_FALSE(resample::ResampleSample(sine, 1.0, error));
    EXPECT_TRUE(error.empty());
    for (double bad : {0.0, -1.0, std::nan("")}) {
        EXPECT_FALSE(resample::ResampleSample(sine, bad, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    // 6000 × 30 = 180000 frames, and the message must carry the figure 131070.
    EXPECT_FALSE(resample::ResampleSample(sine, 30.0, error)) << "longer than a sample holds";
    EXPECT_NE(error.find("131070"), std::string::npos) << error;
    // Notes 49 and 37 are 12 apart, one octave, so the ratio is 2; the same note on both sides
    // gives 1.
    EXPECT_DOUBLE_EQ(resample::RatioForNote(49, 37), 2.0) << "C-4 plays at twice the rate of C-3";
    EXPECT_DOUBLE_EQ(resample::RatioForNote(37, 37), 1.0);
}

}  // namespace
