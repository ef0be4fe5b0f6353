#pragma once
// A small oscilloscope of one channel: the frames its voice plays from where
// it has reached, read from the song's sample (the main thread is the only
// one that changes it, so no lock) at the position the engine's snapshot
// gives. Drawn only while the song plays, so a still picture costs nothing.

#include <imgui.h>

#include "app/app_state.h"
#include "engine/replay_engine.h"

// How many of the sample's frames a scope shows, from the voice's position.
inline constexpr int kScopeFrames = 384;

// The scope over the rectangle [min, max] (on a meter's ground), dimmed for
// a muted channel. Nothing is drawn for a silent voice.
void DrawChannelScope(const AppState& state, const VoicePosition& voice, ImVec2 min, ImVec2 max, bool muted);
