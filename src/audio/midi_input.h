#pragma once
// MIDI input through RtMidi, on the ALSA sequencer and on JACK: the port
// other programs and keyboards connect to (ALSA sequencer client "Orvane",
// JACK client "orvane" with the port "midi_in" while a JACK server runs,
// also one started later), and
// connections of its own to the devices chosen in the Settings window (none,
// all, or one by name), looked up again while the program runs.
//
// Every RtMidi call (opening and closing ports, listing the devices) runs on
// the MIDI input's own thread: on JACK opening and closing a port wait on the
// server, for as long as it hangs (listing reads the graph it shares). The frame loop only posts wishes (Open, Choose,
// UseJackAudioPort, and a look at the devices every kPollSeconds) and takes
// in what the thread made of them (Poll); it never waits for it. A JACK
// server that hangs keeps that thread where it is: the window goes on (the
// ports already open go on delivering) and the status says so.
//
// Each port's messages come in on RtMidi's thread for that port, whose
// callback only copies the bytes into the port's MessageQueue (one writer,
// one reader, no lock, no allocation); the frame loop reads them (Drain). No
// MIDI thread touches the song or the engine.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/midi_message.h"
#include "audio/server_wait.h"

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

// What the frame loop learns from the MIDI thread (Input::Poll).
struct InputNews {
    bool connectionEnded = false;  // a device's connection ended: its notes held will never be let go
    bool openAnswered = false;     // Open is made: IsOpen and StatusText say what opened
    bool notAnswering = false;     // the thread has been waiting on a JACK server for kNotAnsweringSeconds
    bool answersAgain = false;     // after notAnswering
};

class Input {
public:
    Input();
    // Ends the MIDI thread, closing every port, and waits for it.
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // ---- Wishes (the main thread; they return at once).
    // Opens the port others connect to on every MIDI system there is. Never
    // fails loudly: without any, the status text says so.
    void Open();
    // Which devices to connect to (kNoDevice, kAllDevices or a name); the
    // devices are looked at again at once.
    void Choose(const std::string& choice);
    // While the audio output is a JACK client, its MIDI port is the one
    // others connect to on JACK and `queue` holds that port's messages
    // (null: Orvane listens on JACK through a port of its own again).
    void UseJackAudioPort(MessageQueue* queue);

    // The main thread, each time the frame loop wakes: asks for a look at
    // the devices when `now` (seconds) is kPollSeconds past the last (at
    // once after a wish): connecting to the chosen ones that came, letting
    // go of those that went; and takes in what the MIDI thread did.
    InputNews Poll(double now);
    static constexpr double kPollSeconds = 1.5;

    // The messages that came in since the last call, port by port, each
    // port's in order.
    std::vector<TimedMessage> Drain();
    // A message waits in some port's queue.
    bool Pending() const;

    // Any thread (the audio output's): the audio output is about to open a
    // JACK client of the input's name, or holds one (`output` true), or holds
    // none (false). There is one client of the name: with `output` true the
    // input lets go of its own JACK ports, and this waits (at most `seconds`)
    // until they are closed; false when they may not be.
    bool LeaveJackToOutput(bool output, double seconds);

    // ---- As of the last Poll (the main thread).
    // Some MIDI system is open (the frame loop then looks at the queues often).
    bool IsOpen() const { return !view_.listeners.empty() || jackAudio_ != nullptr; }
    // The devices there are, by name, as of the last look.
    const std::vector<std::string>& Devices() const { return view_.devices; }
    // Where Orvane listens and what it is connected to, or why it cannot
    // listen; first, while it is so, that the JACK server is not answering.
    const std::string& StatusText() const { return status_; }
    // A wish is not made yet.
    bool AnswerPending() const { return answered_ != wanted_.serial; }
    // The MIDI thread has been waiting on a JACK server for long (any time).
    bool NotAnswering() const { return wait_.NotAnswering(); }
    static constexpr const char* kNotAnsweringText =
        "MIDI input: the JACK server is not answering; Orvane goes on, and looks at the MIDI devices again once it "
        "does.";

    // Ends the MIDI thread, closing every port, waiting at most `seconds`
    // (below 0: for as long as it takes): true when it ended. False when a
    // JACK server keeps it (it is then left running, and the program must
    // end without destroying this object).
    bool Shutdown(double seconds);
    // Tests: waits (at most `seconds`) until the MIDI thread has made every
    // wish posted; Poll then takes it in.
    bool WaitForAnswer(double seconds);

    struct Port;  // an RtMidi input with its queue and message reader

private:
    // The main thread's wishes, as the MIDI thread takes them.
    struct Wish {
        uint64_t serial = 0;  // moves on with each wish
        bool open = false;
        std::string choice = kAllDevices;
        bool jackShared = false;  // the audio output's JACK port is used
        uint64_t look = 0;        // moves on with each look at the devices asked for
    };
    // What the MIDI thread has made of them.
    struct Published {
        std::vector<std::shared_ptr<Port>> listeners;    // the ports others connect to, one per MIDI system
        std::vector<std::shared_ptr<Port>> connections;  // one per device connected to
        std::vector<std::string> devices;
        std::string openProblem;
        bool opened = false;
        uint64_t connectionsEnded = 0;
    };

    void Post(bool look);
    void Run();
    // The MIDI thread's work.
    void Apply(const Wish& wish, bool jackAllowed);
    void OpenListeners(bool jackAllowed);
    // Opens the port others connect to on one MIDI system (an RtMidi::Api);
    // false and `problem` when it cannot.
    bool OpenListener(int api, std::string& problem);
    void Look(const std::string& choice, bool jackAllowed);
    bool ListeningOnJack() const;
    // Lets go of every JACK port (another client of the name is to open).
    void CloseJackPorts();
    // Lets go of everything on JACK (its server ended).
    void DropJack();
    // Closes the RtMidi port (the frame loop may still read its queue).
    void ClosePort(Port& port);
    void Publish(uint64_t answered, uint64_t claim);
    // The main thread's.
    void UpdateStatus();

    // The main thread's.
    Wish wanted_;
    Published view_;
    std::string status_;
    double nextPoll_ = 0.0;
    uint64_t versionSeen_ = 0;
    uint64_t answered_ = 0;
    uint64_t endedSeen_ = 0;
    bool openSeen_ = false;
    bool notAnswering_ = false;
    MessageQueue* jackAudio_ = nullptr;  // the audio output's JACK MIDI port
    MessageReader jackAudioReader_;

    // Between the threads, under `mutex_`.
    std::mutex mutex_;
    std::condition_variable wake_;  // the MIDI thread: a wish, a claim, or the end
    std::condition_variable done_;  // waiters: an answer, or the thread's end
    Wish wish_;
    bool outputClaims_ = false;  // the audio output holds or opens a JACK client of the name
    uint64_t claimSerial_ = 0;
    uint64_t claimApplied_ = 0;
    bool running_ = false;
    bool quit_ = false;
    bool finished_ = false;
    Published published_;
    uint64_t publishedAnswer_ = 0;
    std::atomic<uint64_t> publishedVersion_{0};
    ServerWait wait_;

    // The MIDI thread's.
    Published own_;
    bool jackCompiled_ = false;
    uint64_t looked_ = 0;
    bool jackAllowed_ = false;

    std::thread thread_;
};

// A JACK server of the name JACK clients use is running: its socket is
// there. Looked at before trying, since trying prints JACK's complaints.
bool JackServerThere();

// A device's name as the Settings window shows and keeps it: the port's
// name without the ALSA client and port numbers at its end ("Keys:Keys MIDI 1
// 24:0" is "Keys:Keys MIDI 1"), which change when a device is plugged again.
std::string DeviceName(const std::string& portName);

}  // namespace midi
