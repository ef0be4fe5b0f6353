#include "audio/audio_backend.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <miniaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <thread>

#include "engine/replay_engine.h"

namespace {

constexpr const char* kJackClientName = "orvane";
// A render missing this long while the output is open: the output went away
// without saying so (a sound server ended).
constexpr int64_t kSilentOutputNanos = 2'000'000'000;

int64_t NowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double NowSeconds() { return static_cast<double>(NowNanos()) * 1e-9; }

// A JACK server may answer: jackd's socket, or PipeWire's (whose JACK
// library takes the place of jackd's where it is installed so).
bool JackMayAnswer() {
    if (midi::JackServerThere()) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime != nullptr && runtime[0] == '/' && std::filesystem::exists(std::string(runtime) + "/pipewire-0", ec);
}

AudioSystem SystemOfContext(const ma_context& context) {
    switch (context.backend) {
        case ma_backend_pulseaudio: return AudioSystem::kPulseAudio;
        case ma_backend_alsa: return AudioSystem::kAlsa;
        case ma_backend_jack: return AudioSystem::kJack;
        default: return AudioSystem::kAutomatic;
    }
}

// The JACK clients that take sound (their ports' names before the colon),
// the system's playback first.
std::vector<std::string> JackPlaybackClients(jack_client_t* client) {
    std::vector<std::string> clients;
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    if (ports == nullptr) return clients;
    for (size_t i = 0; ports[i] != nullptr; ++i) {
        const std::string name = ports[i];
        const std::string owner = name.substr(0, name.find(':'));
        if (owner == jack_get_client_name(client)) continue;
        if (std::find(clients.begin(), clients.end(), owner) == clients.end()) clients.push_back(owner);
    }
    jack_free(ports);
    std::stable_partition(clients.begin(), clients.end(), [](const std::string& c) { return c == "system"; });
    return clients;
}

}  // namespace

// The output's callbacks, on the threads of miniaudio and JACK.
struct AudioCallbacks {
    static void Data(ma_device* device, void* output, const void* /*input*/, ma_uint32 frames) {
        auto* self = static_cast<AudioBackend*>(device->pUserData);
        if (self == nullptr) return;
        self->CountLateRender(*device, frames);
        if (device->playback.format == ma_format_f32) {
            self->Render(nullptr, nullptr, nullptr, static_cast<float*>(output), frames, false, nullptr, 0);
        } else {
            self->Render(static_cast<int16_t*>(output), nullptr, nullptr, nullptr, frames, false, nullptr, 0);
        }
    }

    static void Notification(const ma_device_notification* notification) {
        auto* self = static_cast<AudioBackend*>(notification->pDevice->pUserData);
        if (self == nullptr) return;
        // Stopped without being asked: the device went away.
        if (notification->type == ma_device_notification_type_stopped && !self->closing_.load()) {
            self->lost_.store(true);
        }
    }

    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<AudioBackend*>(arg);
        auto* left = static_cast<float*>(jack_port_get_buffer(self->jackLeft_, frames));
        auto* right = static_cast<float*>(jack_port_get_buffer(self->jackRight_, frames));
        void* midi = jack_port_get_buffer(self->jackMidiIn_, frames);
        std::array<TimedPreview, AudioBackend::kMaxTimedNotes> notes;
        size_t noteCount = 0;
        const uint32_t events = jack_midi_get_event_count(midi);
        for (uint32_t i = 0; i < events; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, midi, i) == 0) {
                self->TakeJackMidi(event.buffer, event.size, event.time, notes.data(), noteCount);
            }
        }
        self->Render(nullptr, left, right, nullptr, frames, true, notes.data(), noteCount);
        return 0;
    }

    static int Xrun(void* arg) {
        static_cast<AudioBackend*>(arg)->underruns_.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }

    static void Shutdown(jack_status_t /*code*/, const char* /*reason*/, void* arg) {
        static_cast<AudioBackend*>(arg)->lost_.store(true);
    }
};

AudioBackend::AudioBackend() = default;

AudioBackend::~AudioBackend() {
    wanted_ = false;
    if (running) Stop();
    CloseOutput();
    if (context) {
        ma_context_uninit(context.get());
        context.reset();
    }
}

uint32_t AudioBackend::PeriodFrames() const {
    if (!running) return 0;
    if (jackClient_ != nullptr) return jack_get_buffer_size(jackClient_);
    return device ? device->playback.internalPeriodSizeInFrames : 0;
}

bool AudioBackend::Start(int sampleRate) {
    if (running) return true;
    requestedSampleRate = sampleRate;
    AudioConfig config = config_;
    config.sampleRate = sampleRate;
    return Open(config);
}

bool AudioBackend::Open(const AudioConfig& config) {
    // The engine is held back while the output changes: at another rate it
    // would play at the wrong pitch until it is rebuilt for that rate.
    TrackerEngine* keptEngine = nullptr;
    {
        std::lock_guard lock(mutex);
        keptEngine = engine;
        engine = nullptr;
    }
    CloseOutput();
    config_ = config;
    requestedSampleRate = config.sampleRate;
    wanted_ = true;
    message_.clear();
    lostReported_ = false;

    std::string problem;
    bool opened = OpenSystem(config.system, config.device, problem);
    if (!opened && !config.device.empty()) {
        std::string defaultProblem;
        if (OpenSystem(config.system, "", defaultProblem)) {
            opened = true;
            message_ = "The audio device \"" + config.device + "\" " + problem + ": the default device plays.";
        }
    }
    if (!opened && config.system != AudioSystem::kAutomatic) {
        std::string fallbackProblem;
        if (OpenSystem(AudioSystem::kAutomatic, "", fallbackProblem)) {
            opened = true;
            message_ = std::string(AudioSystemLabel(config.system)) + ": " + problem + "; playing through " +
                       std::string(AudioSystemLabel(activeSystem_)) + ".";
        }
    }
    if (!opened) {
        message_ = "No audio output: " + problem + ".";
        nextRetry_ = NowSeconds() + kRetrySeconds;
    }
    {
        std::lock_guard lock(mutex);
        engine = keptEngine != nullptr && keptEngine->SampleRate() == outputRate_ ? keptEngine : nullptr;
    }
    return opened;
}

bool AudioBackend::OpenSystem(AudioSystem system, const std::string& deviceWanted, std::string& problem) {
    if (system == AudioSystem::kJack) return OpenJack(deviceWanted, problem);
    if (system != AudioSystem::kAutomatic || useNullBackend) return OpenMiniaudio(system, deviceWanted, problem);
    // Automatic: the desktop's sound server or the card, else a JACK server.
    if (OpenMiniaudio(AudioSystem::kAutomatic, deviceWanted, problem)) return true;
    std::string jackProblem;
    return OpenJack(deviceWanted, jackProblem);
}

bool AudioBackend::InitContext(AudioSystem system, std::string& problem) {
    if (context && contextSystem_ == system) return true;
    if (context) {
        ma_context_uninit(context.get());
        context.reset();
    }
    auto ctx = std::make_unique<ma_context>();
    // The device's thread asks for real-time scheduling (the window's drawing
    // must not starve it); where that is refused it runs without.
    ma_context_config contextConfig = ma_context_config_init();
    contextConfig.threadPriority = useNullBackend ? ma_thread_priority_default : ma_thread_priority_realtime;
    ma_result result;
    if (useNullBackend) {
        const ma_backend backends[] = {ma_backend_null};
        result = ma_context_init(backends, 1, &contextConfig, ctx.get());
    } else if (system == AudioSystem::kPulseAudio) {
        const ma_backend backends[] = {ma_backend_pulseaudio};
        result = ma_context_init(backends, 1, &contextConfig, ctx.get());
    } else if (system == AudioSystem::kAlsa) {
        const ma_backend backends[] = {ma_backend_alsa};
        result = ma_context_init(backends, 1, &contextConfig, ctx.get());
    } else {
        const ma_backend backends[] = {ma_backend_pulseaudio, ma_backend_alsa};
        result = ma_context_init(backends, 2, &contextConfig, ctx.get());
    }
    if (result != MA_SUCCESS) {
        problem = system == AudioSystem::kPulseAudio ? "no PulseAudio server"
                  : system == AudioSystem::kAlsa     ? "ALSA cannot be opened"
                                                     : "no sound server or sound card";
        return false;
    }
    context = std::move(ctx);
    contextSystem_ = system;
    return true;
}

bool AudioBackend::OpenMiniaudio(AudioSystem system, const std::string& deviceWanted, std::string& problem) {
    if (!InitContext(system, problem)) return false;
    int index = -1;
    if (!deviceWanted.empty()) {
        const std::vector<AudioDeviceInfo> devices = EnumeratePlaybackDevices();
        const auto found = std::find_if(devices.begin(), devices.end(),
                                        [&](const AudioDeviceInfo& d) { return d.name == deviceWanted; });
        if (found == devices.end()) {
            problem = "is not there";
            return false;
        }
        index = found->index;
    }
    if (!StartDeviceInternal(index)) {
        problem = deviceWanted.empty() ? "the device cannot be opened" : "cannot be opened";
        return false;
    }
    if (index >= 0 && deviceIndex != index) {
        CloseDevice();
        problem = "is not there";
        return false;
    }
    return true;
}

bool AudioBackend::StartDeviceInternal(int index) {
    if (!context) return false;

    ma_device_config config = ma_device_config_init(ma_device_type_playback);
    config.playback.format = config_.floatOutput ? ma_format_f32 : ma_format_s16;
    config.playback.channels = 2;
    config.sampleRate = static_cast<ma_uint32>(requestedSampleRate);
    config.periodSizeInFrames =
        static_cast<ma_uint32>(std::clamp(config_.bufferFrames, kMinBufferFrames, kMaxBufferFrames));
    config.periods = 2;
    config.dataCallback = &AudioCallbacks::Data;
    config.notificationCallback = &AudioCallbacks::Notification;
    config.pUserData = this;

    // The chosen device's identifier is copied out of the context's list, so
    // it stays valid however the list changes before the device opens.
    ma_device_id chosenId;
    int usedIndex = -1;
    std::string usedName = "Default";
    if (index >= 0) {
        ma_device_info* playbackInfos = nullptr;
        ma_uint32 playbackCount = 0;
        if (ma_context_get_devices(context.get(), &playbackInfos, &playbackCount, nullptr, nullptr) == MA_SUCCESS &&
            static_cast<ma_uint32>(index) < playbackCount) {
            chosenId = playbackInfos[index].id;
            usedIndex = index;
            usedName = playbackInfos[index].name;
            config.playback.pDeviceID = &chosenId;
        }
    }

    auto dev = std::make_unique<ma_device>();
    ma_result initResult = ma_device_init(context.get(), &config, dev.get());
    if (initResult != MA_SUCCESS && context->threadPriority == ma_thread_priority_realtime) {
        context->threadPriority = ma_thread_priority_default;
        initResult = ma_device_init(context.get(), &config, dev.get());
    }
    if (initResult != MA_SUCCESS) {
        std::fputs("AudioBackend: ma_device_init failed\n", stderr);
        return false;
    }
    // Set before the device starts, read by its callbacks.
    outputRate_ = static_cast<int>(dev->sampleRate);
    floatActive_ = dev->playback.format == ma_format_f32;
    bufferedFrames_ = 0.0;
    lastCallbackNanos_ = 0;
    lastRenderNanos_.store(0);
    lost_.store(false);
    closing_.store(false);
    activeSystem_ = useNullBackend ? contextSystem_ : SystemOfContext(*context);
    if (ma_device_start(dev.get()) != MA_SUCCESS) {
        std::fputs("AudioBackend: ma_device_start failed\n", stderr);
        closing_.store(true);
        ma_device_uninit(dev.get());
        return false;
    }
    device = std::move(dev);
    deviceIndex = usedIndex;
    deviceName = usedName;
    running = true;
    return true;
}

bool AudioBackend::OpenJack(const std::string& deviceWanted, std::string& problem) {
    // Asking for a server that is not there would start one, or print JACK's
    // complaints: its socket is looked at first.
    if (!JackMayAnswer()) {
        problem = "no JACK server is running";
        return false;
    }
    jack_status_t status{};
    jack_client_t* client = jack_client_open(kJackClientName, JackNoStartServer, &status);
    if (client == nullptr) {
        problem = "the JACK server does not let Orvane in";
        return false;
    }
    jackLeft_ = jack_port_register(client, "out_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jackRight_ = jack_port_register(client, "out_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jackMidiIn_ = jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (jackLeft_ == nullptr || jackRight_ == nullptr || jackMidiIn_ == nullptr) {
        jack_client_close(client);
        problem = "JACK refused Orvane's ports";
        return false;
    }
    jack_set_process_callback(client, &AudioCallbacks::Process, this);
    jack_set_xrun_callback(client, &AudioCallbacks::Xrun, this);
    jack_on_info_shutdown(client, &AudioCallbacks::Shutdown, this);
    outputRate_ = static_cast<int>(jack_get_sample_rate(client));
    floatActive_ = true;
    lastRenderNanos_.store(0);
    lost_.store(false);
    closing_.store(false);
    previewMidiNote_ = -1;
    jackClient_ = client;
    if (jack_activate(client) != 0) {
        CloseJack();
        problem = "the JACK server does not run Orvane";
        return false;
    }
    const std::vector<std::string> clients = JackPlaybackClients(client);
    std::string target = clients.empty() ? std::string() : clients.front();
    if (!deviceWanted.empty()) {
        if (std::find(clients.begin(), clients.end(), deviceWanted) == clients.end()) {
            CloseJack();
            problem = "is not there";
            return false;
        }
        target = deviceWanted;
    }
    if (config_.connectJack && !target.empty()) {
        const char** ports =
            jack_get_ports(client, ("^" + target + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        if (ports != nullptr && ports[0] != nullptr) {
            jack_connect(client, jack_port_name(jackLeft_), ports[0]);
            jack_connect(client, jack_port_name(jackRight_), ports[1] != nullptr ? ports[1] : ports[0]);
        }
        if (ports != nullptr) jack_free(ports);
    }
    activeSystem_ = AudioSystem::kJack;
    deviceIndex = deviceWanted.empty()
                      ? -1
                      : static_cast<int>(std::find(clients.begin(), clients.end(), target) - clients.begin());
    deviceName = deviceWanted.empty() ? "Default" : target;
    running = true;
    return true;
}

void AudioBackend::CloseJack() {
    if (jackClient_ == nullptr) return;
    closing_.store(true);
    // After the server ended the client is only freed; else it is taken out
    // of the graph first (waiting for a process call in progress).
    if (!lost_.load()) jack_deactivate(jackClient_);
    jack_client_close(jackClient_);
    jackClient_ = nullptr;
    jackLeft_ = jackRight_ = jackMidiIn_ = nullptr;
    running = false;
}

void AudioBackend::CloseDevice() {
    // Uninitialising stops the device and waits for a callback in progress,
    // so this must never run under the song lock.
    if (device) {
        closing_.store(true);
        ma_device_uninit(device.get());
        device.reset();
    }
    running = false;
}

void AudioBackend::CloseOutput() {
    CloseDevice();
    CloseJack();
}

bool AudioBackend::SwitchToDevice(int index) {
    if (jackClient_ != nullptr) {
        const std::vector<AudioDeviceInfo> devices = EnumeratePlaybackDevices();
        AudioConfig config = config_;
        config.device = index >= 0 && static_cast<size_t>(index) < devices.size() ? devices[index].name : "";
        return Open(config);
    }
    if (!context) return false;
    CloseDevice();
    return StartDeviceInternal(index);
}

void AudioBackend::Stop() {
    wanted_ = false;
    if (!running) return;
    {
        std::lock_guard lock(mutex);
        engine = nullptr;
    }
    CloseOutput();
}

bool AudioBackend::Poll(double now) {
    if (running) {
        const int64_t last = lastRenderNanos_.load(std::memory_order_relaxed);
        const bool silent = last != 0 && NowNanos() - last > kSilentOutputNanos;
        if (!lost_.load() && !silent) {
            // A fallback plays while the chosen JACK server may have come back.
            // A fallback plays while the chosen sound server may have come
            // back; it is left only for a server that lets a client in.
            const bool serverChosen =
                config_.system == AudioSystem::kJack || config_.system == AudioSystem::kPulseAudio;
            if (!serverChosen || activeSystem_ == config_.system || now < nextRetry_ || useNullBackend) return false;
            nextRetry_ = now + kRetrySeconds;
            if (!ChosenServerAnswers()) return false;
            Open(config_);
            return true;
        }
        const std::string what = std::string(AudioSystemLabel(activeSystem_));
        lost_.store(true);
        // The device's thread may be stuck on a connection that died (waiting
        // for it would hang the program): it is let go with its context on a
        // thread of its own.
        if (device) {
            closing_.store(true);
            device->pUserData = nullptr;
            std::thread([dev = std::move(device), ctx = std::move(context)]() mutable {
                ma_device_uninit(dev.get());
                if (ctx) ma_context_uninit(ctx.get());
            }).detach();
            running = false;
        }
        CloseOutput();
        message_ =
            "The audio output (" + what + ") went away: Orvane goes on without sound and plays again when it is back.";
        lostReported_ = true;
        nextRetry_ = now + kRetrySeconds;
        return true;
    }
    if (!wanted_ || now < nextRetry_) return false;
    nextRetry_ = now + kRetrySeconds;
    // A sound server that went away takes the context's connection with it:
    // each try starts afresh.
    if (context && !useNullBackend) {
        ma_context_uninit(context.get());
        context.reset();
    }
    const std::string before = message_;
    const bool wasLost = lostReported_;
    if (!Open(config_)) {
        // Still gone: the message that says so stays.
        if (wasLost) {
            message_ = before;
            lostReported_ = true;
        }
        return false;
    }
    return true;
}

bool AudioBackend::ChosenServerAnswers() {
    if (config_.system == AudioSystem::kJack) {
        if (!midi::JackServerThere()) return false;
        jack_client_t* trial = jack_client_open("orvane-trial", JackNoStartServer, nullptr);
        if (trial == nullptr) return false;
        jack_client_close(trial);
        return true;
    }
    // A PulseAudio context connects to the server.
    ma_context trial;
    const ma_backend backends[] = {ma_backend_pulseaudio};
    if (ma_context_init(backends, 1, nullptr, &trial) != MA_SUCCESS) return false;
    ma_context_uninit(&trial);
    return true;
}

void AudioBackend::SetEngine(TrackerEngine* newEngine) {
    std::lock_guard lock(mutex);
    engine = newEngine;
}

void AudioBackend::RenderInto(void* output, uint32_t frameCount) {
    Render(static_cast<int16_t*>(output), nullptr, nullptr, nullptr, frameCount, false, nullptr, 0);
}

void AudioBackend::Render(int16_t* pcm, float* left, float* right, float* interleaved, uint32_t frames, bool tryLock,
                          const TimedPreview* notes, size_t noteCount) {
    lastRenderNanos_.store(NowNanos(), std::memory_order_relaxed);
    std::unique_lock lock(mutex, std::defer_lock);
    if (tryLock) {
        if (!lock.try_lock()) {
            // The song is being changed: this period is silence, counted.
            underruns_.fetch_add(1, std::memory_order_relaxed);
            if (pcm != nullptr) std::memset(pcm, 0, static_cast<size_t>(frames) * 4);
            if (left != nullptr) std::fill_n(left, frames, 0.0f);
            if (right != nullptr) std::fill_n(right, frames, 0.0f);
            if (interleaved != nullptr) std::fill_n(interleaved, static_cast<size_t>(frames) * 2, 0.0f);
            return;
        }
    } else {
        lock.lock();
    }
    // The pause flag is read under the lock: a new or loaded song is paused
    // before its engine is attached, so no buffer of it plays unasked.
    const bool previewOnly = paused.load();
    uint32_t done = 0;
    size_t next = 0;
    while (done < frames) {
        const uint32_t n = pcm != nullptr ? frames - done : std::min(frames - done, kScratchFrames);
        int16_t* out = pcm != nullptr ? pcm + static_cast<size_t>(done) * 2 : scratch_.data();
        const bool last = done + n == frames;
        std::array<TimedPreview, kMaxTimedNotes> local;
        size_t count = 0;
        while (next < noteCount && (notes[next].frame < done + n || last)) {
            local[count] = notes[next];
            local[count].frame = notes[next].frame > done ? notes[next].frame - done : 0;
            ++count;
            ++next;
        }
        if (engine != nullptr) {
            engine->RenderAudio(out, n, previewOnly, std::span<const TimedPreview>(local.data(), count));
        } else {
            std::memset(out, 0, static_cast<size_t>(n) * 4);
        }
        if (pcm == nullptr) {
            constexpr float kScale = 1.0f / 32768.0f;
            for (uint32_t i = 0; i < n; ++i) {
                const float l = static_cast<float>(out[2 * static_cast<size_t>(i)]) * kScale;
                const float r = static_cast<float>(out[2 * static_cast<size_t>(i) + 1]) * kScale;
                if (interleaved != nullptr) {
                    interleaved[2 * static_cast<size_t>(done + i)] = l;
                    interleaved[2 * static_cast<size_t>(done + i) + 1] = r;
                } else {
                    left[done + i] = l;
                    right[done + i] = r;
                }
            }
        }
        done += n;
    }
}

void AudioBackend::TakeJackMidi(const uint8_t* bytes, size_t size, uint32_t frame, TimedPreview* notes,
                                size_t& noteCount) {
    if (size == 0) return;
    const uint8_t kind = bytes[0] & 0xF0;
    const bool noteOn = kind == 0x90 && size >= 3 && bytes[2] != 0;
    const bool noteOff = (kind == 0x80 || kind == 0x90) && size >= 3 && !noteOn;
    bool sounded = false;
    if ((noteOn || noteOff) && previewEnabled_.load(std::memory_order_relaxed) && noteCount < kMaxTimedNotes) {
        const int number = bytes[1] & 0x7F;
        if (noteOn && number >= previewLowest_.load(std::memory_order_relaxed) &&
            number <= previewHighest_.load(std::memory_order_relaxed)) {
            TimedPreview& note = notes[noteCount++];
            note.frame = frame;
            note.start = true;
            note.note = static_cast<uint8_t>(number + previewNoteOfZero_.load(std::memory_order_relaxed));
            note.instrument = previewInstrument_.load(std::memory_order_relaxed);
            note.channel = previewChannel_.load(std::memory_order_relaxed);
            previewMidiNote_ = number;
            sounded = true;
        } else if (noteOff && number == previewMidiNote_ && previewStopOnRelease_.load(std::memory_order_relaxed)) {
            TimedPreview& note = notes[noteCount++];
            note.frame = frame;
            note.start = false;
            previewMidiNote_ = -1;
        }
    }
    jackMidi_.Push(bytes, size, NowSeconds(), sounded);
}

void AudioBackend::ProcessJackBlockForTesting(float* left, float* right, uint32_t frames, const uint8_t* const* midi,
                                              const uint32_t* midiFrames, const uint8_t* midiSizes, size_t midiCount) {
    std::array<TimedPreview, kMaxTimedNotes> notes;
    size_t noteCount = 0;
    for (size_t i = 0; i < midiCount; ++i) TakeJackMidi(midi[i], midiSizes[i], midiFrames[i], notes.data(), noteCount);
    Render(nullptr, left, right, nullptr, frames, true, notes.data(), noteCount);
}

void AudioBackend::CountLateRender(const ma_device& dev, uint32_t frames) {
    const int64_t now = NowNanos();
    const double period = static_cast<double>(dev.playback.internalPeriodSizeInFrames);
    // PulseAudio's stream holds one period (its target length); a card all
    // of its periods.
    const ma_uint32 periods = activeSystem_ == AudioSystem::kPulseAudio ? 1 : dev.playback.internalPeriods;
    const double capacity = period * static_cast<double>(std::max<ma_uint32>(periods, 1));
    if (lastCallbackNanos_ != 0) {
        bufferedFrames_ -= static_cast<double>(now - lastCallbackNanos_) * 1e-9 * outputRate_;
        // Half a period late is the server's own rhythm; more ran it dry.
        if (bufferedFrames_ < -0.5 * period) {
            underruns_.fetch_add(1, std::memory_order_relaxed);
            bufferedFrames_ = 0.0;
        }
    }
    lastCallbackNanos_ = now;
    bufferedFrames_ = std::min(std::max(bufferedFrames_, 0.0) + frames, capacity);
}

void AudioBackend::SetMidiPreview(const MidiPreviewTarget& target) {
    previewInstrument_.store(target.instrument, std::memory_order_relaxed);
    previewChannel_.store(target.channel, std::memory_order_relaxed);
    previewLowest_.store(target.lowestMidi, std::memory_order_relaxed);
    previewHighest_.store(target.highestMidi, std::memory_order_relaxed);
    previewNoteOfZero_.store(target.noteOfMidiZero, std::memory_order_relaxed);
    previewStopOnRelease_.store(target.stopOnRelease, std::memory_order_relaxed);
    previewEnabled_.store(target.enabled, std::memory_order_release);
}

void AudioBackend::MarkSoundedMidiNote(int number) {
    if (number >= 0 && number < 128) sounded_.set(static_cast<size_t>(number));
}

bool AudioBackend::TakeSoundedMidiNote(int number) {
    if (number < 0 || number >= 128 || !sounded_.test(static_cast<size_t>(number))) return false;
    sounded_.reset(static_cast<size_t>(number));
    return true;
}

std::vector<AudioDeviceInfo> AudioBackend::EnumeratePlaybackDevices() {
    std::vector<AudioDeviceInfo> list;
    if (jackClient_ != nullptr) {
        const std::vector<std::string> clients = JackPlaybackClients(jackClient_);
        for (size_t i = 0; i < clients.size(); ++i) list.push_back(AudioDeviceInfo{clients[i], static_cast<int>(i)});
        return list;
    }
    if (!context) return list;
    ma_device_info* playbackInfos = nullptr;
    ma_uint32 playbackCount = 0;
    if (ma_context_get_devices(context.get(), &playbackInfos, &playbackCount, nullptr, nullptr) != MA_SUCCESS)
        return list;
    list.reserve(playbackCount);
    for (ma_uint32 i = 0; i < playbackCount; ++i) {
        list.push_back(AudioDeviceInfo{playbackInfos[i].name, static_cast<int>(i)});
    }
    return list;
}
