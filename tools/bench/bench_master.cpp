// The master section and the clean mode's declicking:
//   BM_Limiter/L         Limiter::Process over 1024 frames (L = 0: a quiet
//                        block that only passes the look-ahead; L = 1: a loud
//                        one the gain holds down) (frames/s)
//   BM_LimiterCost/S/C   the limiter's cost per second of music: its CPU time
//                        over the first minute of song S's mix as it reaches
//                        the limiter (S = 0: tecnoballz-area2-game, 4
//                        channels; 1: ironseed-chargen, 6; 2: ironseed-combat,
//                        8; 3: the busy 8-channel song below), in calls of
//                        1024 frames, with code C (0: the plain code, which
//                        measures every frame; 1: the vector code as the
//                        audio output runs it, true peak measured for the
//                        meter; 2: the vector code as an export runs it,
//                        without the meter's true peak) (cpu_per_music_s)
//   BM_RenderSong8ch/M   the 3-minute, 8-channel busy song in sound mode M
//                        (0 linear, 1 clean, 2 A500, 3 A1200) (x_realtime)
//   BM_CorpusSound       every corpus song's first minute in every sound mode,
//                        as counters: the most the limiter takes off (dB),
//                        and in how many chunks of 4096 frames it takes off
//                        more than 2.5 dB
//   BM_CorpusNoteStarts  the same songs in the linear and the clean mode: how
//                        many clicks (steps beyond a tenth of full scale and 3
//                        times the steps before them) come within 2 ms after
//                        a tick begins (where notes start), and for scale in
//                        2 ms from the middle of each tick
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/master_section.h"
#include "engine/mix_kernels.h"
#include "engine/output_format.h"
#include "engine/replay_engine.h"
#include "formats/mod_loader.h"

namespace {

void BM_Limiter(benchmark::State& state) {
    const bool loud = state.range(0) != 0;
    constexpr size_t kFrames = 1024;
    std::vector<float> left(kFrames), right(kFrames);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> sourceLeft(kFrames), sourceRight(kFrames);
    for (size_t f = 0; f < kFrames; ++f) {
        sourceLeft[f] = noise(rng) * (loud ? 1.4f : 0.3f);
        sourceRight[f] = noise(rng) * (loud ? 1.4f : 0.3f);
    }
    Limiter limiter(kOutputRate);
    for (auto _ : state) {
        std::copy(sourceLeft.begin(), sourceLeft.end(), left.begin());
        std::copy(sourceRight.begin(), sourceRight.end(), right.begin());
        float lowest = 1.0f;
        benchmark::DoNotOptimize(limiter.Process(left.data(), right.data(), kFrames, lowest, nullptr));
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Limiter)->Arg(0)->Arg(1);

Song BusySong();
std::vector<Song> CorpusSongs();

// The first minute of a song's mix as it reaches the limiter, per side: the
// engine's output divided by the gain its limiter gave each frame.
struct LimiterInput {
    std::vector<float> left, right;
};

LimiterInput MixBeforeTheLimiter(const Song& song) {
    constexpr uint64_t kFrames = 60ull * kOutputRate;
    TrackerEngine engine(song, kOutputRate);
    std::vector<int16_t> out(2 * kFrames);
    std::vector<float> gains(kFrames);
    engine.RenderWithLimiterGains(out.data(), kFrames, LimiterGains{gains.data(), nullptr});
    LimiterInput in{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    for (size_t f = 0; f < kFrames; ++f) {
        in.left[f] = static_cast<float>(out[2 * f]) / 32767.0f / gains[f];
        in.right[f] = static_cast<float>(out[2 * f + 1]) / 32767.0f / gains[f];
    }
    return in;
}

void BM_LimiterCost(benchmark::State& state) {
    static const char* const kSongs[] = {"tecnoballz-area2-game.mod", "ironseed-chargen.mod", "ironseed-combat.mod"};
    const auto which = static_cast<size_t>(state.range(0));
    std::optional<Song> song;
    if (which < std::size(kSongs)) {
        const char* other = std::getenv("ORVANE_CORPUS_DIR");
        const std::filesystem::path dir = other != nullptr && *other != '\0' ? other : ORVANE_CORPUS_DIR;
        std::string error;
        song = modloader::LoadModFile((dir / kSongs[which]).string(), error);
        if (!song) {
            state.SkipWithError(error.c_str());
            return;
        }
    } else {
        song = BusySong();
    }
    const LimiterInput in = MixBeforeTheLimiter(*song);
    const VectorCode code = state.range(1) == 0 ? VectorCode::kPlain : mixkernel::Choice();
    constexpr size_t kCall = 1024;
    std::vector<float> left(kCall), right(kCall);
    for (auto _ : state) {
        Limiter limiter(kOutputRate, code);
        limiter.MeasurePeaks(state.range(1) != 2);
        for (size_t done = 0; done < in.left.size(); done += kCall) {
            const size_t n = std::min(kCall, in.left.size() - done);
            std::copy_n(in.left.begin() + static_cast<std::ptrdiff_t>(done), n, left.begin());
            std::copy_n(in.right.begin() + static_cast<std::ptrdiff_t>(done), n, right.begin());
            float lowest = 1.0f;
            benchmark::DoNotOptimize(limiter.Process(left.data(), right.data(), n, lowest, nullptr));
            benchmark::ClobberMemory();
        }
    }
    // Seconds of CPU per second of music ("u": microseconds).
    state.counters["cpu_per_music_s"] =
        benchmark::Counter(static_cast<double>(in.left.size()) / kOutputRate,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LimiterCost)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

Song BusySong() {
    Song song;
    song.numChannels = 8;
    song.instruments.resize(31);
    std::mt19937 rng(7);
    for (int i = 0; i < 8; ++i) {
        Sample s;
        s.data.resize(2000 + 3000 * static_cast<size_t>(i));
        for (size_t f = 0; f < s.data.size(); ++f) {
            const int saw = static_cast<int>((f * 7) % 200) - 100;
            s.data[f] = static_cast<int16_t>((saw + static_cast<int>(rng() % 21) - 10) * 256);
        }
        s.loopStart = 500;
        s.loopEnd = static_cast<uint32_t>(s.data.size());
        s.loopEnabled = i % 2 == 0;
        song.instruments[static_cast<size_t>(i)].samples.push_back(std::move(s));
    }
    auto R = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    for (int p = 0; p < 8; ++p) {
        Pattern pat;
        pat.rows.resize(64);
        for (int r = 0; r < 64; ++r) {
            auto& cells = pat.rows[static_cast<size_t>(r)].cells;
            cells.resize(8);
            for (int c = 0; c < 8; ++c) {
                Cell& cell = cells[static_cast<size_t>(c)];
                if (r % (c % 2 == 0 ? 2 : 4) == 0) {
                    cell.note = static_cast<uint8_t>(25 + R(36));
                    cell.instrument = static_cast<uint8_t>(1 + R(8));
                }
                static const uint8_t kEffects[][2] = {{0x0, 0x37}, {0x4, 0x46}, {0xA, 0x02}, {0x9, 0x08},
                                                      {0xE, 0x93}, {0xE, 0xC3}, {0x7, 0x34}, {0x0, 0x00}};
                const auto& e = kEffects[R(8)];
                cell.effect = e[0];
                cell.param = e[1];
            }
        }
        song.patterns.push_back(std::move(pat));
    }
    for (int i = 0; i < 24; ++i) song.orders.push_back(static_cast<uint8_t>(i % 8));
    return song;
}

void BM_RenderSong8ch(benchmark::State& state) {
    const auto mode = static_cast<SoundMode>(state.range(0));
    const Song song = BusySong();
    constexpr uint64_t kSeconds = 180;
    constexpr uint64_t kBlock = 4096;
    std::vector<int16_t> out(2 * kBlock);
    for (auto _ : state) {
        TrackerEngine engine(song, kOutputRate);
        engine.SetSoundMode(mode);
        uint64_t left = kSeconds * kOutputRate;
        while (left > 0) {
            const uint64_t n = std::min(left, kBlock);
            engine.RenderAudio(out.data(), n, false);
            benchmark::DoNotOptimize(out.data());
            left -= n;
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(kSeconds), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RenderSong8ch)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

std::vector<Song> CorpusSongs() {
    std::vector<Song> songs;
    std::error_code ec;
    const char* other = std::getenv("ORVANE_CORPUS_DIR");  // a corpus elsewhere
    const std::filesystem::path dir = other != nullptr && *other != '\0' ? other : ORVANE_CORPUS_DIR;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().extension() != ".mod") continue;
        std::string error;
        if (auto song = modloader::LoadModFile(entry.path().string(), error)) songs.push_back(std::move(*song));
    }
    return songs;
}

void BM_CorpusSound(benchmark::State& state) {
    const std::vector<Song> songs = CorpusSongs();
    if (songs.empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    double mostReduction = 0.0;
    double reducedOver2_5 = 0.0;
    for (auto _ : state) {
        for (const Song& song : songs) {
            for (const SoundModeName& mode : kSoundModeNames) {
                TrackerEngine engine(song, kOutputRate);
                engine.SetSoundMode(mode.mode);
                std::vector<int16_t> out(2 * 4096);
                std::vector<float> gains(4096);
                for (uint64_t done = 0; done < 60ull * kOutputRate; done += 4096) {
                    engine.RenderWithLimiterGains(out.data(), 4096, LimiterGains{gains.data(), nullptr});
                    const float lowest = *std::min_element(gains.begin(), gains.end());
                    const double reduction = -20.0 * std::log10(lowest);
                    mostReduction = std::max(mostReduction, reduction);
                    if (reduction > 2.5) ++reducedOver2_5;
                }
            }
        }
    }
    state.counters["most_reduction_dB"] = mostReduction;
    state.counters["chunks_over_2.5dB"] = reducedOver2_5;
}
BENCHMARK(BM_CorpusSound)->Iterations(1)->Unit(benchmark::kSecond);

// Clicks where notes start: in the first minute of every corpus song, the
// frames within 2 ms after a tick begins (where notes, retriggers and
// offsets start) that step by more than a tenth of full scale and by more
// than 3 times the largest step of the 64 frames before them, in the linear
// and the clean mode; and for scale as many frames from each tick's middle.
void BM_CorpusNoteStarts(benchmark::State& state) {
    const std::vector<Song> songs = CorpusSongs();
    if (songs.empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    double steps[2] = {0, 0};
    double midSteps[2] = {0, 0};
    for (auto _ : state) {
        for (const Song& song : songs) {
            for (int m = 0; m < 2; ++m) {
                TrackerEngine engine(song, kOutputRate);
                engine.SetSoundMode(m == 0 ? SoundMode::kLinear : SoundMode::kClean);
                const Transport& t = engine.InspectSequencer().State();
                std::vector<int16_t> out;
                std::vector<uint64_t> tickStarts;
                uint64_t done = 0;
                while (done < 60ull * kOutputRate) {
                    // One tick at a time (a first frame starts it).
                    const auto n = static_cast<uint64_t>(std::max(t.framesLeftInTick, 1));
                    out.resize(2 * (done + n));
                    engine.RenderAudio(out.data() + 2 * done, n, false);
                    tickStarts.push_back(done);
                    done += n;
                }
                auto stepAt = [&](uint64_t f, int side) {
                    return std::abs(out[2 * f + side] - out[2 * (f - 1) + side]);
                };
                // A click: a step beyond a tenth of full scale and beyond 3
                // times the largest step of the 64 frames before it.
                auto count = [&](uint64_t from, double& into) {
                    for (uint64_t f = std::max<uint64_t>(from, 65); f < from + 88 && f < done; ++f) {
                        for (int side = 0; side < 2; ++side) {
                            const int step = stepAt(f, side);
                            if (step <= 3277) continue;
                            int normal = 0;
                            for (uint64_t g = f - 64; g < f; ++g) normal = std::max(normal, stepAt(g, side));
                            if (step > 3 * normal) ++into;
                        }
                    }
                };
                for (size_t i = 0; i < tickStarts.size(); ++i) {
                    count(tickStarts[i] + Limiter::kLatency, steps[m]);
                    // As many frames in the middle of the tick, for scale.
                    if (i + 1 < tickStarts.size()) {
                        count((tickStarts[i] + tickStarts[i + 1]) / 2 + Limiter::kLatency, midSteps[m]);
                    }
                }
            }
        }
    }
    state.counters["linear_steps"] = steps[0];
    state.counters["clean_steps"] = steps[1];
    state.counters["linear_mid_tick"] = midSteps[0];
    state.counters["clean_mid_tick"] = midSteps[1];
}
BENCHMARK(BM_CorpusNoteStarts)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
