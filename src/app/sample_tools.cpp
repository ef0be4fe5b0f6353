#include "app/sample_tools.h"

#include <string>
#include <utility>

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
