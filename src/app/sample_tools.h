#pragma once
// The sample tools as edits of the song (sampletools in song/sample_tools.h
// computes them): each puts its result into the sample through EditSong, so
// under the song lock, marking the song unsaved. A tool that leaves the sample
// as it is changes nothing. Not undoable.

#include <cstdint>

#include "app/app_state.h"
#include "song/sample_tools.h"

void NormalizeSample(AppState& state, Sample& sample);
void ReverseSample(AppState& state, Sample& sample);
void TrimSilenceSample(AppState& state, Sample& sample, int16_t threshold);
void AmplifySample(AppState& state, Sample& sample, float percent);
void FadeSample(AppState& state, Sample& sample, bool fadeIn, float percent);
