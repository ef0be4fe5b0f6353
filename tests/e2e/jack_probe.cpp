// A JACK client for measuring the program from outside: it listens to the
// same MIDI as the program (its port "midi_in") and records what the
// program plays (its ports "in_left" and "in_right"), both against the
// server's frame clock, so the frame of each note and the frame its sound
// begins are in one count.
//
// usage: jack_probe NAME SECONDS OUT_PREFIX
// Writes OUT_PREFIX.notes (one line per note-on: its frame) and
// OUT_PREFIX.raw (the recording: 32-bit float stereo, interleaved) with
// OUT_PREFIX.info ("rate R period P first_frame F"). Ends after SECONDS or
// on SIGTERM/SIGINT.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> stop{false};

struct Probe {
    jack_client_t* client = nullptr;
    jack_port_t* midi = nullptr;
    jack_port_t* left = nullptr;
    jack_port_t* right = nullptr;
    std::vector<float> audio;  // made before the client runs
    std::atomic<size_t> frames{0};
    std::atomic<uint64_t> firstFrame{0};
    std::atomic<bool> started{false};
    std::vector<uint64_t> notes;
    std::atomic<size_t> noteCount{0};
};

int Process(jack_nframes_t n, void* arg) {
    auto* p = static_cast<Probe*>(arg);
    const uint64_t cycle = jack_last_frame_time(p->client);
    if (!p->started.load()) {
        p->firstFrame.store(cycle);
        p->started.store(true);
    }
    void* midi = jack_port_get_buffer(p->midi, n);
    const uint32_t events = jack_midi_get_event_count(midi);
    for (uint32_t i = 0; i < events; ++i) {
        jack_midi_event_t e;
        if (jack_midi_event_get(&e, midi, i) != 0 || e.size < 3) continue;
        if ((e.buffer[0] & 0xF0) == 0x90 && e.buffer[2] != 0) {
            const size_t k = p->noteCount.load();
            if (k < p->notes.size()) {
                p->notes[k] = cycle + e.time;
                p->noteCount.store(k + 1);
            }
        }
    }
    const auto* l = static_cast<const float*>(jack_port_get_buffer(p->left, n));
    const auto* r = static_cast<const float*>(jack_port_get_buffer(p->right, n));
    const size_t at = p->frames.load();
    const size_t room = p->audio.size() / 2 - at;
    const size_t take = n < room ? n : room;
    for (size_t i = 0; i < take; ++i) {
        p->audio[2 * (at + i)] = l[i];
        p->audio[2 * (at + i) + 1] = r[i];
    }
    p->frames.store(at + take);
    return 0;
}

void OnSignal(int) { stop.store(true); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s NAME SECONDS OUT_PREFIX\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    const std::string out = argv[3];
    Probe probe;
    probe.client = jack_client_open(argv[1], JackNoStartServer, nullptr);
    if (probe.client == nullptr) {
        std::fprintf(stderr, "jack_probe: no JACK server\n");
        return 1;
    }
    const double rate = jack_get_sample_rate(probe.client);
    probe.audio.assign(static_cast<size_t>(rate * (seconds + 1.0)) * 2, 0.0f);
    probe.notes.assign(4096, 0);
    probe.midi = jack_port_register(probe.client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    probe.left = jack_port_register(probe.client, "in_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    probe.right = jack_port_register(probe.client, "in_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(probe.client, Process, &probe);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    if (jack_activate(probe.client) != 0) return 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!stop.load() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    jack_deactivate(probe.client);
    const unsigned period = jack_get_buffer_size(probe.client);
    jack_client_close(probe.client);

    std::FILE* info = std::fopen((out + ".info").c_str(), "w");
    std::FILE* notes = std::fopen((out + ".notes").c_str(), "w");
    std::FILE* raw = std::fopen((out + ".raw").c_str(), "wb");
    if (info == nullptr || notes == nullptr || raw == nullptr) return 1;
    std::fprintf(info, "rate %d period %u first_frame %llu\n", static_cast<int>(rate), period,
                 static_cast<unsigned long long>(probe.firstFrame.load()));
    for (size_t i = 0; i < probe.noteCount.load(); ++i) {
        std::fprintf(notes, "%llu\n", static_cast<unsigned long long>(probe.notes[i]));
    }
    std::fwrite(probe.audio.data(), sizeof(float), probe.frames.load() * 2, raw);
    const bool ok = std::fclose(info) == 0 && std::fclose(notes) == 0 && std::fclose(raw) == 0;
    return ok ? 0 : 1;
}
