// A JACK client that moves JACK's transport on a schedule and records what
// another client plays while it does, period by period, with the transport
// as every client saw it in that period: its state, its frame and, when a
// timebase master fills them in, bar, beat, tick and BPM.
//
// usage: jack_transport_probe NAME OUT_PREFIX STEP...
// Each STEP is SECONDS:ACTION, the seconds counted from when both ports are
// connected (or 10 s after the probe's start):
//   start         jack_transport_start
//   stop          jack_transport_stop
//   locate=FRAME  jack_transport_locate
//   end           the recording ends
// The probe's ports "in_left" and "in_right" record (connect them). Writes
// OUT_PREFIX.raw (32-bit float stereo, interleaved, from the probe's first
// period) and OUT_PREFIX.periods, one line per period:
//   FIRST_FRAME_IN_RAW ROLLING TRANSPORT_FRAME BBT_VALID BAR BEAT TICK BPM
#include <jack/jack.h>
#include <jack/transport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Period {
    size_t at = 0;
    bool rolling = false;
    jack_nframes_t frame = 0;
    bool bbt = false;
    int32_t bar = 0;
    int32_t beat = 0;
    int32_t tick = 0;
    double bpm = 0.0;
};

struct Probe {
    jack_client_t* client = nullptr;
    jack_port_t* left = nullptr;
    jack_port_t* right = nullptr;
    std::vector<float> audio;     // made before the client runs
    std::vector<Period> periods;  // the same
    std::atomic<size_t> frames{0};
    std::atomic<size_t> periodCount{0};
};

int Process(jack_nframes_t n, void* arg) {
    auto* p = static_cast<Probe*>(arg);
    const size_t k = p->periodCount.load();
    const size_t at = p->frames.load();
    const size_t room = p->audio.size() / 2 - at;
    if (k >= p->periods.size() || room < n) return 0;
    jack_position_t position;
    Period& period = p->periods[k];
    period.at = at;
    period.rolling = jack_transport_query(p->client, &position) == JackTransportRolling;
    period.frame = position.frame;
    period.bbt = (position.valid & JackPositionBBT) != 0;
    if (period.bbt) {
        period.bar = position.bar;
        period.beat = position.beat;
        period.tick = position.tick;
        period.bpm = position.beats_per_minute;
    }
    const auto* l = static_cast<const float*>(jack_port_get_buffer(p->left, n));
    const auto* r = static_cast<const float*>(jack_port_get_buffer(p->right, n));
    for (size_t i = 0; i < n; ++i) {
        p->audio[2 * (at + i)] = l[i];
        p->audio[2 * (at + i) + 1] = r[i];
    }
    p->frames.store(at + n);
    p->periodCount.store(k + 1);
    return 0;
}

struct Step {
    double seconds = 0.0;
    std::string action;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s NAME OUT_PREFIX SECONDS:ACTION...\n", argv[0]);
        return 2;
    }
    std::vector<Step> steps;
    double last = 0.0;
    for (int i = 3; i < argc; ++i) {
        const char* colon = std::strchr(argv[i], ':');
        if (colon == nullptr) {
            std::fprintf(stderr, "jack_transport_probe: %s is no SECONDS:ACTION\n", argv[i]);
            return 2;
        }
        steps.push_back(Step{std::atof(argv[i]), std::string(colon + 1)});
        last = std::max(last, steps.back().seconds);
    }
    const std::string out = argv[2];
    Probe probe;
    probe.client = jack_client_open(argv[1], JackNoStartServer, nullptr);
    if (probe.client == nullptr) {
        std::fprintf(stderr, "jack_transport_probe: no JACK server\n");
        return 1;
    }
    const double rate = jack_get_sample_rate(probe.client);
    const size_t frames = static_cast<size_t>(rate * (last + 1.0));
    probe.audio.assign(frames * 2, 0.0f);
    probe.periods.assign(frames / 16 + 1, Period{});
    probe.left = jack_port_register(probe.client, "in_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    probe.right = jack_port_register(probe.client, "in_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(probe.client, Process, &probe);
    if (jack_activate(probe.client) != 0) return 1;
    // The schedule's clock starts once both ports are connected (at most 10 s).
    for (int i = 0; i < 500; ++i) {
        if (jack_port_connected(probe.left) > 0 && jack_port_connected(probe.right) > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto begin = std::chrono::steady_clock::now();
    for (const Step& step : steps) {
        std::this_thread::sleep_until(begin + std::chrono::duration<double>(step.seconds));
        if (step.action == "start") {
            jack_transport_start(probe.client);
        } else if (step.action == "stop") {
            jack_transport_stop(probe.client);
        } else if (step.action.rfind("locate=", 0) == 0) {
            jack_transport_locate(probe.client, static_cast<jack_nframes_t>(std::atoll(step.action.c_str() + 7)));
        } else if (step.action == "end") {
            break;
        } else {
            std::fprintf(stderr, "jack_transport_probe: unknown action %s\n", step.action.c_str());
        }
    }
    jack_deactivate(probe.client);
    jack_client_close(probe.client);

    std::FILE* raw = std::fopen((out + ".raw").c_str(), "wb");
    std::FILE* periods = std::fopen((out + ".periods").c_str(), "w");
    if (raw == nullptr || periods == nullptr) return 1;
    std::fwrite(probe.audio.data(), sizeof(float), probe.frames.load() * 2, raw);
    for (size_t i = 0; i < probe.periodCount.load(); ++i) {
        const Period& p = probe.periods[i];
        std::fprintf(periods, "%zu %d %u %d %d %d %d %.4f\n", p.at, p.rolling ? 1 : 0, p.frame, p.bbt ? 1 : 0, p.bar,
                     p.beat, p.tick, p.bpm);
    }
    const bool ok = std::fclose(raw) == 0 && std::fclose(periods) == 0;
    return ok ? 0 : 1;
}
