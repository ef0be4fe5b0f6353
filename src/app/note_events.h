#pragma once
// The notes the user plays, as one stream of events whatever plays them: the
// computer keyboard's piano keys and a MIDI keyboard. Each frame the frame
// loop starts the stream afresh and feeds it (the piano keys of the frame,
// then the MIDI messages that came in); the pattern editor and the sample
// editor read it in the same way, and a note sounds until its key goes up.
//
// A MIDI note is absolute (MIDI note 60 is C-4); a piano key's note follows
// the octave chosen when it goes down.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/midi_message.h"
#include "song/song_limits.h"

struct AppState;

namespace notes {

enum class Source : uint8_t { Keys, Midi };

// Every key that plays notes has an id of its own, whatever its source: the
// piano keys 0..kMidiKeyBase-1, MIDI note n kMidiKeyBase+n.
inline constexpr int kMidiKeyBase = 32;
inline constexpr int kKeyIdCount = kMidiKeyBase + midi::kNoteCount;
inline constexpr int kNoVelocity = -1;

struct NoteEvent {
    Source source = Source::Keys;
    int key = 0;                 // the key's id: its going up ends what its going down started
    int note = 0;                // the program's note number (kLowestNote is C-0); may lie beyond what a MOD keeps
    int velocity = kNoVelocity;  // 1..127 (MIDI); the computer keyboard has none
    bool on = true;              // the key went down (else up)
};

// The note MIDI note `number` is: 60 is C-4. Outside the notes the program
// knows when below C-0 or above B-7.
constexpr int NoteOfMidiNote(int number) { return number - 60 + 4 * kNotesPerOctave + kLowestNote; }
constexpr int KeyOfMidiNote(int number) { return kMidiKeyBase + number; }

// The notes held over channels ("Chords over channels"): where the first
// went, and which key holds each channel from there to the right.
struct Chord {
    int pattern = -1;
    int row = -1;
    int channel = -1;
    std::vector<int> keys;  // key id per channel from `channel` on; -1: free

    bool Active() const;
};

// One frame's note events and the keys held now.
class NoteInput {
public:
    // Forgets the last frame's events (the keys held stay held).
    void StartFrame() { events_.clear(); }
    // A key went down or up. A key going up also leaves its chord channel.
    void Push(const NoteEvent& event);
    // Every held key goes up (the window lost the keyboard, the MIDI input closed).
    void ReleaseAll(Source source);

    const std::vector<NoteEvent>& Events() const { return events_; }
    bool Held(int key) const { return key >= 0 && key < kKeyIdCount && held_[static_cast<size_t>(key)]; }

    Chord chord;  // the pattern editor's, while chords go over channels
    // The sample editor had the keyboard last frame: MIDI notes go to it,
    // else to the pattern editor.
    bool sampleEditorHasKeys = false;

private:
    std::vector<NoteEvent> events_;
    std::array<bool, kKeyIdCount> held_{};
};

// What a MIDI message does: a note goes into the stream; a program change
// selects instrument program+1 (1..31; other programs are not instruments
// and do nothing); everything else is ignored.
void TakeMidiMessage(AppState& state, NoteInput& input, const midi::Message& message);

// What the pattern editor did with a note going down.
struct PatternNote {
    bool heard = false;  // play `note` of `instrument` where `channel` is
    int note = 0;
    int instrument = 0;
    int channel = 0;
    bool wrote = false;  // written into the pattern
};

// A note going down in the pattern editor: kept to what a MOD file stores
// (a piano key above the highest note enters the highest, a MIDI note
// beyond the notes a MOD keeps is refused; the status line says which),
// and with `write` written with the current instrument at the cursor, which
// moves on by the edit step, as a typed note is. While the song plays with
// Follow on, the cursor is the row being played. With "Chords over
// channels", a note going down while others are held goes to the first
// free channel right of the first one's, in its row, and the cursor stays.
// With "Velocity as volume" a note with a velocity writes a volume command
// (C, 0..64) beside it.
PatternNote EnterPatternNote(AppState& state, NoteInput& input, const NoteEvent& event, bool write);

// The volume (0..64) a velocity (0..127) writes.
int VolumeOfVelocity(int velocity);

// Why a MIDI note was not entered: beyond the notes a MOD file keeps.
std::string RefusedNoteMessage(int note);
extern const std::string kHighestNoteMessage;

}  // namespace notes
