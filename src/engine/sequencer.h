// The sequencer: walks a song's order list row by row and tick by tick, with
// speed, tempo, jumps, breaks, loops and delays, triggers notes and
// instruments and runs the effects (effects.h) on the channels' voices.
// Not thread-safe; see TrackerEngine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "engine/channel.h"
#include "engine/effects.h"
#include "engine/voice.h"
#include "song/song.h"

class Sequencer {
public:
    // Plays `song` (not owned, must outlive the sequencer) on `voices`, one
    // per channel (not owned either).
    Sequencer(const Song& song, int sampleRate, std::span<Voice> voices);

    // Back to the start of the song: position, speed and tempo from the song,
    // every channel and voice at its defaults, the filter off.
    void Reset();

    // One tick: the row change when the row has ended (or the song start),
    // then every channel's per-tick effects; sets the tick's length in
    // output frames.
    void AdvanceTick();

    // Output frames still to be rendered before the next tick, and their use.
    int FramesLeftInTick() const { return t_.framesLeftInTick; }
    void ConsumeFrames(int frames) { t_.framesLeftInTick -= frames; }

    // Applies a cell's note and instrument to one channel at once; a channel
    // out of range is ignored.
    void TriggerCellNow(int channel, const Cell& cell);

    // Goes to (order, row) at the next row change, as a position jump does;
    // before the song has started, the song starts there. While a pattern
    // loops, the loop moves to that order's pattern. A cued step is taken
    // back: the jump takes its place.
    void JumpTo(int order, int row);

    // Cues order step `order` (-1 takes a cue back): when the pattern playing
    // ends (its last row done, or a break or position jump of the song's in
    // it; not a pattern loop (E6x) going back) the song goes on from the
    // step's first row instead of where it would have gone, at the tick the
    // next row starts. While the pattern loops, the loop moves to the cued
    // step's pattern. One step is cued at a time; a step no longer in the
    // order list when the pattern ends is dropped. Reset, StartAt,
    // StartPatternLoop and JumpTo take the cue back.
    void Cue(int order) { t_.cuedOrder = order < 0 ? -1 : order; }

    // Plays from (order, row) on the next tick: every channel and voice
    // starts afresh (what sounds stops), speed and tempo stay as they are,
    // and the pattern loop is off. A row past the pattern's end is row 0.
    void StartAt(int order, int row);
    // The same for `pattern` from `row`, looped; `order` is where the song
    // goes on when the loop is switched off.
    void StartPatternLoop(int order, int pattern, int row);
    // Switches the pattern loop, without a restart. Switched on, the pattern
    // playing now (or the first one played) loops; switched off, it plays on
    // to its end and the song goes on through the order list: after `order`,
    // or from the start of `order` when the looped pattern is not the one
    // at `order`.
    void SetPatternLoop(bool on);

    const Transport& State() const { return t_; }
    // Puts back a state a walk through the same song kept (song_timeline.h):
    // the song's place and every channel's state; the voices are the
    // caller's. `channels` holds one state per channel of this sequencer
    // (else nothing changes). Allocates nothing.
    void Restore(const Transport& transport, std::span<const Channel> channels);
    // A pattern loop (E6x) of some channel is repeating a section.
    bool InPatternLoop() const;

    // Song-end detection, off until asked for: from here on (and after every
    // Reset) the sequencer keeps a table of the rows played, sized for the
    // song as it is now, so it is for songs that do not change while they
    // play (an export, a tool). SongEnded() then turns true at the row change
    // that ends the song: the order list would wrap (running off its end, or
    // a jump or break beyond it), or a jump or break goes to a row already
    // played with every pattern loop (E6x) in the same state (the repeats
    // each channel's loop still has to play). A pattern loop repeating its
    // section does not end the song; a position jump (Bxx) back to an
    // earlier order does. The song
    // plays on either way; the flag stays set until Reset.
    void TrackSongEnd();
    bool SongEnded() const { return songEnded_; }
    size_t ChannelCount() const { return channels_.size(); }
    const Channel& ChannelAt(size_t k) const { return channels_[k]; }
    std::span<const Channel> Channels() const { return channels_; }
    const Song& PlayedSong() const { return *song_; }

private:
    void StartSong();
    void StartFresh();
    void NextRow();
    void NextRowInLoop();
    bool PatternEnds(int rowCount) const;
    int TakeCue();
    void TriggerRow();
    void RepeatRow();
    const std::vector<Cell>* CurrentCells() const;
    void LoadInstrument(Channel& ch, uint8_t number);
    void SwapToStoredSample(Channel& ch, Voice& voice) const;
    void ProcessTickEffects();
    void SetTickLength(int bpm);
    bool IsPatternLoopBack() const;
    std::vector<uint8_t> LoopState() const;
    void MarkPlayed(int order, int row);
    bool Played(int order, int row) const;
    void NoteRowChange(int nextOrder, int nextRow, bool jumped, bool loopBack, bool wrapped);

    const Song* song_;
    int sampleRate_;
    // The song's, fixed: only the loader sets the tag, and a change of channel
    // count builds a new engine.
    effects::ReplayRules rules_;
    std::span<Voice> voices_;
    std::vector<Channel> channels_;
    Transport t_;

    // Song-end detection: a flag per row of each order position (first row
    // of order o at orderFirstRow_[o]), and the rows a pattern loop is
    // playing again (order replayOrder_, up to replayLastRow_).
    bool trackSongEnd_ = false;
    bool songEnded_ = false;
    std::vector<uint8_t> played_;                                     // rows played while no pattern loop repeats
    std::set<std::pair<size_t, std::vector<uint8_t>>> playedInLoop_;  // rows played inside loops, by loop state
    std::vector<size_t> orderFirstRow_;
    int replayOrder_ = -1;
    int replayLastRow_ = -1;
};

// Output frames from the start of the song to its end, as SongEnded() finds
// it: every tick of the last row played is in, the row change that ends the
// song is not. A song that has not ended by `limit` frames gives `limit`.
uint64_t FramesToSongEnd(const Song& song, int sampleRate, uint64_t limit);
