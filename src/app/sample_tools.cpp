#include "app/sample_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "app/sample_import.h"
#include "engine/replay_engine.h"
#include "formats/resample.h"
#include "formats/sound_import.h"
#include "song/note_label.h"

int InstrumentHoldingSample(const AppState& state, const Sample& sample) {
    if (!state.doc.song) return -1;
    const std::vector<Instrument>& instruments = state.doc.song->instruments;
    for (size_t i = 0; i < instruments.size(); ++i) {
        if (!instruments[i].samples.empty() && &instruments[i].samples[0] == &sample) return static_cast<int>(i);
    }
    return -1;
}

Sample SampleWithoutFrames(const Sample& sample) {
    Sample fields;
    fields.name = sample.name;
    fields.loopStart = sample.loopStart;
    fields.loopEnd = sample.loopEnd;
    fields.loopEnabled = sample.loopEnabled;
    fields.finetune = sample.finetune;
    fields.volume = sample.volume;
    fields.storedHeader = sample.storedHeader;
    return fields;
}

// The sample's old frames end up in the undo step (or, for a sample outside
// the song, in `result`, freed here after the lock is released).
bool ApplySampleEdit(AppState& state, Sample& sample, const char* what, std::optional<sampletools::Result> result) {
    if (!result) return false;
    // The loop moved with the frames stays on whole words.
    if (sample.loopEnabled) {
        const sampletools::LoopPoints loop =
            sampletools::StorableLoop(result->loopStart, result->loopEnd, result->data.size());
        result->loopStart = loop.start;
        result->loopEnd = loop.end;
    }
    if (result->loopRemoved) {
        state.statusMessage = std::string(what) + " removed the loop: looping is off.";
    }
    const int instrument = InstrumentHoldingSample(state, sample);
    if (instrument < 0) {
        EditSong(state, what, [&] { sampletools::Apply(sample, *result); });
        return true;
    }
    SampleUndo undo{instrument, SampleWithoutFrames(sample), true};
    EditSong(state, what, [&](UndoTransaction& step) {
        sampletools::Apply(sample, *result);
        undo.sample.data.swap(result->data);
        step.sample = std::move(undo);
    });
    return true;
}

void NormalizeSample(AppState& state, Sample& sample, sampletools::Range range) {
    ApplySampleEdit(state, sample, "Normalize", sampletools::Normalize(sample, range));
}

void ReverseSample(AppState& state, Sample& sample, sampletools::Range range) {
    ApplySampleEdit(state, sample, "Reverse", sampletools::Reverse(sample, range));
}

void TrimSilenceSample(AppState& state, Sample& sample, int16_t threshold) {
    ApplySampleEdit(state, sample, "Trim silence", sampletools::TrimSilence(sample, threshold));
}

void AmplifySample(AppState& state, Sample& sample, float percent, sampletools::Range range) {
    ApplySampleEdit(state, sample, "Amplify", sampletools::Amplify(sample, percent, range));
}

void FadeSample(AppState& state, Sample& sample, bool fadeIn, float percent, sampletools::Range range) {
    ApplySampleEdit(state, sample, fadeIn ? "Fade in" : "Fade out", sampletools::Fade(sample, fadeIn, percent, range));
}

void SilenceSampleRange(AppState& state, Sample& sample, sampletools::Range range) {
    ApplySampleEdit(state, sample, "Silence", sampletools::Silence(sample, range));
}

void CropSampleToRange(AppState& state, Sample& sample, sampletools::Range range) {
    ApplySampleEdit(state, sample, "Crop", sampletools::Crop(sample, range));
}

void CutSampleRange(AppState& state, Sample& sample, sampletools::Range range, std::vector<int16_t>& clipboard) {
    std::optional<sampletools::Result> result = sampletools::Cut(sample, range);
    if (!result) return;
    clipboard = sampletools::Copy(sample, range);
    ApplySampleEdit(state, sample, "Cut", std::move(result));
}

bool PasteIntoSample(AppState& state, Sample& sample, sampletools::Range selection, uint32_t at,
                     const std::vector<int16_t>& clip) {
    if (clip.empty()) return false;
    if (sampletools::PastedLength(sample, selection, clip.size()) > kMaxSampleFrames) {
        state.statusMessage = "Paste refused: the sample would be longer than " + std::to_string(kMaxSampleFrames) +
                              " frames, the most a MOD file holds.";
        return false;
    }
    return ApplySampleEdit(state, sample, "Paste", sampletools::Paste(sample, selection, at, clip));
}

void SetSampleLoop(AppState& state, Sample& sample, uint32_t start, uint32_t end, bool newStep) {
    const sampletools::LoopPoints loop = sampletools::StorableLoop(start, end, sample.data.size());
    if (loop.end - loop.start > (end > start ? end - start : 0)) {
        state.statusMessage = "Loop length " + std::to_string(loop.end - loop.start) +
                              " frames: a MOD file keeps loops in whole words of two frames.";
        state.statusNotice = state.statusMessage;
    }
    if (loop.start == sample.loopStart && loop.end == sample.loopEnd) return;
    EditSampleProperties(state, sample, "Sample loop", newStep, [&](Sample& s) {
        s.loopStart = loop.start;
        s.loopEnd = loop.end;
    });
}

double SampleToolRate(const AppState& state) { return soundimport::TargetRate(state.prefs.importChoices.at); }

uint32_t SnappedPoint(const AppState& state, const Sample& sample, uint32_t frame, bool wholeWords) {
    if (!state.prefs.sampleZeroSnap) return frame;
    return sampletools::NearestZeroCrossing(sample.data, frame, wholeWords);
}

namespace {

// Sets loop points (already storable) and switches looping on, as one step.
void SetLoopOn(AppState& state, Sample& sample, const char* what, sampletools::LoopPoints loop) {
    if (sample.loopEnabled && loop.start == sample.loopStart && loop.end == sample.loopEnd) return;
    EditSampleProperties(state, sample, what, true, [&](Sample& s) {
        s.loopEnabled = true;
        s.loopStart = loop.start;
        s.loopEnd = loop.end;
    });
}

void Say(AppState& state, const std::string& text) { state.statusMessage = text; }

}  // namespace

bool LoopFromSelection(AppState& state, Sample& sample, sampletools::Range range) {
    range = sampletools::ClampRange(range, sample.data.size());
    if (range.Empty()) {
        Say(state, "Loop from selection: select the frames to loop first.");
        return false;
    }
    const uint32_t start = SnappedPoint(state, sample, range.start, true);
    const uint32_t end = std::max(SnappedPoint(state, sample, range.end, true), start);
    SetLoopOn(state, sample, "Loop from selection", sampletools::StorableLoop(start, end, sample.data.size()));
    return true;
}

void SnapLoopToZero(AppState& state, Sample& sample) {
    if (!SampleLoops(sample)) {
        Say(state, "Snap loop: the sample has no loop.");
        return;
    }
    const std::optional<sampletools::LoopPoints> loop = sampletools::ZeroSnappedLoop(sample);
    if (!loop) {
        Say(state, "Snap loop: no zero crossings leave a loop here.");
        return;
    }
    SetLoopOn(state, sample, "Snap loop to zero", *loop);
}

uint32_t FramesOfMilliseconds(const AppState& state, double ms) {
    if (!(ms > 0.0) || !std::isfinite(ms)) return 0;
    return static_cast<uint32_t>(std::min(std::lround(ms * SampleToolRate(state) / 1000.0), long{kMaxSampleFrames}));
}

void CrossfadeLoopSample(AppState& state, Sample& sample, uint32_t frames) {
    if (!SampleLoops(sample)) {
        Say(state, "Crossfade loop: the sample has no loop.");
        return;
    }
    if (sample.loopStart == 0) {
        Say(state, "Crossfade loop: the loop starts at the first frame, with nothing before it to fade from.");
        return;
    }
    ApplySampleEdit(state, sample, "Crossfade loop", sampletools::CrossfadeLoop(sample, frames));
}

void ResampleSampleBy(AppState& state, Sample& sample, double ratio) {
    std::string error;
    std::optional<sampletools::Result> result = resample::ResampleSample(sample, ratio, error);
    if (!result) {
        if (!error.empty()) Say(state, "Resample: " + error);
        return;
    }
    ApplySampleEdit(state, sample, "Resample", std::move(result));
}

void FilterSample(AppState& state, Sample& sample, sampletools::FilterKind kind, double cutoff, double cutoffHigh,
                  double resonance, sampletools::Range range) {
    const double rate = SampleToolRate(state);
    std::optional<sampletools::Result> result =
        sampletools::Filter(sample, kind, rate, cutoff, cutoffHigh, resonance, range);
    const char* what = kind == sampletools::FilterKind::kLowPass    ? "Low-pass"
                       : kind == sampletools::FilterKind::kHighPass ? "High-pass"
                                                                    : "Band-pass";
    if (!result && !(cutoff > 0.0 && cutoff < rate / 2.0)) {
        Say(state, std::string(what) + ": the cutoff must lie between 0 and " +
                       std::to_string(std::lround(rate / 2.0)) + " Hz (half the sample's rate).");
        return;
    }
    if (!result && kind == sampletools::FilterKind::kBandPass && !(cutoffHigh > cutoff && cutoffHigh < rate / 2.0)) {
        Say(state, "Band-pass: the high edge must lie above the low edge and below " +
                       std::to_string(std::lround(rate / 2.0)) + " Hz.");
        return;
    }
    ApplySampleEdit(state, sample, what, std::move(result));
}

void RemoveDcOffsetSample(AppState& state, Sample& sample, sampletools::Range range) {
    ApplySampleEdit(state, sample, "Remove DC offset", sampletools::RemoveDcOffset(sample, range));
}

void ReduceBitsSample(AppState& state, Sample& sample, int bits, sampletools::Range range) {
    ApplySampleEdit(state, sample, "Reduce bits", sampletools::ReduceBits(sample, bits, range));
}

std::string TuningText(const sampletools::Tuning& tuning) {
    // Note names as the editor writes them: MIDI 60 is C-4.
    const int note = tuning.midiNote - 11;
    char name[8] = "?";
    if (note >= 1 && note <= kHighestNote) NoteLabel(static_cast<uint8_t>(note), name);
    char text[160];
    std::snprintf(text, sizeof text, "Pitch %.1f Hz at C-3: %s %+.0f cents; finetune %d leaves %+.0f cents", tuning.hz,
                  name, tuning.cents, tuning.finetune, tuning.centsAfter);
    return text;
}

std::optional<sampletools::Tuning> TuneSample(AppState& state, Sample& sample) {
    const std::optional<double> period = sampletools::DetectPeriodFrames(sample);
    if (!period) {
        Say(state, "Tune: no clear pitch found in the sample.");
        return std::nullopt;
    }
    const sampletools::Tuning tuning =
        sampletools::TuningForPitch(soundimport::TargetRate(soundimport::ImportPitch::kC3) / *period);
    if (sample.finetune != tuning.finetune) {
        EditSampleProperties(state, sample, "Tune", true,
                             [&](Sample& s) { s.finetune = static_cast<int8_t>(tuning.finetune); });
    }
    Say(state, TuningText(tuning) + ".");
    return tuning;
}

void DrawSampleStroke(AppState& state, Sample& sample, uint32_t from, int16_t fromValue, uint32_t to, int16_t toValue,
                      bool newStep) {
    std::optional<sampletools::Result> line = sampletools::DrawLine(sample, from, fromValue, to, toValue);
    UndoHistory& history = state.doc.history;
    if (!line) {
        // A stroke that starts without changing anything joins no earlier
        // step: its first change starts its own.
        if (newStep) history.sampleRevision = UINT64_MAX;
        return;
    }
    const uint32_t first = std::min({from, to, static_cast<uint32_t>(sample.data.size() - 1)});
    const uint32_t last = std::min(std::max(from, to), static_cast<uint32_t>(sample.data.size() - 1));
    // Only the drawn frames change, in place: the frames stay where they are.
    auto draw = [&] {
        std::copy(line->data.begin() + first, line->data.begin() + last + 1, sample.data.begin() + first);
    };
    const int instrument = InstrumentHoldingSample(state, sample);
    const bool joins = !newStep && !history.undo.empty() && history.undo.back().sample &&
                       history.undo.back().sample->instrument == instrument && history.undo.back().sample->withData &&
                       history.sampleRevision == state.doc.revision;
    if (joins || instrument < 0) {
        EditSong(state, "Draw", draw);
    } else {
        SampleUndo undo{instrument, SampleWithoutFrames(sample), true};
        undo.sample.data = sample.data;
        EditSong(state, "Draw", [&](UndoTransaction& step) {
            draw();
            step.sample = std::move(undo);
        });
    }
    history.sampleRevision = state.doc.revision;
}

int FirstEmptyInstrument(const AppState& state) {
    if (!state.doc.song) return -1;
    const Song& song = *state.doc.song;
    for (size_t i = 0; i < song.instruments.size(); ++i) {
        if (SlotSample(song, i) == nullptr) return static_cast<int>(i);
    }
    return -1;
}

bounce::Options PlayerRenderOptions(const AppState& state) {
    bounce::Options options;
    const MixerSettings mixer = state.prefs.mixer;
    options.sound = mixer.soundMode;
    // Muted and soloed channels as the player has them.
    std::vector<std::pair<bool, bool>> channels;
    if (state.engine) {
        for (int k = 0; k < state.engine->ChannelCount(); ++k) {
            channels.emplace_back(state.engine->IsChannelMuted(k), state.engine->IsChannelSolo(k));
        }
    }
    options.setupEngine = [mixer, channels](TrackerEngine& engine) {
        engine.SetMasterVolume(mixer.masterVolume);
        engine.SetStereoSeparation(mixer.stereoSeparation);
        engine.SetFilterCutoffHz(mixer.filterCutoffHz);
        for (size_t k = 0; k < channels.size(); ++k) {
            engine.SetChannelMuted(static_cast<int>(k), channels[k].first);
            engine.SetChannelSolo(static_cast<int>(k), channels[k].second);
        }
    };
    return options;
}

bool RenderIntoInstrument(AppState& state, const bounce::Passage& passage, int instrumentIndex) {
    if (!state.doc.song || instrumentIndex < 0 ||
        static_cast<size_t>(instrumentIndex) >= state.doc.song->instruments.size()) {
        Say(state, "Render to sample: no instrument slot to render into.");
        return false;
    }
    const bounce::Options options = PlayerRenderOptions(state);
    bool shortened = false;
    std::string error;
    std::optional<Sample> sample =
        bounce::RenderToSample(*state.doc.song, passage, options, SampleToolRate(state), shortened, error);
    if (!sample) {
        Say(state, "Render to sample: " + error + ".");
        return false;
    }
    const size_t frames = sample->data.size();
    InstallSampleIntoInstrument(state, instrumentIndex, std::move(*sample), "Render to sample");
    std::string text = "Rendered into instrument " + std::to_string(instrumentIndex + 1) + " (" +
                       std::to_string(frames) + " frames, plays at its pitch at " +
                       soundimport::PitchName(state.prefs.importChoices.at) + ")";
    if (shortened)
        text += "; shortened to " + std::to_string(kMaxSampleFrames) + " frames, the most a MOD sample holds";
    Say(state, text + ".");
    if (!shortened) state.statusNotice = state.statusMessage;
    return true;
}
