/*
 * Turns the piano keys into the frame's note events and drives the engine's preview voice from
 * them. TakeFrameKeys starts each frame's notes::NoteInput. An editor then calls Start for each
 * note that went down, and StopReleased every frame; StopReleased ends the preview once the key in
 * PianoPreview::key is no longer held. Stop ends the preview at once. PianoPreview is the only
 * state these calls share.
 */
#include "ui/widgets/piano_preview.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "app/edit_song.h"
#include "audio/audio_backend.h"

namespace pianopreview {

int KeyNote(int semitone, int octave, int highest) {
    // The sum is worked in long long so that an extreme octave cannot overflow int. The clamp's
    // upper bound is max(highest, kLowestNote), so a `highest` below the lowest note still gives
    // the lowest note rather than an empty range.
    const long long note = static_cast<long long>(octave) * kNotesPerOctave + semitone + kLowestNote;
    return static_cast<int>(std::clamp<long long>(note, kLowestNote, std::max(highest, kLowestNote)));
}

void TakeFrameKeys(notes::NoteInput& notes, const piano::KeyInput& keys, int octave) {
    notes.StartFrame();
    for (const piano::KeyEvent& event : keys.events) {
        notes.Push(notes::NoteEvent{notes::Source::Keys, event.semitone, KeyNote(event.semitone, octave, INT_MAX),
                                    notes::kNoVelocity, event.down});
    }
}

void Start(AppState& state, PianoPreview& preview, const Sample& sample, int note, int channel, int key,
           bool stopOnRelease) {
    if (!state.engine) return;
    // A MIDI note the audio output already started at its own frame plays on.
    const bool sounded = key >= notes::kMidiKeyBase && state.audio != nullptr &&
                         state.audio->TakeSoundedMidiNote(key - notes::kMidiKeyBase);
    // Only a key that the audio output has not already sounded reaches the engine, so one MIDI
    // note never starts the voice twice.
    if (!sounded) {
        ControlEngine(state, [&](TrackerEngine& engine) {
            engine.PreviewNote(&sample, static_cast<uint8_t>(note), sample.finetune, sample.volume, channel);
        });
    }
    // The key is stored even when the engine call was skipped, so its release still ends the
    // voice.
    preview.key = key;
    preview.stopOnRelease = stopOnRelease;
}

void StopReleased(AppState& state, const notes::NoteInput& notes, PianoPreview& preview) {
    if (preview.key < 0 || notes.Held(preview.key)) return;
    const bool stop = preview.stopOnRelease;
    // The key is cleared first, so a second call in the same frame returns at the first check and
    // stops nothing.
    preview.key = -1;
    if (stop) ControlEngine(state, [](TrackerEngine& engine) { engine.StopPreview(); });
}

void Stop(AppState& state, PianoPreview& preview) {
    preview.key = -1;
    ControlEngine(state, [](TrackerEngine& engine) { engine.StopPreview(); });
}

}  // namespace pianopreview
