/*
 * Walks a song from its start tick by tick through a private sequencer and voices, moving the
 * voices as the mixer would but mixing nothing. Every kCheckpointTicks ticks the walk stores the
 * sequencer's state and copies of all channels and voices, and it stores the start frame of each
 * row begun. Walk may run in slices under a tick budget; walk_ lives until the walk ends and is
 * then freed. Queries then binary-search those stored records. WalkSong and PlayVoicesSilently use
 * the same stepping to carry an engine from a checkpoint to an exact frame.
 */
#include "engine/song_timeline.h"

#include <algorithm>
#include <cmath>

#include "engine/mix_kernels.h"
#include "engine/sequencer.h"

namespace {

// The mixer's block: the Amiga modes' positions are rounded where a block
// ends, so the walk moves them in the blocks a render mixes.
constexpr uint64_t kMixBlock = 1024;

// Rounds toward negative infinity, unlike `/`: FloorDiv(-1, 16) is -((1 + 15) / 16) = -1, where -1
// / 16 gives 0. b must be positive.
int32_t FloorDiv(int64_t a, int64_t b) { return static_cast<int32_t>(a >= 0 ? a / b : -((-a + b - 1) / b)); }

}  // namespace

MusicalGrid MusicalGrid::FromHighlights(int highlight, int strongHighlight) {
    MusicalGrid grid;
    grid.rowsPerBeat = highlight > 0 ? highlight : 4;
    grid.rowsPerBar = strongHighlight > 0 ? strongHighlight : 4 * grid.rowsPerBeat;
    grid.rowsPerBar = std::max(grid.rowsPerBar, grid.rowsPerBeat);
    return grid;
}

void PlayVoicesSilently(std::span<Voice> voices, uint64_t frames, bool amigaSteps) {
    for (Voice& voice : voices) {
        // Other modes move each voice over all the frames in one call, without splitting.
        if (!amigaSteps) {
            AdvanceVoiceFrames(voice, static_cast<size_t>(frames));
            continue;
        }
        // Amiga modes step in pieces of at most kMixBlock frames: 2500 frames go as 1024, 1024 and
        // 452.
        for (uint64_t done = 0; done < frames;) {
            const uint64_t n = std::min(kMixBlock, frames - done);
            AdvanceVoiceSteps(voice, static_cast<size_t>(n));
            done += n;
        }
    }
}

namespace {

// The mixer takes a note start at the first block after its tick began.
void TakeNoteStarts(std::span<Voice> voices) {
    // Clearing `started` stands for the mixer having taken the note start, so a later ramp does
    // not treat the note as new.
    for (Voice& voice : voices) voice.started = false;
}

}  // namespace

bool WalkSong(Sequencer& sequencer, std::span<Voice> voices, bool amigaSteps, uint64_t& frame, uint64_t target,
              int maxTicks) {
    int ticks = 0;
    while (frame < target) {
        // A tick begins only when the current one has no frames left, so a tick cut short by
        // `target` is finished by the next call before another begins.
        if (sequencer.FramesLeftInTick() <= 0) {
            // Stops before beginning a tick over the budget, leaving frame below target so a later
            // call can go on.
            if (maxTicks >= 0 && ticks >= maxTicks) return false;
            TakeNoteStarts(voices);
            sequencer.AdvanceTick();
            ++ticks;
        }
        // The step is at least one frame, so the loop always progresses even when the tick reports
        // no frames left; it is cut at target.
        const uint64_t n =
            std::min<uint64_t>(static_cast<uint64_t>(std::max(sequencer.FramesLeftInTick(), 1)), target - frame);
        PlayVoicesSilently(voices, n, amigaSteps);
        sequencer.ConsumeFrames(static_cast<int>(n));
        frame += n;
    }
    // The frames played of this tick have been mixed from its first block on.
    TakeNoteStarts(voices);
    return true;
}

// The walk's own sequencer and voices, and how far it has come.
struct SongTimeline::Walker {
    Walker(const Song& song, int sampleRate, size_t channels) : voices(channels), sequencer(song, sampleRate, voices) {
        // Makes SongEnded report the wrap or the jump back that Walk stops at.
        sequencer.TrackSongEnd();
    }
    std::vector<Voice> voices;  // before the sequencer, which plays them
    Sequencer sequencer;
    uint64_t maxFrames = 0;
    int tick = 0;
    uint32_t rowsSeen = 0;
    int32_t bars = 0;
};

// A song with no channels still gets one voice. Walker is built from channelCount_, which is
// declared before walk_ and so is already set here.
SongTimeline::SongTimeline(Unwalked /*unwalked*/, const Song& song, int sampleRate, bool amigaSteps, MusicalGrid grid,
                           uint64_t maxFrames)
    : sampleRate_(sampleRate),
      channelCount_(song.numChannels == 0 ? 1 : song.numChannels),
      amigaSteps_(amigaSteps),
      grid_(grid),
      walk_(std::make_unique<Walker>(song, sampleRate, channelCount_)) {
    walk_->maxFrames = maxFrames;
}

SongTimeline::SongTimeline(const Song& song, int sampleRate, bool amigaSteps, MusicalGrid grid, uint64_t maxFrames)
    : SongTimeline(Unwalked{}, song, sampleRate, amigaSteps, grid, maxFrames) {
    // -1 is no tick budget: the whole walk runs now and walk_ is freed before the constructor
    // returns.
    Walk(-1);
}

SongTimeline::~SongTimeline() = default;

std::unique_ptr<SongTimeline> SongTimeline::Begin(const Song& song, int sampleRate, bool amigaSteps, MusicalGrid grid,
                                                  uint64_t maxFrames) {
    return std::unique_ptr<SongTimeline>(new SongTimeline(Unwalked{}, song, sampleRate, amigaSteps, grid, maxFrames));
}

bool SongTimeline::Walk(int maxTicks) {
    if (walk_ == nullptr) return true;
    Walker& w = *walk_;
    Sequencer& sequencer = w.sequencer;
    // w.tick counts ticks across all calls, so checkpoints stay every kCheckpointTicks ticks
    // however the walk is sliced; the first is at frame 0.
    for (int ticks = 0; maxTicks < 0 || ticks < maxTicks; ++ticks, ++w.tick) {
        if (frames_ >= w.maxFrames) break;
        // The checkpoint is taken before the tick begins. ChannelsOf and VoicesOf slice the flat
        // copies by channelCount_ per checkpoint.
        if (w.tick % kCheckpointTicks == 0) {
            checkpoints_.push_back(Checkpoint{frames_, sequencer.State()});
            const std::span<const Channel> channels = sequencer.Channels();
            channels_.insert(channels_.end(), channels.begin(), channels.end());
            voices_.insert(voices_.end(), w.voices.begin(), w.voices.end());
        }
        TakeNoteStarts(w.voices);
        sequencer.AdvanceTick();
        if (sequencer.SongEnded()) {
            // The end is the frame where the tick that would wrap or jump back begins; that tick
            // adds no row and no frames.
            songEnd_ = frames_;
            break;
        }
        const Transport& t = sequencer.State();
        if (t.rowsBegun != w.rowsSeen) {
            w.rowsSeen = t.rowsBegun;
            // A bar starts on each row that is a multiple of rowsPerBar, and on the first row of
            // the walk whatever its number. With 16 rows a bar, rows 0–15 are bar 1 and row 16
            // starts bar 2.
            if (t.row % grid_.rowsPerBar == 0 || w.bars == 0) ++w.bars;
            rows_.push_back(RowStart{frames_, w.bars, static_cast<int16_t>(t.order), static_cast<int16_t>(t.row),
                                     static_cast<uint8_t>(t.speed), static_cast<uint8_t>(t.bpm)});
        }
        const auto n = static_cast<uint64_t>(std::max(sequencer.FramesLeftInTick(), 1));
        PlayVoicesSilently(w.voices, n, amigaSteps_);
        sequencer.ConsumeFrames(static_cast<int>(n));
        frames_ += n;
    }
    // The walk is incomplete only when the budget ran out before the end or maxFrames. Otherwise
    // the sequencer and voices are freed and Complete() turns true.
    if (maxTicks >= 0 && !songEnd_ && frames_ < w.maxFrames) return false;
    walk_.reset();
    return true;
}

const SongTimeline::Checkpoint& SongTimeline::CheckpointAtOrBefore(uint64_t frame) const {
    // The first checkpoint is the song's start (frame 0).
    auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), frame,
                                  [](uint64_t f, const Checkpoint& c) { return f < c.frame; });
    // upper_bound finds the first checkpoint after `frame`; the one before it is the last at or
    // before.
    return after == checkpoints_.begin() ? checkpoints_.front() : *(after - 1);
}

std::span<const Channel> SongTimeline::ChannelsOf(const Checkpoint& checkpoint) const {
    // The index comes from the address, so `checkpoint` must be an element of checkpoints_, as
    // CheckpointAtOrBefore returns.
    const auto index = static_cast<size_t>(&checkpoint - checkpoints_.data());
    return std::span<const Channel>(channels_).subspan(index * channelCount_, channelCount_);
}

std::span<const Voice> SongTimeline::VoicesOf(const Checkpoint& checkpoint) const {
    const auto index = static_cast<size_t>(&checkpoint - checkpoints_.data());
    return std::span<const Voice>(voices_).subspan(index * channelCount_, channelCount_);
}

std::optional<uint64_t> SongTimeline::FrameOfRow(int order, int row) const {
    // rows_ is in play order, so a row played twice gives its first frame.
    for (const RowStart& r : rows_) {
        if (r.order == order && r.row == row) return r.frame;
    }
    return std::nullopt;
}

const SongTimeline::RowStart* SongTimeline::RowAt(uint64_t frame) const {
    auto after =
        std::upper_bound(rows_.begin(), rows_.end(), frame, [](uint64_t f, const RowStart& r) { return f < r.frame; });
    // Null when `frame` comes before the first row's start frame.
    return after == rows_.begin() ? nullptr : &*(after - 1);
}

double SongTimeline::RowLength(size_t index) const {
    if (index + 1 < rows_.size()) return static_cast<double>(rows_[index + 1].frame - rows_[index].frame);
    const RowStart& r = rows_[index];
    // A tick lasts sampleRate * 2.5 / bpm frames: at 48000 Hz and bpm 125 that is 960, so speed 6
    // gives 5760 frames. Clamping keeps the result at least 1, so BarBeatTickAt never divides by
    // zero.
    const double tick = static_cast<double>(sampleRate_) * 2.5 / std::max<int>(r.bpm, 1);
    return std::max(1.0, tick * std::max<int>(r.speed, 1));
}

BarBeatTick SongTimeline::BarBeatTickAt(uint64_t frame) const {
    BarBeatTick bbt;
    const double beatsPerBar = static_cast<double>(grid_.rowsPerBar) / grid_.rowsPerBeat;
    bbt.beatsPerBar = static_cast<float>(beatsPerBar);
    bbt.ticksPerBeat = kTicksPerBeat;
    const RowStart* r = RowAt(frame);
    if (r == nullptr) return bbt;
    const auto index = static_cast<size_t>(r - rows_.data());
    // Past the last row of the walk the rows go on at its length.
    const double rowsIn = static_cast<double>(frame - r->frame) / RowLength(index);
    // Past the row's end, whole counts the rows that would follow. Worked example with 4 rows a
    // beat and 16 a bar: a frame 3.5 rows after row 14 of bar 3 gives row 17. That makes bar 3 + 1
    // - 0 = 4, beat 1, and tick (1 + 0.5) / 4 * 1920 = 720.
    const auto whole = static_cast<int64_t>(std::floor(rowsIn));
    const double fraction = rowsIn - static_cast<double>(whole);
    const int64_t row = r->row + whole;
    bbt.bar = r->bar + FloorDiv(row, grid_.rowsPerBar) - FloorDiv(r->row, grid_.rowsPerBar);
    const int64_t inBar = row % grid_.rowsPerBar;
    bbt.beat = static_cast<int32_t>(inBar / grid_.rowsPerBeat) + 1;
    const double inBeat = static_cast<double>(inBar % grid_.rowsPerBeat) + fraction;
    bbt.tick = std::min(static_cast<int32_t>(inBeat / grid_.rowsPerBeat * kTicksPerBeat),
                        static_cast<int32_t>(kTicksPerBeat) - 1);
    // Ticks before this bar: in bar 4 with 4 beats, 3 * 4 * 1920 = 23040.
    bbt.barStartTick = (bbt.bar - 1) * beatsPerBar * kTicksPerBeat;
    // Speed 6, tempo 125 and 4 rows a beat give 24 * 125 / 24 = 125 beats a minute.
    bbt.beatsPerMinute = 24.0 * r->bpm / (std::max<int>(r->speed, 1) * static_cast<double>(grid_.rowsPerBeat));
    return bbt;
}
