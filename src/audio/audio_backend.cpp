#include "audio/audio_backend.h"

#include <miniaudio.h>

#include <cstdio>
#include <cstring>

#include "engine/replay_engine.h"

AudioBackend::AudioBackend() = default;

AudioBackend::~AudioBackend() {
    if (running) Stop();
    CloseDevice();
    if (context) {
        ma_context_uninit(context.get());
        context.reset();
    }
}

uint32_t AudioBackend::PeriodFrames() const {
    return running && device ? device->playback.internalPeriodSizeInFrames : 0;
}

bool AudioBackend::Start(int sampleRate) {
    if (running) return true;
    requestedSampleRate = sampleRate;
    if (!context) {
        auto ctx = std::make_unique<ma_context>();
        ma_result result;
        if (useNullBackend) {
            const ma_backend backends[] = {ma_backend_null};
            result = ma_context_init(backends, 1, nullptr, ctx.get());
        } else {
            result = ma_context_init(nullptr, 0, nullptr, ctx.get());
        }
        if (result != MA_SUCCESS) {
            std::fputs("AudioBackend: ma_context_init failed\n", stderr);
            return false;
        }
        context = std::move(ctx);
    }
    return StartDeviceInternal(-1);
}

bool AudioBackend::StartDeviceInternal(int index) {
    if (!context) return false;

    ma_device_config config = ma_device_config_init(ma_device_type_playback);
    config.playback.format = ma_format_s16;
    config.playback.channels = 2;
    config.sampleRate = static_cast<ma_uint32>(requestedSampleRate);
    config.dataCallback = &AudioBackend::DataCallbackTrampoline;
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
    if (ma_device_init(context.get(), &config, dev.get()) != MA_SUCCESS) {
        std::fputs("AudioBackend: ma_device_init failed\n", stderr);
        return false;
    }
    if (ma_device_start(dev.get()) != MA_SUCCESS) {
        std::fputs("AudioBackend: ma_device_start failed\n", stderr);
        ma_device_uninit(dev.get());
        return false;
    }
    device = std::move(dev);
    deviceIndex = usedIndex;
    deviceName = usedName;
    running = true;
    return true;
}

void AudioBackend::CloseDevice() {
    // Uninitialising stops the device and waits for a callback in progress,
    // so this must never run under the song lock.
    if (device) {
        ma_device_uninit(device.get());
        device.reset();
    }
    running = false;
}

bool AudioBackend::SwitchToDevice(int index) {
    if (!context) return false;
    CloseDevice();
    return StartDeviceInternal(index);
}

void AudioBackend::Stop() {
    if (!running) return;
    {
        std::lock_guard lock(mutex);
        engine = nullptr;
    }
    CloseDevice();
}

void AudioBackend::SetEngine(TrackerEngine* newEngine) {
    std::lock_guard lock(mutex);
    engine = newEngine;
}

void AudioBackend::RenderInto(void* output, uint32_t frameCount) {
    // The pause flag is read under the lock: a new or loaded song is paused
    // before its engine is attached, so no buffer of it plays unasked.
    std::lock_guard lock(mutex);
    const bool previewOnly = paused.load();
    if (engine) {
        engine->RenderAudio(static_cast<int16_t*>(output), frameCount, previewOnly);
    } else {
        std::memset(output, 0, static_cast<size_t>(frameCount) * 4);
    }
}

void AudioBackend::DataCallbackTrampoline(ma_device* dev, void* output, const void* /*input*/, uint32_t frameCount) {
    auto* self = static_cast<AudioBackend*>(dev->pUserData);
    if (self) self->RenderInto(output, frameCount);
}

std::vector<AudioDeviceInfo> AudioBackend::EnumeratePlaybackDevices() {
    std::vector<AudioDeviceInfo> list;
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
