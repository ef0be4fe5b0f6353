#pragma once
// The sound output: pulls stereo from the replay engine on the output's
// callback thread, through PulseAudio or ALSA (miniaudio) or as a native
// JACK client, lists and switches playback devices, counts underruns,
// notices an output that went away and opens it again when it is back, and
// owns the song lock that every change of the song or the engine takes.
//
// As a JACK client ("orvane": out_left, out_right, midi_in) the process
// callback also reads the MIDI port: each message goes into a fixed ring
// for the frame loop (JackMidi()), and a note starts or stops the preview
// voice at its own frame within the period (the notes the frame loop asks
// for, SetMidiPreview).

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_config.h"
#include "audio/midi_input.h"
#include "engine/output_format.h"

struct ma_context;
struct ma_device;
// libjack's own names for its client and port.
struct _jack_client;  // NOLINT(bugprone-reserved-identifier)
struct _jack_port;    // NOLINT(bugprone-reserved-identifier)
class TrackerEngine;
struct TimedPreview;

struct AudioDeviceInfo {
    std::string name;
    int index = 0;
};

// Which MIDI notes the output's own MIDI port starts on the preview voice,
// and with what: set by the frame loop as the editors would play them.
struct MidiPreviewTarget {
    bool enabled = false;
    int instrument = 0;  // zero-based slot
    int channel = -1;    // heard where this channel is; -1 centred
    int lowestMidi = 0;  // MIDI notes outside these play nothing
    int highestMidi = -1;
    int noteOfMidiZero = 0;  // the program's note number of MIDI note 0
    bool stopOnRelease = true;
};

class AudioBackend {
public:
    AudioBackend();
    ~AudioBackend();
    AudioBackend(const AudioBackend&) = delete;
    AudioBackend& operator=(const AudioBackend&) = delete;

    // Opens the default device of the automatic choice at `sampleRate`
    // (nothing when one is open already).
    bool Start(int sampleRate);
    // Closes what is open and opens the output as `config` says. A system or
    // device that cannot be opened falls back (the chosen system's default
    // device, then the automatic choice) and Message() says so. The engine
    // and the pause flag stay; false when nothing could be opened.
    bool Open(const AudioConfig& config);
    // The device of the open sound system by its place in
    // EnumeratePlaybackDevices (-1 or a place past the list: the default).
    bool SwitchToDevice(int index);
    void Stop();
    void SetEngine(TrackerEngine* newEngine);
    // Renders 16-bit stereo as the output's callback does.
    void RenderInto(void* output, uint32_t frameCount);
    std::vector<AudioDeviceInfo> EnumeratePlaybackDevices();
    // Frames the output renders at a time (0 while none is open).
    uint32_t PeriodFrames() const;

    // The main thread, now and then: an output that went away (a device
    // unplugged, the server ended) is closed and the user told; one that
    // is missing is tried again every kRetrySeconds. True when the output
    // opened or closed (its rate may have changed).
    bool Poll(double now);
    static constexpr double kRetrySeconds = 2.0;

    // What plays now, at which rate (the configured one while nothing plays),
    // in which sample format.
    AudioSystem ActiveSystem() const { return activeSystem_; }
    int OutputRate() const { return outputRate_; }
    bool FloatOutput() const { return floatActive_; }
    const AudioConfig& Config() const { return config_; }
    // Why the output is not what was chosen, or what went away; empty when
    // all is as chosen.
    const std::string& Message() const { return message_; }
    // Times the output ran out of sound (a late render, a missed song lock),
    // since the program started.
    uint64_t Underruns() const { return underruns_.load(std::memory_order_relaxed); }

    // The JACK client's MIDI port: its messages, one writer (the process
    // callback) and one reader (the frame loop); null unless audio runs
    // through JACK.
    midi::MessageQueue* JackMidi() { return jackClient_ != nullptr ? &jackMidi_ : nullptr; }
    midi::MessageQueue* JackMidiQueue() { return &jackMidi_; }
    void SetMidiPreview(const MidiPreviewTarget& target);
    // Main thread: a note-on the output already started on the preview
    // voice, marked when the frame loop takes it and taken by the editor
    // that would start it again (so it sounds once, at its own frame).
    void MarkSoundedMidiNote(int number);
    bool TakeSoundedMidiNote(int number);
    void ClearSoundedMidiNotes() { sounded_.reset(); }

    // Tests only: the next context is created with miniaudio's null backend
    // instead of the default backend list, so a device opens on any machine.
    void UseNullBackendForTesting() { useNullBackend = true; }
    // Tests only: the JACK process callback's work on buffers of the test's.
    void ProcessJackBlockForTesting(float* left, float* right, uint32_t frames, const uint8_t* const* midi,
                                    const uint32_t* midiFrames, const uint8_t* midiSizes, size_t midiCount);

    std::unique_ptr<ma_context> context;
    std::unique_ptr<ma_device> device;
    bool running = false;
    int requestedSampleRate = kOutputRate;
    int deviceIndex = -1;
    std::string deviceName = "Default";
    std::mutex mutex;  // the song lock
    TrackerEngine* engine = nullptr;
    // Written by the UI thread without the lock, read by the callback before
    // it locks; atomic so the two threads never race on it.
    std::atomic<bool> paused{false};

private:
    // Frames converted at a time when the device takes float.
    static constexpr uint32_t kScratchFrames = 2048;
    static constexpr size_t kMaxTimedNotes = 64;

    bool OpenSystem(AudioSystem system, const std::string& deviceWanted, std::string& problem);
    bool OpenMiniaudio(AudioSystem system, const std::string& deviceWanted, std::string& problem);
    bool InitContext(AudioSystem system, std::string& problem);
    bool StartDeviceInternal(int index);
    bool OpenJack(const std::string& deviceWanted, std::string& problem);
    void CloseDevice();
    void CloseJack();
    void CloseOutput();
    // The chosen sound server (JACK or PulseAudio) lets a client in now.
    bool ChosenServerAnswers();
    friend struct AudioCallbacks;  // the output's callbacks (audio_backend.cpp)

    // The callbacks' work: the engine into 16-bit or float stereo, with the
    // preview notes at their frames; `tryLock`: a song lock held elsewhere
    // renders silence (and counts) rather than wait.
    void Render(int16_t* pcm, float* left, float* right, float* interleaved, uint32_t frames, bool tryLock,
                const TimedPreview* notes, size_t noteCount);
    // One MIDI message of the JACK port at `frame`: into the ring, and a
    // note into `notes` for the preview voice.
    void TakeJackMidi(const uint8_t* bytes, size_t size, uint32_t frame, TimedPreview* notes, size_t& noteCount);
    // The miniaudio callback's clock: a render later than the sound left
    // in the device buffer counts as an underrun.
    // Reads the device the callback was given: the member is set only after
    // the device has started, on another thread.
    void CountLateRender(const ma_device& dev, uint32_t frames);

    bool useNullBackend = false;
    AudioSystem contextSystem_ = AudioSystem::kAutomatic;
    AudioConfig config_;
    AudioSystem activeSystem_ = AudioSystem::kAutomatic;
    int outputRate_ = kOutputRate;
    bool floatActive_ = false;
    std::string message_;
    bool lostReported_ = false;
    double nextRetry_ = 0.0;
    bool wanted_ = false;  // an output should be open (Start/Open and no Stop since)
    std::atomic<bool> lost_{false};
    std::atomic<bool> closing_{false};
    std::atomic<uint64_t> underruns_{0};
    std::atomic<int64_t> lastRenderNanos_{0};
    // The late-render clock (callback thread only).
    double bufferedFrames_ = 0.0;
    int64_t lastCallbackNanos_ = 0;

    _jack_client* jackClient_ = nullptr;
    _jack_port* jackLeft_ = nullptr;
    _jack_port* jackRight_ = nullptr;
    _jack_port* jackMidiIn_ = nullptr;
    midi::MessageQueue jackMidi_;

    // The preview notes: the frame loop's wishes (as atomics) and the
    // note the output's preview voice plays (callback thread).
    std::atomic<bool> previewEnabled_{false};
    std::atomic<int> previewInstrument_{0};
    std::atomic<int> previewChannel_{-1};
    std::atomic<int> previewLowest_{0};
    std::atomic<int> previewHighest_{-1};
    std::atomic<int> previewNoteOfZero_{0};
    std::atomic<bool> previewStopOnRelease_{true};
    int previewMidiNote_ = -1;
    std::bitset<128> sounded_;

    std::array<int16_t, static_cast<size_t>(kScratchFrames) * 2> scratch_{};
};
