#include "engine/replay_engine.h"

#include <algorithm>

#include "song/amiga_periods.h"

TrackerEngine::TrackerEngine(const Song& song, int sampleRate)
    : voices_(song.numChannels == 0 ? 1 : song.numChannels),
      sequencer_(song, sampleRate, voices_),
      mixer_(sampleRate, voices_.size()),
      sampleRate_(sampleRate) {}

void TrackerEngine::RenderAudio(int16_t* out, uint64_t frames, bool previewOnly) {
    if (previewOnly) {
        mixer_.Mix(out, frames, voices_, preview_, sequencer_.State().filterEnabled, true);
        return;
    }
    // Tick by tick: a chunk never crosses a tick boundary, and a tick may
    // span calls.
    while (frames > 0) {
        if (sequencer_.FramesLeftInTick() <= 0) sequencer_.AdvanceTick();
        const uint64_t n =
            std::min<uint64_t>(static_cast<uint64_t>(std::max(sequencer_.FramesLeftInTick(), 1)), frames);
        mixer_.Mix(out, n, voices_, preview_, sequencer_.State().filterEnabled, false);
        out += n * 2;
        frames -= n;
        sequencer_.ConsumeFrames(static_cast<int>(n));
    }
}

void TrackerEngine::Reset() {
    sequencer_.Reset();
    mixer_.ClearFilter();
}

void TrackerEngine::JumpTo(int order, int row) { sequencer_.JumpTo(order, row); }

PlaybackSnapshot TrackerEngine::Snapshot() const {
    const Transport& t = sequencer_.State();
    PlaybackSnapshot s;
    s.order = t.order;
    s.row = t.row;
    s.pattern = t.pattern;
    s.loopPattern = t.loopPattern;
    s.speed = t.speed;
    s.bpm = t.bpm;
    s.masterLevel = mixer_.MasterLevel();
    for (size_t k = 0; k < s.channelLevels.size(); ++k) s.channelLevels[k] = mixer_.ChannelLevel(static_cast<int>(k));
    return s;
}

void TrackerEngine::SilenceAll() {
    for (Voice& v : voices_) {
        v.active = false;
        v.step = 0.0;
        v.swapPending = false;
    }
    preview_.active = false;
}

void TrackerEngine::PreviewNote(const Sample* sample, uint8_t note, int8_t finetune, uint8_t volume, int channel) {
    if (sample == nullptr || sample->data.empty()) return;
    mixer_.SetPreviewChannel(channel);
    preview_.sample = sample;
    preview_.position = 0.0;
    preview_.active = true;
    preview_.volume = volume;
    SetVoicePeriod(preview_, amiga::NoteToPeriod(note, finetune), sampleRate_);
}
