#include "song/amiga_periods.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace amiga {
namespace {

// Finetune-0 periods of octaves 2 to 4; the rest of the table is derived.
constexpr uint16_t kBase[36] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

std::array<uint16_t, kNoteCount> BuildTable() {
    std::array<uint16_t, kNoteCount> t{};
    for (int i = 0; i < 36; ++i) t[24 + i] = kBase[i];
    for (int i = 23; i >= 0; --i) t[i] = static_cast<uint16_t>(t[i + 12] * 2);
    for (int i = 60; i < kNoteCount; ++i) t[i] = static_cast<uint16_t>((t[i - 12] + 1) / 2);
    return t;
}

}  // namespace

const uint16_t* GetPeriodTable() {
    static const std::array<uint16_t, kNoteCount> table = BuildTable();
    return table.data();
}

uint16_t NoteToPeriod(uint8_t note, int8_t finetune) {
    const uint8_t index = static_cast<uint8_t>(note - 1);
    if (index > kNoteCount - 1) return 0;
    const uint16_t p = GetPeriodTable()[index];
    if (finetune == 0) return p;
    // The product is positive, so adding a half and truncating rounds it.
    // NOLINTNEXTLINE(bugprone-incorrect-roundings)
    const int r = static_cast<int>(p * std::pow(2.0, -finetune / 96.0) + 0.5);
    if (r <= 0) return 1;
    return static_cast<uint16_t>(r);
}

uint8_t PeriodToNote(uint16_t period) {
    if (period == 0) return 0;
    const uint16_t* table = GetPeriodTable();
    int best = 0;
    int bestDiff = std::abs(period - table[0]);
    for (int i = 1; i < kNoteCount; ++i) {
        const int d = std::abs(period - table[i]);
        if (d < bestDiff) {
            best = i;
            bestDiff = d;
        }
    }
    return static_cast<uint8_t>(best + 1);
}

}  // namespace amiga
