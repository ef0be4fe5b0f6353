// Sound files in and out: importing a 15-second 48 kHz stereo FLAC file as a
// sample (decoding, mixing down, resampling to C-3's rate), and exporting a
// 5-minute song as FLAC, MP3 and, for comparison, WAV. x_realtime tells how
// many times faster than real time the export runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "engine/song_export.h"
#include "formats/mod_loader.h"
#include "formats/sound_export.h"
#include "formats/sound_import.h"
#include "support/corpus.h"
#include "support/song_builder.h"

namespace {

std::string ScratchPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("orvane-bench-" + name)).string();
}

// 15 s of two tones and noise at 48 kHz, stereo, as FLAC.
const std::string& FlacFixture() {
    static const std::string path = [] {
        const std::string p = ScratchPath("import.flac");
        constexpr int kRate = 48000;
        constexpr uint64_t kFrames = 15ull * kRate;
        soundexport::SongFileWriter writer;
        std::string error;
        if (!writer.Open(p, kRate, kFrames, "bench", error)) return std::string();
        std::vector<int16_t> block(2 * kRate);
        uint32_t noise = 1;
        for (uint64_t done = 0; done < kFrames; done += kRate) {
            for (int i = 0; i < kRate; ++i) {
                const double t = static_cast<double>(done + static_cast<uint64_t>(i)) / kRate;
                noise = noise * 1664525u + 1013904223u;
                const double n = static_cast<double>(static_cast<int32_t>(noise)) / 2147483648.0;
                block[2 * i] = static_cast<int16_t>(9000 * std::sin(2 * std::numbers::pi * 440 * t) + 2000 * n);
                block[2 * i + 1] = static_cast<int16_t>(9000 * std::sin(2 * std::numbers::pi * 5000 * t) + 2000 * n);
            }
            if (!writer.Write(block.data(), kRate, error)) return std::string();
        }
        return writer.Finish(error) ? p : std::string();
    }();
    return path;
}

void BM_ImportFlac15sStereo48k(benchmark::State& state) {
    const std::string& path = FlacFixture();
    if (path.empty()) {
        state.SkipWithError("cannot write the FLAC fixture");
        return;
    }
    for (auto _ : state) {
        std::string error;
        auto sample = soundimport::LoadSoundFile(path, soundimport::ImportChoices{}, error);
        if (!sample) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(sample);
    }
}
BENCHMARK(BM_ImportFlac15sStereo48k)->Unit(benchmark::kMillisecond);

// A real song from the corpus when there is one, else a busy random song.
const Song& ExportedSong() {
    static const Song song = [] {
        for (const auto& file : CorpusFiles()) {
            std::string error;
            if (auto loaded = modloader::LoadModFile(file.string(), error)) return *loaded;
        }
        return enginetest::RandomSong(8, 8, 7, false);
    }();
    return song;
}

void BM_ExportFiveMinutes(benchmark::State& state, const char* extension) {
    const std::string path = ScratchPath(std::string("export.") + extension);
    wavsample::ExportOptions options;
    options.length.seconds = 300;
    for (auto _ : state) {
        std::string error;
        if (!wavsample::ExportSong(ExportedSong(), options, path, error)) state.SkipWithError(error.c_str());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(300.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    std::error_code ec;
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path, ec)) / 1e6;
    std::filesystem::remove(path, ec);
}
BENCHMARK_CAPTURE(BM_ExportFiveMinutes, flac, "flac")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ExportFiveMinutes, mp3, "mp3")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ExportFiveMinutes, wav, "wav")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
