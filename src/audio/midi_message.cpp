#include "audio/midi_message.h"

namespace midi {

namespace {

// The data bytes a channel message with this status carries.
int DataBytes(uint8_t status) {
    switch (status & 0xF0) {
        case 0xC0:  // program change
        case 0xD0:  // channel pressure
            return 1;
        default: return 2;
    }
}

// The data bytes of a system common message (0xF1..0xF6).
int SystemCommonDataBytes(uint8_t status) {
    switch (status) {
        case 0xF1:  // time code quarter frame
        case 0xF3:  // song select
            return 1;
        case 0xF2:  // song position
            return 2;
        default: return 0;
    }
}

Message Complete(uint8_t status, const uint8_t* data) {
    Message m;
    m.channel = status & 0x0F;
    switch (status & 0xF0) {
        case 0x90:
            m.kind = data[1] == 0 ? MessageKind::NoteOff : MessageKind::NoteOn;
            m.number = data[0];
            m.velocity = data[1];
            break;
        case 0x80:
            m.kind = MessageKind::NoteOff;
            m.number = data[0];
            m.velocity = data[1];
            break;
        case 0xC0:
            m.kind = MessageKind::ProgramChange;
            m.number = data[0];
            break;
        default: m.kind = MessageKind::Other; break;
    }
    return m;
}

}  // namespace

bool MessageReader::ReadByte(uint8_t byte, Message& message) {
    if (byte >= 0xF8) return false;  // real-time (clock, start, stop, active sensing): anywhere, no state
    if (byte >= 0x80) {
        inSysEx_ = false;
        systemDataLeft_ = 0;
        have_ = 0;
        if (byte < 0xF0) {
            status_ = byte;
            return false;
        }
        // System common messages end the running status.
        status_ = 0;
        if (byte == 0xF0) inSysEx_ = true;
        systemDataLeft_ = SystemCommonDataBytes(byte);
        return false;
    }
    if (inSysEx_) return false;
    if (systemDataLeft_ > 0) {
        --systemDataLeft_;
        return false;
    }
    if (status_ == 0) return false;  // data without a status: nothing to apply it to
    data_[have_++] = byte;
    if (have_ < DataBytes(status_)) return false;
    have_ = 0;
    message = Complete(status_, data_);
    return true;
}

}  // namespace midi
