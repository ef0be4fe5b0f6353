/*
 * Plays the song through a JACK client with two audio outputs and one MIDI input. Open checks that
 * a server may answer, registers the ports and callbacks, activates, then connects to a playback
 * client and leads the timebase when that was wished. Once a period, JACK's process callback hands
 * the MIDI events and, when the transport is followed, its state and frame to the OutputSink,
 * which renders into the two port buffers. The sink is also the way back: the transport moves it
 * asks for are made in the process callback, and the timebase callback asks it for bar, beat and
 * tick.
 */
#include "audio/jack_output.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

#include "audio/midi_input.h"
#include "audio/output_sink.h"
#include "engine/replay_engine.h"

namespace {

constexpr const char* kJackClientName = "orvane";

// A JACK server may answer: jackd's socket, or PipeWire's (whose JACK
// library takes the place of jackd's where it is installed so).
bool JackMayAnswer() {
    // PipeWire's socket counts too, since its JACK library may stand in for jackd's.
    if (midi::JackServerThere()) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    // Only an absolute runtime directory is looked at.
    return runtime != nullptr && runtime[0] == '/' && std::filesystem::exists(std::string(runtime) + "/pipewire-0", ec);
}

}  // namespace

// The client's callbacks, on JACK's threads.
struct JackCallbacks {
    // Once a period: the MIDI port's messages, then the sound.
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackOutput*>(arg);
        auto* left = static_cast<float*>(jack_port_get_buffer(self->left_, frames));
        auto* right = static_cast<float*>(jack_port_get_buffer(self->right_, frames));
        void* midi = jack_port_get_buffer(self->midiIn_, frames);
        // Timed notes from this period's MIDI events gather on the stack; TakeJackMidi adds to
        // `noteCount`.
        std::array<TimedPreview, OutputSink::kMaxTimedNotes> notes;
        size_t noteCount = 0;
        const uint32_t events = jack_midi_get_event_count(midi);
        for (uint32_t i = 0; i < events; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, midi, i) == 0) {
                self->sink_.TakeJackMidi(event.buffer, event.size, event.time, notes.data(), noteCount);
            }
        }
        // JACK's transport, once a period, while it is followed.
        OutputSink::TransportCycle cycle;
        const OutputSink::TransportCycle* transport = nullptr;
        if (self->sink_.TransportMode() != JackTransportMode::kOff) {
            jack_position_t position;
            // The transport is read each period, so the sink sees both whether it rolls and the
            // frame it is at.
            cycle.rolling = jack_transport_query(self->client_, &position) == JackTransportRolling;
            cycle.frame = position.frame;
            transport = &cycle;
            // Moves asked for are made here, on JACK's thread, and show up in a later period's
            // query.
            MoveTransport(self);
        }
        // Both channels are written straight into the port buffers at the server's rate.
        self->sink_.Render(nullptr, left, right, nullptr, frames, self->rate_, true, notes.data(), noteCount,
                           transport);
        return 0;
    }

    // The move the frame loop asked for; it takes effect in a later period.
    static void MoveTransport(JackOutput* self) {
        uint32_t frame = 0;
        switch (self->sink_.TakeTransportRequest(frame)) {
            case OutputSink::TransportRequest::kNone: break;
            case OutputSink::TransportRequest::kStart: jack_transport_start(self->client_); break;
            case OutputSink::TransportRequest::kStop: jack_transport_stop(self->client_); break;
            case OutputSink::TransportRequest::kLocate: jack_transport_locate(self->client_, frame); break;
            case OutputSink::TransportRequest::kLocateAndStart:
                // Locating before starting makes the transport roll from the new frame.
                jack_transport_locate(self->client_, frame);
                jack_transport_start(self->client_);
                break;
        }
    }

    // Leading the timebase: bar, beat, tick and BPM at the position of the
    // next period, from the song's own timing.
    static void Timebase(jack_transport_state_t /*state*/, jack_nframes_t /*frames*/, jack_position_t* position,
                         int /*newPosition*/, void* arg) {
        auto* self = static_cast<JackOutput*>(arg);
        BarBeatTick bbt;
        // When the sink has no timing for this frame, the last bar, beat and tick known are given
        // again.
        if (self->sink_.TimebaseAt(position->frame, bbt)) {
            self->lastBbt_ = bbt;
            self->bbtKnown_ = true;
        }
        if (!self->bbtKnown_) {
            // Before any timing is known, no position fields are marked valid.
            position->valid = static_cast<jack_position_bits_t>(0);
            return;
        }
        const BarBeatTick& b = self->lastBbt_;
        position->valid = JackPositionBBT;
        position->bar = b.bar;
        position->beat = b.beat;
        position->tick = b.tick;
        position->bar_start_tick = b.barStartTick;
        position->beats_per_bar = b.beatsPerBar;
        position->beat_type = b.beatType;
        position->ticks_per_beat = b.ticksPerBeat;
        position->beats_per_minute = b.beatsPerMinute;
    }

    static int Xrun(void* arg) {
        static_cast<JackOutput*>(arg)->sink_.CountUnderrun();
        return 0;
    }

    static void Shutdown(jack_status_t /*code*/, const char* /*reason*/, void* arg) {
        auto* self = static_cast<JackOutput*>(arg);
        // Close reads this to skip deactivating a client whose server has gone.
        self->serverGone_.store(true);
        self->sink_.MarkLost();
    }
};

bool JackOutput::Open(const std::string& device, bool connect, OpenedOutput& opened, std::string& problem) {
    Close();
    // Asking for a server that is not there would start one, or print JACK's
    // complaints: its socket is looked at first.
    if (!JackMayAnswer()) {
        problem = "no JACK server is running";
        return false;
    }
    jack_status_t status{};
    // With JackNoStartServer, a server that is not running is not started.
    jack_client_t* client = jack_client_open(kJackClientName, JackNoStartServer, &status);
    if (client == nullptr) {
        problem = "the JACK server does not let Orvane in";
        return false;
    }
    left_ = jack_port_register(client, "out_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    right_ = jack_port_register(client, "out_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    midiIn_ = jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (left_ == nullptr || right_ == nullptr || midiIn_ == nullptr) {
        jack_client_close(client);
        // The members are cleared, since the closed client took its ports with it.
        left_ = right_ = midiIn_ = nullptr;
        problem = "JACK refused Orvane's ports";
        return false;
    }
    jack_set_process_callback(client, &JackCallbacks::Process, this);
    jack_set_xrun_callback(client, &JackCallbacks::Xrun, this);
    jack_on_info_shutdown(client, &JackCallbacks::Shutdown, this);
    // The server's rate is used whatever rate the settings hold.
    rate_ = static_cast<int>(jack_get_sample_rate(client));
    serverGone_.store(false);
    sink_.BeginOutput();
    // Set before activating, so Close can free the client if activation fails.
    client_ = client;
    if (jack_activate(client) != 0) {
        Close();
        problem = "the JACK server does not run Orvane";
        return false;
    }
    // Playback clients are listed only once active, through this client; "system" comes first when
    // it is there.
    const std::vector<std::string> clients = PlaybackClients();
    std::string target = clients.empty() ? std::string() : clients.front();
    if (!device.empty()) {
        // A named device must be one of the playback clients, else nothing plays.
        if (std::find(clients.begin(), clients.end(), device) == clients.end()) {
            Close();
            problem = "is not there";
            return false;
        }
        target = device;
    }
    if (connect && !target.empty()) {
        const char** ports =
            jack_get_ports(client, ("^" + target + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        if (ports != nullptr && ports[0] != nullptr) {
            jack_connect(client, jack_port_name(left_), ports[0]);
            // A target with one input port gets both outputs.
            jack_connect(client, jack_port_name(right_), ports[1] != nullptr ? ports[1] : ports[0]);
        }
        if (ports != nullptr) jack_free(ports);
    }
    // Leading the timebase, as wished before this client opened.
    if (leadWanted_) {
        std::string ignored;
        LeadTimebase(true, ignored);
    }
    opened.system = AudioSystem::kJack;
    opened.rate = rate_;
    opened.floatSamples = true;
    opened.periodFrames = jack_get_buffer_size(client);
    opened.deviceIndex =
        device.empty() ? -1 : static_cast<int>(std::find(clients.begin(), clients.end(), target) - clients.begin());
    opened.deviceName = device.empty() ? "Default" : target;
    return true;
}

void JackOutput::Close() {
    if (client_ == nullptr) return;
    // After the server ended the client is only freed; else it is taken out
    // of the graph first (waiting for a process call in progress).
    if (!serverGone_.load()) jack_deactivate(client_);
    jack_client_close(client_);
    client_ = nullptr;
    left_ = right_ = midiIn_ = nullptr;
    // The lead is dropped with the client, but `leadWanted_` stays for the next Open.
    leading_ = false;
    bbtKnown_ = false;
}

bool JackOutput::LeadTimebase(bool lead, std::string& problem) {
    leadWanted_ = lead;
    // With no client the wish is only kept; Open applies it later.
    if (client_ == nullptr || lead == leading_) return true;
    if (!lead) {
        jack_release_timebase(client_);
        leading_ = false;
        return true;
    }
    // The first argument asks to lead unconditionally, so the call fails if another client already
    // leads.
    if (jack_set_timebase_callback(client_, 0, &JackCallbacks::Timebase, this) != 0) {
        problem = "JACK does not let Orvane lead its timebase";
        return false;
    }
    leading_ = true;
    return true;
}

std::vector<std::string> JackOutput::PlaybackClients() {
    std::vector<std::string> clients;
    if (client_ == nullptr) return clients;
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    if (ports == nullptr) return clients;
    const std::string own = jack_get_client_name(client_);
    for (size_t i = 0; ports[i] != nullptr; ++i) {
        const std::string name = ports[i];
        const std::string owner = name.substr(0, name.find(':'));
        // This client's own input port (its MIDI input) is skipped.
        if (owner == own) continue;
        if (std::find(clients.begin(), clients.end(), owner) == clients.end()) clients.push_back(owner);
    }
    jack_free(ports);
    // For example, owners in the order "pulse", "system" become "system", "pulse"; the others keep
    // their order.
    std::stable_partition(clients.begin(), clients.end(), [](const std::string& c) { return c == "system"; });
    return clients;
}

bool JackOutput::ServerAnswers() {
    if (!midi::JackServerThere()) return false;
    // A trial client opened and closed at once, so an answering server is told apart from a socket
    // left behind.
    jack_client_t* trial = jack_client_open("orvane-trial", JackNoStartServer, nullptr);
    if (trial == nullptr) return false;
    jack_client_close(trial);
    return true;
}
