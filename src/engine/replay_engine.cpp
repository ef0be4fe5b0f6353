#include "engine/replay_engine.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#define ORVANE_MIX_SSE2 1
#include <emmintrin.h>
#endif
// The 256-bit kernel is compiled for AVX alone and chosen at run time.
#if ORVANE_MIX_SSE2 && (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define ORVANE_MIX_AVX 1
#include <immintrin.h>
#endif

#include "song/amiga_periods.h"

// How the mixer is organised
// --------------------------
// The sound is defined frame by frame: for every output frame each channel in
// ascending order produces one value through MixVoiceInto, the audible ones are
// summed into L and R, the preview voice is added, then the filter, the master
// volume with the headroom gain and the conversion to 16 bits follow.
//
// MixChunk computes exactly that, but voice by voice: each voice is mixed over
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
// pan) are shared by MixVoiceInto and MixChunk. The tests check the result
// against a plain frame-by-frame mixer bit for bit.

namespace {

constexpr double kPalClock = 7093789.2;
constexpr double kTwoPi = 6.283185307179586;

// The value of one voice for one frame, before panning, and the advance of its
// position. Returns false (no output) when the voice has run off its data.
// `size` > 0; `vol` is outputVolume / 64.
inline bool VoiceFrameValue(const int16_t* data, size_t size, bool loops, uint32_t loopStart, uint32_t loopEnd,
                            double step, float vol, double& position, bool& active, float& out) {
    const size_t i = static_cast<size_t>(position);
    if (i >= size) {
        active = false;
        return false;
    }
    const double frac = position - static_cast<double>(i);
    const int s0 = data[i];
    size_t j = i + 1;
    if (loops && j >= loopEnd) j = loopStart;
    const int s1 = j < size ? data[j] : s0;
    const float a = static_cast<float>(s0) / 32768.0f;
    const float b = static_cast<float>(s1) / 32768.0f;
    float v = static_cast<float>(a + (b - a) * frac);
    v *= vol;
    out = v;
    position += step;
    if (loops) {
        if (position >= loopEnd) {
            position = loopStart + std::fmod(position - loopEnd, static_cast<double>(loopEnd - loopStart));
        }
    } else if (position >= static_cast<double>(size)) {
        active = false;
    }
    return true;
}

inline float VolumeFactor(uint8_t outputVolume) { return static_cast<float>(outputVolume) / 64.0f; }

inline int16_t OutputSample(float value) {
    if (value > 1.0f) return 32767;
    if (value < -1.0f) return -32767;
    return static_cast<int16_t>(static_cast<int>(32767.0f * value));
}

inline float HeadroomGain(size_t channelCount) {
    if (channelCount <= 3) return 1.0f;
    return 1.0f / std::sqrt(static_cast<float>(channelCount / 2));  // NOLINT(bugprone-integer-division): whole pairs
}

inline bool IsLoopedSample(const Sample& s) { return s.loopEnabled && s.loopStart < s.loopEnd; }

// Wave value of a vibrato/tremolo phase 0..63.
double WaveValue(uint8_t waveform, unsigned pos) {
    const double f = pos / 64.0;
    switch (waveform & 3) {
        case 1: return 1.0 - 2.0 * f;
        case 2: return f < 0.5 ? 1.0 : -1.0;
        default: return std::sin(kTwoPi * f);
    }
}

int ClampPeriod(int64_t p) { return p > INT_MAX ? INT_MAX : static_cast<int>(p); }

}  // namespace

namespace mixkernel {
namespace {
std::atomic<bool> g_wideAllowed{true};
}  // namespace

bool WideAvailable() {
#if ORVANE_MIX_AVX
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

void AllowWide(bool allow) { g_wideAllowed.store(allow); }

bool UseWide() { return g_wideAllowed.load() && WideAvailable(); }
}  // namespace mixkernel

TrackerEngine::TrackerEngine(const Song& s, int rate)
    : song(&s),
      sampleRate(rate),
      channels(s.numChannels == 0 ? 1 : s.numChannels),
      mutedChannels(channels.size(), false),
      soloChannels(channels.size(), false) {
    channelLevels.fill(0.0f);
    masterLevel = 0.0f;
    wideMix = mixkernel::UseWide();
    SetFilterCutoffHz(5000.0f);
    Reset();
}

TrackerEngine::~TrackerEngine() = default;

// ---------------------------------------------------------------------------
// Control

void TrackerEngine::Reset() {
    orderIndex = 0;
    row = 0;
    tick = 0;
    speed = song->initialSpeed != 0 ? song->initialSpeed : 6;
    bpm = song->initialTempo != 0 ? song->initialTempo : 125;
    tickFrameRemainder = 0.0;
    framesLeftInTick = 0;
    startPending = true;
    jumpPending = false;
    breakPending = false;
    loopStartRow = 0;
    loopCount = 0;
    patternDelayRows = 0;
    filterEnabled = false;
    filterStateLeft = 0.0f;
    filterStateRight = 0.0f;
    for (ChannelRuntime& ch : channels) ch = ChannelRuntime{};
}

void TrackerEngine::SetChannelMuted(int channel, bool muted) {
    if (channel < 0 || static_cast<size_t>(channel) >= mutedChannels.size()) return;
    mutedChannels[static_cast<size_t>(channel)] = muted;
}

void TrackerEngine::SetChannelSolo(int channel, bool solo) {
    if (channel < 0 || static_cast<size_t>(channel) >= soloChannels.size()) return;
    soloChannels[static_cast<size_t>(channel)] = solo;
}

bool TrackerEngine::IsChannelMuted(int channel) const {
    if (channel < 0 || static_cast<size_t>(channel) >= mutedChannels.size()) return false;
    return mutedChannels[static_cast<size_t>(channel)];
}

bool TrackerEngine::IsChannelSolo(int channel) const {
    if (channel < 0 || static_cast<size_t>(channel) >= soloChannels.size()) return false;
    return soloChannels[static_cast<size_t>(channel)];
}

float TrackerEngine::ChannelLevel(int channel) const {
    if (channel < 0 || channel >= static_cast<int>(channelLevels.size())) return 0.0f;
    return channelLevels[static_cast<size_t>(channel)];
}

void TrackerEngine::SetFilterCutoffHz(float hz) {
    filterCutoffHz = hz;
    const float dt = 1.0f / static_cast<float>(sampleRate);
    const float rc = 1.0f / (6.2831855f * hz);
    filterAlpha = dt / (rc + dt);
}

void TrackerEngine::PreviewNote(const Sample* sample, uint8_t note, int8_t finetune, uint8_t volume) {
    if (sample == nullptr || sample->data.empty()) return;
    previewVoice.sample = sample;
    previewVoice.position = 0.0;
    previewVoice.active = true;
    previewVoice.volume = volume;
    previewVoice.outputVolume = volume;
    previewVoice.period = amiga::NoteToPeriod(note, finetune);
    RecomputeVoiceStep(previewVoice, previewVoice.period);
}

void TrackerEngine::StopPreview() { previewVoice.active = false; }

// ---------------------------------------------------------------------------
// Rendering

void TrackerEngine::RenderAudio(int16_t* out, uint64_t frames, bool previewOnly) {
    if (previewOnly) {
        MixChunk(out, frames, true);
        return;
    }
    while (frames > 0) {
        if (framesLeftInTick <= 0) AdvanceTick();
        uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(std::max(framesLeftInTick, 1)), frames);
        MixChunk(out, n, false);
        out += n * 2;
        frames -= n;
        framesLeftInTick -= static_cast<int>(n);
    }
}

// ---------------------------------------------------------------------------
// Sequencer

namespace {

// Pattern index of an order position, or -1 when the order list is empty.
int PatternAtOrder(const Song& song, int orderIndex) {
    const int count = static_cast<int>(song.orders.size());
    if (count == 0) return -1;
    int index = orderIndex % count;
    if (index < 0) index += count;
    return song.orders[static_cast<size_t>(index)];
}

// Rows of the pattern at an order position; 64 for a pattern that does not
// exist (pattern 0 when the order list is empty).
int RowCountAtOrder(const Song& song, int orderIndex) {
    int pattern = PatternAtOrder(song, orderIndex);
    if (pattern < 0) pattern = 0;
    if (static_cast<size_t>(pattern) >= song.patterns.size()) return 64;
    return static_cast<int>(song.patterns[static_cast<size_t>(pattern)].rows.size());
}

}  // namespace

void TrackerEngine::AdvanceTick() {
    bool rowChanged = false;
    if (startPending) {
        // A jump requested before the song started (the order list's jump
        // while stopped) is where the song starts; anything else starts at
        // the top.
        int startOrder = 0;
        int startRow = 0;
        const int orderCount = static_cast<int>(song->orders.size());
        if (jumpPending && jumpOrder >= 0 && jumpOrder < orderCount) {
            startOrder = jumpOrder;
            startRow = breakPending ? breakRow : 0;
            if (startRow < 0 || startRow >= RowCountAtOrder(*song, startOrder)) startRow = 0;
        }
        orderIndex = startOrder;
        row = startRow;
        tick = 0;
        jumpPending = false;
        breakPending = false;
        TriggerRow();
        startPending = false;
    } else {
        ++tick;
        if (tick >= speed) rowChanged = true;
    }

    if (rowChanged) {
        tick = 0;
        if (patternDelayRows > 0) {
            --patternDelayRows;
        } else {
            int rowCount = RowCountAtOrder(*song, orderIndex);
            int nextOrder = orderIndex;
            int nextRow;
            if (jumpPending) {
                nextOrder = jumpOrder;
                nextRow = breakPending ? breakRow : 0;
                jumpPending = false;
                breakPending = false;
            } else if (breakPending) {
                nextRow = breakRow;
                breakPending = false;
            } else {
                nextRow = row + 1;
                if (nextRow >= rowCount) {
                    nextOrder = orderIndex + 1;
                    nextRow = 0;
                }
            }
            const int orderCount = static_cast<int>(song->orders.size());
            if (orderCount == 0) {
                nextOrder = 0;
            } else {
                if (nextOrder >= orderCount || nextOrder < 0) {
                    nextOrder = song->restartPosition < orderCount ? song->restartPosition : 0;
                }
                if (!song->patterns.empty()) {
                    rowCount = RowCountAtOrder(*song, nextOrder);
                    if (nextRow < 0 || nextRow >= rowCount) nextRow = 0;
                }
            }
            orderIndex = nextOrder;
            row = nextRow;
            TriggerRow();
        }
    }

    ProcessTickEffects();

    const double seconds = bpm > 0 ? 2.5 / bpm : 0.02;
    const double x = sampleRate * seconds + tickFrameRemainder;
    framesLeftInTick = static_cast<int>(x);
    if (framesLeftInTick < 1) framesLeftInTick = 1;
    tickFrameRemainder = x - framesLeftInTick;
}

void TrackerEngine::TriggerRow() {
    if (song->orders.empty() || song->patterns.empty()) return;
    const int pattern = PatternAtOrder(*song, orderIndex);
    if (pattern < 0 || static_cast<size_t>(pattern) >= song->patterns.size()) return;
    const Pattern& pat = song->patterns[static_cast<size_t>(pattern)];
    if (row < 0 || static_cast<size_t>(row) >= pat.rows.size()) return;
    const PatternRow& cells = pat.rows[static_cast<size_t>(row)];

    for (size_t i = 0; i < channels.size(); ++i) {
        if (i >= cells.cells.size()) break;
        const Cell& cell = cells.cells[i];
        ChannelRuntime& ch = channels[i];
        ch.cutPending = false;
        ch.delayPending = false;
        ch.effect = cell.effect;
        ch.param = cell.param;
        const uint8_t x = cell.param >> 4;
        const uint8_t y = cell.param & 0x0F;

        if (cell.effect == 0xE && x == 0xD && y != 0) {
            ch.delayPending = true;
            ch.delayTick = y;
            ch.delayNote = cell.note;
            ch.delayInstrument = cell.instrument;
            continue;
        }

        TriggerCellNow(static_cast<int>(i), cell);

        // Parameter memories: a zero nibble or byte keeps the memory.
        switch (cell.effect) {
            case 0x1:
                if (cell.param != 0) ch.slideUpSpeed = cell.param;
                break;
            case 0x2:
                if (cell.param != 0) ch.slideDownSpeed = cell.param;
                break;
            case 0x3:
                if (cell.param != 0) ch.portaSpeed = cell.param;
                break;
            case 0x4:
            case 0x6:
                if (x != 0) ch.vibratoSpeed = x;
                if (y != 0) ch.vibratoDepth = y;
                if (cell.effect == 0x6 && cell.param != 0) ch.volumeSlide = cell.param;
                break;
            case 0x5:
            case 0xA:
                if (cell.param != 0) ch.volumeSlide = cell.param;
                break;
            case 0x7:
                if (x != 0) ch.tremoloSpeed = x;
                if (y != 0) ch.tremoloDepth = y;
                break;
            case 0xE:
                if (x == 0x5) {
                    ch.finetune = static_cast<int8_t>(y < 8 ? y : y - 16);
                    if (ch.note != 0) {
                        ch.period = amiga::NoteToPeriod(ch.note, ch.finetune);
                        RecomputeVoiceStep(ch, ch.period);
                    }
                }
                break;
            default: break;
        }

        // Row effects.
        switch (cell.effect) {
            case 0x8:
                ch.panOverride = true;
                ch.pan = static_cast<float>(cell.param / 255.0);
                break;
            case 0x9:
                if (ch.sample != nullptr) {
                    const size_t offset = static_cast<size_t>(cell.param) * 256;
                    if (offset < ch.sample->data.size()) {
                        ch.position = static_cast<double>(offset);
                    } else {
                        ch.active = false;
                    }
                }
                break;
            case 0xB:
                jumpOrder = cell.param;
                jumpPending = true;
                if (!breakPending) {
                    breakRow = 0;
                    breakPending = true;
                }
                break;
            case 0xC: ch.volume = std::min<uint8_t>(cell.param, 64); break;
            case 0xD:
                breakRow = x * 10 + y;
                breakPending = true;
                if (!jumpPending) {
                    jumpOrder = orderIndex + 1;
                    jumpPending = true;
                }
                break;
            case 0xF:
                if (cell.param == 0) break;
                if (cell.param < 0x20) {
                    speed = cell.param;
                } else {
                    bpm = cell.param;
                }
                break;
            case 0xE:
                switch (x) {
                    case 0x0: filterEnabled = (y == 0); break;
                    case 0x1:
                        ch.period -= y;
                        if (ch.period <= 0) ch.period = 1;
                        break;
                    case 0x2: ch.period = ClampPeriod(static_cast<int64_t>(ch.period) + y); break;
                    case 0x3: ch.glissando = (y != 0); break;
                    case 0x4:
                        ch.vibratoWaveform = y & 3;
                        ch.vibratoNoRetrigger = (y & 4) != 0;
                        break;
                    case 0x7:
                        ch.tremoloWaveform = y & 3;
                        ch.tremoloNoRetrigger = (y & 4) != 0;
                        break;
                    case 0x6:
                        if (y == 0) {
                            loopStartRow = row;
                        } else {
                            bool loopBack;
                            if (loopCount == 0) {
                                loopCount = y;
                                loopBack = true;
                            } else {
                                --loopCount;
                                loopBack = loopCount > 0;
                            }
                            if (loopBack) {
                                breakRow = loopStartRow;
                                breakPending = true;
                                if (!jumpPending) {
                                    jumpOrder = orderIndex;
                                    jumpPending = true;
                                }
                            }
                        }
                        break;
                    case 0xA: ch.volume = static_cast<uint8_t>(std::min(ch.volume + y, 64)); break;
                    case 0xB: ch.volume = static_cast<uint8_t>(std::max(ch.volume - y, 0)); break;
                    case 0xC:
                        ch.cutPending = true;
                        ch.cutTick = y;
                        break;
                    case 0xE:
                        if (y != 0) patternDelayRows = y;
                        break;
                    default: break;
                }
                break;
            default: break;
        }
    }
}

void TrackerEngine::TriggerCellNow(int channel, const Cell& cell) {
    if (channel < 0 || static_cast<size_t>(channel) >= channels.size()) return;
    ChannelRuntime& ch = channels[static_cast<size_t>(channel)];
    const size_t instrumentCount = song->instruments.size();

    if (cell.instrument != 0) {
        ch.instrument = cell.instrument - 1;
        const size_t index = static_cast<size_t>(ch.instrument);
        if (index < instrumentCount && !song->instruments[index].samples.empty()) {
            const Sample& s = song->instruments[index].samples[0];
            ch.volume = s.volume;
            ch.finetune = s.finetune;
        }
    }

    if (cell.note == kNoteOff) {
        ch.active = false;
        ch.step = 0.0;
        return;
    }
    if (cell.note == 0) {
        RecomputeVoiceStep(ch, ch.period);
        return;
    }

    ch.note = cell.note;
    const int p = amiga::NoteToPeriod(cell.note, ch.finetune);
    if (!ch.vibratoNoRetrigger) ch.vibratoPos = 0;
    if (!ch.tremoloNoRetrigger) ch.tremoloPos = 0;

    if (cell.effect == 0x3 || cell.effect == 0x5) {
        ch.portaTarget = p;
        RecomputeVoiceStep(ch, ch.period);
        return;
    }

    ch.period = p;
    const Sample* s = nullptr;
    if (ch.instrument >= 0 && static_cast<size_t>(ch.instrument) < instrumentCount) {
        const Instrument& ins = song->instruments[static_cast<size_t>(ch.instrument)];
        if (!ins.samples.empty() && !ins.samples[0].data.empty()) s = &ins.samples[0];
    }
    if (s == nullptr) {
        ch.active = false;
        ch.step = 0.0;
        return;
    }
    ch.sample = s;
    ch.position = 0.0;
    ch.active = true;
    RecomputeVoiceStep(ch, ch.period);
}

void TrackerEngine::ProcessTickEffects() {
    for (size_t i = 0; i < channels.size(); ++i) {
        ChannelRuntime& ch = channels[i];
        if (ch.delayPending && tick == ch.delayTick) {
            Cell delayed;
            delayed.note = ch.delayNote;
            delayed.instrument = ch.delayInstrument;
            TriggerCellNow(static_cast<int>(i), delayed);
            ch.delayPending = false;
        }
        if (ch.cutPending && tick == ch.cutTick) {
            ch.volume = 0;
            ch.cutPending = false;
        }
        ch.outputVolume = ch.volume;
        int p = ch.period;

        switch (ch.effect) {
            case 0x0:
                if (ch.param != 0 && ch.note != 0) {
                    const int t = tick % 3;
                    const int add = t == 1 ? (ch.param >> 4) : t == 2 ? (ch.param & 0x0F) : 0;
                    if (add != 0) {
                        p = amiga::NoteToPeriod(static_cast<uint8_t>(std::min(ch.note + add, 96)), ch.finetune);
                    }
                }
                break;
            case 0x1:
                if (tick > 0) {
                    ch.period = std::max(ch.period - ch.slideUpSpeed, 1);
                    p = ch.period;
                }
                break;
            case 0x2:
                if (tick > 0) {
                    ch.period = ClampPeriod(static_cast<int64_t>(ch.period) + ch.slideDownSpeed);
                    p = ch.period;
                }
                break;
            case 0x3:
                if (tick > 0 && ch.portaTarget != 0) {
                    ApplyTonePorta(ch);
                    p = ch.period;
                }
                break;
            case 0x4:
                p += ComputeVibratoOffset(ch);
                ch.vibratoPos = static_cast<uint16_t>((ch.vibratoPos + ch.vibratoSpeed) & 63);
                break;
            case 0x5:
                if (tick > 0) {
                    if (ch.portaTarget != 0) {
                        ApplyTonePorta(ch);
                        p = ch.period;
                    }
                    ApplyVolumeSlide(ch, ch.volumeSlide);
                }
                break;
            case 0x6:
                if (tick > 0) ApplyVolumeSlide(ch, ch.volumeSlide);
                p += ComputeVibratoOffset(ch);
                ch.vibratoPos = static_cast<uint16_t>((ch.vibratoPos + ch.vibratoSpeed) & 63);
                break;
            case 0x7:
                ch.outputVolume = static_cast<uint8_t>(std::clamp(ch.volume + ComputeTremoloOffset(ch), 0, 64));
                ch.tremoloPos = static_cast<uint16_t>((ch.tremoloPos + ch.tremoloSpeed) & 63);
                break;
            case 0xA:
                if (tick > 0) ApplyVolumeSlide(ch, ch.volumeSlide);
                break;
            case 0xE: {
                const int y = ch.param & 0x0F;
                if ((ch.param >> 4) == 0x9 && y != 0 && tick > 0 && tick % y == 0) {
                    if (ch.sample != nullptr) {
                        ch.position = 0.0;
                        ch.active = true;
                    }
                }
                break;
            }
            default: break;
        }

        RecomputeVoiceStep(ch, p);
    }
}

void TrackerEngine::ApplyTonePorta(ChannelRuntime& ch) {
    if (ch.period < ch.portaTarget) {
        ch.period = std::min(ch.period + ch.portaSpeed, ch.portaTarget);
    } else if (ch.period > ch.portaTarget) {
        ch.period = std::max(ch.period - ch.portaSpeed, ch.portaTarget);
    }
    if (ch.glissando) {
        const uint16_t period = static_cast<uint16_t>(std::clamp(ch.period, 0, 0xFFFF));
        ch.period = amiga::NoteToPeriod(amiga::PeriodToNote(period), ch.finetune);
    }
}

void TrackerEngine::ApplyVolumeSlide(ChannelRuntime& ch, uint8_t param) {
    const int x = param >> 4;
    const int y = param & 0x0F;
    if (x != 0) {
        ch.volume = static_cast<uint8_t>(std::min(ch.volume + x, 64));
    } else if (y != 0) {
        ch.volume = static_cast<uint8_t>(std::max(ch.volume - y, 0));
    }
}

int TrackerEngine::ComputeVibratoOffset(const ChannelRuntime& ch) const {
    return static_cast<int>(std::lround(ch.vibratoDepth * WaveValue(ch.vibratoWaveform, ch.vibratoPos) * 2));
}

int TrackerEngine::ComputeTremoloOffset(const ChannelRuntime& ch) const {
    return static_cast<int>(std::lround(ch.tremoloDepth * WaveValue(ch.tremoloWaveform, ch.tremoloPos)));
}

void TrackerEngine::RecomputeVoiceStep(ChannelRuntime& ch, int period) {
    if (!ch.active || ch.sample == nullptr || period <= 0) {
        ch.step = 0.0;
        return;
    }
    ch.step = kPalClock / (2.0 * period) / sampleRate;
}

// ---------------------------------------------------------------------------
// Mixer

void TrackerEngine::MixVoiceInto(ChannelRuntime& voice, float pan, float& left, float& right) {
    if (!voice.active || voice.sample == nullptr || voice.sample->data.empty() || voice.step <= 0.0) return;
    const Sample& s = *voice.sample;
    float v;
    if (!VoiceFrameValue(s.data.data(), s.data.size(), IsLoopedSample(s), s.loopStart, s.loopEnd, voice.step,
                         VolumeFactor(voice.outputVolume), voice.position, voice.active, v)) {
        return;
    }
    left += (1.0f - pan) * v;
    right += pan * v;
}

float TrackerEngine::ChannelPan(size_t k) const {
    const ChannelRuntime& ch = channels[k];
    if (ch.panOverride) return ch.pan;
    const size_t m = k % 4;
    return (m == 0 || m == 3) ? 0.5f - amigaPanning / 2.0f : 0.5f + amigaPanning / 2.0f;
}

namespace {

// Straight runs
// -------------
// Within a straight run a voice reads data[i] and data[i + 1] with no loop or
// end handling, and its position advances by a constant amount. The second
// point is why the sequence of positions, which the frame-by-frame rule builds
// by repeated rounded additions p += step, can be computed in closed form:
//
// Let 2^e <= p < 2^(e+1) = top and u = 2^(e-52), the spacing of doubles in that
// range. p is a multiple of u, so the exact sum p + step rounds to p + D, where
// D is the multiple of u nearest to step - the same D for every p in the range
// as long as p + step < top, unless step lies exactly halfway between two
// multiples of u (then the even neighbour depends on p; such runs are mixed
// frame by frame). So while p + k*D + step < top, the k-th position is
// p + k*D, and both the product k*D and the sum are exact (multiples of u
// below top). A run ends before the first frame whose advance leaves the
// binade, whose index reaches the loop end or the data end, or after which the
// position needs the loop wrap; those frames go through the general rule.

// How a voice goes into the block accumulators: added to what the channels
// before it left there; as the first sound of the block, where the
// accumulator still holds the +0 every frame starts with (0 + x is stored, so
// even a -0 contribution leaves +0 as in the frame rule); or not at all (a
// muted channel, which is still played and metered).
enum class MixMode { kAdd, kFirst, kMeterOnly };

template <MixMode kMode>
inline void Accumulate(float& left, float& right, float vl, float vr) {
    if constexpr (kMode == MixMode::kAdd) {
        left += vl;
        right += vr;
    } else if constexpr (kMode == MixMode::kFirst) {
        left = 0.0f + vl;
        right = 0.0f + vr;
    }
}

inline double DoubleFromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Number of frames (at most maxFrames) of a straight run starting at
// position p with the given step, and its increment D; 0 when the next frame
// must be mixed by the general rule. `safe` is the limit below which a
// position's index i has i + 1 inside the data and before the loop end;
// `bound` the position at which the loop wrap or the end of a one-shot sample
// applies after the advance.
inline size_t StraightRun(double p, double step, double safe, double bound, size_t maxFrames, double& inc) {
    if (!(p >= 0x1p-20) || !(p < 0x1p1000) || maxFrames == 0) return 0;  // 0 (a fresh note), tiny or huge
    uint64_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    const uint64_t biased = (bits >> 52) & 0x7FF;
    const double top = DoubleFromBits((biased + 1) << 52);
    const double u = DoubleFromBits((biased - 52) << 52);
    const double q = step / u;  // exact: scaling by a power of two
    const double whole = std::floor(q);
    const double rest = q - whole;
    if (rest == 0.5) return 0;
    const double d = (rest < 0.5 ? whole : whole + 1.0) * u;

    size_t k = maxFrames;
    if (d > 0.0) {
        const double room = std::min(safe - p, std::min(bound - p - d, top - p - step));
        if (!(room > 0.0)) return 0;
        const double estimate = room / d + 2.0;
        if (estimate < static_cast<double>(k)) k = static_cast<size_t>(estimate);
    }
    // The conditions are monotone in k; an estimate that is too high is
    // brought down. last = p + (k-1)*d is exact when below top, and a rounded
    // sum below top means the exact one is below top too.
    int tries = 0;
    while (k > 0) {
        const double last = p + static_cast<double>(k - 1) * d;
        if (last < safe && last + step < top && p + static_cast<double>(k) * d < bound) {
            inc = d;
            return k;
        }
        k = ++tries < 4 ? k - 1 : k / 2;
    }
    return 0;
}

#if ORVANE_MIX_SSE2
inline float HorizontalMax(__m128 v) {
    v = _mm_max_ps(v, _mm_movehl_ps(v, v));
    v = _mm_max_ss(v, _mm_shuffle_ps(v, v, 1));
    return _mm_cvtss_f32(v);
}
#endif

// Where the integer index and the fraction of a run's positions come from.
// Every position of the run lies in [2^e, 2^(e+1)) and is a multiple of
// u = 2^(e-52): position = m * u with the integer m = the mantissa with its
// leading bit. So the index is m >> (52 - e), computed on integers (m
// advancing by d / u), and the integer part as a double is the position with
// its 52 - e lowest mantissa bits cleared.
struct RunIndex {
    uint64_t m;
    uint64_t dm;
    unsigned shift;
    uint64_t truncBits;
};

inline RunIndex MakeRunIndex(double p, double d) {
    uint64_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    const int e = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    RunIndex ix;
    ix.m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const double u = DoubleFromBits(static_cast<uint64_t>(e + 1023 - 52) << 52);
    ix.dm = static_cast<uint64_t>(d / u);  // exact: d is a multiple of u below 2^53 u
    ix.shift = e >= 0 ? static_cast<unsigned>(52 - e) : 63u;
    ix.truncBits = e >= 0 ? ~((uint64_t{1} << (52 - e)) - 1) : 0;
    return ix;
}

#if ORVANE_MIX_SSE2
// Four frames at a time with 128-bit vectors; returns the frames done.
template <MixMode kMode>
size_t MixStraightRunSse2(const int16_t* data, double p, double d, size_t count, float vol, float lp, float rp,
                          float* left, float* right, float& peak) {
    const __m128 vscale = _mm_set1_ps(vol * (1.0f / 32768.0f));
    const __m128 vlp = _mm_set1_ps(lp);
    const __m128 vrp = _mm_set1_ps(rp);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 vpeak = _mm_setzero_ps();
    __m128d p01 = _mm_set_pd(p + d, p);
    __m128d p23 = _mm_set_pd(p + 3.0 * d, p + 2.0 * d);
    const __m128d d4 = _mm_set1_pd(4.0 * d);
    const __m128i takeFirst = _mm_set1_epi32(0x00000001);
    const __m128i takeDifference = _mm_set1_epi32(0x0001FFFF);
    const RunIndex ix = MakeRunIndex(p, d);
    // Four independent counters keep the loop's integer dependency chain short.
    const uint64_t dm4 = 4 * ix.dm;
    uint64_t m0 = ix.m, m1 = ix.m + ix.dm, m2 = ix.m + 2 * ix.dm, m3 = ix.m + 3 * ix.dm;
    const __m128d truncMask = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(ix.truncBits)));
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128d f01 = _mm_sub_pd(p01, _mm_and_pd(p01, truncMask));
        const __m128d f23 = _mm_sub_pd(p23, _mm_and_pd(p23, truncMask));
        p01 = _mm_add_pd(p01, d4);
        p23 = _mm_add_pd(p23, d4);
        const size_t i0 = static_cast<size_t>(m0 >> ix.shift);
        const size_t i1 = static_cast<size_t>(m1 >> ix.shift);
        const size_t i2 = static_cast<size_t>(m2 >> ix.shift);
        const size_t i3 = static_cast<size_t>(m3 >> ix.shift);
        m0 += dm4;
        m1 += dm4;
        m2 += dm4;
        m3 += dm4;
        // data[i] in the low half, data[i + 1] in the high half of each pair.
        int32_t w0, w1, w2, w3;
        std::memcpy(&w0, data + i0, 4);
        std::memcpy(&w1, data + i1, 4);
        std::memcpy(&w2, data + i2, 4);
        std::memcpy(&w3, data + i3, 4);
        const __m128i pairs = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(w0), _mm_cvtsi32_si128(w1)),
                                                 _mm_unpacklo_epi32(_mm_cvtsi32_si128(w2), _mm_cvtsi32_si128(w3)));
        // s0 = 1 * s0 + 0 * s1 and s1 - s0 = -1 * s0 + 1 * s1, exact in 32 bits.
        const __m128i s0 = _mm_madd_epi16(pairs, takeFirst);
        const __m128i diff = _mm_madd_epi16(pairs, takeDifference);
        const __m128d w01 = _mm_add_pd(_mm_cvtepi32_pd(s0), _mm_mul_pd(_mm_cvtepi32_pd(diff), f01));
        const __m128d w23 = _mm_add_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(s0, 0x0E)),
                                       _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(diff, 0x0E)), f23));
        const __m128 v = _mm_mul_ps(_mm_movelh_ps(_mm_cvtpd_ps(w01), _mm_cvtpd_ps(w23)), vscale);
        vpeak = _mm_max_ps(vpeak, _mm_and_ps(v, absMask));
        if constexpr (kMode == MixMode::kAdd) {
            _mm_storeu_ps(left + k, _mm_add_ps(_mm_loadu_ps(left + k), _mm_mul_ps(vlp, v)));
            _mm_storeu_ps(right + k, _mm_add_ps(_mm_loadu_ps(right + k), _mm_mul_ps(vrp, v)));
        } else if constexpr (kMode == MixMode::kFirst) {
            _mm_storeu_ps(left + k, _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(vlp, v)));
            _mm_storeu_ps(right + k, _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(vrp, v)));
        }
    }
    peak = HorizontalMax(vpeak);
    return k;
}
#endif

#if ORVANE_MIX_AVX
// The same four frames with the four doubles in one 256-bit vector. The
// operations are the same IEEE operations (AVX alone, no fused multiply-add).
template <MixMode kMode>
__attribute__((target("avx"))) size_t MixStraightRunAvx(const int16_t* data, double p, double d, size_t count,
                                                        float vol, float lp, float rp, float* left, float* right,
                                                        float& peak) {
    const __m128 vscale = _mm_set1_ps(vol * (1.0f / 32768.0f));
    const __m128 vlp = _mm_set1_ps(lp);
    const __m128 vrp = _mm_set1_ps(rp);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 vpeak = _mm_setzero_ps();
    __m256d pos = _mm256_set_pd(p + 3.0 * d, p + 2.0 * d, p + d, p);
    const __m256d d4 = _mm256_set1_pd(4.0 * d);
    const __m128i takeFirst = _mm_set1_epi32(0x00000001);
    const __m128i takeDifference = _mm_set1_epi32(0x0001FFFF);
    const RunIndex ix = MakeRunIndex(p, d);
    // Four independent counters keep the loop's integer dependency chain short.
    const uint64_t dm4 = 4 * ix.dm;
    uint64_t m0 = ix.m, m1 = ix.m + ix.dm, m2 = ix.m + 2 * ix.dm, m3 = ix.m + 3 * ix.dm;
    const __m256d truncMask = _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(ix.truncBits)));
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d frac = _mm256_sub_pd(pos, _mm256_and_pd(pos, truncMask));
        pos = _mm256_add_pd(pos, d4);
        const size_t i0 = static_cast<size_t>(m0 >> ix.shift);
        const size_t i1 = static_cast<size_t>(m1 >> ix.shift);
        const size_t i2 = static_cast<size_t>(m2 >> ix.shift);
        const size_t i3 = static_cast<size_t>(m3 >> ix.shift);
        m0 += dm4;
        m1 += dm4;
        m2 += dm4;
        m3 += dm4;
        int32_t w0, w1, w2, w3;
        std::memcpy(&w0, data + i0, 4);
        std::memcpy(&w1, data + i1, 4);
        std::memcpy(&w2, data + i2, 4);
        std::memcpy(&w3, data + i3, 4);
        const __m128i pairs =
            _mm_insert_epi32(_mm_insert_epi32(_mm_insert_epi32(_mm_cvtsi32_si128(w0), w1, 1), w2, 2), w3, 3);
        const __m128i s0 = _mm_madd_epi16(pairs, takeFirst);
        const __m128i diff = _mm_madd_epi16(pairs, takeDifference);
        const __m256d w = _mm256_add_pd(_mm256_cvtepi32_pd(s0), _mm256_mul_pd(_mm256_cvtepi32_pd(diff), frac));
        const __m128 v = _mm_mul_ps(_mm256_cvtpd_ps(w), vscale);
        vpeak = _mm_max_ps(vpeak, _mm_and_ps(v, absMask));
        if constexpr (kMode == MixMode::kAdd) {
            _mm_storeu_ps(left + k, _mm_add_ps(_mm_loadu_ps(left + k), _mm_mul_ps(vlp, v)));
            _mm_storeu_ps(right + k, _mm_add_ps(_mm_loadu_ps(right + k), _mm_mul_ps(vrp, v)));
        } else if constexpr (kMode == MixMode::kFirst) {
            _mm_storeu_ps(left + k, _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(vlp, v)));
            _mm_storeu_ps(right + k, _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(vrp, v)));
        }
    }
    peak = HorizontalMax(vpeak);
    return k;
}
#endif

// Mixes a straight run of `count` frames: frame k reads at position p + k*d
// (see above) and computes exactly what the general rule computes:
//   a = s0 / 32768 and b = s1 / 32768 as floats; v = float(a + (b - a) * frac);
//   v *= vol; left += lp * v; right += rp * v.
// The vector code leaves out the factor 2^-15 until the float stage:
//   - (double)a = s0 * 2^-15 and (double)(b - a) = (s1 - s0) * 2^-15 exactly
//     (b - a is an exact float difference);
//   - scaling by a power of two commutes with rounding while nothing becomes
//     subnormal, so a + (b - a) * frac = 2^-15 * w with w = s0 + (s1 - s0) *
//     frac rounded the same way, and float(2^-15 * w) = 2^-15 * float(w);
//   - float(w) * 2^-15 * vol is one rounding of the same real product, and
//     2^-15 * vol (vol = n / 64) is exact.
//   Nothing gets near the subnormal range: a run starts at p >= 2^-20, so
//   every position is a multiple of 2^-73 and frac is 0 or at least 2^-73;
//   then w is 0 or at least 2^-73 in magnitude (s0 is an integer and a
//   product of magnitude 0.5 or more is a multiple of 2^-53), and the final
//   product is 0 or at least 2^-73 * 2^-6 * 2^-15.
// Positions advance by adding 4d to the previous ones: exact, since every
// position of the run is a multiple of u below 2^(e+1).
// The frames left over (fewer than four, or all of them without vector
// code) follow the rule literally.
template <MixMode kMode>
void MixStraightRun(const int16_t* data, double p, double d, size_t count, float vol, float lp, float rp, float* left,
                    float* right, float& peak, bool wide) {
    size_t k = 0;
    float pk = 0.0f;
#if ORVANE_MIX_AVX
    if (wide) {
        k = MixStraightRunAvx<kMode>(data, p, d, count, vol, lp, rp, left, right, pk);
    } else {
        k = MixStraightRunSse2<kMode>(data, p, d, count, vol, lp, rp, left, right, pk);
    }
#elif ORVANE_MIX_SSE2
    (void)wide;
    k = MixStraightRunSse2<kMode>(data, p, d, count, vol, lp, rp, left, right, pk);
#else
    (void)wide;
#endif
    for (; k < count; ++k) {
        const double pos = p + static_cast<double>(k) * d;
        const int i = static_cast<int>(pos);
        const double frac = pos - static_cast<double>(i);
        const float a = static_cast<float>(data[i]) / 32768.0f;
        const float b = static_cast<float>(data[i + 1]) / 32768.0f;
        float v = static_cast<float>(a + (b - a) * frac);
        v *= vol;
        pk = std::max(pk, std::fabs(v));
        Accumulate<kMode>(left[k], right[k], lp * v, rp * v);
    }
    peak = std::max(peak, pk);
}

}  // namespace

namespace {

// One voice over `frames` frames of the block accumulators; see MixVoiceBlock.
template <MixMode kMode>
float MixVoiceFrames(TrackerEngine::ChannelRuntime& voice, float pan, size_t frames, float* outL, float* outR,
                     bool wide, size_t& produced) {
    const Sample& s = *voice.sample;
    const int16_t* data = s.data.data();
    const size_t size = s.data.size();
    const bool loops = IsLoopedSample(s);
    const uint32_t loopStart = s.loopStart;
    const uint32_t loopEnd = s.loopEnd;
    const double step = voice.step;
    const float vol = VolumeFactor(voice.outputVolume);
    const float lp = 1.0f - pan;
    const float rp = pan;

    // A position below `safe` has an index i with i + 1 inside the data and,
    // for a looping sample, before the loop end. Indices stay in int range.
    const size_t limit = std::min<size_t>(loops ? std::min<size_t>(size, loopEnd) : size, INT_MAX);
    const double safe = static_cast<double>(limit) - 1.0;
    // After the advance, a position at or beyond `bound` wraps to the loop
    // (or stops a one-shot voice).
    const double bound = loops ? static_cast<double>(loopEnd) : static_cast<double>(size);

    double pos = voice.position;
    bool active = true;
    float peak = 0.0f;
    size_t f = 0;
    while (f < frames) {
        double inc = 0.0;
        const size_t run = StraightRun(pos, step, safe, bound, frames - f, inc);
        if (run > 0) {
            MixStraightRun<kMode>(data, pos, inc, run, vol, lp, rp, outL + f, outR + f, peak, wide);
            pos = pos + static_cast<double>(run) * inc;
            f += run;
            continue;
        }
        float v;
        if (!VoiceFrameValue(data, size, loops, loopStart, loopEnd, step, vol, pos, active, v)) break;
        Accumulate<kMode>(outL[f], outR[f], lp * v, rp * v);
        peak = std::max(peak, std::fabs(v));
        ++f;
        if (!active) break;
    }
    voice.position = pos;
    voice.active = active;
    produced = f;
    return peak;
}

}  // namespace

// Mixes one voice over `frames` frames of the block accumulators: adds it,
// or stores it as the block's first sound (`first`, returning how many
// frames it filled), or only plays it (`audible` false). Returns the peak of
// |v| (before panning) for the level meter.
float TrackerEngine::MixVoiceBlock(ChannelRuntime& voice, float pan, size_t frames, bool audible, bool first,
                                   size_t& produced) {
    produced = 0;
    if (!voice.active || voice.sample == nullptr || voice.sample->data.empty() || voice.step <= 0.0) return 0.0f;
    float* L = mixLeft.data();
    float* R = mixRight.data();
    if (!audible) return MixVoiceFrames<MixMode::kMeterOnly>(voice, pan, frames, L, R, wideMix, produced);
    if (first) return MixVoiceFrames<MixMode::kFirst>(voice, pan, frames, L, R, wideMix, produced);
    return MixVoiceFrames<MixMode::kAdd>(voice, pan, frames, L, R, wideMix, produced);
}

void TrackerEngine::MixChunk(int16_t* out, uint64_t frames, bool previewOnly) {
    const size_t channelCount = channels.size();
    const float g = HeadroomGain(channelCount);
    bool anySolo = false;
    for (size_t k = 0; k < soloChannels.size(); ++k) anySolo = anySolo || soloChannels[k];

    std::array<float, 16> levels{};
    float peak = 0.0f;
    const float master = masterVolume;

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
                const bool audible = anySolo ? soloChannels[k] : !mutedChannels[k];
                const float pan = ChannelPan(k);
                const float vpeak = MixVoiceBlock(channels[k], pan, n, audible, first, produced);
                if (audible && first) {
                    filled = produced;
                    std::fill(mixLeft.data() + filled, mixLeft.data() + n, 0.0f);
                    std::fill(mixRight.data() + filled, mixRight.data() + n, 0.0f);
                    first = false;
                }
                if (k < 16) {
                    const float l = std::max(std::fabs(1.0f - pan) * vpeak, std::fabs(pan) * vpeak);
                    levels[k] = std::max(levels[k], l);
                }
            }
        }
        if (first) {
            std::fill_n(mixLeft.data(), n, 0.0f);
            std::fill_n(mixRight.data(), n, 0.0f);
        }
        MixVoiceBlock(previewVoice, 0.5f, n, true, false, produced);

        float* L = mixLeft.data();
        float* R = mixRight.data();
        if (filterEnabled) {
            float sl = filterStateLeft;
            float sr = filterStateRight;
            const float alpha = filterAlpha;
            for (size_t f = 0; f < n; ++f) {
                sl += (L[f] - sl) * alpha;
                sr += (R[f] - sr) * alpha;
                L[f] = sl;
                R[f] = sr;
            }
            filterStateLeft = sl;
            filterStateRight = sr;
        }

        // Gain and conversion. For every value that is not NaN,
        // trunc(32767 * clamp(x, -1, 1)) is the rule's 32767 above 1,
        // -32767 below -1 and trunc(32767 * x) in between.
        int16_t* o = out + done * 2;
        size_t f = 0;
#if ORVANE_MIX_SSE2
        const __m128 vmaster = _mm_set1_ps(master);
        const __m128 vg = _mm_set1_ps(g);
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 minusOne = _mm_set1_ps(-1.0f);
        const __m128 fullScale = _mm_set1_ps(32767.0f);
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        __m128 vpeak = _mm_setzero_ps();
        for (; f + 4 <= n; f += 4) {
            const __m128 outL = _mm_mul_ps(_mm_mul_ps(vmaster, _mm_loadu_ps(L + f)), vg);
            const __m128 outR = _mm_mul_ps(_mm_mul_ps(vmaster, _mm_loadu_ps(R + f)), vg);
            vpeak = _mm_max_ps(vpeak, _mm_max_ps(_mm_and_ps(outL, absMask), _mm_and_ps(outR, absMask)));
            const __m128i il = _mm_cvttps_epi32(_mm_mul_ps(fullScale, _mm_min_ps(_mm_max_ps(outL, minusOne), one)));
            const __m128i ir = _mm_cvttps_epi32(_mm_mul_ps(fullScale, _mm_min_ps(_mm_max_ps(outR, minusOne), one)));
            const __m128i pcm = _mm_packs_epi32(_mm_unpacklo_epi32(il, ir), _mm_unpackhi_epi32(il, ir));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * f), pcm);
        }
        peak = std::max(peak, HorizontalMax(vpeak));
#endif
        for (; f < n; ++f) {
            const float outL = master * L[f] * g;
            const float outR = master * R[f] * g;
            o[2 * f] = OutputSample(outL);
            o[2 * f + 1] = OutputSample(outR);
            peak = std::max(peak, std::max(std::fabs(outL), std::fabs(outR)));
        }
        done += n;
    }

    for (size_t k = 0; k < channelLevels.size(); ++k) channelLevels[k] = levels[k];
    masterLevel = peak;
}
