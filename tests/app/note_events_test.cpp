// The note events the editors read: MIDI bytes read into messages (running
// status, velocity-0 note-offs, what is passed over), the queue between a
// MIDI thread and the frame loop, and notes entered into the pattern (edit
// mode, refused notes, velocity as volume, chords over channels, program
// changes).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/note_events.h"
#include "app/undo.h"
#include "app_test_support.h"
#include "audio/midi_input.h"
#include "audio/midi_message.h"
#include "support/song_builder.h"

namespace {

using apptest::CellOf;
using apptest::Note;
using apptest::SameCell;
using midi::Message;
using midi::MessageKind;

std::vector<Message> ReadAll(const std::vector<uint8_t>& bytes) {
    midi::MessageReader reader;
    std::vector<Message> messages;
    reader.Read(bytes.data(), bytes.size(), [&](const Message& m) { messages.push_back(m); });
    return messages;
}

std::string Show(const std::vector<Message>& messages) {
    static const char* const kKinds[] = {"on", "off", "program", "other"};
    std::string text;
    for (const Message& m : messages) {
        text += std::string(kKinds[static_cast<int>(m.kind)]) + " ch" + std::to_string(m.channel);
        if (m.kind != MessageKind::Other) text += " " + std::to_string(m.number);
        if (m.kind == MessageKind::NoteOn) text += " v" + std::to_string(m.velocity);
        text += "; ";
    }
    return text;
}

TEST(MidiMessageReaderTest, ReadsNotesAndProgramsAndPassesOverTheRest) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* expected;
    };
    const Case cases[] = {
        {"note-on", {0x90, 60, 100}, "on ch0 60 v100; "},
        {"note-off", {0x83, 60, 64}, "off ch3 60; "},
        {"note-on with velocity 0 is a note-off", {0x9F, 61, 0}, "off ch15 61; "},
        {"running status: notes without their status byte",
         {0x90, 60, 100, 62, 90, 60, 0},
         "on ch0 60 v100; on ch0 62 v90; off ch0 60; "},
        {"program change, one data byte, with running status", {0xC2, 5, 7}, "program ch2 5; program ch2 7; "},
        {"controllers and pitch bend are read and left alone",
         {0xB0, 7, 100, 64, 127, 0xE1, 0, 64, 0x90, 60, 1},
         "other ch0; other ch0; other ch1; on ch0 60 v1; "},
        {"clock and active sensing inside a message change nothing", {0x90, 0xF8, 60, 0xFE, 100}, "on ch0 60 v100; "},
        {"System Exclusive is skipped whole, and ends the running status",
         {0x90, 60, 1, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 62, 100, 0x90, 64, 100},
         "on ch0 60 v1; on ch0 64 v100; "},
        {"a system common message ends the running status", {0x90, 60, 1, 0xF2, 1, 2, 62, 100}, "on ch0 60 v1; "},
        {"data bytes with no status before them", {60, 100, 0xD0, 3}, "other ch0; "},
        {"a message cut short by another status", {0x90, 60, 0x80, 60, 0}, "off ch0 60; "},
    };
    for (const Case& c : cases) EXPECT_EQ(Show(ReadAll(c.bytes)), c.expected) << c.what;
}

TEST(MidiQueueTest, KeepsOrderAcrossTheRingsEndAndDropsWhatDoesNotFit) {
    midi::MessageQueue queue;
    midi::QueuedBytes piece;
    EXPECT_FALSE(queue.Pop(piece));
    // Round the ring several times, a few at a time.
    int next = 0;
    int expected = 0;
    for (int round = 0; round < 3 * static_cast<int>(midi::MessageQueue::kCapacity) / 5; ++round) {
        for (int k = 0; k < 5; ++k, ++next) {
            const uint8_t bytes[3] = {0x90, static_cast<uint8_t>(next % 128), 1};
            ASSERT_TRUE(queue.Push(bytes, 3, next));
        }
        for (int k = 0; k < 5; ++k, ++expected) {
            ASSERT_TRUE(queue.Pop(piece));
            ASSERT_EQ(piece.bytes[1], expected % 128);
            ASSERT_EQ(piece.arrival, expected);
        }
    }
    EXPECT_TRUE(queue.Empty());

    // Full: a message that does not fit whole is dropped, and nothing of it stays.
    const uint8_t note[3] = {0x90, 60, 1};
    for (size_t i = 0; i + 1 < midi::MessageQueue::kCapacity; ++i) ASSERT_TRUE(queue.Push(note, 3, 0));
    const uint8_t twoPieces[5] = {0x90, 61, 1, 62, 0};
    EXPECT_FALSE(queue.Push(twoPieces, 5, 0));
    EXPECT_TRUE(queue.Push(note, 3, 0));
    EXPECT_FALSE(queue.Push(note, 3, 0));
    size_t count = 0;
    while (queue.Pop(piece)) ++count;
    EXPECT_EQ(count, midi::MessageQueue::kCapacity);

    // A message longer than a slot comes out in pieces that read back whole.
    EXPECT_TRUE(queue.Push(twoPieces, 5, 0));
    midi::MessageReader reader;
    std::vector<Message> messages;
    while (queue.Pop(piece)) {
        reader.Read(piece.bytes.data(), piece.size, [&](const Message& m) { messages.push_back(m); });
    }
    EXPECT_EQ(Show(messages), "on ch0 61 v1; off ch0 62; ");
}

TEST(MidiQueueTest, OneThreadWritesWhileTheOtherReads) {
    midi::MessageQueue queue;
    constexpr int kMessages = 20000;
    std::thread writer([&] {
        for (int i = 0; i < kMessages;) {
            const uint8_t bytes[3] = {static_cast<uint8_t>(0x90 | (i & 15)), static_cast<uint8_t>(i % 128),
                                      static_cast<uint8_t>(i % 127 + 1)};
            if (queue.Push(bytes, 3, i)) ++i;
        }
    });
    int read = 0;
    midi::QueuedBytes piece;
    while (read < kMessages) {
        if (!queue.Pop(piece)) continue;
        ASSERT_EQ(piece.arrival, read);
        ASSERT_EQ(piece.bytes[0], 0x90 | (read & 15));
        ASSERT_EQ(piece.bytes[1], read % 128);
        ASSERT_EQ(piece.bytes[2], read % 127 + 1);
        ++read;
    }
    writer.join();
    EXPECT_TRUE(queue.Empty());
}

TEST(MidiInputTest, WithoutAMidiSystemItSaysSoAndEverythingElseStillWorks) {
    // No JACK server of this name runs; the ALSA sequencer may be there or not.
    setenv("JACK_DEFAULT_SERVER", "orvane-test-no-such-server", 1);
    midi::Input input;
    input.Open();
    // Opened on the MIDI thread: the answer, waited for here, comes later.
    ASSERT_TRUE(input.WaitForAnswer(10.0));
    EXPECT_TRUE(input.Poll(0.0).openAnswered);
    if (input.IsOpen()) {
        EXPECT_EQ(input.StatusText().rfind("MIDI in: Orvane:midi_in (ALSA)", 0), 0u) << input.StatusText();
    } else {
        EXPECT_EQ(input.StatusText(), "No MIDI input: no ALSA sequencer, no JACK server.");
    }
    input.Choose(midi::kNoDevice);
    input.Poll(0.0);
    input.Choose(midi::kAllDevices);
    input.Poll(10.0);
    ASSERT_TRUE(input.WaitForAnswer(10.0));
    EXPECT_FALSE(input.Poll(10.0).connectionEnded);
    EXPECT_TRUE(input.Drain().empty());
    EXPECT_FALSE(input.Pending());
    unsetenv("JACK_DEFAULT_SERVER");
}

TEST(MidiDeviceNameTest, LeavesOutTheAlsaClientAndPortNumbers) {
    EXPECT_EQ(midi::DeviceName("Keys:Keys MIDI 1 24:0"), "Keys:Keys MIDI 1");
    EXPECT_EQ(midi::DeviceName("system:midi_capture_1"), "system:midi_capture_1");
    EXPECT_EQ(midi::DeviceName("Synth 2 A:B"), "Synth 2 A:B");
}

// ---------------------------------------------------------------------------
// Notes into the pattern

class NoteEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        enginetest::SongBuilder b(4, 2, 64);
        b.Set(0, 10, 0, Note(0, 0, 0xF, 6));
        apptest::UseSong(state, b.Build());
        state.editor.currentInstrument = 3;
        state.editor.editStep = 2;
        Place(10, 0);
    }
    void Place(int row, int channel) {
        state.editor.cursorRow = row;
        state.editor.cursorChannel = channel;
    }
    // A MIDI message as the frame loop takes it, then what the pattern
    // editor does with the frame's notes going down.
    std::vector<notes::PatternNote> Midi(std::vector<uint8_t> bytes) {
        input.StartFrame();
        reader.Read(bytes.data(), bytes.size(), [&](const Message& m) { notes::TakeMidiMessage(state, input, m); });
        std::vector<notes::PatternNote> entered;
        for (const notes::NoteEvent& event : input.Events()) {
            if (event.on) entered.push_back(notes::EnterPatternNote(state, input, event, state.editor.editMode));
        }
        return entered;
    }
    const Cell& At(int row, int channel, int pattern = 0) { return CellOf(state, pattern, row, channel); }

    AppState state;
    notes::NoteInput input;
    midi::MessageReader reader;
};

TEST_F(NoteEntryTest, MidiNotesAreAbsoluteAndEnteredAsTypedNotesAre) {
    state.editor.octave = 1;  // the piano keys' octave plays no part
    const std::vector<notes::PatternNote> entered = Midi({0x90, 60, 100});
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_TRUE(entered[0].heard && entered[0].wrote);
    EXPECT_EQ(entered[0].channel, 0);
    EXPECT_TRUE(SameCell(At(10, 0), Note(49, 3, 0xF, 6))) << "C-4 with the current instrument; the effect stays";
    EXPECT_EQ(state.editor.cursorRow, 12) << "moved by the edit step";
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
    EXPECT_TRUE(state.doc.dirty);
    Undo(state);
    EXPECT_TRUE(SameCell(At(10, 0), Note(0, 0, 0xF, 6)));

    // The note-off writes nothing; the key is no longer held.
    EXPECT_TRUE(input.Held(notes::KeyOfMidiNote(60)));
    EXPECT_TRUE(Midi({0x80, 60, 0}).empty());
    EXPECT_FALSE(input.Held(notes::KeyOfMidiNote(60)));

    // The same key going down again while it is held (one keyboard reaching
    // the program by two routes) is one press: one note, one step on.
    Place(30, 0);
    EXPECT_EQ(Midi({0x90, 64, 100, 0x90, 64, 100}).size(), 1u);
    EXPECT_EQ(state.editor.cursorRow, 32);
    EXPECT_TRUE(Midi({0x80, 64, 0, 0x80, 64, 0}).empty());
    EXPECT_FALSE(input.Held(notes::KeyOfMidiNote(64)));

    // Edit mode off: heard where the cursor is, nothing written, the cursor stays.
    state.editor.editMode = false;
    Place(20, 2);
    const std::vector<notes::PatternNote> heard = Midi({0x90, 62, 100});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].heard);
    EXPECT_FALSE(heard[0].wrote);
    EXPECT_EQ(heard[0].note, 51);
    EXPECT_EQ(heard[0].channel, 2);
    EXPECT_EQ(state.editor.cursorRow, 20);
    EXPECT_EQ(At(20, 2).note, 0);
}

TEST_F(NoteEntryTest, NotesAMODCannotStoreAreRefusedWithAWord) {
    struct Case {
        int midiNote;
        int written;  // 0: refused
        const char* message;
    };
    const Case cases[] = {
        {12, 1, ""},                                    // C-0, the lowest
        {11, 0, "The lowest note a MOD file keeps"},    // below it
        {106, 95, ""},                                  // A#7, the highest a MOD keeps
        {107, 0, "The highest note a MOD file keeps"},  // B-7: the program knows it, a MOD file does not
        {127, 0, "The highest note a MOD file keeps"},
        {0, 0, "The lowest note a MOD file keeps"},
    };
    for (const Case& c : cases) {
        const std::string what = "MIDI note " + std::to_string(c.midiNote);
        Place(30, 1);
        state.statusMessage.clear();
        const std::vector<notes::PatternNote> entered =
            Midi({0x90, static_cast<uint8_t>(c.midiNote), 100, 0x80, static_cast<uint8_t>(c.midiNote), 0});
        ASSERT_EQ(entered.size(), 1u) << what;
        EXPECT_EQ(At(30, 1).note, c.written) << what;
        EXPECT_EQ(entered[0].heard, c.written != 0) << what << ": a refused note is not heard either";
        EXPECT_EQ(state.editor.cursorRow, c.written != 0 ? 32 : 30) << what;
        EXPECT_EQ(state.statusMessage.rfind(c.message, 0), 0u) << what << ": " << state.statusMessage;
        if (c.written != 0) Undo(state);
    }
    // A piano key above the highest note enters the highest, as it always has.
    Place(40, 0);
    input.StartFrame();
    input.Push(notes::NoteEvent{notes::Source::Keys, 23, 120, notes::kNoVelocity, true});
    EXPECT_TRUE(notes::EnterPatternNote(state, input, input.Events()[0], true).wrote);
    EXPECT_EQ(At(40, 0).note, kHighestEntryNote);
    EXPECT_EQ(state.statusMessage, notes::kHighestNoteMessage);
}

TEST_F(NoteEntryTest, VelocityAsVolumeWritesAVolumeCommand) {
    struct Case {
        int velocity;
        int volume;
    };
    const Case cases[] = {{127, 64}, {64, 32}, {100, 50}, {1, 1}};
    state.prefs.velocityAsVolume = true;
    for (const Case& c : cases) {
        Place(0, 3);
        Midi({0x90, 60, static_cast<uint8_t>(c.velocity), 0x80, 60, 0});
        EXPECT_TRUE(SameCell(At(0, 3), Note(49, 3, 0xC, static_cast<uint8_t>(c.volume)))) << c.velocity;
    }
    // A piano key has no velocity: its cell keeps its effect.
    Place(10, 0);
    input.StartFrame();
    input.Push(notes::NoteEvent{notes::Source::Keys, 0, 49, notes::kNoVelocity, true});
    notes::EnterPatternNote(state, input, input.Events()[0], true);
    EXPECT_TRUE(SameCell(At(10, 0), Note(49, 3, 0xF, 6)));
    // Off (the default): the effect stays whatever the velocity.
    state.prefs.velocityAsVolume = false;
    Place(10, 0);
    Midi({0x90, 62, 20});
    EXPECT_TRUE(SameCell(At(10, 0), Note(51, 3, 0xF, 6)));
}

TEST_F(NoteEntryTest, ChordsGoOverChannelsWhileTheirNotesAreHeld) {
    state.prefs.chordsOverChannels = true;
    Place(4, 1);
    // C, E and G held together: one row, channels 2, 3 and 4; the cursor
    // moves on once.
    const std::vector<notes::PatternNote> chord = Midi({0x90, 60, 100, 64, 100, 67, 100});
    ASSERT_EQ(chord.size(), 3u);
    EXPECT_EQ(chord[1].channel, 2) << "heard where it is written";
    EXPECT_EQ(At(4, 1).note, 49);
    EXPECT_EQ(At(4, 2).note, 53);
    EXPECT_EQ(At(4, 3).note, 56);
    EXPECT_EQ(state.editor.cursorRow, 6);
    EXPECT_EQ(state.editor.cursorChannel, 1);
    // No channel left right of the chord: heard, not written.
    const std::vector<notes::PatternNote> fourth = Midi({0x90, 72, 100});
    ASSERT_EQ(fourth.size(), 1u);
    EXPECT_TRUE(fourth[0].heard);
    EXPECT_FALSE(fourth[0].wrote);
    // E let go and F played while C and G are held: F takes E's channel.
    Midi({0x80, 64, 0, 0x90, 65, 100});
    EXPECT_EQ(At(4, 2).note, 54);
    EXPECT_EQ(state.editor.cursorRow, 6);
    // All let go: the next note starts a new chord at the cursor.
    Midi({0x80, 60, 0, 0x80, 65, 0, 0x80, 67, 0, 0x80, 72, 0, 0x90, 62, 100});
    EXPECT_EQ(At(6, 1).note, 51);
    EXPECT_EQ(state.editor.cursorRow, 8);

    // Off (the default): the last note wins, each at the cursor as typed.
    state.prefs.chordsOverChannels = false;
    Midi({0x80, 62, 0});
    Place(20, 0);
    Midi({0x90, 60, 100, 64, 100});
    EXPECT_EQ(At(20, 0).note, 49);
    EXPECT_EQ(At(22, 0).note, 53);
    EXPECT_EQ(At(20, 1).note, 0);
}

TEST_F(NoteEntryTest, ProgramChangeSelectsAnInstrumentAndTheRestChangesNothing) {
    struct Case {
        uint8_t program;
        int instrument;
    };
    const Case cases[] = {{0, 1}, {30, 31}, {31, 31}, {127, 31}, {9, 10}};
    for (const Case& c : cases) {
        EXPECT_TRUE(Midi({0xC0, c.program}).empty());
        EXPECT_EQ(state.editor.currentInstrument, c.instrument) << "program " << int(c.program);
    }
    Midi({0x90, 60, 100});
    EXPECT_EQ(At(10, 0).instrument, 10);

    // Controllers, pitch bend, pressure, SysEx, clock: no note, no change.
    const Song before = *state.doc.song;
    const EditorState editor = state.editor;
    EXPECT_TRUE(
        Midi({0xB0, 64, 127, 0xE0, 0, 0x7F, 0xD0, 40, 0xA0, 60, 40, 0xF0, 1, 2, 0xF7, 0xF8, 0xFA, 0xFC}).empty());
    EXPECT_TRUE(input.Events().empty());
    EXPECT_EQ(state.doc.history.undo.size(), 1u);
    EXPECT_EQ(state.editor.cursorRow, editor.cursorRow);
    EXPECT_EQ(state.editor.currentInstrument, editor.currentInstrument);
    // A note-off for a key never pressed makes no event.
    EXPECT_TRUE(Midi({0x80, 70, 0}).empty());
    EXPECT_TRUE(input.Events().empty());
}

}  // namespace
