// Rendering a passage of the song: where it ends, what it leaves out, and
// the sample it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/bounce.h"
#include "engine/replay_engine.h"
#include "support/song_builder.h"

namespace {

using bounce::Passage;
using enginetest::C;

// At speed 6 and 125 BPM a row lasts 6 ticks of 882 frames.
constexpr uint64_t kRowFrames = 6 * 882;

// Three patterns of a tone on channel 1, each note a new one; pattern 1
// breaks at row 15, pattern 2 jumps back to order 0 at row 7.
Song ThreePatterns() {
    enginetest::SongBuilder b(4, 3, 64);
    b.Instrument(1, enginetest::Looped(enginetest::SineSample(64, 32.0, 20000), 0, 64));
    for (int p = 0; p < 3; ++p) {
        for (int row = 0; row < 64; row += 4) b.Set(p, row, 0, C(enginetest::kC3, 1));
    }
    b.Set(1, 15, 1, C(0, 0, 0xD, 0x00));
    b.Set(2, 7, 1, C(0, 0, 0xB, 0x00));
    b.Orders({0, 1, 2});
    return b.Build();
}

TEST(Bounce, APassageEndsWhereTheSongLeavesIt) {
    const Song song = ThreePatterns();
    Passage pattern0;
    Passage pattern1 = pattern0;
    pattern1.pattern = 1;
    Passage pattern2 = pattern0;
    pattern2.pattern = 2;
    Passage block;
    block.kind = Passage::Kind::kBlock;
    block.firstRow = 4;
    block.lastRow = 11;
    block.lastChannel = 3;
    Passage orders01;
    orders01.kind = Passage::Kind::kOrders;
    orders01.firstOrder = 0;
    orders01.lastOrder = 1;
    Passage orders2;
    orders2.kind = Passage::Kind::kOrders;
    orders2.firstOrder = 2;
    orders2.lastOrder = 2;
    struct Case {
        const char* what;
        Passage passage;
        uint64_t rows;
    };
    const Case cases[] = {
        {"a whole pattern", pattern0, 64},
        {"a pattern ending in a break", pattern1, 16},
        {"a pattern ending in a jump", pattern2, 8},
        {"a block of rows", block, 8},
        {"order steps through a break", orders01, 64 + 16},
        {"an order step jumping back to a row played", orders2, 8},
    };
    for (const Case& c : cases) {
        bool cut = true;
        std::string error;
        const std::optional<std::vector<int16_t>> frames =
            bounce::RenderPassage(song, c.passage, bounce::Options{}, 100 * kRowFrames, cut, error);
        ASSERT_TRUE(frames.has_value()) << c.what << ": " << error;
        EXPECT_FALSE(cut) << c.what;
        EXPECT_EQ(frames->size() / 2, c.rows * kRowFrames) << c.what;
    }
    bool cut = false;
    std::string error;
    const auto shortened = bounce::RenderPassage(song, pattern0, bounce::Options{}, 1000, cut, error);
    ASSERT_TRUE(shortened.has_value());
    EXPECT_TRUE(cut);
    EXPECT_EQ(shortened->size(), 2000u);
}

// Rendered block by block, in blocks of any size, a passage is the one
// rendered whole, and it ends where it ends.
TEST(Bounce, APassageRenderedBlockByBlockIsTheWholePassage) {
    const Song song = ThreePatterns();
    Passage orders;
    orders.kind = Passage::Kind::kOrders;
    orders.lastOrder = 2;
    bool cut = true;
    std::string error;
    const auto whole = bounce::RenderPassage(song, orders, bounce::Options{}, 1000 * kRowFrames, cut, error);
    ASSERT_TRUE(whole.has_value()) << error;
    ASSERT_EQ(whole->size() / 2, (64 + 16 + 8) * kRowFrames);
    for (const uint64_t block : {uint64_t{7}, uint64_t{882}, uint64_t{8192}}) {
        bounce::PassageRender render;
        ASSERT_TRUE(render.Start(song, orders, bounce::Options{}, 1000 * kRowFrames, error)) << error;
        EXPECT_EQ(render.Frames(), whole->size() / 2);
        std::vector<int16_t> blocks;
        std::vector<int16_t> buffer(2 * block);
        while (const uint64_t n = render.Render(buffer.data(), block)) {
            ASSERT_LE(n, block);
            blocks.insert(blocks.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(2 * n));
        }
        EXPECT_TRUE(blocks == *whole) << "blocks of " << block;
        EXPECT_EQ(render.Render(buffer.data(), block), 0u);
    }
}

// A passage longer than the most asked for is known to be cut before any of
// it is rendered: a render stops there (Render to sample at what a sample
// holds, orvane-cli at 1800 seconds) instead of rendering it all. Speed 31
// at 32 BPM with every row delayed 15 times: 38.75 s a row, 41 minutes.
TEST(Bounce, ALongPassageIsCutAtTheMostBeforeItRenders) {
    enginetest::SongBuilder b(4, 1, 64);
    b.Instrument(1, enginetest::Looped(enginetest::SineSample(64, 32.0, 20000), 0, 64));
    b.Set(0, 0, 0, C(enginetest::kC3, 1));
    b.Set(0, 0, 1, C(0, 0, 0xF, 0x1F));
    b.Set(0, 0, 2, C(0, 0, 0xF, 0x20));
    for (int row = 0; row < 64; ++row) b.Set(0, row, 3, C(0, 0, 0xE, 0xEF));
    const Song song = b.Build();
    const uint64_t most = uint64_t{1800} * 44100;
    bounce::PassageRender render;
    std::string error;
    ASSERT_TRUE(render.Start(song, Passage{}, bounce::Options{}, most, error)) << error;
    EXPECT_EQ(render.Frames(), most);
    EXPECT_TRUE(render.Cut());
    // With room for it all, the whole pattern: 64 rows of 16 times 31 ticks
    // of 2.5 / 32 s.
    ASSERT_TRUE(render.Start(song, Passage{}, bounce::Options{}, 10 * most, error)) << error;
    EXPECT_FALSE(render.Cut());
    EXPECT_NEAR(static_cast<double>(render.Frames()), 64.0 * 16 * 31 * 2.5 / 32 * 44100, 1.0);
}

// A passage's sound is the song's from its first frame to its last: what
// playing the song gives, once through the limiter's look-ahead, with no
// silence in front and nothing of the passage left out at its end.
TEST(Bounce, APassageHoldsItsSoundFromItsFirstFrameToItsLast) {
    enginetest::SongBuilder b(4, 1, 64);
    b.Instrument(1, enginetest::Looped(enginetest::SquareSample(64, 20000, 16), 0, 64));
    for (int row = 0; row < 64; row += 4) b.Set(0, row, 0, C(enginetest::kC3, 1));
    b.Set(0, 7, 1, C(0, 0, 0xD, 0x00));  // the pattern ends after row 7
    const Song song = b.Build();
    bool cut = true;
    std::string error;
    const auto frames = bounce::RenderPassage(song, Passage{}, bounce::Options{}, 100 * kRowFrames, cut, error);
    ASSERT_TRUE(frames.has_value()) << error;
    ASSERT_EQ(frames->size() / 2, 8 * kRowFrames);

    TrackerEngine engine(song, 44100);
    std::vector<int16_t> played(2 * (8 * kRowFrames + Limiter::kLatency));
    engine.RenderAudio(played.data(), played.size() / 2, false);
    played.erase(played.begin(), played.begin() + 2 * Limiter::kLatency);
    EXPECT_NE((*frames)[0], 0) << "the note sounds from the first frame";
    EXPECT_TRUE(*frames == played);
}

// A passage starts at the speed and tempo the song has where it first gets
// there: pattern 1 comes after pattern 0 set speed 3 and 150 BPM.
TEST(Bounce, APassageStartsAtTheSpeedAndTempoOfItsPlaceInTheSong) {
    Song song = ThreePatterns();
    song.patterns[0].rows[10].cells[2] = C(0, 0, 0xF, 0x03);
    song.patterns[0].rows[20].cells[3] = C(0, 0, 0xF, 150);
    Passage pattern1;
    pattern1.pattern = 1;
    Passage order1;
    order1.kind = Passage::Kind::kOrders;
    order1.firstOrder = 1;
    order1.lastOrder = 1;
    // 150 BPM: ticks of 735 frames.
    for (const Passage& p : {pattern1, order1}) {
        bool cut = false;
        std::string error;
        const auto frames = bounce::RenderPassage(song, p, bounce::Options{}, 100 * kRowFrames, cut, error);
        ASSERT_TRUE(frames.has_value()) << error;
        EXPECT_EQ(frames->size() / 2, 16u * 3 * 735);
    }
    // A pattern the order list does not play starts as the song does.
    song.orders = {0, 2};
    bool cut = false;
    std::string error;
    const auto frames = bounce::RenderPassage(song, pattern1, bounce::Options{}, 100 * kRowFrames, cut, error);
    ASSERT_TRUE(frames.has_value()) << error;
    EXPECT_EQ(frames->size() / 2, 16u * kRowFrames);
}

TEST(Bounce, PassagesOutsideTheSongAreRefused) {
    const Song song = ThreePatterns();
    Passage noPattern;
    noPattern.pattern = 3;
    Passage wideBlock;
    wideBlock.kind = Passage::Kind::kBlock;
    wideBlock.lastRow = 3;
    wideBlock.lastChannel = 4;
    Passage backwards;
    backwards.kind = Passage::Kind::kOrders;
    backwards.firstOrder = 2;
    backwards.lastOrder = 1;
    Passage pastTheEnd;
    pastTheEnd.kind = Passage::Kind::kOrders;
    pastTheEnd.lastOrder = 3;
    for (const Passage& p : {noPattern, wideBlock, backwards, pastTheEnd}) {
        bool cut = false;
        std::string error;
        EXPECT_FALSE(bounce::RenderPassage(song, p, bounce::Options{}, 1000, cut, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(Bounce, ChannelsOutsideTheBlockAndMutedOnesAreLeftOut) {
    const Song song = ThreePatterns();
    Passage block;
    block.kind = Passage::Kind::kBlock;
    block.lastRow = 7;
    block.firstChannel = 1;
    block.lastChannel = 3;
    Passage pattern;
    bounce::Options muted;
    muted.setupEngine = [](TrackerEngine& engine) { engine.SetChannelMuted(0, true); };
    for (const auto& [passage, options] : {std::pair{block, bounce::Options{}}, std::pair{pattern, muted}}) {
        bool cut = false;
        std::string error;
        const auto frames = bounce::RenderPassage(song, passage, options, 100 * kRowFrames, cut, error);
        ASSERT_TRUE(frames.has_value()) << error;
        EXPECT_TRUE(std::all_of(frames->begin(), frames->end(), [](int16_t v) { return v == 0; }));
    }
}

TEST(Bounce, TheSampleIsAtTheRateAskedForAndWithinWhatASampleHolds) {
    Song song = ThreePatterns();
    const double c3 = 8287.136915887852;
    bool shortened = true;
    std::string error;
    const std::optional<Sample> one = bounce::RenderToSample(song, Passage{}, bounce::Options{}, c3, shortened, error);
    ASSERT_TRUE(one.has_value()) << error;
    EXPECT_FALSE(shortened);
    const double expected = 64.0 * kRowFrames * c3 / 44100.0;
    EXPECT_NEAR(static_cast<double>(one->data.size()), expected, 2.0);
    EXPECT_EQ(one->data.size() % 2, 0u);
    EXPECT_FALSE(one->loopEnabled);

    // Three times the whole song at C-4's rate is longer than a sample.
    song.orders = {0, 0, 0, 0};
    Passage all;
    all.kind = Passage::Kind::kOrders;
    all.lastOrder = 3;
    const std::optional<Sample> longest =
        bounce::RenderToSample(song, all, bounce::Options{}, 2 * c3, shortened, error);
    ASSERT_TRUE(longest.has_value()) << error;
    EXPECT_TRUE(shortened);
    EXPECT_EQ(longest->data.size(), kMaxSampleFrames);
}

}  // namespace
