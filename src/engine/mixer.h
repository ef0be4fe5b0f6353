// The mixer: the channel voices and the preview voice into 16-bit stereo in
// one of the sound modes, with the default L/R/R/L panning, mute and solo,
// the E0x filter, and the master section (master_section.h: headroom, the
// Amiga output filters, master volume, limiter), and the level meters.
// Not thread-safe: the audio thread mixes under the song lock; settings are
// changed under the same lock. The levels may be read without it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/master_section.h"
#include "engine/mix_kernels.h"
#include "engine/output_format.h"
#include "engine/relaxed.h"
#include "engine/sound_mode.h"
#include "engine/voice.h"

// The mixer's settings: their values at construction and their ranges. A
// master volume beyond its range would only distort, a separation beyond
// 0..1 turn one side's gain negative, and a cutoff at or below 0 Hz make
// the filter unstable.
inline constexpr float kDefaultMasterVolume = 1.0f;
inline constexpr float kMinMasterVolume = 0.0f;
inline constexpr float kMaxMasterVolume = 1.5f;
inline constexpr float kDefaultStereoSeparation = 0.6f;
inline constexpr float kDefaultFilterCutoffHz = 5000.0f;
inline constexpr float kMinFilterCutoffHz = 500.0f;
inline constexpr float kMaxFilterCutoffHz = 15000.0f;

class Mixer {
public:
    Mixer(int sampleRate, size_t channelCount);

    // Mixes `frames` stereo frames into out: the channel voices (left out
    // when previewOnly), then the preview voice, the filter when
    // `filterEnabled` (E0x), the master section; replaces the levels with
    // this chunk's peaks. Moves the voices on. `gains` records the limiter's
    // gain of every frame, or applies the given ones instead of the limiter.
    void Mix(int16_t* out, uint64_t frames, std::span<Voice> channels, Voice& preview, bool filterEnabled,
             bool previewOnly, LimiterGains gains = {});

    // The frame rule of the linear mode for one voice: adds its value at
    // `pan` to left and right and moves it on one frame.
    static void MixVoiceInto(Voice& voice, float pan, float& left, float& right);

    size_t ChannelCount() const { return muted_.size(); }

    // The sound mode; a change starts the mode's filters and steps afresh.
    void SetSoundMode(SoundMode mode);
    SoundMode Mode() const { return mode_; }

    void SetMasterVolume(float volume) { masterVolume_ = volume; }
    float MasterVolume() const { return masterVolume_; }
    // 0 = every channel centred, 1 = hard left and right.
    void SetStereoSeparation(float separation) { separation_ = separation; }
    float StereoSeparation() const { return separation_; }
    void SetFilterCutoffHz(float hz);
    // The cutoff of the E0x filter in the linear and clean modes (the Amiga
    // modes have the LED filter's own).
    float FilterCutoffHz() const { return filterCutoffHz_; }
    float FilterAlpha() const { return filterAlpha_; }
    // The filter's memory of the last output, per side.
    float FilterStateLeft() const { return filterLeft_; }
    float FilterStateRight() const { return filterRight_; }
    // Clears the memory of the E0x filter of the linear and clean modes (the
    // Amiga modes' filters fade out with the voices' steps).
    void ClearFilter();
    // Drops what still sounds once the voices are stopped: the limiter's
    // look-ahead and the clean mode's fading voices. Silence from the next
    // frame on.
    void DropSound();
    // Drops the limiter's look-ahead alone (the song goes elsewhere at once).
    void ClearLimiter() { limiter_.Clear(); }

    // Channels out of range are ignored (false when asked).
    void SetChannelMuted(int channel, bool muted);
    void SetChannelSolo(int channel, bool solo);
    bool IsChannelMuted(int channel) const;
    bool IsChannelSolo(int channel) const;
    // Pan of channel k playing `voice`: its 8xx pan, else the L/R/R/L default.
    float ChannelPan(size_t k, const Voice& voice) const;
    // The preview is heard where a channel is (-1 or out of range: centred).
    void SetPreviewChannel(int channel) { previewChannel_ = channel; }

    // Peak of channel 0..15's contribution in the last chunk (0 for any
    // other channel), and of the output before the limiter.
    float ChannelLevel(int channel) const;
    float MasterLevel() const { return masterLevel_; }
    // The true peak of the output before the limiter in the last chunk
    // (4x oversampled; a render at another's limiter gains gives its
    // sample peak).
    float MasterTruePeak() const { return masterTruePeak_; }
    // Whether the master's true peak is measured (the default): a render
    // nobody meters (an export) leaves it out, and MasterTruePeak then
    // holds less (see Limiter::MeasurePeaks). The sound stays the same.
    void MeasureTruePeak(bool measure) { limiter_.MeasurePeaks(measure); }
    // The limiter's lowest gain in the last chunk: 1 when it left the sound
    // alone, below 1 while it holds the output under full scale.
    float LimiterGain() const { return limiterGain_; }

private:
    // Frames mixed per pass over the voices; a chunk is mixed in blocks.
    static constexpr size_t kMixBlock = 1024;

    // Mixes one voice over `frames` frames of the block accumulators: adds
    // it, stores it as the block's first sound (`first`; `produced` tells how
    // many frames it filled) or, when not `audible`, only plays it. Returns
    // the peak of its value before panning.
    float MixVoiceBlock(Voice& voice, float pan, size_t frames, bool audible, bool first, size_t& produced,
                        VolumeRamp* ramp);
    // The clean mode: starts a ramp to the voice's volume when it has
    // changed, fades a new sound in where it must, and lets the sound it
    // replaced fade out (a ghost where that one was heard).
    VolumeRamp* RampFor(size_t index, Voice& voice);
    // The clean mode, after a voice's block: a swap or an end inside it
    // leaves a ghost; the voice is kept as the sound the next block goes on
    // from.
    void AfterVoiceBlock(size_t index, const Voice& voice, bool wasSounding, size_t produced, float pan);
    // A ghost of voice `index` in a free place (or the quietest one's).
    GhostVoice& GhostSlot(size_t index);
    // The master section over a block of mixed frames into out; returns the
    // peak before the limiter. Writes the limiter's gain of each frame into
    // `record` unless it is null.
    float Master(float* left, float* right, size_t frames, float gain, bool filterEnabled, int16_t* out,
                 float& lowestGain, float& truePeak, float* record);
    // Master volume and `gain` over the block in place; returns the peak.
    float ScaleBlock(float* left, float* right, size_t frames, float gain) const;
    // The same with the gains of another render's limiter (one per frame)
    // in place of the limiter.
    float MasterAtGains(float* left, float* right, size_t frames, float gain, bool filterEnabled, int16_t* out,
                        float& lowestGain, const float* gains);
    // The filter of the mode (the E0x filter, or the Amiga's LED filter)
    // when `filterEnabled`, in place.
    void Filter(float* left, float* right, size_t frames, bool filterEnabled);
    // The Amiga modes: the impulse buffers summed into the block
    // accumulators, their tail carried to the next block.
    void IntegrateSteps(size_t frames);
    void ClearModeState();

    int sampleRate_;
    float masterVolume_ = kDefaultMasterVolume;
    float separation_ = kDefaultStereoSeparation;
    int previewChannel_ = -1;
    float filterCutoffHz_ = kDefaultFilterCutoffHz;
    float filterAlpha_ = 0.0f;
    float filterLeft_ = 0.0f;
    float filterRight_ = 0.0f;
    std::vector<bool> muted_;
    std::vector<bool> solo_;
    // Levels for the meters, read by the user interface without the lock.
    std::array<Relaxed<float>, kMeterChannels> channelLevels_{};
    Relaxed<float> masterLevel_ = 0.0f;
    Relaxed<float> masterTruePeak_ = 0.0f;
    Relaxed<float> limiterGain_ = 1.0f;
    std::array<float, kMixBlock> mixLeft_{};
    std::array<float, kMixBlock> mixRight_{};
    // The kernels the mixer uses (chosen at construction).
    VectorCode code_ = VectorCode::kPlain;
    SoundMode mode_ = kDefaultSoundMode;
    Limiter limiter_;
    AmigaFilters amigaFilters_;
    // Per channel, then the preview: the clean mode's volume ramps and the
    // volume each ramps to; the Amiga modes' held levels.
    std::vector<VolumeRamp> ramps_;
    std::vector<float> rampTargets_;
    std::vector<HeldLevel> held_;
    // The clean mode: each voice as its last block left it, the gain it
    // ended at, its pan and value, and per voice kGhostsPerVoice fading ghosts.
    static constexpr size_t kGhostsPerVoice = 2;
    std::vector<Voice> previous_;
    std::vector<float> previousGain_;
    std::vector<float> previousPan_;
    std::vector<float> previousValue_;  // its sample's value where it stopped
    std::vector<GhostVoice> ghosts_;
    // The Amiga modes' impulse buffers.
    std::array<float, kMixBlock + kBlepTaps> stepsLeft_{};
    std::array<float, kMixBlock + kBlepTaps> stepsRight_{};
};
