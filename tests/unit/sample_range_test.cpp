// The range edits and the tools on a range, as pure functions of a sample:
// the frames and loop points each returns for a selection at either end, in
// the middle, over the whole sample or empty, with the loop before, inside,
// around and after the range.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "song/sample_tools.h"
#include "support/song_builder.h"

namespace {

using Data = std::vector<int16_t>;
using sampletools::Range;
using sampletools::Result;
using Edit = std::function<std::optional<Result>(const Sample&, Range)>;

// Loop start and end in frames, both for the sample going in and for the one expected out.
struct Loop {
    uint32_t start = 0;
    uint32_t end = 0;
};

// One edit of one sample: the frames and loop before, the range the edit acts on, and what must
// come back.
struct Case {
    const char* what;
    Edit edit;
    Data in;
    Loop loop;
    Range range;
    std::optional<Data> out;  // nullopt: the edit changes nothing
    // Checked only when out holds data; the nullopt cases leave it empty.
    Loop loopOut;
};

// 1..8, with a loop.
const Data kEight = {1, 2, 3, 4, 5, 6, 7, 8};

// Each case gets a fresh looped sample built from its frames and loop, then runs the edit. A
// result must appear exactly when out is set, and its data, both loop points and an even frame
// count are then compared.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const Sample sample = enginetest::Looped(enginetest::MakeSample(c.in), c.loop.start, c.loop.end);
        const std::optional<Result> result = c.edit(sample, c.range);
        ASSERT_EQ(result.has_value(), c.out.has_value()) << c.what;
        if (!result) continue;
        EXPECT_EQ(result->data, *c.out) << c.what;
        EXPECT_EQ(result->loopStart, c.loopOut.start) << c.what;
        EXPECT_EQ(result->loopEnd, c.loopOut.end) << c.what;
        // Every result must hold an even number of frames. The odd-length cases show a silent 0
        // frame appended to make this so.
        EXPECT_EQ(result->data.size() % 2, 0u) << c.what << ": whole words";
    }
}

// Each tool is wrapped in the same Edit shape so that one case table can hold any of them.
const Edit kCut = [](const Sample& s, Range r) { return sampletools::Cut(s, r); };
const Edit kCrop = [](const Sample& s, Range r) { return sampletools::Crop(s, r); };
const Edit kSilence = [](const Sample& s, Range r) { return sampletools::Silence(s, r); };

// Ranges are half-open frame spans. Cutting {1, 4} removes frames 1..3 and leaves 5 frames, which
// are padded with a 0 to 6; the loop {0, 8} then ends 3 earlier, at 5. A loop after the range
// moves back by the range's length, so {5, 7} becomes {3, 5}. A loop end inside the range lands on
// the range start, and a range reaching past frame 8 is treated as ending at 8.
TEST(SampleRange, Cut) {
    RunCases({
        {"empty selection", kCut, kEight, {2, 6}, {3, 3}, std::nullopt, {}},
        {"at the start", kCut, kEight, {4, 6}, {0, 2}, Data{3, 4, 5, 6, 7, 8}, {2, 4}},
        {"at the end", kCut, kEight, {2, 4}, {6, 8}, Data{1, 2, 3, 4, 5, 6}, {2, 4}},
        {"odd length pads a silent frame", kCut, kEight, {0, 8}, {1, 4}, Data{1, 5, 6, 7, 8, 0}, {0, 5}},
        {"the whole sample", kCut, kEight, {2, 6}, {0, 8}, Data{}, {0, 0}},
        {"loop after the range moves back", kCut, kEight, {5, 7}, {1, 3}, Data{1, 4, 5, 6, 7, 8}, {3, 5}},
        {"loop before the range stays", kCut, kEight, {0, 2}, {4, 6}, Data{1, 2, 3, 4, 7, 8}, {0, 2}},
        {"loop end inside goes to the range start", kCut, kEight, {1, 5}, {3, 7}, Data{1, 2, 3, 8}, {1, 3}},
        {"loop inside collapses", kCut, kEight, {3, 5}, {2, 6}, Data{1, 2, 7, 8}, {2, 2}},
        {"range past the end is cut short", kCut, kEight, {0, 8}, {6, 40}, Data{1, 2, 3, 4, 5, 6}, {0, 6}},
    });
}

// Crop keeps only the range, clamps the loop into it and shifts it to start at 0. Loop {2, 6}
// cropped to {4, 8} becomes {4, 6}, then {0, 2}; a loop wholly past the range ends as {4, 4}.
// Padding does not stretch the loop: {2, 5} gives 3 frames padded to 4, but the loop ends at 3. A
// crop to the whole sample changes nothing, so it gives nullopt.
TEST(SampleRange, Crop) {
    RunCases({
        {"empty selection", kCrop, kEight, {0, 8}, {5, 5}, std::nullopt, {}},
        {"the start", kCrop, kEight, {2, 6}, {0, 4}, Data{1, 2, 3, 4}, {2, 4}},
        {"the end", kCrop, kEight, {2, 6}, {4, 8}, Data{5, 6, 7, 8}, {0, 2}},
        {"the middle, odd, padded", kCrop, kEight, {0, 8}, {2, 5}, Data{3, 4, 5, 0}, {0, 3}},
        {"the whole sample changes nothing", kCrop, kEight, {2, 6}, {0, 8}, std::nullopt, {}},
        {"loop outside clamps to nothing", kCrop, kEight, {6, 8}, {0, 4}, Data{1, 2, 3, 4}, {4, 4}},
    });
}

// Silence zeroes the range in place, so the length and the loop never change. An empty range
// changes nothing.
TEST(SampleRange, Silence) {
    RunCases({
        {"empty selection", kSilence, kEight, {0, 8}, {0, 0}, std::nullopt, {}},
        {"the start", kSilence, kEight, {2, 6}, {0, 2}, Data{0, 0, 3, 4, 5, 6, 7, 8}, {2, 6}},
        {"the end", kSilence, kEight, {2, 6}, {7, 8}, Data{1, 2, 3, 4, 5, 6, 7, 0}, {2, 6}},
        {"the whole sample keeps its length and loop", kSilence, kEight, {2, 6}, {0, 8}, Data(8, 0), {2, 6}},
    });
}

// paste(at) builds an edit that puts the two-frame clip at frame at when the range is empty, and
// in place of the range otherwise. In the replace cases at plays no part: "replace the start"
// passes 5, yet the clip lands at 0.
TEST(SampleRange, Paste) {
    const Data clip = {-1, -2};
    auto paste = [&clip](uint32_t at) {
        return Edit([&clip, at](const Sample& s, Range r) { return sampletools::Paste(s, r, at, clip); });
    };
    const Data odd = {-9};
    const Edit pasteOdd = [&odd](const Sample& s, Range r) { return sampletools::Paste(s, r, 8, odd); };
    // An insert at or before the loop start moves both points on by 2. An insert inside the loop,
    // or exactly at its end, lengthens the loop by 2, and one past frame 8 is appended. For a
    // replace, {1, 7} replaced by 2 frames leaves {1, -1, -2, 8}. Loop start 2 sits 1 into the
    // range and stays 1 into the clip, while loop end 5 lies past the clip's end and stops there,
    // at 3.
    RunCases({
        {"insert at the start", paste(0), kEight, {2, 6}, {}, Data{-1, -2, 1, 2, 3, 4, 5, 6, 7, 8}, {4, 8}},
        {"insert at the end", paste(8), kEight, {2, 6}, {}, Data{1, 2, 3, 4, 5, 6, 7, 8, -1, -2}, {2, 6}},
        {"insert at the loop start moves the loop on",
         paste(2),
         kEight,
         {2, 6},
         {},
         Data{1, 2, -1, -2, 3, 4, 5, 6, 7, 8},
         {4, 8}},
        {"insert inside the loop lengthens it",
         paste(4),
         kEight,
         {2, 6},
         {},
         Data{1, 2, 3, 4, -1, -2, 5, 6, 7, 8},
         {2, 8}},
        {"insert at the loop end takes it along",
         paste(6),
         kEight,
         {2, 6},
         {},
         Data{1, 2, 3, 4, 5, 6, -1, -2, 7, 8},
         {2, 8}},
        {"insert past the end goes at the end",
         paste(99),
         kEight,
         {0, 2},
         {},
         Data{1, 2, 3, 4, 5, 6, 7, 8, -1, -2},
         {0, 2}},
        {"replace the start", paste(5), kEight, {4, 8}, {0, 3}, Data{-1, -2, 4, 5, 6, 7, 8, 0}, {3, 7}},
        {"replace the end", paste(0), kEight, {0, 2}, {6, 8}, Data{1, 2, 3, 4, 5, 6, -1, -2}, {0, 2}},
        {"replace the whole sample", paste(0), kEight, {2, 6}, {0, 8}, Data{-1, -2}, {2, 2}},
        {"loop inside a replaced range keeps its offset", paste(0), kEight, {2, 5}, {1, 7}, Data{1, -1, -2, 8}, {2, 3}},
        {"odd clip pads", pasteOdd, kEight, {0, 8}, {}, Data{1, 2, 3, 4, 5, 6, 7, 8, -9, 0}, {0, 9}},
        {"empty clip",
         [](const Sample& s, Range r) { return sampletools::Paste(s, r, 0, {}); },
         kEight,
         {0, 8},
         {},
         std::nullopt,
         {}},
    });
}

// full is two frames short of the limit, and PastedLength counts padding. 2 frames give exactly
// kMaxSampleFrames and are accepted, while 3 frames pad to 4 and give kMaxSampleFrames + 2, so
// Paste refuses. With {0, 10} replaced, 12 frames bring the length back to the limit, but 13 pad
// to 14 and go over.
TEST(SampleRange, PasteRefusesToGrowPastTheLongestSample) {
    const Sample full = enginetest::MakeSample(Data(kMaxSampleFrames - 2, 5));
    const Data two = {1, 2};
    EXPECT_EQ(sampletools::PastedLength(full, {}, 2), kMaxSampleFrames);
    EXPECT_TRUE(sampletools::Paste(full, {}, 0, two).has_value()) << "exactly the longest";
    EXPECT_EQ(sampletools::PastedLength(full, {}, 3), kMaxSampleFrames + 2);
    EXPECT_FALSE(sampletools::Paste(full, {}, 0, {1, 2, 3}).has_value()) << "one frame (padded: two) too many";
    EXPECT_TRUE(sampletools::Paste(full, {0, 10}, 0, Data(12, 1)).has_value()) << "a replaced range makes room";
    EXPECT_FALSE(sampletools::Paste(full, {0, 10}, 0, Data(13, 1)).has_value());
}

// Copy clips the range to the sample and, unlike the edits, returns odd lengths unpadded. {2, 5}
// gives 3 frames, {6, 20} gives the last 2, and a range wholly past the end gives nothing.
TEST(SampleRange, CopyTakesTheRangeCutShort) {
    const Sample sample = enginetest::MakeSample(kEight);
    EXPECT_EQ(sampletools::Copy(sample, {2, 5}), (Data{3, 4, 5}));
    EXPECT_EQ(sampletools::Copy(sample, {6, 20}), (Data{7, 8}));
    EXPECT_EQ(sampletools::Copy(sample, {4, 4}), Data{});
    EXPECT_EQ(sampletools::Copy(sample, {30, 40}), Data{});
}

TEST(SampleRange, ToolsActOnTheRangeOnly) {
    const Edit normalize = [](const Sample& s, Range r) { return sampletools::Normalize(s, r); };
    const Edit reverse = [](const Sample& s, Range r) { return sampletools::Reverse(s, r); };
    // The amount is a percentage, so 200 doubles the range {0, 1}: 100 becomes 200 and the rest
    // stay 100.
    const Edit amplify = [](const Sample& s, Range r) { return sampletools::Amplify(s, 200.0f, r); };
    // With false and 100, the level goes all the way down to zero over the range.
    const Edit fadeOut = [](const Sample& s, Range r) { return sampletools::Fade(s, false, 100.0f, r); };
    const Data flat(8, 1000);
    // Normalize scales by 32767 over the peak inside the range only. With peak 400 in {0, 3}, 100
    // becomes 8192 while the 800 outside stays; with no range the peak is 800 and 100 becomes
    // 4096. A reversed range holding the whole loop mirrors it, so {3, 5} in {2, 7} goes to {2 + 7
    // − 5, 2 + 7 − 3} = {4, 6}, while a loop only partly inside stays put. A fade out falls in
    // even steps from full at the range's first frame to zero at its last: 1000, 667, 333, 0.
    RunCases({
        {"normalize the range's peak",
         normalize,
         Data{100, 200, 400, 800, 10, 20, 0, 0},
         {0, 8},
         {0, 3},
         Data{8192, 16384, 32767, 800, 10, 20, 0, 0},
         {0, 8}},
        {"normalize without a selection: the whole sample",
         normalize,
         Data{100, 200, 400, 800},
         {0, 4},
         {},
         Data{4096, 8192, 16384, 32767},
         {0, 4}},
        {"normalize a silent range", normalize, Data{0, 0, 400, 800}, {0, 4}, {0, 2}, std::nullopt, {}},
        {"reverse the end; the loop outside stays",
         reverse,
         kEight,
         {0, 2},
         {5, 8},
         Data{1, 2, 3, 4, 5, 8, 7, 6},
         {0, 2}},
        {"reverse a range holding the loop mirrors it",
         reverse,
         kEight,
         {3, 5},
         {2, 7},
         Data{1, 2, 7, 6, 5, 4, 3, 8},
         {4, 6}},
        {"reverse across the loop leaves it", reverse, kEight, {2, 7}, {0, 4}, Data{4, 3, 2, 1, 5, 6, 7, 8}, {2, 7}},
        {"reverse the whole sample as the whole-sample tool",
         reverse,
         kEight,
         {1, 3},
         {0, 8},
         Data{8, 7, 6, 5, 4, 3, 2, 1},
         {5, 7}},
        {"amplify the start", amplify, Data{100, 100, 100, 100}, {0, 4}, {0, 1}, Data{200, 100, 100, 100}, {0, 4}},
        {"fade out over the range",
         fadeOut,
         flat,
         {0, 8},
         {2, 6},
         Data{1000, 1000, 1000, 667, 333, 0, 1000, 1000},
         {0, 8}},
        {"fade out without a selection", fadeOut, Data(4, 300), {0, 4}, {}, Data{300, 200, 100, 0}, {0, 4}},
    });
}

}  // namespace
