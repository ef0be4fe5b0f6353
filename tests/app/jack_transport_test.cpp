// Following JACK's transport: the JACK process callback's periods with the
// transport as jack_transport_query gives it (silent while stopped, the song
// from the transport's frame from the period it starts in, a locate while it
// rolls taken at once), the moves the frame loop asks the callback to make,
// the timebase's bar, beat and tick; and the main thread's side: the play
// keys moving the transport, the song's timeline kept, the setting that
// cannot apply saying why.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/audio_output.h"
#include "app/edit_song.h"
#include "app/jack_transport.h"
#include "app/transport.h"
#include "app_test_support.h"
#include "audio/audio_backend.h"
#include "engine/master_section.h"
#include "engine/song_timeline.h"
#include "support/song_builder.h"

namespace {

using namespace enginetest;

constexpr int kRate = 48000;
constexpr uint32_t kPeriod = 256;
using Request = OutputSink::TransportRequest;

// Notes on looped and one-shot samples from the first row on, a speed
// change and a pattern break, so that where the song is matters.
Song MovingSong() {
    SongBuilder b(4, 2, 64);
    b.Instrument(1, Looped(SquareSample(256, 6000, 37), 64, 256));
    b.Instrument(2, MakeSample(SineSample(30000, 97.1, 7000).data, 50));
    b.Set(0, 0, 0, C(kC3, 1)).Set(0, 0, 1, C(kC3 + 7, 2, 0x4, 0x36));
    b.Set(0, 5, 2, C(kC2, 2, 0xF, 0x04)).Set(0, 9, 3, C(kC3 + 12, 1));
    b.Set(0, 20, 0, C(kC3 + 3, 2, 0xD, 0x16));  // to row 16 of the next step
    b.Set(1, 16, 1, C(kC3 - 5, 1)).Set(1, 30, 0, C(kC3, 2));
    b.Orders({0, 1, 0});
    return b.Build();
}

// A render from the song's start (the limiter's delay left out), as 16-bit
// frames.
std::vector<int16_t> RenderFromStart(const Song& song, uint64_t frames) {
    TrackerEngine engine(song, kRate);
    std::vector<int16_t> out((frames + Limiter::kLatency) * 2);
    engine.RenderAudio(out.data(), frames + Limiter::kLatency, false);
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(Limiter::kLatency * 2));
    return out;
}

// One period of the JACK process callback with the transport as given,
// back in 16-bit frames (the callback writes value / 32768 as float).
std::vector<int16_t> Period(OutputSink& sink, bool rolling, uint32_t frame) {
    std::vector<float> left(kPeriod, 0.5f);
    std::vector<float> right(kPeriod, 0.5f);
    const OutputSink::TransportCycle cycle{rolling, frame};
    sink.ProcessJackBlockForTesting(left.data(), right.data(), kPeriod, nullptr, nullptr, nullptr, 0, &cycle);
    std::vector<int16_t> out(kPeriod * 2);
    for (uint32_t f = 0; f < kPeriod; ++f) {
        out[2 * f] = static_cast<int16_t>(left[f] * 32768.0f);
        out[2 * f + 1] = static_cast<int16_t>(right[f] * 32768.0f);
    }
    return out;
}

bool Silent(const std::vector<int16_t>& frames) {
    return std::all_of(frames.begin(), frames.end(), [](int16_t v) { return v == 0; });
}

// The render's period from `frame`.
std::vector<int16_t> Slice(const std::vector<int16_t>& whole, uint64_t frame) {
    return {whole.begin() + static_cast<std::ptrdiff_t>(frame * 2),
            whole.begin() + static_cast<std::ptrdiff_t>((frame + kPeriod) * 2)};
}

TEST(JackTransportFollow, TheSongPlaysWhereTheTransportIsFromThePeriodItRolls) {
    // With the song's timeline, as the frame loop keeps it: any place the
    // song plays from its start is reached in one period.
    const Song song = MovingSong();
    auto timeline = std::make_unique<SongTimeline>(song, kRate, false, MusicalGrid{}, 60ull * kRate);
    const auto songFrames = static_cast<uint32_t>(timeline->Frames());
    ASSERT_GT(songFrames, 4u * kRate);
    const std::vector<int16_t> whole = RenderFromStart(song, songFrames + kRate);
    TrackerEngine engine(song, kRate);
    engine.SwapTimeline(timeline);
    OutputSink sink;
    sink.SetEngine(&engine);
    sink.SetTransportMode(JackTransportMode::kFollow);

    // Stopped: silent, and paused as the frame loop sees it.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Silent(Period(sink, false, 0)));
    EXPECT_TRUE(sink.paused.load());
    EXPECT_FALSE(sink.TransportRolling());

    // It rolls from 0: the song from its first frame in that very period.
    uint32_t frame = 0;
    for (int i = 0; i < 8; ++i, frame += kPeriod) {
        ASSERT_EQ(Period(sink, true, frame), Slice(whole, frame)) << "period " << i;
    }
    EXPECT_FALSE(sink.paused.load());
    EXPECT_TRUE(sink.TransportRolling());
    EXPECT_EQ(sink.TransportFrame(), frame - kPeriod);

    // A locate while it rolls, forwards and back: the song from there at once.
    for (const uint32_t at : {songFrames * 3 / 4 + 123, songFrames / 5 + 5, songFrames / 2}) {
        for (uint32_t f = at; f < at + 4 * kPeriod; f += kPeriod) {
            ASSERT_EQ(Period(sink, true, f), Slice(whole, f)) << "located at " << at;
        }
    }

    // Stopped: silent from that period on, and paused.
    const uint32_t stoppedAt = songFrames / 2 + 4 * kPeriod;
    EXPECT_TRUE(Silent(Period(sink, false, stoppedAt)));
    EXPECT_TRUE(sink.paused.load());
    EXPECT_FALSE(sink.TransportRolling());
    EXPECT_TRUE(Silent(Period(sink, false, stoppedAt)));

    // Rolling again from where it stopped plays on from there.
    EXPECT_EQ(Period(sink, true, stoppedAt), Slice(whole, stoppedAt));
}

TEST(JackTransportFollow, FarFromTheTimelineTheSongIsSilentWhileItWalksThenExact) {
    // Without a timeline, or past its end (the song played on after it
    // ended), a place takes a few periods of walking, in silence; then the
    // song is where the transport is by then.
    const Song song = MovingSong();
    const std::vector<int16_t> whole = RenderFromStart(song, 40 * kRate);
    for (const bool withTimeline : {false, true}) {
        SCOPED_TRACE(withTimeline ? "past the timeline's end" : "without a timeline");
        TrackerEngine engine(song, kRate);
        if (withTimeline) {
            auto timeline = std::make_unique<SongTimeline>(song, kRate, false, MusicalGrid{}, 60ull * kRate);
            ASSERT_LT(timeline->Frames(), 25u * kRate);
            engine.SwapTimeline(timeline);
        }
        OutputSink sink;
        sink.SetEngine(&engine);
        sink.SetTransportMode(JackTransportMode::kFollow);
        uint32_t frame = 35 * kRate;
        int silent = 0;
        for (; silent < 200; ++silent, frame += kPeriod) {
            const std::vector<int16_t> period = Period(sink, true, frame);
            if (!Silent(period)) {
                EXPECT_EQ(period, Slice(whole, frame));
                break;
            }
        }
        EXPECT_GT(silent, 0);
        EXPECT_LT(silent, 200);
        frame += kPeriod;
        EXPECT_EQ(Period(sink, true, frame), Slice(whole, frame));
    }
}

TEST(JackTransportFollow, ANewEngineOrAPauseWhileItRollsIsPutBackOnTheTransport) {
    const Song song = MovingSong();
    const std::vector<int16_t> whole = RenderFromStart(song, 10 * kRate);
    TrackerEngine first(song, kRate);
    TrackerEngine second(song, kRate);
    OutputSink sink;
    sink.SetEngine(&first);
    sink.SetTransportMode(JackTransportMode::kFollow);
    uint32_t frame = kRate;
    Period(sink, true, frame);
    frame += kPeriod;
    // The engine swapped (a rate followed, channels changed): the new one
    // is put at the transport's frame before it plays.
    sink.SetEngine(&second);
    EXPECT_EQ(Period(sink, true, frame), Slice(whole, frame));
    frame += kPeriod;
    // A song loaded while it rolls waits, paused, for the frame loop (what
    // the limiter's look-ahead held plays out)...
    sink.paused = true;
    const std::vector<int16_t> paused = Period(sink, true, frame);
    EXPECT_TRUE(Silent({paused.begin() + 2 * Limiter::kLatency, paused.end()}));
    frame += kPeriod;
    // ...and joins the transport where it is.
    sink.paused = false;
    EXPECT_EQ(Period(sink, true, frame), Slice(whole, frame));
    // Following switched off: the song plays on by itself.
    sink.SetTransportMode(JackTransportMode::kOff);
    std::vector<float> left(kPeriod), right(kPeriod);
    sink.ProcessJackBlockForTesting(left.data(), right.data(), kPeriod, nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_FALSE(sink.paused.load());
}

TEST(JackTransportFollow, TheLatestMoveAskedForIsTheOneTheCallbackMakes) {
    OutputSink sink;
    uint32_t frame = 99;
    EXPECT_EQ(sink.TakeTransportRequest(frame), Request::kNone);
    sink.RequestTransport(Request::kStart);
    sink.RequestTransport(Request::kLocateAndStart, 123456);
    EXPECT_EQ(sink.TakeTransportRequest(frame), Request::kLocateAndStart);
    EXPECT_EQ(frame, 123456u);
    EXPECT_EQ(sink.TakeTransportRequest(frame), Request::kNone);
    sink.RequestTransport(Request::kLocate, UINT32_MAX);
    EXPECT_EQ(sink.TakeTransportRequest(frame), Request::kLocate);
    EXPECT_EQ(frame, UINT32_MAX);
}

TEST(JackTransportLead, TheTimebaseIsTheSongsTimelineAndWaitsForNoLock) {
    const Song song = MovingSong();
    TrackerEngine engine(song, kRate);
    OutputSink sink;
    sink.SetEngine(&engine);
    BarBeatTick bbt;
    EXPECT_FALSE(sink.TimebaseAt(0, bbt)) << "no timeline yet";
    auto timeline = std::make_unique<SongTimeline>(song, kRate, false, MusicalGrid{4, 16}, 60ull * kRate);
    const BarBeatTick expected = timeline->BarBeatTickAt(5 * kRate);
    engine.SwapTimeline(timeline);
    ASSERT_TRUE(sink.TimebaseAt(5 * kRate, bbt));
    EXPECT_EQ(bbt, expected);
    EXPECT_GT(bbt.bar, 1);
    std::lock_guard held(sink.mutex);
    EXPECT_FALSE(sink.TimebaseAt(5 * kRate, bbt)) << "the song lock held elsewhere is not waited for";
}

// ---- The main thread's side, with an output thread whose driver opens
// what is asked for and remembers the timebase wishes.

class RecordingDriver final : public OutputDriver {
public:
    bool Open(AudioSystem system, const std::string& /*device*/, const AudioConfig& /*config*/, OpenedOutput& opened,
              std::string& /*problem*/) override {
        opened.system = system == AudioSystem::kAutomatic ? AudioSystem::kPulseAudio : system;
        opened.rate = kRate;
        opened.floatSamples = true;
        opened.periodFrames = kPeriod;
        return true;
    }
    void Close() override {}
    void ForgetServer() override {}
    std::vector<AudioDeviceInfo> Devices() override { return {}; }
    bool ServerAnswers(AudioSystem /*system*/) override { return true; }
    bool LeadTimebase(bool lead, std::string& /*problem*/) override {
        std::lock_guard lock(mutex);
        leading = lead;
        return true;
    }
    bool Leading() {
        std::lock_guard lock(mutex);
        return leading;
    }

    std::mutex mutex;
    bool leading = false;
};

class JackTransportApp : public ::testing::Test {
protected:
    void Open(AudioSystem system) {
        state.prefs.audio.system = system;
        OpenAudioOutput(state);
        ASSERT_TRUE(audio.WaitForAnswer(10.0));
        KeepAudioOutput(state);
        ASSERT_TRUE(audio.running);
    }
    void SetUp() override {
        apptest::UseSong(state, MovingSong());
        Open(AudioSystem::kJack);
    }
    Request Taken(uint32_t& frame) { return audio.TakeTransportRequest(frame); }
    // A period of the callback with the transport as given.
    void Cycle(bool rolling, uint32_t frame) {
        std::vector<float> left(kPeriod), right(kPeriod);
        const OutputSink::TransportCycle cycle{rolling, frame};
        audio.ProcessJackBlockForTesting(left.data(), right.data(), kPeriod, nullptr, nullptr, nullptr, 0, &cycle);
    }
    bool LeadingWithin(bool lead) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (driver->Leading() == lead) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    RecordingDriver* driver = nullptr;
    AudioBackend audio{[this](OutputSink& /*sink*/) {
        auto made = std::make_unique<RecordingDriver>();
        driver = made.get();
        return made;
    }};
    AppState state{&audio};
};

TEST_F(JackTransportApp, ThePlayKeysMoveTheTransportAndTheSongFollowsIt) {
    // Off: the keys play the song alone.
    PlaySong(state);
    uint32_t frame = 0;
    EXPECT_EQ(Taken(frame), Request::kNone);
    EXPECT_FALSE(audio.paused.load());
    StopPlayback(state);

    state.prefs.jackTransport = JackTransportMode::kFollow;
    ApplyJackTransport(state);
    ASSERT_TRUE(FollowsJackTransport(state));
    EXPECT_EQ(JackTransportNote(state), "");

    // F5: the transport to the song's start, rolling; the song waits for it.
    PlaySong(state);
    EXPECT_EQ(Taken(frame), Request::kLocateAndStart);
    EXPECT_EQ(frame, 0u);
    EXPECT_TRUE(audio.paused.load());
    Cycle(true, 0);
    EXPECT_FALSE(audio.paused.load()) << "the song plays as the transport rolls";
    EXPECT_TRUE(IsPlaying(state));

    // Space while it rolls: the transport stops (and the song at once).
    TogglePlayback(state);
    EXPECT_EQ(Taken(frame), Request::kStop);
    EXPECT_TRUE(audio.paused.load());
    Cycle(false, kPeriod);
    // Space while it is stopped: it rolls from where it is.
    TogglePlayback(state);
    EXPECT_EQ(Taken(frame), Request::kStart);
    Cycle(true, kPeriod);
    // F8: stopped.
    StopPlayback(state);
    EXPECT_EQ(Taken(frame), Request::kStop);
    Cycle(false, 2 * kPeriod);

    // F7: to the cursor's row where the song plays it; F6: to the current
    // pattern's first row played (the break from step 0 enters step 1 at
    // row 16), without a loop.
    const SongTimeline timeline(*state.doc.song, kRate, false, MusicalGrid{}, 600ull * kRate);
    state.editor.currentPattern = 1;
    state.editor.cursorRow = 40;
    PlayFromCursor(state);
    EXPECT_EQ(Taken(frame), Request::kLocateAndStart);
    EXPECT_EQ(frame, timeline.FrameOfRow(1, 40));
    PlayPattern(state);
    EXPECT_EQ(Taken(frame), Request::kLocateAndStart);
    EXPECT_EQ(frame, timeline.FrameOfRow(1, 16));
    EXPECT_FALSE(PatternLoopOn(state));
    // Rows 21 on of pattern 0 the song never plays (it breaks at row 20
    // each time): said so, nothing moves.
    state.editor.currentPattern = 0;
    state.editor.cursorRow = 30;
    PlayFromCursor(state);
    EXPECT_EQ(Taken(frame), Request::kNone);
    EXPECT_EQ(state.statusMessage,
              "The song played from its start never reaches row 30 of step 0: JACK's transport cannot go there.");
    // A pattern the order list does not play: said so.
    EditSong(state, "Add a pattern", [&]() { state.doc.song->patterns.push_back(state.doc.song->patterns[0]); });
    state.editor.currentPattern = 2;
    PlayFromCursor(state);
    EXPECT_EQ(Taken(frame), Request::kNone);
    EXPECT_EQ(state.statusMessage, "Pattern 2 is in no step of the order list: JACK's transport cannot go there.");
}

TEST_F(JackTransportApp, TheTimelineIsKeptForTheSongAndGoesWhenNothingFollows) {
    const auto keep = [this] {
        int slices = 1;
        while (KeepJackTransport(state)) ++slices;
        return slices;
    };
    keep();
    EXPECT_EQ(state.engine->Timeline(), nullptr) << "off: no timeline";
    state.prefs.jackTransport = JackTransportMode::kFollow;
    ApplyJackTransport(state);
    keep();
    const SongTimeline* made = state.engine->Timeline();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->tag, state.doc.revision);
    EXPECT_TRUE(made->Complete());
    keep();
    EXPECT_EQ(state.engine->Timeline(), made) << "still fits: kept";

    // A change of the song: made again a slice at a time, the engine
    // keeping the one it has until the new one is complete.
    EditSong(state, "Speed", [&]() { state.doc.song->patterns[0].rows[1].cells[3] = C(0, 0, 0xF, 0x02); });
    EXPECT_TRUE(KeepJackTransport(state, 0.0)) << "a slice of 0 s walks a few ticks";
    EXPECT_EQ(state.engine->Timeline(), made);
    ASSERT_NE(state.timelineUnderWay, nullptr);
    EXPECT_FALSE(state.timelineUnderWay->Complete());
    int slices = 1;
    while (KeepJackTransport(state, 0.0)) ++slices;
    EXPECT_GT(slices, 2);
    ASSERT_NE(state.engine->Timeline(), nullptr);
    EXPECT_EQ(state.engine->Timeline()->tag, state.doc.revision);
    EXPECT_EQ(state.timelineUnderWay, nullptr);
    // One under way for a song changed again starts afresh.
    EditSong(state, "Speed", [&]() { state.doc.song->patterns[0].rows[1].cells[3] = C(0, 0, 0xF, 0x03); });
    KeepJackTransport(state, 0.0);
    EditSong(state, "Speed", [&]() { state.doc.song->patterns[0].rows[1].cells[3] = C(0, 0, 0xF, 0x04); });
    keep();
    EXPECT_EQ(state.engine->Timeline()->tag, state.doc.revision);
    EXPECT_EQ(state.engine->Timeline()->Rows()[1].speed, 4);

    // The highlights: made again.
    state.view.rowHighlight = 3;
    keep();
    EXPECT_EQ(state.engine->Timeline()->Grid(), (MusicalGrid{3, 16}));
    // Off again: it goes.
    state.prefs.jackTransport = JackTransportMode::kOff;
    ApplyJackTransport(state);
    keep();
    EXPECT_EQ(state.engine->Timeline(), nullptr);
}

TEST_F(JackTransportApp, LeadingTakesTheTimebaseAndOtherOutputsSayWhyNothingApplies) {
    state.prefs.jackTransport = JackTransportMode::kLead;
    ApplyJackTransport(state);
    EXPECT_TRUE(LeadingWithin(true));
    EXPECT_EQ(audio.TransportMode(), JackTransportMode::kLead);
    state.prefs.jackTransport = JackTransportMode::kFollow;
    ApplyJackTransport(state);
    EXPECT_TRUE(LeadingWithin(false));

    Open(AudioSystem::kPulseAudio);
    EXPECT_FALSE(FollowsJackTransport(state));
    EXPECT_EQ(JackTransportNote(state), "JACK transport works only with the JACK output (now: PulseAudio).");
    // The keys play the song alone again.
    PlaySong(state);
    uint32_t frame = 0;
    EXPECT_EQ(Taken(frame), Request::kNone);
    EXPECT_FALSE(audio.paused.load());
    KeepJackTransport(state);
    EXPECT_EQ(state.engine->Timeline(), nullptr);
}

}  // namespace
