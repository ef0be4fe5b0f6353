/*
 * Drives the song's rendering: the sequencer moves the channel voices tick by tick and the mixer
 * turns them, with the preview voice, into interleaved stereo. RenderWithLimiterGains is the
 * single path that advances the song, and it counts the frames played in songFrame_. PlaceAt and
 * PlaceOnTimeline use that count, along with the optional timeline's checkpoints, to tie the
 * output to a frame of a render from the song's start. After every render or preview change, the
 * voices' positions are copied into relaxed atomics so Snapshot can read them without the song
 * lock.
 */
#include "engine/replay_engine.h"

#include <algorithm>
#include <array>

#include "song/amiga_periods.h"

// voices_ is declared before sequencer_, so it is built first and the sequencer gets a live
// vector; a song with zero channels still gets one voice.
TrackerEngine::TrackerEngine(const Song& song, int sampleRate)
    : voices_(song.numChannels == 0 ? 1 : song.numChannels),
      sequencer_(song, sampleRate, voices_),
      mixer_(sampleRate, voices_.size()),
      sampleRate_(sampleRate) {}

void TrackerEngine::RenderAudio(int16_t* out, uint64_t frames, bool previewOnly) {
    // A preview-only render never calls the sequencer, so the song's place and songFrame_ stay as
    // they were.
    if (previewOnly) {
        mixer_.Mix(out, frames, voices_, preview_, sequencer_.State().filterEnabled, true);
        PublishPositions();
        return;
    }
    RenderWithLimiterGains(out, frames, LimiterGains{});
}

void TrackerEngine::RenderAudio(int16_t* out, uint64_t frames, bool previewOnly, std::span<const TimedPreview> notes) {
    uint64_t done = 0;
    for (const TimedPreview& note : notes) {
        // Each note acts at a frame clamped to [done, frames]. For example, with 512 frames, a
        // note at 100 and then a note at 700: 100 frames are rendered, the first note acts, the
        // remaining 412 are rendered, and the second note acts at 512 with no frames after it.
        const uint64_t at = std::min<uint64_t>(std::max<uint64_t>(note.frame, done), frames);
        // out advances two samples per frame because the frames are interleaved stereo.
        if (at > done) RenderAudio(out + done * 2, at - done, previewOnly);
        done = at;
        if (!note.start) {
            StopPreview();
            continue;
        }
        const Sample* sample =
            note.instrument < 0 ? nullptr : SlotSample(PlayedSong(), static_cast<size_t>(note.instrument));
        if (sample != nullptr) PreviewNote(sample, note.note, sample->finetune, sample->volume, note.channel);
    }
    if (frames > done) RenderAudio(out + done * 2, frames - done, previewOnly);
}

void TrackerEngine::RenderWithLimiterGains(int16_t* out, uint64_t frames, LimiterGains gains) {
    // Tick by tick: a chunk never crosses a tick boundary, and a tick may
    // span calls.
    while (frames > 0) {
        // A tick with no frames left is advanced before mixing. The max with 1 below keeps each
        // pass moving at least one frame.
        if (sequencer_.FramesLeftInTick() <= 0) sequencer_.AdvanceTick();
        const uint64_t n =
            std::min<uint64_t>(static_cast<uint64_t>(std::max(sequencer_.FramesLeftInTick(), 1)), frames);
        mixer_.Mix(out, n, voices_, preview_, sequencer_.State().filterEnabled, false, gains);
        out += n * 2;
        frames -= n;
        // One gain per frame, so both gain pointers advance by the frames just mixed and stay
        // aligned with out.
        if (gains.record != nullptr) gains.record += n;
        if (gains.apply != nullptr) gains.apply += n;
        sequencer_.ConsumeFrames(static_cast<int>(n));
        songFrame_ += n;
    }
    PublishPositions();
}

void TrackerEngine::Reset() {
    sequencer_.Reset();
    // The sequencer's reset does not touch the mixer's filter memory, so it is cleared here to
    // start the song from silence.
    mixer_.ClearFilter();
    songFrame_ = 0;
    onTimeline_ = true;
    placing_ = false;
}

void TrackerEngine::JumpTo(int order, int row) {
    LeaveTimeline();
    sequencer_.JumpTo(order, row);
}

bool TrackerEngine::PlaceAt(uint64_t frame, int maxTicks) {
    const bool amigaSteps = IsAmigaMode(mixer_.Mode());
    const SongTimeline* timeline = timeline_.get();
    // A timeline built for another rate, channel count or stepping mode would hold states this
    // engine cannot reproduce, so it is ignored.
    if (timeline != nullptr && (timeline->SampleRate() != sampleRate_ || timeline->ChannelCount() != voices_.size() ||
                                timeline->AmigaSteps() != amigaSteps)) {
        timeline = nullptr;
    }
    // Where the walk starts: where the song stands when it is on its way
    // there, or the timeline's last state before the frame when that is
    // nearer, or the song's start.
    const bool fromHere = onTimeline_ && songFrame_ <= frame;
    const SongTimeline::Checkpoint* checkpoint = timeline != nullptr ? &timeline->CheckpointAtOrBefore(frame) : nullptr;
    // The checkpoint is dropped when the song, already on its way, stands at or past it; walking
    // on from here is then shorter.
    if (checkpoint != nullptr && fromHere && checkpoint->frame <= songFrame_) checkpoint = nullptr;
    if (checkpoint != nullptr) {
        sequencer_.Restore(checkpoint->transport, timeline->ChannelsOf(*checkpoint));
        const std::span<const Voice> voices = timeline->VoicesOf(*checkpoint);
        std::copy(voices.begin(), voices.end(), voices_.begin());
        songFrame_ = checkpoint->frame;
    } else if (!fromHere) {
        sequencer_.Reset();
        songFrame_ = 0;
    }
    onTimeline_ = true;
    // placing_ stays true if the walk stops early, so PlaceOnTimeline reports nothing until a
    // later call arrives.
    placing_ = true;
    if (!WalkSong(sequencer_, voices_, amigaSteps, songFrame_, frame, maxTicks)) return false;
    placing_ = false;
    // The sound of the place left goes; the limiter's delay is filled with
    // the song from `frame` on, so the next frame out is the song's there.
    mixer_.ClearLimiter();
    std::array<int16_t, 2 * Limiter::kLatency> ahead{};
    // Rendering kLatency frames into a discarded buffer fills the limiter's delay and moves
    // songFrame_ that far ahead. PlaceOnTimeline subtracts this back out.
    RenderWithLimiterGains(ahead.data(), Limiter::kLatency, LimiterGains{});
    return true;
}

std::optional<uint64_t> TrackerEngine::PlaceOnTimeline() const {
    // songFrame_ counts frames fed into the limiter, which are kLatency ahead of those heard.
    // Before that many have been fed, no frame is heard on the timeline yet.
    if (!onTimeline_ || placing_ || songFrame_ < Limiter::kLatency) return std::nullopt;
    return songFrame_ - Limiter::kLatency;
}

PlaybackSnapshot TrackerEngine::Snapshot() const {
    const Transport& t = sequencer_.State();
    PlaybackSnapshot s;
    s.order = t.order;
    s.row = t.row;
    s.pattern = t.pattern;
    s.loopPattern = t.loopPattern;
    s.cuedOrder = t.cuedOrder;
    s.speed = t.speed;
    s.bpm = t.bpm;
    s.masterLevel = mixer_.MasterLevel();
    s.masterTruePeak = mixer_.MasterTruePeak();
    s.limiterGain = mixer_.LimiterGain();
    for (size_t k = 0; k < s.channelLevels.size(); ++k) s.channelLevels[k] = mixer_.ChannelLevel(static_cast<int>(k));
    for (size_t k = 0; k < s.channels.size(); ++k) {
        const PublishedPosition& p = channelPositions_[k];
        s.channels[k] = VoicePosition{p.sounding, p.instrument, p.frame};
    }
    s.preview = VoicePosition{previewPosition_.sounding, previewPosition_.instrument, previewPosition_.frame};
    return s;
}

int TrackerEngine::InstrumentOf(const Sample* sample, int hint) const {
    const std::vector<Instrument>& instruments = sequencer_.PlayedSong().instruments;
    // A sample belongs to an instrument when it is that instrument's first sample at the same
    // address; equal contents do not count.
    auto holds = [&](size_t i) { return !instruments[i].samples.empty() && &instruments[i].samples[0] == sample; };
    // The channel's instrument is tried first, so the common case skips the scan.
    if (hint >= 0 && static_cast<size_t>(hint) < instruments.size() && holds(static_cast<size_t>(hint))) return hint;
    for (size_t i = 0; i < instruments.size(); ++i) {
        if (holds(i)) return static_cast<int>(i);
    }
    return -1;
}

void TrackerEngine::Publish(PublishedPosition& to, const Voice& voice, int hint) const {
    const bool sounding = voice.active && voice.sample != nullptr && !voice.sample->data.empty();
    to.sounding = sounding;
    to.instrument = sounding ? InstrumentOf(voice.sample, hint) : -1;
    // The position is truncated to a whole frame; a silent voice or a non-positive position
    // reports 0.
    to.frame = sounding && voice.position > 0.0 ? static_cast<uint32_t>(voice.position) : 0u;
}

void TrackerEngine::PublishPositions() {
    for (size_t k = 0; k < channelPositions_.size(); ++k) {
        if (k < voices_.size()) {
            Publish(channelPositions_[k], voices_[k], sequencer_.ChannelAt(k).instrument);
        } else {
            // Slots past the song's channels are shown silent; their frame is left unchanged.
            channelPositions_[k].sounding = false;
            channelPositions_[k].instrument = -1;
        }
    }
    Publish(previewPosition_, preview_, -1);
}

void TrackerEngine::SilenceAll() {
    LeaveTimeline();
    for (Voice& v : voices_) {
        v.active = false;
        // The step and the pending swap are cleared too, so nothing moves on a stopped voice.
        // DropSound then removes the limiter's look-ahead and the clean mode's fading ghosts.
        v.step = 0.0;
        v.swapPending = false;
    }
    preview_.active = false;
    mixer_.DropSound();
    PublishPositions();
}

void TrackerEngine::PreviewNote(const Sample* sample, uint8_t note, int8_t finetune, uint8_t volume, int channel) {
    if (sample == nullptr || sample->data.empty()) return;
    mixer_.SetPreviewChannel(channel);
    preview_.sample = sample;
    preview_.position = 0.0;
    preview_.active = true;
    preview_.started = true;
    preview_.volume = volume;
    // The voice's step comes from the Amiga period of the note and finetune at this engine's rate.
    SetVoicePeriod(preview_, amiga::NoteToPeriod(note, finetune), sampleRate_);
    Publish(previewPosition_, preview_, -1);
}

void TrackerEngine::StopPreview() {
    preview_.active = false;
    Publish(previewPosition_, preview_, -1);
}
