/*
 * Sample editing tools, each run as an undoable song edit that reports on the status line. Most
 * tools ask sampletools or resample for a Result and build their message before anything changes,
 * because the message needs the sample's old size and range. They then pass the Result to
 * ApplySampleEdit, which applies it through EditSong and, when an instrument holds the sample,
 * keeps the old frames in a SampleUndo. Loop and finetune changes go through EditSampleProperties
 * instead. DrawSampleStroke joins the segments of one stroke into a single undo step by tracking
 * history.sampleRevision.
 */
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

// Samples are matched by address, and only against each instrument's first sample. A copy of a
// sample, or any later sample of an instrument, gives -1, as does a document without a song.
int InstrumentHoldingSample(const AppState& state, const Sample& sample) {
    if (!state.doc.song) return -1;
    const std::vector<Instrument>& instruments = state.doc.song->instruments;
    for (size_t i = 0; i < instruments.size(); ++i) {
        if (!instruments[i].samples.empty() && &instruments[i].samples[0] == &sample) return static_cast<int>(i);
    }
    return -1;
}

// Every field but the frames: the base of an undo record whose frames are filled in separately, by
// a swap or by a copy.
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
bool ApplySampleEdit(AppState& state, Sample& sample, const char* what, std::optional<sampletools::Result> result,
                     const std::string& done) {
    // No result means the tool changes nothing: there is no edit and no message here, and the
    // caller learns of it from the false return.
    if (!result) return false;
    // The loop moved with the frames stays on whole words.
    if (sample.loopEnabled) {
        const sampletools::LoopPoints loop =
            sampletools::StorableLoop(result->loopStart, result->loopEnd, result->data.size());
        result->loopStart = loop.start;
        result->loopEnd = loop.end;
    }
    // When a tool both has news and removed the loop, one notice carries both, with the tool's own
    // text first.
    const std::string loopGone = result->loopRemoved ? std::string(what) + " removed the loop: looping is off." : "";
    if (!done.empty()) {
        ShowNotice(state, loopGone.empty() ? done : done + " " + loopGone);
    } else if (!loopGone.empty()) {
        ShowNotice(state, loopGone);
    }
    const int instrument = InstrumentHoldingSample(state, sample);
    // A sample outside the song still changes through EditSong, but without a SampleUndo record.
    if (instrument < 0) {
        EditSong(state, what, [&] { sampletools::Apply(sample, *result); });
        return true;
    }
    SampleUndo undo{instrument, SampleWithoutFrames(sample), true};
    EditSong(state, what, [&](UndoTransaction& step) {
        sampletools::Apply(sample, *result);
        // Per the note above, the old frames sit in result->data after Apply; the swap moves them
        // into the undo record without copying them.
        undo.sample.data.swap(result->data);
        step.sample = std::move(undo);
    });
    // A tool that moved frames records its map together with the instrument and the document
    // revision as it stands after this edit.
    if (result->map.Moves()) state.doc.sampleFramesMoved = {instrument, state.doc.revision, result->map};
    return true;
}

namespace {

using sampletools::Range;

std::string Number(uint64_t n) { return std::to_string(n); }

// Text with printf's formatting, for figures with decimals.
template <class... Args>
std::string Format(const char* format, Args... args) {
    // Text longer than 199 characters is cut off.
    char text[200];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// Frames [start, end) in words, with how many: "frames 100-2000 (1900
// frames)", the end excluded as the editor shows a selection.
std::string FramesText(uint32_t start, uint32_t end) {
    // An end at or before the start counts as 0 frames.
    return "frames " + Number(start) + "-" + Number(end) + " (" + Number(end > start ? end - start : 0) + " frames)";
}

// The part of the sample a tool acts on, in words: "the whole sample" or
// "the selection (frames 100-2000)".
std::string PartOf(const Sample& sample, Range range) {
    range = sampletools::ClampRange(range, sample.data.size());
    // After clamping to the sample's length, an empty selection or one covering every frame reads
    // as the whole sample.
    if (range.Empty() || range.Length() == sample.data.size()) return "the whole sample";
    return "the selection (frames " + Number(range.start) + "-" + Number(range.end) + ")";
}

// The range a tool acts on: the selection, or the whole sample.
Range ActedOn(const Sample& sample, Range range) {
    range = sampletools::ClampRange(range, sample.data.size());
    // An empty selection, after clamping, becomes all frames: {0, 0} on a 5000-frame sample acts
    // on frames 0-5000.
    if (range.Empty()) range = Range{0, static_cast<uint32_t>(sample.data.size())};
    return range;
}

int PeakOf(const Sample& sample, Range range) {
    int peak = 0;
    // std::abs works on the widened int, so -32768 counts as 32768, one above the positive
    // maximum.
    for (uint32_t i = range.start; i < range.end; ++i) peak = std::max(peak, std::abs(int{sample.data[i]}));
    return peak;
}

// Callers pass only positive gains, since log10 of 0 or less has no finite value.
double Decibels(double gain) { return 20.0 * std::log10(gain); }

// The result of a tool said on the status line as news; a tool that would
// change nothing says so.
void ApplyAndSay(AppState& state, Sample& sample, const char* what, std::optional<sampletools::Result> result,
                 const std::string& done, const std::string& unchanged) {
    // No result means the tool would change nothing; `unchanged` then says why, after the tool's
    // name.
    if (!result) {
        ShowNotice(state, std::string(what) + ": " + unchanged);
        return;
    }
    ApplySampleEdit(state, sample, what, std::move(result), done);
}

std::string NothingChanged(const Sample& sample, Range range) {
    return "nothing changed in " + PartOf(sample, range) + ".";
}

}  // namespace

void NormalizeSample(AppState& state, Sample& sample, Range range) {
    const int peak = PeakOf(sample, ActedOn(sample, range));
    const std::string part = PartOf(sample, range);
    // The peak as a share of 32767, and the gain that brings it to full scale. A peak of 16384
    // reads as 50%, with a gain of 20 * log10(32767 / 16384), about +6.0 dB.
    const double percent = 100.0 * peak / 32767.0;
    const double gain = peak > 0 ? Decibels(32767.0 / peak) : 0.0;
    // (A peak of -32768 comes down by a step: less than a tenth of a dB.)
    const std::string by = std::abs(gain) < 0.05 ? std::string("less than 0.1 dB") : Format("%+.1f dB", gain);
    const std::string done =
        Format("Normalized %s by %s (its peak from %.0f%% to 100%%).", part.c_str(), by.c_str(), percent);
    const std::string unchanged =
        peak == 0 ? "only silence in " + part + "." : "the peak of " + part + " is at 100% already.";
    ApplyAndSay(state, sample, "Normalize", sampletools::Normalize(sample, range), done, unchanged);
}

void ReverseSample(AppState& state, Sample& sample, Range range) {
    const Range acted = ActedOn(sample, range);
    // A range covering every frame is reported as the whole sample with its length; anything
    // shorter names its frames.
    const std::string done = acted.Length() == sample.data.size()
                                 ? "Reversed the whole sample (" + Number(acted.Length()) + " frames)."
                                 : "Reversed the selection, " + FramesText(acted.start, acted.end) + ".";
    ApplyAndSay(state, sample, "Reverse", sampletools::Reverse(sample, range), done, NothingChanged(sample, range));
}

void TrimSilenceSample(AppState& state, Sample& sample, int16_t threshold) {
    std::optional<sampletools::Result> result = sampletools::TrimSilence(sample, threshold);
    std::string done;
    if (result) {
        // Worked out before Apply, while sample.data still has its old length. With 10000 frames,
        // 300 dropped at the start and 9000 kept, 700 were dropped at the end.
        const size_t before = result->map.dropped;
        const size_t after = sample.data.size() - before - result->data.size();
        done = "Trimmed silence: " + Number(before) + " frames from the start, " + Number(after) + " from the end; " +
               Number(result->data.size()) + " frames left.";
    }
    ApplyAndSay(state, sample, "Trim silence", std::move(result), done, "no silence at either end.");
}

void AmplifySample(AppState& state, Sample& sample, float percent, Range range) {
    const Range acted = ActedOn(sample, range);
    const double gain = percent / 100.0;
    size_t clipped = 0;
    // Counts the frames whose scaled, rounded value falls outside -32768..32767. At 200%, a frame
    // of 20000 gives 40000 and counts.
    for (uint32_t i = acted.start; i < acted.end; ++i) {
        const double v = std::round(sample.data[i] * gain);
        if (v > 32767.0 || v < -32768.0) ++clipped;
    }
    std::string done = Format("Amplified %s by %.0f%% (%+.1f dB)", PartOf(sample, range).c_str(),
                              static_cast<double>(percent), gain > 0.0 ? Decibels(gain) : 0.0);
    done += clipped > 0 ? "; " + Number(clipped) + " frames clipped." : ".";
    ApplyAndSay(state, sample, "Amplify", sampletools::Amplify(sample, percent, range), done,
                NothingChanged(sample, range));
}

void FadeSample(AppState& state, Sample& sample, bool fadeIn, float percent, Range range) {
    // The fade length is taken from the acted range through FadeLength, with the same percent the
    // fade itself gets.
    const size_t frames = sampletools::FadeLength(ActedOn(sample, range).Length(), percent);
    const std::string done = std::string(fadeIn ? "Faded in the first " : "Faded out the last ") + Number(frames) +
                             " frames of " + PartOf(sample, range) + ".";
    ApplyAndSay(state, sample, fadeIn ? "Fade in" : "Fade out", sampletools::Fade(sample, fadeIn, percent, range), done,
                NothingChanged(sample, range));
}

void SilenceSampleRange(AppState& state, Sample& sample, Range range) {
    const Range acted = sampletools::ClampRange(range, sample.data.size());
    // Silence has no "nothing changed" message: with no result, ApplySampleEdit returns false and
    // the status line stays as it was.
    ApplySampleEdit(state, sample, "Silence", sampletools::Silence(sample, range),
                    "Silenced " + FramesText(acted.start, acted.end) + ".");
}

void CropSampleToRange(AppState& state, Sample& sample, Range range) {
    const Range kept = sampletools::ClampRange(range, sample.data.size());
    std::optional<sampletools::Result> result = sampletools::Crop(sample, range);
    std::string done;
    if (result) {
        // Uses the old length of sample.data, since this text is built before the crop is applied.
        done = "Cropped to frames " + Number(kept.start) + "-" + Number(kept.end) + ": " + Number(result->data.size()) +
               " frames left of " + Number(sample.data.size()) + ".";
    }
    ApplySampleEdit(state, sample, "Crop", std::move(result), done);
}

void CutSampleRange(AppState& state, Sample& sample, Range range, std::vector<int16_t>& clipboard) {
    std::optional<sampletools::Result> result = sampletools::Cut(sample, range);
    if (!result) return;
    // Copied before the cut is applied, while the frames are still in the sample. A cut that
    // yields nothing leaves the clipboard as it was.
    clipboard = sampletools::Copy(sample, range);
    const Range cut = sampletools::ClampRange(range, sample.data.size());
    const std::string done =
        "Cut " + FramesText(cut.start, cut.end) + "; " + Number(result->data.size()) + " frames left.";
    ApplySampleEdit(state, sample, "Cut", std::move(result), done);
}

bool PasteIntoSample(AppState& state, Sample& sample, Range selection, uint32_t at, const std::vector<int16_t>& clip) {
    if (clip.empty()) return false;
    // The length check comes first, so an over-long paste leaves the sample untouched and explains
    // itself on the status line.
    if (sampletools::PastedLength(sample, selection, clip.size()) > kMaxSampleFrames) {
        state.statusMessage = "Paste refused: the sample would be longer than " + std::to_string(kMaxSampleFrames) +
                              " frames, the most a MOD file holds.";
        return false;
    }
    const Range replaced = sampletools::ClampRange(selection, sample.data.size());
    std::optional<sampletools::Result> result = sampletools::Paste(sample, selection, at, clip);
    std::string done;
    if (result) {
        done = "Pasted " + Number(clip.size()) + " frames " +
               (replaced.Empty() ? "at frame " + Number(std::min<size_t>(at, sample.data.size()))
                                 : "over " + FramesText(replaced.start, replaced.end)) +
               "; the sample is " + Number(result->data.size()) + " frames long.";
    }
    return ApplySampleEdit(state, sample, "Paste", std::move(result), done);
}

void SetSampleLoop(AppState& state, Sample& sample, uint32_t start, uint32_t end, bool newStep) {
    const sampletools::LoopPoints loop = sampletools::StorableLoop(start, end, sample.data.size());
    // Warns only when the storable loop came out longer than the one asked for; a request whose
    // end is at or before its start counts as length 0.
    if (loop.end - loop.start > (end > start ? end - start : 0)) {
        state.statusMessage = "Loop length " + std::to_string(loop.end - loop.start) +
                              " frames: a MOD file keeps loops in whole words of two frames.";
        state.statusNotice = state.statusMessage;
    }
    // Only the loop points are compared, so this return keeps whatever looping state the sample
    // has, and the warning above may still have been shown.
    if (loop.start == sample.loopStart && loop.end == sample.loopEnd) return;
    EditSampleProperties(state, sample, "Sample loop", newStep, [&](Sample& s) {
        s.loopStart = loop.start;
        s.loopEnd = loop.end;
    });
}

double SampleToolRate(const AppState& state) { return soundimport::TargetRate(state.prefs.importChoices.at); }

uint32_t SnappedPoint(const AppState& state, const Sample& sample, uint32_t frame, bool wholeWords) {
    // With zero snapping off in the preferences, the frame is used as it is.
    if (!state.prefs.sampleZeroSnap) return frame;
    return sampletools::NearestZeroCrossing(sample.data, frame, wholeWords);
}

namespace {

// Sets loop points (already storable) and switches looping on, as one step.
void SetLoopOn(AppState& state, Sample& sample, const char* what, sampletools::LoopPoints loop) {
    // When looping is already on at these points there is no edit, so no empty undo step is made.
    if (sample.loopEnabled && loop.start == sample.loopStart && loop.end == sample.loopEnd) return;
    EditSampleProperties(state, sample, what, true, [&](Sample& s) {
        s.loopEnabled = true;
        s.loopStart = loop.start;
        s.loopEnd = loop.end;
    });
}

void Say(AppState& state, const std::string& text) { state.statusMessage = text; }

std::string FormatRatio(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ratio);
    return text;
}

}  // namespace

bool LoopFromSelection(AppState& state, Sample& sample, sampletools::Range range) {
    range = sampletools::ClampRange(range, sample.data.size());
    if (range.Empty()) {
        Say(state, "Loop from selection: select the frames to loop first.");
        return false;
    }
    const uint32_t start = SnappedPoint(state, sample, range.start, true);
    // The end is never snapped before the start, so the loop's length stays at 0 or more.
    const uint32_t end = std::max(SnappedPoint(state, sample, range.end, true), start);
    const sampletools::LoopPoints loop = sampletools::StorableLoop(start, end, sample.data.size());
    SetLoopOn(state, sample, "Loop from selection", loop);
    ShowNotice(state, "Loop set to " + FramesText(loop.start, loop.end) + ".");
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
    // Kept before SetLoopOn changes `sample`, so the notice can say what the loop was.
    const uint32_t wasStart = sample.loopStart;
    const uint32_t wasEnd = sample.loopEnd;
    SetLoopOn(state, sample, "Snap loop to zero", *loop);
    ShowNotice(state, "Snapped the loop to zero crossings: " + FramesText(loop->start, loop->end) + ", was " +
                          std::to_string(wasStart) + "-" + std::to_string(wasEnd) + ".");
}

uint32_t FramesOfMilliseconds(const AppState& state, double ms) {
    // The test !(ms > 0.0) also turns NaN away, and isfinite turns away infinity. At a tool rate
    // of 16000 Hz, 10 ms gives lround(160.0) = 160 frames; the count is capped at
    // kMaxSampleFrames.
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
    // The fade length and its message are taken before CrossfadeLoop runs, from the sample as it
    // is now.
    const uint32_t length = sampletools::CrossfadeLength(sample, frames);
    char done[120];
    std::snprintf(done, sizeof done, "Crossfaded the loop over %u frames (%.1f ms).", length,
                  1000.0 * length / SampleToolRate(state));
    std::optional<sampletools::Result> result = sampletools::CrossfadeLoop(sample, frames);
    if (!result) {
        ShowNotice(state, "Crossfade loop: nothing changed in the loop.");
        return;
    }
    ApplySampleEdit(state, sample, "Crossfade loop", std::move(result), done);
}

void ResampleSampleBy(AppState& state, Sample& sample, double ratio) {
    std::string error;
    std::optional<sampletools::Result> result = resample::ResampleSample(sample, ratio, error);
    if (!result) {
        // An error means the ratio was refused; no result with an empty error means the ratio
        // leaves the frames as they are.
        if (!error.empty()) {
            Say(state, "Resample: " + error);
        } else {
            ShowNotice(state, "Resample: x" + FormatRatio(ratio) + " leaves the sample as it is.");
        }
        return;
    }
    // The sound keeps its length in time: its frames now play at the rate
    // times the ratio for the same pitch.
    const double rate = SampleToolRate(state);
    char done[160];
    // Reports the tool rate and that rate times the ratio: at 16000 Hz, a ratio of 0.5 reads "from
    // 16000 Hz to 8000 Hz (x0.500)", followed by the old and new frame counts.
    std::snprintf(done, sizeof done, "Resampled from %.0f Hz to %.0f Hz (x%s): %zu frames to %zu.", rate, rate * ratio,
                  FormatRatio(ratio).c_str(), sample.data.size(), result->data.size());
    ApplySampleEdit(state, sample, "Resample", std::move(result), done);
}

void FilterSample(AppState& state, Sample& sample, sampletools::FilterKind kind, double cutoff, double cutoffHigh,
                  double resonance, sampletools::Range range) {
    const double rate = SampleToolRate(state);
    std::optional<sampletools::Result> result =
        sampletools::Filter(sample, kind, rate, cutoff, cutoffHigh, resonance, range);
    const char* what = kind == sampletools::FilterKind::kLowPass    ? "Low-pass"
                       : kind == sampletools::FilterKind::kHighPass ? "High-pass"
                                                                    : "Band-pass";
    // The parameter checks run only when the filter gave no result, so they explain a refusal.
    // Valid parameters that change nothing fall through to the "nothing changed" notice. At a tool
    // rate of 16000 Hz, the cutoff must lie strictly between 0 and 8000.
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
    char done[200];
    const std::string part = PartOf(sample, range);
    if (kind == sampletools::FilterKind::kBandPass) {
        std::snprintf(done, sizeof done, "Filtered %s: band-pass %.0f-%.0f Hz, Q %.2f.", part.c_str(), cutoff,
                      cutoffHigh, resonance);
    } else {
        std::snprintf(done, sizeof done, "Filtered %s: %s at %.0f Hz, Q %.2f.", part.c_str(),
                      kind == sampletools::FilterKind::kLowPass ? "low-pass" : "high-pass", cutoff, resonance);
    }
    if (!result) {
        ShowNotice(state, std::string(what) + ": nothing changed in " + part + ".");
        return;
    }
    ApplySampleEdit(state, sample, what, std::move(result), done);
}

void RemoveDcOffsetSample(AppState& state, Sample& sample, sampletools::Range range) {
    const sampletools::Range acted = ActedOn(sample, range);
    double sum = 0.0;
    // The mean is measured before the offset is removed, so the message can say how much came out;
    // an empty range gives 0 instead of a division by zero.
    for (uint32_t i = acted.start; i < acted.end; ++i) sum += sample.data[i];
    const double mean = acted.Empty() ? 0.0 : sum / acted.Length();
    const std::string part = PartOf(sample, range);
    std::optional<sampletools::Result> result = sampletools::RemoveDcOffset(sample, range);
    if (!result) {
        ShowNotice(state, "Remove DC offset: " + part + " has none.");
        return;
    }
    char done[160];
    // The offset is shown as a share of 32768: a mean of 328 reads +1.00%.
    std::snprintf(done, sizeof done, "Removed a DC offset of %+.0f (%+.2f%%) from %s.", mean, 100.0 * mean / 32768.0,
                  part.c_str());
    ApplySampleEdit(state, sample, "Remove DC offset", std::move(result), done);
}

void ReduceBitsSample(AppState& state, Sample& sample, int bits, sampletools::Range range) {
    const std::string part = PartOf(sample, range);
    std::optional<sampletools::Result> result = sampletools::ReduceBits(sample, bits, range);
    if (!result) {
        ShowNotice(state, "Reduce bits: " + part + " already fits in " + std::to_string(bits) + " bits.");
        return;
    }
    ApplySampleEdit(state, sample, "Reduce bits", std::move(result),
                    "Reduced " + part + " to " + std::to_string(bits) + (bits == 1 ? " bit." : " bits."));
}

std::string TuningText(const sampletools::Tuning& tuning) {
    // Note names as the editor writes them: MIDI 60 is C-4.
    const int note = tuning.midiNote - 11;
    // The name stays "?" when the note falls outside 1..kHighestNote.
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
    // Finetune is edited only when it differs, but the tuning is reported either way.
    if (sample.finetune != tuning.finetune) {
        EditSampleProperties(state, sample, "Tune", true,
                             [&](Sample& s) { s.finetune = static_cast<int8_t>(tuning.finetune); });
    }
    ShowNotice(state, TuningText(tuning) + ".");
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
    // The stroke's frames run from its lower end to its higher end, each capped at the sample's
    // last frame.
    const uint32_t first = std::min({from, to, static_cast<uint32_t>(sample.data.size() - 1)});
    const uint32_t last = std::min(std::max(from, to), static_cast<uint32_t>(sample.data.size() - 1));
    // Only the drawn frames change, in place: the frames stay where they are.
    auto draw = [&] {
        std::copy(line->data.begin() + first, line->data.begin() + last + 1, sample.data.begin() + first);
    };
    const int instrument = InstrumentHoldingSample(state, sample);
    // A segment joins the previous undo step only when all of these hold: it does not start a
    // stroke, that step is a sample step with frames for the same instrument, and no other edit
    // has come since (sampleRevision still equals the document revision).
    const bool joins = !newStep && !history.undo.empty() && history.undo.back().sample &&
                       history.undo.back().sample->instrument == instrument && history.undo.back().sample->withData &&
                       history.sampleRevision == state.doc.revision;
    if (joins || instrument < 0) {
        EditSong(state, "Draw", draw);
    } else {
        SampleUndo undo{instrument, SampleWithoutFrames(sample), true};
        // The undo record keeps a full copy of the frames before drawing, since drawing overwrites
        // them in place.
        undo.sample.data = sample.data;
        EditSong(state, "Draw", [&](UndoTransaction& step) {
            draw();
            step.sample = std::move(undo);
        });
    }
    // Records the revision after this segment, so the stroke's next segment can join it.
    history.sampleRevision = state.doc.revision;
}

int FirstEmptyInstrument(const AppState& state) {
    if (!state.doc.song) return -1;
    const Song& song = *state.doc.song;
    for (size_t i = 0; i < song.instruments.size(); ++i) {
        // Slots are zero-based; the result is -1 when every slot has a sample or when there is no
        // song.
        if (SlotSample(song, i) == nullptr) return static_cast<int>(i);
    }
    return -1;
}

bounce::Options PlayerRenderOptions(const AppState& state) {
    bounce::Options options;
    // The mixer settings and channel flags are copied now and captured by value, so the render
    // follows the player as it was when these options were made. Without an engine, no channel
    // flags are set.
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
    // Taken before the sample is moved into the instrument.
    const size_t frames = sample->data.size();
    InstallSampleIntoInstrument(state, instrumentIndex, std::move(*sample), "Render to sample");
    // The message counts instruments from 1, while slots are counted from 0.
    std::string text = "Rendered into instrument " + std::to_string(instrumentIndex + 1) + " (" +
                       std::to_string(frames) + " frames, plays at its pitch at " +
                       soundimport::PitchName(state.prefs.importChoices.at) + ")";
    if (shortened)
        text += "; shortened to " + std::to_string(kMaxSampleFrames) + " frames, the most a MOD sample holds";
    // Shortened or not, the render is done: news.
    ShowNotice(state, text + ".");
    return true;
}
