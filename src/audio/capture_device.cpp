#include "audio/capture_device.h"

#include <miniaudio.h>

#include <algorithm>

namespace {

void CaptureCallback(ma_device* device, void* /*output*/, const void* input, ma_uint32 frameCount) {
    auto* recorder = static_cast<Recorder*>(device->pUserData);
    if (recorder != nullptr && input != nullptr) recorder->Push(static_cast<const float*>(input), frameCount);
}

}  // namespace

CaptureDevice::CaptureDevice() = default;

CaptureDevice::~CaptureDevice() {
    Stop();
    if (context_) ma_context_uninit(context_.get());
}

bool CaptureDevice::EnsureContext() {
    if (context_) return true;
    auto context = std::make_unique<ma_context>();
    if (ma_context_init(nullptr, 0, nullptr, context.get()) != MA_SUCCESS) return false;
    context_ = std::move(context);
    return true;
}

std::vector<AudioDeviceInfo> CaptureDevice::Inputs() {
    std::vector<AudioDeviceInfo> list;
    if (!EnsureContext()) return list;
    ma_device_info* infos = nullptr;
    ma_uint32 count = 0;
    if (ma_context_get_devices(context_.get(), nullptr, nullptr, &infos, &count) != MA_SUCCESS) return list;
    for (ma_uint32 i = 0; i < count; ++i) list.push_back(AudioDeviceInfo{infos[i].name, static_cast<int>(i)});
    return list;
}

std::unique_ptr<ma_device> CaptureDevice::Open(const std::string& name, void* recorder, std::string& error) {
    const std::vector<AudioDeviceInfo> inputs = Inputs();
    if (inputs.empty()) {
        error = "No audio input: there is no recording device to record from.";
        return nullptr;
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
            return nullptr;
        }
    }
    auto device = std::make_unique<ma_device>();
    if (ma_device_init(context_.get(), &config, device.get()) != MA_SUCCESS) {
        error = name.empty() ? "No input device: the default audio input cannot be opened."
                             : "No input device: the audio input \"" + name + "\" cannot be opened.";
        return nullptr;
    }
    return device;
}

bool CaptureDevice::Probe(const std::string& name, std::string& error) {
    if (device_) return true;
    std::unique_ptr<ma_device> device = Open(name, nullptr, error);
    if (!device) return false;
    ma_device_uninit(device.get());
    return true;
}

bool CaptureDevice::Start(const std::string& name, Recorder& recorder, const soundimport::ImportChoices& choices,
                          std::string& error) {
    Stop();
    std::unique_ptr<ma_device> device = Open(name, &recorder, error);
    if (!device) return false;
    // The room is made for the device's real channels and rate before it
    // starts calling back.
    recorder.Begin(static_cast<int>(device->capture.channels), device->sampleRate, choices);
    if (ma_device_start(device.get()) != MA_SUCCESS) {
        ma_device_uninit(device.get());
        error = "The audio input cannot be started.";
        return false;
    }
    device_ = std::move(device);
    return true;
}

void CaptureDevice::Stop() {
    if (!device_) return;
    ma_device_uninit(device_.get());
    device_.reset();
}
