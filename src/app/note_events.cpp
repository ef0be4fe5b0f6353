/*
 * Turns piano-key and MIDI presses into one stream of note events per frame and places the notes
 * pressed in the pattern editor. NoteInput::Push records whether each key id is held and frees a
 * released key's chord slot. TakeMidiMessage checks that held state before pushing a MIDI note, so
 * repeated or unmatched messages add nothing. EnterPatternNote keeps a note within what a MOD
 * stores, asks PlaceNote where it goes, reports what to play, and when writing pushes one undoable
 * cell change and may move the cursor. The Chord in NoteInput is the state PlaceNote and Push
 * share: PlaceNote fills its slots and Push empties them.
 */
#include "app/note_events.h"

#include <algorithm>
#include <cmath>

#include "app/app_state.h"
#include "app/undo.h"
#include "song/note_label.h"

namespace notes {

const std::string kHighestNoteMessage = "The highest note a MOD file keeps is " + NoteText(kHighestEntryNote) +
                                        ": the keys above it enter " + NoteText(kHighestEntryNote) + ".";

// Only the low side is tested: any note not below kLowestNote gets the high message, so callers
// pass only notes already found out of range.
std::string RefusedNoteMessage(int note) {
    if (note < kLowestNote) {
        return "The lowest note a MOD file keeps is " + NoteText(kLowestNote) + ": notes below it are not entered.";
    }
    return "The highest note a MOD file keeps is " + NoteText(kHighestEntryNote) + ": notes above it are not entered.";
}

// The velocity is clamped, then scaled with rounding: with the header's ranges of 0..127 and
// 0..64, velocity 100 gives 100 * 64 / 127 = 50.4, so volume 50.
int VolumeOfVelocity(int velocity) {
    const int v = std::clamp(velocity, 0, midi::kMaxVelocity);
    return static_cast<int>(std::lround(static_cast<double>(v) * kMaxVolume / midi::kMaxVelocity));
}

bool Chord::Active() const {
    // The chord lasts while any slot still holds a key id; Push sets a slot back to -1 when its
    // key goes up.
    return std::any_of(keys.begin(), keys.end(), [](int key) { return key >= 0; });
}

void NoteInput::Push(const NoteEvent& event) {
    // A key id outside the table is dropped whole: it is neither marked held nor added to the
    // stream.
    if (event.key < 0 || event.key >= kKeyIdCount) return;
    held_[static_cast<size_t>(event.key)] = event.on;
    // Every slot the key held is freed, so a later note of the same chord can take that channel.
    if (!event.on) std::replace(chord.keys.begin(), chord.keys.end(), event.key, -1);
    events_.push_back(event);
}

void NoteInput::ReleaseAll(Source source) {
    // Piano keys own the ids below kMidiKeyBase and MIDI notes those from kMidiKeyBase to
    // kKeyIdCount. Each held key in the source's range gets a key-up without velocity, so readers
    // see it end as a real release would.
    const int first = source == Source::Keys ? 0 : kMidiKeyBase;
    const int end = source == Source::Keys ? kMidiKeyBase : kKeyIdCount;
    for (int key = first; key < end; ++key) {
        if (held_[static_cast<size_t>(key)]) Push(NoteEvent{source, key, 0, kNoVelocity, false});
    }
}

void TakeMidiMessage(AppState& state, NoteInput& input, const midi::Message& message) {
    switch (message.kind) {
        case midi::MessageKind::NoteOn:
        case midi::MessageKind::NoteOff: {
            const bool on = message.kind == midi::MessageKind::NoteOn;
            // A note-off of a key not held (its note-on went elsewhere) ends
            // nothing; a note-on of a key already held (one keyboard reaching
            // the program by two routes) is the press already taken.
            if (on == input.Held(KeyOfMidiNote(message.number))) return;
            input.Push(NoteEvent{Source::Midi, KeyOfMidiNote(message.number), NoteOfMidiNote(message.number),
                                 on ? message.velocity : kNoVelocity, on});
            return;
        }
        case midi::MessageKind::ProgramChange:
            // Program p selects instrument p + 1, so program 0 is instrument 1; programs past the
            // highest instrument leave the current one as it is.
            if (message.number + 1 <= kMaxInstrumentNumber) state.editor.currentInstrument = message.number + 1;
            return;
        case midi::MessageKind::Other: return;
    }
}

namespace {

// Where a note going down is written: the cursor, or with chords over
// channels and other notes held, the chord's next free channel.
struct Target {
    int row = 0;
    int channel = 0;
    bool advance = true;  // the cursor moves on by the edit step
    bool write = true;
};

// Without chords over channels the note always goes to the cursor, and the cursor advances. With
// them, a chord held in the same pattern gives the next free slot k, which is channel
// chord.channel + k. Otherwise a new chord starts at the cursor, with one slot per channel from
// there to the last: with 4 channels and the cursor on channel 1, the slots cover channels 1..3.
Target PlaceNote(AppState& state, NoteInput& input, const NoteEvent& event, int numChannels) {
    const EditorState& editor = state.editor;
    Target target{editor.cursorRow, editor.cursorChannel, true, true};
    if (!state.prefs.chordsOverChannels) return target;
    Chord& chord = input.chord;
    if (chord.Active() && chord.pattern == editor.currentPattern) {
        // A further note of the chord: the first free channel to the right.
        for (size_t k = 1; k < chord.keys.size(); ++k) {
            // A slot that would fall past the song's last channel is skipped.
            if (chord.keys[k] >= 0 || chord.channel + static_cast<int>(k) >= numChannels) continue;
            chord.keys[k] = event.key;
            return Target{chord.row, chord.channel + static_cast<int>(k), false, true};
        }
        // write is false here, so EnterPatternNote still reports the note as heard but writes
        // nothing.
        return Target{editor.cursorRow, editor.cursorChannel, false, false};  // no channel left: only heard
    }
    // A new chord starts when no key is held or when the current pattern has changed since the
    // chord began.
    chord.pattern = editor.currentPattern;
    chord.row = editor.cursorRow;
    chord.channel = editor.cursorChannel;
    chord.keys.assign(static_cast<size_t>(std::max(numChannels - editor.cursorChannel, 1)), -1);
    chord.keys[0] = event.key;
    return target;
}

}  // namespace

PatternNote EnterPatternNote(AppState& state, NoteInput& input, const NoteEvent& event, bool write) {
    PatternNote result;
    // A key going up, or no song, returns the default result, in which heard is false.
    if (!event.on || !state.doc.song) return result;
    Song& song = *state.doc.song;
    EditorState& editor = state.editor;
    if (editor.currentPattern < 0 || editor.currentPattern >= static_cast<int>(song.patterns.size())) return result;
    const Pattern& pattern = song.patterns[static_cast<size_t>(editor.currentPattern)];
    const int rowCount = static_cast<int>(pattern.rows.size());
    if (rowCount == 0 || song.numChannels == 0) return result;

    int note = event.note;
    // A MIDI note out of range is refused with a status message. A piano key above the highest
    // note is lowered to it below, and one below the lowest is raised without a message.
    if (event.source == Source::Midi && (note < kLowestNote || note > kHighestEntryNote)) {
        state.statusMessage = RefusedNoteMessage(note);
        return result;
    }
    if (note > kHighestEntryNote) {
        note = kHighestEntryNote;
        state.statusMessage = kHighestNoteMessage;
    }
    note = std::max(note, kLowestNote);

    const Target target = PlaceNote(state, input, event, song.numChannels);
    // The row read here is clamped into the pattern; the change pushed later uses target.row.
    const PatternRow& row = pattern.rows[static_cast<size_t>(std::clamp(target.row, 0, rowCount - 1))];
    const Cell* current = target.channel >= 0 && target.channel < static_cast<int>(row.cells.size())
                              ? &row.cells[static_cast<size_t>(target.channel)]
                              : nullptr;
    const int instrument = std::clamp(editor.currentInstrument, 0, kMaxInstrumentNumber);
    result.heard = true;
    result.note = note;
    // When the current instrument is 0, the instrument heard is the one the target cell already
    // holds.
    result.instrument = instrument != 0 || current == nullptr ? instrument : current->instrument;
    result.channel = target.channel;
    // Not writing, a chord with no channel left, or no cell at the channel all still return what
    // to play.
    if (!write || !target.write || current == nullptr) return result;

    Cell cell = *current;
    cell.note = static_cast<uint8_t>(note);
    cell.instrument = static_cast<uint8_t>(instrument);
    // The stored period is cleared so the new note does not keep the old note's period.
    cell.period = 0;
    // A piano key has no velocity, so its cell keeps the effect column it had.
    if (state.prefs.velocityAsVolume && event.velocity != kNoVelocity) {
        cell.effect = 0xC;
        cell.param = static_cast<uint8_t>(VolumeOfVelocity(event.velocity));
    }
    PushUndo(state, {CellChange{editor.currentPattern, target.row, target.channel, cell}});
    // Only a note placed at the cursor advances. A negative edit step counts as 0, and the cursor
    // stops at the last row.
    if (target.advance) editor.cursorRow = std::min(target.row + std::max(editor.editStep, 0), rowCount - 1);
    result.wrote = true;
    return result;
}

}  // namespace notes
