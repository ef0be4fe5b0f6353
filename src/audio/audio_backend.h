#pragma once
// The sound output: pulls stereo from the replay engine on the output's
// callback thread, through PulseAudio or ALSA (miniaudio) or as a native
// JACK client, lists and switches playback devices, counts underruns,
// notices an output that went away and opens it again when it is back, and
// owns the song lock that every change of the song or the engine takes.
//
// Every call that may wait on a sound server (opening, closing, listing
// devices, asking whether a server is back) runs on the output's own thread,
// which owns the driver (output_driver.h). The frame loop only posts wishes
// (Open, Stop; the latest wins when the thread is busy) and reads what the
// thread made of them (Poll); it never waits for it. A server that hangs
// keeps that thread where it is: the window goes on without sound and the
// user is told the output is not answering.
//
// As a JACK client ("orvane": out_left, out_right, midi_in) the process
// callback also reads the MIDI port: each message goes into a fixed ring
// for the frame loop (JackMidi()), and a note starts or stops the preview
// voice at its own frame within the period (the notes the frame loop asks
// for, SetMidiPreview).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_config.h"
#include "audio/output_driver.h"
#include "audio/output_sink.h"
#include "audio/server_wait.h"
#include "engine/output_format.h"

// What the output thread has to tell the frame loop (AudioBackend::Poll).
enum class OutputNews : uint8_t {
    kNone,
    kAnswer,        // the latest Open or Stop is done (or failed: Message says why)
    kChange,        // the output went away, came back, went back to the chosen server,
                    // or answers again after kNotAnswering
    kNotAnswering,  // the thread has been waiting on a sound server for kNotAnsweringSeconds
};

class AudioBackend : public OutputSink {
public:
    // Makes the driver the output thread uses, given the sink its callbacks
    // render into.
    using DriverMaker = std::function<std::unique_ptr<OutputDriver>(OutputSink&)>;

    // The real sound systems.
    AudioBackend();
    // Tests: a driver of their own.
    explicit AudioBackend(DriverMaker makeDriver);
    // Ends the output thread, closing what is open, and waits for it.
    ~AudioBackend();
    AudioBackend(const AudioBackend&) = delete;
    AudioBackend& operator=(const AudioBackend&) = delete;

    // ---- Wishes (the main thread; they return at once).
    // Closes what is open and opens the output as `config` says. A system or
    // device that cannot be opened falls back (the chosen system's default
    // device, then the automatic choice) and Message() says so. The engine
    // and the pause flag stay; an engine of another rate is silent until
    // the frame loop has built one at OutputRate() (FollowOutputRate).
    void Open(const AudioConfig& config);
    // No output: the engine is let go at once (the caller may free it), and
    // the output closes on its thread.
    void Stop();
    // The device list is fetched again (the Settings window's combo opened).
    void RefreshDevices();
    // How the JACK output goes with JACK's transport: followed at once (the
    // process callback's next period), the timebase led or let go by the
    // output's thread (and for every JACK client it opens later).
    void SetJackTransport(JackTransportMode mode);

    // Another holder of the JACK client name the output takes ("orvane":
    // the MIDI input's own JACK port). The output thread calls it with true
    // before it opens a system that may become a JACK client (it returns
    // once the other has let go of its client), and with false once the
    // output holds no JACK client. Set before the first wish; it must
    // outlive the output thread.
    using JackNameHolder = std::function<void(bool outputTakesName)>;
    void ShareJackName(JackNameHolder holder) { jackNameHolder_ = std::move(holder); }

    // The main thread, now and then: takes in what the output thread did,
    // and says what the frame loop should tell the user.
    OutputNews Poll();
    // The output thread has been waiting on a sound server for long (a wish
    // waits behind it, or no sound plays).
    bool NotAnswering() const;
    static constexpr double kNotAnsweringSeconds = ::kNotAnsweringSeconds;
    // An output that went away is tried again this often.
    static constexpr double kRetrySeconds = 2.0;

    // Ends the output thread, closing what is open, waiting at most
    // `seconds`: true when it ended. False when a sound server keeps it (it
    // is then left running, and the program must end without destroying
    // this object: the thread and the device's callbacks still use it).
    bool Shutdown(double seconds);

    // ---- Tests and tools only (they wait for the output thread, which the
    // frame loop never does).
    // Opens the default device of the automatic choice at `sampleRate`
    // (nothing when an output is wanted already) and waits for it; true
    // when it plays.
    bool Start(int sampleRate);
    // The device of the open output by its place in
    // EnumeratePlaybackDevices (-1 or a place past the list: the default),
    // waited for; false when no output is open.
    bool SwitchToDevice(int index);
    // Waits until the output thread has answered the latest wish (at most
    // `seconds`); Poll then takes the answer in.
    bool WaitForAnswer(double seconds);
    // The next output is made with miniaudio's null backend instead of the
    // default backend list, so a device opens on any machine (before the
    // first wish).
    void UseNullBackendForTesting() { nullBackend_ = true; }

    // ---- What plays, as of the last Poll (the main thread).
    bool running = false;
    int requestedSampleRate = kOutputRate;
    int deviceIndex = -1;
    std::string deviceName = "Default";
    // What plays now, at which rate (the configured one while nothing plays),
    // in which sample format.
    AudioSystem ActiveSystem() const { return view_.system; }
    int OutputRate() const { return view_.rate; }
    bool FloatOutput() const { return view_.floatSamples; }
    // Frames the output renders at a time (0 while none is open).
    uint32_t PeriodFrames() const { return running ? view_.periodFrames : 0; }
    // The output as last asked for.
    const AudioConfig& Config() const { return config_; }
    // An output is asked for (Open and no Stop since).
    bool Wanted() const { return wanted_; }
    // The latest wish is not answered yet (as of the last Poll).
    bool AnswerPending() const { return answeredSeen_ != postedSerial_; }
    // Why the output is not what was chosen, what went away, or that it does
    // not answer; empty when all is as chosen.
    std::string Message() const;
    // The devices of the output as last listed.
    const std::vector<AudioDeviceInfo>& EnumeratePlaybackDevices() const { return view_.devices; }
    // The JACK client's MIDI port: null unless audio runs through JACK.
    midi::MessageQueue* JackMidi() { return running && view_.system == AudioSystem::kJack ? JackMidiQueue() : nullptr; }

private:
    // What the output thread has made of the wishes.
    struct OutputState {
        bool running = false;
        AudioSystem system = AudioSystem::kAutomatic;
        int rate = kOutputRate;
        bool floatSamples = false;
        uint32_t periodFrames = 0;
        int deviceIndex = -1;
        std::string deviceName = "Default";
        std::string message;
        std::vector<AudioDeviceInfo> devices;
        // Why JACK's timebase is not led as chosen; empty when it is.
        std::string timebaseProblem;
    };
    // The latest wish, as the main thread posts it.
    struct Wish {
        uint64_t serial = 0;  // moves on with each Open and Stop
        bool wanted = false;
        AudioConfig config;
    };

    void Post(bool wanted, const AudioConfig& config);
    void StartThread();
    void Run();
    // The output thread's work: a new wish, and the watch between wishes.
    void Apply(const Wish& wish);
    void Watch(const Wish& wish);
    // Leads JACK's timebase or lets go of it as `mode` says, after a change
    // of it or of the output; publishes a refusal (or its end) as a change.
    void KeepTimebase(uint64_t serial, JackTransportMode mode);
    // Opens as `config` says, with its fallbacks; `message` for the user.
    bool OpenAsChosen(const AudioConfig& config, std::string& message);
    // One try of OpenAsChosen, the JACK client name taken first when the
    // output may become a JACK client.
    bool OpenDriver(AudioSystem system, const std::string& device, const AudioConfig& config, OpenedOutput& opened,
                    std::string& problem);
    // The JACK client name left to others again unless a JACK client plays.
    void LeaveJackName();
    // Publishes the output thread's state for the wish `serial`: on the
    // way to the answer, the answer, or a change the output made by itself.
    enum class Publication : uint8_t { kProgress, kAnswer, kChange };
    void Publish(uint64_t serial, Publication what);
    // Marks a stretch of calls that may wait on `system`'s server.
    class Busy;
    // What a Busy stretch does: its calls make or keep the output, or they
    // only ask whether the chosen server is back while a fallback plays (the
    // output is not stuck then, unless a wish waits behind them).
    enum class BusyWith : uint8_t { kOutput, kCheck };

    DriverMaker makeDriver_;
    bool nullBackend_ = false;
    JackNameHolder jackNameHolder_;

    // The main thread's.
    AudioConfig config_;
    bool wanted_ = false;
    OutputState view_;
    uint64_t postedSerial_ = 0;
    uint64_t versionSeen_ = 0;
    uint64_t answeredSeen_ = 0;
    uint64_t changesSeen_ = 0;
    bool notAnswering_ = false;

    // Between the two threads, under `shared_` (never taken by a callback).
    std::mutex shared_;
    std::condition_variable wake_;      // the output thread: a wish, or the end
    std::condition_variable answered_;  // waiters: an answer, or the thread's end
    Wish wish_;
    bool listDevices_ = false;
    JackTransportMode transportWish_ = JackTransportMode::kOff;
    bool transportChanged_ = false;
    bool quit_ = false;
    bool finished_ = false;
    OutputState published_;
    uint64_t publishedVersion_ = 0;  // moves on with each Publish
    uint64_t publishedSerial_ = 0;   // the wish the published state is for
    uint64_t publishedAnswer_ = 0;   // the last wish answered
    uint64_t publishedChanges_ = 0;
    // When the output thread began waiting on a server (0: it is not;
    // twice the steady clock's nanoseconds, plus 1 for a BusyWith::kCheck),
    // and which system's.
    std::atomic<int64_t> busySince_{0};
    std::atomic<AudioSystem> busySystem_{AudioSystem::kAutomatic};

    // The output thread's.
    std::unique_ptr<OutputDriver> driver_;
    OutputState state_;
    uint64_t changes_ = 0;
    bool lostReported_ = false;
    int64_t nextRetryNanos_ = 0;
    bool jackNameTaken_ = false;

    std::thread thread_;
};
