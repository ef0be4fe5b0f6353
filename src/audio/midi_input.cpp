#include "audio/midi_input.h"

#include <rtmidi/RtMidi.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace midi {

bool MessageQueue::Push(const uint8_t* bytes, size_t size, double arrival, bool sounded) {
    size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t pieces = (size + 2) / 3;
    if (pieces == 0 || pieces > kCapacity) return false;
    if (kCapacity - (tail - head_.load(std::memory_order_acquire)) < pieces) return false;
    for (size_t at = 0; at < size; at += 3) {
        QueuedBytes& slot = slots_[tail % kCapacity];
        slot.size = static_cast<uint8_t>(std::min<size_t>(3, size - at));
        std::copy_n(bytes + at, slot.size, slot.bytes.begin());
        slot.arrival = arrival;
        slot.sounded = sounded;
        ++tail;
    }
    tail_.store(tail, std::memory_order_release);
    return true;
}

bool MessageQueue::Pop(QueuedBytes& out) {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    out = slots_[head % kCapacity];
    head_.store(head + 1, std::memory_order_release);
    return true;
}

bool MessageQueue::Empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
}

struct Input::Port {
    RtMidi::Api api = RtMidi::UNSPECIFIED;
    std::string device;  // the device connected to; empty for the port others connect to
    std::unique_ptr<RtMidiIn> in;
    MessageQueue queue;
    MessageReader reader;  // the frame loop's

    Port() = default;
    // The RtMidi input closes its port and ends its thread before the queue
    // it writes into goes.
    ~Port() { in.reset(); }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
};

namespace {

constexpr const char* kAlsaClient = "Orvane";
constexpr const char* kJackClient = "orvane";
constexpr const char* kPortName = "midi_in";

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// RtMidi's thread for one port: the bytes go into the port's queue, nothing else.
void OnMessage(double /*delta*/, std::vector<unsigned char>* message, void* userData) {
    if (message == nullptr || userData == nullptr || message->empty()) return;
    auto* port = static_cast<Input::Port*>(userData);
    port->queue.Push(message->data(), message->size(), SteadySeconds());
}

const char* SystemName(RtMidi::Api api) { return api == RtMidi::UNIX_JACK ? "JACK" : "ALSA"; }

// A port of this program (ours or another run's): never a device to connect to.
bool OwnPort(const std::string& name) {
    const auto startsWith = [&name](const char* prefix) { return name.rfind(prefix, 0) == 0; };
    return startsWith(kAlsaClient) || startsWith(kJackClient);
}

// An RtMidi input for `api` whose callback fills `port`'s queue; null (and
// `problem` says why) when the MIDI system cannot be reached.
std::unique_ptr<Input::Port> NewPort(RtMidi::Api api, std::string& problem) {
    auto port = std::make_unique<Input::Port>();
    port->api = api;
    try {
        port->in = std::make_unique<RtMidiIn>(api, api == RtMidi::UNIX_JACK ? kJackClient : kAlsaClient);
        port->in->ignoreTypes(true, true, true);
        port->in->setCallback(&OnMessage, port.get());
    } catch (const RtMidiError& error) {
        problem = error.getMessage();
        return nullptr;
    }
    return port;
}

}  // namespace

bool JackServerThere() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    const std::string server = name != nullptr && name[0] != '\0' ? name : "default";
    std::error_code ec;
    return std::filesystem::exists("/dev/shm/jack_" + server + "_" + std::to_string(getuid()) + "_0", ec);
}

std::string DeviceName(const std::string& portName) {
    // "... 24:0": a space, digits, a colon, digits at the end.
    const size_t space = portName.find_last_of(' ');
    if (space == std::string::npos) return portName;
    const std::string tail = portName.substr(space + 1);
    const size_t colon = tail.find(':');
    const auto digits = [](const std::string& s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (colon == std::string::npos || !digits(tail.substr(0, colon)) || !digits(tail.substr(colon + 1))) {
        return portName;
    }
    return portName.substr(0, space);
}

Input::Input() = default;

Input::~Input() = default;

bool Input::OpenListener(int api, std::string& problem) {
    std::unique_ptr<Port> port = NewPort(static_cast<RtMidi::Api>(api), problem);
    if (!port) return false;
    try {
        port->in->openVirtualPort(kPortName);
    } catch (const RtMidiError& error) {
        problem = error.getMessage();
        return false;
    }
    listeners_.push_back(std::move(port));
    return true;
}

void Input::Open() {
    if (!listeners_.empty()) return;
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    openProblem_.clear();
    jackCompiled_ = std::find(apis.begin(), apis.end(), RtMidi::UNIX_JACK) != apis.end();
    for (RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}) {
        if (std::find(apis.begin(), apis.end(), api) == apis.end()) continue;
        // RtMidi says why in its own words on standard error; the status
        // line says what is missing.
        std::string problem;
        if (api == RtMidi::UNIX_JACK && jackAudio_ != nullptr) continue;
        if ((api == RtMidi::UNIX_JACK && !JackServerThere()) || !OpenListener(api, problem)) {
            openProblem_ += std::string(openProblem_.empty() ? "" : ", ") +
                            (api == RtMidi::UNIX_JACK ? "no JACK server" : "no ALSA sequencer");
        }
    }
    nextPoll_ = 0.0;
    UpdateStatus();
}

bool Input::ListeningOnJack() const {
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [](const auto& port) { return port->api == RtMidi::UNIX_JACK; });
}

void Input::Choose(const std::string& choice) {
    if (choice == choice_) return;
    choice_ = choice;
    nextPoll_ = 0.0;
}

bool Input::Poll(double now) {
    if (now < nextPoll_) return false;
    nextPoll_ = now + kPollSeconds;
    // A JACK server that ended: its port and connections go (and the status
    // stops naming it); one started after the program: listen there too.
    if (ListeningOnJack() && !JackServerThere()) DropJack();
    if (jackCompiled_ && jackAudio_ == nullptr && !ListeningOnJack() && JackServerThere()) {
        std::string problem;
        if (OpenListener(RtMidi::UNIX_JACK, problem)) UpdateStatus();
    }
    if (listeners_.empty()) {
        UpdateStatus();
        return false;
    }

    struct Found {
        RtMidi::Api api;
        unsigned index;
        std::string name;
    };
    std::vector<Found> found;
    bool jackGone = false;
    for (const auto& listener : listeners_) {
        try {
            const unsigned count = listener->in->getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                const std::string portName = listener->in->getPortName(i);
                if (portName.empty() || OwnPort(portName)) continue;
                found.push_back(Found{listener->api, i, DeviceName(portName)});
            }
        } catch (const RtMidiError&) {
            // The system went away (a JACK server ended): its devices with it.
            if (listener->api == RtMidi::UNIX_JACK) jackGone = true;
        }
    }
    if (jackGone) DropJack();
    devices_.clear();
    for (const Found& f : found) {
        if (std::find(devices_.begin(), devices_.end(), f.name) == devices_.end()) devices_.push_back(f.name);
    }

    const auto wanted = [this](const std::string& name) {
        return choice_ == kAllDevices || (choice_ != kNoDevice && name == choice_);
    };
    // Connections to devices gone or no longer chosen end.
    const size_t connectionsBefore = connections_.size();
    std::erase_if(connections_, [&](const std::unique_ptr<Port>& port) {
        const bool there = std::any_of(found.begin(), found.end(),
                                       [&](const Found& f) { return f.api == port->api && f.name == port->device; });
        return !there || !wanted(port->device);
    });
    const bool ended = connections_.size() < connectionsBefore;
    for (const Found& f : found) {
        if (!wanted(f.name)) continue;
        const bool connected = std::any_of(connections_.begin(), connections_.end(), [&](const auto& port) {
            return port->api == f.api && port->device == f.name;
        });
        if (connected) continue;
        std::string problem;
        std::unique_ptr<Port> port = NewPort(f.api, problem);
        if (!port) continue;
        port->device = f.name;
        try {
            port->in->openPort(f.index, kPortName);
        } catch (const RtMidiError&) {
            continue;  // gone since it was listed: the next look tries again
        }
        connections_.push_back(std::move(port));
    }
    UpdateStatus();
    return ended;
}

std::vector<TimedMessage> Input::Drain() {
    std::vector<TimedMessage> messages;
    const auto drain = [&messages](Port& port) {
        QueuedBytes piece;
        while (port.queue.Pop(piece)) {
            port.reader.Read(piece.bytes.data(), piece.size, [&](const Message& message) {
                messages.push_back(TimedMessage{message, piece.arrival, piece.sounded});
            });
        }
    };
    if (jackAudio_ != nullptr) {
        QueuedBytes piece;
        while (jackAudio_->Pop(piece)) {
            jackAudioReader_.Read(piece.bytes.data(), piece.size, [&](const Message& message) {
                messages.push_back(TimedMessage{message, piece.arrival, piece.sounded});
            });
        }
    }
    for (auto& port : listeners_) drain(*port);
    for (auto& port : connections_) drain(*port);
    return messages;
}

bool Input::Pending() const {
    const auto waiting = [](const std::unique_ptr<Port>& port) { return !port->queue.Empty(); };
    return (jackAudio_ != nullptr && !jackAudio_->Empty()) ||
           std::any_of(listeners_.begin(), listeners_.end(), waiting) ||
           std::any_of(connections_.begin(), connections_.end(), waiting);
}

void Input::UseJackAudioPort(MessageQueue* queue) {
    if (queue == jackAudio_) return;
    if (queue != nullptr) CloseJackPorts();
    jackAudio_ = queue;
    jackAudioReader_ = MessageReader{};
    nextPoll_ = 0.0;
    UpdateStatus();
}

void Input::DropJack() {
    CloseJackPorts();
    if (openProblem_.find("no JACK server") == std::string::npos) {
        openProblem_ += std::string(openProblem_.empty() ? "" : ", ") + "no JACK server";
    }
}

void Input::CloseJackPorts() {
    const auto onJack = [](const std::unique_ptr<Port>& port) { return port->api == RtMidi::UNIX_JACK; };
    std::erase_if(connections_, onJack);
    std::erase_if(listeners_, onJack);
    UpdateStatus();
}

void Input::UpdateStatus() {
    if (listeners_.empty() && jackAudio_ == nullptr) {
        status_ = "No MIDI input: " + (openProblem_.empty() ? std::string("no MIDI system") : openProblem_) + ".";
        return;
    }
    status_ = "MIDI in:";
    if (jackAudio_ != nullptr) status_ += std::string(" ") + kJackClient + ":" + kPortName + " (JACK, with the audio)";
    for (size_t i = 0; i < listeners_.size(); ++i) {
        const bool jack = listeners_[i]->api == RtMidi::UNIX_JACK;
        status_ += std::string(i == 0 && jackAudio_ == nullptr ? " " : ", ") + (jack ? kJackClient : kAlsaClient) +
                   ":" + kPortName + " (" + SystemName(listeners_[i]->api) + ")";
    }
    if (connections_.empty()) {
        status_ += "; no device connected.";
        return;
    }
    status_ += "; connected to ";
    for (size_t i = 0; i < connections_.size(); ++i) status_ += (i == 0 ? "" : ", ") + connections_[i]->device;
    status_ += ".";
}

}  // namespace midi
