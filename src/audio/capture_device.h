#pragma once
// An audio input through miniaudio's capture device: lists the inputs and
// records from one into a Recorder (32-bit float, the device's own channel
// count up to two, and its own rate).
//
// Every call that may wait on a sound server (the library's context, listing
// the inputs, opening, starting, stopping and closing a device) runs on the
// capture device's own thread, which owns the driver. The main thread only
// posts wishes (List, Probe, Start, Stop; the latest of each kind wins) and
// takes in what the thread made of them (Poll); it never waits for it. A
// server that hangs keeps that thread where it is: the Record window goes on,
// saying the input is not answering, and a recording stopped meanwhile is
// taken all the same (the recorder is closed at once, whatever the device).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/output_driver.h"
#include "audio/recorder.h"
#include "audio/server_wait.h"
#include "formats/sound_import.h"

// The calls that reach the sound system for recording; only the capture
// device's thread makes them. MiniaudioCapture is the real one; tests put in
// drivers of their own.
class CaptureDriver {
public:
    CaptureDriver() = default;
    virtual ~CaptureDriver() = default;
    CaptureDriver(const CaptureDriver&) = delete;
    CaptureDriver& operator=(const CaptureDriver&) = delete;

    // The inputs there are now; empty when there are none (or no sound
    // system).
    virtual std::vector<AudioDeviceInfo> Inputs() = 0;
    // Opens the input named `name` (empty: the default input), not started,
    // its callback pushing into `recorder` (null: only to see whether it
    // opens); `channels` and `rate` are what it delivers. False, with the
    // reason, when there is no input or it cannot be opened.
    virtual bool Open(const std::string& name, Recorder* recorder, int& channels, double& rate, std::string& error) = 0;
    // Starts the input opened; false with the reason.
    virtual bool Start(std::string& error) = 0;
    // Stops and frees the input opened (if any); once it returns its
    // callback no longer runs.
    virtual void Close() = 0;
};

class CaptureDevice {
public:
    using DriverMaker = std::function<std::unique_ptr<CaptureDriver>()>;

    // miniaudio's capture devices.
    CaptureDevice();
    // Tests: a driver of their own (made on the capture thread).
    explicit CaptureDevice(DriverMaker makeDriver);
    // Ends the capture thread, closing what is open, and waits for it.
    ~CaptureDevice();
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // ---- Wishes (the main thread; they return at once).
    // The inputs are listed again.
    void List();
    // Whether the input named `name` (empty: the default) can be opened for
    // recording now, without recording: the answer (ProbeProblem) is said
    // before the user presses Record.
    void Probe(const std::string& name);
    // Starts recording from the input named `name` into `recorder`, in which
    // the capture thread makes room for the device's real channels and rate
    // before the device starts. Until the thread has answered (Starting) the
    // recorder is its own; a failure's reason then comes from TakeError.
    void Start(const std::string& name, Recorder& recorder, const soundimport::ImportChoices& choices);
    // Stops recording: the recorder takes no more frames, at once, and the
    // device closes on the capture thread. True when the recorder is the
    // caller's (its take complete); false while a start not answered yet
    // still holds it (nothing was recorded).
    bool Stop();

    // The main thread, each frame the Record window is drawn: takes in what
    // the capture thread did.
    void Poll();

    // ---- As of the last Poll (the main thread).
    // The inputs, once listed (Listed).
    bool Listed() const { return view_.listed; }
    const std::vector<AudioDeviceInfo>& Inputs() const { return view_.inputs; }
    // The input named `name` has been probed since the latest Probe, and
    // why it cannot record (empty: it can).
    bool Probed(const std::string& name) const {
        return view_.probe == wanted_.probe && wanted_.probe != 0 && view_.probedName == name;
    }
    const std::string& ProbeProblem() const { return view_.probeProblem; }
    // A start is not answered yet.
    bool Starting() const { return lent_; }
    // The device records into the recorder given to Start.
    bool Recording() const { return wanted_.recording && !lent_ && view_.record == wanted_.record && view_.recording; }
    // A wish is not answered yet, or a recording goes on: the frame loop
    // draws now and then.
    bool Busy() const { return view_.serial != wanted_.serial || Recording(); }
    // Why the latest start failed, once (then empty).
    std::string TakeError() { return std::exchange(error_, std::string()); }
    // The capture thread has been waiting on a sound server for long (any
    // thread).
    bool NotAnswering() const { return wait_.NotAnswering(); }
    static constexpr const char* kNotAnsweringText =
        "The audio input is not answering: Orvane goes on, and records once it does.";

    // Ends the capture thread, closing what is open, waiting at most
    // `seconds` (below 0: for as long as it takes): true when it ended. False
    // when a sound server keeps it (it is then left running, and the program
    // must end without destroying this object).
    bool Shutdown(double seconds);
    // Tests: waits (at most `seconds`) until the capture thread has made
    // every wish posted; Poll then takes it in.
    bool WaitForAnswer(double seconds);

private:
    // The main thread's wishes, as the capture thread takes them.
    struct Wish {
        uint64_t serial = 0;  // moves on with each wish
        uint64_t list = 0;    // with each List
        uint64_t probe = 0;   // with each Probe
        std::string probeName;
        uint64_t record = 0;  // with each Start and Stop
        bool recording = false;
        std::string recordName;
        Recorder* recorder = nullptr;
        soundimport::ImportChoices choices;
    };
    // What the capture thread has made of them.
    struct Answer {
        uint64_t serial = 0;  // the latest wish made
        uint64_t list = 0;
        bool listed = false;
        std::vector<AudioDeviceInfo> inputs;
        uint64_t probe = 0;
        std::string probedName;
        std::string probeProblem;
        uint64_t record = 0;
        bool recording = false;
        std::string error;  // why the start `record` failed
    };

    void Post();
    void Run();
    // The capture thread's work.
    void Apply(const Wish& wish);
    void StartRecording(const Wish& wish);
    // Still the latest Start or Stop (asked of the shared wish).
    bool StillWanted(uint64_t record);
    void Publish();

    DriverMaker makeDriver_;

    // The main thread's.
    Wish wanted_;
    Answer view_;
    bool lent_ = false;  // the recorder is the capture thread's until it answers the Start
    uint64_t lentRecord_ = 0;
    Recorder* recorder_ = nullptr;  // the latest Start's
    std::string error_;

    // Between the threads, under `mutex_`.
    std::mutex mutex_;
    std::condition_variable wake_;  // the capture thread: a wish, or the end
    std::condition_variable done_;  // waiters: an answer, or the thread's end
    Wish wish_;
    bool quit_ = false;
    bool finished_ = false;
    Answer published_;
    ServerWait wait_;

    // The capture thread's.
    std::unique_ptr<CaptureDriver> driver_;
    Answer own_;
    bool open_ = false;  // a device is open

    std::thread thread_;
};
