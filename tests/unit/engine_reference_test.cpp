// The block mixer of TrackerEngine against a plain frame-by-frame mixer
// written here from the rules: per frame, each channel in ascending order
// mixed into its own vl/vr, metered, added when audible; the preview voice;
// the filter; master volume and headroom gain; the limiter; symmetric 16-bit
// conversion. Every sound mode's vector kernels against its plain ones.
// The reference drives a second sequencer itself and must produce the same
// bits, levels and voice states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/replay_engine.h"
#include "formats/mod_loader.h"
#include "song/amiga_periods.h"
#include "support/corpus.h"
#include "support/song_builder.h"

namespace {

using namespace enginetest;
// ---------------------------------------------------------------------------
// The reference mixer.

constexpr int kRate = 44100;

// Produces one output frame of a voice and advances it: it interpolates linearly between the
// sample value at the integer position and the next one, scales by volume, splits the result by
// pan into left and right, and then moves the position by one step. Past the end, the voice wraps
// into its loop, stops, or takes up a pending swap. An inactive voice, a missing or empty sample,
// or a step of zero or less adds nothing and leaves the voice exactly as it was.
void RefMixVoice(Voice& v, float pan, float& left, float& right) {
    if (!v.active || v.sample == nullptr || v.sample->data.empty() || v.step <= 0) return;
    const Sample& s = *v.sample;
    const size_t count = s.data.size();
    // Truncation gives the integer frame, and the rest becomes the interpolation fraction;
    // positions here are never negative.
    const size_t i = static_cast<size_t>(v.position);
    // A position at or past the data stops the voice without output, for example a loop lying
    // wholly beyond the data.
    if (i >= count) {
        v.active = false;
        return;
    }
    const double frac = v.position - static_cast<double>(i);
    const int16_t s0 = s.data[i];
    // A loop counts only when it is enabled and its start is below its end; its end may lie past
    // the data.
    const bool loops = s.loopEnabled && s.loopStart < s.loopEnd;
    size_t j = i + 1;
    // The interpolation partner wraps at the loop end: with a loop of 100..200 and i = 199, j
    // becomes 100.
    if (loops && j >= s.loopEnd) j = s.loopStart;
    // When the partner lies past the data (a one-shot's last frame, or a loop end beyond the
    // data), s0 is repeated, so the frame is flat.
    const int16_t s1 = j < count ? s.data[j] : s0;
    const float a = s0 / 32768.0f;
    const float b = s1 / 32768.0f;
    // Example: s0 = 16384, s1 = 0 and frac 0.25 give a = 0.5, b = 0 and x = 0.375; the blend is
    // done in double and then narrowed to float.
    float x = static_cast<float>(a + (b - a) * frac);
    // Volume runs from 0 to 64, so 64 passes the value unchanged and 32 halves it.
    x *= v.volume / 64.0f;
    // Pan 0 sends everything left and pan 1 everything right; the two parts always add up to x.
    left += (1 - pan) * x;
    right += pan * x;
    v.position += v.step;
    // The end and the overshoot are taken before any wrapping, so the overshoot says how far the
    // step went past this pass's end; it is negative while still inside.
    const double end = loops ? static_cast<double>(s.loopEnd) : static_cast<double>(count);
    const double overshoot = v.position - end;
    if (loops) {
        if (v.position >= s.loopEnd) {
            // fmod copes with steps longer than the loop: for a loop of 10..12 and position 15.5,
            // the new position is 10 + fmod(3.5, 2) = 11.5.
            v.position = s.loopStart + std::fmod(v.position - s.loopEnd, static_cast<double>(s.loopEnd - s.loopStart));
        }
    } else if (v.position >= static_cast<double>(count)) {
        // A one-shot stops once its position reaches the sample's length; a swap below can still
        // revive it.
        v.active = false;
    }
    // At the end of the pass a pending swap goes on in the new sample's loop;
    // a one-shot after a loop plays once from its start; else silence.
    if (v.swapPending && overshoot >= 0) {
        // The swap is taken only on the frame whose step crosses the end, and it clears itself, so
        // it happens at most once.
        const Sample* next = v.swapTo;
        v.swapPending = false;
        v.swapTo = nullptr;
        // A new loop must also start inside the new sample's data before the voice goes on in it.
        const bool nextLoops = next != nullptr && next->loopEnabled && next->loopStart < next->loopEnd &&
                               next->loopStart < next->data.size();
        if (nextLoops) {
            v.sample = next;
            v.active = true;
            // The overshoot carries into the new loop: an overshoot of 3.5 into a loop of 0..2
            // gives position 1.5.
            v.position = next->loopStart + std::fmod(overshoot, static_cast<double>(next->loopEnd - next->loopStart));
        } else if (next != nullptr && loops && overshoot < static_cast<double>(next->data.size())) {
            v.sample = next;
            v.active = true;
            v.position = overshoot;
        } else {
            v.active = false;
        }
    }
}

// The mixer's settings and memory, kept here for the reference.
struct RefMixer {
    // The mute and solo flags are sized to the channel count; the setters use at(), so an index
    // out of range throws std::out_of_range instead of writing.
    explicit RefMixer(size_t channels) : muted(channels, false), solo(channels, false) {}
    float masterVolume = 1.0f;
    // With 0.6, RefPan puts the two sides at 0.2 and 0.8.
    float separation = 0.6f;
    // A one-pole coefficient of the form dt / (c + dt), with dt one frame at kRate and c = 1 /
    // (6.2831855 · 5000): about 2.268e-5 / 5.451e-5 ≈ 0.416.
    float filterAlpha = (1.0f / kRate) / (1.0f / (6.2831855f * 5000.0f) + 1.0f / kRate);
    // The filter memory persists across chunks and is compared bit for bit with the fast mixer's
    // filter state.
    float filterLeft = 0.0f;
    float filterRight = 0.0f;
    std::vector<bool> muted;
    std::vector<bool> solo;
    // Only the first 16 channels have meters; higher channels are mixed but not metered.
    float levels[16] = {};
    float masterLevel = 0.0f;
    // The limiter keeps its state across chunks, just as the engine's does, so both see one
    // continuous signal.
    Limiter limiter{kRate};

    void SetChannelMuted(int k, bool on) { muted.at(static_cast<size_t>(k)) = on; }
    void SetChannelSolo(int k, bool on) { solo.at(static_cast<size_t>(k)) = on; }
};

// An 8xx pan override wins. Otherwise channels follow an L/R/R/L pattern by k % 4: channels 0 and
// 3 go left at 0.5 − separation/2, and 1 and 2 go right. A separation of 0 centres every channel
// that has no override.
float RefPan(const RefMixer& m, const Voice& v, size_t k) {
    if (v.panOverride) return v.pan;
    return (k % 4 == 0 || k % 4 == 3) ? 0.5f - m.separation / 2 : 0.5f + m.separation / 2;
}

int16_t RefPcm(float x) {
    if (x > 1.0f) return 32767;
    if (x < -1.0f) return -32767;
    return static_cast<int16_t>(std::trunc(32767.0f * x));
}

// Mixes frame by frame in a fixed order, so float rounding matches a mixer that keeps the same
// order. Each channel in ascending order goes into its own vl/vr, is metered, and is added if
// audible. Then come the preview, the filter, master volume times headroom gain, the master peak,
// the limiter and the conversion.
void RefMixChunk(RefMixer& e, std::vector<Voice>& channels, Voice& preview, bool filterEnabled, int16_t* out,
                 uint64_t frames, bool previewOnly) {
    const size_t n = channels.size();
    // The headroom gain depends only on the channel count, so it is taken once per chunk.
    const float g = HeadroomGain(n);
    bool anySolo = false;
    // If any solo flag is set, only soloed channels are heard and mute flags are ignored.
    for (bool s : e.solo) anySolo = anySolo || s;
    float levels[16] = {};
    float peak = 0;
    for (uint64_t f = 0; f < frames; ++f) {
        float L = 0, R = 0;
        // In preview-only mode the channel voices neither play nor advance, so the song's voices
        // stay where they are.
        if (!previewOnly) {
            for (size_t k = 0; k < n; ++k) {
                float vl = 0, vr = 0;
                // Muted and unsoloed channels are still mixed, advanced and metered; only their
                // sum into the output is skipped.
                RefMixVoice(channels[k], RefPan(e, channels[k], k), vl, vr);
                if (k < 16) levels[k] = std::max({levels[k], std::fabs(vl), std::fabs(vr)});
                const bool audible = anySolo ? e.solo[k] : !e.muted[k];
                if (audible) {
                    L += vl;
                    R += vr;
                }
            }
        }
        // The preview sits at the centre after the mute/solo check, so it is never muted and has
        // no meter, but it does reach the filter and the master peak.
        RefMixVoice(preview, 0.5f, L, R);
        if (filterEnabled) {
            e.filterLeft += (L - e.filterLeft) * e.filterAlpha;
            e.filterRight += (R - e.filterRight) * e.filterAlpha;
            L = e.filterLeft;
            R = e.filterRight;
        }
        // Master volume and headroom gain are applied after the filter; moving the filter after
        // them would change the bits.
        float outL = e.masterVolume * L * g;
        float outR = e.masterVolume * R * g;
        // The master peak is taken before the limiter's Frame call, so it shows the level going
        // into limiting.
        peak = std::max({peak, std::fabs(outL), std::fabs(outR)});
        e.limiter.Frame(outL, outR);
        out[2 * f] = RefPcm(outL);
        out[2 * f + 1] = RefPcm(outR);
    }
    // The meters hold the peaks of this call only, because the local array starts at zero; a call
    // of zero frames clears them.
    for (int k = 0; k < 16; ++k) e.levels[k] = levels[k];
    e.masterLevel = peak;
}

// The reference engine: the sequencer on its own voices, mixed by the
// reference mixer, rendered tick by tick.
struct RefEngine {
    // A song with no channels still gets one voice. The seq member is declared after voices, so
    // the vector already exists when the sequencer is built on it, and the mixer is sized to
    // match.
    explicit RefEngine(const Song& song)
        : voices(song.numChannels == 0 ? 1 : song.numChannels), seq(song, kRate, voices), mixer(voices.size()) {}
    std::vector<Voice> voices;
    Voice preview;
    Sequencer seq;
    RefMixer mixer;

    void SetChannelMuted(int k, bool on) { mixer.SetChannelMuted(k, on); }
    void SetChannelSolo(int k, bool on) { mixer.SetChannelSolo(k, on); }
    void SetMasterVolume(float v) { mixer.masterVolume = v; }
    void SetStereoSeparation(float s) { mixer.separation = s; }
    // Restarts the preview at position 0 with the step derived from the note's period: period 428
    // gives 7093789.2 / 856 / 44100 ≈ 0.1879. A period of 0 or less gives step 0, which
    // RefMixVoice treats as silent.
    void PreviewNote(const Sample* s, uint8_t note, int8_t finetune, uint8_t volume) {
        preview.sample = s;
        preview.position = 0.0;
        preview.active = true;
        preview.volume = volume;
        const int period = amiga::NoteToPeriod(note, finetune);
        preview.step = period > 0 ? 7093789.2 / (2.0 * period) / kRate : 0.0;
    }
    // Only the flag is cleared; the sample and position are kept.
    void StopPreview() { preview.active = false; }

    void Render(int16_t* out, uint64_t frames, bool previewOnly) {
        const bool filter = seq.State().filterEnabled;
        // A preview-only render does not touch the sequencer, so the song neither advances nor
        // changes its filter.
        if (previewOnly) {
            RefMixChunk(mixer, voices, preview, filter, out, frames, true);
            return;
        }
        while (frames > 0) {
            // The next tick is processed only when more frames are wanted, so a render that ends
            // exactly on a tick boundary leaves that tick for the next call, whatever the call
            // sizes.
            if (seq.FramesLeftInTick() <= 0) seq.AdvanceTick();
            // A chunk never crosses a tick boundary. With 300 frames left in the tick and 1000
            // requested, it mixes 300. The max with 1 makes sure each pass makes progress.
            const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(std::max(seq.FramesLeftInTick(), 1)), frames);
            // The filter flag is read again for each chunk, because a tick's effects can switch
            // it.
            RefMixChunk(mixer, voices, preview, seq.State().filterEnabled, out, n, false);
            out += 2 * n;
            frames -= n;
            // Frames are consumed only after they are mixed, so the next pass sees the tick's true
            // remaining frames.
            seq.ConsumeFrames(static_cast<int>(n));
        }
    }
};

// ---------------------------------------------------------------------------
// Comparison harness.

// Index of the first differing value, or -1.
long FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    // Indexes interleaved values, so the frame is d / 2 and the side is d % 2; b must be at least
    // as long as a.
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return static_cast<long>(i);
    }
    return -1;
}

// Positions are compared as bits through memcmp, so 0.0 and −0.0 differ; step uses ==. Volume and
// pan are not compared.
bool SameVoice(const Voice& a, const Voice& b) {
    return a.sample == b.sample && std::memcmp(&a.position, &b.position, sizeof a.position) == 0 && a.step == b.step &&
           a.active == b.active;
}

// Both engines are built from the same song and driven with the same calls, so any difference
// comes from the mixing path.
struct Pair {
    TrackerEngine fast;
    RefEngine ref;
    Pair(const Song& song) : fast(song, kRate), ref(song) {}

    // The generic callables work on both engines because TrackerEngine and RefEngine share these
    // method names.
    template <class F>
    void Both(F f) {
        f(fast);
        f(ref);
    }

    // Renders `total` frames in calls of the given sizes (cycled) and checks
    // every call's output, the meters and the voices.
    void Compare(uint64_t total, std::vector<uint64_t> sizes, bool previewOnly = false, const std::string& what = "") {
        std::vector<int16_t> a, b;
        uint64_t done = 0;
        size_t call = 0;
        while (done < total) {
            // Call sizes cycle through the list; the last call is cut to what is left.
            const uint64_t n = std::min(sizes[call % sizes.size()], total - done);
            // The two buffers start with different fill values, so a frame that either side fails
            // to write shows up as a difference.
            a.assign(2 * n, 0x5555);
            b.assign(2 * n, 0x2222);
            fast.RenderAudio(a.data(), n, previewOnly);
            ref.Render(b.data(), n, previewOnly);
            const long d = FirstDifference(a, b);
            ASSERT_EQ(d, -1) << what << ": frame " << (done + static_cast<uint64_t>(d) / 2) << " side " << d % 2
                             << " fast " << a[static_cast<size_t>(d)] << " ref " << b[static_cast<size_t>(d)];
            for (int k = 0; k < 16; ++k) {
                // Meters are compared with exact float equality, so the fast mixer must do the
                // same operations in the same order.
                ASSERT_EQ(fast.ChannelLevel(k), ref.mixer.levels[k]) << what << ": level " << k << " at " << done;
            }
            const Mixer& mixer = fast.InspectMixer();
            ASSERT_EQ(mixer.MasterLevel(), ref.mixer.masterLevel) << what << " at " << done;
            ASSERT_EQ(mixer.FilterStateLeft(), ref.mixer.filterLeft) << what;
            ASSERT_EQ(mixer.FilterStateRight(), ref.mixer.filterRight) << what;
            // Only the engine's channel count of voices is compared, against the same indices of
            // the reference voices.
            for (int k = 0; k < fast.ChannelCount(); ++k) {
                ASSERT_TRUE(SameVoice(fast.InspectVoice(k), ref.voices[static_cast<size_t>(k)]))
                    << what << ": voice " << k << " at " << done;
            }
            ASSERT_TRUE(SameVoice(fast.InspectPreview(), ref.preview)) << what;
            // The sequencer's position is checked after every call, so drift in tick timing shows
            // up at once, not only in the audio.
            const Transport& t = fast.InspectSequencer().State();
            ASSERT_EQ(t.order, ref.seq.State().order);
            ASSERT_EQ(t.row, ref.seq.State().row);
            ASSERT_EQ(t.tick, ref.seq.State().tick);
            done += n;
            ++call;
        }
    }
};

// Every comparison runs with the 128-bit, the 256-bit and the 512-bit mixer
// code.
class EngineReference : public ::testing::TestWithParam<VectorCode> {
protected:
    // Skips a case whose vector width the processor lacks. It then restricts the kernel choice to
    // exactly the requested width and asserts that the engine reports that choice, so each case
    // truly runs its own code.
    void SetUp() override {
        const VectorCode code = GetParam();
        if (code >= VectorCode::k256 && !mixkernel::WideAvailable()) GTEST_SKIP() << "no AVX on this processor";
        if (code == VectorCode::k512 && !mixkernel::WidestAvailable()) GTEST_SKIP() << "no AVX-512 on this processor";
        mixkernel::AllowWide(code >= VectorCode::k256);
        mixkernel::AllowWidest(code == VectorCode::k512);
        ASSERT_EQ(mixkernel::Choice(), code);
    }
    // Both permissions are restored so that later tests get the widest available code again.
    void TearDown() override {
        mixkernel::AllowWide(true);
        mixkernel::AllowWidest(true);
    }
};

// Gives each parameter a readable name in the test output.
INSTANTIATE_TEST_SUITE_P(Kernels, EngineReference,
                         ::testing::Values(VectorCode::k128, VectorCode::k256, VectorCode::k512),
                         [](const ::testing::TestParamInfo<VectorCode>& info) {
                             return info.param == VectorCode::k512   ? "Widest"
                                    : info.param == VectorCode::k256 ? "Wide"
                                                                     : "Narrow";
                         });

// The sizes include calls of 1, 3 and 7 frames and ones larger than the mixer's 1024-frame block;
// one full cycle is 6915 frames.
const std::vector<uint64_t> kCallSizes = {512, 1, 7, 882, 1000, 3, 4410, 100};

// One channel playing one note of a sample; returns a song with the note on
// channel 0 row 0 and the given effect.
Song OneNote(Sample s, uint8_t note, uint8_t effect = 0, uint8_t param = 0, int channels = 4) {
    SongBuilder b(channels);
    b.Instrument(1, std::move(s));
    b.Set(0, 0, 0, C(note, 1, effect, param));
    return b.Build();
}

struct Fixture {
    const char* name;
    Song song;
};

// The list holds five pitches times eight sample shapes, five single effect cases, three
// hand-built songs and five random songs: 53 in all.
std::vector<Fixture> Fixtures() {
    std::vector<Fixture> f;
    // Looping with fractional overshoot at several pitches, up to steps longer
    // than the loop itself.
    for (uint8_t note : {uint8_t{1}, kC2, kC3, uint8_t{60}, uint8_t{96}}) {
        f.push_back({"loop 100..200", OneNote(Looped(NoiseSample(300, note), 100, 200), note)});
        f.push_back({"loop of 2 frames", OneNote(Looped(SquareSample(40, 30000, 1), 10, 12), note)});
        f.push_back({"loop of 1 frame", OneNote(Looped(RampSample(50, 600), 49, 50), note)});
        f.push_back({"sample end", OneNote(NoiseSample(500, 7), note)});
        f.push_back({"one frame", OneNote(MakeSample({-32768}), note)});
        f.push_back({"one frame looped", OneNote(Looped(MakeSample({12345}), 0, 1), note)});
        // A loop end of 450 on 300 frames of data makes the interpolation partner repeat the last
        // value; a loop of 400..450 lies wholly past the data.
        f.push_back({"loop end past the data", OneNote(Looped(NoiseSample(300, 9), 200, 450), note)});
        f.push_back({"loop beyond the data", OneNote(Looped(NoiseSample(300, 9), 400, 450), note)});
    }
    f.push_back({"offset past the loop end", OneNote(Looped(NoiseSample(2000, 3), 100, 300), kC3, 9, 4)});
    f.push_back({"offset inside the data", OneNote(NoiseSample(2000, 3), kC3, 9, 7)});
    f.push_back({"vibrato", OneNote(Looped(NoiseSample(900, 4), 0, 900), kC3, 4, 0x8F)});
    f.push_back({"slide up to period 1", OneNote(Looped(NoiseSample(900, 5), 0, 900), 80, 1, 0xFF)});
    f.push_back({"retrigger", OneNote(NoiseSample(900, 6), kC2, 0xE, 0x91)});
    {
        // 8xx panning and filter on, five channels.
        SongBuilder b(5);
        b.Instrument(1, Looped(SquareSample(100, 32767, 13), 0, 100));
        b.Instrument(2, Looped(NoiseSample(777, 2), 3, 777));
        // Each channel has its own 8xx pan: parameters 0, 60, 120, 180 and 240.
        for (int c = 0; c < 5; ++c)
            b.Set(0, 0, c, C(static_cast<uint8_t>(30 + 5 * c), c % 2 + 1, 8, static_cast<uint8_t>(c * 60)));
        // The filter setting is switched at row 1 and again at row 20, so both filter paths and
        // the carried filter memory are compared.
        b.Set(0, 1, 2, C(0, 0, 0xE, 0x00));
        b.Set(0, 20, 3, C(0, 0, 0xE, 0x01));
        f.push_back({"panning and filter", b.Build()});
    }
    {
        // Many channels: 20, past the 16 meters.
        SongBuilder b(20);
        b.Instrument(1, Looped(NoiseSample(1500, 11), 500, 1500));
        b.Instrument(2, Looped(SineSample(1000, 50, 30000), 0, 1000));
        for (int c = 0; c < 20; ++c)
            b.Set(0, c % 4, c, C(static_cast<uint8_t>(20 + 3 * c), c % 2 + 1, 0xC, static_cast<uint8_t>(64 - c)));
        f.push_back({"20 channels", b.Build()});
    }
    {
        // Instrument numbers without notes: swaps at loop ends and sample ends.
        SongBuilder b(4);
        b.Instrument(1, Looped(NoiseSample(500, 21), 100, 357));
        b.Instrument(2, NoiseSample(700, 22));
        b.Instrument(3, Looped(NoiseSample(900, 23), 450, 451));
        b.Instrument(4, Looped(SineSample(300, 17.5, 30000), 0, 300));
        // Instruments alternate as 1 + (c % 2) · 3: channels 0 and 2 get 1, and channels 1 and 3
        // get 4.
        for (int c = 0; c < 4; ++c) b.Set(0, 0, c, C(static_cast<uint8_t>(40 + 9 * c), 1 + c % 2 * 3));
        for (int r = 1; r < 64; ++r) {
            for (int c = 0; c < 4; ++c) {
                // Instrument-only cells name 1 to 5. Instrument 5 is given no sample here, so
                // swaps to an empty slot are covered as well.
                if ((r + c) % 3 == 0) b.Set(0, r, c, C(0, static_cast<uint8_t>(1 + (r + 2 * c) % 5)));
                if ((r + c) % 11 == 0) b.Set(0, r, c, C(static_cast<uint8_t>(30 + r % 40), 4));
            }
        }
        f.push_back({"sample swaps", b.Build()});
    }
    f.push_back({"random 4 channels", RandomSong(4, 3, 1, true)});
    f.push_back({"random 8 channels", RandomSong(8, 3, 2, true)});
    f.push_back({"random 6 channels", RandomSong(6, 2, 3, false)});
    f.push_back({"random 3 channels", RandomSong(3, 2, 4, true)});
    f.push_back({"random 1 channel", RandomSong(1, 2, 5, false)});
    return f;
}

// Each fixture renders three seconds. An ASSERT inside Compare leaves only Compare, so the loop
// stops itself after the first fatal failure.
TEST_P(EngineReference, FixturesRenderTheSameBits) {
    for (const Fixture& fx : Fixtures()) {
        Pair p(fx.song);
        p.Compare(44100 * 3, kCallSizes, false, fx.name);
        if (HasFatalFailure()) return;
    }
}

// Channels 1 and 6 are muted and master volume 1.5 pushes the mix into clipping. Soloing 6 and 3
// then shows solo overriding channel 6's mute. Clearing the solos brings the mutes back while
// separation 0 centres the channels.
TEST_P(EngineReference, MuteSoloAndClipping) {
    const Song song = RandomSong(8, 2, 21, false);
    Pair p(song);
    p.Both([](auto& e) {
        e.SetChannelMuted(1, true);
        e.SetChannelMuted(6, true);
        e.SetMasterVolume(1.5f);
    });
    p.Compare(44100, kCallSizes, false, "muted");
    p.Both([](auto& e) {
        e.SetChannelSolo(6, true);
        e.SetChannelSolo(3, true);
    });
    p.Compare(44100, kCallSizes, false, "solo");
    p.Both([](auto& e) {
        e.SetStereoSeparation(0.0f);
        e.SetMasterVolume(0.37f);
        e.SetChannelSolo(6, false);
        e.SetChannelSolo(3, false);
    });
    p.Compare(44100, kCallSizes, false, "centred");
}

// Full-scale squares and a flat −32768, at master 1.5 with the filter on, drive the output past
// ±1, so both the limiter and the clamp are exercised.
TEST_P(EngineReference, LoudMixIsLimitedTheSameWay) {
    SongBuilder b(4);
    b.Instrument(1, Looped(SquareSample(200, 32767, 50), 0, 200));
    b.Instrument(2, Looped(FlatSample(100, -32768), 0, 100));
    for (int c = 0; c < 4; ++c) b.Set(0, 0, c, C(static_cast<uint8_t>(37 + c), c % 2 + 1));
    b.Set(0, 0, 3, C(37, 1, 0xE, 0x00));  // filter on
    const Song song = b.Build();
    Pair p(song);
    p.Both([](auto& e) { e.SetMasterVolume(1.5f); });
    p.Compare(44100, kCallSizes, false, "limiting");
}

// The preview plays alone with the song held still, then over the song, then in one long paused
// call, then stopped.
TEST_P(EngineReference, PreviewVoiceWithAndWithoutTheSong) {
    const Song song = RandomSong(4, 2, 31, false);
    // Both samples are declared before the pair, so they outlive the engines whose voices point at
    // them.
    const Sample once = NoiseSample(20000, 77);
    const Sample looped = Looped(NoiseSample(3000, 78), 1000, 2500);
    Pair p(song);
    p.Both([&](auto& e) { e.PreviewNote(&once, 40, 3, 50); });
    p.Compare(30000, kCallSizes, true, "preview only");
    p.Both([&](auto& e) { e.PreviewNote(&looped, 61, -5, 64); });
    p.Compare(44100, kCallSizes, false, "preview over the song");
    p.Compare(10000, {10000}, true, "paused");
    p.Both([&](auto& e) { e.StopPreview(); });
    p.Compare(1000, {300}, true, "stopped");
}

// Voices in awkward states: positions at binade edges and loop ends, steps
// that are tiny, huge, exact fractions or exactly halfway between two
// representable increments, loops past the data.
std::vector<Sample> AwkwardSamples() {
    // The short, looped and oversized samples (more than 65535 frames), and loops reaching past
    // the data, feed the random voice states.
    return {
        MakeSample({12000}),
        Looped(MakeSample({-32768, 32767}), 0, 2),
        NoiseSample(3, 1),
        NoiseSample(100, 2),
        Looped(NoiseSample(100, 3), 37, 99),
        Looped(NoiseSample(100, 4), 60, 140),   // loop end past the data
        Looped(NoiseSample(100, 5), 120, 140),  // loop past the data
        Looped(NoiseSample(70000, 6), 65530, 69999),
        NoiseSample(131070, 7),
        Looped(NoiseSample(5000, 8), 4999, 5000),
    };
}

// Draws from the generator in a fixed order, so one seed reproduces the same voices. The voice
// points into samples, which must outlive it.
Voice RandomVoice(std::mt19937& rng, const std::vector<Sample>& samples) {
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    Voice v;
    const Sample& s = samples[static_cast<size_t>(pick(static_cast<int>(samples.size())))];
    v.sample = &s;
    // One voice in eight starts inactive.
    v.active = pick(8) != 0;
    const double size = static_cast<double>(s.data.size());
    switch (pick(6)) {
        case 0: v.position = 0.0; break;
        case 1: v.position = uniform(0.0, size + 2.0); break;
        case 2: {
            // Positions land at a power of two from 2^−3 to 2^14, either exactly or up to 1e-6 to
            // either side.
            const double edge = std::ldexp(1.0, pick(18) - 3);
            v.position = edge + uniform(-1e-6, 1e-6) * pick(2);
            break;
        }
        // This uses the loop end even when the sample does not loop; a negative result is raised
        // to 0 below.
        case 3: v.position = s.loopEnd - uniform(0.0, 3.0); break;
        case 4: v.position = std::nextafter(size - 1.0, 0.0); break;
        default: v.position = uniform(0.0, 1e-5); break;
    }
    if (v.position < 0) v.position = 0;
    switch (pick(7)) {
        // A period-derived step for periods 1 to 5000, with the same formula as PreviewNote.
        case 0: v.step = 7093789.2 / (2.0 * (1 + pick(5000))) / 44100; break;
        // Steps that are exact powers of two, from 1 down to 2^−39.
        case 1: v.step = std::ldexp(1.0, -(pick(40))); break;
        // An odd numerator over 2^37 to 2^40 gives steps whose lowest bit is set.
        case 2: v.step = std::ldexp(static_cast<double>(2 * pick(1 << 20) + 1), -37 - pick(4)); break;
        case 3: v.step = uniform(0.0, 90.0); break;
        // Step 0 is included, so the voice is skipped without being advanced.
        case 4: v.step = 1e-9 * pick(3); break;
        // A period step plus 2^−37, just off a representable increment.
        case 5: v.step = 7093789.2 / (2.0 * (100 + pick(1000))) / 44100 + std::ldexp(1.0, -37); break;
        default: v.step = 0.25 * pick(9); break;
    }
    // Volume is drawn from the full range 0 to 64, and pan from 0 to 1 in steps of 1/255.
    v.volume = static_cast<uint8_t>(pick(65));
    v.panOverride = pick(3) == 0;
    v.pan = static_cast<float>(pick(256) / 255.0);
    return v;
}

// Voices set up directly with awkward states: positions at binade edges and
// loop ends, steps that are tiny, huge, exact fractions or exactly halfway
// between two representable increments, loops past the data.
TEST_P(EngineReference, RandomVoiceStatesMatchFrameByFrame) {
    std::mt19937 rng(12345);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };

    const std::vector<Sample> samples = AwkwardSamples();
    // Twenty channels exceed the 16 meters, so unmetered channels are covered too.
    const size_t channels = 20;
    Mixer fast(kRate, channels);
    RefMixer ref(channels);
    // Each side keeps its own copies, because mixing changes the voices it is given.
    std::vector<Voice> fastVoices(channels), refVoices(channels);
    Voice fastPreview, refPreview;
    for (int round = 0; round < 300; ++round) {
        for (size_t k = 0; k < channels; ++k) {
            const Voice v = RandomVoice(rng, samples);
            fastVoices[k] = v;
            refVoices[k] = v;
            const bool mute = pick(5) == 0, solo = pick(12) == 0;
            fast.SetChannelMuted(static_cast<int>(k), mute);
            ref.SetChannelMuted(static_cast<int>(k), mute);
            fast.SetChannelSolo(static_cast<int>(k), solo);
            ref.SetChannelSolo(static_cast<int>(k), solo);
        }
        // The preview voice is replaced in about a third of the rounds; otherwise it carries on
        // from the last one.
        if (pick(3) == 0) {
            const Sample& s = samples[static_cast<size_t>(pick(static_cast<int>(samples.size())))];
            const uint8_t note = static_cast<uint8_t>(pick(98));
            const int8_t finetune = static_cast<int8_t>(pick(16) - 8);
            Voice v;
            v.sample = &s;
            v.active = true;
            v.volume = static_cast<uint8_t>(pick(65));
            SetVoicePeriod(v, amiga::NoteToPeriod(note, finetune), kRate);
            fastPreview = v;
            refPreview = v;
        }
        const float master = static_cast<float>(uniform(0.0, 1.5));
        const float separation = static_cast<float>(uniform(0.0, 1.0));
        const bool filter = pick(3) == 0;
        fast.SetMasterVolume(master);
        fast.SetStereoSeparation(separation);
        ref.masterVolume = master;
        ref.separation = separation;
        for (int chunk = 0; chunk < 4; ++chunk) {
            // The first chunk runs up to 3000 frames; the later ones, up to 40, go on with the
            // same voices and mixer memory.
            const uint64_t n = 1 + static_cast<uint64_t>(pick(chunk == 0 ? 3000 : 40));
            const bool previewOnly = pick(6) == 0;
            std::vector<int16_t> a(2 * n), bb(2 * n);
            fast.Mix(a.data(), n, fastVoices, fastPreview, filter, previewOnly);
            RefMixChunk(ref, refVoices, refPreview, filter, bb.data(), n, previewOnly);
            const long d = FirstDifference(a, bb);
            ASSERT_EQ(d, -1) << "round " << round << " chunk " << chunk << " frame " << d / 2;
            for (int k = 0; k < 16; ++k) ASSERT_EQ(fast.ChannelLevel(k), ref.levels[k]) << round << " " << k;
            ASSERT_EQ(fast.MasterLevel(), ref.masterLevel) << round;
            ASSERT_EQ(fast.FilterStateLeft(), ref.filterLeft) << round;
            ASSERT_EQ(fast.FilterStateRight(), ref.filterRight) << round;
            for (size_t k = 0; k < channels; ++k) {
                ASSERT_TRUE(SameVoice(fastVoices[k], refVoices[k])) << "round " << round << " voice " << k;
            }
            ASSERT_TRUE(SameVoice(fastPreview, refPreview)) << round;
        }
    }
}

// One voice at steps from tiny to just below one sample frame a frame (the
// 512-bit code's straight runs) and just above, starting anywhere in short
// and long samples, one-shot and looped, ending at their data's end: long
// runs over several of the kernel's parts, runs ending a value before the
// data, every place in a row of its table.
TEST_P(EngineReference, StraightRunsOfEveryStepMatchFrameByFrame) {
    // One-shots of 1001 and 9 frames and loops of 17..4999 and 3..40000.
    const std::vector<Sample> samples = {NoiseSample(1001, 41), Looped(NoiseSample(5003, 42), 17, 4999),
                                         NoiseSample(9, 43), Looped(NoiseSample(40000, 44), 3, 40000)};
    // The steps lie on both sides of one frame per output frame, including the largest double
    // below 1 and a value just above 1.
    const double steps[] = {1e-3, 0.0371,    0.1, 0.3789, 0.5, 0.71, 0.875, 0.999, std::nextafter(1.0, 0.0),
                            1.0,  1.0000001, 1.7};
    const double starts[] = {0.0, 0.25, 7.9, 15.5, 16.0, 1000.0 - 1e-9, 4095.3, 6.0 + 1.0 / 3.0};
    Mixer fast(kRate, 1);
    RefMixer ref(1);
    for (const Sample& sample : samples) {
        for (const double step : steps) {
            for (const double start : starts) {
                Voice v;
                v.sample = &sample;
                v.active = true;
                v.position = start;
                v.step = step;
                v.volume = 47;
                std::vector<Voice> fastVoice{v}, refVoice{v};
                Voice fastPreview, refPreview;
                // Three successive calls on the same voice, so runs crossing call edges are
                // compared too. The mixers persist over all cases, so limiter state carries over
                // between them.
                for (const uint64_t n : {uint64_t{3000}, uint64_t{37}, uint64_t{1024}}) {
                    std::vector<int16_t> a(2 * n), b(2 * n);
                    fast.Mix(a.data(), n, fastVoice, fastPreview, false, false);
                    RefMixChunk(ref, refVoice, refPreview, false, b.data(), n, false);
                    const long d = FirstDifference(a, b);
                    ASSERT_EQ(d, -1) << "size " << sample.data.size() << " step " << step << " from " << start
                                     << " frame " << d / 2;
                    ASSERT_EQ(fast.ChannelLevel(0), ref.levels[0]) << step << " " << start;
                    ASSERT_TRUE(SameVoice(fastVoice[0], refVoice[0])) << step << " " << start;
                }
            }
        }
    }
}

// Every sound mode's vector kernels give the bits of its plain kernels, voice
// states and levels included, over the same awkward voices.
TEST_P(EngineReference, VectorKernelsMatchPlainKernelsInEveryMode) {
    const std::vector<Sample> samples = AwkwardSamples();
    const size_t channels = 12;
    for (const SoundModeName& m : kSoundModeNames) {
        SCOPED_TRACE(std::string(m.id));
        // The generator is reseeded per mode, so every mode sees the same voices.
        std::mt19937 rng(777);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
        // Vector kernels are switched off only around the plain mixer's construction, so this
        // comparison relies on each Mixer keeping the kernel choice it saw when built; afterwards
        // they stay allowed.
        mixkernel::AllowVector(false);
        Mixer plain(kRate, channels);
        mixkernel::AllowVector(true);
        Mixer vector(kRate, channels);
        plain.SetSoundMode(m.mode);
        vector.SetSoundMode(m.mode);
        std::vector<Voice> plainVoices(channels), vectorVoices(channels);
        Voice plainPreview, vectorPreview;
        for (int round = 0; round < 60; ++round) {
            for (size_t k = 0; k < channels; ++k) {
                Voice v = RandomVoice(rng, samples);
                v.step = std::min(v.step, 8.0);  // the Amiga modes take every sample frame as a step
                plainVoices[k] = v;
                vectorVoices[k] = v;
                const bool mute = pick(5) == 0;
                plain.SetChannelMuted(static_cast<int>(k), mute);
                vector.SetChannelMuted(static_cast<int>(k), mute);
            }
            const bool filter = pick(3) == 0;
            // One round in four mixes at master volume 1.5 to reach the limiter.
            const float master = pick(4) == 0 ? 1.5f : 1.0f;
            plain.SetMasterVolume(master);
            vector.SetMasterVolume(master);
            for (int chunk = 0; chunk < 3; ++chunk) {
                const uint64_t n = 1 + static_cast<uint64_t>(pick(chunk == 0 ? 3000 : 40));
                std::vector<int16_t> a(2 * n), b(2 * n);
                plain.Mix(a.data(), n, plainVoices, plainPreview, filter, false);
                vector.Mix(b.data(), n, vectorVoices, vectorPreview, filter, false);
                const long d = FirstDifference(a, b);
                ASSERT_EQ(d, -1) << "round " << round << " chunk " << chunk << " frame " << d / 2;
                for (int k = 0; k < 16; ++k) ASSERT_EQ(plain.ChannelLevel(k), vector.ChannelLevel(k)) << round;
                ASSERT_EQ(plain.MasterLevel(), vector.MasterLevel()) << round;
                for (size_t k = 0; k < channels; ++k) {
                    ASSERT_TRUE(SameVoice(plainVoices[k], vectorVoices[k])) << "round " << round << " voice " << k;
                }
            }
        }
    }
}

// Each readable file renders 20 seconds in calls of 4096, 1000 and 1 frames.
TEST_P(EngineReference, CorpusRendersTheSameBits) {
    const auto files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << ORVANE_CORPUS_DIR;
    int rendered = 0;
    for (const auto& path : files) {
        std::string error;
        const auto song = modloader::LoadModFile(path.string(), error);
        if (!song) continue;  // the one file with an unknown tag
        Pair p(*song);
        p.Compare(44100 * 20, {4096, 1000, 1}, false, path.filename().string());
        if (HasFatalFailure()) return;
        ++rendered;
    }
    // At least one corpus file has to load, or the test would pass without comparing anything.
    EXPECT_GT(rendered, 0);
}

}  // namespace
