// The replay engine: plays one song through the sequencer (sequencer.h,
// with the effects of effects.h) and the mixer (mixer.h), plus one preview
// voice that plays a single sample for the editors.
//
// Not thread-safe: the audio thread renders under the song lock, and every
// call that changes the engine is made under the same lock. Snapshot() and
// ChannelLevel() may be called for display without it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/channel.h"
#include "engine/mix_kernels.h"
#include "engine/mixer.h"
#include "engine/output_format.h"
#include "engine/relaxed.h"
#include "engine/sequencer.h"
#include "engine/song_timeline.h"
#include "engine/voice.h"
#include "song/song.h"

// What one voice plays, for display: whether it sounds, the instrument whose
// sample it plays (zero-based; -1 when silent or for a sample that is not
// the song's) and the frame it has reached.
struct VoicePosition {
    bool sounding = false;
    int instrument = -1;
    uint32_t frame = 0;

    bool operator==(const VoicePosition&) const = default;
};

// Where the song is, how fast it goes and how loud it is, and what the
// voices play, for display.
struct PlaybackSnapshot {
    int order = 0;
    int row = 0;
    int pattern = 0;  // the pattern played: the order's, or the looped one
    bool loopPattern = false;
    int cuedOrder = -1;  // the order step cued to start when the pattern ends; -1: none
    int speed = 0;
    int bpm = 0;
    float masterLevel = 0.0f;
    float masterTruePeak = 0.0f;  // the master meter's level: true peak, 4x oversampled
    float limiterGain = 1.0f;     // below 1 while the limiter holds the output under full scale
    std::array<float, kMeterChannels> channelLevels{};
    std::array<VoicePosition, kReportedChannels> channels{};
    VoicePosition preview;  // the preview voice

    bool operator==(const PlaybackSnapshot&) const = default;
};

// A played note for the preview voice at a frame within a render: it
// starts (an instrument's sample at a note, heard where `channel` is, -1
// centred) or the preview stops, from that frame on.
struct TimedPreview {
    uint32_t frame = 0;
    bool start = true;
    uint8_t note = 0;
    int instrument = 0;  // zero-based slot of the played song
    int channel = -1;
};

class TrackerEngine {
public:
    // Plays `song` (not owned; it must outlive the engine) at `sampleRate`
    // frames per second, from its start.
    TrackerEngine(const Song& song, int sampleRate);

    // Fills out with `frames` interleaved stereo frames. previewOnly mixes the
    // preview voice alone and leaves the song where it is.
    void RenderAudio(int16_t* out, uint64_t frames, bool previewOnly);
    // The same with preview notes at their frames (in frame order; frames
    // past the end act at the end): rendered up to each, the note started
    // or stopped, then on. A slot without a sample starts nothing.
    void RenderAudio(int16_t* out, uint64_t frames, bool previewOnly, std::span<const TimedPreview> notes);
    // Renders the song as RenderAudio does, writing down the limiter's gain
    // of each of the `frames` frames, or applying gains given in place of the
    // limiter (see LimiterGains): the stems of an export are limited as
    // their mix is.
    void RenderWithLimiterGains(int16_t* out, uint64_t frames, LimiterGains gains);

    // Back to the start of the song. Keeps mute, solo, the mixer settings and
    // the preview.
    void Reset();
    // Plays (order, row) from the next row change on, as a position jump
    // does; before the song has started, the song starts there.
    void JumpTo(int order, int row);
    // Plays from (order, row) at once: what sounds stops, every channel
    // starts afresh, speed and tempo stay; the pattern loop goes off.
    void PlayFrom(int order, int row) {
        LeaveTimeline();
        sequencer_.StartAt(order, row);
    }
    // Plays `pattern` from `row` at once, as PlayFrom does, and loops it;
    // `order` is where the song goes on once the loop is switched off.
    void PlayPatternLoop(int order, int pattern, int row) {
        LeaveTimeline();
        sequencer_.StartPatternLoop(order, pattern, row);
    }
    // Loops the pattern playing now (on) or goes on through the order list
    // once it ends (off), without a restart.
    void SetPatternLoop(bool on) {
        LeaveTimeline();
        sequencer_.SetPatternLoop(on);
    }
    bool PatternLoop() const { return sequencer_.State().loopPattern; }
    // Cues order step `order` to start, at its first row, where the pattern
    // playing ends (its last row, or a break or jump in it), on the frame the
    // next row would start; -1 takes the cue back (Sequencer::Cue). JumpTo,
    // PlayFrom, PlayPatternLoop and Reset take it back too.
    void CueStep(int order) {
        if (order >= 0) LeaveTimeline();
        sequencer_.Cue(order);
    }
    int CuedStep() const { return sequencer_.State().cuedOrder; }
    // Every voice falls silent at once, the preview's too; the song keeps
    // its place and plays on from the next note.
    void SilenceAll();

    // The song's own timing (song_timeline.h) PlaceAt starts from: swapped
    // with `timeline` (allocating and freeing nothing, so under the song
    // lock; the caller frees the one given back after it). One made for
    // another rate, channel count or voice stepping is not used.
    void SwapTimeline(std::unique_ptr<SongTimeline>& timeline) { timeline_.swap(timeline); }
    const SongTimeline* Timeline() const { return timeline_.get(); }
    // Puts the song at `frame` of its own timing, as a render from its start
    // (Reset) has it there: from the next frame rendered on, the output is
    // that render's from `frame` on (a song export's frame, the limiter's
    // delay taken out). The song's place, every channel and voice are the
    // render's (the pattern loop off, no step cued); the sound that was
    // playing stops, mute, solo and the preview stay. It walks from the
    // timeline's last state before `frame`, or from where it stands when
    // that is nearer, beginning at most `maxTicks` ticks (negative: no
    // limit); false when it has not got there yet: a later call, for a
    // later frame as the output goes on, walks on from where it stopped.
    // Allocates nothing.
    bool PlaceAt(uint64_t frame, int maxTicks = -1);
    // The frame of the song's own timing the output plays next, while the
    // song plays as a render from its start (after Reset or PlaceAt, until a
    // jump, a cue, the pattern loop or a stop takes it elsewhere).
    std::optional<uint64_t> PlaceOnTimeline() const;

    // Read without the song lock; values may come from the middle of a render.
    PlaybackSnapshot Snapshot() const;
    float ChannelLevel(int channel) const { return mixer_.ChannelLevel(channel); }

    void SetMasterVolume(float volume) { mixer_.SetMasterVolume(volume); }
    float MasterVolume() const { return mixer_.MasterVolume(); }
    // Stereo separation of the L/R/R/L channel panning: 0 = all centred,
    // 1 = hard left and right.
    void SetStereoSeparation(float separation) { mixer_.SetStereoSeparation(separation); }
    float StereoSeparation() const { return mixer_.StereoSeparation(); }
    // How the voices become sound (sound_mode.h).
    void SetSoundMode(SoundMode mode) { mixer_.SetSoundMode(mode); }
    SoundMode Mode() const { return mixer_.Mode(); }
    // Whether the master meter's true peak is measured (the default); a
    // render nobody meters leaves it out (Mixer::MeasureTruePeak).
    void MeasureTruePeak(bool measure) { mixer_.MeasureTruePeak(measure); }
    // Cutoff of the E0x low-pass filter.
    void SetFilterCutoffHz(float hz) { mixer_.SetFilterCutoffHz(hz); }
    float FilterCutoffHz() const { return mixer_.FilterCutoffHz(); }

    // Channels out of range are ignored (false when asked).
    void SetChannelMuted(int channel, bool muted) { mixer_.SetChannelMuted(channel, muted); }
    void SetChannelSolo(int channel, bool solo) { mixer_.SetChannelSolo(channel, solo); }
    bool IsChannelMuted(int channel) const { return mixer_.IsChannelMuted(channel); }
    bool IsChannelSolo(int channel) const { return mixer_.IsChannelSolo(channel); }

    // Plays `sample` (not owned; it must stay while it sounds) once or
    // looping at a note, finetune and volume, heard where `channel` is
    // panned (centred for -1); nothing for a null or empty sample. A new call
    // restarts it.
    void PreviewNote(const Sample* sample, uint8_t note, int8_t finetune, uint8_t volume, int channel = -1);
    void StopPreview();

    const Song& PlayedSong() const { return sequencer_.PlayedSong(); }
    int SampleRate() const { return sampleRate_; }
    int ChannelCount() const { return static_cast<int>(voices_.size()); }
    // Song-end detection (Sequencer::TrackSongEnd), for engines that render
    // a song that does not change while they play (a bounce, an export).
    void TrackSongEnd() { sequencer_.TrackSongEnd(); }
    bool SongEnded() const { return sequencer_.SongEnded(); }
    // The song has not played a tick since construction or Reset.
    bool AtSongStart() const { return sequencer_.State().startPending; }

    // Read-only views of the playing state, for tests and tools.
    const Sequencer& InspectSequencer() const { return sequencer_; }
    const Channel& InspectChannel(int channel) const { return sequencer_.ChannelAt(static_cast<size_t>(channel)); }
    const Voice& InspectVoice(int channel) const { return voices_[static_cast<size_t>(channel)]; }
    const Voice& InspectPreview() const { return preview_; }
    const Mixer& InspectMixer() const { return mixer_; }

private:
    // A voice's position as the display reads it, without the song lock.
    struct PublishedPosition {
        Relaxed<bool> sounding = false;
        Relaxed<int> instrument = -1;
        Relaxed<uint32_t> frame = 0u;
    };

    // The zero-based instrument whose sample `sample` is (-1 for none);
    // `hint` is tried first.
    int InstrumentOf(const Sample* sample, int hint) const;
    void Publish(PublishedPosition& to, const Voice& voice, int hint) const;
    // Stores what the voices play for Snapshot(). Allocates nothing.
    void PublishPositions();

    // The song goes where a render from its start would not (its place is
    // then no frame of the song's own timing).
    void LeaveTimeline() { onTimeline_ = false; }

    std::vector<Voice> voices_;  // one per channel; before the sequencer, which plays them
    Voice preview_;
    Sequencer sequencer_;
    Mixer mixer_;
    int sampleRate_;
    std::unique_ptr<SongTimeline> timeline_;
    // The frames the sequencer has played since Reset (PlaceAt: since the
    // song's start), while it plays as a render from the start would.
    uint64_t songFrame_ = 0;
    bool onTimeline_ = true;
    // PlaceAt has begun walking and not arrived.
    bool placing_ = false;
    std::array<PublishedPosition, kReportedChannels> channelPositions_{};
    PublishedPosition previewPosition_;
};
