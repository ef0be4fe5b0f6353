// The waveform's extremes: any run of frames and every pixel column of a
// view get the minimum and maximum a plain scan over the frames finds, at
// every zoom, for lengths that are and are not powers of two.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ui/screens/sample/waveform_cache.h"

namespace {

using waveform::Extremes;

// Reference result: a plain min/max over the frames in [first, last), which every pyramid and
// column check is compared against.
Extremes Scan(const std::vector<int16_t>& frames, size_t first, size_t last) {
    Extremes e;
    // Clipping to frames.size() lets runs end past the sample; a run starting at or past the end
    // leaves the default Extremes untouched.
    for (size_t i = first; i < std::min(last, frames.size()); ++i) {
        e.min = std::min(e.min, frames[i]);
        e.max = std::max(e.max, frames[i]);
    }
    return e;
}

std::vector<int16_t> Noise(size_t frames, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int16_t> out(frames);
    // rng() % 65536 is 0..65535, so subtracting 32768 spans the whole int16_t range,
    // -32768..32767.
    for (int16_t& v : out) v = static_cast<int16_t>(static_cast<int>(rng() % 65536) - 32768);
    return out;
}

TEST(WaveformPyramid, AnyRunMatchesAScan) {
    // Covers an empty sample, a single frame, the power of two 64, and lengths such as 7, 1000 and
    // 131070 that are not powers of two.
    for (size_t length : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, size_t{64}, size_t{1000}, size_t{131070}}) {
        const std::vector<int16_t> frames = Noise(length, static_cast<uint32_t>(length));
        waveform::MinMaxPyramid pyramid;
        pyramid.Build(frames);
        EXPECT_EQ(pyramid.Frames(), frames);
        std::mt19937 rng(7);
        for (int k = 0; k < 300; ++k) {
            // a is in 0..length and b in a..length+1, so empty runs (a == b) and runs ending one
            // frame past the end are both drawn.
            const size_t a = length == 0 ? 0 : rng() % (length + 1);
            const size_t b = a + rng() % (length + 2 - a);
            EXPECT_EQ(pyramid.Over(a, b), Scan(frames, a, b)) << length << ": " << a << ".." << b;
        }
        EXPECT_EQ(pyramid.Over(0, length), Scan(frames, 0, length)) << length << ": the whole sample";
        EXPECT_TRUE(pyramid.Over(length, length + 5).Empty()) << length << ": past the end";
    }
}

TEST(WaveformPyramid, ColumnsMatchAScanAtEveryZoom) {
    const std::vector<int16_t> frames = Noise(131070, 3);
    waveform::MinMaxPyramid pyramid;
    pyramid.Build(frames);
    struct Case {
        double start;
        double framesPerPixel;
        int width;
    };
    const Case cases[] = {
        {0.0, 131070.0 / 500.0, 500},  // the whole sample
        {1234.5, 3.3, 400},            // zoomed in
        {0.0, 1.0, 300},               // a frame per column
        {100.25, 0.25, 200},           // columns narrower than a frame
        {130000.0, 10.0, 300},         // running past the end
        {-40.0, 2.0, 100},             // starting left of the sample
    };
    for (const Case& c : cases) {
        const waveform::View view{c.start, c.framesPerPixel, c.width};
        std::vector<Extremes> columns;
        waveform::ComputeColumns(pyramid, view, columns);
        // ASSERT rather than EXPECT, so a wrong count stops the case before columns is indexed.
        ASSERT_EQ(columns.size(), static_cast<size_t>(c.width));
        for (int x = 0; x < c.width; ++x) {
            size_t first = 0;
            size_t last = 0;
            waveform::ColumnFrames(view, x, first, last);
            // A column whose right edge is at or left of frame 0 covers no frame; with start -40
            // and 2 frames per pixel, columns 0..19 are expected empty.
            const bool left = c.start + c.framesPerPixel * (x + 1) <= 0.0;
            const Extremes expected = left ? Extremes{} : Scan(frames, first, last);
            ASSERT_EQ(columns[static_cast<size_t>(x)], expected)
                << c.start << " x" << c.framesPerPixel << " column " << x;
        }
    }
}

TEST(WaveformPyramid, ColumnsCoverEveryFrameOnce) {
    const waveform::View view{0.0, 7.3, 100};
    size_t expectedFirst = 0;
    for (int x = 0; x < view.width; ++x) {
        size_t first = 0;
        size_t last = 0;
        waveform::ColumnFrames(view, x, first, last);
        EXPECT_EQ(first, expectedFirst) << "column " << x;
        EXPECT_GT(last, first);
        expectedFirst = last;
    }
    // 100 columns of 7.3 frames end at frame 730, with each column starting where the last ended,
    // so no frame is skipped or counted twice.
    EXPECT_EQ(expectedFirst, 730u);
}

}  // namespace
