#include "engine/mixer.h"

#include <algorithm>
#include <cmath>

#include "engine/mix_kernels.h"

// How the mixer is organised
// --------------------------
// The sound is defined frame by frame: for every output frame each channel in
// ascending order produces one value through MixVoiceInto, the audible ones are
// summed into L and R, the preview voice is added, then the filter, the master
// volume with the headroom gain and the conversion to 16 bits follow.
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

namespace {

inline float HeadroomGain(size_t channelCount) {
    if (channelCount <= 3) return 1.0f;
    // Whole pairs of channels: 5 channels have the gain of 4.
    const size_t pairs = channelCount / 2;
    return 1.0f / std::sqrt(static_cast<float>(pairs));
}

}  // namespace

Mixer::Mixer(int sampleRate, size_t channelCount)
    : sampleRate_(sampleRate), muted_(channelCount, false), solo_(channelCount, false) {
    channelLevels_.fill(0.0f);
    wide_ = mixkernel::UseWide();
    SetFilterCutoffHz(5000.0f);
}

void Mixer::SetFilterCutoffHz(float hz) {
    filterCutoffHz_ = hz;
    const float dt = 1.0f / static_cast<float>(sampleRate_);
    const float rc = 1.0f / (6.2831855f * hz);
    filterAlpha_ = dt / (rc + dt);
}

void Mixer::ClearFilter() {
    filterLeft_ = 0.0f;
    filterRight_ = 0.0f;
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

float Mixer::MixVoiceBlock(Voice& voice, float pan, size_t frames, bool audible, bool first, size_t& produced) {
    produced = 0;
    if (!VoiceAudible(voice)) return 0.0f;
    const MixMode mode = !audible ? MixMode::kMeterOnly : first ? MixMode::kFirst : MixMode::kAdd;
    return MixVoiceFrames(mode, voice, pan, frames, mixLeft_.data(), mixRight_.data(), wide_, produced);
}

void Mixer::Mix(int16_t* out, uint64_t frames, std::span<Voice> channels, Voice& preview, bool filterEnabled,
                bool previewOnly) {
    const size_t channelCount = channels.size();
    const float g = HeadroomGain(channelCount);
    bool anySolo = false;
    for (size_t k = 0; k < solo_.size(); ++k) anySolo = anySolo || solo_[k];

    std::array<float, kMeterChannels> levels{};
    float peak = 0.0f;
    const float master = masterVolume_;

    uint64_t done = 0;
    while (done < frames) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kMixBlock, frames - done));
        // The accumulators are filled by the first audible voice (its frames)
        // and zeros (the rest), then added to.
        size_t filled = 0;
        bool first = true;
        size_t produced = 0;
        if (!previewOnly) {
            for (size_t k = 0; k < channelCount; ++k) {
                const bool audible = anySolo ? solo_[k] : !muted_[k];
                const float pan = ChannelPan(k, channels[k]);
                const float vpeak = MixVoiceBlock(channels[k], pan, n, audible, first, produced);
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
        const bool previewPanned = previewChannel_ >= 0 && static_cast<size_t>(previewChannel_) < channelCount;
        const float previewPan = previewPanned ? ChannelPan(static_cast<size_t>(previewChannel_),
                                                            channels[static_cast<size_t>(previewChannel_)])
                                               : 0.5f;
        MixVoiceBlock(preview, previewPan, n, true, false, produced);

        float* L = mixLeft_.data();
        float* R = mixRight_.data();
        if (filterEnabled) {
            float sl = filterLeft_;
            float sr = filterRight_;
            const float alpha = filterAlpha_;
            for (size_t f = 0; f < n; ++f) {
                sl += (L[f] - sl) * alpha;
                sr += (R[f] - sr) * alpha;
                L[f] = sl;
                R[f] = sr;
            }
            filterLeft_ = sl;
            filterRight_ = sr;
        }
        peak = std::max(peak, ConvertToPcm(L, R, n, master, g, out + done * 2));
        done += n;
    }

    for (size_t k = 0; k < channelLevels_.size(); ++k) channelLevels_[k] = levels[k];
    masterLevel_ = peak;
}
