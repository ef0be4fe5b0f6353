#pragma once
// The preview voice as the played notes sound it, shared by the pattern
// editor's note entry and the sample editor: the notes of the frame's note
// events (UiState::notes: the piano keys, by their place on the keyboard,
// and MIDI), the key that sounds the preview, and the end of the preview
// once that key is let go. Both editors read the same events, so every
// layout and a MIDI keyboard play the same notes in both.

#include "app/note_events.h"
#include "platform/piano_input.h"
#include "song/song.h"

struct AppState;

// The key whose note the preview voice plays; UiState holds the one the
// whole interface shares.
struct PianoPreview {
    int key = -1;               // the key's id (notes::NoteEvent::key), -1 for none
    bool stopOnRelease = true;  // letting go of the key ends the preview
};

namespace pianopreview {

// The note a piano key plays with the bottom row at `octave`: one-based,
// kept between the lowest note and `highest`.
int KeyNote(int semitone, int octave, int highest);

// Starts the frame's note events with the piano keys that went down or up
// this frame, their notes with the bottom row at `octave`.
void TakeFrameKeys(notes::NoteInput& notes, const piano::KeyInput& keys, int octave);

// Calls play(const notes::NoteEvent&) for each note that went down this
// frame, in the order they went down.
template <class Play>
void ForEachNoteDown(const notes::NoteInput& notes, Play&& play) {
    for (const notes::NoteEvent& event : notes.Events()) {
        if (event.on) play(event);
    }
}

// Plays `sample` at `note` through the preview voice, heard where `channel`
// is (-1: in the middle), and remembers `key` (a note's key id; -1: none, a
// button) as the
// one that sounds it. Without an engine nothing plays.
void Start(AppState& state, PianoPreview& preview, const Sample& sample, int note, int channel, int key,
           bool stopOnRelease);

// Ends the preview once the key that started it is up (when it stops on
// release), wherever the keyboard is by then. Each editor calls it every
// frame; a second call in a frame does nothing.
void StopReleased(AppState& state, const notes::NoteInput& notes, PianoPreview& preview);

// Ends the preview now (Escape, Stop) and forgets its key.
void Stop(AppState& state, PianoPreview& preview);

}  // namespace pianopreview
