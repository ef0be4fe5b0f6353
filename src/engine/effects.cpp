#include "engine/effects.h"

#include <algorithm>
#include <string>

#include "formats/mod_loader.h"
#include "song/amiga_periods.h"
#include "song/effect_commands.h"

namespace effects {
namespace {

uint8_t High(uint8_t param) { return param >> 4; }
uint8_t Low(uint8_t param) { return param & 0x0F; }

// The first half of a sine's period in 32 steps, 0..255.
constexpr uint8_t kSineHalf[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                                   255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// Vibrato and tremolo: the size (0..255) of the waveform at phase 0..63 and
// its sign, + for the first half of the period (phases 0..31).
int WaveMagnitude(uint8_t waveform, unsigned pos) {
    const unsigned step = pos & 31;
    switch (waveform & 3) {
        case 1: return pos < 32 ? static_cast<int>(step * 8) : 255 - static_cast<int>(step * 8);  // ramp down
        case 2: return 255;                                                                       // square
        default: return kSineHalf[step];                                                          // sine (3 too)
    }
}

// The waveform's value times the depth, divided by `divisor`, signed.
int WaveOffset(uint8_t waveform, unsigned pos, int depth, int divisor) {
    const int size = WaveMagnitude(waveform, pos) * depth / divisor;
    return (pos & 63) < 32 ? size : -size;
}

// The longest period a slide reaches outside ProTracker's family (the
// reference players slide on far below any note).
constexpr int kLongestSlidePeriod = 65535;

// How far a pitch slide may take the period: ProTracker keeps a note of its
// three octaves within them (amiga::SlideRange); the other trackers slide on
// past them, up to the table's highest note and down as far as a 16-bit
// period goes.
amiga::PeriodRange SlideLimits(const Channel& ch, bool classicRange) {
    if (classicRange) return amiga::SlideRange(ch.note, ch.finetune);
    return {amiga::NoteToPeriod(kHighestNote, ch.finetune), kLongestSlidePeriod};
}

// Slides the period up in pitch (a shorter period) or down, no further than
// the slide limits; a period already beyond them (a finetuned note at the
// range's edge) stays where it is.
void SlideUp(Channel& ch, int amount, bool classicRange) {
    const int lowest = SlideLimits(ch, classicRange).lowest;
    ch.period = std::max(ch.period - amount, std::min(lowest, ch.period));
}

void SlideDown(Channel& ch, int amount, bool classicRange) {
    const int highest = SlideLimits(ch, classicRange).highest;
    ch.period = std::min(ch.period + amount, std::max(highest, ch.period));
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

// Moves the period toward the tone-portamento target; once there, the
// target is cleared and the slide rests until a new note sets one.
void SlideToTarget(Channel& ch) {
    if (ch.period < ch.portaTarget) {
        ch.period = std::min(ch.period + ch.portaSpeed, ch.portaTarget);
    } else if (ch.period > ch.portaTarget) {
        ch.period = std::max(ch.period - ch.portaSpeed, ch.portaTarget);
    }
    if (ch.period == ch.portaTarget) ch.portaTarget = 0;
}

void AdvanceVibrato(Channel& ch) { ch.vibratoPos = static_cast<uint16_t>((ch.vibratoPos + ch.vibratoSpeed) & 63); }

// ---------------------------------------------------------------------------
// Row stage, one function per command.

void TonePortaRow(Context& c, uint8_t param) {
    if (param != 0) c.ch.portaSpeed = param;
}

// 4xy: a zero nibble keeps the speed or depth.
void VibratoRow(Context& c, uint8_t param) {
    if (High(param) != 0) c.ch.vibratoSpeed = High(param);
    if (Low(param) != 0) c.ch.vibratoDepth = Low(param);
}

void TremoloRow(Context& c, uint8_t param) {
    if (High(param) != 0) c.ch.tremoloSpeed = High(param);
    if (Low(param) != 0) c.ch.tremoloDepth = Low(param);
}

void SetPanning(Context& c, uint8_t param) {
    c.voice.panOverride = true;
    c.voice.pan = static_cast<float>(param / 255.0);
}

// 9xx after the row's note (which the sequencer already started from the
// moved start): the stored start moves on once more, so a later note
// without an instrument number starts further in.
void SampleOffset(Context& c, const Cell& cell) { MoveSampleStart(c.ch, cell.param); }

// Bxx: the order xx from its first row; a Dxx to its left on the same row
// loses its row, one to its right sets it.
void PositionJump(Context& c, uint8_t param) {
    Transport& t = c.transport;
    t.jumpOrder = param;
    t.jumpPending = true;
    t.breakRow = 0;
    t.breakPending = true;
}

void SetVolume(Context& c, uint8_t param) { c.ch.volume = std::min<uint8_t>(param, 64); }

// Dxy: the next order, row x * 10 + y (a row above 63 is row 0).
void PatternBreak(Context& c, uint8_t param) {
    Transport& t = c.transport;
    const int row = High(param) * 10 + Low(param);
    t.breakRow = row > 63 ? 0 : row;
    t.breakPending = true;
    if (!t.jumpPending) {
        t.jumpOrder = t.order + 1;
        t.jumpPending = true;
    }
}

// Fxx: 00 nothing, 01..1F ticks per row, 20..FF tempo (the sequencer
// times the tick it is read in at the tempo before).
void SetSpeed(Context& c, uint8_t param) {
    if (param == 0) return;
    if (param < 0x20) {
        c.transport.speed = param;
    } else {
        c.transport.bpm = param;
    }
}

void SetFilter(Context& c, uint8_t y) { c.transport.filterEnabled = (y == 0); }

void FineSlideUp(Context& c, uint8_t y) { SlideUp(c.ch, y, c.rules.fineSlidesKeepClassicRange); }

void FineSlideDown(Context& c, uint8_t y) { SlideDown(c.ch, y, c.rules.fineSlidesKeepClassicRange); }

void SetGlissando(Context& c, uint8_t y) { c.ch.glissando = (y != 0); }

void SetVibratoWaveform(Context& c, uint8_t y) {
    c.ch.vibratoWaveform = y & 3;
    c.ch.vibratoNoRetrigger = (y & 4) != 0;
}

void SetTremoloWaveform(Context& c, uint8_t y) {
    c.ch.tremoloWaveform = y & 3;
    c.ch.tremoloNoRetrigger = (y & 4) != 0;
}

// E5y: finetune y as a signed nibble, for the cell's own note and the notes
// after it; a note already sounding keeps its pitch.
void SetFinetune(Context& c, const Cell& cell) {
    const uint8_t y = Low(cell.param);
    c.ch.finetune = static_cast<int8_t>(y < 8 ? y : y - 16);
    if (cell.note != 0 && cell.note != kNoteOff) {
        c.ch.period = amiga::NoteToPeriod(c.ch.note, c.ch.finetune);
        SetVoicePeriod(c.voice, c.ch.period, c.sampleRate);
    }
}

// E60 marks the loop start; E6y plays the section y more times. Each
// channel keeps its own loop row and count.
void PatternLoop(Context& c, uint8_t y) {
    Transport& t = c.transport;
    Channel& ch = c.ch;
    if (y == 0) {
        ch.loopRow = t.row;
        return;
    }
    bool loopBack;
    if (ch.loopCount == 0) {
        ch.loopCount = y;
        loopBack = true;
    } else {
        --ch.loopCount;
        loopBack = ch.loopCount > 0;
    }
    if (loopBack) {
        t.breakRow = ch.loopRow;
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
    if (y == 0) return;
    c.transport.patternDelayRows = y;
    c.transport.rowDelayed = true;
}

// Starts the channel's stored sample again from its stored start (an
// instrument number without a note on the row has just replaced it).
void Retrigger(Context& c) {
    if (c.ch.sample == nullptr && c.voice.sample == nullptr) return;
    RestartStoredSample(c.ch, c.voice);
}

// E9y without a note starts the sample again on tick 0 as well (with a note,
// the note itself starts it).
void RetriggerRow(Context& c, const Cell& cell) {
    if (Low(cell.param) == 0 || cell.note != 0) return;
    Retrigger(c);
}

void ExtendedRow(Context& c, const Cell& cell) {
    const uint8_t param = cell.param;
    const uint8_t y = Low(param);
    switch (ExtendedOf(param)) {
        case ExtendedCommand::kFilter: SetFilter(c, y); break;
        case ExtendedCommand::kFineSlideUp: FineSlideUp(c, y); break;
        case ExtendedCommand::kFineSlideDown: FineSlideDown(c, y); break;
        case ExtendedCommand::kGlissando: SetGlissando(c, y); break;
        case ExtendedCommand::kVibratoWaveform: SetVibratoWaveform(c, y); break;
        case ExtendedCommand::kFinetune: SetFinetune(c, cell); break;
        case ExtendedCommand::kPatternLoop: PatternLoop(c, y); break;
        case ExtendedCommand::kTremoloWaveform: SetTremoloWaveform(c, y); break;
        case ExtendedCommand::kFineVolumeUp: FineVolumeUp(c, y); break;
        case ExtendedCommand::kFineVolumeDown: FineVolumeDown(c, y); break;
        case ExtendedCommand::kNoteCut: NoteCutRow(c, y); break;
        case ExtendedCommand::kPatternDelay: PatternDelay(c, y); break;
        case ExtendedCommand::kRetrigger: RetriggerRow(c, cell); break;
        // EDy acts before the note; E8y and EFy are not played.
        case ExtendedCommand::kNoteDelay:
        case ExtendedCommand::kUnused8:
        case ExtendedCommand::kInvertLoop: break;
    }
}

// ---------------------------------------------------------------------------
// Tick stage, one function per command.

// The classic three octaves' periods at a finetune, index 0 for C-2.
int ClassicPeriod(int index, int8_t finetune) {
    return amiga::NoteToPeriod(static_cast<uint8_t>(amiga::kFirstClassicNote + index), finetune);
}
constexpr int kClassicNotes = amiga::kLastClassicNote - amiga::kFirstClassicNote + 1;
// What Paula plays for a period register of 0.
constexpr int kPaulaLongestPeriod = 65536;

// A note of the classic three octaves is found by its period in the
// finetune's row (the first period at or below the channel's). In
// ProTracker the arpeggio steps past the row's end wrap: one step past B-4
// reads period 0, the steps after it start again at C-2. Paula takes a
// period of 0 as its longest, 65536 clocks a sample: the voice goes on, all
// but holding its value. The other trackers go on up into octave 5. Notes
// of the octaves beyond go up to B-7 at most.
void ArpeggioTick(Context& c, TickSound& s) {
    const Channel& ch = c.ch;
    if (ch.param == 0 || ch.note == 0) return;
    const int t = c.transport.tick % 3;
    const int add = t == 1 ? High(ch.param) : t == 2 ? Low(ch.param) : 0;
    if (add == 0) return;
    if (ch.note < amiga::kFirstClassicNote || ch.note > amiga::kLastClassicNote) {
        s.period = amiga::NoteToPeriod(static_cast<uint8_t>(std::min(ch.note + add, 96)), ch.finetune);
        return;
    }
    int i = 0;
    while (i < kClassicNotes - 1 && ClassicPeriod(i, ch.finetune) > ch.period) ++i;
    const int j = i + add;
    if (j < kClassicNotes) {
        s.period = ClassicPeriod(j, ch.finetune);
    } else if (!c.rules.arpeggioWrapsAtTableEnd) {
        s.period = amiga::NoteToPeriod(static_cast<uint8_t>(std::min(amiga::kFirstClassicNote + j, kHighestNote)),
                                       ch.finetune);
    } else if (j == kClassicNotes) {
        s.period = kPaulaLongestPeriod;
    } else {
        s.period = ClassicPeriod(j - kClassicNotes - 1, ch.finetune);
    }
}

// 1xx and 2xx slide by xx on every tick after the first; 00 does nothing.
void PortaUpTick(Context& c, TickSound& s) {
    if (c.transport.tick == 0) return;
    SlideUp(c.ch, c.ch.param, c.rules.slidesKeepClassicRange);
    s.period = c.ch.period;
}

void PortaDownTick(Context& c, TickSound& s) {
    if (c.transport.tick == 0) return;
    SlideDown(c.ch, c.ch.param, c.rules.slidesKeepClassicRange);
    s.period = c.ch.period;
}

// 3xx slides the period toward the target; with glissando on, the period
// slides on smoothly while the note is heard in semitone steps.
void TonePortaTick(Context& c, TickSound& s) {
    if (c.transport.tick == 0 || c.ch.portaTarget == 0) return;
    SlideToTarget(c.ch);
    s.period = c.ch.glissando ? amiga::SemitoneAtOrAbove(c.ch.period, c.ch.finetune) : c.ch.period;
}

// Vibrato and tremolo: on the ticks after the first the offset at the
// current phase applies and the phase moves on. On tick 0 ProTracker plays
// the note's own period and volume, so a vibrato going on over rows comes
// back to the note at the start of each; the other trackers apply the
// offset at the current phase there too, without moving it on.
void VibratoTick(Context& c, TickSound& s) {
    if (c.transport.tick == 0 && c.rules.vibratoRestsOnTickZero) return;
    s.period += VibratoOffset(c.ch);
    if (c.transport.tick != 0) AdvanceVibrato(c.ch);
}

// 5xy: tone portamento at its remembered speed and the volume slide xy,
// heard in the tick it is computed.
void TonePortaVolumeSlideTick(Context& c, TickSound& s) {
    if (c.transport.tick == 0) return;
    TonePortaTick(c, s);
    SlideVolume(c.ch, c.ch.param);
    s.volume = c.ch.volume;
}

// 6xy: the vibrato goes on with its remembered speed and depth; xy is the
// volume slide, from the second tick on.
void VibratoVolumeSlideTick(Context& c, TickSound& s) {
    if (c.transport.tick != 0) {
        SlideVolume(c.ch, c.ch.param);
        s.volume = c.ch.volume;
    }
    VibratoTick(c, s);
}

void TremoloTick(Context& c, TickSound& s) {
    if (c.transport.tick == 0 && c.rules.tremoloRestsOnTickZero) return;
    s.volume = std::clamp(c.ch.volume + TremoloOffset(c.ch), 0, 64);
    if (c.transport.tick != 0) c.ch.tremoloPos = static_cast<uint16_t>((c.ch.tremoloPos + c.ch.tremoloSpeed) & 63);
}

// Axy slides on every tick after the first, heard from that tick on; the
// slide has no memory.
void VolumeSlideTick(Context& c, TickSound& s) {
    if (c.transport.tick == 0) return;
    SlideVolume(c.ch, c.ch.param);
    s.volume = c.ch.volume;
}

// E9y: the sample starts again on every y-th tick after tick 0.
void RetriggerTick(Context& c) {
    const int y = Low(c.ch.param);
    const int tick = c.transport.tick;
    if (y == 0 || tick == 0 || tick % y != 0) return;
    Retrigger(c);
}

}  // namespace

// By the tag the song is saved with, so that a song plays as it will once
// saved and opened again: a 6CHN song cut down to 4 channels is an M.K. song.
ReplayRules RulesOf(const Song& song) {
    const std::string tag = modloader::TagToWrite(song);
    if (song.numChannels == 4 && (tag == "M.K." || tag == "M!K!")) return ReplayRules{};
    ReplayRules r;
    r.vibratoRestsOnTickZero = false;
    r.arpeggioWrapsAtTableEnd = false;
    r.slidesKeepClassicRange = false;
    r.loneInstrumentSwapsSample = false;
    if (song.numChannels == 4 && tag == "FLT4") return r;
    r.lateNoteDelayKeepsPeriod = false;
    r.tremoloRestsOnTickZero = false;
    r.fineSlidesKeepClassicRange = false;
    r.noteDelayLoadsInstrumentAtOnce = false;
    r.tempoFromNextTick = false;
    r.tickKeepsFrameFraction = false;
    return r;
}

void MoveSampleStart(Channel& ch, uint8_t param) {
    if (param != 0) ch.sampleOffset = param;
    if (ch.sample == nullptr) return;
    const uint32_t offset = static_cast<uint32_t>(ch.sampleOffset) * 256;
    if (offset >= ch.sampleLength) {
        ch.sampleLength = 2;
    } else {
        ch.sampleStart += offset;
        ch.sampleLength -= offset;
    }
}

uint32_t FirstPassLength(const Sample& s) {
    const size_t size = s.data.size();
    const size_t end = SampleLoops(s) ? std::min<size_t>(s.loopEnd, size) : size;
    return static_cast<uint32_t>(end);
}

void RestartStoredSample(Channel& ch, Voice& voice) {
    voice.swapPending = false;
    voice.swapTo = nullptr;
    const Sample* s = ch.sample;
    if (s == nullptr || s->data.empty()) {
        voice.active = false;
        voice.step = 0.0;
        return;
    }
    voice.sample = s;
    const size_t size = s->data.size();
    // An offset beyond the first pass cut it down to 2 frames (or the sample
    // was shortened since): what is heard is the loop, or nothing.
    const bool cut = ch.sampleStart >= size || (ch.sampleLength <= 2 && ch.sampleStart + 2 < FirstPassLength(*s));
    if (!cut) {
        voice.position = static_cast<double>(ch.sampleStart);
        voice.active = true;
        voice.started = true;
    } else if (SampleLoops(*s) && s->loopStart < size) {
        voice.position = static_cast<double>(s->loopStart);
        voice.active = true;
        voice.started = true;
    } else {
        voice.active = false;
        voice.step = 0.0;
    }
}

void ApplyRepeatedRow(Context& c, const Cell& cell) {
    if (EffectOf(cell.effect) != EffectCommand::kExtended) return;
    const uint8_t y = Low(cell.param);
    switch (ExtendedOf(cell.param)) {
        case ExtendedCommand::kFineSlideUp: FineSlideUp(c, y); break;
        case ExtendedCommand::kFineSlideDown: FineSlideDown(c, y); break;
        case ExtendedCommand::kFineVolumeUp: FineVolumeUp(c, y); break;
        case ExtendedCommand::kFineVolumeDown: FineVolumeDown(c, y); break;
        case ExtendedCommand::kRetrigger: RetriggerRow(c, cell); break;
        default: break;
    }
}

void ApplyRow(Context& c, const Cell& cell) {
    const uint8_t param = cell.param;
    switch (EffectOf(cell.effect)) {
        case EffectCommand::kTonePorta: TonePortaRow(c, param); break;
        case EffectCommand::kVibrato: VibratoRow(c, param); break;
        case EffectCommand::kTremolo: TremoloRow(c, param); break;
        case EffectCommand::kSetPanning: SetPanning(c, param); break;
        case EffectCommand::kSampleOffset: SampleOffset(c, cell); break;
        case EffectCommand::kPositionJump: PositionJump(c, param); break;
        case EffectCommand::kSetVolume: SetVolume(c, param); break;
        case EffectCommand::kPatternBreak: PatternBreak(c, param); break;
        case EffectCommand::kExtended: ExtendedRow(c, cell); break;
        case EffectCommand::kSetSpeed: SetSpeed(c, param); break;
        // Per tick only: the slides use their own row's parameter.
        case EffectCommand::kArpeggio:
        case EffectCommand::kPortaUp:
        case EffectCommand::kPortaDown:
        case EffectCommand::kTonePortaVolumeSlide:
        case EffectCommand::kVibratoVolumeSlide:
        case EffectCommand::kVolumeSlide: break;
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

// Vibrato: the wave times the depth / 128, on the period; tremolo: / 64, on
// the volume.
int VibratoOffset(const Channel& ch) { return WaveOffset(ch.vibratoWaveform, ch.vibratoPos, ch.vibratoDepth, 128); }

int TremoloOffset(const Channel& ch) { return WaveOffset(ch.tremoloWaveform, ch.tremoloPos, ch.tremoloDepth, 64); }

}  // namespace effects
