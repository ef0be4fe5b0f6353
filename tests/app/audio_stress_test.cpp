// The audio thread renders without pause while the UI thread does every kind
// of change the program makes to the song and the engine. Built with
// ThreadSanitizer (or AddressSanitizer) this finds any change made outside
// the song lock and any engine or sample used after it was replaced.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/audio_output.h"
#include "app/edit_ops.h"
#include "app/sample_import.h"
#include "app/sample_tools.h"
#include "app/undo.h"
#include "audio/audio_backend.h"
#include "support/corpus.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "unit/wav_test_support.h"

namespace {

// A song with notes on every channel, so voices play samples while they change.
Song BusySong() { return enginetest::RandomSong(4, 3, 1234, false); }

class Stress {
public:
    Stress(AppState& state, const std::vector<std::string>& modPaths, const std::vector<std::string>& wavPaths)
        : state_(state), mods_(modPaths), wavs_(wavPaths) {}

    // Each call makes one random change: R(24) gives 0 to 23, so cases 13 and 14 (sample edits)
    // come up twice as often as the others, and 23 falls to the default engine reset. A Step with
    // no song does nothing and is not counted.
    void Step() {
        AppState& s = state_;
        if (!s.doc.song) return;
        Song& song = *s.doc.song;
        const int patterns = static_cast<int>(song.patterns.size());
        const int channels = song.numChannels;
        const int pattern = R(patterns);
        const int rows = static_cast<int>(song.patterns[pattern].rows.size());
        switch (R(24)) {
            case 0: {
                std::vector<CellChange> changes;
                // Writes 1 to 6 cells on rows 0 upward of one random pattern, with the four values
                // drawn from 1..96, 1..9, 0..15 and 0..255, all as one undo step.
                for (int i = 0, n = 1 + R(6); i < n; ++i) {
                    changes.push_back(
                        CellChange{pattern, i, R(channels),
                                   enginetest::C(static_cast<uint8_t>(1 + R(96)), static_cast<uint8_t>(1 + R(9)),
                                                 static_cast<uint8_t>(R(16)), static_cast<uint8_t>(R(256)))});
                }
                PushUndo(s, std::move(changes));
                break;
            }
            case 1: Undo(s); break;
            case 2: Redo(s); break;
            // R(25) - 12 gives a shift from -12 to +12.
            case 3: ApplyTranspose(s, pattern, R(channels), R(25) - 12); break;
            case 4:
                s.editor.currentPattern = pattern;
                s.editor.selectionActive = true;
                // Cursor and anchor are drawn apart, so the selection can run in either direction
                // or be one cell; it is then moved up an octave or down a semitone.
                s.editor.cursorRow = R(rows);
                s.editor.cursorChannel = R(channels);
                s.editor.selectionAnchorRow = R(rows);
                s.editor.selectionAnchorChannel = R(channels);
                ApplyTransposeSelection(s, R(2) ? 12 : -1);
                break;
            case 5: ShiftChannel(s, pattern, R(channels), R(2) ? 1 : -1); break;
            // R(rows + 1) can give rows itself, so inserting after the last row is tried too.
            case 6: InsertPatternRow(s, pattern, R(rows + 1)); break;
            case 7: DeletePatternRow(s, pattern, R(rows)); break;
            case 8: AddPattern(s); break;
            case 9:
                s.editor.currentPattern = pattern;
                DuplicatePattern(s);
                break;
            case 10:
                // DeleteLastPattern is called with the last pattern current.
                s.editor.currentPattern = patterns - 1;
                DeleteLastPattern(s);
                break;
            case 11: AddChannel(s); break;
            case 12:
                if (channels > 1) {
                    // Empty the last channel first so the removal is allowed.
                    std::vector<CellChange> clear;
                    // One cleared cell per row of every pattern on the last channel, pushed
                    // together before the channel goes.
                    for (int p = 0; p < patterns; ++p) {
                        for (int r = 0; r < static_cast<int>(song.patterns[p].rows.size()); ++r) {
                            clear.push_back(CellChange{p, r, channels - 1, Cell{}});
                        }
                    }
                    PushUndo(s, std::move(clear));
                    RemoveLastChannel(s);
                }
                break;
            case 13:
            case 14: {
                // SomeSample gives null after eight misses, and then this step changes nothing.
                Sample* sample = SomeSample();
                if (!sample) break;
                // R(6) gives 0 to 5: four fixed tools, and fades on both 4 and 5, in or out by
                // R(2) with an amount of 1 to 100. Amplify gets 10 to 299.
                switch (R(6)) {
                    case 0: NormalizeSample(s, *sample); break;
                    case 1: ReverseSample(s, *sample); break;
                    case 2: TrimSilenceSample(s, *sample, sampletools::kTrimSilenceThreshold); break;
                    case 3: AmplifySample(s, *sample, static_cast<float>(10 + R(290))); break;
                    default: FadeSample(s, *sample, R(2) != 0, static_cast<float>(1 + R(100))); break;
                }
                break;
            }
            case 15: {
                // Noise of 1 to 4000 frames, seeded from rng_ so the run repeats; half the time it
                // loops over its whole length.
                Sample fresh = enginetest::NoiseSample(static_cast<size_t>(1 + R(4000)), rng_());
                if (R(2)) fresh = enginetest::Looped(fresh, 0, static_cast<uint32_t>(fresh.data.size()));
                InstallSampleIntoInstrument(s, R(static_cast<int>(song.instruments.size())), std::move(fresh));
                // Installing directly bypasses the edit helpers, so the dirty flag is set here.
                s.doc.dirty = true;
                break;
            }
            case 16:
                // The drop targets instrument 0 to 31 with the valid tone, the file of 'z' bytes
                // and a path never written, so import meets a good file and two bad ones in one
                // call.
                s.editor.currentInstrument = R(32);
                ProcessDroppedSampleFiles(s, wavs_, {});
                break;
            case 17:
                if (s.engine && s.audio) {
                    // These call the engine directly rather than through an edit helper, so the
                    // test holds audio->mutex itself for the whole call.
                    std::lock_guard lock(s.audio->mutex);
                    const Sample* sample = SlotSample(song, static_cast<size_t>(R(31)));
                    if (sample)
                        s.engine->PreviewNote(sample, static_cast<uint8_t>(1 + R(96)), sample->finetune,
                                              sample->volume);
                }
                break;
            case 18:
                if (s.engine && s.audio) {
                    std::lock_guard lock(s.audio->mutex);
                    s.engine->SetChannelMuted(R(channels), R(2) != 0);
                    s.engine->SetChannelSolo(R(channels), R(4) == 0);
                }
                break;
            case 19:
                // Paused a quarter of the time; the render thread keeps calling RenderInto
                // regardless.
                if (s.audio) s.audio->paused = R(4) == 0;
                break;
            case 20: RecreateEngine(s); break;
            case 21:
                // Only one time in eight, so most edits land on the busy song. The new song gets a
                // square sample in instrument 0 and one note at pattern 0, row 0, channel 0, then
                // is unpaused so rendering has something to play.
                if (R(8) == 0) {
                    NewSongIntoState(s);
                    InstallSampleIntoInstrument(s, 0, enginetest::SquareSample(200, 15000, 10));
                    PushUndo(s, {CellChange{0, 0, 0, enginetest::C(enginetest::kC3, 1)}});
                    Unpause();
                }
                break;
            case 22:
                // Skipped when the corpus is empty; otherwise one time in four a random corpus
                // file replaces the song.
                if (!mods_.empty() && R(4) == 0) {
                    LoadModIntoState(s, mods_[static_cast<size_t>(R(static_cast<int>(mods_.size())))]);
                    Unpause();
                }
                break;
            default:
                // Case 23: reset under the lock, and only when the song has orders.
                if (s.engine && s.audio && !song.orders.empty()) {
                    std::lock_guard lock(s.audio->mutex);
                    s.engine->Reset();
                }
                break;
        }
        ++steps_;
    }

    long steps() const { return steps_; }

private:
    // Gives 0 to n-1, and 0 for n of zero or less, so an empty count still yields index 0.
    int R(int n) { return n <= 0 ? 0 : static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
    void Unpause() {
        if (state_.audio) state_.audio->paused = false;
    }
    // Tries up to eight random instruments and returns the first sample of one whose data is not
    // empty. The pointer is into that instrument's sample vector, so it is used at once in Step
    // before anything else can change the vector.
    Sample* SomeSample() {
        auto& instruments = state_.doc.song->instruments;
        for (int tries = 0; tries < 8; ++tries) {
            Instrument& ins = instruments[static_cast<size_t>(R(static_cast<int>(instruments.size())))];
            if (!ins.samples.empty() && !ins.samples[0].data.empty()) return &ins.samples[0];
        }
        return nullptr;
    }

    AppState& state_;
    std::vector<std::string> mods_;
    std::vector<std::string> wavs_;
    // A fixed seed gives the same sequence of choices each run; only how many steps run depends on
    // timing.
    std::mt19937 rng_{20240611};
    long steps_ = 0;
};

std::vector<std::string> CorpusPaths() {
    std::vector<std::string> paths;
    for (const auto& p : CorpusFiles()) paths.push_back(p.string());
    return paths;
}

// 3000 mono 16-bit frames at 22050 Hz of a sawtooth with a period of 100: (i % 100 - 50) * 400
// runs from -50 * 400 = -20000 up to 49 * 400 = 19600, inside int16.
std::vector<std::string> WavFixtures(const TempDir& dir) {
    using wavtest::WavBuilder;
    std::vector<uint8_t> body;
    for (int i = 0; i < 3000; ++i)
        wavtest::Put16(body, static_cast<uint16_t>(static_cast<int16_t>((i % 100 - 50) * 400)));
    WriteBytes(dir.File("tone.wav"), WavBuilder().Fmt(1, 1, 22050, 16).Data(body).Build());
    // Forty bytes of 'z' make a file that is not a valid WAV; other.txt is returned but never
    // written.
    WriteBytes(dir.File("broken.wav"), std::vector<uint8_t>(40, 'z'));
    return {dir.File("tone.wav"), dir.File("broken.wav"), dir.File("other.txt")};
}

// The first test runs at least this long and at most ten times it; the second runs just this long.
constexpr auto kDuration = std::chrono::seconds(3);

TEST(AudioStress, RenderThreadBesideEveryKindOfEdit) {
    TempDir dir;
    AudioBackend audio;
    AppState state(&audio);
    NewSongIntoState(state);
    {
        AppState& s = state;
        // The engine is detached from the backend before it is released, and the song is swapped
        // only while no engine exists; RecreateEngine then builds one for the busy song.
        s.audio->SetEngine(nullptr);
        s.engine.reset();
        *s.doc.song = BusySong();
        RecreateEngine(s);
    }
    audio.paused = false;

    // Both are shared with the render thread, hence atomic.
    std::atomic<bool> stop{false};
    std::atomic<long> renders{0};
    std::thread callback([&] {
        // Room for 512 frames of two channels. Frame counts cycle from 64 + 0 up to 64 + 447 =
        // 511, so every request fits.
        std::vector<int16_t> buffer(2 * 512);
        while (!stop.load()) {
            audio.RenderInto(buffer.data(), 64 + static_cast<uint32_t>(renders.load() % 448));
            renders.fetch_add(1);
            // A real output waits for its next period; a far shorter wait
            // keeps the renders dense while edits still get the lock (under
            // the thread sanitizer a render takes long enough to starve them).
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });

    Stress stress(state, CorpusPaths(), WavFixtures(dir));
    // At least the time, and enough steps to go through every kind of edit
    // several times (within a limit, for slow builds).
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + kDuration;
    const auto limit = start + 10 * kDuration;
    // Runs until 3 s have passed and more than 100 steps are done, but stops at 30 s whatever the
    // count.
    while (std::chrono::steady_clock::now() < limit &&
           (std::chrono::steady_clock::now() < end || stress.steps() <= 100)) {
        stress.Step();
        // Give the render thread a turn now and then so both really interleave.
        if (stress.steps() % 16 == 0) std::this_thread::yield();
    }
    // The render thread is stopped and joined before any check, so the checks read the state
    // alone.
    stop = true;
    callback.join();
    EXPECT_GT(stress.steps(), 100);
    EXPECT_GT(renders.load(), 10);
    // Counts go into the test report for comparing runs.
    RecordProperty("steps", static_cast<int>(stress.steps()));
    RecordProperty("renders", static_cast<int>(renders.load()));
    RecordProperty("patterns", static_cast<int>(state.doc.song->patterns.size()));
    ASSERT_TRUE(state.songLoaded());
    // After all channel adds, removals and row edits, every row must still hold exactly
    // numChannels cells.
    for (const Pattern& p : state.doc.song->patterns) {
        for (const PatternRow& row : p.rows) ASSERT_EQ(row.cells.size(), state.doc.song->numChannels);
    }
}

// The same beside a real (null backend) device and its own callback thread,
// including device switches.
TEST(AudioStress, NullDeviceBesideEditsAndDeviceSwitches) {
    TempDir dir;
    AudioBackend audio;
    audio.UseNullBackendForTesting();
    // The null backend runs its own callback thread at 44100 Hz, so renders here are not driven by
    // the test.
    ASSERT_TRUE(audio.Start(44100));
    AppState state(&audio);
    NewSongIntoState(state);
    // The same detach, release and swap as the first test, without the scope.
    audio.SetEngine(nullptr);
    state.engine.reset();
    *state.doc.song = BusySong();
    RecreateEngine(state);
    audio.paused = false;

    Stress stress(state, CorpusPaths(), WavFixtures(dir));
    const auto end = std::chrono::steady_clock::now() + kDuration;
    int switches = 0;
    while (std::chrono::steady_clock::now() < end) {
        stress.Step();
        // Every 500 steps the test waits for the output's answer, with 10.0 as the limit, polls
        // it, then alternates the device between 0 and -1, starting with 0, and lists devices
        // again.
        if (stress.steps() % 500 == 0) {
            ASSERT_TRUE(audio.WaitForAnswer(10.0));
            audio.Poll();
            ASSERT_TRUE(audio.SwitchToDevice(switches++ % 2 == 0 ? 0 : -1));
            audio.EnumeratePlaybackDevices();
        }
        // Wishes posted as the Settings window posts them (never waited
        // for), and what the output did taken in as the frame loop does.
        if (stress.steps() % 300 == 0) {
            AudioConfig config = audio.Config();
            // Flips between 512 and 1024; any other size becomes 512. At step 1500 and other
            // multiples of both 300 and 500, this follows a device switch.
            config.bufferFrames = config.bufferFrames == 512 ? 1024 : 512;
            audio.Open(config);
        }
        // Called on every step, as the frame loop would, so answers from the output are taken in
        // while edits continue.
        KeepAudioOutput(state);
        if (stress.steps() % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // After Stop the backend must report itself no longer running.
    audio.Stop();
    EXPECT_FALSE(audio.running);
    EXPECT_GT(stress.steps(), 100);
}

}  // namespace
