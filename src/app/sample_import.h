#pragma once
// Putting loaded WAV files into instruments: the one way a WAV becomes an
// instrument's sample ("Load sample..." and files dropped on the window).

#include <string>
#include <vector>

#include "app/app_state.h"

// Replaces (or adds) the first sample of instrument `instrumentIndex`
// (zero-based) as an undoable edit of the song (EditSong). An index outside
// the instrument list changes nothing.
void InstallSampleIntoInstrument(AppState& state, int instrumentIndex, Sample sample);

// Imports dropped files: the .wav ones go into consecutive instruments from the
// selected one; one summary message reports the result.
void ProcessDroppedWavFiles(AppState& state, const std::vector<std::string>& paths);
