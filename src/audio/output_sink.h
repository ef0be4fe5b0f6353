#pragma once
// What the audio output's callbacks render into, on the threads of the sound
// system (miniaudio's device thread, JACK's process thread): the engine under
// the song lock, the pause flag, the preview notes of the JACK MIDI port and
// the ring that hands its messages to the frame loop, and the counters the
// output thread watches (underruns, the last render, a lost output).
//
// Nothing here waits on a sound server, allocates or does I/O; the callbacks
// take no lock but the song lock.

#include <array>
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "audio/audio_config.h"
#include "audio/midi_input.h"

class TrackerEngine;
struct TimedPreview;
struct BarBeatTick;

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

class OutputSink {
public:
    OutputSink() = default;
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    std::mutex mutex;  // the song lock
    TrackerEngine* engine = nullptr;
    // Written by the UI thread without the lock, read by the callback before
    // it locks; atomic so the two threads never race on it.
    std::atomic<bool> paused{false};

    void SetEngine(TrackerEngine* newEngine);
    // Renders 16-bit stereo as the output's callback does (at any rate).
    void RenderInto(void* output, uint32_t frameCount);

    // Times the output ran out of sound (a late render, a missed song lock),
    // since the program started.
    uint64_t Underruns() const { return underruns_.load(std::memory_order_relaxed); }

    // The JACK client's MIDI port: one writer (the process callback), one
    // reader (the frame loop).
    midi::MessageQueue* JackMidiQueue() { return &jackMidi_; }
    void SetMidiPreview(const MidiPreviewTarget& target);
    // Main thread: a note-on the output already started on the preview
    // voice, marked when the frame loop takes it and taken by the editor
    // that would start it again (so it sounds once, at its own frame).
    void MarkSoundedMidiNote(int number);
    bool TakeSoundedMidiNote(int number);
    void ClearSoundedMidiNotes() { sounded_.reset(); }

    // ---- JACK's transport (the main thread's side).
    // Whether the JACK output's process callback follows the transport (at
    // once, from its next period).
    void SetTransportMode(JackTransportMode mode) { transportMode_.store(mode, std::memory_order_relaxed); }
    JackTransportMode TransportMode() const { return transportMode_.load(std::memory_order_relaxed); }
    // What the process callback saw of the transport in its last period
    // while following it (false and 0 before it has seen any since the
    // output opened).
    bool TransportRolling() const { return transportRolling_.load(std::memory_order_relaxed); }
    uint32_t TransportFrame() const { return transportFrame_.load(std::memory_order_relaxed); }
    // A move of the transport, made by the process callback in its next
    // period (the calls are real-time safe there, and only its client
    // makes them); a later wish replaces one not made yet.
    enum class TransportRequest : uint8_t { kNone, kStart, kStop, kLocate, kLocateAndStart };
    void RequestTransport(TransportRequest what, uint32_t frame = 0);

    // Tests only: the JACK process callback's work on buffers of the test's
    // (with the transport as the callback read it, or none).
    struct TransportCycle {
        bool rolling = false;
        uint32_t frame = 0;
    };
    void ProcessJackBlockForTesting(float* left, float* right, uint32_t frames, const uint8_t* const* midi,
                                    const uint32_t* midiFrames, const uint8_t* midiSizes, size_t midiCount,
                                    const TransportCycle* transport = nullptr);

    // ---- The callbacks' side (the sound system's threads).
    static constexpr size_t kMaxTimedNotes = 64;
    // The engine into 16-bit or float stereo (one of the buffers given),
    // with the preview notes at their frames. `rate`: the output's; an
    // engine built for another rate plays nothing (the frame loop builds
    // one for this rate), 0 takes any. `tryLock`: a song lock held
    // elsewhere renders silence (and counts) rather than wait. `transport`
    // (the JACK output following JACK's transport): the song plays where
    // the transport's frame is in it while it rolls (FollowTransport).
    void Render(int16_t* pcm, float* left, float* right, float* interleaved, uint32_t frames, int rate, bool tryLock,
                const TimedPreview* notes, size_t noteCount, const TransportCycle* transport = nullptr);
    // The move of the transport asked for, taken (kNone: none), and its frame.
    TransportRequest TakeTransportRequest(uint32_t& frame);
    // Bar, beat and tick at `frame` of the transport, from the song's own
    // timing (the timebase callback, leading JACK's timebase); false when
    // the song lock is held elsewhere or the song's timing is not there yet.
    bool TimebaseAt(uint32_t frame, BarBeatTick& bbt);
    // Ticks a period may walk to put the song at the transport's frame
    // (TrackerEngine::PlaceAt): with the song's timeline any place is
    // reached in one period; without it the walk goes on over the next
    // periods, in silence.
    static constexpr int kPlaceTicksPerPeriod = 128;
    // One MIDI message of the JACK port at `frame`: into the ring, and a
    // note into `notes` for the preview voice.
    void TakeJackMidi(const uint8_t* bytes, size_t size, uint32_t frame, TimedPreview* notes, size_t& noteCount);
    void CountUnderrun() { underruns_.fetch_add(1, std::memory_order_relaxed); }
    // The output went away (a device stopped unasked, the server ended).
    void MarkLost() { lost_.store(true); }

    // ---- The output thread's side.
    // A new output is about to start: nothing lost, nothing rendered yet,
    // no preview note held from the last one.
    void BeginOutput();
    bool Lost() const { return lost_.load(); }
    // Nanoseconds on the steady clock of the last render; 0: none since
    // BeginOutput.
    int64_t LastRenderNanos() const { return lastRenderNanos_.load(std::memory_order_relaxed); }

private:
    // Frames converted at a time when the device takes float.
    static constexpr uint32_t kScratchFrames = 2048;

    // The song as JACK's transport has it this period (under the song lock,
    // `playing` the engine that may play): the pause flag follows the transport
    // (it starts: the song plays; it stops: silence), a start, a locate or a
    // new engine puts the song at the transport's frame. True when only the
    // preview is to be heard.
    bool FollowTransport(const TransportCycle& cycle, uint32_t frames, TrackerEngine* playing);

    std::atomic<uint64_t> underruns_{0};
    std::atomic<int64_t> lastRenderNanos_{0};
    std::atomic<bool> lost_{false};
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

    // JACK's transport: the mode (main thread), the request for the process
    // callback (its kind in the top byte, its frame below), what the
    // callback saw (for the main thread), and the callback's own memory:
    // the last period rolled, the engine it put at the transport's frame and
    // the frame it plays next, a placement still walking.
    std::atomic<JackTransportMode> transportMode_{JackTransportMode::kOff};
    std::atomic<uint64_t> transportRequest_{0};
    std::atomic<bool> transportRolling_{false};
    std::atomic<uint32_t> transportFrame_{0};
    bool wasRolling_ = false;
    TrackerEngine* syncedEngine_ = nullptr;
    uint32_t expectedFrame_ = 0;
    bool placing_ = false;

    std::array<int16_t, static_cast<size_t>(kScratchFrames) * 2> scratch_{};
};

// Nanoseconds on the steady clock.
int64_t SteadyNanos();
