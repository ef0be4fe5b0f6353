/*
 * Renders one pattern row into a sample for auditioning. RenderRowAudition builds a one-pattern
 * song: the row, with missing instrument numbers filled in by InstrumentOfCell, followed by empty
 * rows lasting about kRowAuditionSeconds, and holding only the instruments the row names.
 * bounce::RenderToSample renders that song at the rate NoteNearestRate picks. The returned note is
 * the one that plays the result at its own pitch.
 */
#include "app/row_audition.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/sample_tools.h"
#include "engine/bounce.h"
#include "engine/output_format.h"
#include "engine/voice.h"
#include "song/amiga_periods.h"

namespace {

constexpr int kPositionJump = 0xB;
constexpr int kPatternBreak = 0xD;
// A row audition lasts at most this many rows of its speed.
constexpr int kMostAuditionRows = 256;

// The note whose rate (the rate at which it plays a sample at its own
// pitch) is nearest `rate`, and that rate.
std::pair<int, double> NoteNearestRate(double rate) {
    // Notes whose period is 0 are skipped; if every note were skipped the result would stay the
    // lowest note with rate 0. A period p plays at kPalClock / (2p) frames per second, and only a
    // strictly smaller distance replaces the best, so ties keep the lower note.
    std::pair<int, double> best{kLowestNote, 0.0};
    double nearest = -1.0;
    for (int note = kLowestNote; note <= kHighestNote; ++note) {
        const uint16_t period = amiga::NoteToPeriod(static_cast<uint8_t>(note), 0);
        if (period == 0) continue;
        const double noteRate = kPalClock / (2.0 * period);
        const double distance = std::fabs(noteRate - rate);
        if (nearest < 0.0 || distance < nearest) {
            nearest = distance;
            best = {note, noteRate};
        }
    }
    return best;
}

}  // namespace

int InstrumentOfCell(const Pattern& pattern, int row, int channel, int fallback) {
    // Starts at `row`, or at the last row when `row` is past the end, and walks upward. For an
    // empty pattern the start is -1, so the loop never runs and `fallback` comes back.
    for (int r = std::min(row, static_cast<int>(pattern.rows.size()) - 1); r >= 0; --r) {
        const std::vector<Cell>& cells = pattern.rows[static_cast<size_t>(r)].cells;
        if (channel < 0 || static_cast<size_t>(channel) >= cells.size()) return fallback;
        const int instrument = cells[static_cast<size_t>(channel)].instrument;
        if (instrument != 0) return instrument;
    }
    return fallback;
}

std::optional<RowAudition> RenderRowAudition(const AppState& state, int patternIndex, int rowIndex) {
    if (!state.doc.song) return std::nullopt;
    const Song& song = *state.doc.song;
    if (patternIndex < 0 || static_cast<size_t>(patternIndex) >= song.patterns.size()) return std::nullopt;
    const Pattern& pattern = song.patterns[static_cast<size_t>(patternIndex)];
    if (rowIndex < 0 || static_cast<size_t>(rowIndex) >= pattern.rows.size()) return std::nullopt;

    // A song of one pattern: the row, then empty rows while its notes ring,
    // at the speed and tempo the engine has now.
    Song copy;
    copy.numChannels = song.numChannels;
    copy.initialSpeed = song.initialSpeed;
    copy.initialTempo = song.initialTempo;
    if (state.engine) {
        const PlaybackSnapshot now = state.engine->Snapshot();
        if (now.speed > 0) copy.initialSpeed = static_cast<uint16_t>(now.speed);
        if (now.bpm > 0) copy.initialTempo = static_cast<uint16_t>(now.bpm);
    }
    copy.orders = {0};
    // Every instrument slot exists but starts empty; only the slots the row names are copied in
    // below, so no other instrument is in the rendered song.
    copy.instruments.resize(song.instruments.size());
    // Seconds per row are ticks per row (speed) times 2.5 / tempo seconds per tick, each floored
    // at 1. Speed 6 at tempo 125 gives 6 * 2.5 / 125 = 0.12 s, so 1.5 s needs ceil(12.5) = 13
    // rows.
    const double rowSeconds =
        std::max(1, static_cast<int>(copy.initialSpeed)) * 2.5 / std::max(1, static_cast<int>(copy.initialTempo));
    const int rows = std::clamp(static_cast<int>(std::ceil(kRowAuditionSeconds / rowSeconds)), 1, kMostAuditionRows);
    Pattern audition;
    audition.rows.resize(static_cast<size_t>(rows));
    for (PatternRow& r : audition.rows) r.cells.resize(song.numChannels);
    const std::vector<Cell>& cells = pattern.rows[static_cast<size_t>(rowIndex)].cells;
    bool sounds = false;
    for (size_t c = 0; c < cells.size() && c < song.numChannels; ++c) {
        Cell cell = cells[c];
        if (cell.effect == kPositionJump || cell.effect == kPatternBreak) cell.effect = cell.param = 0;
        if (cell.note != 0 && cell.note != kNoteOff && cell.instrument == 0) {
            // A fallback outside 0..kMaxInstrumentNumber is clamped into that range; a result of 0
            // leaves the note without an instrument, so that note does not count as sounding.
            cell.instrument = static_cast<uint8_t>(
                std::clamp(InstrumentOfCell(pattern, rowIndex, static_cast<int>(c), state.editor.currentInstrument), 0,
                           kMaxInstrumentNumber));
        }
        // For instrument 0 this wraps to the largest size_t; the instrument != 0 test below rules
        // that case out before the slot is used.
        const size_t slot = static_cast<size_t>(cell.instrument) - 1;
        if (cell.instrument != 0 && slot < song.instruments.size()) {
            copy.instruments[slot] = song.instruments[slot];
            sounds = sounds || (cell.note != 0 && cell.note != kNoteOff && SlotSample(song, slot) != nullptr);
        }
        audition.rows[0].cells[c] = cell;
    }
    if (!sounds) return std::nullopt;
    copy.patterns.push_back(std::move(audition));

    const double outputRate = state.engine ? state.engine->SampleRate() : kOutputRate;
    // The sample is rendered at exactly the returned note's rate, so playing it with that note
    // reproduces it at its rendered speed. Picking the note nearest the output rate keeps that
    // close to one rendered frame per output frame.
    const auto [note, rate] = NoteNearestRate(outputRate);
    bounce::Passage passage;
    passage.kind = bounce::Passage::Kind::kPattern;
    passage.pattern = 0;
    bool shortened = false;
    std::string error;
    std::optional<Sample> sample =
        bounce::RenderToSample(copy, passage, PlayerRenderOptions(state), rate, shortened, error);
    if (!sample) return std::nullopt;
    sample->name = "Row";
    sample->volume = static_cast<uint8_t>(kMaxVolume);
    sample->finetune = 0;
    sample->loopEnabled = false;
    return RowAudition{std::move(*sample), note};
}
