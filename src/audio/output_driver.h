#pragma once
// The calls that reach the sound systems: opening an output, closing it,
// listing its devices, asking whether a server lets a client in. Any of them
// may wait on a sound server for as long as it hangs, so only the audio
// output's own thread makes them (AudioBackend); the frame loop never does.
//
// SoundSystems is the real one (PulseAudio and ALSA through miniaudio, JACK
// as a native client); tests put in drivers of their own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_config.h"

class OutputSink;
class MiniaudioOutput;
class JackOutput;

struct AudioDeviceInfo {
    std::string name;
    int index = 0;
};

// What an output that opened plays.
struct OpenedOutput {
    AudioSystem system = AudioSystem::kAutomatic;
    int rate = 0;
    bool floatSamples = false;
    uint32_t periodFrames = 0;
    int deviceIndex = -1;  // its place in Devices(); -1 the default
    std::string deviceName = "Default";
};

class OutputDriver {
public:
    OutputDriver() = default;
    virtual ~OutputDriver() = default;
    OutputDriver(const OutputDriver&) = delete;
    OutputDriver& operator=(const OutputDriver&) = delete;

    // Opens `system` (kAutomatic: the desktop's sound server or the card,
    // else a JACK server) on the device named `device` (empty: the default)
    // as `config` asks (rate, buffer, sample format, JACK connections); its
    // callbacks render through the sink the driver was made with. Whatever
    // was open is closed first. False with `problem` (the words that follow
    // the system's or device's name in a message) when it cannot.
    virtual bool Open(AudioSystem system, const std::string& device, const AudioConfig& config, OpenedOutput& opened,
                      std::string& problem) = 0;
    // Stops and frees what is open; once it returns no callback runs.
    virtual void Close() = 0;
    // The server went away: what connects to it is let go, so that the next
    // Open connects afresh.
    virtual void ForgetServer() = 0;
    // The devices of the open output (JACK: the clients that take sound).
    virtual std::vector<AudioDeviceInfo> Devices() = 0;
    // The server of `system` (kJack or kPulseAudio) lets a client in now.
    virtual bool ServerAnswers(AudioSystem system) = 0;
    // JACK: Orvane leads the transport's timebase, or lets go of it; said
    // again for each JACK client opened later. Nothing for other systems.
    // False with `problem` when the server refuses.
    virtual bool LeadTimebase(bool /*lead*/, std::string& /*problem*/) { return true; }
};

// PulseAudio and ALSA through miniaudio, JACK as a native client.
class SoundSystems final : public OutputDriver {
public:
    // `nullBackend` (tests): miniaudio's null backend stands for every
    // system but JACK, so an output opens on any machine.
    SoundSystems(OutputSink& sink, bool nullBackend);
    ~SoundSystems() override;

    bool Open(AudioSystem system, const std::string& device, const AudioConfig& config, OpenedOutput& opened,
              std::string& problem) override;
    void Close() override;
    void ForgetServer() override;
    std::vector<AudioDeviceInfo> Devices() override;
    bool ServerAnswers(AudioSystem system) override;
    bool LeadTimebase(bool lead, std::string& problem) override;

private:
    bool OpenOne(AudioSystem system, const std::string& device, const AudioConfig& config, OpenedOutput& opened,
                 std::string& problem);

    bool nullBackend_;
    std::unique_ptr<MiniaudioOutput> miniaudio_;
    std::unique_ptr<JackOutput> jack_;
};
