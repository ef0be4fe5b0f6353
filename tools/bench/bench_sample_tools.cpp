// The sample tools on a sample as long as a MOD file holds (131070 frames):
// what a press costs on the main thread. And a pattern rendered into a
// sample ("Render to sample") from a song of the corpus.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "engine/bounce.h"
#include "formats/mod_loader.h"
#include "formats/resample.h"
#include "song/sample_tools.h"
#include "support/song_builder.h"

namespace {

constexpr double kRate = 8287.136915887852;

Sample Longest() {
    Sample s = enginetest::SineSample(kMaxSampleFrames, 31.7, 16000);
    return enginetest::Looped(std::move(s), 60000, 120000);
}

void BM_Resample(benchmark::State& state) {
    const Sample sample = Longest();
    const double ratio = static_cast<double>(state.range(0)) / 100.0;
    for (auto _ : state) {
        std::string error;
        benchmark::DoNotOptimize(resample::ResampleSample(sample, ratio, error));
    }
}
BENCHMARK(BM_Resample)->Arg(50)->Arg(99)->Unit(benchmark::kMillisecond);

void BM_LowPass(benchmark::State& state) {
    const Sample sample = Longest();
    for (auto _ : state) {
        benchmark::DoNotOptimize(sampletools::Filter(sample, sampletools::FilterKind::kLowPass, kRate, 1000, 0,
                                                     sampletools::kFlatResonance));
    }
}
BENCHMARK(BM_LowPass)->Unit(benchmark::kMillisecond);

void BM_DetectPitch(benchmark::State& state) {
    const Sample sample = Longest();
    for (auto _ : state) benchmark::DoNotOptimize(sampletools::DetectPeriodFrames(sample));
}
BENCHMARK(BM_DetectPitch)->Unit(benchmark::kMillisecond);

void BM_Crossfade(benchmark::State& state) {
    const Sample sample = Longest();
    for (auto _ : state) benchmark::DoNotOptimize(sampletools::CrossfadeLoop(sample, 4096));
}
BENCHMARK(BM_Crossfade)->Unit(benchmark::kMillisecond);

void BM_RenderPatternToSample(benchmark::State& state) {
    std::string error;
    const char* corpus = std::getenv("ORVANE_CORPUS_DIR");
    const std::optional<Song> song = modloader::LoadModFile(
        std::string(corpus != nullptr ? corpus : ORVANE_CORPUS_DIR) + "/ironseed-love.mod", error);
    if (!song) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        bool shortened = false;
        benchmark::DoNotOptimize(
            bounce::RenderToSample(*song, bounce::Passage{}, bounce::Options{}, kRate, shortened, error));
    }
}
BENCHMARK(BM_RenderPatternToSample)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
