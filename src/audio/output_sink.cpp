/*
 * Carries sound from the song's engine to whichever output callback asks. Render takes the song
 * lock, or with tryLock gives up and renders counted silence. It plays the engine only when the
 * engine's rate matches, and renders in pieces, going through a 16-bit scratch buffer when the
 * device takes float. The JACK path first turns MIDI messages into timed preview notes
 * (TakeJackMidi) and, when following the transport, moves the pause flag and the song's place
 * (FollowTransport). Transport requests pass from the main thread to the callback as one packed
 * atomic word, and BeginOutput resets the per-output state before a device starts.
 */
#include "audio/output_sink.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>

#include "engine/replay_engine.h"

int64_t SteadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

double SteadySeconds() { return static_cast<double>(SteadyNanos()) * 1e-9; }

}  // namespace

void OutputSink::SetEngine(TrackerEngine* newEngine) {
    // Clearing syncedEngine_ makes FollowTransport see the new engine as unsynced on its next
    // rolling period, so the engine is placed before it plays.
    std::lock_guard lock(mutex);
    engine = newEngine;
    // A new engine is put at the transport's frame before it plays.
    syncedEngine_ = nullptr;
}

void OutputSink::RenderInto(void* output, uint32_t frameCount) {
    Render(static_cast<int16_t*>(output), nullptr, nullptr, nullptr, frameCount, 0, false, nullptr, 0);
}

void OutputSink::BeginOutput() {
    lastRenderNanos_.store(0);
    lost_.store(false);
    previewMidiNote_ = -1;
    transportRolling_.store(false, std::memory_order_relaxed);
    transportFrame_.store(0, std::memory_order_relaxed);
    // The output's callback does not run yet: its memory is this thread's.
    std::lock_guard lock(mutex);
    // A fresh output has seen no transport, so its first rolling period unpauses the song and
    // places it.
    wasRolling_ = false;
    syncedEngine_ = nullptr;
    placing_ = false;
}

void OutputSink::RequestTransport(TransportRequest what, uint32_t frame) {
    // The kind goes in the high 32 bits and the frame in the low 32: kLocate (3) at frame 48000
    // stores (3 << 32) | 48000. A request not yet taken is overwritten, and the value 0 means
    // there is none.
    transportRequest_.store((static_cast<uint64_t>(what) << 32) | frame, std::memory_order_release);
}

OutputSink::TransportRequest OutputSink::TakeTransportRequest(uint32_t& frame) {
    // The relaxed load spares a write when nothing is waiting. The exchange takes the request and
    // clears it in one step, so no request is taken twice.
    if (transportRequest_.load(std::memory_order_relaxed) == 0) return TransportRequest::kNone;
    const uint64_t request = transportRequest_.exchange(0, std::memory_order_acquire);
    frame = static_cast<uint32_t>(request & 0xFFFFFFFFu);
    return static_cast<TransportRequest>(request >> 32);
}

bool OutputSink::TimebaseAt(uint32_t frame, BarBeatTick& bbt) {
    // The timebase callback never waits: when the lock is held elsewhere it just answers false
    // this time.
    std::unique_lock lock(mutex, std::try_to_lock);
    if (!lock.owns_lock() || engine == nullptr || engine->Timeline() == nullptr) return false;
    bbt = engine->Timeline()->BarBeatTickAt(frame);
    return true;
}

bool OutputSink::FollowTransport(const TransportCycle& cycle, uint32_t frames, TrackerEngine* playing) {
    // These are published for the main thread whatever the branches below decide.
    transportRolling_.store(cycle.rolling, std::memory_order_relaxed);
    transportFrame_.store(cycle.frame, std::memory_order_relaxed);
    if (!cycle.rolling) {
        // Stopped: the song is stopped (the frame loop sees the pause), and
        // what sounded when it stopped falls silent at once.
        if (wasRolling_ || !paused.load()) {
            paused.store(true);
            if (engine != nullptr) engine->SilenceAll();
        }
        wasRolling_ = false;
        syncedEngine_ = nullptr;
        placing_ = false;
        return true;
    }
    // The transport started: the song plays (a song made or loaded while it
    // rolls waits, paused, for the frame loop).
    if (!wasRolling_) paused.store(false);
    wasRolling_ = true;
    // Forgetting syncedEngine_ here means that once the song can play it is placed again.
    if (paused.load() || playing == nullptr) {
        syncedEngine_ = nullptr;
        placing_ = false;
        return true;
    }
    // The song is placed again when the engine changed, when the transport jumped, or while a
    // placement is still walking. If the last period began at frame 1000 with 256 frames,
    // expectedFrame_ is 1256: a cycle at 1256 plays on, and one at 5000 is treated as a locate.
    if (playing != syncedEngine_ || cycle.frame != expectedFrame_ || placing_) {
        syncedEngine_ = playing;
        // A false return from PlaceAt means the place was not reached within kPlaceTicksPerPeriod
        // ticks; this period is then preview only and the walk goes on in the next one.
        placing_ = !playing->PlaceAt(cycle.frame, kPlaceTicksPerPeriod);
        if (placing_) return true;
    }
    expectedFrame_ = cycle.frame + frames;
    return false;
}

void OutputSink::Render(int16_t* pcm, float* left, float* right, float* interleaved, uint32_t frames, int rate,
                        bool tryLock, const TimedPreview* notes, size_t noteCount, const TransportCycle* transport) {
    // The stamp is taken before the lock, so a period that renders only silence still shows the
    // output thread that the callback ran.
    lastRenderNanos_.store(SteadyNanos(), std::memory_order_relaxed);
    std::unique_lock lock(mutex, std::defer_lock);
    if (tryLock) {
        if (!lock.try_lock()) {
            // The song is being changed: this period is silence, counted.
            CountUnderrun();
            // Four bytes per frame, for two 16-bit samples.
            if (pcm != nullptr) std::memset(pcm, 0, static_cast<size_t>(frames) * 4);
            if (left != nullptr) std::fill_n(left, frames, 0.0f);
            if (right != nullptr) std::fill_n(right, frames, 0.0f);
            if (interleaved != nullptr) std::fill_n(interleaved, static_cast<size_t>(frames) * 2, 0.0f);
            return;
        }
    } else {
        lock.lock();
    }
    // An engine of another rate would play at the wrong pitch: silence until
    // the frame loop has built one for this output.
    TrackerEngine* const playing = engine != nullptr && (rate == 0 || engine->SampleRate() == rate) ? engine : nullptr;
    // The pause flag is read under the lock: a new or loaded song is paused
    // before its engine is attached, so no buffer of it plays unasked.
    const bool previewOnly = transport != nullptr ? FollowTransport(*transport, frames, playing) : paused.load();
    uint32_t done = 0;
    size_t next = 0;
    while (done < frames) {
        // 16-bit output renders in one piece straight into pcm. Float output goes through scratch_
        // at most kScratchFrames at a time, so 5000 frames become pieces of 2048, 2048 and 904.
        const uint32_t n = pcm != nullptr ? frames - done : std::min(frames - done, kScratchFrames);
        int16_t* out = pcm != nullptr ? pcm + static_cast<size_t>(done) * 2 : scratch_.data();
        const bool last = done + n == frames;
        std::array<TimedPreview, kMaxTimedNotes> local;
        size_t count = 0;
        // Each note goes to the piece its frame falls in, rebased to that piece's start, and the
        // last piece takes whatever is left. The loop stops at the first note beyond the piece, so
        // notes must come in frame order. With pieces of 2048, a note at frame 3000 plays in the
        // second piece at 952.
        while (next < noteCount && (notes[next].frame < done + n || last)) {
            local[count] = notes[next];
            local[count].frame = notes[next].frame > done ? notes[next].frame - done : 0;
            ++count;
            ++next;
        }
        if (playing != nullptr) {
            playing->RenderAudio(out, n, previewOnly, std::span<const TimedPreview>(local.data(), count));
        } else {
            // With no engine the piece is zeroed: n frames of two 16-bit samples.
            std::memset(out, 0, static_cast<size_t>(n) * 4);
        }
        if (pcm == nullptr) {
            // -32768 maps to -1.0, and 32767 to just under 1.0.
            constexpr float kScale = 1.0f / 32768.0f;
            for (uint32_t i = 0; i < n; ++i) {
                const float l = static_cast<float>(out[2 * static_cast<size_t>(i)]) * kScale;
                const float r = static_cast<float>(out[2 * static_cast<size_t>(i) + 1]) * kScale;
                // An interleaved buffer takes precedence; otherwise left and right get one channel
                // each.
                if (interleaved != nullptr) {
                    interleaved[2 * static_cast<size_t>(done + i)] = l;
                    interleaved[2 * static_cast<size_t>(done + i) + 1] = r;
                } else {
                    left[done + i] = l;
                    right[done + i] = r;
                }
            }
        }
        done += n;
    }
}

void OutputSink::TakeJackMidi(const uint8_t* bytes, size_t size, uint32_t frame, TimedPreview* notes,
                              size_t& noteCount) {
    // An empty message reaches neither the preview nor the ring.
    if (size == 0) return;
    const uint8_t kind = bytes[0] & 0xF0;
    // A note-on with velocity 0 counts as a note-off. Messages shorter than three bytes are
    // neither.
    const bool noteOn = kind == 0x90 && size >= 3 && bytes[2] != 0;
    const bool noteOff = (kind == 0x80 || kind == 0x90) && size >= 3 && !noteOn;
    bool sounded = false;
    // When the notes array is full, the preview note is dropped, but the message still reaches the
    // ring.
    if ((noteOn || noteOff) && previewEnabled_.load(std::memory_order_relaxed) && noteCount < kMaxTimedNotes) {
        const int number = bytes[1] & 0x7F;
        if (noteOn && number >= previewLowest_.load(std::memory_order_relaxed) &&
            number <= previewHighest_.load(std::memory_order_relaxed)) {
            TimedPreview& note = notes[noteCount++];
            note.frame = frame;
            note.start = true;
            note.note = static_cast<uint8_t>(number + previewNoteOfZero_.load(std::memory_order_relaxed));
            note.instrument = previewInstrument_.load(std::memory_order_relaxed);
            note.channel = previewChannel_.load(std::memory_order_relaxed);
            // Only the latest started note is remembered, so releasing an earlier note stops
            // nothing.
            previewMidiNote_ = number;
            sounded = true;
        } else if (noteOff && number == previewMidiNote_ && previewStopOnRelease_.load(std::memory_order_relaxed)) {
            TimedPreview& note = notes[noteCount++];
            note.frame = frame;
            note.start = false;
            previewMidiNote_ = -1;
        }
    }
    // Every message goes to the ring, stamped on the steady clock. It is flagged when the preview
    // voice already started it, so the frame loop can mark it and the editor does not start it
    // again.
    jackMidi_.Push(bytes, size, SteadySeconds(), sounded);
}

void OutputSink::ProcessJackBlockForTesting(float* left, float* right, uint32_t frames, const uint8_t* const* midi,
                                            const uint32_t* midiFrames, const uint8_t* midiSizes, size_t midiCount,
                                            const TransportCycle* transport) {
    // This does what the process callback does: it collects the notes, then renders with tryLock
    // at any rate.
    std::array<TimedPreview, kMaxTimedNotes> notes;
    size_t noteCount = 0;
    for (size_t i = 0; i < midiCount; ++i) TakeJackMidi(midi[i], midiSizes[i], midiFrames[i], notes.data(), noteCount);
    Render(nullptr, left, right, nullptr, frames, 0, true, notes.data(), noteCount, transport);
}

void OutputSink::SetMidiPreview(const MidiPreviewTarget& target) {
    previewInstrument_.store(target.instrument, std::memory_order_relaxed);
    previewChannel_.store(target.channel, std::memory_order_relaxed);
    previewLowest_.store(target.lowestMidi, std::memory_order_relaxed);
    previewHighest_.store(target.highestMidi, std::memory_order_relaxed);
    previewNoteOfZero_.store(target.noteOfMidiZero, std::memory_order_relaxed);
    previewStopOnRelease_.store(target.stopOnRelease, std::memory_order_relaxed);
    previewEnabled_.store(target.enabled, std::memory_order_release);
}

void OutputSink::MarkSoundedMidiNote(int number) {
    // Numbers outside 0..127 are ignored.
    if (number >= 0 && number < 128) sounded_.set(static_cast<size_t>(number));
}

bool OutputSink::TakeSoundedMidiNote(int number) {
    // A mark is taken once: a second call for the same note returns false until the note is marked
    // again.
    if (number < 0 || number >= 128 || !sounded_.test(static_cast<size_t>(number))) return false;
    sounded_.reset(static_cast<size_t>(number));
    return true;
}
