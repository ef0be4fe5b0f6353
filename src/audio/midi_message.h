#pragma once
// MIDI channel messages as the note input reads them, from the bytes a MIDI
// port delivers. The reader keeps the running status (a message may leave
// out its status byte when it repeats the one before), reads a note-on with
// velocity 0 as a note-off, and passes over everything else (controllers,
// pitch bend, System Exclusive, clock and the other system messages) without
// harm.

#include <cstddef>
#include <cstdint>

namespace midi {

inline constexpr int kNoteCount = 128;
inline constexpr int kMaxVelocity = 127;

enum class MessageKind : uint8_t {
    NoteOn,
    NoteOff,
    ProgramChange,
    Other,  // read and left alone
};

struct Message {
    MessageKind kind = MessageKind::Other;
    int channel = 0;   // 0..15
    int number = 0;    // the note (0..127) or the program (0..127)
    int velocity = 0;  // 1..127 for a note-on, the release velocity of a note-off
};

// Reads one port's bytes into messages, a byte at a time. Each port has its
// own reader: running status belongs to the stream it came in.
class MessageReader {
public:
    // Reads `size` bytes and calls take(const Message&) for each message
    // they complete, in order.
    template <class Take>
    void Read(const uint8_t* bytes, size_t size, Take&& take) {
        for (size_t i = 0; i < size; ++i) {
            Message message;
            if (ReadByte(bytes[i], message)) take(message);
        }
    }
    // One byte; true when it completed `message`.
    bool ReadByte(uint8_t byte, Message& message);

private:
    uint8_t status_ = 0;  // the running status; 0: none (data bytes are skipped)
    uint8_t data_[2] = {0, 0};
    int have_ = 0;            // data bytes of the message so far
    bool inSysEx_ = false;    // inside System Exclusive until its end (0xF7)
    int systemDataLeft_ = 0;  // data bytes still to skip of a system common message
};

}  // namespace midi
