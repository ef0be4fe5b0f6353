/*
 * Tests the amiga period helpers against fixed expected values and against brute-force checks. The
 * period table is indexed from zero while notes count from one, so note n reads t[n-1], and note 0
 * means no note throughout. NoteToPeriod, SemitoneAtOrAbove and SlideRange take a finetune from -8
 * to 7. PeriodToNote is checked on listed periods and on every 16-bit period, and the mod loader's
 * PeriodToNote must give the same answers. The last test writes every note into a MOD image and
 * reads it back to see which notes survive.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "formats/mod_loader.h"
#include "song/amiga_periods.h"
#include "support/song_builder.h"

namespace {

TEST(PeriodTable, DerivedOctavesMatchTheAmigaTable) {
    // Indexes 0, 12, 60 and 84 start octaves 0, 1, 5 and 7. t[24]=856 and t[59]=113 are the two
    // ends of the three classic octaves, notes 25 through 60.
    const uint16_t* t = amiga::GetPeriodTable();
    // Octaves 1 and 5 as trackers beyond the three octaves store them; octave
    // 0 doubled, octave 7 halved from octave 4 three times, rounding up.
    const uint16_t octave0[12] = {3424, 3232, 3050, 2880, 2714, 2562, 2418, 2282, 2154, 2034, 1922, 1814};
    const uint16_t octave1[12] = {1712, 1616, 1525, 1440, 1357, 1281, 1209, 1141, 1077, 1017, 961, 907};
    const uint16_t octave5[12] = {107, 101, 95, 90, 85, 80, 75, 71, 67, 63, 60, 56};
    const uint16_t octave7[12] = {27, 26, 24, 23, 22, 20, 19, 18, 17, 16, 15, 15};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(t[i], octave0[i]) << i;
        EXPECT_EQ(t[12 + i], octave1[i]) << i;
        EXPECT_EQ(t[60 + i], octave5[i]) << i;
        EXPECT_EQ(t[84 + i], octave7[i]) << i;
    }
    EXPECT_EQ(t[12], 1712);
    EXPECT_EQ(t[24], 856);
    EXPECT_EQ(t[59], 113);
    // Repeated calls must hand back the same table pointer.
    EXPECT_EQ(amiga::GetPeriodTable(), t);
}

TEST(PeriodTable, NoteToPeriod) {
    struct Case {
        uint8_t note;
        int8_t finetune;
        uint16_t period;
    };
    // Note 0 and notes 97 and up give period 0 whatever the finetune. Note 25 runs from 907 at
    // finetune -8 through 856 at 0 to 814 at 7.
    const Case cases[] = {
        {25, 0, 856},  {1, 0, 3424},  {96, 0, 15},  {0, 0, 0},    {97, 3, 0}, {255, 0, 0},
        {25, -8, 907}, {25, -1, 862}, {25, 1, 850}, {25, 7, 814}, {0, 5, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(amiga::NoteToPeriod(c.note, c.finetune), c.period)
            << "note " << int(c.note) << " finetune " << int(c.finetune);
    }
}

TEST(PeriodTable, FinetunesFollowTheClassicFinetuneTable) {
    struct Case {
        uint8_t note;
        int8_t finetune;
        uint16_t period;
    };
    // Published finetune-table entries, among them ones a 2^(-finetune/96)
    // formula misses by a period or two; then octaves 1 and 5 at the nearest
    // period to 2^(-finetune/96) of their finetune-0 period, octave 0
    // doubled and octaves 6 and 7 halved from octave 4, rounding up.
    const Case cases[] = {
        {30, 1, 637},  {28, 2, 709},  {29, 3, 665},  {34, 4, 495},  {30, 5, 619},  {31, 6, 580},
        {33, 7, 513},  {28, -8, 762}, {30, -7, 675}, {34, -6, 532}, {31, -5, 628}, {35, -4, 494},
        {31, -3, 619}, {30, -2, 651}, {31, -1, 610}, {60, 1, 113},  {60, 2, 112},  {60, -8, 120},
        {49, -1, 216}, {50, -1, 203}, {13, 3, 1675}, {1, -8, 3628}, {61, 3, 105},  {96, 7, 14},
        {96, 0, 15},   {84, 4, 28},   {72, -5, 58},  {24, -8, 961}, {67, 7, 71},   {71, -1, 60},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(amiga::NoteToPeriod(c.note, c.finetune), c.period)
            << "note " << int(c.note) << " finetune " << int(c.finetune);
    }
    // Every finetune row rises in pitch note by note up to octave 6 (the
    // halved periods of octave 7 may repeat), and a higher finetune never
    // lowers the pitch.
    for (int f = -8; f <= 7; ++f) {
        // The loop starts at note 2 so that note-1 is still a real note. Notes up to 84 must
        // strictly fall in period, while octave 7 rounds its halved periods up, so neighbours may
        // share a period, such as 15 and 15 at finetune 0.
        for (int note = 2; note <= 96; ++note) {
            const uint16_t period = amiga::NoteToPeriod(static_cast<uint8_t>(note), static_cast<int8_t>(f));
            const uint16_t below = amiga::NoteToPeriod(static_cast<uint8_t>(note - 1), static_cast<int8_t>(f));
            if (note <= 84) {
                EXPECT_LT(period, below) << note << " " << f;
            } else {
                EXPECT_LE(period, below) << note << " " << f;
            }
            // A higher finetune must give a lower or equal period; finetune 7 has no row above it
            // to compare with.
            if (f < 7) {
                EXPECT_LE(amiga::NoteToPeriod(static_cast<uint8_t>(note), static_cast<int8_t>(f + 1)),
                          amiga::NoteToPeriod(static_cast<uint8_t>(note), static_cast<int8_t>(f)))
                    << note << " " << f;
            }
        }
    }
}

TEST(PeriodTable, SemitoneAtOrAbove) {
    struct Case {
        int period;
        int8_t finetune;
        uint16_t semitone;
    };
    // The result is the largest table period at that finetune that is not above the given one, so
    // 855 drops to 808 rather than rising to 856. Periods off either end clamp to the table ends:
    // 4000 gives 3424 and 14 gives 15.
    const Case cases[] = {
        {856, 0, 856}, {855, 0, 808}, {809, 0, 808},  {4000, 0, 3424}, {14, 0, 15},
        {850, 1, 850}, {849, 1, 802}, {907, -8, 907}, {908, -8, 907},  {120, -8, 120},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(amiga::SemitoneAtOrAbove(c.period, c.finetune), c.semitone)
            << c.period << " finetune " << int(c.finetune);
    }
}

TEST(PeriodTable, SlideRanges) {
    struct Case {
        uint8_t note;
        int8_t finetune;
        int lowest, highest;
    };
    // Notes 25..60 and note 0 may slide only within 113..856. Any other note gets the whole table
    // at its finetune, which at finetune 7 runs from 14 to 3256.
    const Case cases[] = {
        {25, 0, 113, 856}, {60, -8, 113, 856}, {0, 0, 113, 856},   // classic octaves, and no note
        {24, 0, 15, 3424}, {61, 0, 15, 3424},  {96, 7, 14, 3256},  // beyond: the ends at the finetune
    };
    for (const Case& c : cases) {
        const amiga::PeriodRange r = amiga::SlideRange(c.note, c.finetune);
        EXPECT_EQ(r.lowest, c.lowest) << int(c.note) << " " << int(c.finetune);
        EXPECT_EQ(r.highest, c.highest) << int(c.note) << " " << int(c.finetune);
    }
}

TEST(PeriodTable, PeriodToNoteTakesTheNearestHigherNoteOnTies) {
    struct Case {
        uint16_t period;
        uint8_t note;
    };
    // 832 lies halfway between 856 and 808 and goes to the higher note, 26. Period 15 belongs to
    // both notes 95 and 96 and maps to 95, as does anything below it. Period 0 gives note 0, and
    // 4000 clamps to note 1.
    const Case cases[] = {
        {856, 25}, {832, 26}, {850, 25}, {15, 95},   {14, 95}, {1, 95},  {4000, 1}, {0, 0},
        {3424, 1}, {16, 94},  {73, 68},  {1664, 14}, {71, 68}, {56, 72}, {907, 24}, {1525, 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(amiga::PeriodToNote(c.period), c.note) << "period " << c.period;
        EXPECT_EQ(modloader::PeriodToNote(c.period), c.note) << "period " << c.period;
    }
}

TEST(PeriodTable, EveryNoteRoundTripsThroughItsPeriod) {
    // The loop stops at 95 because note 96 shares period 15 with note 95 and reads back as 95.
    for (int note = 1; note <= 95; ++note) {
        EXPECT_EQ(amiga::PeriodToNote(amiga::NoteToPeriod(static_cast<uint8_t>(note), 0)), note);
    }
}

// Every period, looked up, gives the nearest finetune-0 note, ties between
// two periods to the higher note, and the first of notes with equal periods.
TEST(PeriodTable, PeriodToNoteIsTheNearestNoteForEveryPeriod) {
    const uint16_t* t = amiga::GetPeriodTable();
    for (int period = 1; period <= 0xFFFF; ++period) {
        // A later index replaces the best if it is strictly closer, or equally close with a
        // different period, so ties go to the higher note. An equal period keeps the earlier note.
        int best = 0;
        for (int i = 1; i < amiga::kNoteCount; ++i) {
            const int d = std::abs(period - t[i]);
            const int bestD = std::abs(period - t[best]);
            if (d < bestD || (d == bestD && t[i] != t[best])) best = i;
        }
        // ASSERT ends the 65535-period sweep at the first mismatch instead of reporting thousands
        // of failures.
        ASSERT_EQ(amiga::PeriodToNote(static_cast<uint16_t>(period)), best + 1) << "period " << period;
    }
}

// A MOD file keeps notes 1..95 and no higher: B-7 comes back as A#7.
TEST(PeriodTable, HighestStorableNoteSurvivesAModFile) {
    enginetest::SongBuilder b(4, 2, 64);
    for (int note = 1; note <= amiga::kNoteCount; ++note) {
        // Note n goes to pattern (n-1)/64, row (n-1)%64 and channel (n-1)%4. For example, note 96
        // lands in pattern 1, row 31, channel 3.
        const int row = (note - 1) % 64;
        b.Set((note - 1) / 64, row, (note - 1) % 4, enginetest::C(static_cast<uint8_t>(note), 1));
    }
    b.Orders({0, 1});
    const Song song = b.Build();
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(modloader::BuildModImage(song, image, error)) << error;
    const auto back = modloader::LoadModFromMemory(image.data(), image.size(), error);
    ASSERT_TRUE(back.has_value()) << error;
    for (int note = 1; note <= amiga::kNoteCount; ++note) {
        const Cell& cell = back->patterns[static_cast<size_t>((note - 1) / 64)]
                               .rows[static_cast<size_t>((note - 1) % 64)]
                               .cells[static_cast<size_t>((note - 1) % 4)];
        // The check runs both ways: a note that NoteSurvivesModFile accepts must come back
        // unchanged, and a note it rejects must come back as some other note.
        EXPECT_EQ(cell.note == note, amiga::NoteSurvivesModFile(static_cast<uint8_t>(note))) << note;
    }
    EXPECT_EQ(amiga::kHighestStorableNote, 95);
    EXPECT_FALSE(amiga::NoteSurvivesModFile(0));
    EXPECT_FALSE(amiga::NoteSurvivesModFile(96));
    // kNoteOff is rejected just like notes 0 and 96.
    EXPECT_FALSE(amiga::NoteSurvivesModFile(kNoteOff));
}

}  // namespace
