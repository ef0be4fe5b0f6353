#include "app/audio_output.h"

#include "audio/midi_input.h"

AudioConfig ChosenAudioConfig(const AppState& state) {
    AudioConfig config = state.prefs.audio;
    if (state.prefs.audioSystemThisRun) config.system = *state.prefs.audioSystemThisRun;
    return config;
}

void FollowOutputRate(AppState& state) {
    AudioBackend* audio = state.audio;
    if (audio == nullptr || !audio->running || !state.engine) return;
    if (state.engine->SampleRate() != audio->OutputRate() || audio->engine != state.engine.get()) {
        RecreateEngineKeepingPlace(state);
    }
}

namespace {

// The wish may make the output a JACK client: JACK is chosen, or the
// automatic choice (which takes a JACK server when there is no other) while
// a JACK server runs.
bool MayBecomeJackClient(AudioSystem system) {
    return system == AudioSystem::kJack || (system == AudioSystem::kAutomatic && midi::JackServerThere());
}

// The MIDI input listens on the audio output's JACK port while there is one,
// while a wish not answered yet may make one, and while JACK is chosen but
// gone (so that its own port does not take the client's name before the
// output opens or is back).
void ShareJackMidi(AppState& state) {
    AudioBackend* audio = state.audio;
    if (state.midi == nullptr || audio == nullptr) return;
    const AudioSystem chosen = audio->Config().system;
    const bool jack = audio->JackMidi() != nullptr || (audio->AnswerPending() && MayBecomeJackClient(chosen)) ||
                      (!audio->running && chosen == AudioSystem::kJack);
    state.midi->UseJackAudioPort(jack ? audio->JackMidiQueue() : nullptr);
}

}  // namespace

void ShareJackClientName(AudioBackend& audio, midi::Input& midi) {
    audio.ShareJackName([&midi](bool outputTakesName) {
        // A MIDI thread a hung JACK server keeps is not waited for long: the
        // output's own try waits on the same server.
        midi.LeaveJackToOutput(outputTakesName, kNotAnsweringSeconds);
    });
}

std::string OpenAudioOutput(AppState& state) {
    AudioBackend* audio = state.audio;
    if (audio == nullptr) return {};
    audio->Open(ChosenAudioConfig(state));
    ShareJackMidi(state);
    return audio->NotAnswering() ? audio->Message() : std::string();
}

OutputNews KeepAudioOutput(AppState& state) {
    AudioBackend* audio = state.audio;
    if (audio == nullptr) return OutputNews::kNone;
    const OutputNews news = audio->Poll();
    switch (news) {
        case OutputNews::kNone: break;
        case OutputNews::kNotAnswering: state.statusMessage = audio->Message(); break;
        case OutputNews::kAnswer:
            FollowOutputRate(state);
            ShareJackMidi(state);
            if (const std::string message = audio->Message(); !message.empty()) state.statusMessage = message;
            break;
        case OutputNews::kChange:
            FollowOutputRate(state);
            ShareJackMidi(state);
            state.statusMessage = audio->running && audio->Message().empty()
                                      ? "Audio output: " + std::string(AudioSystemLabel(audio->ActiveSystem())) +
                                            " at " + std::to_string(audio->OutputRate()) + " Hz."
                                      : audio->Message();
            break;
    }
    return news;
}
