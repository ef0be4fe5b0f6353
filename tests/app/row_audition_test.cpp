// "Play the row": a row of the pattern rendered, every channel at once, its
// notes ringing, into a sample the preview voice plays at its own pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/row_audition.h"
#include "app_test_support.h"
#include "engine/voice.h"
#include "song/amiga_periods.h"
#include "support/song_builder.h"

namespace {

using apptest::Note;
using enginetest::SongBuilder;

// Returns the largest absolute value in frames [from, to). The end is clamped to the sample's
// length, so callers can pass fractions of the size, and an empty window gives 0.
int Peak(const Sample& sample, size_t from, size_t to) {
    int peak = 0;
    for (size_t i = from; i < std::min(to, sample.data.size()); ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(sample.data[i])));
    }
    return peak;
}

class RowAuditionTest : public ::testing::Test {
protected:
    // Instrument 1 is a 64-frame square looped over its whole length, so its note keeps sounding.
    // Instrument 2 is a 400-frame one-shot that soon stops. The built song replaces whatever the
    // state held before.
    void Use(SongBuilder& b) {
        b.Instrument(1, enginetest::Looped(enginetest::SquareSample(64, 20000, 16), 0, 64));
        b.Instrument(2, enginetest::SquareSample(400, 20000, 8));  // a short one-shot
        apptest::UseSong(state, b.Build());
    }
    AppState state;
};

TEST_F(RowAuditionTest, TheRowRingsAtTheRateOfItsNote) {
    SongBuilder b(4, 1, 64);
    b.Set(0, 8, 0, Note(37, 1));
    b.Set(0, 8, 2, Note(49, 2, 0xD, 0x00));  // a break ends no row audition
    Use(b);
    const std::optional<RowAudition> audition = RenderRowAudition(state, 0, 8);
    ASSERT_TRUE(audition);
    // This is the rate at which the preview voice plays the audition: the PAL clock over twice the
    // period of the returned note at finetune 0. It must land within 3% of the engine's output
    // rate, so playing that note gives back the render about unchanged.
    const double rate = kPalClock / (2.0 * amiga::NoteToPeriod(static_cast<uint8_t>(audition->note), 0));
    EXPECT_LT(std::fabs(rate - state.engine->SampleRate()), 0.03 * state.engine->SampleRate())
        << "played near the output's own rate";
    // At that rate the length in seconds should be about kRowAuditionSeconds. That is far more
    // than one row, which is how the ringing tail is checked.
    const double seconds = static_cast<double>(audition->sample.data.size()) / rate;
    EXPECT_NEAR(seconds, kRowAuditionSeconds, 0.15) << "the notes ring on after the row";
    EXPECT_GT(Peak(audition->sample, 0, audition->sample.data.size() / 10), 3000) << "heard from the start";
    // The last fifth is checked for sound from channel 0's looped square. Instrument 2's short
    // one-shot has long ended by then.
    EXPECT_GT(Peak(audition->sample, audition->sample.data.size() * 8 / 10, audition->sample.data.size()), 1000)
        << "the looped note still rings at the end";
    EXPECT_FALSE(audition->sample.loopEnabled);
    EXPECT_EQ(audition->sample.volume, kMaxVolume);
    EXPECT_EQ(state.doc.song->patterns[0].rows[8].cells[2].effect, 0xD) << "the song is left as it is";
}

TEST_F(RowAuditionTest, WhatARowPlaysWith) {
    struct Case {
        const char* what;
        Cell cell;  // row 10, channel 1; row 3 names instrument 2 there
        int current;
        bool heard;
    };
    // The cell's own instrument plays, or else the nearest one named above it in that channel (row
    // 3 names 2). The current instrument counts only when neither exists. A row without a note, or
    // one naming the empty slot 9, gives nothing.
    const Case cases[] = {
        {"its own instrument", Note(37, 1), 0, true}, {"the instrument named above it", Note(37), 0, true},
        {"an empty row", Cell{}, 1, false},           {"an instrument without a note", Note(0, 1), 1, false},
        {"an empty slot", Note(37, 9), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongBuilder b(4, 1, 64);
        b.Set(0, 3, 1, Note(0, 2));
        b.Set(0, 10, 1, c.cell);
        Use(b);
        state.editor.currentInstrument = c.current;
        const std::optional<RowAudition> audition = RenderRowAudition(state, 0, 10);
        ASSERT_EQ(audition.has_value(), c.heard);
        if (audition) EXPECT_GT(Peak(audition->sample, 0, audition->sample.data.size()), 1000);
    }
    // No instrument above: the current one.
    SongBuilder b(4, 1, 64);
    b.Set(0, 10, 1, Note(37));
    Use(b);
    state.editor.currentInstrument = 0;
    EXPECT_FALSE(RenderRowAudition(state, 0, 10)) << "no instrument at all";
    state.editor.currentInstrument = 1;
    EXPECT_TRUE(RenderRowAudition(state, 0, 10));
    // Out of the song: nothing.
    EXPECT_FALSE(RenderRowAudition(state, 1, 0));
    EXPECT_FALSE(RenderRowAudition(state, 0, 64));
}

// Muted channels stay silent, as the player plays them.
TEST_F(RowAuditionTest, MutedChannelsAreNotHeard) {
    SongBuilder b(4, 1, 64);
    b.Set(0, 0, 3, Note(37, 1));
    Use(b);
    // With channel 3 muted in the engine the audition is still returned, but its peak stays under
    // 50.
    state.engine->SetChannelMuted(3, true);
    const std::optional<RowAudition> audition = RenderRowAudition(state, 0, 0);
    ASSERT_TRUE(audition);
    EXPECT_LT(Peak(audition->sample, 0, audition->sample.data.size()), 50);
}

}  // namespace
