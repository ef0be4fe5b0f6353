// Where a song ends: the order list would wrap, or a jump goes back to a row
// already played; a pattern loop's repeats are not an ending.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/sequencer.h"
#include "support/song_builder.h"

namespace {

using enginetest::C;
using enginetest::SongBuilder;

// At speed 6 and tempo 125 a tick is 882 frames (44100 x 2.5 / 125), a row
// six of them.
constexpr uint64_t kRowFrames = 6 * 882;
constexpr uint64_t kNoLimit = 1ull << 40;

constexpr uint8_t kJump = 0xB;   // Bxx: to order xx, row 0
constexpr uint8_t kBreak = 0xD;  // Dxy: next order, row x * 10 + y
constexpr uint8_t kExtended = 0xE;

struct SongEndCase {
    const char* name;
    std::function<Song()> song;
    uint64_t rows;  // rows of six ticks played before the end
};

const std::vector<SongEndCase>& Cases() {
    static const std::vector<SongEndCase> cases = {
        {"runs off the end of the order list",
         [] {
             return SongBuilder(4, 2).Orders({0, 1}).Build();
         },
         128},
        {"runs off the end with a restart position",
         [] {
             return SongBuilder(4, 2).Orders({0, 1}).Restart(1).Build();
         },
         128},
        {"a pattern played at two order positions is played twice",
         [] {
             return SongBuilder(4, 1).Orders({0, 0}).Build();
         },
         128},
        {"Bxx back to an earlier order",
         [] {
             return SongBuilder(4, 3).Orders({0, 1, 2}).Set(2, 10, 0, C(0, 0, kJump, 1)).Build();
         },
         64 + 64 + 11},
        {"Bxx forward skips orders and ends at the end of the list",
         [] {
             return SongBuilder(4, 3).Orders({0, 1, 2}).Set(0, 5, 0, C(0, 0, kJump, 2)).Build();
         },
         6 + 64},
        {"Bxx beyond the order list wraps",
         [] {
             return SongBuilder(4, 2).Orders({0, 1}).Set(0, 3, 1, C(0, 0, kJump, 0x7F)).Build();
         },
         4},
        {"Dxx to a row of the next order",
         [] {
             return SongBuilder(4, 2).Orders({0, 1}).Set(0, 9, 0, C(0, 0, kBreak, 0x20)).Build();
         },
         10 + 44},
        {"Dxx on the last order wraps",
         [] {
             return SongBuilder(4, 2).Orders({0, 1}).Set(1, 0, 0, C(0, 0, kBreak, 0)).Build();
         },
         64 + 1},
        {"Bxx with Dxx to a later row of the same order goes on",
         [] { return SongBuilder(4, 1).Set(0, 10, 0, C(0, 0, kJump, 0)).Set(0, 10, 1, C(0, 0, kBreak, 0x32)).Build(); },
         11 + 32},
        {"Bxx with Dxx to an earlier row of the same order ends",
         [] { return SongBuilder(4, 1).Set(0, 40, 0, C(0, 0, kJump, 0)).Set(0, 40, 1, C(0, 0, kBreak, 0x10)).Build(); },
         41},
        {"E6x repeats a section and goes on",
         [] {
             return SongBuilder(4, 1)
                 .Set(0, 4, 2, C(0, 0, kExtended, 0x60))
                 .Set(0, 7, 2, C(0, 0, kExtended, 0x62))
                 .Build();
         },
         64 + 2 * 4},
        {"E6x from the top of a pattern played at two orders",
         [] {
             return SongBuilder(4, 1).Orders({0, 0}).Set(0, 7, 0, C(0, 0, kExtended, 0x61)).Build();
         },
         2 * (64 + 8)},
        {"loops of two channels over the same rows",
         [] {
             return SongBuilder(4, 1)
                 .Set(0, 3, 0, C(0, 0, kExtended, 0x61))
                 .Set(0, 5, 1, C(0, 0, kExtended, 0x61))
                 .Build();
         },
         // 0..3, 0..5 (channel 1 loops), 0..3 (channel 0 again), 0..63.
         4 + 6 + 4 + 64},
        {"E6x, then Bxx back to the looped order",
         [] {
             return SongBuilder(4, 2)
                 .Orders({0, 1})
                 .Set(0, 7, 0, C(0, 0, kExtended, 0x61))
                 .Set(1, 0, 0, C(0, 0, kJump, 0))
                 .Build();
         },
         64 + 8 + 1},
        // Row 3 breaks to order 1, whose row 0 jumps back to row 4; row 5
        // loops to row 0, and the same way round reaches order 1 again with
        // the loop's repeat still to play: no end there. Row 5 then ends
        // the loop, and the song plays on to the end of order 0.
        {"a row reached again inside a pattern loop",
         [] {
             return SongBuilder(4, 2)
                 .Orders({0, 1})
                 .Set(0, 0, 0, C(0, 0, kExtended, 0x60))
                 .Set(0, 3, 0, C(0, 0, kBreak, 0))
                 .Set(0, 5, 0, C(0, 0, kExtended, 0x61))
                 .Set(1, 0, 0, C(0, 0, kJump, 0))
                 .Set(1, 0, 1, C(0, 0, kBreak, 0x04))
                 .Build();
         },
         // 0..3, order 1 row 0, 4..5, 0..3, order 1 row 0, 4..63.
         4 + 1 + 2 + 4 + 1 + 60},
        {"a pattern delay lengthens its row",
         [] { return SongBuilder(4, 1).Set(0, 2, 3, C(0, 0, kExtended, 0xE2)).Build(); }, 64 + 2},
    };
    return cases;
}

TEST(SongEnd, FramesToTheEndOfEachSong) {
    for (const SongEndCase& c : Cases()) {
        const Song song = c.song();
        EXPECT_EQ(FramesToSongEnd(song, 44100, kNoLimit), c.rows * kRowFrames) << c.name;
    }
}

TEST(SongEnd, ALimitCutsTheCountShort) {
    const Song song = SongBuilder(4, 1).Build();
    EXPECT_EQ(FramesToSongEnd(song, 44100, 1000), 1000u);
    EXPECT_EQ(FramesToSongEnd(song, 44100, 64 * kRowFrames), 64 * kRowFrames);
}

// The sequencer plays on past the end; the flag holds until a reset, which
// starts the count over.
TEST(SongEnd, TheSongPlaysOnAndResetStartsOver) {
    const Song song = SongBuilder(4, 2).Orders({0, 1}).Set(1, 3, 0, C(0, 0, kJump, 1)).Build();
    std::vector<Voice> voices(4);
    Sequencer seq(song, 44100, voices);
    seq.TrackSongEnd();
    auto playRows = [&seq](int rows) {
        for (int i = 0; i < rows * 6; ++i) seq.AdvanceTick();
    };
    playRows(64 + 4);
    EXPECT_FALSE(seq.SongEnded());
    playRows(1);  // the jump back to order 1, row 0
    EXPECT_TRUE(seq.SongEnded());
    EXPECT_EQ(seq.State().order, 1);
    EXPECT_EQ(seq.State().row, 0);
    playRows(10);
    EXPECT_TRUE(seq.SongEnded());
    EXPECT_EQ(seq.State().row, 2);  // rows 0..3 of order 1 again, and again

    seq.Reset();
    EXPECT_FALSE(seq.SongEnded());
    playRows(64 + 4);
    EXPECT_FALSE(seq.SongEnded());
    playRows(1);
    EXPECT_TRUE(seq.SongEnded());
}

TEST(SongEnd, WithoutTrackingNothingEnds) {
    const Song song = SongBuilder(4, 1).Build();
    std::vector<Voice> voices(4);
    Sequencer seq(song, 44100, voices);
    for (int i = 0; i < 3 * 64 * 6; ++i) seq.AdvanceTick();
    EXPECT_FALSE(seq.SongEnded());
}

}  // namespace
