/*
 * Runs MIDI input through RtMidi: a worker thread opens, lists and closes ports, while the main
 * thread only posts wishes and reads back snapshots. Post copies the wanted state into `wish_`
 * under `mutex_` and wakes Run. Run calls Apply without holding the lock, then Publish copies the
 * thread's `own_` lists into `published_` and bumps `publishedVersion_`. Poll takes that snapshot
 * into `view_` and raises news on counter changes. Each port's RtMidi callback pushes bytes into
 * that port's lock-free MessageQueue, and Drain pops them and rejoins them into messages through
 * each port's MessageReader.
 */
#include "audio/midi_input.h"

#include <rtmidi/RtMidi.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

namespace midi {

// Whole or nothing: the free space is checked for every piece before any slot is written, so a
// message is never split across a drop. Empty input and messages longer than 1536 bytes (512 × 3)
// are refused.
bool MessageQueue::Push(const uint8_t* bytes, size_t size, double arrival, bool sounded) {
    size_t tail = tail_.load(std::memory_order_relaxed);
    // Rounds up to three-byte pieces: 7 bytes make 3 pieces (3, 3, 1), 3 bytes make 1, 0 bytes
    // make 0.
    const size_t pieces = (size + 2) / 3;
    if (pieces == 0 || pieces > kCapacity) return false;
    // tail − head is the number of filled slots, and it stays right after size_t wraps because the
    // subtraction is modular. With 510 filled, a 7-byte message needing 3 sees only 2 free and is
    // dropped.
    if (kCapacity - (tail - head_.load(std::memory_order_acquire)) < pieces) return false;
    for (size_t at = 0; at < size; at += 3) {
        QueuedBytes& slot = slots_[tail % kCapacity];
        slot.size = static_cast<uint8_t>(std::min<size_t>(3, size - at));
        std::copy_n(bytes + at, slot.size, slot.bytes.begin());
        slot.arrival = arrival;
        slot.sounded = sounded;
        ++tail;
    }
    // The release store makes the slots' contents visible before the reader's acquire load of
    // `tail_` can see the new count.
    tail_.store(tail, std::memory_order_release);
    return true;
}

// The slot is copied out before `head_` moves on, so the writer cannot reuse it while it is being
// read.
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
    std::string device;            // the device connected to; empty for the port others connect to
    std::unique_ptr<RtMidiIn> in;  // the MIDI thread's
    MessageQueue queue;
    MessageReader reader;  // the frame loop's

    Port() = default;
    // The RtMidi input closes its port and ends its thread before the queue
    // it writes into goes. (The MIDI thread closes it first, ClosePort: the
    // frame loop, which may hold the port last, never does.)
    ~Port() { in.reset(); }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
};

namespace {

constexpr const char* kAlsaClient = "Orvane";
constexpr const char* kJackClient = "orvane";
constexpr const char* kPortName = "midi_in";

// Arrival times are on the steady clock, so they never jump when the wall clock is set.
double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// RtMidi's thread for one port: the bytes go into the port's queue, nothing else.
void OnMessage(double /*delta*/, std::vector<unsigned char>* message, void* userData) {
    if (message == nullptr || userData == nullptr || message->empty()) return;
    auto* port = static_cast<Input::Port*>(userData);
    // Push's result is ignored: a full queue drops the message silently.
    port->queue.Push(message->data(), message->size(), SteadySeconds());
}

const char* SystemName(RtMidi::Api api) { return api == RtMidi::UNIX_JACK ? "JACK" : "ALSA"; }

// A port of this program (ours or another run's): never a device to connect to.
bool OwnPort(const std::string& name) {
    // A prefix test (rfind at 0). The two client names differ only in case, and each is matched
    // exactly, so any port whose name begins with either one is skipped.
    const auto startsWith = [&name](const char* prefix) { return name.rfind(prefix, 0) == 0; };
    return startsWith(kAlsaClient) || startsWith(kJackClient);
}

// Marks the calls on a JACK port: they wait on the server. (The ALSA
// sequencer is the kernel's: it answers.)
class JackCalls {
public:
    // Only JACK calls are marked. The scope lives as long as this object, so it covers every
    // RtMidi call in the enclosing block, including one that throws.
    JackCalls(ServerWait& wait, RtMidi::Api api) {
        if (api == RtMidi::UNIX_JACK) scope_.emplace(wait);
    }

private:
    std::optional<ServerWait::Scope> scope_;
};

// An RtMidi input for `api` whose callback fills `port`'s queue; null (and
// `problem` says why) when the MIDI system cannot be reached.
std::shared_ptr<Input::Port> NewPort(RtMidi::Api api, std::string& problem) {
    // The Port is allocated before the RtMidiIn so that its address, given to the callback as
    // userData, stays fixed while shared_ptr copies of it move between lists.
    auto port = std::make_shared<Input::Port>();
    port->api = api;
    try {
        port->in = std::make_unique<RtMidiIn>(api, api == RtMidi::UNIX_JACK ? kJackClient : kAlsaClient);
        // RtMidi's three flags drop SysEx, timing and active-sensing messages before they reach
        // the callback.
        port->in->ignoreTypes(true, true, true);
        port->in->setCallback(&OnMessage, port.get());
    } catch (const RtMidiError& error) {
        problem = error.getMessage();
        return nullptr;
    }
    return port;
}

}  // namespace

// Example: with JACK_DEFAULT_SERVER unset or empty and uid 1000, it looks for
// "/dev/shm/jack_default_1000_0". The error_code overload turns a failed check into false instead
// of throwing.
bool JackServerThere() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    const std::string server = name != nullptr && name[0] != '\0' ? name : "default";
    std::error_code ec;
    return std::filesystem::exists("/dev/shm/jack_" + server + "_" + std::to_string(getuid()) + "_0", ec);
}

// More examples: "Synth 7" has no colon after the space and stays whole. "Pad 1:" has nothing
// after its colon and also stays whole. A name with no space is returned as it is.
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

// A negative timeout waits for the thread however long it takes.
Input::~Input() { Shutdown(-1.0); }

// ---------------------------------------------------------------------------
// The main thread

void Input::Post(bool look) {
    // The serial moves on every post, so Run sees a new wish even when no field changed.
    ++wanted_.serial;
    if (look) ++wanted_.look;
    {
        // `wish_` is read by the MIDI thread under the same mutex, so the whole struct is copied
        // at once.
        std::lock_guard lock(mutex_);
        wish_ = wanted_;
    }
    wake_.notify_one();
}

void Input::Open() {
    if (wanted_.open) return;
    wanted_.open = true;
    {
        std::lock_guard lock(mutex_);
        // Set before the thread starts, so LeaveJackToOutput and WaitForAnswer wait for it rather
        // than returning at once.
        running_ = true;
    }
    thread_ = std::thread([this] { Run(); });
    Post(true);
}

void Input::Choose(const std::string& choice) {
    if (choice == wanted_.choice) return;
    wanted_.choice = choice;
    Post(true);
}

void Input::UseJackAudioPort(MessageQueue* queue) {
    if (queue == jackAudio_) return;
    jackAudio_ = queue;
    // A fresh reader, so bytes left half-read from the previous queue are never joined with the
    // new one's.
    jackAudioReader_ = MessageReader{};
    // Once jackShared is true, Run computes jackAllowed as false and Apply closes the input's own
    // JACK ports.
    wanted_.jackShared = queue != nullptr;
    Post(true);
    // The status names `jackAudio_`, which only this thread holds, so it is rebuilt at once
    // instead of waiting for a publish.
    UpdateStatus();
}

InputNews Input::Poll(double now) {
    InputNews news;
    // Throttles the periodic look. At now = 10 with nextPoll_ at 9, a look is posted and the next
    // one waits until 11.5.
    if (now >= nextPoll_) {
        if (wanted_.open) Post(true);
        nextPoll_ = now + kPollSeconds;
    }
    bool changed = false;
    // The atomic version lets most calls skip the mutex when nothing was published.
    if (publishedVersion_.load(std::memory_order_acquire) != versionSeen_) {
        std::lock_guard lock(mutex_);
        versionSeen_ = publishedVersion_.load(std::memory_order_relaxed);
        // Copying the lists copies shared_ptrs, so a port the MIDI thread has closed and dropped
        // stays alive here until the next snapshot, and its queue can still be drained.
        view_ = published_;
        answered_ = publishedAnswer_;
        changed = true;
    }
    // Compares counters, not values: any number of ended connections between two polls gives a
    // single connectionEnded.
    if (view_.connectionsEnded != endedSeen_) {
        endedSeen_ = view_.connectionsEnded;
        news.connectionEnded = true;
    }
    if (view_.opened && !openSeen_) {
        openSeen_ = true;
        news.openAnswered = true;
    }
    // Edge-detected: news fires only when the state flips, not on every poll while it lasts.
    const bool stuck = NotAnswering();
    if (stuck != notAnswering_) {
        notAnswering_ = stuck;
        (stuck ? news.notAnswering : news.answersAgain) = true;
        changed = true;
    }
    if (changed) UpdateStatus();
    return news;
}

std::vector<TimedMessage> Input::Drain() {
    std::vector<TimedMessage> messages;
    // Each queue goes through its own reader, so a message split into pieces is rejoined. Every
    // piece of a message carries the same arrival and sounded flag, as Push copied them onto each
    // one.
    const auto drain = [&messages](MessageQueue& queue, MessageReader& reader) {
        QueuedBytes piece;
        while (queue.Pop(piece)) {
            reader.Read(piece.bytes.data(), piece.size, [&](const Message& message) {
                messages.push_back(TimedMessage{message, piece.arrival, piece.sounded});
            });
        }
    };
    if (jackAudio_ != nullptr) drain(*jackAudio_, jackAudioReader_);
    for (const auto& port : view_.listeners) drain(port->queue, port->reader);
    for (const auto& port : view_.connections) drain(port->queue, port->reader);
    return messages;
}

bool Input::Pending() const {
    const auto waiting = [](const std::shared_ptr<Port>& port) { return !port->queue.Empty(); };
    return (jackAudio_ != nullptr && !jackAudio_->Empty()) ||
           std::any_of(view_.listeners.begin(), view_.listeners.end(), waiting) ||
           std::any_of(view_.connections.begin(), view_.connections.end(), waiting);
}

void Input::UpdateStatus() {
    std::string text;
    // Before the thread has opened anything, `opened` is false and the text stays empty.
    if (view_.listeners.empty() && jackAudio_ == nullptr) {
        // (Nothing to say before the port is opened.)
        const std::string& problem = view_.openProblem;
        // Example: with both systems failing, the text reads "No MIDI input: no ALSA sequencer, no
        // JACK server."
        if (view_.opened) text = "No MIDI input: " + (problem.empty() ? std::string("no MIDI system") : problem) + ".";
    } else {
        text = "MIDI in:";
        const char* comma = " ";
        if (jackAudio_ != nullptr) {
            text += std::string(comma) + kJackClient + ":" + kPortName + " (JACK, with the audio)";
            comma = ", ";
        }
        for (const auto& listener : view_.listeners) {
            const RtMidi::Api api = listener->api;
            // (A JACK port of its own the MIDI thread has yet to close.)
            if (api == RtMidi::UNIX_JACK && jackAudio_ != nullptr) continue;
            text += std::string(comma) + (api == RtMidi::UNIX_JACK ? kJackClient : kAlsaClient) + ":" + kPortName +
                    " (" + SystemName(api) + ")";
            comma = ", ";
        }
        if (view_.connections.empty()) {
            text += "; no device connected.";
        } else {
            text += "; connected to ";
            for (size_t i = 0; i < view_.connections.size(); ++i) {
                text += (i == 0 ? "" : ", ") + view_.connections[i]->device;
            }
            text += ".";
        }
    }
    // The not-answering warning goes first, followed by the usual text when there is any.
    status_ = NotAnswering() ? kNotAnsweringText + (text.empty() ? "" : " " + text) : text;
}

// ---------------------------------------------------------------------------
// Any thread

bool Input::LeaveJackToOutput(bool output, double seconds) {
    std::unique_lock lock(mutex_);
    outputClaims_ = output;
    // Each claim gets a serial. The wait ends once Publish records a claimApplied_ at least that
    // high, which means Apply ran with this claim's jackAllowed.
    const uint64_t serial = ++claimSerial_;
    wake_.notify_one();
    // Without the thread there is no port of the input's.
    if (!output || !running_) return true;
    // wait_for returns the predicate's value, so a timeout with the ports still open gives false.
    return done_.wait_for(lock, std::chrono::duration<double>(seconds),
                          [&] { return claimApplied_ >= serial || finished_; });
}

bool Input::Shutdown(double seconds) {
    return EndServerThread(thread_, mutex_, wake_, done_, quit_, finished_, seconds);
}

bool Input::WaitForAnswer(double seconds) {
    std::unique_lock lock(mutex_);
    // Snapshots of the wish and claim to wait for. Later wishes are not waited on.
    const uint64_t serial = wanted_.serial;
    const uint64_t claim = claimSerial_;
    return done_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
        return (publishedAnswer_ >= serial && claimApplied_ >= claim) || finished_ || !running_;
    });
}

// ---------------------------------------------------------------------------
// The MIDI thread

void Input::Run() {
    {
        std::vector<RtMidi::Api> apis;
        RtMidi::getCompiledApi(apis);
        // Found once, because the compiled APIs cannot change while the program runs.
        jackCompiled_ = std::find(apis.begin(), apis.end(), RtMidi::UNIX_JACK) != apis.end();
    }
    std::unique_lock lock(mutex_);
    uint64_t applied = 0;
    for (;;) {
        // Wakes for an unapplied wish serial, an unapplied claim, or quit.
        wake_.wait(lock, [&] { return quit_ || wish_.serial != applied || claimSerial_ != claimApplied_; });
        if (quit_) break;
        const Wish wish = wish_;
        // JACK stays off while the audio output's port is in use or its client holds the name.
        const bool jackAllowed = !wish.jackShared && !outputClaims_;
        // The claim is read under the lock together with the wish, so a claim arriving during
        // Apply is seen on the next pass.
        const uint64_t claim = claimSerial_;
        // Apply runs unlocked because JACK calls can hang, and Post, Poll and the waiters must not
        // block on them.
        lock.unlock();
        Apply(wish, jackAllowed);
        applied = wish.serial;
        Publish(applied, claim);
        lock.lock();
    }
    lock.unlock();
    // Ports are closed outside the lock, connections before listeners, and only then is
    // `finished_` raised for the waiters.
    for (auto* ports : {&own_.connections, &own_.listeners}) {
        for (const auto& port : *ports) ClosePort(*port);
    }
    lock.lock();
    finished_ = true;
    done_.notify_all();
}

void Input::Publish(uint64_t answered, uint64_t claim) {
    std::lock_guard lock(mutex_);
    // Copies only shared_ptrs and strings. The RtMidi objects themselves are shared, not
    // duplicated.
    published_ = own_;
    publishedAnswer_ = answered;
    claimApplied_ = claim;
    publishedVersion_.fetch_add(1, std::memory_order_release);
    done_.notify_all();
}

void Input::Apply(const Wish& wish, bool jackAllowed) {
    // Another JACK client of the name is to open (or the audio output's
    // port is the one): the input's own go first.
    if (!jackAllowed) CloseJackPorts();
    if (!wish.open) return;
    const bool firstOpen = !own_.opened;
    if (firstOpen) OpenListeners(jackAllowed);
    // A JACK port of its own may open again at once.
    const bool jackBack = jackAllowed && !jackAllowed_;
    jackAllowed_ = jackAllowed;
    if (firstOpen || wish.look != looked_ || jackBack) Look(wish.choice, jackAllowed);
    looked_ = wish.look;
}

void Input::ClosePort(Port& port) {
    const JackCalls calls(wait_, port.api);
    // Only the RtMidi side closes: the queue and reader stay in the Port for whoever still holds
    // it.
    port.in.reset();
}

bool Input::OpenListener(int api, std::string& problem) {
    const auto rtApi = static_cast<RtMidi::Api>(api);
    const JackCalls calls(wait_, rtApi);
    std::shared_ptr<Port> port = NewPort(rtApi, problem);
    // On any failure the new Port is simply dropped. Only a port that opened is listed.
    if (!port) return false;
    try {
        port->in->openVirtualPort(kPortName);
    } catch (const RtMidiError& error) {
        problem = error.getMessage();
        port->in.reset();
        return false;
    }
    own_.listeners.push_back(std::move(port));
    return true;
}

void Input::OpenListeners(bool jackAllowed) {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    own_.openProblem.clear();
    // ALSA first, then JACK. Systems not compiled in are skipped without a word, and JACK is
    // skipped silently while it is not allowed.
    for (RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}) {
        if (std::find(apis.begin(), apis.end(), api) == apis.end()) continue;
        // RtMidi says why in its own words on standard error; the status
        // line says what is missing.
        std::string problem;
        if (api == RtMidi::UNIX_JACK && !jackAllowed) continue;
        // The server check comes first, so no JACK client is attempted without a server. Each
        // failure appends its phrase, giving for example "no ALSA sequencer, no JACK server".
        if ((api == RtMidi::UNIX_JACK && !JackServerThere()) || !OpenListener(api, problem)) {
            own_.openProblem += std::string(own_.openProblem.empty() ? "" : ", ") +
                                (api == RtMidi::UNIX_JACK ? "no JACK server" : "no ALSA sequencer");
        }
    }
    // Set even when every system failed, so the status can name the problem and Apply does not
    // retry the first open.
    own_.opened = true;
}

bool Input::ListeningOnJack() const {
    return std::any_of(own_.listeners.begin(), own_.listeners.end(),
                       [](const auto& port) { return port->api == RtMidi::UNIX_JACK; });
}

void Input::Look(const std::string& choice, bool jackAllowed) {
    // A JACK server that ended: its port and connections go (and the status
    // stops naming it); one started after the program: listen there too.
    if (ListeningOnJack() && !JackServerThere()) DropJack();
    if (jackCompiled_ && jackAllowed && !ListeningOnJack() && JackServerThere()) {
        std::string problem;
        OpenListener(RtMidi::UNIX_JACK, problem);
    }
    // Without any listener, the device list and connections stay as they were.
    if (own_.listeners.empty()) return;

    struct Found {
        RtMidi::Api api;
        unsigned index;
        std::string name;
    };
    std::vector<Found> found;
    bool jackGone = false;
    for (const auto& listener : own_.listeners) {
        const JackCalls calls(wait_, listener->api);
        try {
            const unsigned count = listener->in->getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                const std::string portName = listener->in->getPortName(i);
                // Empty names and this program's own ports are never offered as devices.
                if (portName.empty() || OwnPort(portName)) continue;
                found.push_back(Found{listener->api, i, DeviceName(portName)});
            }
        } catch (const RtMidiError&) {
            // The system went away (a JACK server ended): its devices with it.
            if (listener->api == RtMidi::UNIX_JACK) jackGone = true;
        }
    }
    if (jackGone) DropJack();
    own_.devices.clear();
    for (const Found& f : found) {
        // The same device seen on both systems is listed once, in the order first found.
        if (std::find(own_.devices.begin(), own_.devices.end(), f.name) == own_.devices.end()) {
            own_.devices.push_back(f.name);
        }
    }

    const auto wanted = [&choice](const std::string& name) {
        // "all" takes every device, "none" takes none, and anything else must match a name
        // exactly.
        return choice == kAllDevices || (choice != kNoDevice && name == choice);
    };
    // Connections to devices gone or no longer chosen end.
    const size_t connectionsBefore = own_.connections.size();
    std::erase_if(own_.connections, [&](const std::shared_ptr<Port>& port) {
        const bool there = std::any_of(found.begin(), found.end(),
                                       [&](const Found& f) { return f.api == port->api && f.name == port->device; });
        // A connection stays only if a device of that name is still listed on the same system and
        // is still wanted.
        if (there && wanted(port->device)) return false;
        ClosePort(*port);
        return true;
    });
    // One increment per look, however many connections ended in it.
    if (own_.connections.size() < connectionsBefore) ++own_.connectionsEnded;
    for (const Found& f : found) {
        if (!wanted(f.name)) continue;
        // One connection per system and name: if two listed ports reduce to the same name, only
        // the first gets a connection.
        const bool connected = std::any_of(own_.connections.begin(), own_.connections.end(), [&](const auto& port) {
            return port->api == f.api && port->device == f.name;
        });
        if (connected) continue;
        const JackCalls calls(wait_, f.api);
        std::string problem;
        std::shared_ptr<Port> port = NewPort(f.api, problem);
        if (!port) continue;
        port->device = f.name;
        try {
            port->in->openPort(f.index, kPortName);
        } catch (const RtMidiError&) {
            port->in.reset();
            continue;  // gone since it was listed: the next look tries again
        }
        own_.connections.push_back(std::move(port));
    }
}

void Input::DropJack() {
    CloseJackPorts();
    // The phrase is added once, however often the server is found gone.
    if (own_.openProblem.find("no JACK server") == std::string::npos) {
        own_.openProblem += std::string(own_.openProblem.empty() ? "" : ", ") + "no JACK server";
    }
}

void Input::CloseJackPorts() {
    // A predicate with a side effect: each JACK port is closed as std::erase_if removes it, in
    // both lists.
    const auto onJack = [this](const std::shared_ptr<Port>& port) {
        if (port->api != RtMidi::UNIX_JACK) return false;
        ClosePort(*port);
        return true;
    };
    std::erase_if(own_.connections, onJack);
    std::erase_if(own_.listeners, onJack);
}

}  // namespace midi
