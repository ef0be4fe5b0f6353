/*
 * Records from a sound input through miniaudio, with every library call made on one capture thread
 * so the main thread never waits on a sound server. The main thread's calls (List, Probe, Start,
 * Stop) each bump a counter in its `wanted_` wish and copy it to the shared `wish_`; the thread
 * wakes, takes only the latest copy, and compares each counter with its own `own_` answer to see
 * what is new. It then publishes `own_` and Poll copies that into `view_`. The Recorder is lent to
 * the thread from Start until the thread's answer for that Start has been taken in.
 */
#include "audio/capture_device.h"

#include <miniaudio.h>

#include <algorithm>
#include <chrono>

namespace {

// Runs on miniaudio's audio thread: `input` holds `frameCount` interleaved 32-bit float frames, as
// Open asks for. A probe opens with no recorder, so a null user pointer only drops the frames.
void CaptureCallback(ma_device* device, void* /*output*/, const void* input, ma_uint32 frameCount) {
    auto* recorder = static_cast<Recorder*>(device->pUserData);
    if (recorder != nullptr && input != nullptr) recorder->Push(static_cast<const float*>(input), frameCount);
}

// miniaudio's capture devices (PulseAudio, ALSA, JACK as the library finds
// them).
class MiniaudioCapture final : public CaptureDriver {
public:
    MiniaudioCapture() = default;
    // The device is freed before the context it was made in.
    ~MiniaudioCapture() override {
        Close();
        if (context_) ma_context_uninit(context_.get());
    }
    MiniaudioCapture(const MiniaudioCapture&) = delete;
    MiniaudioCapture& operator=(const MiniaudioCapture&) = delete;

    std::vector<AudioDeviceInfo> Inputs() override {
        std::vector<AudioDeviceInfo> list;
        if (!EnsureContext()) return list;
        ma_device_info* infos = nullptr;
        ma_uint32 count = 0;
        if (ma_context_get_devices(context_.get(), nullptr, nullptr, &infos, &count) != MA_SUCCESS) return list;
        // Each name is paired with its position in the library's list.
        for (ma_uint32 i = 0; i < count; ++i) list.push_back(AudioDeviceInfo{infos[i].name, static_cast<int>(i)});
        return list;
    }

    bool Open(const std::string& name, Recorder* recorder, int& channels, double& rate, std::string& error) override {
        Close();
        // Listing first also makes the context, which `ma_device_init` below relies on.
        if (Inputs().empty()) {
            error = "No audio input: there is no recording device to record from.";
            return false;
        }
        ma_device_config config = ma_device_config_init(ma_device_type_capture);
        config.capture.format = ma_format_f32;
        // Two channels at most (left, right, or their mix is what a sample
        // takes): an interface of many inputs is mixed down by the library
        // rather than kept whole; a mono input gives the same on both sides.
        config.capture.channels = 2;
        config.sampleRate = 0;  // the device's own
        config.dataCallback = CaptureCallback;
        config.pUserData = recorder;
        ma_device_id chosen;
        if (!name.empty()) {
            ma_device_info* infos = nullptr;
            ma_uint32 count = 0;
            // When several inputs share the name, the last one listed is opened.
            if (ma_context_get_devices(context_.get(), nullptr, nullptr, &infos, &count) == MA_SUCCESS) {
                for (ma_uint32 i = 0; i < count; ++i) {
                    if (name == infos[i].name) {
                        chosen = infos[i].id;
                        config.capture.pDeviceID = &chosen;
                    }
                }
            }
            if (config.capture.pDeviceID == nullptr) {
                error = "The audio input \"" + name + "\" is not there.";
                return false;
            }
        }
        auto device = std::make_unique<ma_device>();
        if (ma_device_init(context_.get(), &config, device.get()) != MA_SUCCESS) {
            error = name.empty() ? "No input device: the default audio input cannot be opened."
                                 : "No input device: the audio input \"" + name + "\" cannot be opened.";
            return false;
        }
        // The channel count and rate are read back after init, since the rate was left to the
        // device.
        channels = static_cast<int>(device->capture.channels);
        rate = device->sampleRate;
        device_ = std::move(device);
        return true;
    }

    bool Start(std::string& error) override {
        // A failed start frees the device, so a later Open starts from nothing.
        if (device_ && ma_device_start(device_.get()) == MA_SUCCESS) return true;
        Close();
        error = "The audio input cannot be started.";
        return false;
    }

    void Close() override {
        if (!device_) return;
        ma_device_uninit(device_.get());
        device_.reset();
    }

private:
    bool EnsureContext() {
        if (context_) return true;
        auto context = std::make_unique<ma_context>();
        if (ma_context_init(nullptr, 0, nullptr, context.get()) != MA_SUCCESS) return false;
        context_ = std::move(context);
        return true;
    }

    std::unique_ptr<ma_context> context_;
    std::unique_ptr<ma_device> device_;
};

}  // namespace

CaptureDevice::CaptureDevice() : CaptureDevice([] { return std::make_unique<MiniaudioCapture>(); }) {}

CaptureDevice::CaptureDevice(DriverMaker makeDriver) : makeDriver_(std::move(makeDriver)) {}

CaptureDevice::~CaptureDevice() { Shutdown(-1.0); }

// ---------------------------------------------------------------------------
// The main thread

void CaptureDevice::Post() {
    // The serial moves on with every wish, so the thread sees even a wish whose own counter it has
    // already reached.
    ++wanted_.serial;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    {
        std::lock_guard lock(mutex_);
        // The whole wish is copied under the lock; the thread only ever reads this copy, never
        // `wanted_`.
        wish_ = wanted_;
    }
    wake_.notify_one();
}

void CaptureDevice::List() {
    ++wanted_.list;
    Post();
}

void CaptureDevice::Probe(const std::string& name) {
    ++wanted_.probe;
    wanted_.probeName = name;
    Post();
}

void CaptureDevice::Start(const std::string& name, Recorder& recorder, const soundimport::ImportChoices& choices) {
    ++wanted_.record;
    wanted_.recording = true;
    wanted_.recordName = name;
    wanted_.recorder = &recorder;
    wanted_.choices = choices;
    // The main thread keeps its own pointer so that Stop can close the take without asking the
    // thread.
    recorder_ = &recorder;
    lent_ = true;
    // Poll hands the recorder back once the thread's answered record counter reaches this one.
    lentRecord_ = wanted_.record;
    error_.clear();
    Post();
}

bool CaptureDevice::Stop() {
    // The take ends here, whatever the device does next.
    if (Recording()) recorder_->Close();
    // Only a Start not yet stopped posts a Stop, so a second Stop posts nothing.
    if (wanted_.recording) {
        ++wanted_.record;
        wanted_.recording = false;
        wanted_.recorder = nullptr;
        Post();
    }
    return !lent_;
}

void CaptureDevice::Poll() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        if (published_.serial != view_.serial) view_ = published_;
    }
    // The thread has made (or dropped) the Start: the recorder is handed back.
    if (lent_ && view_.record >= lentRecord_) {
        lent_ = false;
        // The error is only taken for this very Start; a later Stop's answer clears it on the
        // thread.
        if (view_.record == lentRecord_ && !view_.recording) error_ = view_.error;
    }
}

bool CaptureDevice::Shutdown(double seconds) {
    return EndServerThread(thread_, mutex_, wake_, done_, quit_, finished_, seconds);
}

bool CaptureDevice::WaitForAnswer(double seconds) {
    if (!thread_.joinable()) return true;
    std::unique_lock lock(mutex_);
    const uint64_t serial = wanted_.serial;
    // True as soon as the thread has published a wish at least as new as the latest posted, or has
    // ended.
    return done_.wait_for(lock, std::chrono::duration<double>(seconds),
                          [&] { return published_.serial >= serial || finished_; });
}

// ---------------------------------------------------------------------------
// The capture thread

void CaptureDevice::Run() {
    {
        // Making the driver may wait on a sound server, so it is covered like every other driver
        // call.
        const ServerWait::Scope calls(wait_);
        driver_ = makeDriver_();
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        // Wishes posted while the thread was busy fold into one: only the latest `wish_` is seen,
        // e.g. two Lists and a Probe give one listing and one probe.
        wake_.wait(lock, [&] { return quit_ || wish_.serial != own_.serial; });
        if (quit_) break;
        const Wish wish = wish_;
        // Apply runs without the lock, so Post never waits behind a sound server.
        lock.unlock();
        Apply(wish);
        // The serial is set after Apply, so a waiter never sees a wish as made before it is.
        own_.serial = wish.serial;
        Publish();
        lock.lock();
    }
    // The open device is closed outside the lock, for the same reason as in the loop.
    lock.unlock();
    {
        const ServerWait::Scope calls(wait_);
        driver_->Close();
        driver_.reset();
    }
    lock.lock();
    finished_ = true;
    done_.notify_all();
}

void CaptureDevice::Publish() {
    std::lock_guard lock(mutex_);
    published_ = own_;
    done_.notify_all();
}

bool CaptureDevice::StillWanted(uint64_t record) {
    std::lock_guard lock(mutex_);
    return wish_.record == record && !quit_;
}

void CaptureDevice::Apply(const Wish& wish) {
    // A differing record counter means a Start or Stop came since the last answer.
    const bool newRecord = wish.record != own_.record;
    // A recording stopped (or another started) closes what records first.
    if (newRecord && open_) {
        const ServerWait::Scope calls(wait_);
        driver_->Close();
        open_ = false;
        own_.recording = false;
    }
    // Comparing counters makes several Lists since the last answer into a single listing.
    if (wish.list != own_.list) {
        const ServerWait::Scope calls(wait_);
        own_.inputs = driver_->Inputs();
        own_.listed = true;
        own_.list = wish.list;
    }
    // (A device recording is in use, and records: nothing to try.)
    if (wish.probe != own_.probe) {
        own_.probedName = wish.probeName;
        own_.probeProblem.clear();
        // While a device is open the probe answer stays empty, saying the input can record.
        if (!open_) {
            const ServerWait::Scope calls(wait_);
            if (!own_.listed) own_.inputs = driver_->Inputs();
            own_.listed = true;
            int channels = 0;
            double rate = 0.0;
            if (own_.inputs.empty()) {
                own_.probeProblem = "No input device: there is no recording device to record from.";
            } else if (driver_->Open(wish.probeName, nullptr, channels, rate, own_.probeProblem)) {
                driver_->Close();
            }
        }
        own_.probe = wish.probe;
    }
    if (newRecord) {
        own_.record = wish.record;
        // A Stop's answer carries no error, so Poll takes nothing for it.
        own_.error.clear();
        if (wish.recording && wish.recorder != nullptr) StartRecording(wish);
    }
}

void CaptureDevice::StartRecording(const Wish& wish) {
    int channels = 0;
    double rate = 0.0;
    {
        const ServerWait::Scope calls(wait_);
        // On failure `open_` and `own_.recording` stay false, and Poll passes `own_.error` on to
        // TakeError.
        if (!driver_->Open(wish.recordName, wish.recorder, channels, rate, own_.error)) return;
    }
    // Set before the StillWanted check, so that a Stop that arrived meanwhile closes this device
    // on its own Apply.
    open_ = true;
    // Stopped while it opened: the recorder is left as it is (the main
    // thread takes nothing from a start it has not seen answered).
    if (!StillWanted(wish.record)) return;
    // The room is made for the device's real channels and rate before it
    // starts calling back.
    wish.recorder->Begin(channels, rate, wish.choices);
    const ServerWait::Scope calls(wait_);
    // A start that fails closes the device; `own_.error` holds the reason.
    if (!driver_->Start(own_.error)) {
        driver_->Close();
        open_ = false;
        return;
    }
    own_.recording = true;
}
