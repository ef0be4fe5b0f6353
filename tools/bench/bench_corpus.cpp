// Renders every song of the corpus for its length (at most 180 s) to 16-bit
// stereo at 44100 Hz; x_realtime tells how many times faster than real time.
// One benchmark per file, then "corpus/total" over all of them in a row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/output_format.h"
#include "engine/replay_engine.h"
#include "formats/mod_loader.h"

namespace {

// The three-minute cap on any song, in output frames.
constexpr uint64_t kMaxFrames = 180ull * kOutputRate;
// Frames per RenderAudio call; the shared buffer holds 2 * kBlock values for stereo.
constexpr uint64_t kBlock = 4096;

struct Entry {
    std::string name;
    Song song;
    // The number of frames to render for this song, fixed once when the corpus loads.
    uint64_t frames = 0;
};

// Frames of the song played once to its end, from one second to three minutes.
uint64_t SongFrames(const Song& song) {
    // FramesToSongEnd gets the cap as its limit, and the clamp lifts short songs to one second: a
    // 0.3 s song is rendered for kOutputRate frames.
    return std::clamp<uint64_t>(FramesToSongEnd(song, kOutputRate, kMaxFrames), kOutputRate, kMaxFrames);
}

void Render(const Song& song, uint64_t frames, int16_t* buffer) {
    // A new engine on each call makes every iteration start from the beginning of the song.
    TrackerEngine engine(song, kOutputRate);
    while (frames > 0) {
        const uint64_t n = std::min(frames, kBlock);
        // n never exceeds kBlock, so each block fits the buffer, which is overwritten each time;
        // only the time spent matters.
        engine.RenderAudio(buffer, n, false);
        benchmark::DoNotOptimize(buffer);
        frames -= n;
    }
}

std::vector<Entry>& Corpus() {
    // Built once on the first call; a missing folder only sets ec and gives an empty corpus, and
    // files that fail to load are skipped.
    static std::vector<Entry> entries = [] {
        std::vector<Entry> list;
        std::vector<std::filesystem::path> paths;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(ORVANE_CORPUS_DIR, ec)) {
            if (e.path().extension() == ".mod") paths.push_back(e.path());
        }
        // Sorted so that the benchmarks are always registered in the same order.
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            std::string error;
            auto song = modloader::LoadModFile(path.string(), error);
            if (!song) continue;
            Entry entry;
            entry.name = path.stem().string();
            entry.song = std::move(*song);
            entry.frames = SongFrames(entry.song);
            list.push_back(std::move(entry));
        }
        return list;
    }();
    return entries;
}

}  // namespace

int main(int argc, char** argv) {
    // Static, so the lambdas can use it without capturing it.
    static std::vector<int16_t> buffer(2 * kBlock);
    std::vector<Entry>& corpus = Corpus();
    for (const Entry& entry : corpus) {
        // Points into the static corpus, which is not changed after loading, so the pointer stays
        // valid while the benchmarks run.
        const Entry* e = &entry;
        benchmark::RegisterBenchmark(("corpus/" + e->name).c_str(), [e](benchmark::State& state) {
            for (auto _ : state) Render(e->song, e->frames, buffer.data());
            const double seconds = static_cast<double>(e->frames) / kOutputRate;
            state.counters["seconds"] = seconds;
            state.counters["channels"] = e->song.numChannels;
            // kIsIterationInvariantRate multiplies seconds by the iterations and divides by the
            // elapsed time, giving how many times faster than real time.
            state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("corpus/total", [&corpus](benchmark::State& state) {
        uint64_t frames = 0;
        // The total is summed once, outside the timed loop.
        for (const Entry& e : corpus) frames += e.frames;
        for (auto _ : state) {
            for (const Entry& e : corpus) Render(e.song, e.frames, buffer.data());
        }
        const double seconds = static_cast<double>(frames) / kOutputRate;
        state.counters["seconds"] = seconds;
        state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
    })->Unit(benchmark::kMillisecond);
    // Every benchmark is registered before Initialize reads the command line.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
