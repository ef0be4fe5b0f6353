// CPU time of one frame of the "Sample editor" panel, drawn headless
// (NewFrame, the panel, Render; no GPU), showing a looped sample of the
// longest length a MOD file holds (131070 frames):
//   view 0: the whole sample; 1: zoomed in 64 times; 2: the closest zoom;
//   3: zoomed in 64 times and scrolled on every frame (the columns are
//      computed anew each frame);
//   4: the whole sample with its frames changed every frame (the frames are
//      taken again and the block extremes rebuilt each frame).

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>

#include "app/app_state.h"
#include "support/imgui_headless.h"
#include "ui/layout/layout.h"
#include "ui/panels.h"
#include "ui/screens/sample/sample_editor_internal.h"

namespace {

constexpr int kInstrument = 1;  // one-based

void Run(benchmark::State& st) {
    const int mode = static_cast<int>(st.range(0));
    uitest::HeadlessImGui ui(ImVec2(1920, 1080));
    AppState state;
    UiState uiState;
    RequestLayoutReset(uiState.layout);
    NewSongIntoState(state);
    Sample& sample = state.doc.song->instruments[kInstrument - 1].samples.emplace_back();
    sample.name = "long";
    sample.data.resize(kMaxSampleFrames);
    for (size_t k = 0; k < sample.data.size(); ++k) {
        const double t = static_cast<double>(k);
        sample.data[k] =
            static_cast<int16_t>(20000.0 * std::sin(0.05 * t) * std::exp(-t / 60000.0) + 4000.0 * std::sin(0.9 * t));
    }
    sample.loopEnabled = true;
    sample.loopStart = 40000;
    sample.loopEnd = 120000;
    ++state.doc.revision;
    state.editor.currentInstrument = kInstrument;
    const std::function<void()> draw = [&] { DrawSampleEditor(state, uiState); };
    ui.Frames(4, draw);

    sampleeditor::WaveformState& view = uiState.sampleEditor.view;
    const float width = view.areaMax.x - view.areaMin.x;
    const auto frames = static_cast<uint32_t>(sample.data.size());
    if (mode == 1 || mode == 3) sampleeditor::ZoomAround(view, frames, width, 64.0, 0.5f * width);
    if (mode == 2) sampleeditor::ZoomAround(view, frames, width, 1e9, 0.5f * width);
    ui.Frames(2, draw);

    for (auto _ : st) {
        if (mode == 3) {
            view.viewStart = std::fmod(view.viewStart + 97.0, 100000.0);
        } else if (mode == 4) {
            sample.data[static_cast<size_t>(st.iterations()) % frames] ^= 1;
            ++state.doc.revision;
        }
        ui.Frame(draw);
    }
    st.counters["columns_per_frame"] = benchmark::Counter(
        static_cast<double>(uiState.sampleEditor.waveform.columnBuilds), benchmark::Counter::kAvgIterations);
    st.SetLabel(mode == 0   ? "whole sample"
                : mode == 1 ? "zoomed 64x"
                : mode == 2 ? "closest zoom"
                : mode == 3 ? "zoomed 64x, scrolling"
                            : "whole sample, frames changing");
}

void BM_SampleEditorFrame(benchmark::State& st) { Run(st); }

}  // namespace

BENCHMARK(BM_SampleEditorFrame)->DenseRange(0, 4)->ArgName("view")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
