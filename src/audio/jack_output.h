#pragma once
// The output as a native JACK client ("orvane": out_left, out_right,
// midi_in). Opened, connected and closed by the audio output's own thread
// only (each of those calls waits on the JACK server); the process callback
// runs on JACK's thread and renders through the sink, reading the MIDI port
// on the way (OutputSink::TakeJackMidi: the frame loop's ring, and the
// preview notes at their frames).
//
// JACK's transport: while the sink follows it, Process reads its state and
// frame once a period (jack_transport_query) for the sink, and makes the
// moves the frame loop asked for (jack_transport_start, _stop, _locate: all
// real-time safe). Leading the timebase (LeadTimebase, on the output's
// thread) registers Timebase, which JACK calls after Process in the same
// thread with the next period's position, to fill in bar, beat, tick and
// BPM from the song's own timing.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/output_driver.h"
#include "engine/song_timeline.h"

// libjack's own names for its client and port.
struct _jack_client;  // NOLINT(bugprone-reserved-identifier)
struct _jack_port;    // NOLINT(bugprone-reserved-identifier)

class JackOutput {
public:
    explicit JackOutput(OutputSink& sink) : sink_(sink) {}
    ~JackOutput() { Close(); }
    JackOutput(const JackOutput&) = delete;
    JackOutput& operator=(const JackOutput&) = delete;

    // `device`: the JACK client whose playback ports the outputs connect to
    // (empty: the system's, or the first that takes sound); connected only
    // with `connect`.
    bool Open(const std::string& device, bool connect, OpenedOutput& opened, std::string& problem);
    void Close();
    bool IsOpen() const { return client_ != nullptr; }
    // The JACK clients that take sound (their ports' names before the
    // colon), the system's playback first.
    std::vector<std::string> PlaybackClients();
    // A JACK server lets a client in.
    static bool ServerAnswers();
    // Orvane is JACK's timebase master (unconditionally: the user chose it),
    // or lets go of it. Said again for every client opened later. False with
    // `problem` when JACK refuses.
    bool LeadTimebase(bool lead, std::string& problem);

private:
    friend struct JackCallbacks;

    OutputSink& sink_;
    _jack_client* client_ = nullptr;
    _jack_port* left_ = nullptr;
    _jack_port* right_ = nullptr;
    _jack_port* midiIn_ = nullptr;
    int rate_ = 0;
    // The server ended (its shutdown callback): the client is only freed.
    std::atomic<bool> serverGone_{false};
    // The timebase: wanted, and registered with the open client.
    bool leadWanted_ = false;
    bool leading_ = false;
    // The timebase callback's last answer, given again when the song lock
    // is held elsewhere in a period (JACK's thread only).
    bool bbtKnown_ = false;
    BarBeatTick lastBbt_;
};
