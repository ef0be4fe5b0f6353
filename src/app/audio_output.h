#pragma once
// The audio output as the user chose it (Settings > Audio, or --audio for
// one run), opened, kept open and followed by the engine: a change applies
// as soon as the output's own thread has made it and the song plays on where
// it was; an engine always renders at the rate the output plays.
//
// Nothing here waits for the output: a wish is posted (OpenAudioOutput) and
// its answer, like every later change of the output, is taken in by the
// frame loop (KeepAudioOutput).

#include <string>

#include "app/app_state.h"
#include "audio/audio_backend.h"
#include "audio/audio_config.h"

// The preferences' audio output, with the sound system given for this run
// in its place.
AudioConfig ChosenAudioConfig(const AppState& state);

// Asks for the output as chosen (closing what was open); the MIDI input
// listens on the output's JACK port when the output is to be a JACK client.
// Returns
// what the user should know now: that the output is not answering (the
// wish waits until it does), or nothing.
std::string OpenAudioOutput(AppState& state);

// The frame loop, now and then: takes in what the output did
// (AudioBackend::Poll); when it opened, closed or changed, the engine
// follows its rate and the MIDI input its JACK port. The status line gets
// the news: a requested output's problem (a fallback, no output), an output
// that went away or came back, one that is not answering.
OutputNews KeepAudioOutput(AppState& state);

// The audio output and the MIDI input share the JACK client name
// ("orvane"): before the output's thread opens a JACK client the MIDI input
// lets go of its own JACK port, and it may listen there again once the
// output holds none. Before the first wish; the MIDI input must outlive the
// output's thread.
void ShareJackClientName(AudioBackend& audio, midi::Input& midi);

// Builds the engine again at the output's rate when it plays at another one.
void FollowOutputRate(AppState& state);
