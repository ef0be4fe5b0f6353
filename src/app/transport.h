#pragma once
// Playing and stopping, as the transport keys (F5 to F8, Space) and the
// top strip's buttons do it. Each acts on the engine through
// ControlEngine and on the audio output's pause flag. Without a running audio
// output the position still moves as asked, and the status line says that
// nothing can be heard.

#include "app/app_state.h"

// The status line's words when something should play and no audio output runs.
inline constexpr const char* kNoAudioOutputMessage =
    "No audio output: nothing can be heard. Choose a device in Edit > Settings.";

// The song is playing: an audio output runs and is not paused.
bool IsPlaying(const AppState& state);

// F5: the song from its start.
void PlaySong(AppState& state);
// F6: the current pattern from its first row, looped.
void PlayPattern(AppState& state);
// F7: from the cursor's row of the current pattern on, through the order
// list (a pattern the order list never plays loops instead).
void PlayFromCursor(AppState& state);
// F8: stops, and every voice falls silent at once.
void StopPlayback(AppState& state);
// Space: pauses, or plays on from where the song is.
void TogglePlayback(AppState& state);
// Loops the pattern playing (on) or lets the song go on through the order
// list (off).
void SetPatternLoop(AppState& state, bool on);
bool PatternLoopOn(const AppState& state);

// The order position that plays the current pattern: the engine's own when
// it is there, else the first one; -1 when no order plays it.
int OrderOfCurrentPattern(const AppState& state);
