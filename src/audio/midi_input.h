#pragma once
// MIDI input through RtMidi, on the ALSA sequencer and on JACK: the port
// other programs and keyboards connect to (ALSA sequencer client "Orvane",
// JACK client "orvane" with the port "midi_in" while a JACK server runs,
// also one started later), and
// connections of its own to the devices chosen in the Settings window (none,
// all, or one by name), looked up again while the program runs.
//
// Each port's messages come in on RtMidi's thread for that port, whose
// callback only copies the bytes into the port's MessageQueue (one writer,
// one reader, no lock, no allocation); the frame loop reads them (Drain). No
// MIDI thread touches the song or the engine.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/midi_message.h"

namespace midi {

// A message's bytes as a port delivered them, and when (seconds on the
// steady clock).
struct QueuedBytes {
    std::array<uint8_t, 3> bytes{};
    uint8_t size = 0;
    double arrival = 0.0;
    bool sounded = false;  // a note the audio output already started on the preview voice
};

// A fixed ring between one writer thread and one reader thread. Full, it
// drops what comes (a keyboard cannot play that fast).
class MessageQueue {
public:
    static constexpr size_t kCapacity = 512;

    // Writer: a message of any length, in pieces of up to three bytes (the
    // reader joins them again); false when it did not fit whole.
    bool Push(const uint8_t* bytes, size_t size, double arrival, bool sounded = false);
    // Reader: the oldest piece; false when there is none.
    bool Pop(QueuedBytes& out);
    bool Empty() const;

private:
    std::array<QueuedBytes, kCapacity> slots_{};
    std::atomic<size_t> head_{0};  // next slot to read (the reader's)
    std::atomic<size_t> tail_{0};  // next slot to write (the writer's)
};

// The message that came in, with when it reached the program.
struct TimedMessage {
    Message message;
    double arrival = 0.0;  // seconds on the steady clock
    bool sounded = false;  // its note already sounds (the audio output's own MIDI port started it)
};

// What the Settings window offers: these two, or a device's name.
inline constexpr const char* kNoDevice = "none";
inline constexpr const char* kAllDevices = "all";

class Input {
public:
    Input();
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Opens the port others connect to on every MIDI system there is. Never
    // fails loudly: without any, the status text says so.
    void Open();
    // Which devices to connect to (kNoDevice, kAllDevices or a name); the
    // next Poll connects.
    void Choose(const std::string& choice);
    // Looks at the devices again when `now` (seconds) is kPollSeconds past
    // the last look, or at once after Open and Choose: connects to the
    // chosen ones that came, lets go of those that went. True when a
    // connection ended (its notes held will never be let go).
    bool Poll(double now);
    static constexpr double kPollSeconds = 1.5;

    // The messages that came in since the last call, port by port, each
    // port's in order.
    std::vector<TimedMessage> Drain();
    // A message waits in some port's queue.
    bool Pending() const;

    // While the audio output is a JACK client, its MIDI port is the one
    // others connect to on JACK and `queue` holds that port's messages
    // (null: Orvane listens on JACK through a port of its own again).
    void UseJackAudioPort(MessageQueue* queue);
    // Lets go of every JACK port (before the audio output opens a JACK
    // client of the same name).
    void CloseJackPorts();

    // Some MIDI system is open (the frame loop then looks at the queues often).
    bool IsOpen() const { return !listeners_.empty() || jackAudio_ != nullptr; }
    // The devices there are, by name, as of the last look.
    const std::vector<std::string>& Devices() const { return devices_; }
    // Where Orvane listens and what it is connected to, or why it cannot listen.
    const std::string& StatusText() const { return status_; }

    struct Port;  // an RtMidi input with its queue and message reader

private:
    // Opens the port others connect to on one MIDI system (an RtMidi::Api);
    // false and `problem` when it cannot.
    bool OpenListener(int api, std::string& problem);
    bool ListeningOnJack() const;
    // Lets go of everything on JACK (its server ended).
    void DropJack();
    void UpdateStatus();

    std::vector<std::unique_ptr<Port>> listeners_;    // the ports others connect to, one per MIDI system
    std::vector<std::unique_ptr<Port>> connections_;  // one per device connected to
    std::vector<std::string> devices_;
    std::string choice_ = kAllDevices;
    std::string status_;
    std::string openProblem_;
    bool jackCompiled_ = false;
    double nextPoll_ = 0.0;
    MessageQueue* jackAudio_ = nullptr;  // the audio output's JACK MIDI port
    MessageReader jackAudioReader_;
};

// A JACK server of the name JACK clients use is running: its socket is
// there. Looked at before trying, since trying prints JACK's complaints.
bool JackServerThere();

// A device's name as the Settings window shows and keeps it: the port's
// name without the ALSA client and port numbers at its end ("Keys:Keys MIDI 1
// 24:0" is "Keys:Keys MIDI 1"), which change when a device is plugged again.
std::string DeviceName(const std::string& portName);

}  // namespace midi
