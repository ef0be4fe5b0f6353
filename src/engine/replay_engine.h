// The replay engine: sequences a song tick by tick, applies the MOD effects
// and mixes the voices (and one preview voice) into 16-bit stereo.
// Not thread-safe: callers that run beside the audio thread hold the song lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/output_format.h"
#include "engine/relaxed.h"

#include "song/song.h"

class TrackerEngine {
public:
    struct ChannelRuntime {
        const Sample* sample = nullptr;
        double position = 0.0;
        double step = 0.0;
        bool active = false;
        int instrument = -1;
        uint8_t note = 0;
        int period = 0;
        int portaTarget = 0;
        uint8_t volume = 64;
        uint8_t effect = 0;
        uint8_t param = 0;
        uint16_t vibratoPos = 0;
        uint8_t vibratoSpeed = 0;
        uint8_t vibratoDepth = 0;
        uint16_t tremoloPos = 0;
        uint8_t tremoloSpeed = 0;
        uint8_t tremoloDepth = 0;
        uint8_t outputVolume = 64;
        int8_t finetune = 0;
        bool delayPending = false;
        uint8_t delayTick = 0;
        uint8_t delayNote = 0;
        uint8_t delayInstrument = 0;
        bool cutPending = false;
        uint8_t cutTick = 0;
        uint8_t portaSpeed = 0;
        uint8_t slideUpSpeed = 0;
        uint8_t slideDownSpeed = 0;
        uint8_t volumeSlide = 0;
        bool panOverride = false;
        float pan = 0.5f;
        bool glissando = false;
        uint8_t vibratoWaveform = 0;
        bool vibratoNoRetrigger = false;
        uint8_t tremoloWaveform = 0;
        bool tremoloNoRetrigger = false;
    };

    TrackerEngine(const Song& song, int sampleRate);
    ~TrackerEngine();

    // Fills out with frames interleaved stereo frames. previewOnly mixes the
    // preview voice alone and leaves the song where it is.
    void RenderAudio(int16_t* out, uint64_t frames, bool previewOnly);

    void Reset();

    void SetChannelMuted(int channel, bool muted);
    void SetChannelSolo(int channel, bool solo);
    bool IsChannelMuted(int channel) const;
    bool IsChannelSolo(int channel) const;
    float ChannelLevel(int channel) const;

    void SetFilterCutoffHz(float hz);

    void PreviewNote(const Sample* sample, uint8_t note, int8_t finetune, uint8_t volume);
    void StopPreview();

    void TriggerCellNow(int channel, const Cell& cell);

    // Sequencer steps.
    void AdvanceTick();
    void TriggerRow();
    void ProcessTickEffects();
    void ApplyTonePorta(ChannelRuntime& ch);
    void ApplyVolumeSlide(ChannelRuntime& ch, uint8_t param);
    int ComputeVibratoOffset(const ChannelRuntime& ch) const;
    int ComputeTremoloOffset(const ChannelRuntime& ch) const;
    void RecomputeVoiceStep(ChannelRuntime& ch, int period);

    // Mixer.
    void MixChunk(int16_t* out, uint64_t frames, bool previewOnly);
    void MixVoiceInto(ChannelRuntime& voice, float pan, float& left, float& right);

    const Song* song;
    int sampleRate;
    std::vector<ChannelRuntime> channels;
    ChannelRuntime previewVoice;
    // Position and tempo: the UI shows them while the audio thread plays.
    Relaxed<int> orderIndex = 0;
    Relaxed<int> row = 0;
    int tick = 0;
    Relaxed<int> speed = 6;
    Relaxed<int> bpm = 125;
    double tickFrameRemainder = 0.0;
    int framesLeftInTick = 0;
    bool startPending = true;
    int jumpOrder = 0;
    bool jumpPending = false;
    int breakRow = 0;
    bool breakPending = false;
    int loopStartRow = 0;
    int loopCount = 0;
    int patternDelayRows = 0;
    bool filterEnabled = false;
    float filterAlpha = 0.0f;
    float filterCutoffHz = 5000.0f;
    float filterStateLeft = 0.0f;
    float filterStateRight = 0.0f;
    float amigaPanning = 0.6f;
    float masterVolume = 1.0f;
    std::vector<bool> mutedChannels;
    std::vector<bool> soloChannels;
    // Levels for the meters, read by the UI without the lock.
    std::array<Relaxed<float>, kMeterChannels> channelLevels{};
    Relaxed<float> masterLevel = 0.0f;

private:
    // Frames mixed per pass over the voices; a chunk is mixed in blocks.
    static constexpr size_t kMixBlock = 1024;

    // Pan of channel k: its 8xx setting, else the L/R/R/L default.
    float ChannelPan(size_t k) const;
    // Mixes one voice over the first `frames` frames of the block
    // accumulators: adds it, stores it as the block's first sound (`first`;
    // `produced` tells how many frames it filled) or, when not `audible`,
    // only plays it. Returns the peak of its value before panning.
    float MixVoiceBlock(ChannelRuntime& voice, float pan, size_t frames, bool audible, bool first, size_t& produced);

    std::array<float, kMixBlock> mixLeft{};
    std::array<float, kMixBlock> mixRight{};
    // The mixer uses its 256-bit code (chosen at construction).
    bool wideMix = false;
};

// The mixer's vector code: 128-bit code everywhere, 256-bit code on
// processors with AVX. Both produce the same bits.
namespace mixkernel {
// This processor can run the 256-bit code.
bool WideAvailable();
// Engines built from now on may (true, the default) or may not use the
// 256-bit code; for tests and benchmarks that check or measure both.
void AllowWide(bool allow);
// What an engine built now uses.
bool UseWide();
}  // namespace mixkernel
