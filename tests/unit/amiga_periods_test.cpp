#include <gtest/gtest.h>

#include "formats/mod_loader.h"
#include "song/amiga_periods.h"

namespace {

TEST(PeriodTable, DerivedOctavesMatchTheAmigaTable) {
    const uint16_t* t = amiga::GetPeriodTable();
    const uint16_t octave0[12] = {3424, 3232, 3048, 2880, 2712, 2560, 2416, 2280, 2152, 2032, 1920, 1812};
    const uint16_t octave5[12] = {107, 101, 95, 90, 85, 80, 76, 72, 68, 64, 60, 57};
    const uint16_t octave7[12] = {27, 26, 24, 23, 22, 20, 19, 18, 17, 16, 15, 15};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(t[i], octave0[i]) << i;
        EXPECT_EQ(t[60 + i], octave5[i]) << i;
        EXPECT_EQ(t[84 + i], octave7[i]) << i;
    }
    EXPECT_EQ(t[12], 1712);
    EXPECT_EQ(t[24], 856);
    EXPECT_EQ(t[59], 113);
    EXPECT_EQ(amiga::GetPeriodTable(), t);
}

TEST(PeriodTable, NoteToPeriod) {
    struct Case {
        uint8_t note;
        int8_t finetune;
        uint16_t period;
    };
    const Case cases[] = {
        {25, 0, 856},  {1, 0, 3424},  {96, 0, 15},  {0, 0, 0},    {97, 3, 0}, {255, 0, 0},
        {25, -8, 907}, {25, -1, 862}, {25, 1, 850}, {25, 7, 814}, {0, 5, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(amiga::NoteToPeriod(c.note, c.finetune), c.period)
            << "note " << int(c.note) << " finetune " << int(c.finetune);
    }
}

TEST(PeriodTable, PeriodToNoteTakesTheNearestLowerNoteOnTies) {
    struct Case {
        uint16_t period;
        uint8_t note;
    };
    const Case cases[] = {
        {856, 25}, {832, 25}, {850, 25}, {15, 95}, {1, 95}, {4000, 1}, {0, 0}, {3424, 1}, {16, 94},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(amiga::PeriodToNote(c.period), c.note) << "period " << c.period;
        EXPECT_EQ(modloader::PeriodToNote(c.period), c.note) << "period " << c.period;
    }
}

TEST(PeriodTable, EveryNoteRoundTripsThroughItsPeriod) {
    for (int note = 1; note <= 95; ++note) {
        EXPECT_EQ(amiga::PeriodToNote(amiga::NoteToPeriod(static_cast<uint8_t>(note), 0)), note);
    }
}

}  // namespace
