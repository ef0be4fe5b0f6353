#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/audio_output.h"
#include "audio/audio_backend.h"
#include "engine/master_section.h"
#include "support/hangable_server.h"
#include "support/song_builder.h"

namespace {

using enginetest::SongBuilder;

// One channel playing a looped square wave from the first row on.
Song ToneSong() {
    SongBuilder b(4, 1, 64);
    b.Instrument(1, enginetest::Looped(enginetest::SquareSample(64, 20000, 16), 0, 64));
    b.Set(0, 0, 0, enginetest::C(enginetest::kC3, 1));
    return b.Build();
}

bool AnyNonZero(const std::vector<int16_t>& v) {
    return std::any_of(v.begin(), v.end(), [](int16_t x) { return x != 0; });
}

struct Position {
    int order, row, tick;
    bool operator==(const Position&) const = default;
};

Position PositionOf(const TrackerEngine& e) {
    const Transport& t = e.InspectSequencer().State();
    return {t.order, t.row, t.tick};
}

TEST(AudioRender, WithoutEngineWritesExactlyFramesTimesFourZeroBytes) {
    AudioBackend audio;
    for (uint32_t frames : {1u, 7u, 512u}) {
        std::vector<uint8_t> buffer(frames * 4 + 16, 0xAB);
        audio.RenderInto(buffer.data(), frames);
        for (size_t i = 0; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], i < frames * 4 ? 0 : 0xAB) << "byte " << i << " of " << frames << " frames";
        }
    }
}

TEST(AudioRender, RendersTheEngineAndHonoursThePauseFlag) {
    const Song song = ToneSong();
    TrackerEngine engine(song, 44100);
    AudioBackend audio;
    audio.SetEngine(&engine);
    std::vector<int16_t> out(2 * 4410);

    audio.RenderInto(out.data(), 4410);
    EXPECT_TRUE(AnyNonZero(out));
    const Position playing = PositionOf(engine);
    EXPECT_NE(playing, (Position{0, 0, 0}));

    // Paused: the song stays where it is and is silent, the preview sounds.
    audio.paused = true;
    std::fill(out.begin(), out.end(), 1);
    audio.RenderInto(out.data(), 4410);
    EXPECT_EQ(PositionOf(engine), playing);
    // What was already in the limiter's look-ahead plays out; then silence.
    EXPECT_FALSE(AnyNonZero(std::vector<int16_t>(out.begin() + 2 * Limiter::kLatency, out.end())));
    {
        std::lock_guard lock(audio.mutex);
        engine.PreviewNote(&song.instruments[0].samples[0], enginetest::kC3, 0, 64);
    }
    audio.RenderInto(out.data(), 4410);
    EXPECT_EQ(PositionOf(engine), playing);
    EXPECT_TRUE(AnyNonZero(out));

    audio.paused = false;
    audio.RenderInto(out.data(), 4410);
    EXPECT_NE(PositionOf(engine), playing);

    audio.SetEngine(nullptr);
    audio.RenderInto(out.data(), 4410);
    EXPECT_FALSE(AnyNonZero(out));
}

TEST(AudioRender, WaitsForTheSongLock) {
    AudioBackend audio;
    std::unique_lock<std::mutex> held(audio.mutex);
    std::atomic<bool> done{false};
    std::vector<int16_t> out(2 * 64, 5);
    std::thread callback([&] {
        audio.RenderInto(out.data(), 64);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done.load());
    held.unlock();
    callback.join();
    EXPECT_FALSE(AnyNonZero(out));
}

TEST(AudioRender, AnEngineOfAnotherRatePlaysNothing) {
    const Song song = ToneSong();
    TrackerEngine engine(song, 44100);
    AudioBackend audio;
    audio.SetEngine(&engine);
    std::vector<int16_t> out(2 * 4410);
    // Until the frame loop has built an engine for the output's rate.
    audio.Render(out.data(), nullptr, nullptr, nullptr, 4410, 48000, false, nullptr, 0);
    EXPECT_FALSE(AnyNonZero(out));
    EXPECT_EQ(PositionOf(engine), (Position{0, 0, 0})) << "the song waits for an engine of the right rate";
    audio.Render(out.data(), nullptr, nullptr, nullptr, 4410, 44100, false, nullptr, 0);
    EXPECT_TRUE(AnyNonZero(out));
}

TEST(AudioDevice, NothingOpensBeforeStart) {
    AudioBackend audio;
    EXPECT_TRUE(audio.EnumeratePlaybackDevices().empty());
    EXPECT_FALSE(audio.SwitchToDevice(0));
    EXPECT_FALSE(audio.SwitchToDevice(-1));
    EXPECT_FALSE(audio.running);
    EXPECT_FALSE(audio.Wanted());
    EXPECT_EQ(audio.deviceIndex, -1);
    EXPECT_EQ(audio.deviceName, "Default");
    EXPECT_EQ(audio.requestedSampleRate, 44100);
    EXPECT_FALSE(audio.paused);
    EXPECT_EQ(audio.engine, nullptr);
    EXPECT_EQ(audio.Poll(), OutputNews::kNone);
    audio.Stop();  // nothing to stop
    EXPECT_TRUE(audio.Shutdown(0.0)) << "no output thread was started";
}

// Waits (up to a generous limit) until the device's callback has moved the
// engine on from `from`.
bool CallbackAdvances(AudioBackend& audio, const TrackerEngine& engine, Position from) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(audio.mutex);
            if (!(PositionOf(engine) == from)) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(AudioDevice, OpensSwitchesListsAndStopsTheNullDevice) {
    const Song song = ToneSong();
    TrackerEngine engine(song, 44100);
    AudioBackend audio;
    audio.UseNullBackendForTesting();

    ASSERT_TRUE(audio.Start(44100));
    EXPECT_TRUE(audio.running);
    EXPECT_EQ(audio.OutputRate(), 44100);
    EXPECT_GT(audio.PeriodFrames(), 0u);
    EXPECT_EQ(audio.deviceIndex, -1);
    EXPECT_EQ(audio.deviceName, "Default");
    EXPECT_TRUE(audio.Start(22050)) << "a running output is not reopened";
    EXPECT_EQ(audio.requestedSampleRate, 44100);
    EXPECT_EQ(audio.OutputRate(), 44100);

    const std::vector<AudioDeviceInfo> devices = audio.EnumeratePlaybackDevices();
    ASSERT_FALSE(devices.empty());
    for (size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].index, static_cast<int>(i));
        EXPECT_FALSE(devices[i].name.empty());
    }

    audio.SetEngine(&engine);
    EXPECT_TRUE(CallbackAdvances(audio, engine, Position{0, 0, 0}));

    // Switching keeps the engine and the pause flag; playback goes on.
    audio.paused = false;
    ASSERT_TRUE(audio.SwitchToDevice(0));
    EXPECT_TRUE(audio.running);
    EXPECT_EQ(audio.deviceIndex, 0);
    EXPECT_EQ(audio.deviceName, devices[0].name);
    EXPECT_EQ(audio.engine, &engine);
    Position now;
    {
        std::lock_guard lock(audio.mutex);
        now = PositionOf(engine);
    }
    EXPECT_TRUE(CallbackAdvances(audio, engine, now));

    // An index past the list, or -1, opens the default device.
    for (int index : {99, -1}) {
        ASSERT_TRUE(audio.SwitchToDevice(index));
        EXPECT_EQ(audio.deviceIndex, -1);
        EXPECT_EQ(audio.deviceName, "Default");
        EXPECT_TRUE(audio.running);
    }

    // Stop lets go of the engine at once, before the output has closed.
    audio.Stop();
    EXPECT_FALSE(audio.running);
    EXPECT_FALSE(audio.Wanted());
    EXPECT_EQ(audio.engine, nullptr) << "after Stop an engine must be set again";
    EXPECT_EQ(audio.PeriodFrames(), 0u);
    ASSERT_TRUE(audio.WaitForAnswer(10.0));
    EXPECT_EQ(audio.Poll(), OutputNews::kAnswer);
    EXPECT_FALSE(audio.running);
    EXPECT_TRUE(audio.Message().empty()) << audio.Message();

    // A later start opens the device again.
    ASSERT_TRUE(audio.Start(44100));
    EXPECT_TRUE(audio.running);
}

TEST(AudioDevice, DestructionStopsARunningDevice) {
    const Song song = ToneSong();
    TrackerEngine engine(song, 44100);
    auto audio = std::make_unique<AudioBackend>();
    audio->UseNullBackendForTesting();
    ASSERT_TRUE(audio->Start(44100));
    audio->SetEngine(&engine);
    ASSERT_TRUE(CallbackAdvances(*audio, engine, Position{0, 0, 0}));
    audio.reset();  // must wait for the callback before the backend goes
}

// A sound system of the test's: an output opens at once at the rate asked
// for (JACK: its server's, 48000), unless the test has made its server hang:
// then every call waits until the test lets it go. What was called, in
// order, is kept.
struct FakeServer : HangableServer {
    bool there = true;      // false: every open fails, as with no server
    bool jackThere = true;  // false: JACK's opens fail, as with no JACK server
    OutputSink* sink = nullptr;

    void SetThere(bool value) {
        std::lock_guard lock(mutex);
        there = value;
    }
    bool There(AudioSystem system = AudioSystem::kAutomatic) {
        std::lock_guard lock(mutex);
        return there && (system != AudioSystem::kJack || jackThere);
    }
    void SetJackThere(bool value) {
        std::lock_guard lock(mutex);
        jackThere = value;
    }
    // Any thread: a call that does not wait.
    void Note(const std::string& what) {
        std::lock_guard lock(mutex);
        calls.push_back(what);
    }
};

class FakeDriver final : public OutputDriver {
public:
    explicit FakeDriver(FakeServer& server) : server_(server) {}
    bool Open(AudioSystem system, const std::string& device, const AudioConfig& config, OpenedOutput& opened,
              std::string& problem) override {
        server_.Call("open " + std::string(AudioSystemId(system)) + " " + std::to_string(config.sampleRate) +
                     (device.empty() ? "" : " " + device));
        if (!server_.There(system)) {
            problem = "no server";
            return false;
        }
        opened.system = system == AudioSystem::kAutomatic ? AudioSystem::kAlsa : system;
        opened.rate = system == AudioSystem::kJack ? 48000 : config.sampleRate;
        opened.floatSamples = config.floatOutput;
        opened.periodFrames = static_cast<uint32_t>(config.bufferFrames);
        return true;
    }
    void Close() override { server_.Call("close"); }
    void ForgetServer() override { server_.Call("forget"); }
    std::vector<AudioDeviceInfo> Devices() override { return {AudioDeviceInfo{"fake", 0}}; }
    bool ServerAnswers(AudioSystem system) override {
        server_.Call("answers " + std::string(AudioSystemId(system)));
        return server_.There(system);
    }

private:
    FakeServer& server_;
};

class OutputThread : public ::testing::Test {
protected:
    static AudioConfig Config(AudioSystem system, int rate) {
        AudioConfig config;
        config.system = system;
        config.sampleRate = rate;
        return config;
    }
    // What the frame loop would be told, waiting for it (within a limit).
    OutputNews NextNews() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const OutputNews news = KeepAudioOutput(state);
            if (news != OutputNews::kNone) return news;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return OutputNews::kNone;
    }
    size_t Count(const std::string& call) {
        const std::vector<std::string> calls = server.Calls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }

    FakeServer server;
    AudioBackend audio{[this](OutputSink& sink) {
        server.sink = &sink;
        return std::make_unique<FakeDriver>(server);
    }};
    AppState state{&audio};
};

// The Settings window's wishes while the server hangs: none waits, the user
// is told, and once the server answers only the latest is made.
TEST_F(OutputThread, WishesWhileTheServerHangsNeverWaitAndTheLatestWins) {
    audio.Open(Config(AudioSystem::kPulseAudio, 44100));
    ASSERT_TRUE(audio.WaitForAnswer(10.0));
    EXPECT_EQ(KeepAudioOutput(state), OutputNews::kAnswer);
    NewSongIntoState(state);
    ASSERT_EQ(state.engine->SampleRate(), 44100);

    server.Hang(true);
    state.prefs.audio = Config(AudioSystem::kPulseAudio, 96000);
    EXPECT_TRUE(OpenAudioOutput(state).empty()) << "not known yet to hang";
    ASSERT_TRUE(server.SomeCallWaits());
    EXPECT_EQ(NextNews(), OutputNews::kNotAnswering);
    EXPECT_EQ(state.statusMessage,
              "The audio output (PulseAudio) is not answering: Orvane goes on without sound until it does.");
    EXPECT_EQ(audio.Message(), state.statusMessage);
    // Wishes made meanwhile return at once, saying so; the window edits on.
    for (const int rate : {22050, 48000}) {
        state.prefs.audio = Config(AudioSystem::kPulseAudio, rate);
        EXPECT_EQ(OpenAudioOutput(state), audio.Message());
    }
    EXPECT_FALSE(audio.WaitForAnswer(0.05));
    EXPECT_EQ(state.engine->SampleRate(), 44100) << "nothing followed a rate nothing plays at";

    // The user, told it hangs, is told what plays now.
    server.Hang(false);
    EXPECT_EQ(NextNews(), OutputNews::kChange);
    EXPECT_EQ(state.statusMessage, "Audio output: PulseAudio at 48000 Hz.");
    EXPECT_TRUE(audio.running);
    EXPECT_EQ(audio.OutputRate(), 48000);
    EXPECT_EQ(state.engine->SampleRate(), 48000) << "the engine follows the output";
    EXPECT_EQ(audio.engine, state.engine.get());
    EXPECT_TRUE(audio.Message().empty()) << audio.Message();
    EXPECT_EQ(Count("open pulse 22050"), 0u) << "a wish overtaken while waiting is never made";
    EXPECT_EQ(Count("open pulse 48000"), 1u);
}

// The end of the program with the output waiting on a hung server: it is
// not waited for, and the engine is let go at once.
TEST_F(OutputThread, TheEndDoesNotWaitForAHungServer) {
    audio.Open(Config(AudioSystem::kJack, 44100));
    ASSERT_TRUE(audio.WaitForAnswer(10.0));
    EXPECT_EQ(KeepAudioOutput(state), OutputNews::kAnswer);
    EXPECT_EQ(audio.OutputRate(), 48000) << "the JACK server's rate";
    EXPECT_EQ(audio.JackMidi(), audio.JackMidiQueue());

    server.Hang(true);
    audio.Stop();
    EXPECT_EQ(audio.engine, nullptr);
    EXPECT_FALSE(audio.running);
    ASSERT_TRUE(server.SomeCallWaits());
    EXPECT_FALSE(audio.Shutdown(0.1)) << "the output thread waits on the server";
    EXPECT_FALSE(audio.Shutdown(0.0));
    server.Hang(false);
    EXPECT_TRUE(audio.Shutdown(10.0));
    const std::vector<std::string> calls = server.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "close") << "what was open is closed at the end";
}

// An output that went away: told, closed and let go of (the server's
// connection too), tried again every kRetrySeconds until the server is back.
TEST_F(OutputThread, AnOutputThatWentAwayIsToldAndOpenedAgainWhenItsServerIsBack) {
    audio.Open(Config(AudioSystem::kPulseAudio, 44100));
    ASSERT_TRUE(audio.WaitForAnswer(10.0));
    EXPECT_EQ(KeepAudioOutput(state), OutputNews::kAnswer);
    ASSERT_TRUE(audio.running);

    server.SetThere(false);
    server.sink->MarkLost();  // as the device's callback does
    EXPECT_EQ(NextNews(), OutputNews::kChange);
    EXPECT_FALSE(audio.running);
    const std::string gone =
        "The audio output (PulseAudio) went away: Orvane goes on without sound and plays again when it is back.";
    EXPECT_EQ(state.statusMessage, gone);

    // Tries while the server is gone change nothing the user sees.
    const auto tried = [this] { return Count("open pulse 44100") >= 2; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!tried() && std::chrono::steady_clock::now() < deadline) {
        EXPECT_EQ(KeepAudioOutput(state), OutputNews::kNone);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(tried());
    EXPECT_EQ(audio.Message(), gone);
    const std::vector<std::string> calls = server.Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[1], "open pulse 44100");
    EXPECT_EQ(calls[2], "forget") << "the lost output and its server's connection are let go before any try";

    server.SetThere(true);
    EXPECT_EQ(NextNews(), OutputNews::kChange);
    EXPECT_TRUE(audio.running);
    EXPECT_EQ(state.statusMessage, "Audio output: PulseAudio at 44100 Hz.");
}

// JACK chosen and gone, a fallback playing: the output thread asks now and
// then whether the JACK server is back. A JACK server that hangs keeps it
// there, but the fallback sounds on: the output is not said to be stuck
// until a wish waits behind it, and then the message says what plays.
TEST_F(OutputThread, AHungCheckForTheChosenServerLeavesTheFallbackPlaying) {
    server.SetJackThere(false);
    state.prefs.audio = Config(AudioSystem::kJack, 44100);
    OpenAudioOutput(state);
    EXPECT_EQ(NextNews(), OutputNews::kAnswer);
    ASSERT_TRUE(audio.running);
    ASSERT_EQ(audio.ActiveSystem(), AudioSystem::kAlsa) << "the fallback";

    server.Hang(true);
    ASSERT_TRUE(server.SomeCallWaits());
    ASSERT_EQ(server.Calls().back(), "answers jack");
    // Past the time after which a wait is told.
    std::this_thread::sleep_for(std::chrono::duration<double>(AudioBackend::kNotAnsweringSeconds + 0.3));
    EXPECT_EQ(KeepAudioOutput(state), OutputNews::kNone);
    EXPECT_FALSE(audio.NotAnswering());
    EXPECT_TRUE(audio.running);
    EXPECT_EQ(audio.Message().rfind("JACK: no server; playing through ALSA", 0), 0u) << audio.Message();

    // A wish now waits behind the check: that is told.
    state.prefs.audio = Config(AudioSystem::kPulseAudio, 44100);
    EXPECT_EQ(OpenAudioOutput(state),
              "The audio output (JACK) is not answering: ALSA plays on, and the change waits until it answers.");
    EXPECT_EQ(NextNews(), OutputNews::kNotAnswering);
    EXPECT_EQ(state.statusMessage, audio.Message());

    server.Hang(false);
    EXPECT_EQ(NextNews(), OutputNews::kChange);
    EXPECT_EQ(state.statusMessage, "Audio output: PulseAudio at 44100 Hz.");
    EXPECT_FALSE(audio.NotAnswering());
}

// The JACK client name ("orvane") is shared with the MIDI input: the output
// thread takes it before it opens what may become a JACK client, and leaves
// it once it holds none. Told in order with the driver's calls.
TEST_F(OutputThread, TheJackClientNameIsTakenBeforeAJackClientOpensAndLeftAfter) {
    setenv("JACK_DEFAULT_SERVER", "orvane-test-no-such-server", 1);  // Automatic cannot become JACK
    audio.ShareJackName([this](bool outputTakesName) { server.Note(outputTakesName ? "name taken" : "name left"); });
    struct Step {
        AudioSystem system;
        bool jackThere;
        std::vector<std::string> calls;  // from the wish on
    };
    const std::vector<Step> steps = {
        {AudioSystem::kJack, true, {"close", "name taken", "open jack 44100"}},
        {AudioSystem::kJack, true, {"close", "open jack 44100"}},  // still taken: no one else opens
        {AudioSystem::kPulseAudio, true, {"close", "open pulse 44100", "name left"}},
        {AudioSystem::kJack, false, {"close", "name taken", "open jack 44100", "open auto 44100", "name left"}},
        {AudioSystem::kAutomatic, true, {"close", "open auto 44100"}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        server.SetJackThere(step.jackThere);
        const size_t before = server.Calls().size();
        audio.Open(Config(step.system, 44100));
        ASSERT_TRUE(audio.WaitForAnswer(10.0)) << "step " << i;
        const std::vector<std::string> calls = server.Calls();
        std::vector<std::string> made(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
        // (The devices listed after an open are no call of the fake server.)
        EXPECT_EQ(made, step.calls) << "step " << i;
    }
    audio.Stop();
    ASSERT_TRUE(audio.WaitForAnswer(10.0));
    unsetenv("JACK_DEFAULT_SERVER");
}

}  // namespace

namespace {

// One JACK period as the process callback renders it, with MIDI messages at
// their frames.
struct JackBlock {
    std::vector<float> left, right;
    explicit JackBlock(uint32_t frames) : left(frames, 0.5f), right(frames, 0.5f) {}
    long FirstSound(size_t from = 0) const {
        for (size_t f = from; f < left.size(); ++f) {
            if (left[f] != 0.0f || right[f] != 0.0f) return static_cast<long>(f);
        }
        return -1;
    }
};

struct MidiAt {
    uint32_t frame;
    std::array<uint8_t, 3> bytes;
};

void Process(AudioBackend& audio, JackBlock& block, const std::vector<MidiAt>& midi) {
    std::vector<const uint8_t*> data;
    std::vector<uint32_t> frames;
    std::vector<uint8_t> sizes;
    for (const MidiAt& m : midi) {
        data.push_back(m.bytes.data());
        frames.push_back(m.frame);
        sizes.push_back(3);
    }
    audio.ProcessJackBlockForTesting(block.left.data(), block.right.data(), static_cast<uint32_t>(block.left.size()),
                                     data.data(), frames.data(), sizes.data(), midi.size());
}

MidiPreviewTarget PreviewFirstInstrument() {
    MidiPreviewTarget target;
    target.enabled = true;
    target.instrument = 0;
    target.lowestMidi = 36;
    target.highestMidi = 71;
    target.noteOfMidiZero = enginetest::kC3 - 48;
    return target;
}

TEST(JackProcess, AMidiNoteStartsThePreviewAtItsFrameAndReachesTheFrameLoop) {
    const Song song = ToneSong();
    TrackerEngine engine(song, 48000);
    AudioBackend audio;
    audio.SetEngine(&engine);
    audio.paused = true;  // the song silent: only the preview sounds
    audio.SetMidiPreview(PreviewFirstInstrument());
    midi::MessageQueue& queue = *audio.JackMidiQueue();

    // A note-on 100 frames into a period of 256, its note-off at 200.
    JackBlock block(256);
    Process(audio, block, {{100, {0x90, 48, 100}}, {200, {0x80, 48, 0}}});
    // Everything comes out the limiter's look-ahead late.
    const long late = static_cast<long>(Limiter::kLatency);
    EXPECT_EQ(block.FirstSound(), 100 + late);
    EXPECT_EQ(block.FirstSound(200 + late), -1) << "the note-off stops it at its frame";
    midi::QueuedBytes piece;
    ASSERT_TRUE(queue.Pop(piece));
    EXPECT_TRUE(piece.sounded) << "the frame loop must not start it again";
    EXPECT_EQ(piece.bytes[1], 48);
    ASSERT_TRUE(queue.Pop(piece));
    EXPECT_FALSE(piece.sounded);
    EXPECT_FALSE(queue.Pop(piece));

    // Notes the editor would refuse, or none while a dialog holds the keys:
    // only passed on.
    struct Case {
        const char* what;
        bool enabled;
        uint8_t note;
    };
    for (const Case& c :
         {Case{"below the range", true, 35}, Case{"above the range", true, 72}, Case{"preview off", false, 48}}) {
        MidiPreviewTarget target = PreviewFirstInstrument();
        target.enabled = c.enabled;
        audio.SetMidiPreview(target);
        JackBlock quiet(256);
        Process(audio, quiet, {{10, {0x90, c.note, 90}}});
        EXPECT_EQ(quiet.FirstSound(), -1) << c.what;
        ASSERT_TRUE(queue.Pop(piece)) << c.what;
        EXPECT_FALSE(piece.sounded) << c.what;
    }
}

TEST(JackProcess, ASongLockHeldElsewhereIsASilentPeriodCounted) {
    const Song song = ToneSong();
    TrackerEngine engine(song, 48000);
    AudioBackend audio;
    audio.SetEngine(&engine);
    JackBlock block(128);
    Process(audio, block, {});
    EXPECT_NE(block.FirstSound(), -1);
    EXPECT_EQ(audio.Underruns(), 0u);
    {
        std::lock_guard held(audio.mutex);
        JackBlock missed(128);
        Process(audio, missed, {});
        EXPECT_EQ(missed.FirstSound(), -1);
    }
    EXPECT_EQ(audio.Underruns(), 1u);
}

// The JACK server looked for has a name no server has.
class NoJackServer : public ::testing::Test {
protected:
    void SetUp() override {
        const char* before = std::getenv("JACK_DEFAULT_SERVER");
        if (before != nullptr) saved_ = before;
        setenv("JACK_DEFAULT_SERVER", "orvane-test-no-such-server", 1);
    }
    void TearDown() override {
        if (saved_) {
            setenv("JACK_DEFAULT_SERVER", saved_->c_str(), 1);
        } else {
            unsetenv("JACK_DEFAULT_SERVER");
        }
    }
    std::optional<std::string> saved_;
};

TEST_F(NoJackServer, JackChosenFallsBackAndSaysSo) {
    AudioBackend audio;
    audio.UseNullBackendForTesting();
    AudioConfig config;
    config.system = AudioSystem::kJack;
    audio.Open(config);
    ASSERT_TRUE(audio.WaitForAnswer(10.0));
    EXPECT_EQ(audio.Poll(), OutputNews::kAnswer);
    EXPECT_TRUE(audio.running);
    EXPECT_NE(audio.ActiveSystem(), AudioSystem::kJack);
    EXPECT_EQ(audio.JackMidi(), nullptr);
    EXPECT_EQ(audio.Message().rfind("JACK: no JACK server is running; playing through ", 0), 0u) << audio.Message();
    // The choice stays JACK, for when the server comes.
    EXPECT_EQ(audio.Config().system, AudioSystem::kJack);
    EXPECT_EQ(audio.Poll(), OutputNews::kNone) << "no server yet: the fallback plays on";
    EXPECT_TRUE(audio.running);
    audio.Stop();
}

TEST_F(NoJackServer, TheEngineFollowsTheOutputRateKeepingItsPlace) {
    AudioBackend audio;
    audio.UseNullBackendForTesting();
    ASSERT_TRUE(audio.Start(44100));
    AppState state(&audio);
    NewSongIntoState(state);
    ASSERT_EQ(state.engine->SampleRate(), 44100);
    {
        std::lock_guard lock(audio.mutex);
        state.engine->PlayFrom(0, 40);
        state.engine->SetChannelMuted(2, true);
    }
    audio.paused = true;  // it stays at row 40 while the output changes

    struct Case {
        AudioSystem system;
        int rate;
    };
    for (const Case& c : {Case{AudioSystem::kAutomatic, 48000}, Case{AudioSystem::kJack, 96000}}) {
        state.prefs.audio.system = c.system;
        state.prefs.audio.sampleRate = c.rate;
        EXPECT_TRUE(OpenAudioOutput(state).empty()) << "the output answers later";
        ASSERT_TRUE(audio.WaitForAnswer(10.0));
        EXPECT_EQ(KeepAudioOutput(state), OutputNews::kAnswer);
        EXPECT_EQ(audio.Message().empty(), c.system != AudioSystem::kJack) << audio.Message();
        ASSERT_TRUE(audio.running);
        EXPECT_EQ(audio.OutputRate(), c.rate);
        EXPECT_EQ(state.engine->SampleRate(), c.rate);
        EXPECT_EQ(audio.engine, state.engine.get());
        const Transport& place = state.engine->InspectSequencer().State();
        EXPECT_EQ(place.order, 0);
        EXPECT_EQ(place.row, 40);
        EXPECT_TRUE(state.engine->IsChannelMuted(2));
        EXPECT_TRUE(audio.paused);
    }
    // Songs built after play at the output's rate too.
    NewSongIntoState(state);
    EXPECT_EQ(state.engine->SampleRate(), 96000);
    audio.Stop();
}

}  // namespace
