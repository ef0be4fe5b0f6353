/*
 * Routes each output call to one of two outputs owned here, the miniaudio one (PulseAudio, ALSA or
 * its null backend) and the JACK one, both made with the same sink. Open closes both before
 * opening one. In automatic mode JACK is tried only after miniaudio fails, and never with the null
 * backend. Devices lists JACK's playback clients while JACK is open, otherwise miniaudio's
 * devices.
 */
#include "audio/output_driver.h"

#include "audio/jack_output.h"
#include "audio/miniaudio_output.h"

SoundSystems::SoundSystems(OutputSink& sink, bool nullBackend)
    : nullBackend_(nullBackend),
      miniaudio_(std::make_unique<MiniaudioOutput>(sink, nullBackend)),
      jack_(std::make_unique<JackOutput>(sink)) {}

SoundSystems::~SoundSystems() = default;

bool SoundSystems::Open(AudioSystem system, const std::string& device, const AudioConfig& config, OpenedOutput& opened,
                        std::string& problem) {
    // Both outputs are closed, whichever was open, so opening one never leaves the other running.
    Close();
    return OpenOne(system, device, config, opened, problem);
}

bool SoundSystems::OpenOne(AudioSystem system, const std::string& device, const AudioConfig& config,
                           OpenedOutput& opened, std::string& problem) {
    if (system == AudioSystem::kJack) return jack_->Open(device, config.connectJack, opened, problem);
    if (system != AudioSystem::kAutomatic || nullBackend_) {
        return miniaudio_->Open(system, device, config, opened, problem);
    }
    // Automatic: the desktop's sound server or the card, else a JACK server.
    if (miniaudio_->Open(AudioSystem::kAutomatic, device, config, opened, problem)) return true;
    // JACK's own reason is dropped, so a failure reports the words miniaudio gave.
    std::string jackProblem;
    return jack_->Open(device, config.connectJack, opened, jackProblem);
}

void SoundSystems::Close() {
    miniaudio_->Close();
    jack_->Close();
}

void SoundSystems::ForgetServer() {
    Close();
    // (The null backend has no server.)
    if (!nullBackend_) miniaudio_->ForgetContext();
}

std::vector<AudioDeviceInfo> SoundSystems::Devices() {
    if (jack_->IsOpen()) {
        std::vector<AudioDeviceInfo> list;
        const std::vector<std::string> clients = jack_->PlaybackClients();
        for (size_t i = 0; i < clients.size(); ++i) list.push_back(AudioDeviceInfo{clients[i], static_cast<int>(i)});
        return list;
    }
    return miniaudio_->Devices();
}

bool SoundSystems::ServerAnswers(AudioSystem system) {
    if (system == AudioSystem::kJack) return JackOutput::ServerAnswers();
    if (system == AudioSystem::kPulseAudio) return MiniaudioOutput::PulseAnswers();
    // ALSA and automatic have no server to ask here, so they answer false.
    return false;
}

bool SoundSystems::LeadTimebase(bool lead, std::string& problem) { return jack_->LeadTimebase(lead, problem); }
