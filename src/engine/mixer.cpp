#include "engine/mixer.h"

#include <algorithm>
#include <cmath>

#include "engine/mix_kernels.h"

// How the mixer is organised
// --------------------------
// The sound is defined frame by frame: for every output frame each channel in
// ascending order produces one value through MixVoiceInto, the audible ones are
// summed into L and R, the preview voice is added, then the filter, the master
// volume with the headroom gain and the conversion to 16 bits follow (the
// linear mode's frame rule; the other modes replace the voice's value and the
// filter, see below).
//
// Mix computes exactly that, but voice by voice: each voice is mixed over
// a block of frames into two float accumulators (channels in ascending order,
// then the preview voice), and one last pass applies filter, gain and
// conversion. Every value goes through the same float/double operations in the
// same order as in the frame-by-frame description, so the output is
// bit-identical:
//   - a voice's positions are the ones the repeated rounded addition
//     position += step gives: inside a "straight run" (see StraightRun) they
//     are computed in closed form, provably equal; frames at a loop point, at
//     the end of the data or where the position changes binade go through the
//     frame rule itself (VoiceFrameValue);
//   - each accumulator element receives the channel contributions in ascending
//     channel order, then the preview voice. The first audible voice of a
//     block stores 0 + x, the later ones add x: x + 0.0f and 0.0f + x differ
//     only in the sign of a zero, and a sum that starts at +0 never becomes
//     -0, so adding (1 - pan) * v directly equals adding vl = 0 + (1 - pan) * v;
//   - the level of a channel is the maximum of |(1 - pan) * v| and |pan * v|
//     over the frames; since multiplying by a constant is monotonic, that is
//     max(|1 - pan| * max|v|, |pan| * max|v|);
//   - the last pass runs the filter frame by frame and computes
//     (masterVolume * L) * g, converted as the rule says.
// The per-frame expressions (VoiceFrameValue, OutputSample, the gain and the
// pan) are shared by MixVoiceInto and Mix. The tests check the result
// against a plain frame-by-frame mixer bit for bit.
//
// The clean mode is the same loop with the cubic rule and a volume ramp per
// voice. The Amiga modes put each voice's band-limited steps into impulse
// buffers whose running sum is the block; the fixed and LED filters of the
// model take the place of the E0x filter. Every mode ends in the same master
// section: the peak of the block, the limiter (only while the block reaches
// its ceiling or the limiter is still letting go) and the conversion. A
// render can write down the limiter's gain frame by frame, or be given such
// gains to apply in place of its own limiter (LimiterGains): the stems of an
// export take the gains of their mix.

namespace {

// Volume changes in the clean mode spread over 3 ms.
constexpr double kRampSeconds = 0.003;

}  // namespace

Mixer::Mixer(int sampleRate, size_t channelCount)
    : sampleRate_(sampleRate),
      muted_(channelCount, false),
      solo_(channelCount, false),
      limiter_(sampleRate),
      amigaFilters_(sampleRate, SoundMode::kAmiga500),
      ramps_(channelCount + 1),
      rampTargets_(channelCount + 1, 1.0f),
      held_(channelCount + 1),
      previous_(channelCount + 1),
      previousGain_(channelCount + 1, 0.0f),
      previousPan_(channelCount + 1, 0.5f),
      previousValue_(channelCount + 1, 0.0f),
      ghosts_((channelCount + 1) * kGhostsPerVoice) {
    channelLevels_.fill(0.0f);
    code_ = mixkernel::Choice();
    PrepareBlepTable();
    SetFilterCutoffHz(5000.0f);
}

void Mixer::SetSoundMode(SoundMode mode) {
    if (mode == mode_) return;
    const bool amigaBefore = IsAmigaMode(mode_);
    mode_ = mode;
    if (amigaBefore && IsAmigaMode(mode)) {
        // One Amiga model for the other: the sound goes on through the
        // other model's filters, with nothing dropped.
        amigaFilters_.TakeFiltersOf(AmigaFilters(sampleRate_, mode));
        return;
    }
    if (IsAmigaMode(mode)) amigaFilters_ = AmigaFilters(sampleRate_, mode);
    ClearModeState();
}

void Mixer::ClearModeState() {
    amigaFilters_.Clear();
    filterLeft_ = 0.0f;
    filterRight_ = 0.0f;
    std::fill(ramps_.begin(), ramps_.end(), VolumeRamp{});
    std::fill(rampTargets_.begin(), rampTargets_.end(), 1.0f);
    std::fill(held_.begin(), held_.end(), HeldLevel{});
    std::fill(previous_.begin(), previous_.end(), Voice{});
    std::fill(previousGain_.begin(), previousGain_.end(), 0.0f);
    std::fill(ghosts_.begin(), ghosts_.end(), GhostVoice{});
    stepsLeft_.fill(0.0f);
    stepsRight_.fill(0.0f);
}

void Mixer::SetFilterCutoffHz(float hz) {
    filterCutoffHz_ = hz;
    const float dt = 1.0f / static_cast<float>(sampleRate_);
    const float rc = 1.0f / (6.2831855f * hz);
    filterAlpha_ = dt / (rc + dt);
}

void Mixer::DropSound() {
    limiter_.Clear();
    std::fill(previous_.begin(), previous_.end(), Voice{});
    std::fill(ghosts_.begin(), ghosts_.end(), GhostVoice{});
}

void Mixer::ClearFilter() {
    filterLeft_ = 0.0f;
    filterRight_ = 0.0f;
    // The Amiga modes' filters go on: the voices' steps to silence fade
    // them out band-limited, where clearing part of them would click.
}

void Mixer::SetChannelMuted(int channel, bool muted) {
    if (channel < 0 || static_cast<size_t>(channel) >= muted_.size()) return;
    muted_[static_cast<size_t>(channel)] = muted;
}

void Mixer::SetChannelSolo(int channel, bool solo) {
    if (channel < 0 || static_cast<size_t>(channel) >= solo_.size()) return;
    solo_[static_cast<size_t>(channel)] = solo;
}

bool Mixer::IsChannelMuted(int channel) const {
    if (channel < 0 || static_cast<size_t>(channel) >= muted_.size()) return false;
    return muted_[static_cast<size_t>(channel)];
}

bool Mixer::IsChannelSolo(int channel) const {
    if (channel < 0 || static_cast<size_t>(channel) >= solo_.size()) return false;
    return solo_[static_cast<size_t>(channel)];
}

float Mixer::ChannelLevel(int channel) const {
    if (channel < 0 || channel >= static_cast<int>(channelLevels_.size())) return 0.0f;
    return channelLevels_[static_cast<size_t>(channel)];
}

float Mixer::ChannelPan(size_t k, const Voice& voice) const {
    if (voice.panOverride) return voice.pan;
    const size_t m = k % 4;
    return (m == 0 || m == 3) ? 0.5f - separation_ / 2.0f : 0.5f + separation_ / 2.0f;
}

void Mixer::MixVoiceInto(Voice& voice, float pan, float& left, float& right) {
    if (!VoiceAudible(voice)) return;
    const Sample& s = *voice.sample;
    const double before = voice.position;
    float v;
    if (!VoiceFrameValue(s.data.data(), s.data.size(), SampleLoops(s), s.loopStart, s.loopEnd, voice.step,
                         VolumeFactor(voice.volume), voice.position, voice.active, v)) {
        return;
    }
    left += (1.0f - pan) * v;
    right += pan * v;
    const double bound = PassEnd(s);
    if (voice.swapPending && before + voice.step >= bound) SwapAtPassEnd(voice, before + voice.step - bound);
}

float Mixer::MixVoiceBlock(Voice& voice, float pan, size_t frames, bool audible, bool first, size_t& produced,
                           VolumeRamp* ramp) {
    produced = 0;
    if (!VoiceAudible(voice)) return 0.0f;
    const MixMode mode = !audible ? MixMode::kMeterOnly : first ? MixMode::kFirst : MixMode::kAdd;
    const Interpolation interp = mode_ == SoundMode::kClean ? Interpolation::kCubic : Interpolation::kLinear;
    return MixVoiceFrames(mode, interp, voice, pan, frames, mixLeft_.data(), mixRight_.data(), code_, produced, ramp);
}

VolumeRamp* Mixer::RampFor(size_t index, Voice& voice) {
    const bool started = voice.started;
    voice.started = false;
    if (mode_ != SoundMode::kClean) return nullptr;
    VolumeRamp& ramp = ramps_[index];
    ramp.swapped = false;
    const float target = VolumeFactor(voice.volume);
    // The sound the voice made until now, if something replaced it (a new
    // note, a retrigger, an offset, a stop), fades out on its own.
    const Voice& before = previous_[index];
    const bool replaced =
        started || !VoiceAudible(voice) || voice.sample != before.sample || voice.position != before.position;
    if (replaced && VoiceAudible(before)) {
        if (index + 1 < ramps_.size()) {
            StartGhost(GhostSlot(index), before, previousGain_[index], previousPan_[index], 0);
        } else {
            // The preview's sample may be gone once it has stopped: its
            // last value fades.
            StartHeldGhost(GhostSlot(index), previousValue_[index], previousGain_[index], previousPan_[index], 0);
        }
    }
    if (started) {
        // A new note starts at its own volume, faded in only as far as its
        // start would step beyond its waveform's own steps.
        const size_t in = StartRampFrames(voice, target);
        ramp.framesLeft = in;
        ramp.step = in > 0 ? target / static_cast<float>(in) : 0.0f;
        ramp.current = ramp.step;
        rampTargets_[index] = target;
    } else if (!VoiceAudible(voice)) {
        ramp.framesLeft = 0;
        rampTargets_[index] = target;
    } else if (target != rampTargets_[index]) {
        const float from = ramp.framesLeft > 0 ? ramp.current : rampTargets_[index];
        const auto frames = static_cast<size_t>(kRampSeconds * sampleRate_);
        ramp.current = from;
        ramp.step = (target - from) / static_cast<float>(frames);
        ramp.framesLeft = frames;
        rampTargets_[index] = target;
    }
    return &ramp;
}

GhostVoice& Mixer::GhostSlot(size_t index) {
    GhostVoice* slots = ghosts_.data() + index * kGhostsPerVoice;
    GhostVoice* best = slots;
    for (size_t i = 0; i < kGhostsPerVoice; ++i) {
        if (slots[i].framesLeft == 0) return slots[i];
        if (slots[i].gain < best->gain) best = slots + i;
    }
    return *best;
}

void Mixer::AfterVoiceBlock(size_t index, const Voice& voice, bool wasSounding, size_t produced, float pan) {
    VolumeRamp& ramp = ramps_[index];
    if (ramp.swapped) {
        const Voice& old = ramp.beforeSwap;
        if (VoiceAudible(old)) {
            StartGhost(GhostSlot(index), old, ramp.gainBeforeSwap, pan, ramp.swapFrame);
        } else if (old.sample != nullptr && !old.sample->data.empty()) {
            StartHeldGhost(GhostSlot(index), static_cast<float>(old.sample->data.back()) / 32768.0f,
                           ramp.gainBeforeSwap, pan, ramp.swapFrame);
        }
        ramp.swapped = false;
    } else if (wasSounding && !voice.active && voice.sample != nullptr && !voice.sample->data.empty()) {
        // A one-shot that ended: its last value fades instead of stopping.
        const float gain = ramp.framesLeft > 0 ? ramp.current : VolumeFactor(voice.volume);
        StartHeldGhost(GhostSlot(index), static_cast<float>(voice.sample->data.back()) / 32768.0f, gain, pan, produced);
    }
    previous_[index] = voice;
    previousGain_[index] = ramp.framesLeft > 0 ? ramp.current : VolumeFactor(voice.volume);
    previousPan_[index] = pan;
    previousValue_[index] =
        VoiceAudible(voice)
            ? static_cast<float>(
                  voice.sample->data[std::min(static_cast<size_t>(voice.position), voice.sample->data.size() - 1)]) /
                  32768.0f
            : 0.0f;
}

void Mixer::IntegrateSteps(size_t frames) {
    amigaFilters_.Integrate(stepsLeft_.data(), stepsRight_.data(), mixLeft_.data(), mixRight_.data(), frames);
    std::copy(stepsLeft_.begin() + static_cast<std::ptrdiff_t>(frames),
              stepsLeft_.begin() + static_cast<std::ptrdiff_t>(frames + kBlepTaps), stepsLeft_.begin());
    std::copy(stepsRight_.begin() + static_cast<std::ptrdiff_t>(frames),
              stepsRight_.begin() + static_cast<std::ptrdiff_t>(frames + kBlepTaps), stepsRight_.begin());
    std::fill(stepsLeft_.begin() + kBlepTaps, stepsLeft_.begin() + static_cast<std::ptrdiff_t>(frames + kBlepTaps),
              0.0f);
    std::fill(stepsRight_.begin() + kBlepTaps, stepsRight_.begin() + static_cast<std::ptrdiff_t>(frames + kBlepTaps),
              0.0f);
}

void Mixer::Filter(float* left, float* right, size_t frames, bool filterEnabled) {
    if (IsAmigaMode(mode_)) {
        amigaFilters_.Process(left, right, frames, filterEnabled);
    } else if (filterEnabled) {
        float sl = filterLeft_;
        float sr = filterRight_;
        const float alpha = filterAlpha_;
        for (size_t f = 0; f < frames; ++f) {
            sl += (left[f] - sl) * alpha;
            sr += (right[f] - sr) * alpha;
            left[f] = sl;
            right[f] = sr;
        }
        filterLeft_ = sl;
        filterRight_ = sr;
    }
}

float Mixer::ScaleBlock(float* left, float* right, size_t frames, float gain) const {
    return ScaleFrames(left, right, frames, masterVolume_, gain);
}

float Mixer::MasterAtGains(float* left, float* right, size_t frames, float gain, bool filterEnabled, int16_t* out,
                           float& lowestGain, const float* gains) {
    Filter(left, right, frames, filterEnabled);
    // Each frame scaled as the other render's limiter scaled it (the same
    // operations as Limiter::Frame, after the same delay); this one's
    // limiter only delays.
    const float peak = ScaleBlock(left, right, frames, gain);
    limiter_.Delay(left, right, frames);
    for (size_t f = 0; f < frames; ++f) {
        left[f] = left[f] * gains[f];
        right[f] = right[f] * gains[f];
        lowestGain = std::min(lowestGain, gains[f]);
    }
    ConvertToPcm(left, right, frames, 1.0f, 1.0f, out, code_);
    return peak;
}

float Mixer::Master(float* left, float* right, size_t frames, float gain, bool filterEnabled, int16_t* out,
                    float& lowestGain, float& truePeak, float* record) {
    Filter(left, right, frames, filterEnabled);
    // Master volume and headroom, the limiter (which passes a block whose
    // true peak stays below its ceiling, with nothing held down, through its
    // delay alone) and the conversion.
    float peak = 0.0f;
    truePeak = std::max(truePeak,
                        limiter_.ProcessToPcm(left, right, frames, masterVolume_, gain, out, peak, lowestGain, record));
    return peak;
}

void Mixer::Mix(int16_t* out, uint64_t frames, std::span<Voice> channels, Voice& preview, bool filterEnabled,
                bool previewOnly, LimiterGains gains) {
    const size_t channelCount = channels.size();
    const float g = HeadroomGain(channelCount);
    bool anySolo = false;
    for (size_t k = 0; k < solo_.size(); ++k) anySolo = anySolo || solo_[k];

    std::array<float, kMeterChannels> levels{};
    float peak = 0.0f;
    float truePeak = 0.0f;
    float lowestGain = 1.0f;
    const bool amiga = IsAmigaMode(mode_);
    const bool previewPanned = previewChannel_ >= 0 && static_cast<size_t>(previewChannel_) < channelCount;
    const float previewPan =
        previewPanned ? ChannelPan(static_cast<size_t>(previewChannel_), channels[static_cast<size_t>(previewChannel_)])
                      : 0.5f;

    uint64_t done = 0;
    while (done < frames) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kMixBlock, frames - done));
        if (amiga) {
            for (size_t k = 0; k < channelCount; ++k) {
                const bool audible = !previewOnly && (anySolo ? solo_[k] : !muted_[k]);
                const float pan = ChannelPan(k, channels[k]);
                // Left out entirely (previewOnly) the song's voices only fall
                // silent and stay where they are.
                Voice still;
                Voice& voice = previewOnly ? still : channels[k];
                const float vpeak =
                    MixVoiceSteps(voice, pan, n, audible, held_[k], stepsLeft_.data(), stepsRight_.data(), code_);
                if (k < kMeterChannels && !previewOnly) {
                    const float l = std::max(std::fabs(1.0f - pan) * vpeak, std::fabs(pan) * vpeak);
                    levels[k] = std::max(levels[k], l);
                }
            }
            MixVoiceSteps(preview, previewPan, n, true, held_[channelCount], stepsLeft_.data(), stepsRight_.data(),
                          code_);
            IntegrateSteps(n);
        } else {
            // The accumulators are filled by the first audible voice (its
            // frames) and zeros (the rest), then added to.
            size_t filled = 0;
            bool first = true;
            size_t produced = 0;
            if (!previewOnly) {
                for (size_t k = 0; k < channelCount; ++k) {
                    const bool audible = anySolo ? solo_[k] : !muted_[k];
                    const float pan = ChannelPan(k, channels[k]);
                    VolumeRamp* ramp = RampFor(k, channels[k]);
                    const bool sounding = VoiceAudible(channels[k]);
                    const float vpeak = MixVoiceBlock(channels[k], pan, n, audible, first, produced, ramp);
                    if (ramp != nullptr) AfterVoiceBlock(k, channels[k], sounding, produced, pan);
                    if (audible && first) {
                        filled = produced;
                        std::fill(mixLeft_.data() + filled, mixLeft_.data() + n, 0.0f);
                        std::fill(mixRight_.data() + filled, mixRight_.data() + n, 0.0f);
                        first = false;
                    }
                    if (k < kMeterChannels) {
                        const float l = std::max(std::fabs(1.0f - pan) * vpeak, std::fabs(pan) * vpeak);
                        levels[k] = std::max(levels[k], l);
                    }
                }
            }
            if (first) {
                std::fill_n(mixLeft_.data(), n, 0.0f);
                std::fill_n(mixRight_.data(), n, 0.0f);
            }
            VolumeRamp* previewRamp = RampFor(channelCount, preview);
            const bool previewSounding = VoiceAudible(preview);
            MixVoiceBlock(preview, previewPan, n, true, false, produced, previewRamp);
            if (previewRamp != nullptr) {
                AfterVoiceBlock(channelCount, preview, previewSounding, produced, previewPan);
                // The fading ghosts, each where its voice is heard.
                for (size_t k = 0; k <= channelCount; ++k) {
                    if (k < channelCount && previewOnly) continue;
                    const bool audible = k == channelCount || (anySolo ? solo_[k] : !muted_[k]);
                    for (size_t i = 0; i < kGhostsPerVoice; ++i) {
                        GhostVoice& ghost = ghosts_[k * kGhostsPerVoice + i];
                        if (ghost.framesLeft > 0) MixGhost(ghost, n, mixLeft_.data(), mixRight_.data(), audible);
                    }
                }
            }
        }
        int16_t* blockOut = out + done * 2;
        const float blockPeak =
            gains.apply != nullptr
                ? MasterAtGains(mixLeft_.data(), mixRight_.data(), n, g, filterEnabled, blockOut, lowestGain,
                                gains.apply + done)
                : Master(mixLeft_.data(), mixRight_.data(), n, g, filterEnabled, blockOut, lowestGain, truePeak,
                         gains.record != nullptr ? gains.record + done : nullptr);
        peak = std::max(peak, blockPeak);
        done += n;
    }

    for (size_t k = 0; k < channelLevels_.size(); ++k) channelLevels_[k] = levels[k];
    masterLevel_ = peak;
    masterTruePeak_ = gains.apply != nullptr ? peak : truePeak;
    limiterGain_ = lowestGain;
}
