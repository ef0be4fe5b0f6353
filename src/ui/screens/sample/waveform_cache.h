#pragma once
// What the sample editor's waveform view draws, computed once and kept: a
// copy of the shown sample's frames with their minimum and maximum over
// blocks of 2, 4, 8, ... frames, and from those the minimum and maximum of
// each pixel column of the view. The extremes of any run of frames come
// from a few blocks, so a column costs the same whether it covers 2 frames
// or 131070, and the view draws a long sample as fast as a short one.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace waveform {

// The lowest and highest value of a run of frames; an empty run has
// min > max.
struct Extremes {
    int16_t min = INT16_MAX;
    int16_t max = INT16_MIN;

    bool Empty() const { return min > max; }
    bool operator==(const Extremes&) const = default;
};

class MinMaxPyramid {
public:
    // Copies the frames and builds the blocks (linear in the length).
    void Build(const std::vector<int16_t>& frames);
    const std::vector<int16_t>& Frames() const { return frames_; }
    // Extremes of frames [first, last), cut to the frames there are.
    Extremes Over(size_t first, size_t last) const;

private:
    std::vector<int16_t> frames_;
    // levels_[k] holds the extremes of the blocks of 2^(k+1) frames.
    std::vector<std::vector<Extremes>> levels_;
};

// A horizontal view of a sample: the frame at the left edge (with fraction),
// frames per pixel column and the number of columns.
struct View {
    double start = 0.0;
    double framesPerPixel = 1.0;
    int width = 0;

    bool operator==(const View&) const = default;
};

// The frames column `column` of the view covers: [first, last).
void ColumnFrames(const View& view, int column, size_t& first, size_t& last);

// Fills `out` with the extremes of each column of the view; a column beyond
// the frames is empty.
void ComputeColumns(const MinMaxPyramid& pyramid, const View& view, std::vector<Extremes>& out);

}  // namespace waveform
