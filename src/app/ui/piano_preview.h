#pragma once
// The preview voice as the piano keys play it, shared by the pattern
// editor's note entry and the sample editor: the notes the keys that went
// down play, the key that sounds the preview, and the end of the preview
// once that key is let go. Both editors read the same piano keys
// (UiState::pianoKeys, by their place on the keyboard), so every layout
// plays the same notes in both.

#include "platform/piano_input.h"
#include "song/song.h"

struct AppState;

// The key whose note the preview voice plays; UiState holds the one the
// whole interface shares.
struct PianoPreview {
    int key = -1;               // piano key (0..piano::kKeyCount-1), -1 for none
    bool stopOnRelease = true;  // letting go of the key ends the preview
};

namespace pianopreview {

// The note a piano key plays with the bottom row at `octave`: one-based,
// kept between the lowest note and `highest`.
int KeyNote(int semitone, int octave, int highest);

// Calls play(semitone) for each piano key that went down this frame, in the
// order they went down.
template <class Play>
void ForEachKeyDown(const piano::KeyInput& keys, Play&& play) {
    for (const piano::KeyEvent& event : keys.events) {
        if (event.down) play(event.semitone);
    }
}

// Plays `sample` at `note` through the preview voice, heard where `channel`
// is (-1: in the middle), and remembers `key` (-1: none, a button) as the
// one that sounds it. Without an engine nothing plays.
void Start(AppState& state, PianoPreview& preview, const Sample& sample, int note, int channel, int key,
           bool stopOnRelease);

// Ends the preview once the key that started it is up (when it stops on
// release), wherever the keyboard is by then. Each editor calls it every
// frame; a second call in a frame does nothing.
void StopReleased(AppState& state, const piano::KeyInput& keys, PianoPreview& preview);

// Ends the preview now (Escape, Stop) and forgets its key.
void Stop(AppState& state, PianoPreview& preview);

}  // namespace pianopreview
