// The mixer of TrackerEngine: one voice's frames, panning, headroom, the
// limiter, mute and solo, meters, the filter and the preview voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "engine/replay_engine.h"
#include "support/song_builder.h"
#include "support/true_peak.h"

namespace {

using namespace enginetest;
double StepFor(int period) { return 7093789.2 / (2.0 * period) / 44100; }

struct Output {
    std::vector<int16_t> left, right;
    int maxLeft() const { return *std::max_element(left.begin(), left.end()); }
    int minLeft() const { return *std::min_element(left.begin(), left.end()); }
    int maxRight() const { return *std::max_element(right.begin(), right.end()); }
    int minRight() const { return *std::min_element(right.begin(), right.end()); }
};

Output Render(TrackerEngine& e, uint64_t frames, bool previewOnly = false) {
    std::vector<int16_t> out(2 * frames);
    e.RenderAudio(out.data(), frames, previewOnly);
    Output o;
    for (uint64_t f = 0; f < frames; ++f) {
        o.left.push_back(out[2 * f]);
        o.right.push_back(out[2 * f + 1]);
    }
    return o;
}

// The output in step with the song: every render comes Limiter::kLatency
// frames late (the limiter's look-ahead); those first frames are left out.
Output Heard(TrackerEngine& e, uint64_t frames, bool previewOnly = false) {
    Output o = Render(e, frames + Limiter::kLatency, previewOnly);
    o.left.erase(o.left.begin(), o.left.begin() + Limiter::kLatency);
    o.right.erase(o.right.begin(), o.right.begin() + Limiter::kLatency);
    return o;
}

// A song whose channels in `playing` start a note of instrument 1 on row 0.
Song Playing(int channels, std::vector<int> playing, Sample s, uint8_t note = kC2) {
    SongBuilder b(channels);
    b.Instrument(1, std::move(s));
    for (int c : playing) b.Set(0, 0, c, C(note, 1));
    return b.Build();
}

Sample Dc(int16_t value) { return Looped(FlatSample(1000, value), 0, 1000); }

// ---------------------------------------------------------------------------
// One voice

struct VoiceFixture {
    Sample sample;
    Voice v;
    explicit VoiceFixture(Sample s) : sample(std::move(s)) {
        v.sample = &sample;
        v.active = true;
        v.step = 0.25;
    }
    // One frame at pan 0.5; returns left + right (the voice's value).
    float Frame() {
        float l = 0, r = 0;
        Mixer::MixVoiceInto(v, 0.5f, l, r);
        return l + r;
    }
};

TEST(EngineMixVoice, InterpolatesAndWrapsWithTheOvershoot) {
    VoiceFixture f(Looped(RampSample(300, 100), 100, 200));
    f.v.position = 199.9;
    // s0 = data[199] = 19900, s1 = data[100] (the loop start) = 10000.
    const float a = 19900 / 32768.0f, b = 10000 / 32768.0f;
    EXPECT_EQ(f.Frame(), static_cast<float>(a + (b - a) * (199.9 - 199)));
    EXPECT_NEAR(f.v.position, 100.15, 1e-9);
    f.v.step = 250.0;  // more than a whole loop: 350.15 -> 100 + fmod(150.15, 100)
    f.Frame();
    EXPECT_NEAR(f.v.position, 150.15, 1e-9);
    EXPECT_TRUE(f.v.active);
}

TEST(EngineMixVoice, VolumeAndPan) {
    VoiceFixture f(FlatSample(100, 16384));
    f.v.volume = 32;
    float l = 0, r = 0;
    Mixer::MixVoiceInto(f.v, 0.2f, l, r);
    EXPECT_FLOAT_EQ(l, 0.8f * 0.25f);
    EXPECT_FLOAT_EQ(r, 0.2f * 0.25f);
    Mixer::MixVoiceInto(f.v, 0.2f, l, r);  // adds
    EXPECT_FLOAT_EQ(l, 2 * 0.8f * 0.25f);
}

TEST(EngineMixVoice, OneFrameSample) {
    VoiceFixture f(MakeSample({8192}));
    f.v.step = 0.4;
    EXPECT_EQ(f.Frame(), 0.25f);  // s1 falls back to s0
    EXPECT_EQ(f.Frame(), 0.25f);
    EXPECT_EQ(f.Frame(), 0.25f);  // position reaches 1.2: stops
    EXPECT_FALSE(f.v.active);
    EXPECT_EQ(f.Frame(), 0.0f);

    VoiceFixture g(Looped(MakeSample({8192}), 0, 1));
    g.v.step = 0.4;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(g.Frame(), 0.25f);
    EXPECT_TRUE(g.v.active);
    EXPECT_LT(g.v.position, 1.0);
}

TEST(EngineMixVoice, OneShotSampleStopsAfterItsLastFrame) {
    VoiceFixture f(RampSample(10, 1000));
    f.v.step = 1.0;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(f.Frame(), i * 1000 / 32768.0f) << i;
    EXPECT_FALSE(f.v.active);
    EXPECT_EQ(f.v.position, 10.0);
    EXPECT_EQ(f.Frame(), 0.0f);
    EXPECT_EQ(f.v.position, 10.0);
}

TEST(EngineMixVoice, LoopEndBeyondTheDataStopsAtTheDataEnd) {
    VoiceFixture f(Looped(RampSample(300, 100), 200, 450));
    f.v.position = 298.0;
    f.v.step = 1.0;
    EXPECT_EQ(f.Frame(), static_cast<float>(29800 / 32768.0f));
    // Index 299: the next index 300 is before the loop end but past the data.
    EXPECT_EQ(f.Frame(), static_cast<float>(29900 / 32768.0f));
    EXPECT_TRUE(f.v.active);
    EXPECT_EQ(f.Frame(), 0.0f);  // index 300 is past the data
    EXPECT_FALSE(f.v.active);
}

TEST(EngineMixVoice, SilentVoicesAreLeftAlone) {
    Sample empty;
    const Sample full = FlatSample(10, 1000);
    struct Case {
        const char* name;
        const Sample* sample;
        bool active;
        double step;
    };
    for (const Case& c : {Case{"inactive", &full, false, 0.5}, Case{"no sample", nullptr, true, 0.5},
                          Case{"empty sample", &empty, true, 0.5}, Case{"step 0", &full, true, 0.0},
                          Case{"negative step", &full, true, -1.0}}) {
        VoiceFixture f(FlatSample(1, 0));
        f.v.sample = c.sample;
        f.v.active = c.active;
        f.v.step = c.step;
        f.v.position = 3.0;
        EXPECT_EQ(f.Frame(), 0.0f) << c.name;
        EXPECT_EQ(f.v.position, 3.0) << c.name;
        EXPECT_EQ(f.v.active, c.active) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Panning, headroom, clipping

TEST(EngineMixChunk, DefaultPanningWithSeparation) {
    const Song song = Playing(4, {0}, Looped(SquareSample(1000, 32767, 50), 0, 1000));
    TrackerEngine e(song, 44100);
    const Output o = Render(e, 8000);
    // 0.8 and 0.2 of the voice, times the 4-channel headroom 0.5.
    EXPECT_NEAR(o.maxLeft() / 32767.0, 0.4, 0.001);
    EXPECT_NEAR(o.maxRight() / 32767.0, 0.1, 0.001);
    EXPECT_NEAR(o.minLeft() / 32767.0, -0.4, 0.001);
    EXPECT_NEAR(e.Snapshot().masterLevel, 0.8f * 0.5f * 32767 / 32768, 1e-5);
}

TEST(EngineMixChunk, LeftRightRightLeft) {
    for (int channel = 0; channel < 8; ++channel) {
        const Song song = Playing(8, {channel}, Dc(16384));
        TrackerEngine e(song, 44100);
        const Output o = Render(e, 100);
        const bool left = channel % 4 == 0 || channel % 4 == 3;
        // 0.5 * 0.8 (or 0.2) * the 8-channel headroom
        const float g = HeadroomGain(8);
        EXPECT_EQ(o.left[50], static_cast<int>(32767 * (0.5f * (left ? 0.8f : 0.2f) * g))) << channel;
        EXPECT_EQ(o.right[50], static_cast<int>(32767 * (0.5f * (left ? 0.2f : 0.8f) * g))) << channel;
        EXPECT_FLOAT_EQ(e.ChannelLevel(channel), 0.4f) << channel;
    }
}

TEST(EngineMixChunk, SeparationAndPanOverride) {
    struct Case {
        float separation;
        uint8_t pan8xx;  // 0 = no 8xx
        float left, right;
    };
    for (const Case c : {Case{0.0f, 0, 0.5f, 0.5f}, Case{1.0f, 0, 1.0f, 0.0f}, Case{0.6f, 0, 0.8f, 0.2f},
                         Case{0.6f, 0xFF, 0.0f, 1.0f}, Case{1.0f, 0x80, 1 - 128 / 255.0f, 128 / 255.0f}}) {
        SongBuilder b(2);
        b.Instrument(1, Dc(16384));
        b.Set(0, 0, 0, C(kC2, 1, c.pan8xx ? 8 : 0, c.pan8xx));
        const Song song = b.Build();
        TrackerEngine e(song, 44100);
        e.SetStereoSeparation(c.separation);
        const Output o = Heard(e, 10);
        const float g = HeadroomGain(2);
        EXPECT_EQ(o.left[5], static_cast<int>(32767 * (c.left * 0.5f * g))) << c.separation << " " << int(c.pan8xx);
        EXPECT_EQ(o.right[5], static_cast<int>(32767 * (c.right * 0.5f * g))) << c.separation << " " << int(c.pan8xx);
    }
}

TEST(EngineMixChunk, HeadroomGainByChannelCount) {
    struct Case {
        int channels;
        double gain;
    };
    for (const Case c : {Case{1, 1.0}, Case{2, 0.7071}, Case{4, 0.5}, Case{6, 0.4082}, Case{8, 0.3536}, Case{16, 0.25},
                         Case{32, 0.1768}}) {
        const Song song = Playing(c.channels, {0}, Dc(16384));
        TrackerEngine e(song, 44100);
        e.SetStereoSeparation(0.0f);
        Render(e, 10);
        EXPECT_NEAR(e.Snapshot().masterLevel / 0.25f, c.gain, 1e-4) << c.channels;
    }
}

// Every channel at full volume in phase: at the default settings the headroom
// alone keeps the output below full scale.
TEST(EngineMixChunk, FullVoicesStayBelowFullScaleByDefault) {
    for (const int channels : {1, 2, 4, 6, 8, 16}) {
        std::vector<int> all;
        for (int k = 0; k < channels; ++k) all.push_back(k);
        const Song song = Playing(channels, all, Looped(SquareSample(400, 32767, 7), 0, 400));
        for (const SoundModeName& m : kSoundModeNames) {
            TrackerEngine e(song, 44100);
            e.SetSoundMode(m.mode);
            const Output o = Render(e, 20000);
            EXPECT_LT(std::max({o.maxLeft(), o.maxRight(), -o.minLeft(), -o.minRight()}), 32767)
                << channels << " channels, " << m.id;
        }
    }
}

// In the clean mode a volume change slides over a few milliseconds, but a
// note starts at its own volume (faded in over a couple of milliseconds at
// most where it starts on a step): on a new engine, after a note that
// ended, and after switching modes it is heard at once as in the linear
// mode.
TEST(EngineMixChunk, CleanModeStartsANoteAtItsOwnVolume) {
    SongBuilder b(4);
    b.Instrument(1, Dc(16384));
    b.Instrument(2, FlatSample(200, 16384));
    b.Set(0, 0, 0, C(kC2, 2));          // a one-shot note that ends
    b.Set(0, 4, 0, C(kC2, 1, 0xC, 8));  // then a quiet note on the same channel
    const Song song = b.Build();
    constexpr uint64_t kFadeIn = Limiter::kLatency + kMaxStartRampFrames;
    auto heard = [&](bool switchFromLinear, SoundMode mode) {
        TrackerEngine e(song, 44100);
        if (switchFromLinear) Render(e, 100);
        e.SetSoundMode(mode);
        // Row 4 starts 4 rows of 6 ticks of 882 frames in.
        const uint64_t start = 4 * 6 * 882;
        Render(e, start - (switchFromLinear ? 100 : 0) + kFadeIn);
        const Output o = Render(e, 100);
        return o.maxLeft();
    };
    for (const bool switched : {false, true}) {
        EXPECT_EQ(heard(switched, SoundMode::kClean), heard(switched, SoundMode::kLinear)) << switched;
    }
    // On a new engine the first note too.
    Song q = Playing(4, {0}, Dc(16384));
    q.patterns[0].rows[0].cells[0] = C(kC2, 1, 0xC, 8);
    TrackerEngine clean(q, 44100), linear(q, 44100);
    clean.SetSoundMode(SoundMode::kClean);
    EXPECT_EQ(Render(clean, 100 + kFadeIn).maxLeft(), Render(linear, 100 + kFadeIn).maxLeft());
}

// The clean mode declicks where one sound replaces another: a new note over
// a sounding one, a retrigger, an offset, a note cut, a note at volume 0
// and the volume back, a sample swap at the end of a loop, a one-shot that
// ends. At each the largest step from one frame to the next stays within 3
// times the largest step of the steady tone (in the linear mode, as the
// hardware does, they are many times that).
TEST(EngineMixChunk, CleanModeDeclicksWhereSoundsAreReplaced) {
    // A 130 Hz tone at C-2 whose samples all start and end away from zero.
    constexpr int16_t kAmp = 24000;
    auto tone = [&](size_t frames, double phase) {
        Sample s = SineSample(frames, 64.0, kAmp);
        for (size_t i = 0; i < frames; ++i) {
            s.data[i] = static_cast<int16_t>(kAmp * std::cos(2.0 * 3.14159265358979 * (i / 64.0 + phase)));
        }
        return s;
    };
    SongBuilder b(4);
    b.Instrument(1, Looped(tone(4096, 0.0), 0, 1024));
    b.Instrument(2, Looped(tone(640, 0.4), 0, 640));
    b.Instrument(3, tone(1000, 0.1));
    struct Event {
        int row;
        Cell cell;
        const char* name;
    };
    const Event events[] = {
        {0, C(kC2, 1), nullptr},
        {1, C(kC2, 1, 9, 0x01), "a new note over a sounding one"},
        {2, C(0, 0, 0xE, 0x93), "a retrigger"},
        {3, C(kC2, 1, 9, 0x08), "an offset"},
        {4, C(0, 0, 0xE, 0xC3), "a note cut"},
        {5, C(kC2, 1, 0xC, 0x00), "a note at volume 0"},
        {6, C(0, 0, 0xC, 0x40), "the volume back"},
        {7, C(0, 2), "a swap at the end of the loop"},
        {9, C(kC2, 3), "a one-shot over a loop"},
        {11, C(0), "the one-shot's end"},  // 1000 frames at C-2: two rows
    };
    for (const Event& e : events) b.Set(0, e.row, 0, e.cell);
    const Song song = b.Build();
    constexpr size_t kRowFrames = 6 * 882;
    auto render = [&](SoundMode mode) {
        TrackerEngine e(song, 44100);
        e.SetSoundMode(mode);
        e.SetStereoSeparation(1.0f);  // channel 0 alone on the left
        return Heard(e, 13 * kRowFrames).left;
    };
    // The largest step into the frames from `from` to `to`.
    auto largestStep = [](const std::vector<int16_t>& x, size_t from, size_t to) {
        int most = 0;
        for (size_t f = from; f < to; ++f) most = std::max(most, std::abs(x[f] - x[f - 1]));
        return most;
    };
    for (const SoundMode mode : {SoundMode::kClean, SoundMode::kLinear}) {
        const std::vector<int16_t> out = render(mode);
        // The steady tone in the middle of the first row.
        const int normal = largestStep(out, 1000, 5000);
        ASSERT_GT(normal, 100);
        int worstRatioTimes10 = 0;
        for (const Event& e : events) {
            if (e.name == nullptr) continue;
            const size_t from = static_cast<size_t>(e.row) * kRowFrames;
            const int step = largestStep(out, from, from + kRowFrames);
            if (mode == SoundMode::kClean) EXPECT_LE(step, 3 * normal) << e.name;
            worstRatioTimes10 = std::max(worstRatioTimes10, 10 * step / normal);
        }
        if (mode == SoundMode::kLinear) EXPECT_GT(worstRatioTimes10, 30) << "the linear mode keeps its clicks";
    }
}

// Below its ceiling the limiter changes nothing; above it the output keeps
// to -1 dB true peak instead of clipping, and the meter shows it working.
TEST(EngineMixChunk, LimiterHoldsLoudMixesAtItsCeiling) {
    const int ceiling = static_cast<int>(32767 * Limiter::kCeiling);
    struct Case {
        int16_t value;
        float master;
        int expected;  // hard left, once the limiter has settled
    };
    for (const Case c : {Case{28000, 1.0f, 27999}, Case{32767, 1.0f, ceiling}, Case{-32768, 1.0f, -ceiling},
                         Case{16384, 1.5f, 24575}, Case{32767, 1.5f, ceiling}, Case{-32768, 1.5f, -ceiling}}) {
        const Song song = Playing(1, {0}, Dc(c.value));
        TrackerEngine e(song, 44100);
        e.SetStereoSeparation(1.0f);  // channel 0 hard left
        e.SetMasterVolume(c.master);
        // Long enough for the gain to come back after the note's start
        // (a step from silence overshoots between the samples).
        const Output o = Heard(e, 44100);
        EXPECT_NEAR(o.left[44000], c.expected, 1) << c.value << " x " << c.master;
        EXPECT_EQ(o.right[44000], 0);
        const bool limits = std::fabs(c.value / 32768.0f * c.master) > Limiter::kCeiling;
        EXPECT_EQ(e.Snapshot().limiterGain < 1.0f, limits) << c.value << " x " << c.master;
    }
    // A loud mix: held at the ceiling, and the meter reads the mix before it.
    const Song song = Playing(4, {0, 1, 2, 3}, Looped(SquareSample(400, 32767, 7), 0, 400));
    TrackerEngine e(song, 44100);
    e.SetMasterVolume(1.5f);
    e.SetStereoSeparation(0.0f);
    const Output o = Render(e, 20000);
    EXPECT_LE(o.maxLeft(), ceiling);
    EXPECT_GE(o.minLeft(), -ceiling);
    EXPECT_GT(o.maxLeft(), ceiling * 0.95);
    EXPECT_GT(e.Snapshot().masterLevel, 1.0f);  // measured before the limiter
    EXPECT_GE(e.Snapshot().masterTruePeak, e.Snapshot().masterLevel);
    EXPECT_LT(e.Snapshot().limiterGain, 1.0f);
    // Quiet again, the limiter lets go within a second.
    e.SetMasterVolume(0.5f);
    Render(e, 44100);
    EXPECT_EQ(e.Snapshot().limiterGain, 1.0f);
}

// The limiter on its own, frame by frame: what stays below its ceiling comes
// out as it went in, only late; what would go beyond it, between the
// samples too, comes out at or below -1 dB true peak, the gain coming down
// before the loud part arrives.
TEST(EngineLimiter, HoldsTheTruePeakAndLeavesQuietSoundAlone) {
    struct Case {
        const char* name;
        std::function<float(size_t)> signal;  // the left side; the right is its half
        bool limits;
    };
    // A tone at a quarter of the output rate sampled 45 degrees off its
    // crests peaks 3 dB above its samples.
    auto quarterRate = [](float amplitude) {
        return [amplitude](size_t f) { return (f / 2) % 2 == 0 ? amplitude : -amplitude; };
    };
    const Case cases[] = {
        {"quiet tone", quarterRate(0.5f), false},
        {"tone whose samples stay below, not its waveform", quarterRate(0.8f), true},
        {"click after silence", [](size_t f) { return f == 3000 ? 1.4f : 0.0f; }, true},
        {"loud burst", [](size_t f) { return f >= 2000 && f < 2400 ? std::sin(0.3f * f) * 2.0f : 0.0f; }, true},
        {"square at full scale", [](size_t f) { return (f / 50) % 2 == 0 ? 1.0f : -1.0f; }, true},
    };
    constexpr size_t kFrames = 6000;
    for (const Case& c : cases) {
        Limiter limiter(44100);
        std::vector<double> in(kFrames), outLeft(kFrames), outRight(kFrames);
        float lowest = 1.0f;
        for (size_t f = 0; f < kFrames; ++f) {
            float l = c.signal(f);
            float r = l / 2;
            in[f] = l;
            limiter.Frame(l, r);
            lowest = std::min(lowest, limiter.Gain());
            outLeft[f] = l;
            outRight[f] = r;
        }
        EXPECT_EQ(lowest < 1.0f, c.limits) << c.name;
        EXPECT_LE(std::max(truepeak::OfChannel(outLeft), truepeak::OfChannel(outRight)), Limiter::kTruePeakCeiling)
            << c.name;
        for (size_t f = Limiter::kLatency; f < kFrames; ++f) {
            const double went = in[f - Limiter::kLatency];
            if (!c.limits) {
                ASSERT_EQ(outLeft[f], went) << c.name << " at " << f;
            } else {
                // Scaled, never turned over or made louder.
                ASSERT_LE(std::fabs(outLeft[f]), std::fabs(went) + 1e-7) << c.name << " at " << f;
                ASSERT_GE(outLeft[f] * went, 0.0) << c.name << " at " << f;
            }
        }
    }
    // The click: the frames just before it are already held down, and
    // the click itself comes out at the ceiling.
    Limiter limiter(44100);
    std::vector<float> gains(4000);
    for (size_t f = 0; f < gains.size(); ++f) {
        float l = f == 3000 ? 1.4f : 0.0f;
        float r = 0.0f;
        limiter.Frame(l, r);
        gains[f] = limiter.Gain();
        if (f == 3000 + Limiter::kLatency) EXPECT_NEAR(l, Limiter::kCeiling, 1e-6);
    }
    EXPECT_EQ(gains[3000 + Limiter::kLatency - Limiter::kAttackFrames - 2], 1.0f);
    EXPECT_LT(gains[3000 + Limiter::kLatency - Limiter::kAttackFrames / 2], 1.0f);
}

// The master meter reads the true peak: on a steady high tone (where the
// waveform goes well above its samples) each chunk's reading is the true
// peak of the output measured.
TEST(EngineMixChunk, MasterMeterReadsTheTruePeak) {
    Sample tone = FlatSample(4000, 0);
    for (size_t i = 0; i < tone.data.size(); ++i) tone.data[i] = (i / 2) % 2 == 0 ? 16000 : -16000;
    const Song song = Playing(1, {0}, Looped(std::move(tone), 0, 4000), kC3 + 11);
    TrackerEngine e(song, 44100);
    e.SetStereoSeparation(1.0f);
    const Output o = Render(e, 4000);
    const PlaybackSnapshot s = e.Snapshot();
    EXPECT_GT(s.masterTruePeak, s.masterLevel);
    // Measured once the note's start has passed.
    std::vector<double> left(o.left.begin() + 2000, o.left.end());
    for (double& v : left) v /= 32768.0;
    EXPECT_NEAR(s.masterTruePeak, truepeak::OfChannel(left), 0.01);
}

// ---------------------------------------------------------------------------
// Mute, solo, meters

TEST(EngineMixChunk, MuteAndSolo) {
    struct Case {
        const char* name;
        std::vector<int> muted;
        std::vector<int> soloed;
        std::vector<int> heard;
    };
    const Case cases[] = {
        {"none", {}, {}, {0, 1, 2, 3}},    {"mute 1", {1}, {}, {0, 2, 3}},
        {"solo 2", {}, {2}, {2}},          {"solo ignores mutes", {2, 3}, {2}, {2}},
        {"two solos", {}, {0, 3}, {0, 3}}, {"all muted", {0, 1, 2, 3}, {}, {}},
    };
    // Channel k plays a DC of (k + 1) * 2048; centred, so each side gets half.
    SongBuilder b(4);
    for (int k = 0; k < 4; ++k) {
        b.Instrument(k + 1, Dc(static_cast<int16_t>((k + 1) * 2048)));
        b.Set(0, 0, k, C(kC2, static_cast<uint8_t>(k + 1)));
    }
    const Song song = b.Build();
    for (const Case& c : cases) {
        TrackerEngine e(song, 44100);
        e.SetStereoSeparation(0.0f);
        for (int k : c.muted) e.SetChannelMuted(k, true);
        for (int k : c.soloed) e.SetChannelSolo(k, true);
        const Output o = Render(e, 100);
        float sum = 0;
        for (int k : c.heard) sum += 0.5f * ((k + 1) * 2048 / 32768.0f);
        EXPECT_EQ(o.left[50], static_cast<int>(32767 * (sum * HeadroomGain(4)))) << c.name;
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(e.ChannelLevel(k), 0.5f * ((k + 1) * 2048 / 32768.0f)) << c.name << " meter " << k;
        }
    }
}

TEST(EngineMixChunk, MutedChannelKeepsPlaying) {
    const Song song = Playing(4, {0}, Looped(NoiseSample(5000, 1), 0, 5000));
    TrackerEngine a(song, 44100);
    TrackerEngine b(song, 44100);
    b.SetChannelMuted(0, true);
    Render(a, 5000);
    const Output o = Render(b, 5000);
    EXPECT_EQ(a.InspectVoice(0).position, b.InspectVoice(0).position);
    EXPECT_EQ(a.ChannelLevel(0), b.ChannelLevel(0));
    EXPECT_EQ(o.maxLeft(), 0);
    EXPECT_EQ(b.Snapshot().masterLevel, 0.0f);
    b.SetChannelMuted(0, false);
    // Once the silence has passed the limiter's look-ahead.
    const Output heardA = Render(a, 1000);
    const Output heardB = Render(b, 1000);
    EXPECT_TRUE(std::equal(heardA.left.begin() + Limiter::kLatency, heardA.left.end(),
                           heardB.left.begin() + Limiter::kLatency));
}

TEST(EngineMixChunk, MetersCoverSixteenChannels) {
    std::vector<int> all;
    for (int k = 0; k < 20; ++k) all.push_back(k);
    const Song song = Playing(20, all, Dc(16384));
    TrackerEngine e(song, 44100);
    Render(e, 100);
    for (int k = 0; k < 16; ++k) EXPECT_GT(e.ChannelLevel(k), 0.0f) << k;
    EXPECT_EQ(e.ChannelLevel(16), 0.0f);
    EXPECT_EQ(e.ChannelLevel(19), 0.0f);
    EXPECT_GT(e.Snapshot().masterLevel, 0.0f);

    std::vector<int16_t> out(2);
    e.RenderAudio(out.data(), 0, true);  // a chunk of no frames
    for (int k = 0; k < 16; ++k) EXPECT_EQ(e.ChannelLevel(k), 0.0f) << k;
    EXPECT_EQ(e.Snapshot().masterLevel, 0.0f);
}

TEST(EngineMixChunk, MetersDescribeTheLastChunk) {
    // Channel 0 stops (note-off) on row 1; after a chunk of row 1 its meter is 0.
    SongBuilder b(4);
    b.Instrument(1, Dc(16384));
    b.Set(0, 0, 0, C(kC2, 1));
    b.Set(0, 1, 0, C(kNoteOff));
    const Song song = b.Build();
    TrackerEngine e(song, 44100);
    Render(e, 882 * 6 - 10);
    EXPECT_GT(e.ChannelLevel(0), 0.0f);
    Render(e, 20);  // the last chunk lies in row 1
    EXPECT_EQ(e.ChannelLevel(0), 0.0f);
    EXPECT_EQ(e.Snapshot().masterLevel, 0.0f);
}

// ---------------------------------------------------------------------------
// Filter

TEST(EngineFilter, Coefficient) {
    const Song song = SongBuilder(4).Build();
    TrackerEngine e(song, 44100);
    EXPECT_NEAR(e.InspectMixer().FilterAlpha(), 0.41602f, 1e-5f);
    e.SetFilterCutoffHz(1000.0f);
    EXPECT_EQ(e.FilterCutoffHz(), 1000.0f);
    const float dt = 1.0f / 44100.0f;
    EXPECT_EQ(e.InspectMixer().FilterAlpha(), dt / (1.0f / (6.2831855f * 1000.0f) + dt));
    EXPECT_FALSE(e.InspectSequencer().State().filterEnabled);

    // The filter's memory is kept.
    SongBuilder b(1);
    b.Instrument(1, Dc(16384));
    b.Set(0, 0, 0, C(kC2, 1, 0xE, 0x00));
    const Song filtered = b.Build();
    TrackerEngine f(filtered, 44100);
    Render(f, 10);
    const float left = f.InspectMixer().FilterStateLeft();
    EXPECT_GT(left, 0.0f);
    f.SetFilterCutoffHz(1000.0f);
    EXPECT_EQ(f.InspectMixer().FilterStateLeft(), left);
}

TEST(EngineFilter, SmoothsTheMixWhenOn) {
    SongBuilder b(1);
    b.Instrument(1, Dc(16384));
    b.Set(0, 0, 0, C(kC2, 1, 0xE, 0x00));
    const Song song = b.Build();
    TrackerEngine e(song, 44100);
    e.SetStereoSeparation(0.0f);
    const Output o = Heard(e, 3);
    // Step from 0 to 0.25 per side: y1 = 0.25 * alpha, y2 = y1 + (0.25 - y1) * alpha.
    const float a = e.InspectMixer().FilterAlpha();
    const float y1 = 0.0f + (0.25f - 0.0f) * a;
    const float y2 = y1 + (0.25f - y1) * a;
    EXPECT_EQ(o.left[0], static_cast<int>(32767 * y1));
    EXPECT_EQ(o.left[1], static_cast<int>(32767 * y2));
    EXPECT_EQ(o.right[1], o.left[1]);
}

// ---------------------------------------------------------------------------
// Preview voice

TEST(EnginePreview, PreviewOnlyLeavesTheSongAlone) {
    const Song song = Playing(4, {0, 1}, Looped(NoiseSample(5000, 3), 0, 5000));
    TrackerEngine e(song, 44100);
    Render(e, 1000);
    const Voice before = e.InspectVoice(0);
    const Transport& t = e.InspectSequencer().State();
    const int order = t.order, row = t.row, tick = t.tick, left = t.framesLeftInTick;
    const Sample preview = Dc(16384);
    e.PreviewNote(&preview, kC3, 0, 32);
    const Output o = Render(e, 5000, true);
    EXPECT_EQ(t.order, order);
    EXPECT_EQ(t.row, row);
    EXPECT_EQ(t.tick, tick);
    EXPECT_EQ(t.framesLeftInTick, left);
    EXPECT_EQ(e.InspectVoice(0).position, before.position);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(e.ChannelLevel(k), 0.0f);
    // Centred, at 32/64, times the 4-channel headroom.
    const int expected = static_cast<int>(32767 * (1.0f * (0.5f * 0.25f) * HeadroomGain(4)));
    EXPECT_EQ(o.left[100], expected);
    EXPECT_EQ(o.right[100], expected);
    EXPECT_GT(e.Snapshot().masterLevel, 0.0f);
}

TEST(EnginePreview, PlaysOnceOrLoops) {
    const Song song = SongBuilder(4).Build();
    TrackerEngine e(song, 44100);
    const Sample once = FlatSample(100, 16384);
    e.PreviewNote(&once, kC3, 0, 64);  // step ~0.188: 100 frames last ~532 output frames
    EXPECT_EQ(e.InspectPreview().step, StepFor(428));
    EXPECT_EQ(e.InspectPreview().volume, 64);
    const Output o = Render(e, 800, true);
    EXPECT_NE(o.left[500], 0);
    EXPECT_EQ(o.left[600], 0);
    EXPECT_FALSE(e.InspectPreview().active);

    const Sample looped = Looped(FlatSample(100, 16384), 50, 100);
    e.PreviewNote(&looped, kC3, -3, 64);
    EXPECT_EQ(e.InspectPreview().step, StepFor(437));
    EXPECT_EQ(Render(e, 4000, true).left[3999], o.left[500]);
    EXPECT_TRUE(e.InspectPreview().active);
    e.StopPreview();
    EXPECT_EQ(Heard(e, 10, true).left[5], 0);
}

TEST(EnginePreview, EmptySampleChangesNothing) {
    const Song song = SongBuilder(4).Build();
    TrackerEngine e(song, 44100);
    const Sample s = Dc(1000);
    e.PreviewNote(&s, kC3, 0, 40);
    Render(e, 10, true);
    const Voice before = e.InspectPreview();
    const Sample empty;
    e.PreviewNote(&empty, kC2, 0, 64);
    e.PreviewNote(nullptr, kC2, 0, 64);
    EXPECT_EQ(e.InspectPreview().sample, before.sample);
    EXPECT_EQ(e.InspectPreview().position, before.position);
    EXPECT_EQ(e.InspectPreview().step, before.step);
    EXPECT_EQ(e.InspectPreview().volume, before.volume);
    EXPECT_TRUE(e.InspectPreview().active);
}

TEST(EnginePreview, NoteZeroIsSilent) {
    const Song song = SongBuilder(4).Build();
    TrackerEngine e(song, 44100);
    const Sample s = Dc(1000);
    e.PreviewNote(&s, 0, 0, 64);
    EXPECT_TRUE(e.InspectPreview().active);
    EXPECT_EQ(e.InspectPreview().step, 0.0);
    EXPECT_EQ(Render(e, 10, true).left[5], 0);
}

// ---------------------------------------------------------------------------
// Rendering in pieces

TEST(EngineRender, SplitRendersEqualOneRender) {
    const Song song = RandomSong(6, 2, 99, true);
    const Sample preview = Looped(NoiseSample(4000, 5), 100, 4000);
    for (bool withPreview : {false, true}) {
        TrackerEngine a(song, 44100);
        TrackerEngine b(song, 44100);
        if (withPreview) {
            a.PreviewNote(&preview, 50, 2, 60);
            b.PreviewNote(&preview, 50, 2, 60);
        }
        for (int round = 0; round < 40; ++round) {
            std::vector<int16_t> one(2 * 1100), two(2 * 1100);
            a.RenderAudio(one.data(), 1100, false);
            b.RenderAudio(two.data(), 100, false);
            b.RenderAudio(two.data() + 200, 1000, false);
            ASSERT_EQ(one, two) << "round " << round;
        }
        EXPECT_EQ(a.Snapshot().row, b.Snapshot().row);
    }
}

}  // namespace
