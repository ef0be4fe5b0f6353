#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "audio/audio_backend.h"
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

    // Paused: the song stays where it is and is silent (once the sound
    // already in the limiter's look-ahead has come out), the preview sounds.
    audio.paused = true;
    std::fill(out.begin(), out.end(), 1);
    audio.RenderInto(out.data(), 4410);
    EXPECT_EQ(PositionOf(engine), playing);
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

TEST(AudioDevice, NothingOpensBeforeStart) {
    AudioBackend audio;
    EXPECT_TRUE(audio.EnumeratePlaybackDevices().empty());
    EXPECT_FALSE(audio.SwitchToDevice(0));
    EXPECT_FALSE(audio.SwitchToDevice(-1));
    EXPECT_FALSE(audio.running);
    EXPECT_EQ(audio.deviceIndex, -1);
    EXPECT_EQ(audio.deviceName, "Default");
    EXPECT_EQ(audio.requestedSampleRate, 44100);
    EXPECT_FALSE(audio.paused);
    EXPECT_EQ(audio.engine, nullptr);
    audio.Stop();  // nothing to stop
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
    ASSERT_NE(audio.device, nullptr);
    EXPECT_EQ(audio.deviceIndex, -1);
    EXPECT_EQ(audio.deviceName, "Default");
    ma_device* first = audio.device.get();
    EXPECT_TRUE(audio.Start(22050)) << "a running output is not reopened";
    EXPECT_EQ(audio.device.get(), first);
    EXPECT_EQ(audio.requestedSampleRate, 44100);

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

    audio.Stop();
    EXPECT_FALSE(audio.running);
    EXPECT_EQ(audio.device, nullptr);
    EXPECT_EQ(audio.engine, nullptr) << "after Stop an engine must be set again";
    EXPECT_FALSE(audio.EnumeratePlaybackDevices().empty()) << "the context stays";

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

}  // namespace
