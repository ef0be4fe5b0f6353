#include "engine/effects.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "song/amiga_periods.h"
#include "song/effect_commands.h"

namespace effects {
namespace {

constexpr double kTwoPi = 6.283185307179586;

int ClampPeriod(int64_t p) { return p > INT_MAX ? INT_MAX : static_cast<int>(p); }

uint8_t High(uint8_t param) { return param >> 4; }
uint8_t Low(uint8_t param) { return param & 0x0F; }

// Wave value of a vibrato/tremolo phase 0..63.
double WaveValue(uint8_t waveform, unsigned pos) {
    const double f = pos / 64.0;
    switch (waveform & 3) {
        case 1: return 1.0 - 2.0 * f;
        case 2: return f < 0.5 ? 1.0 : -1.0;
        default: return std::sin(kTwoPi * f);
    }
}

// Memories shared by several commands. A zero nibble or byte keeps them.
void RememberVibrato(Channel& ch, uint8_t param) {
    if (High(param) != 0) ch.vibratoSpeed = High(param);
    if (Low(param) != 0) ch.vibratoDepth = Low(param);
}

void RememberVolumeSlide(Channel& ch, uint8_t param) {
    if (param != 0) ch.volumeSlide = param;
}

// Volume slide: up by x, else down by y, within 0..64.
void SlideVolume(Channel& ch, uint8_t param) {
    const int x = High(param);
    const int y = Low(param);
    if (x != 0) {
        ch.volume = static_cast<uint8_t>(std::min(ch.volume + x, 64));
    } else if (y != 0) {
        ch.volume = static_cast<uint8_t>(std::max(ch.volume - y, 0));
    }
}

// Moves the period toward the tone-portamento target; with glissando on, the
// result snaps to the nearest semitone.
void SlideToTarget(Channel& ch) {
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

void AdvanceVibrato(Channel& ch) { ch.vibratoPos = static_cast<uint16_t>((ch.vibratoPos + ch.vibratoSpeed) & 63); }

// ---------------------------------------------------------------------------
// Row stage, one function per command.

void PortaUpRow(Context& c, uint8_t param) {
    if (param != 0) c.ch.slideUpSpeed = param;
}

void PortaDownRow(Context& c, uint8_t param) {
    if (param != 0) c.ch.slideDownSpeed = param;
}

void TonePortaRow(Context& c, uint8_t param) {
    if (param != 0) c.ch.portaSpeed = param;
}

void VibratoRow(Context& c, uint8_t param) { RememberVibrato(c.ch, param); }

void TonePortaVolumeSlideRow(Context& c, uint8_t param) { RememberVolumeSlide(c.ch, param); }

void VibratoVolumeSlideRow(Context& c, uint8_t param) {
    RememberVibrato(c.ch, param);
    RememberVolumeSlide(c.ch, param);
}

void TremoloRow(Context& c, uint8_t param) {
    if (High(param) != 0) c.ch.tremoloSpeed = High(param);
    if (Low(param) != 0) c.ch.tremoloDepth = Low(param);
}

void SetPanning(Context& c, uint8_t param) {
    c.voice.panOverride = true;
    c.voice.pan = static_cast<float>(param / 255.0);
}

// 9xx: the playing sample continues at xx * 256 frames; an offset beyond its
// data stops it.
void SampleOffset(Context& c, uint8_t param) {
    if (c.voice.sample == nullptr) return;
    const size_t offset = static_cast<size_t>(param) * 256;
    if (offset < c.voice.sample->data.size()) {
        c.voice.position = static_cast<double>(offset);
    } else {
        c.voice.active = false;
    }
}

void VolumeSlideRow(Context& c, uint8_t param) { RememberVolumeSlide(c.ch, param); }

void PositionJump(Context& c, uint8_t param) {
    Transport& t = c.transport;
    t.jumpOrder = param;
    t.jumpPending = true;
    if (!t.breakPending) {
        t.breakRow = 0;
        t.breakPending = true;
    }
}

void SetVolume(Context& c, uint8_t param) { c.ch.volume = std::min<uint8_t>(param, 64); }

// Dxy: the next order, row x * 10 + y.
void PatternBreak(Context& c, uint8_t param) {
    Transport& t = c.transport;
    t.breakRow = High(param) * 10 + Low(param);
    t.breakPending = true;
    if (!t.jumpPending) {
        t.jumpOrder = t.order + 1;
        t.jumpPending = true;
    }
}

// Fxx: 00 nothing, 01..1F ticks per row, 20..FF tempo.
void SetSpeed(Context& c, uint8_t param) {
    if (param == 0) return;
    if (param < 0x20) {
        c.transport.speed = param;
    } else {
        c.transport.bpm = param;
    }
}

void SetFilter(Context& c, uint8_t y) { c.transport.filterEnabled = (y == 0); }

void FineSlideUp(Context& c, uint8_t y) {
    c.ch.period -= y;
    if (c.ch.period <= 0) c.ch.period = 1;
}

void FineSlideDown(Context& c, uint8_t y) { c.ch.period = ClampPeriod(static_cast<int64_t>(c.ch.period) + y); }

void SetGlissando(Context& c, uint8_t y) { c.ch.glissando = (y != 0); }

void SetVibratoWaveform(Context& c, uint8_t y) {
    c.ch.vibratoWaveform = y & 3;
    c.ch.vibratoNoRetrigger = (y & 4) != 0;
}

void SetTremoloWaveform(Context& c, uint8_t y) {
    c.ch.tremoloWaveform = y & 3;
    c.ch.tremoloNoRetrigger = (y & 4) != 0;
}

// E5y: finetune y as a signed nibble; a playing note takes it at once.
void SetFinetune(Context& c, uint8_t y) {
    c.ch.finetune = static_cast<int8_t>(y < 8 ? y : y - 16);
    if (c.ch.note != 0) {
        c.ch.period = amiga::NoteToPeriod(c.ch.note, c.ch.finetune);
        SetVoicePeriod(c.voice, c.ch.period, c.sampleRate);
    }
}

// E60 marks the loop start; E6y plays the section y more times.
void PatternLoop(Context& c, uint8_t y) {
    Transport& t = c.transport;
    if (y == 0) {
        t.loopStartRow = t.row;
        return;
    }
    bool loopBack;
    if (t.loopCount == 0) {
        t.loopCount = y;
        loopBack = true;
    } else {
        --t.loopCount;
        loopBack = t.loopCount > 0;
    }
    if (loopBack) {
        t.breakRow = t.loopStartRow;
        t.breakPending = true;
        if (!t.jumpPending) {
            t.jumpOrder = t.order;
            t.jumpPending = true;
        }
    }
}

void FineVolumeUp(Context& c, uint8_t y) { c.ch.volume = static_cast<uint8_t>(std::min(c.ch.volume + y, 64)); }

void FineVolumeDown(Context& c, uint8_t y) { c.ch.volume = static_cast<uint8_t>(std::max(c.ch.volume - y, 0)); }

void NoteCutRow(Context& c, uint8_t y) {
    c.ch.cutPending = true;
    c.ch.cutTick = y;
}

void PatternDelay(Context& c, uint8_t y) {
    if (y != 0) c.transport.patternDelayRows = y;
}

void ExtendedRow(Context& c, uint8_t param) {
    const uint8_t y = Low(param);
    switch (ExtendedOf(param)) {
        case ExtendedCommand::kFilter: SetFilter(c, y); break;
        case ExtendedCommand::kFineSlideUp: FineSlideUp(c, y); break;
        case ExtendedCommand::kFineSlideDown: FineSlideDown(c, y); break;
        case ExtendedCommand::kGlissando: SetGlissando(c, y); break;
        case ExtendedCommand::kVibratoWaveform: SetVibratoWaveform(c, y); break;
        case ExtendedCommand::kFinetune: SetFinetune(c, y); break;
        case ExtendedCommand::kPatternLoop: PatternLoop(c, y); break;
        case ExtendedCommand::kTremoloWaveform: SetTremoloWaveform(c, y); break;
        case ExtendedCommand::kFineVolumeUp: FineVolumeUp(c, y); break;
        case ExtendedCommand::kFineVolumeDown: FineVolumeDown(c, y); break;
        case ExtendedCommand::kNoteCut: NoteCutRow(c, y); break;
        case ExtendedCommand::kPatternDelay: PatternDelay(c, y); break;
        // E9y acts per tick, EDy before the note; E8y and EFy are not played.
        case ExtendedCommand::kRetrigger:
        case ExtendedCommand::kNoteDelay:
        case ExtendedCommand::kUnused8:
        case ExtendedCommand::kInvertLoop: break;
    }
}

// ---------------------------------------------------------------------------
// Tick stage, one function per command.

void ArpeggioTick(Context& c, TickSound& s) {
    const Channel& ch = c.ch;
    if (ch.param == 0 || ch.note == 0) return;
    const int t = c.transport.tick % 3;
    const int add = t == 1 ? High(ch.param) : t == 2 ? Low(ch.param) : 0;
    if (add != 0) s.period = amiga::NoteToPeriod(static_cast<uint8_t>(std::min(ch.note + add, 96)), ch.finetune);
}

void PortaUpTick(Context& c, TickSound& s) {
    if (c.transport.tick == 0) return;
    c.ch.period = std::max(c.ch.period - c.ch.slideUpSpeed, 1);
    s.period = c.ch.period;
}

void PortaDownTick(Context& c, TickSound& s) {
    if (c.transport.tick == 0) return;
    c.ch.period = ClampPeriod(static_cast<int64_t>(c.ch.period) + c.ch.slideDownSpeed);
    s.period = c.ch.period;
}

void TonePortaTick(Context& c, TickSound& s) {
    if (c.transport.tick == 0 || c.ch.portaTarget == 0) return;
    SlideToTarget(c.ch);
    s.period = c.ch.period;
}

void VibratoTick(Context& c, TickSound& s) {
    s.period += VibratoOffset(c.ch);
    AdvanceVibrato(c.ch);
}

void TonePortaVolumeSlideTick(Context& c, TickSound& s) {
    if (c.transport.tick == 0) return;
    TonePortaTick(c, s);
    SlideVolume(c.ch, c.ch.volumeSlide);
}

void VibratoVolumeSlideTick(Context& c, TickSound& s) {
    if (c.transport.tick > 0) SlideVolume(c.ch, c.ch.volumeSlide);
    VibratoTick(c, s);
}

void TremoloTick(Context& c, TickSound& s) {
    s.volume = std::clamp(c.ch.volume + TremoloOffset(c.ch), 0, 64);
    c.ch.tremoloPos = static_cast<uint16_t>((c.ch.tremoloPos + c.ch.tremoloSpeed) & 63);
}

void VolumeSlideTick(Context& c, TickSound&) {
    if (c.transport.tick > 0) SlideVolume(c.ch, c.ch.volumeSlide);
}

// E9y: the sample starts again on every y-th tick after tick 0.
void RetriggerTick(Context& c) {
    const int y = Low(c.ch.param);
    const int tick = c.transport.tick;
    if (y == 0 || tick == 0 || tick % y != 0) return;
    if (c.voice.sample != nullptr) {
        c.voice.position = 0.0;
        c.voice.active = true;
    }
}

}  // namespace

void ApplyRow(Context& c, const Cell& cell) {
    const uint8_t param = cell.param;
    switch (EffectOf(cell.effect)) {
        case EffectCommand::kPortaUp: PortaUpRow(c, param); break;
        case EffectCommand::kPortaDown: PortaDownRow(c, param); break;
        case EffectCommand::kTonePorta: TonePortaRow(c, param); break;
        case EffectCommand::kVibrato: VibratoRow(c, param); break;
        case EffectCommand::kTonePortaVolumeSlide: TonePortaVolumeSlideRow(c, param); break;
        case EffectCommand::kVibratoVolumeSlide: VibratoVolumeSlideRow(c, param); break;
        case EffectCommand::kTremolo: TremoloRow(c, param); break;
        case EffectCommand::kSetPanning: SetPanning(c, param); break;
        case EffectCommand::kSampleOffset: SampleOffset(c, param); break;
        case EffectCommand::kVolumeSlide: VolumeSlideRow(c, param); break;
        case EffectCommand::kPositionJump: PositionJump(c, param); break;
        case EffectCommand::kSetVolume: SetVolume(c, param); break;
        case EffectCommand::kPatternBreak: PatternBreak(c, param); break;
        case EffectCommand::kExtended: ExtendedRow(c, param); break;
        case EffectCommand::kSetSpeed: SetSpeed(c, param); break;
        case EffectCommand::kArpeggio: break;  // per tick only
    }
}

TickSound ApplyTick(Context& c) {
    Channel& ch = c.ch;
    if (ch.cutPending && c.transport.tick == ch.cutTick) {
        ch.volume = 0;
        ch.cutPending = false;
    }
    TickSound s{ch.period, ch.volume};
    switch (EffectOf(ch.effect)) {
        case EffectCommand::kArpeggio: ArpeggioTick(c, s); break;
        case EffectCommand::kPortaUp: PortaUpTick(c, s); break;
        case EffectCommand::kPortaDown: PortaDownTick(c, s); break;
        case EffectCommand::kTonePorta: TonePortaTick(c, s); break;
        case EffectCommand::kVibrato: VibratoTick(c, s); break;
        case EffectCommand::kTonePortaVolumeSlide: TonePortaVolumeSlideTick(c, s); break;
        case EffectCommand::kVibratoVolumeSlide: VibratoVolumeSlideTick(c, s); break;
        case EffectCommand::kTremolo: TremoloTick(c, s); break;
        case EffectCommand::kVolumeSlide: VolumeSlideTick(c, s); break;
        case EffectCommand::kExtended:
            if (ExtendedOf(ch.param) == ExtendedCommand::kRetrigger) RetriggerTick(c);
            break;
        default: break;  // the other commands act on their row only
    }
    return s;
}

int VibratoOffset(const Channel& ch) {
    return static_cast<int>(std::lround(ch.vibratoDepth * WaveValue(ch.vibratoWaveform, ch.vibratoPos) * 2));
}

int TremoloOffset(const Channel& ch) {
    return static_cast<int>(std::lround(ch.tremoloDepth * WaveValue(ch.tremoloWaveform, ch.tremoloPos)));
}

}  // namespace effects
