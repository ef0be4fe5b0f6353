#include "audio/miniaudio_output.h"

#include <miniaudio.h>

#include <algorithm>
#include <cstdio>

#include "audio/output_sink.h"

namespace {

AudioSystem SystemOfContext(const ma_context& context) {
    switch (context.backend) {
        case ma_backend_pulseaudio: return AudioSystem::kPulseAudio;
        case ma_backend_alsa: return AudioSystem::kAlsa;
        case ma_backend_jack: return AudioSystem::kJack;
        default: return AudioSystem::kAutomatic;
    }
}

}  // namespace

// The device's callbacks, on miniaudio's thread for the device.
struct MiniaudioCallbacks {
    static void Data(ma_device* device, void* output, const void* /*input*/, ma_uint32 frames) {
        auto* self = static_cast<MiniaudioOutput*>(device->pUserData);
        self->CountLateRender(*device, frames);
        if (device->playback.format == ma_format_f32) {
            self->sink_.Render(nullptr, nullptr, nullptr, static_cast<float*>(output), frames, self->rate_, false,
                               nullptr, 0);
        } else {
            self->sink_.Render(static_cast<int16_t*>(output), nullptr, nullptr, nullptr, frames, self->rate_, false,
                               nullptr, 0);
        }
    }

    static void Notification(const ma_device_notification* notification) {
        auto* self = static_cast<MiniaudioOutput*>(notification->pDevice->pUserData);
        // Stopped without being asked: the device went away.
        if (notification->type == ma_device_notification_type_stopped && !self->closing_.load()) {
            self->sink_.MarkLost();
        }
    }
};

MiniaudioOutput::MiniaudioOutput(OutputSink& sink, bool nullBackend) : sink_(sink), nullBackend_(nullBackend) {}

MiniaudioOutput::~MiniaudioOutput() {
    Close();
    ForgetContext();
}

void MiniaudioOutput::ForgetContext() {
    if (!context_) return;
    ma_context_uninit(context_.get());
    context_.reset();
}

bool MiniaudioOutput::InitContext(AudioSystem system, std::string& problem) {
    if (context_ && contextSystem_ == system) return true;
    ForgetContext();
    auto ctx = std::make_unique<ma_context>();
    // The device's thread asks for real-time scheduling (the window's drawing
    // must not starve it); where that is refused it runs without.
    ma_context_config contextConfig = ma_context_config_init();
    contextConfig.threadPriority = nullBackend_ ? ma_thread_priority_default : ma_thread_priority_realtime;
    ma_result result;
    if (nullBackend_) {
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
    context_ = std::move(ctx);
    contextSystem_ = system;
    return true;
}

bool MiniaudioOutput::Open(AudioSystem system, const std::string& device, const AudioConfig& config,
                           OpenedOutput& opened, std::string& problem) {
    Close();
    if (!InitContext(system, problem)) return false;
    int index = -1;
    if (!device.empty()) {
        const std::vector<AudioDeviceInfo> devices = Devices();
        const auto found =
            std::find_if(devices.begin(), devices.end(), [&](const AudioDeviceInfo& d) { return d.name == device; });
        if (found == devices.end()) {
            problem = "is not there";
            return false;
        }
        index = found->index;
    }
    if (!StartDevice(index, config, opened)) {
        problem = device.empty() ? "the device cannot be opened" : "cannot be opened";
        return false;
    }
    if (index >= 0 && opened.deviceIndex != index) {
        Close();
        problem = "is not there";
        return false;
    }
    // With the null backend the output stands for the system asked for.
    opened.system = nullBackend_ ? contextSystem_ : SystemOfContext(*context_);
    return true;
}

bool MiniaudioOutput::StartDevice(int index, const AudioConfig& config, OpenedOutput& opened) {
    ma_device_config deviceConfig = ma_device_config_init(ma_device_type_playback);
    deviceConfig.playback.format = config.floatOutput ? ma_format_f32 : ma_format_s16;
    deviceConfig.playback.channels = 2;
    deviceConfig.sampleRate = static_cast<ma_uint32>(config.sampleRate);
    deviceConfig.periodSizeInFrames =
        static_cast<ma_uint32>(std::clamp(config.bufferFrames, kMinBufferFrames, kMaxBufferFrames));
    deviceConfig.periods = 2;
    deviceConfig.dataCallback = &MiniaudioCallbacks::Data;
    deviceConfig.notificationCallback = &MiniaudioCallbacks::Notification;
    deviceConfig.pUserData = this;

    // The chosen device's identifier is copied out of the context's list, so
    // it stays valid however the list changes before the device opens.
    ma_device_id chosenId;
    int usedIndex = -1;
    std::string usedName = "Default";
    if (index >= 0) {
        ma_device_info* playbackInfos = nullptr;
        ma_uint32 playbackCount = 0;
        if (ma_context_get_devices(context_.get(), &playbackInfos, &playbackCount, nullptr, nullptr) == MA_SUCCESS &&
            static_cast<ma_uint32>(index) < playbackCount) {
            chosenId = playbackInfos[index].id;
            usedIndex = index;
            usedName = playbackInfos[index].name;
            deviceConfig.playback.pDeviceID = &chosenId;
        }
    }

    // What the callbacks read is set before the device (and its thread) is
    // made; the rate is the one asked for until the device says otherwise.
    pulse_ = context_->backend == ma_backend_pulseaudio;
    rate_ = config.sampleRate;
    bufferedFrames_ = 0.0;
    lastCallbackNanos_ = 0;
    closing_.store(false);
    sink_.BeginOutput();
    auto dev = std::make_unique<ma_device>();
    ma_result initResult = ma_device_init(context_.get(), &deviceConfig, dev.get());
    if (initResult != MA_SUCCESS && context_->threadPriority == ma_thread_priority_realtime) {
        context_->threadPriority = ma_thread_priority_default;
        initResult = ma_device_init(context_.get(), &deviceConfig, dev.get());
    }
    if (initResult != MA_SUCCESS) {
        std::fputs("AudioBackend: ma_device_init failed\n", stderr);
        return false;
    }
    // The callback runs only once the device has started.
    rate_ = static_cast<int>(dev->sampleRate);
    opened.rate = rate_;
    opened.floatSamples = dev->playback.format == ma_format_f32;
    opened.periodFrames = dev->playback.internalPeriodSizeInFrames;
    opened.deviceIndex = usedIndex;
    opened.deviceName = usedName;
    if (ma_device_start(dev.get()) != MA_SUCCESS) {
        std::fputs("AudioBackend: ma_device_start failed\n", stderr);
        closing_.store(true);
        ma_device_uninit(dev.get());
        return false;
    }
    device_ = std::move(dev);
    return true;
}

void MiniaudioOutput::Close() {
    if (!device_) return;
    closing_.store(true);
    // Stopped first: uninitialising alone does not wake PulseAudio's main
    // loop, where the device's thread waits for a server that went away, and
    // would wait for that thread for ever (a thread and the connection's
    // descriptors lost with each server). Stopping wakes the loop, and the
    // stream a lost server left is not corked (it refuses at once). Both
    // wait for a callback in progress, so this never runs under the song
    // lock; with a server that hangs they wait until it answers.
    ma_device_stop(device_.get());
    ma_device_uninit(device_.get());
    device_.reset();
}

std::vector<AudioDeviceInfo> MiniaudioOutput::Devices() {
    std::vector<AudioDeviceInfo> list;
    if (!context_) return list;
    ma_device_info* playbackInfos = nullptr;
    ma_uint32 playbackCount = 0;
    if (ma_context_get_devices(context_.get(), &playbackInfos, &playbackCount, nullptr, nullptr) != MA_SUCCESS) {
        return list;
    }
    list.reserve(playbackCount);
    for (ma_uint32 i = 0; i < playbackCount; ++i) {
        list.push_back(AudioDeviceInfo{playbackInfos[i].name, static_cast<int>(i)});
    }
    return list;
}

bool MiniaudioOutput::PulseAnswers() {
    // A PulseAudio context connects to the server.
    ma_context trial;
    const ma_backend backends[] = {ma_backend_pulseaudio};
    if (ma_context_init(backends, 1, nullptr, &trial) != MA_SUCCESS) return false;
    ma_context_uninit(&trial);
    return true;
}

void MiniaudioOutput::CountLateRender(const ma_device& dev, uint32_t frames) {
    const int64_t now = SteadyNanos();
    const double period = static_cast<double>(dev.playback.internalPeriodSizeInFrames);
    // PulseAudio's stream holds one period (its target length); a card all
    // of its periods.
    const ma_uint32 periods = pulse_ ? 1 : dev.playback.internalPeriods;
    const double capacity = period * static_cast<double>(std::max<ma_uint32>(periods, 1));
    if (lastCallbackNanos_ != 0) {
        bufferedFrames_ -= static_cast<double>(now - lastCallbackNanos_) * 1e-9 * rate_;
        // Half a period late is the server's own rhythm; more ran it dry.
        if (bufferedFrames_ < -0.5 * period) {
            sink_.CountUnderrun();
            bufferedFrames_ = 0.0;
        }
    }
    lastCallbackNanos_ = now;
    bufferedFrames_ = std::min(std::max(bufferedFrames_, 0.0) + frames, capacity);
}
