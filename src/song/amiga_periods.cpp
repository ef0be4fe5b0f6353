#include "song/amiga_periods.h"

#include <array>
#include <cstddef>

namespace amiga {
namespace {

// ProTracker's finetune table: octaves 2 to 4 (C-2..B-4) for the finetunes
// 0..7 and then -8..-1, the order in which a sample's finetune nibble counts.
constexpr uint16_t kFinetuneTable[16][36] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
     302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
};

using NoteRow = std::array<uint16_t, kNoteCount>;

// The finetune-0 periods of the octave below the classic three (octave 1) and
// of the octave above (octave 5), as trackers beyond the classic three octaves
// store them.
constexpr uint16_t kOctave1[12] = {1712, 1616, 1525, 1440, 1357, 1281, 1209, 1141, 1077, 1017, 961, 907};
constexpr uint16_t kOctave5[12] = {107, 101, 95, 90, 85, 80, 75, 71, 67, 63, 60, 56};

// 2^(-finetune / 96): a finetune of f eighths of a semitone multiplies the
// period by this, in the order of the finetune rows (0..7, then -8..-1).
constexpr double kFinetuneRatio[16] = {
    1.0,
    0.99280572049126892,
    0.98566319864018759,
    0.97857206208770009,
    0.97153194115360586,
    0.96454246881728678,
    0.9576032806985737,
    0.95071401503875019,
    1.0594630943592953,
    1.0518410207292894,
    1.0442737824274138,
    1.0367609849529913,
    1.0293022366434921,
    1.0218971486541166,
    1.0145453349375237,
    1.0072464122237039,
};

// The finetune-0 period scaled to a finetune, rounded to the nearest period.
constexpr uint16_t Finetuned(uint16_t period, int row) {
    const double exact = static_cast<double>(period) * kFinetuneRatio[row];
    const auto whole = static_cast<uint16_t>(exact);
    return exact - whole >= 0.5 ? static_cast<uint16_t>(whole + 1) : whole;
}

// All 96 notes of one finetune row: octaves 2-4 from the table; octaves 1
// and 5 from their finetune-0 periods scaled to the finetune (to the nearest
// period, so no finetuned note lands on a neighbour by rounding); octave 0
// doubled from octave 1; octaves 6-7 halved (rounding up) octave by octave
// from octave 4, as the classic trackers' tables extend.
constexpr NoteRow BuildRow(int row) {
    NoteRow t{};
    for (int i = 0; i < 36; ++i) t[24 + i] = kFinetuneTable[row][i];
    for (int i = 0; i < 12; ++i) {
        t[12 + i] = Finetuned(kOctave1[i], row);
        t[60 + i] = Finetuned(kOctave5[i], row);
        t[i] = static_cast<uint16_t>(t[12 + i] * 2);
    }
    uint16_t halved[12];
    for (int i = 0; i < 12; ++i) halved[i] = static_cast<uint16_t>((t[48 + i] + 1) / 2);
    for (int i = 0; i < 12; ++i) {
        t[72 + i] = static_cast<uint16_t>((halved[i] + 1) / 2);
        t[84 + i] = static_cast<uint16_t>((t[72 + i] + 1) / 2);
    }
    return t;
}

constexpr std::array<NoteRow, 16> BuildAllRows() {
    std::array<NoteRow, 16> rows{};
    for (int f = 0; f < 16; ++f) rows[f] = BuildRow(f);
    return rows;
}

constexpr std::array<NoteRow, 16> kPeriods = BuildAllRows();

// Periods up to this have an entry in the lookup table; every longer period
// is nearest to note 1.
constexpr int kLookupPeriods = 4096;

// Nearest note for every period 0..4095, ties to the higher note (the
// shorter period), 0 for period 0. The finetune-0 periods fall as the note rises, so
// one walk up the periods and down the notes finds them all: for a period p,
// `below` is the first note whose period is at most p and the note before it
// the nearest one above p (the first of equal periods).
constexpr std::array<uint8_t, kLookupPeriods> BuildNoteLookup() {
    std::array<uint8_t, kLookupPeriods> notes{};
    const NoteRow& t = kPeriods[0];
    int below = kNoteCount;
    for (int period = 1; period < kLookupPeriods; ++period) {
        while (below > 0 && t[below - 1] <= period) --below;
        int best;
        if (below == 0) {
            best = 0;
        } else {
            int above = below - 1;
            while (above > 0 && t[above - 1] == t[above]) --above;
            best = above;
            if (below < kNoteCount && period - t[below] <= t[above] - period) best = below;
        }
        notes[period] = static_cast<uint8_t>(best + 1);
    }
    return notes;
}

constexpr std::array<uint8_t, kLookupPeriods> kNoteOfPeriod = BuildNoteLookup();

int FinetuneIndex(int8_t finetune) { return finetune & 0x0F; }

}  // namespace

const uint16_t* GetPeriodTable() { return kPeriods[0].data(); }

uint16_t NoteToPeriod(uint8_t note, int8_t finetune) {
    const uint8_t index = static_cast<uint8_t>(note - 1);
    if (index > kNoteCount - 1) return 0;
    if (finetune < -8 || finetune > 7) finetune = 0;
    return kPeriods[static_cast<std::size_t>(FinetuneIndex(finetune))][index];
}

uint8_t PeriodToNote(uint16_t period) {
    if (period >= kLookupPeriods) return 1;
    return kNoteOfPeriod[period];
}

uint16_t SemitoneAtOrAbove(int period, int8_t finetune) {
    if (finetune < -8 || finetune > 7) finetune = 0;
    const NoteRow& row = kPeriods[static_cast<std::size_t>(FinetuneIndex(finetune))];
    for (const uint16_t p : row) {
        if (p <= period) return p;
    }
    return row[kNoteCount - 1];
}

PeriodRange SlideRange(uint8_t note, int8_t finetune) {
    if (note == 0 || (note >= kFirstClassicNote && note <= kLastClassicNote)) return {113, 856};
    return {NoteToPeriod(kNoteCount, finetune), NoteToPeriod(1, finetune)};
}

}  // namespace amiga
