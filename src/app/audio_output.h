#pragma once
// The audio output as the user chose it (Settings > Audio, or --audio for
// one run), opened, kept open and followed by the engine: a change applies
// at once and the song plays on where it was; an engine always renders at
// the rate the output plays.

#include <string>

#include "app/app_state.h"
#include "audio/audio_config.h"

// The preferences' audio output, with the sound system given for this run
// in its place.
AudioConfig ChosenAudioConfig(const AppState& state);

// Opens the output as chosen (closing what was open): the engine follows
// its rate, keeping the song's place, and the MIDI input takes its JACK
// port when it is a JACK client. Returns what the user should know (a
// fallback), or nothing.
std::string OpenAudioOutput(AppState& state);

// The frame loop, now and then: an output that went away or came back
// (AudioBackend::Poll), the engine following. True when the output changed;
// the status line then has the news.
bool KeepAudioOutput(AppState& state, double now);

// Builds the engine again at the output's rate when it plays at another one.
void FollowOutputRate(AppState& state);
