#pragma once
// Playing and stopping, as the transport keys (F5 to F8, Space) and the
// top strip's buttons do it. Each acts on the engine through
// ControlEngine and on the audio output's pause flag. Without a running audio
// output the position still moves as asked, and the status line says that
// nothing can be heard. While Orvane follows JACK's transport
// (jack_transport.h) they move the transport instead, and the song follows
// it: F5 to the song's start, F6 to the current pattern's first row and F7
// to the cursor's row where the song plays them (without a loop: the
// transport's time runs straight on), each rolling; Space stops or rolls it;
// F8 stops it.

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
// list once it ends (off), without a restart.
void SetPatternLoop(AppState& state, bool on);
bool PatternLoopOn(const AppState& state);

// Live control: none of it changes the song (no undo step, nothing unsaved,
// nothing saved); each says what it did in the status line.
//
// Cues order step `step`: when the pattern playing ends (its last row, or
// a break or jump in it) the song goes on from the step's first row, on the
// frame the next row starts. On the step already cued, takes the cue back.
void QueueStep(AppState& state, int step);
// The step cued, or -1.
int CuedStep(const AppState& state);
// Called each frame: when the step whose cue the status line tells of has
// started (or the cue went otherwise), the line no longer says it is cued.
void FollowCuedStep(AppState& state);
// Goes to order step `step` at once (at the next row, the output playing
// on); a cue is taken back.
void JumpToStep(AppState& state, int step);
// The pattern loop on / off (SetPatternLoop).
void TogglePatternLoop(AppState& state);
// Mutes or unmutes, solos or unsolos one channel (zero-based); a channel the
// song does not have is said so.
void ToggleChannelMute(AppState& state, int channel);
void ToggleChannelSolo(AppState& state, int channel);
// Every channel heard again: no mute, no solo.
void UnmuteAll(AppState& state);

// The order position that plays the current pattern: the engine's own when
// it is there, else the first one; -1 when no order plays it.
int OrderOfCurrentPattern(const AppState& state);
