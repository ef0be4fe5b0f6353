// The audio output's share of the two hot paths: the callback's work for one
// period (the engine into interleaved float, as a PulseAudio device takes it)
// and what the frame loop asks of the output each time it wakes (Poll, with
// a null-backend output open), and of the MIDI input (Poll between its
// looks at the devices, and Pending).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "audio/audio_backend.h"
#include "audio/midi_input.h"
#include "engine/replay_engine.h"
#include "support/corpus.h"
#include "support/song_builder.h"

namespace {

Song BenchSong() {
    enginetest::SongBuilder b(8, 1, 64);
    b.Instrument(1, enginetest::Looped(enginetest::SquareSample(64, 20000, 16), 0, 64));
    for (int c = 0; c < 8; ++c) b.Set(0, 0, c, enginetest::C(enginetest::kC3 + c, 1));
    return b.Build();
}

// state.range(0): 1 the output's rate is checked against the engine's (as
// the callbacks do), 0 any rate is taken.
void BM_CallbackPeriod(benchmark::State& state) {
    const Song song = BenchSong();
    TrackerEngine engine(song, 44100);
    AudioBackend audio;
    audio.SetEngine(&engine);
    constexpr uint32_t kFrames = 512;
    std::vector<float> out(kFrames * 2);
    const int rate = state.range(0) != 0 ? 44100 : 0;
    for (auto _ : state) {
        audio.Render(nullptr, nullptr, nullptr, out.data(), kFrames, rate, false, nullptr, 0);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CallbackPeriod)->Arg(1)->Arg(0);

void BM_FrameLoopPoll(benchmark::State& state) {
    AudioBackend audio;
    audio.UseNullBackendForTesting();
    if (!audio.Start(44100)) {
        state.SkipWithError("the null output did not open");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(audio.Poll());
    audio.Stop();
}
BENCHMARK(BM_FrameLoopPoll);

// The MIDI input as the frame loop asks each time it wakes. state.range(0):
// 0 between its looks at the devices, 1 a look due at each call (it is due
// every kPollSeconds). Run with a JACK server there (JACK_DEFAULT_SERVER) to
// have a port open.
void BM_FrameLoopMidiPoll(benchmark::State& state) {
    midi::Input input;
    input.Open();
    input.Poll(0.0);
    const bool looks = state.range(0) != 0;
    double now = 0.5;  // before the next look
    for (auto _ : state) {
        if (looks) now += midi::Input::kPollSeconds;
        benchmark::DoNotOptimize(input.Poll(now));
        benchmark::DoNotOptimize(input.Pending());
    }
}
BENCHMARK(BM_FrameLoopMidiPoll)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
