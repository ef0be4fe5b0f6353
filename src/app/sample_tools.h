#pragma once
// The sample tools and range edits as edits of the song (sampletools in
// song/sample_tools.h computes them): each puts its result into the sample
// through EditSong, so under the song lock, marking the song unsaved. An edit
// of an instrument's sample in the song is one undoable step, which keeps
// the sample as it was; a sample elsewhere is changed without a step. An
// edit that leaves the sample as it is changes nothing.
//
// The tools take a range: an empty one (no selection) is the whole sample.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/edit_song.h"
#include "engine/bounce.h"
#include "song/sample_tools.h"

// The zero-based instrument whose first sample is `sample`, or -1.
int InstrumentHoldingSample(const AppState& state, const Sample& sample);

// The sample's fields without its frames, for an undo step that keeps them.
Sample SampleWithoutFrames(const Sample& sample);

// Puts a computed result into the sample as one edit; false (and no edit)
// for no result. `done` (what the edit did, with its figures) goes on the
// status line as news, with what became of a loop the edit removed.
bool ApplySampleEdit(AppState& state, Sample& sample, const char* what, std::optional<sampletools::Result> result,
                     const std::string& done = {});

void NormalizeSample(AppState& state, Sample& sample, sampletools::Range range = {});
void ReverseSample(AppState& state, Sample& sample, sampletools::Range range = {});
void TrimSilenceSample(AppState& state, Sample& sample, int16_t threshold);
void AmplifySample(AppState& state, Sample& sample, float percent, sampletools::Range range = {});
void FadeSample(AppState& state, Sample& sample, bool fadeIn, float percent, sampletools::Range range = {});

void SilenceSampleRange(AppState& state, Sample& sample, sampletools::Range range);
void CropSampleToRange(AppState& state, Sample& sample, sampletools::Range range);
// Copies the range into `clipboard`, then removes it from the sample.
void CutSampleRange(AppState& state, Sample& sample, sampletools::Range range, std::vector<int16_t>& clipboard);
// `clip` replacing the selection, or inserted at `at` when nothing is
// selected. An edit that would make the sample longer than a MOD file holds
// is refused: false, with the reason in the status line.
bool PasteIntoSample(AppState& state, Sample& sample, sampletools::Range selection, uint32_t at,
                     const std::vector<int16_t>& clip);

// --- The tools musicians reach for -----------------------------------------
// Each is one undoable step (nothing when it would change nothing). The
// status line says what each did, with its figures ("Normalized the whole
// sample by +6.0 dB ...", "Resampled from 8287 Hz to 4144 Hz ..."), or that
// it changed nothing, as news; where a tool cannot act it says why, as a
// complaint. An edit whose frames no longer hold the loop turns looping off
// and says so.

// The rate the filters take the sample to play at: the one at which the
// import's note (C-3 or C-4, state.prefs.importChoices) plays it at its
// recorded pitch.
double SampleToolRate(const AppState& state);

// A point moved to the nearest zero crossing when the zero-snap setting
// (state.prefs.sampleZeroSnap) is on; `wholeWords` for loop points.
uint32_t SnappedPoint(const AppState& state, const Sample& sample, uint32_t frame, bool wholeWords);

// The loop set to the selection (snapped when the setting is on) and
// switched on, kept to what a MOD file stores. False for no selection.
bool LoopFromSelection(AppState& state, Sample& sample, sampletools::Range range);
// The loop points moved to the nearest zero crossings (whole words).
void SnapLoopToZero(AppState& state, Sample& sample);
// The loop's end crossfaded with what precedes its start over `frames`.
void CrossfadeLoopSample(AppState& state, Sample& sample, uint32_t frames);
// Milliseconds at the sample's rate (SampleToolRate) as frames.
uint32_t FramesOfMilliseconds(const AppState& state, double ms);

// Resampled by `ratio` (new length over old) through the best resampler;
// the loop points carried over.
void ResampleSampleBy(AppState& state, Sample& sample, double ratio);

void FilterSample(AppState& state, Sample& sample, sampletools::FilterKind kind, double cutoff, double cutoffHigh,
                  double resonance, sampletools::Range range = {});
void RemoveDcOffsetSample(AppState& state, Sample& sample, sampletools::Range range = {});
void ReduceBitsSample(AppState& state, Sample& sample, int bits, sampletools::Range range = {});

// Detects the sample's pitch (the loop, or the whole) and sets the finetune
// that brings C-3 nearest to a note, as one step; the status line gives the
// pitch and the cents. Nothing when no pitch is found.
std::optional<sampletools::Tuning> TuneSample(AppState& state, Sample& sample);
// The tuning in words: "Pitch 261.9 Hz at C-3: C-4 +2 cents; finetune 0
// leaves +2 cents".
std::string TuningText(const sampletools::Tuning& tuning);

// Drawing by hand: the line from (from, fromValue) to (to, toValue). The
// first segment of a stroke (`newStep`) starts an undoable step that keeps
// the frames as they were; the later ones join it.
void DrawSampleStroke(AppState& state, Sample& sample, uint32_t from, int16_t fromValue, uint32_t to, int16_t toValue,
                      bool newStep);

// The options of a render that sounds as the player plays: its sound mode,
// mixer settings, muted and soloed channels.
bounce::Options PlayerRenderOptions(const AppState& state);

// "Render to sample": the passage rendered as the player plays it (its
// sound mode, mixer settings and muted channels) into instrument
// `instrumentIndex` (zero-based), at the rate at which the import's note
// plays it at its recorded pitch, as one step. The status line says when it
// was shortened to what a sample holds. False, with the reason in the status
// line, when nothing was rendered.
bool RenderIntoInstrument(AppState& state, const bounce::Passage& passage, int instrumentIndex);
// The first instrument slot without a sample (zero-based), or -1.
int FirstEmptyInstrument(const AppState& state);

// Sets the sample's loop points, kept to what a MOD file stores
// (sampletools::StorableLoop), as an edit like EditSampleProperties. A
// length padded to whole words is said in the status line.
void SetSampleLoop(AppState& state, Sample& sample, uint32_t start, uint32_t end, bool newStep);

// Changes the sample's properties (name, volume, finetune, loop) through
// change(sample) as one edit. With `newStep` it is an undoable step of its
// own; without, it joins the step before it (the later frames of one drag),
// but only while that step is this sample's and nothing has changed the song
// since (an undo in the middle of the drag, another instrument chosen by a
// program change): otherwise it is a step of its own after all.
template <class Change>
void EditSampleProperties(AppState& state, Sample& sample, const char* what, bool newStep, Change&& change) {
    const int instrument = InstrumentHoldingSample(state, sample);
    UndoHistory& history = state.doc.history;
    const bool joins = !newStep && !history.undo.empty() && history.undo.back().sample &&
                       history.undo.back().sample->instrument == instrument &&
                       history.sampleRevision == state.doc.revision;
    if (joins || instrument < 0) {
        EditSong(state, what, [&] { change(sample); });
    } else {
        SampleUndo undo{instrument, SampleWithoutFrames(sample), false};
        EditSong(state, what, [&](UndoTransaction& step) {
            change(sample);
            step.sample = std::move(undo);
        });
    }
    history.sampleRevision = state.doc.revision;
}
