#pragma once
// Destructive whole-sample tools of the sample editor. Not undoable. Each
// changes the sample under the song lock, sets dirty and bumps
// sampleDataVersion when it changes anything.

#include <cstdint>

#include "app/app_state.h"

constexpr int16_t kTrimSilenceThreshold = 128;

void NormalizeSample(AppState& state, Sample& sample);
void ReverseSample(AppState& state, Sample& sample);
void TrimSilenceSample(AppState& state, Sample& sample, int16_t threshold);
void AmplifySample(AppState& state, Sample& sample, float percent);
void FadeSample(AppState& state, Sample& sample, bool fadeIn, float percent);
