#include "ui/screens/sample/waveform_cache.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace waveform {

namespace {

Extremes Join(Extremes a, Extremes b) { return Extremes{std::min(a.min, b.min), std::max(a.max, b.max)}; }

}  // namespace

void MinMaxPyramid::Build(const std::vector<int16_t>& frames) {
    frames_ = frames;
    levels_.clear();
    // Level 0: pairs of frames; each level above pairs the blocks below.
    std::vector<Extremes> level(frames_.size() / 2);
    for (size_t i = 0; i < level.size(); ++i) {
        const int16_t a = frames_[2 * i];
        const int16_t b = frames_[2 * i + 1];
        level[i] = Extremes{std::min(a, b), std::max(a, b)};
    }
    while (!level.empty()) {
        std::vector<Extremes> next(level.size() / 2);
        for (size_t i = 0; i < next.size(); ++i) next[i] = Join(level[2 * i], level[2 * i + 1]);
        levels_.push_back(std::move(level));
        level = std::move(next);
    }
}

Extremes MinMaxPyramid::Over(size_t first, size_t last) const {
    last = std::min(last, frames_.size());
    Extremes result;
    // Greedy from the left: the largest block that starts at `first` and
    // ends within the run, so a run takes at most two blocks per level.
    while (first < last) {
        const size_t alignment = first == 0 ? SIZE_MAX : (size_t{1} << std::countr_zero(first));
        const size_t room = std::bit_floor(last - first);
        const size_t block = std::min({alignment, room, size_t{1} << levels_.size()});
        if (block == 1) {
            const int16_t v = frames_[first];
            result = Join(result, Extremes{v, v});
        } else {
            const int k = std::countr_zero(block) - 1;
            result = Join(result, levels_[static_cast<size_t>(k)][first / block]);
        }
        first += block;
    }
    return result;
}

void ColumnFrames(const View& view, int column, size_t& first, size_t& last) {
    const double a = std::floor(view.start + view.framesPerPixel * column);
    const double b = std::floor(view.start + view.framesPerPixel * (column + 1));
    first = a <= 0.0 ? 0 : static_cast<size_t>(a);
    last = b <= 0.0 ? 0 : static_cast<size_t>(b);
    // A column narrower than a frame still shows the frame it lies in.
    if (last <= first) last = first + 1;
}

void ComputeColumns(const MinMaxPyramid& pyramid, const View& view, std::vector<Extremes>& out) {
    out.assign(static_cast<size_t>(std::max(view.width, 0)), Extremes{});
    for (int c = 0; c < view.width; ++c) {
        size_t first = 0;
        size_t last = 0;
        ColumnFrames(view, c, first, last);
        if (view.start + view.framesPerPixel * (c + 1) <= 0.0) continue;  // left of the sample
        out[static_cast<size_t>(c)] = pyramid.Over(first, last);
    }
}

}  // namespace waveform
