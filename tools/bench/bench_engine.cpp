// Speed of the replay engine: the mixer alone, and a whole busy song.
//   BM_Mix/N/W           Mixer::Mix over 1024 frames with N looping voices (frames/s)
//   BM_RenderSong8ch/W   a 3-minute, 8-channel song rendered to 16-bit stereo
//                        (x_realtime: how many times faster than real time)
// W = 2 lets the mixer use its 512-bit code where the processor has AVX-512
// and its 256-bit code where it has AVX (what the program does), W = 1 keeps
// it to the 256-bit code, W = 0 to the 128-bit code.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/output_format.h"
#include "engine/replay_engine.h"
#include "engine/song_timeline.h"
#include "song/song.h"

namespace {

Sample MakeLoopedSample(size_t frames, uint32_t seed, uint32_t loopStart) {
    std::mt19937 rng(seed);
    Sample s;
    s.name = "bench";
    s.data.resize(frames);
    // A detuned saw with a little noise: 8-bit values stored at 16 bits.
    for (size_t i = 0; i < frames; ++i) {
        const int saw = static_cast<int>((i * 7) % 200) - 100;
        s.data[i] = static_cast<int16_t>((saw + static_cast<int>(rng() % 21) - 10) * 256);
    }
    s.loopStart = loopStart;
    s.loopEnd = static_cast<uint32_t>(frames);
    s.loopEnabled = true;
    return s;
}

Song EmptySong(int channels) {
    Song song;
    song.numChannels = static_cast<uint8_t>(channels);
    song.instruments.resize(31);
    for (int i = 0; i < 8; ++i) {
        song.instruments[static_cast<size_t>(i)].samples.push_back(
            MakeLoopedSample(2000 + 3000 * static_cast<size_t>(i), 100 + static_cast<uint32_t>(i), 500));
    }
    return song;
}

// Three minutes of music at speed 6, tempo 125: every channel plays a note
// every two or four rows with a mix of the common effects.
Song BusySong(int channels) {
    Song song = EmptySong(channels);
    std::mt19937 rng(7);
    auto R = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    const int patterns = 8;
    for (int p = 0; p < patterns; ++p) {
        Pattern pat;
        pat.rows.resize(64);
        for (int r = 0; r < 64; ++r) {
            auto& cells = pat.rows[static_cast<size_t>(r)].cells;
            cells.resize(static_cast<size_t>(channels));
            for (int c = 0; c < channels; ++c) {
                Cell& cell = cells[static_cast<size_t>(c)];
                if (r % (c % 2 == 0 ? 2 : 4) == 0) {
                    cell.note = static_cast<uint8_t>(25 + R(36));
                    cell.instrument = static_cast<uint8_t>(1 + R(8));
                }
                static const uint8_t kEffects[][2] = {{0x0, 0x37}, {0x4, 0x46}, {0xA, 0x02}, {0x3, 0x08},
                                                      {0x1, 0x02}, {0x2, 0x02}, {0x7, 0x34}, {0x6, 0x01},
                                                      {0xC, 0x30}, {0x0, 0x00}, {0x0, 0x00}, {0x5, 0x01}};
                const auto& e = kEffects[R(12)];
                if (e[0] == 0x3 && cell.note != 0) cell.instrument = 0;
                cell.effect = e[0];
                cell.param = e[1];
            }
        }
        song.patterns.push_back(std::move(pat));
    }
    // 8 patterns of 64 rows at 0.12 s per row are 61 s; play them three times.
    for (int i = 0; i < 3 * patterns; ++i) song.orders.push_back(static_cast<uint8_t>(i % patterns));
    return song;
}

// Chooses the mixer code for the engines a benchmark builds.
bool SelectKernel(benchmark::State& state, int64_t wide) {
    if (wide != 0 && !mixkernel::WideAvailable()) {
        state.SkipWithError("no AVX on this processor");
        return false;
    }
    if (wide == 2 && !mixkernel::WidestAvailable()) {
        state.SkipWithError("no AVX-512 on this processor");
        return false;
    }
    mixkernel::AllowWide(wide != 0);
    mixkernel::AllowWidest(wide == 2);
    return true;
}

void BM_Mix(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    if (!SelectKernel(state, state.range(1))) return;
    const Song song = EmptySong(voices);
    std::vector<Voice> channels(static_cast<size_t>(voices));
    Sequencer sequencer(song, kOutputRate, channels);
    for (int c = 0; c < voices; ++c) {
        Cell cell;
        cell.note = static_cast<uint8_t>(30 + 5 * c % 40);
        cell.instrument = static_cast<uint8_t>(1 + c % 8);
        sequencer.TriggerCellNow(c, cell);
    }
    Mixer mixer(kOutputRate, channels.size());
    Voice preview;
    constexpr uint64_t kFrames = 1024;
    std::vector<int16_t> out(2 * kFrames);
    for (auto _ : state) {
        mixer.Mix(out.data(), kFrames, channels, preview, false, false);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Mix)->ArgsProduct({{4, 8, 16}, {2, 1, 0}});

void BM_RenderSong8ch(benchmark::State& state) {
    if (!SelectKernel(state, state.range(0))) return;
    const Song song = BusySong(8);
    constexpr uint64_t kSeconds = 180;
    constexpr uint64_t kBlock = 4096;
    std::vector<int16_t> out(2 * kBlock);
    for (auto _ : state) {
        TrackerEngine engine(song, kOutputRate);
        uint64_t left = kSeconds * kOutputRate;
        while (left > 0) {
            const uint64_t n = left < kBlock ? left : kBlock;
            engine.RenderAudio(out.data(), n, false);
            benchmark::DoNotOptimize(out.data());
            left -= n;
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(kSeconds), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RenderSong8ch)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The sequencer alone (no mixing) through three minutes of BusySong at speed
// 1, a row change on every tick: what row changes cost (the order list, a
// cued step, the pattern loop). Arg: the pattern loop off (0) or on (1).
void BM_SequencerRows(benchmark::State& state) {
    Song song = BusySong(8);
    song.initialSpeed = 1;
    std::vector<Voice> voices(8);
    constexpr uint64_t kFrames = 180 * static_cast<uint64_t>(kOutputRate);
    uint64_t ticks = 0;
    for (auto _ : state) {
        Sequencer sequencer(song, kOutputRate, voices);
        if (state.range(0) != 0) sequencer.SetPatternLoop(true);
        uint64_t frames = 0;
        while (frames < kFrames) {
            sequencer.AdvanceTick();
            frames += static_cast<uint64_t>(sequencer.FramesLeftInTick());
            sequencer.ConsumeFrames(sequencer.FramesLeftInTick());
            ++ticks;
        }
        benchmark::DoNotOptimize(sequencer.State().row.load());
    }
    state.counters["s_per_row"] =
        benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SequencerRows)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The song's own timing, for JACK's transport, on three minutes of
// BusySong with N channels:
//   BM_TimelineBuild/N  the timeline built (the main thread's work after a
//                       change of the song while the transport is followed)
//   BM_PlaceAt/N        the engine put at frames all over the song with the
//                       timeline (the audio callback's work on a locate: at
//                       most SongTimeline::kCheckpointTicks ticks walked,
//                       the limiter's delay rendered)
void BM_TimelineBuild(benchmark::State& state) {
    const Song song = BusySong(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        SongTimeline timeline(song, kOutputRate, false, MusicalGrid{}, 600ull * kOutputRate);
        benchmark::DoNotOptimize(timeline.Frames());
    }
}
BENCHMARK(BM_TimelineBuild)->Arg(4)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_PlaceAt(benchmark::State& state) {
    const Song song = BusySong(static_cast<int>(state.range(0)));
    TrackerEngine engine(song, kOutputRate);
    auto timeline = std::make_unique<SongTimeline>(song, kOutputRate, false, MusicalGrid{}, 600ull * kOutputRate);
    const uint64_t frames = timeline->Frames();
    engine.SwapTimeline(timeline);
    std::mt19937 rng(3);
    for (auto _ : state) {
        const bool placed = engine.PlaceAt(rng() % frames);
        benchmark::DoNotOptimize(placed);
    }
}
BENCHMARK(BM_PlaceAt)->Arg(4)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
