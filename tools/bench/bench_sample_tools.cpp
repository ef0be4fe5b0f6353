// The sample tools on a sample as long as a MOD file holds (131070 frames):
// what a press costs on the main thread. And a pattern rendered into a
// sample ("Render to sample") from a song of the corpus, and a row of it
// rendered for "play the row" (Shift+Enter, which repeats while held).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/row_audition.h"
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

void BM_RowAudition(benchmark::State& state) {
    std::string error;
    const char* corpus = std::getenv("ORVANE_CORPUS_DIR");
    const std::string path = std::string(corpus != nullptr ? corpus : ORVANE_CORPUS_DIR) + "/ironseed-love.mod";
    AppState app;
    LoadModIntoState(app, path);
    if (!app.songLoaded() || app.doc.fileName.empty()) {
        state.SkipWithError(app.statusMessage.c_str());
        return;
    }
    // The first row of the first pattern played that holds a note in most
    // channels.
    const Pattern& pattern = app.doc.song->patterns[app.doc.song->orders.front()];
    int row = 0;
    int most = -1;
    for (size_t r = 0; r < pattern.rows.size(); ++r) {
        int notes = 0;
        for (const Cell& cell : pattern.rows[r].cells) notes += cell.note != 0 ? 1 : 0;
        if (notes > most) {
            most = notes;
            row = static_cast<int>(r);
        }
    }
    for (auto _ : state) benchmark::DoNotOptimize(RenderRowAudition(app, app.doc.song->orders.front(), row));
    state.SetLabel(std::to_string(most) + " notes of " + std::to_string(app.doc.song->numChannels) + " channels");
}
BENCHMARK(BM_RowAudition)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
