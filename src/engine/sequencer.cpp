#include "engine/sequencer.h"

#include <algorithm>

#include "engine/effects.h"
#include "song/amiga_periods.h"
#include "song/effect_commands.h"

namespace {

// Pattern index of an order position, or -1 when the order list is empty.
int PatternAtOrder(const Song& song, int orderIndex) {
    const int count = static_cast<int>(song.orders.size());
    if (count == 0) return -1;
    int index = orderIndex % count;
    if (index < 0) index += count;
    return song.orders[static_cast<size_t>(index)];
}

// Rows of a pattern; 64 for a pattern that does not exist (pattern 0 for a
// negative number).
int RowCountOfPattern(const Song& song, int pattern) {
    if (pattern < 0) pattern = 0;
    if (static_cast<size_t>(pattern) >= song.patterns.size()) return 64;
    return static_cast<int>(song.patterns[static_cast<size_t>(pattern)].rows.size());
}

// Rows of the pattern at an order position (pattern 0 when the order list
// is empty).
int RowCountAtOrder(const Song& song, int orderIndex) {
    return RowCountOfPattern(song, PatternAtOrder(song, orderIndex));
}

bool IsNoteDelay(const Cell& cell) {
    return EffectOf(cell.effect) == EffectCommand::kExtended && ExtendedOf(cell.param) == ExtendedCommand::kNoteDelay &&
           (cell.param & 0x0F) != 0;
}

// The row's note waits for the tick the note delay names. ProTracker has
// loaded the row's instrument on tick 0; the other trackers load it with the
// note.
void ArmNoteDelay(Channel& ch, const Cell& cell, const effects::ReplayRules& rules) {
    ch.delayPending = true;
    ch.delayTick = cell.param & 0x0F;
    ch.delayNote = cell.note;
    ch.delayInstrument = rules.noteDelayLoadsInstrumentAtOnce ? 0 : cell.instrument;
}

bool IsTonePorta(const Cell& cell) {
    const EffectCommand e = EffectOf(cell.effect);
    return e == EffectCommand::kTonePorta || e == EffectCommand::kTonePortaVolumeSlide;
}

}  // namespace

Sequencer::Sequencer(const Song& song, int sampleRate, std::span<Voice> voices)
    : song_(&song), sampleRate_(sampleRate), rules_(effects::RulesOf(song)), voices_(voices), channels_(voices.size()) {
    Reset();
}

void Sequencer::Reset() {
    t_ = Transport{};
    t_.speed = song_->initialSpeed != 0 ? song_->initialSpeed : 6;
    t_.bpm = song_->initialTempo != 0 ? song_->initialTempo : 125;
    for (Channel& ch : channels_) ch = Channel{};
    for (Voice& v : voices_) v = Voice{};
    std::fill(played_.begin(), played_.end(), uint8_t{0});
    playedInLoop_.clear();
    songEnded_ = false;
    replayOrder_ = -1;
    replayLastRow_ = -1;
}

void Sequencer::Restore(const Transport& transport, std::span<const Channel> channels) {
    if (channels.size() != channels_.size()) return;
    t_ = transport;
    std::copy(channels.begin(), channels.end(), channels_.begin());
}

void Sequencer::TrackSongEnd() {
    trackSongEnd_ = true;
    orderFirstRow_.clear();
    size_t rows = 0;
    for (size_t o = 0; o < song_->orders.size(); ++o) {
        orderFirstRow_.push_back(rows);
        rows += static_cast<size_t>(RowCountAtOrder(*song_, static_cast<int>(o)));
    }
    orderFirstRow_.push_back(rows);
    played_.assign(rows, 0);
    playedInLoop_.clear();
    songEnded_ = false;
    replayOrder_ = -1;
    replayLastRow_ = -1;
    // A song already under way has played its current row.
    if (!t_.startPending) MarkPlayed(t_.order, t_.row);
}

// The repeats every channel's pattern loop still has to play: a row reached
// again in another loop state goes on differently, so it is no return.
std::vector<uint8_t> Sequencer::LoopState() const {
    std::vector<uint8_t> state;
    if (!InPatternLoop()) return state;
    state.reserve(channels_.size());
    for (const Channel& ch : channels_) state.push_back(static_cast<uint8_t>(ch.loopCount));
    return state;
}

void Sequencer::MarkPlayed(int order, int row) {
    if (!trackSongEnd_ || order < 0 || row < 0 || static_cast<size_t>(order) + 1 >= orderFirstRow_.size()) return;
    const size_t index = orderFirstRow_[static_cast<size_t>(order)] + static_cast<size_t>(row);
    if (index >= orderFirstRow_[static_cast<size_t>(order) + 1]) return;
    if (InPatternLoop()) {
        playedInLoop_.emplace(index, LoopState());
    } else {
        played_[index] = 1;
    }
}

bool Sequencer::Played(int order, int row) const {
    if (order < 0 || row < 0 || static_cast<size_t>(order) + 1 >= orderFirstRow_.size()) return false;
    const size_t index = orderFirstRow_[static_cast<size_t>(order)] + static_cast<size_t>(row);
    if (index >= orderFirstRow_[static_cast<size_t>(order) + 1]) return false;
    if (InPatternLoop()) return playedInLoop_.contains({index, LoopState()});
    return played_[index] != 0;
}

// The pending jump is a pattern loop going back: some channel's E6y (y > 0)
// on this row is repeating, towards its loop row in this same order.
bool Sequencer::IsPatternLoopBack() const {
    if (!t_.jumpPending || t_.jumpOrder != t_.order || !t_.breakPending) return false;
    return std::any_of(channels_.begin(), channels_.end(), [this](const Channel& ch) {
        return EffectOf(ch.effect) == EffectCommand::kExtended &&
               ExtendedOf(ch.param) == ExtendedCommand::kPatternLoop && (ch.param & 0x0F) != 0 && ch.loopCount != 0 &&
               ch.loopRow == t_.breakRow;
    });
}

// Whether the row change from the current row to (nextOrder, nextRow) ends
// the song. Rows a pattern loop plays again are the loop's, not a return.
void Sequencer::NoteRowChange(int nextOrder, int nextRow, bool jumped, bool loopBack, bool wrapped) {
    if (!trackSongEnd_ || songEnded_) return;
    if (loopBack) {
        if (replayOrder_ != t_.order) replayLastRow_ = -1;
        replayOrder_ = t_.order;
        replayLastRow_ = std::max<int>(replayLastRow_, t_.row);
        return;
    }
    const bool replaying = !jumped && nextOrder == t_.order && nextOrder == replayOrder_ && nextRow <= replayLastRow_;
    songEnded_ = wrapped || (!replaying && Played(nextOrder, nextRow));
}

bool Sequencer::InPatternLoop() const {
    return std::any_of(channels_.begin(), channels_.end(), [](const Channel& ch) { return ch.loopCount != 0; });
}

void Sequencer::JumpTo(int order, int row) {
    t_.cuedOrder = -1;
    t_.jumpOrder = order;
    t_.jumpPending = true;
    t_.jumpFromOutside = true;
    t_.breakRow = row;
    t_.breakPending = true;
}

void Sequencer::StartFresh() {
    for (Channel& ch : channels_) ch = Channel{};
    for (Voice& v : voices_) v = Voice{};
    t_.tick = 0;
    t_.framesLeftInTick = 0;
    t_.jumpPending = false;
    t_.jumpFromOutside = false;
    t_.breakPending = false;
    t_.patternDelayRows = 0;
    t_.startPending = true;
    t_.startAtPosition = true;
    t_.cuedOrder = -1;
    t_.loopReleased = false;
}

void Sequencer::StartAt(int order, int row) {
    StartFresh();
    t_.loopPattern = false;
    t_.order = order;
    t_.row = row;
    t_.pattern = PatternAtOrder(*song_, order);
}

void Sequencer::StartPatternLoop(int order, int pattern, int row) {
    StartFresh();
    t_.loopPattern = true;
    t_.order = order;
    t_.row = row;
    t_.pattern = pattern;
}

void Sequencer::SetPatternLoop(bool on) {
    if (on) {
        t_.loopPattern = true;
        t_.loopReleased = false;
        return;
    }
    if (!t_.loopPattern) return;
    t_.loopPattern = false;
    if (t_.startPending) return;
    // A looped pattern the order list does not play here plays on to its
    // end, then hands over to the start of the order.
    t_.loopReleased = t_.pattern != PatternAtOrder(*song_, t_.order);
}

// The row change due now ends the pattern playing: its last row is done, or
// a break or a position jump of the song's (not a pattern loop going back)
// leaves it. A jump asked for from outside is no end of the pattern.
bool Sequencer::PatternEnds(int rowCount) const {
    if (t_.jumpPending) return !t_.jumpFromOutside && !IsPatternLoopBack();
    if (t_.breakPending) return false;
    return t_.row + 1 >= rowCount;
}

// The cued step, taken (the cue is cleared), or -1 when none is cued or the
// cued step is no longer in the order list.
int Sequencer::TakeCue() {
    const int cued = t_.cuedOrder;
    if (cued < 0) return -1;
    t_.cuedOrder = -1;
    return cued < static_cast<int>(song_->orders.size()) ? cued : -1;
}

void Sequencer::AdvanceTick() {
    // In ProTracker a tempo read in this tick takes effect from the next one;
    // the other trackers time this tick at it already.
    const int bpmBefore = t_.bpm;
    if (t_.startPending) {
        StartSong();
    } else if (++t_.tick >= t_.speed) {
        t_.tick = 0;
        if (t_.patternDelayRows > 0) {
            // The same row's effects run again; its cells are not triggered.
            --t_.patternDelayRows;
            RepeatRow();
        } else {
            NextRow();
        }
    }
    ProcessTickEffects();
    SetTickLength(rules_.tempoFromNextTick ? bpmBefore : static_cast<int>(t_.bpm));
}

void Sequencer::StartSong() {
    const int orderCount = static_cast<int>(song_->orders.size());
    if (t_.startAtPosition) {
        t_.startAtPosition = false;
        if (!t_.loopPattern) {
            if (t_.order < 0 || t_.order >= orderCount) t_.order = 0;
            t_.pattern = PatternAtOrder(*song_, t_.order);
        }
        if (t_.row < 0 || t_.row >= RowCountOfPattern(*song_, t_.pattern)) t_.row = 0;
        // The row started at is played, as the song's first row is: a jump
        // back to it ends the song.
        if (!t_.loopPattern) MarkPlayed(t_.order, t_.row);
        TriggerRow();
        t_.startPending = false;
        return;
    }
    // A jump requested before the song started (the order list's jump while
    // stopped) is where the song starts; anything else starts at the top.
    int startOrder = 0;
    int startRow = 0;
    if (t_.jumpPending && t_.jumpOrder >= 0 && t_.jumpOrder < orderCount) {
        startOrder = t_.jumpOrder;
        startRow = t_.breakPending ? t_.breakRow : 0;
        if (startRow < 0 || startRow >= RowCountAtOrder(*song_, startOrder)) startRow = 0;
    }
    t_.order = startOrder;
    t_.row = startRow;
    t_.pattern = PatternAtOrder(*song_, startOrder);
    t_.tick = 0;
    t_.jumpPending = false;
    t_.jumpFromOutside = false;
    t_.breakPending = false;
    MarkPlayed(startOrder, startRow);
    TriggerRow();
    t_.startPending = false;
}

// Within a looped pattern: a break (Dxx, E6x, the row 0 of Bxx) goes to its
// row of the same pattern; a jump asked for from outside moves the loop to
// that order's pattern.
// A cued step takes the loop's place at the pattern's end (the loop, when on,
// moves to its pattern). A pattern played on after its loop was switched off
// hands over to the start of its order at its end.
void Sequencer::NextRowInLoop() {
    int nextRow = t_.row + 1;
    const int orderCount = static_cast<int>(song_->orders.size());
    const bool ends = PatternEnds(RowCountOfPattern(*song_, t_.pattern));
    const int cued = ends ? TakeCue() : -1;
    if (cued >= 0) {
        t_.order = cued;
        t_.pattern = PatternAtOrder(*song_, cued);
        t_.loopReleased = false;
        nextRow = 0;
    } else if (t_.jumpPending && t_.jumpFromOutside && t_.jumpOrder >= 0 && t_.jumpOrder < orderCount) {
        t_.order = t_.jumpOrder;
        t_.pattern = PatternAtOrder(*song_, t_.jumpOrder);
        t_.loopReleased = false;
        nextRow = t_.breakPending ? t_.breakRow : 0;
    } else if (t_.loopReleased && ends) {
        t_.loopReleased = false;
        t_.pattern = PatternAtOrder(*song_, t_.order);
        nextRow = 0;
    } else if (t_.breakPending) {
        nextRow = t_.breakRow + (t_.rowDelayed ? 1 : 0);
    } else if (t_.jumpPending) {
        nextRow = t_.rowDelayed ? 1 : 0;
    }
    t_.jumpPending = false;
    t_.jumpFromOutside = false;
    t_.breakPending = false;
    if (nextRow < 0 || nextRow >= RowCountOfPattern(*song_, t_.pattern)) nextRow = 0;
    t_.row = nextRow;
    TriggerRow();
}

void Sequencer::NextRow() {
    if (t_.loopPattern || t_.loopReleased) {
        NextRowInLoop();
        return;
    }
    int rowCount = RowCountAtOrder(*song_, t_.order);
    int nextOrder = t_.order;
    int nextRow;
    // A cued step starts at its first row where the song would have gone
    // on from the end of this pattern.
    const int cued = t_.cuedOrder >= 0 && PatternEnds(rowCount) ? TakeCue() : -1;
    const bool jumped = t_.jumpPending || t_.breakPending || cued >= 0;
    const bool loopBack = trackSongEnd_ && IsPatternLoopBack();
    // After the repetitions of a delayed row, a jump or break from it lands
    // on the row after its target.
    const int skip = t_.rowDelayed && !t_.jumpFromOutside ? 1 : 0;
    if (cued >= 0) {
        nextOrder = cued;
        nextRow = 0;
        t_.jumpPending = false;
        t_.jumpFromOutside = false;
        t_.breakPending = false;
    } else if (t_.jumpPending) {
        nextOrder = t_.jumpOrder;
        nextRow = (t_.breakPending ? t_.breakRow : 0) + skip;
        t_.jumpPending = false;
        t_.jumpFromOutside = false;
        t_.breakPending = false;
    } else if (t_.breakPending) {
        nextRow = t_.breakRow + skip;
        t_.breakPending = false;
    } else {
        nextRow = t_.row + 1;
        if (nextRow >= rowCount) {
            nextOrder = t_.order + 1;
            nextRow = 0;
        }
    }
    const int orderCount = static_cast<int>(song_->orders.size());
    const bool wrapped = nextOrder >= orderCount || nextOrder < 0;
    if (orderCount == 0) {
        nextOrder = 0;
    } else {
        // Past the end the song goes on at its restart position.
        if (wrapped) nextOrder = song_->restartPosition < orderCount ? song_->restartPosition : 0;
        if (!song_->patterns.empty()) {
            rowCount = RowCountAtOrder(*song_, nextOrder);
            if (nextRow < 0 || nextRow >= rowCount) nextRow = 0;
        }
    }
    NoteRowChange(nextOrder, nextRow, jumped, loopBack, wrapped);
    t_.order = nextOrder;
    t_.row = nextRow;
    MarkPlayed(nextOrder, nextRow);
    TriggerRow();
}

// The tick lasts 2.5 / bpm seconds. In ProTracker's family the fraction of
// a frame carries over, as the Amiga's timer keeps time; the other trackers
// cut each tick to whole frames.
void Sequencer::SetTickLength(int bpm) {
    if (!rules_.tickKeepsFrameFraction && bpm > 0) {
        t_.framesLeftInTick = std::max(1, sampleRate_ * 5 / (bpm * 2));
        t_.tickFrameRemainder = 0.0;
        return;
    }
    const double seconds = bpm > 0 ? 2.5 / bpm : 0.02;
    const double x = sampleRate_ * seconds + t_.tickFrameRemainder;
    t_.framesLeftInTick = static_cast<int>(x);
    if (t_.framesLeftInTick < 1) t_.framesLeftInTick = 1;
    t_.tickFrameRemainder = x - t_.framesLeftInTick;
}

const std::vector<Cell>* Sequencer::CurrentCells() const {
    if ((song_->orders.empty() && !t_.loopPattern && !t_.loopReleased) || song_->patterns.empty()) return nullptr;
    const int pattern = t_.pattern;
    if (pattern < 0 || static_cast<size_t>(pattern) >= song_->patterns.size()) return nullptr;
    const Pattern& pat = song_->patterns[static_cast<size_t>(pattern)];
    const int row = t_.row;
    if (row < 0 || static_cast<size_t>(row) >= pat.rows.size()) return nullptr;
    return &pat.rows[static_cast<size_t>(row)].cells;
}

void Sequencer::TriggerRow() {
    // The order list names the pattern anew on every row, so an edit of the
    // playing order entry is heard from the next row on.
    if (!t_.loopPattern && !t_.loopReleased) t_.pattern = PatternAtOrder(*song_, t_.order);
    t_.rowDelayed = false;
    ++t_.rowsBegun;
    const std::vector<Cell>* row = CurrentCells();
    if (row == nullptr) return;
    const std::vector<Cell>& cells = *row;

    // Channels in ascending order: of several jumps, breaks and loops on one
    // row the later channel's values win.
    for (size_t i = 0; i < channels_.size() && i < cells.size(); ++i) {
        const Cell& cell = cells[i];
        Channel& ch = channels_[i];
        Voice& voice = voices_[i];
        if (ch.delayPending) {
            // A note delay that never fired: in ProTracker a row without a
            // note goes on with the delayed note's period, on the sample as
            // it plays; elsewhere the note is dropped.
            if (rules_.lateNoteDelayKeepsPeriod && cell.note == 0 && ch.delayNote != 0 && ch.delayNote != kNoteOff) {
                ch.note = ch.delayNote;
                ch.period = amiga::NoteToPeriod(ch.delayNote, ch.finetune);
            }
            ch.delayPending = false;
        }
        ch.cutPending = false;
        ch.effect = cell.effect;
        ch.param = cell.param;
        if (IsNoteDelay(cell)) {
            // ProTracker loads the instrument now; the note waits for its tick.
            if (cell.instrument != 0 && rules_.noteDelayLoadsInstrumentAtOnce) {
                LoadInstrument(ch, cell.instrument);
                SwapToStoredSample(ch, voice);
            }
            ArmNoteDelay(ch, cell, rules_);
            continue;
        }
        TriggerCellNow(static_cast<int>(i), cell);
        effects::Context context{ch, voice, t_, sampleRate_, rules_};
        effects::ApplyRow(context, cell);
    }
}

// A repetition of a row held by a pattern delay: its notes, instruments and
// row commands are not read again; the E-commands of tick 0 act again, and a
// note delay plays the row's note again at its tick.
void Sequencer::RepeatRow() {
    const std::vector<Cell>* row = CurrentCells();
    if (row == nullptr) return;
    const std::vector<Cell>& cells = *row;
    for (size_t i = 0; i < channels_.size() && i < cells.size(); ++i) {
        const Cell& cell = cells[i];
        Channel& ch = channels_[i];
        if (IsNoteDelay(cell)) {
            ArmNoteDelay(ch, cell, rules_);
            continue;
        }
        effects::Context context{ch, voices_[i], t_, sampleRate_, rules_};
        effects::ApplyRepeatedRow(context, cell);
    }
}

// An instrument number: the channel's stored sample, its start and length,
// and the sample's volume and finetune.
void Sequencer::LoadInstrument(Channel& ch, uint8_t number) {
    ch.instrument = number - 1;
    const size_t index = static_cast<size_t>(ch.instrument);
    ch.sample = SlotSample(*song_, index);
    ch.sampleStart = 0;
    ch.sampleLength = ch.sample != nullptr ? effects::FirstPassLength(*ch.sample) : 0;
    if (index < song_->instruments.size() && !song_->instruments[index].samples.empty()) {
        const Sample& s = song_->instruments[index].samples[0];
        ch.volume = s.volume;
        ch.finetune = s.finetune;
    }
}

// An instrument number that starts no note. In ProTracker a sounding sample
// is swapped at the end of its pass; on a channel whose sample has ended
// (still playing, silently) the new sample takes over at once: a looped one
// from its loop start, a one-shot or an empty slot stays silent. The other
// trackers leave the sound as it is (the next note plays the new sample).
void Sequencer::SwapToStoredSample(Channel& ch, Voice& voice) const {
    if (!rules_.loneInstrumentSwapsSample) return;
    const Sample* next = ch.sample;
    if (voice.active && voice.sample != nullptr) {
        voice.swapPending = next != voice.sample;
        voice.swapTo = voice.swapPending ? next : nullptr;
        return;
    }
    if (!ch.playing || next == nullptr || !SampleLoops(*next) || next->loopStart >= next->data.size()) return;
    voice.sample = next;
    voice.position = static_cast<double>(next->loopStart);
    voice.active = true;
    voice.started = true;
    voice.swapPending = false;
    SetVoicePeriod(voice, ch.period, sampleRate_);
}

void Sequencer::TriggerCellNow(int channel, const Cell& cell) {
    if (channel < 0 || static_cast<size_t>(channel) >= channels_.size()) return;
    Channel& ch = channels_[static_cast<size_t>(channel)];
    Voice& voice = voices_[static_cast<size_t>(channel)];

    if (cell.instrument != 0) LoadInstrument(ch, cell.instrument);

    if (cell.note == kNoteOff) {
        voice.active = false;
        voice.step = 0.0;
        voice.swapPending = false;
        ch.playing = false;
        return;
    }
    const bool startsNote = cell.note != 0 && !IsTonePorta(cell);
    if (cell.instrument != 0 && !startsNote) SwapToStoredSample(ch, voice);
    if (cell.note == 0) {
        SetVoicePeriod(voice, ch.period, sampleRate_);
        return;
    }

    ch.note = cell.note;
    const int p = amiga::NoteToPeriod(cell.note, ch.finetune);
    if (!ch.vibratoNoRetrigger) ch.vibratoPos = 0;
    if (!ch.tremoloNoRetrigger) ch.tremoloPos = 0;

    // With tone portamento the note is the slide's target; the sample goes on.
    if (IsTonePorta(cell)) {
        ch.portaTarget = p;
        SetVoicePeriod(voice, ch.period, sampleRate_);
        return;
    }

    ch.period = p;
    // A slot filled since the instrument number was read.
    if (ch.sample == nullptr && ch.instrument >= 0) {
        ch.sample = SlotSample(*song_, static_cast<size_t>(ch.instrument));
        ch.sampleStart = 0;
        ch.sampleLength = ch.sample != nullptr ? effects::FirstPassLength(*ch.sample) : 0;
    }
    // 9xx moves the start before the note starts, and once more after it.
    if (EffectOf(cell.effect) == EffectCommand::kSampleOffset) effects::MoveSampleStart(ch, cell.param);
    ch.playing = true;
    effects::RestartStoredSample(ch, voice);
    SetVoicePeriod(voice, ch.period, sampleRate_);
}

void Sequencer::ProcessTickEffects() {
    for (size_t i = 0; i < channels_.size(); ++i) {
        Channel& ch = channels_[i];
        Voice& voice = voices_[i];
        if (ch.delayPending && t_.tick == ch.delayTick) {
            Cell delayed;
            delayed.note = ch.delayNote;
            delayed.instrument = ch.delayInstrument;
            TriggerCellNow(static_cast<int>(i), delayed);
            ch.delayPending = false;
        }
        effects::Context context{ch, voice, t_, sampleRate_, rules_};
        const effects::TickSound sound = effects::ApplyTick(context);
        voice.volume = static_cast<uint8_t>(sound.volume);
        SetVoicePeriod(voice, sound.period, sampleRate_);
    }
}

uint64_t FramesToSongEnd(const Song& song, int sampleRate, uint64_t limit) {
    // The song's course does not depend on what the voices sound like, so
    // the sequencer runs alone, without mixing.
    std::vector<Voice> voices(song.numChannels == 0 ? 1 : song.numChannels);
    Sequencer sequencer(song, sampleRate, voices);
    sequencer.TrackSongEnd();
    uint64_t frames = 0;
    while (frames < limit) {
        sequencer.AdvanceTick();
        if (sequencer.SongEnded()) break;
        frames += static_cast<uint64_t>(sequencer.FramesLeftInTick());
        sequencer.ConsumeFrames(sequencer.FramesLeftInTick());
    }
    return std::min(frames, limit);
}
