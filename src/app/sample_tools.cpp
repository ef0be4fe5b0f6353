#include "app/sample_tools.h"

#include <optional>
#include <utility>

#include "app/edit_song.h"

namespace {

// A tool's result as an edit of the song. The sample's old frames end up
// in `result` and are freed here, after the lock is released.
void ApplyTool(AppState& state, Sample& sample, const char* what, std::optional<sampletools::Result> result) {
    if (!result) return;
    EditSong(state, what, [&] { sampletools::Apply(sample, *result); });
}

}  // namespace

void NormalizeSample(AppState& state, Sample& sample) {
    ApplyTool(state, sample, "Normalize", sampletools::Normalize(sample));
}

void ReverseSample(AppState& state, Sample& sample) {
    ApplyTool(state, sample, "Reverse", sampletools::Reverse(sample));
}

void TrimSilenceSample(AppState& state, Sample& sample, int16_t threshold) {
    ApplyTool(state, sample, "Trim silence", sampletools::TrimSilence(sample, threshold));
}

void AmplifySample(AppState& state, Sample& sample, float percent) {
    ApplyTool(state, sample, "Amplify", sampletools::Amplify(sample, percent));
}

void FadeSample(AppState& state, Sample& sample, bool fadeIn, float percent) {
    ApplyTool(state, sample, fadeIn ? "Fade in" : "Fade out", sampletools::Fade(sample, fadeIn, percent));
}
