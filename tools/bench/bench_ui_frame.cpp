// CPU time of one user-interface frame, drawn headless (NewFrame, the real
// drawing functions, Render; no GPU): the pattern editor alone and the whole
// window in the frame loop's order, for a 16-channel song whose pattern has
// 256 or 65535 rows (pattern files allow the latter).
//
// Modes: "editing" has the pattern editor focused with its cursor moving one
// row per frame; "following" has it unfocused while the playing row moves
// one row per frame (the song stands: no output plays it). With "centre"
// the grid keeps the cursor's row in its middle (the setting's default; the
// view stays while the song does not play); without, it scrolls only to
// keep the cursor in view, and centres the playing row while unfocused.

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <string>

#include "app/app_state.h"
#include "support/imgui_headless.h"
#include "ui/layout/layout.h"
#include "ui/panels.h"

namespace {

constexpr int kChannels = 16;

Song BusySong(int rows) {
    Song song;
    song.numChannels = kChannels;
    song.orders = {0};
    song.instruments.resize(kSampleSlots);
    for (int i = 0; i < 8; ++i) {
        Sample s;
        s.name = "instrument " + std::to_string(i + 1);
        s.data.resize(20000);
        for (size_t k = 0; k < s.data.size(); ++k) {
            s.data[k] = static_cast<int16_t>(12000.0 * std::sin(0.01 * static_cast<double>(k) * (i + 1)));
        }
        song.instruments[static_cast<size_t>(i)].samples.push_back(std::move(s));
    }
    Pattern pattern;
    pattern.rows.resize(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        PatternRow& row = pattern.rows[static_cast<size_t>(r)];
        row.cells.resize(kChannels);
        for (int c = 0; c < kChannels; ++c) {
            // Some empty cells, drawn grey; the last channel is left empty,
            // the costliest case for the rule of its "-" button.
            if ((r + c) % 3 == 2 || c == kChannels - 1) continue;
            Cell& cell = row.cells[static_cast<size_t>(c)];
            cell.note = static_cast<uint8_t>(1 + (r * 7 + c * 5) % 96);
            cell.instrument = static_cast<uint8_t>(1 + (r + c) % 8);
            cell.effect = static_cast<uint8_t>((r + c) % 16);
            cell.param = static_cast<uint8_t>(r * 13 + c);
        }
    }
    song.patterns.push_back(std::move(pattern));
    return song;
}

class UiFrameBench {
public:
    UiFrameBench(int rows, bool following, bool centre) : rows_(rows), following_(following) {
        RequestLayoutReset(uiState_.layout);
        NewSongIntoState(state_);
        *state_.doc.song = BusySong(rows);
        RecreateEngine(state_);
        state_.view.centreCursor = centre;
        position_ = rows / 2;
    }

    void Warm(const std::function<void()>& draw) {
        ui_.Frames(3, draw);
        Aim();
        ui_.Frames(3, draw);
    }

    // Moves the cursor or the playing row on by one row, then draws a frame.
    // Kept out of line so that a profiler can single out the timed frames.
    [[gnu::noinline]] void Frame(const std::function<void()>& draw) {
        position_ = (position_ + 1) % rows_;
        if (following_) {
            // The playing row moves: the song starts again at that row.
            state_.engine->Reset();
            state_.engine->JumpTo(0, position_);
            int16_t frame[2];
            state_.engine->RenderAudio(frame, 1, false);
        } else {
            state_.editor.cursorRow = position_;
        }
        Aim();
        ui_.Frame(draw);
    }

    AppState& state() { return state_; }
    UiState& uiState() { return uiState_; }

private:
    void Aim() {
        if (following_) {
            ImGui::SetWindowFocus(nullptr);
        } else {
            ImGui::SetWindowFocus("Pattern editor");
        }
    }

    uitest::HeadlessImGui ui_{ImVec2(1920, 1080)};
    AppState state_;
    UiState uiState_;
    int rows_;
    bool following_;
    int position_ = 0;
};

void Run(benchmark::State& st, bool wholeUi) {
    UiFrameBench bench(static_cast<int>(st.range(0)), st.range(1) != 0, st.range(2) != 0);
    AppState& state = bench.state();
    UiState& uiState = bench.uiState();
    const std::function<void()> draw = wholeUi ? std::function<void()>([&] { DrawWholeInterface(state, uiState); })
                                               : std::function<void()>([&] { DrawPatternEditor(state, uiState); });
    bench.Warm(draw);
    for (auto _ : st) bench.Frame(draw);
    st.SetLabel(std::string(st.range(1) != 0 ? "following" : "editing") + (st.range(2) != 0 ? ", centred" : ""));
}

void BM_PatternEditorFrame(benchmark::State& st) { Run(st, false); }
void BM_WholeUiFrame(benchmark::State& st) { Run(st, true); }

}  // namespace

BENCHMARK(BM_PatternEditorFrame)
    ->ArgsProduct({{256, 65535}, {0, 1}, {0, 1}})
    ->ArgNames({"rows", "follow", "centre"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeUiFrame)
    ->ArgsProduct({{256, 65535}, {0, 1}, {0, 1}})
    ->ArgNames({"rows", "follow", "centre"})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
