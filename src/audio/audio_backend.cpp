#include "audio/audio_backend.h"

#include <chrono>
#include <utility>

#include "audio/midi_input.h"

namespace {

// A render missing this long while the output is open: the output went away
// without saying so (a sound server ended or hangs).
constexpr int64_t kSilentOutputNanos = 2'000'000'000;
// How often the output thread looks at the open output between wishes.
constexpr auto kWatchInterval = std::chrono::milliseconds(200);
// How long Start and SwitchToDevice wait for the output thread.
constexpr double kTestWaitSeconds = 10.0;

int64_t Nanos(double seconds) { return static_cast<int64_t>(seconds * 1e9); }

std::string Label(AudioSystem system) { return std::string(AudioSystemLabel(system)); }

}  // namespace

// A stretch of the output thread's calls that may wait on a sound server:
// while it lasts the frame loop can tell how long it has been waiting.
class AudioBackend::Busy {
public:
    Busy(AudioBackend& backend, AudioSystem system, BusyWith what = BusyWith::kOutput) : backend_(backend) {
        backend_.busySystem_.store(system);
        backend_.busySince_.store(SteadyNanos() * 2 + (what == BusyWith::kCheck ? 1 : 0));
    }
    ~Busy() { backend_.busySince_.store(0); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    AudioBackend& backend_;
};

AudioBackend::AudioBackend() = default;

AudioBackend::AudioBackend(DriverMaker makeDriver) : makeDriver_(std::move(makeDriver)) {}

AudioBackend::~AudioBackend() { Shutdown(-1.0); }

// ---------------------------------------------------------------------------
// The main thread

void AudioBackend::StartThread() {
    if (thread_.joinable()) return;
    driver_ = makeDriver_ ? makeDriver_(*this) : std::make_unique<SoundSystems>(*this, nullBackend_);
    thread_ = std::thread([this] { Run(); });
}

void AudioBackend::Post(bool wanted, const AudioConfig& config) {
    config_ = config;
    wanted_ = wanted;
    requestedSampleRate = config.sampleRate;
    // Until the output answers, an engine built now is built for the rate asked for.
    if (!running) view_.rate = config.sampleRate;
    StartThread();
    {
        std::lock_guard lock(shared_);
        postedSerial_ = ++wish_.serial;
        wish_.wanted = wanted;
        wish_.config = config;
    }
    wake_.notify_one();
}

void AudioBackend::Open(const AudioConfig& config) { Post(true, config); }

void AudioBackend::Stop() {
    if (!wanted_ && !thread_.joinable()) return;
    // The output may still call back until its thread has closed it: from
    // here on it renders silence, and the engine is the caller's to free.
    SetEngine(nullptr);
    running = false;
    view_.running = false;
    Post(false, config_);
}

void AudioBackend::RefreshDevices() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(shared_);
        listDevices_ = true;
    }
    wake_.notify_one();
}

void AudioBackend::SetJackTransport(JackTransportMode mode) {
    SetTransportMode(mode);
    {
        std::lock_guard lock(shared_);
        if (transportWish_ == mode) return;
        transportWish_ = mode;
        transportChanged_ = true;
    }
    if (thread_.joinable()) wake_.notify_one();
}

OutputNews AudioBackend::Poll() {
    OutputNews news = OutputNews::kNone;
    bool pending = false;  // the latest wish is not answered yet
    {
        std::lock_guard lock(shared_);
        pending = publishedAnswer_ != wish_.serial;
        // A state published for an earlier wish is overtaken by the latest.
        if (publishedSerial_ == wish_.serial && publishedVersion_ != versionSeen_) {
            versionSeen_ = publishedVersion_;
            view_ = published_;
            if (publishedAnswer_ == wish_.serial && answeredSeen_ != wish_.serial) {
                answeredSeen_ = wish_.serial;
                news = OutputNews::kAnswer;
            } else if (publishedChanges_ != changesSeen_) {
                news = OutputNews::kChange;
            }
            changesSeen_ = publishedChanges_;
        }
    }
    running = view_.running;
    deviceIndex = view_.deviceIndex;
    deviceName = view_.deviceName;
    // Told once while the thread waits on a server; once it answers again
    // (and has answered the latest wish), the news says what plays.
    const bool stuck = NotAnswering();
    if (stuck && !notAnswering_ && news == OutputNews::kNone) {
        notAnswering_ = true;
        news = OutputNews::kNotAnswering;
    } else if (!stuck && notAnswering_ && !pending) {
        notAnswering_ = false;
        news = OutputNews::kChange;
    }
    return news;
}

std::string AudioBackend::Message() const {
    if (!NotAnswering()) {
        if (view_.timebaseProblem.empty()) return view_.message;
        return view_.message.empty() ? view_.timebaseProblem : view_.message + " " + view_.timebaseProblem;
    }
    const AudioSystem system = busySystem_.load();
    const std::string what =
        system == AudioSystem::kAutomatic ? "The sound server" : "The audio output (" + Label(system) + ")";
    // Asking whether the chosen server is back, a fallback sounding.
    if ((busySince_.load() & 1) != 0 && running) {
        return what + " is not answering: " + Label(ActiveSystem()) +
               " plays on, and the change waits until it answers.";
    }
    return what + " is not answering: Orvane goes on without sound until it does.";
}

bool AudioBackend::NotAnswering() const {
    const int64_t since = busySince_.load();
    if (since == 0 || SteadyNanos() - since / 2 <= Nanos(kNotAnsweringSeconds)) return false;
    // A check whether the chosen server is back keeps nothing from the
    // user but a wish made meanwhile: the fallback plays on.
    return (since & 1) == 0 || AnswerPending();
}

bool AudioBackend::Shutdown(double seconds) {
    return EndServerThread(thread_, shared_, wake_, answered_, quit_, finished_, seconds);
}

bool AudioBackend::Start(int sampleRate) {
    if (running) return true;
    AudioConfig config = config_;
    config.sampleRate = sampleRate;
    Open(config);
    WaitForAnswer(kTestWaitSeconds);
    Poll();
    return running;
}

bool AudioBackend::SwitchToDevice(int index) {
    if (!running) return false;
    AudioConfig config = config_;
    const std::vector<AudioDeviceInfo>& devices = view_.devices;
    config.device = index >= 0 && static_cast<size_t>(index) < devices.size() ? devices[index].name : "";
    Open(config);
    WaitForAnswer(kTestWaitSeconds);
    Poll();
    return running;
}

bool AudioBackend::WaitForAnswer(double seconds) {
    std::unique_lock lock(shared_);
    const auto answered = [this] { return publishedAnswer_ == wish_.serial || finished_; };
    return answered_.wait_for(lock, std::chrono::duration<double>(seconds), answered) &&
           publishedAnswer_ == wish_.serial;
}

// ---------------------------------------------------------------------------
// The output thread

void AudioBackend::Run() {
    std::unique_lock lock(shared_);
    uint64_t applied = 0;
    for (;;) {
        wake_.wait_for(lock, kWatchInterval,
                       [&] { return quit_ || wish_.serial != applied || listDevices_ || transportChanged_; });
        if (quit_) break;
        const Wish wish = wish_;
        const bool list = std::exchange(listDevices_, false);
        transportChanged_ = false;
        const JackTransportMode transport = transportWish_;
        lock.unlock();
        if (wish.serial != applied) {
            Apply(wish);
            applied = wish.serial;
        } else {
            Watch(wish);
            if (list) {
                {
                    Busy busy(*this, state_.system);
                    state_.devices = driver_->Devices();
                }
                Publish(applied, Publication::kProgress);
            }
        }
        KeepTimebase(applied, transport);
        lock.lock();
    }
    lock.unlock();
    {
        Busy busy(*this, state_.system);
        driver_->Close();
        driver_.reset();
    }
    lock.lock();
    finished_ = true;
    answered_.notify_all();
}

void AudioBackend::Publish(uint64_t serial, Publication what) {
    if (what == Publication::kChange) ++changes_;
    std::lock_guard lock(shared_);
    published_ = state_;
    ++publishedVersion_;
    publishedSerial_ = serial;
    if (what == Publication::kAnswer) publishedAnswer_ = serial;
    publishedChanges_ = changes_;
    answered_.notify_all();
}

void AudioBackend::Apply(const Wish& wish) {
    {
        // What played is closed first.
        Busy busy(*this, state_.running ? state_.system : wish.config.system);
        state_.running = false;
        driver_->Close();
    }
    lostReported_ = false;
    bool opened = false;
    if (wish.wanted) {
        Busy busy(*this, wish.config.system);
        opened = OpenAsChosen(wish.config, state_.message);
    } else {
        state_.running = false;
        state_.message.clear();
        LeaveJackName();
    }
    if (!opened) nextRetryNanos_ = SteadyNanos() + Nanos(kRetrySeconds);
    Publish(wish.serial, Publication::kAnswer);
}

bool AudioBackend::OpenDriver(AudioSystem system, const std::string& device, const AudioConfig& config,
                              OpenedOutput& opened, std::string& problem) {
    // One JACK client of the name: another holder lets go of its own first.
    const bool mayBeJack =
        system == AudioSystem::kJack || (system == AudioSystem::kAutomatic && !nullBackend_ && midi::JackServerThere());
    if (mayBeJack && jackNameHolder_ && !jackNameTaken_) {
        jackNameHolder_(true);
        jackNameTaken_ = true;
    }
    return driver_->Open(system, device, config, opened, problem);
}

void AudioBackend::LeaveJackName() {
    if (!jackNameTaken_ || (state_.running && state_.system == AudioSystem::kJack)) return;
    jackNameTaken_ = false;
    jackNameHolder_(false);
}

void AudioBackend::KeepTimebase(uint64_t serial, JackTransportMode mode) {
    std::string problem;
    if (state_.running && state_.system == AudioSystem::kJack) {
        Busy busy(*this, AudioSystem::kJack);
        driver_->LeadTimebase(mode == JackTransportMode::kLead, problem);
    }
    if (problem == state_.timebaseProblem) return;
    state_.timebaseProblem = problem;
    Publish(serial, Publication::kChange);
}

bool AudioBackend::OpenAsChosen(const AudioConfig& config, std::string& message) {
    std::string problem;
    OpenedOutput opened;
    bool ok = OpenDriver(config.system, config.device, config, opened, problem);
    message.clear();
    if (!ok && !config.device.empty()) {
        std::string defaultProblem;
        if (OpenDriver(config.system, "", config, opened, defaultProblem)) {
            ok = true;
            message = "The audio device \"" + config.device + "\" " + problem + ": the default device plays.";
        }
    }
    if (!ok && config.system != AudioSystem::kAutomatic) {
        std::string fallbackProblem;
        if (OpenDriver(AudioSystem::kAutomatic, "", config, opened, fallbackProblem)) {
            ok = true;
            message = Label(config.system) + ": " + problem + "; playing through " + Label(opened.system) + ".";
        }
    }
    if (!ok) message = "No audio output: " + problem + ".";
    state_.running = ok;
    state_.system = ok ? opened.system : config.system;
    state_.rate = ok ? opened.rate : config.sampleRate;
    state_.floatSamples = ok && opened.floatSamples;
    state_.periodFrames = ok ? opened.periodFrames : 0;
    state_.deviceIndex = ok ? opened.deviceIndex : -1;
    state_.deviceName = ok ? opened.deviceName : "Default";
    state_.devices = driver_->Devices();
    LeaveJackName();
    return ok;
}

void AudioBackend::Watch(const Wish& wish) {
    if (!wish.wanted) return;
    const int64_t now = SteadyNanos();
    if (state_.running) {
        const int64_t last = LastRenderNanos();
        const bool silent = last != 0 && now - last > kSilentOutputNanos;
        if (Lost() || silent) {
            const AudioSystem gone = state_.system;
            state_.running = false;
            state_.periodFrames = 0;
            state_.message = "The audio output (" + Label(gone) +
                             ") went away: Orvane goes on without sound and plays again when it is back.";
            lostReported_ = true;
            Publish(wish.serial, Publication::kChange);
            // A sound server that went away takes the connection with it:
            // each try starts afresh. (A server that hangs keeps this thread
            // here until it answers; the first try follows at once.)
            nextRetryNanos_ = now + Nanos(kRetrySeconds);
            Busy busy(*this, gone);
            driver_->ForgetServer();
            LeaveJackName();
            return;
        }
        // A fallback plays while the chosen sound server may have come back;
        // it is left only for a server that lets a client in.
        const bool serverChosen =
            wish.config.system == AudioSystem::kJack || wish.config.system == AudioSystem::kPulseAudio;
        if (!serverChosen || state_.system == wish.config.system || now < nextRetryNanos_ || nullBackend_) return;
        nextRetryNanos_ = now + Nanos(kRetrySeconds);
        {
            // A hung server keeps the thread here; the fallback plays on.
            Busy check(*this, wish.config.system, BusyWith::kCheck);
            if (!driver_->ServerAnswers(wish.config.system)) return;
        }
        Busy busy(*this, wish.config.system);
        driver_->Close();
        if (!OpenAsChosen(wish.config, state_.message)) nextRetryNanos_ = SteadyNanos() + Nanos(kRetrySeconds);
        Publish(wish.serial, Publication::kChange);
        return;
    }
    if (now < nextRetryNanos_) return;
    std::string message;
    bool opened = false;
    {
        Busy busy(*this, wish.config.system);
        driver_->ForgetServer();
        opened = OpenAsChosen(wish.config, message);
    }
    nextRetryNanos_ = SteadyNanos() + Nanos(kRetrySeconds);
    if (!opened) {
        // Still gone: the message that says so stays.
        if (!lostReported_) state_.message = message;
        Publish(wish.serial, Publication::kProgress);
        return;
    }
    state_.message = message;
    lostReported_ = false;
    Publish(wish.serial, Publication::kChange);
}
