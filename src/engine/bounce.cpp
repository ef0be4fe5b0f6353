#include "engine/bounce.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "engine/output_format.h"
#include "engine/replay_engine.h"
#include "engine/sequencer.h"
#include "engine/voice.h"
#include "formats/resample.h"

namespace bounce {

namespace {

using Kind = Passage::Kind;

// Frames Render to sample converts at a time.
constexpr uint64_t kBlockFrames = 8192;

// Whether the row the sequencer has just started still belongs to the
// passage.
bool InPassage(const Sequencer& sequencer, const Passage& passage) {
    if (sequencer.SongEnded()) return false;
    const Transport& t = sequencer.State();
    const int order = t.order;
    const int row = t.row;
    if (passage.kind == Kind::kOrders) return order >= passage.firstOrder && order <= passage.lastOrder;
    // The pattern plays as a song of one order step.
    return order == 0 && (passage.kind == Kind::kPattern || row <= passage.lastRow);
}

int StartOrder(const Passage& passage) { return passage.kind == Kind::kOrders ? passage.firstOrder : 0; }
int StartRow(const Passage& passage) { return passage.kind == Kind::kBlock ? passage.firstRow : 0; }

// Frames of the passage of `played` (the song as the passage plays it), at
// most maxFrames (`cut` when it goes on). Tick by tick as the engine renders:
// a tick starts once the last one is used up, and the first tick of a row
// that has left the passage is not in it. The sequencer runs alone: the
// course of the song does not depend on the sound.
uint64_t PassageFrames(const Song& played, const Passage& passage, uint64_t maxFrames, bool& cut) {
    std::vector<Voice> voices(played.numChannels == 0 ? 1 : played.numChannels);
    Sequencer sequencer(played, kOutputRate, voices);
    sequencer.StartAt(StartOrder(passage), StartRow(passage));
    sequencer.TrackSongEnd();
    cut = false;
    uint64_t frames = 0;
    while (true) {
        if (sequencer.FramesLeftInTick() <= 0) {
            sequencer.AdvanceTick();
            if (sequencer.State().tick == 0 && !InPassage(sequencer, passage)) return frames;
        }
        if (frames == maxFrames) {
            cut = true;
            return frames;
        }
        const uint64_t n =
            std::min<uint64_t>(static_cast<uint64_t>(std::max(sequencer.FramesLeftInTick(), 1)), maxFrames - frames);
        sequencer.ConsumeFrames(static_cast<int>(n));
        frames += n;
    }
}

// The song's first order step that plays `pattern`, or -1.
int OrderOfPattern(const Song& song, int pattern) {
    for (size_t o = 0; o < song.orders.size(); ++o) {
        if (song.orders[o] == pattern) return static_cast<int>(o);
    }
    return -1;
}

// The speed and tempo in effect when the song, played from its start, first
// reaches `order` (the song's first ones when it never does). The
// sequencer runs alone: the course of the song does not depend on the sound.
std::pair<int, int> SpeedAndTempoAt(const Song& song, int order) {
    std::vector<Voice> voices(song.numChannels == 0 ? 1 : song.numChannels);
    Sequencer sequencer(song, kOutputRate, voices);
    sequencer.TrackSongEnd();
    // Every row of every order step, with room for pattern delays and loops.
    const uint64_t mostTicks = (song.orders.size() + 1) * 64 * 32 * 16;
    for (uint64_t tick = 0; tick < mostTicks; ++tick) {
        sequencer.AdvanceTick();
        const Transport& t = sequencer.State();
        if (sequencer.SongEnded()) break;
        if (t.order == order && t.tick == 0) {
            // The row's own speed and tempo commands count: they act from it on.
            return {t.speed, t.bpm};
        }
        sequencer.ConsumeFrames(sequencer.FramesLeftInTick());
    }
    return {song.initialSpeed, song.initialTempo};
}

}  // namespace

bool CheckPassage(const Song& song, const Passage& passage, std::string& error) {
    const int patterns = static_cast<int>(song.patterns.size());
    const int orders = static_cast<int>(song.orders.size());
    switch (passage.kind) {
        case Kind::kPattern:
        case Kind::kBlock:
            if (passage.pattern < 0 || passage.pattern >= patterns) {
                error = "The song has no pattern " + std::to_string(passage.pattern) + " (it has " +
                        std::to_string(patterns) + ")";
                return false;
            }
            if (passage.kind == Kind::kBlock) {
                const int rows = static_cast<int>(song.patterns[static_cast<size_t>(passage.pattern)].rows.size());
                if (passage.firstRow < 0 || passage.lastRow < passage.firstRow || passage.lastRow >= rows ||
                    passage.firstChannel < 0 || passage.lastChannel < passage.firstChannel ||
                    passage.lastChannel >= song.numChannels) {
                    error = "The block lies outside the pattern";
                    return false;
                }
            }
            return true;
        case Kind::kOrders:
            if (passage.firstOrder < 0 || passage.lastOrder < passage.firstOrder || passage.lastOrder >= orders) {
                error = "The song has order steps 0 to " + std::to_string(orders - 1) + ", not " +
                        std::to_string(passage.firstOrder) + "-" + std::to_string(passage.lastOrder);
                return false;
            }
            return true;
    }
    return false;
}

PassageRender::PassageRender() = default;
PassageRender::~PassageRender() = default;
PassageRender::PassageRender(PassageRender&&) noexcept = default;
PassageRender& PassageRender::operator=(PassageRender&&) noexcept = default;

bool PassageRender::Start(const Song& song, const Passage& passage, const Options& options, uint64_t maxFrames,
                          std::string& error) {
    engine_.reset();
    song_.reset();
    frames_ = done_ = 0;
    cut_ = false;
    if (!CheckPassage(song, passage, error)) return false;
    // A pattern or block plays as a song of that one order step, so that a
    // break or jump ends it as the end of the song. Both it and a run of
    // order steps start at the speed and tempo the song has where it first
    // gets there.
    auto played = std::make_unique<Song>(song);
    const int reached = passage.kind == Kind::kOrders ? passage.firstOrder : OrderOfPattern(song, passage.pattern);
    if (reached >= 0) {
        const auto [speed, tempo] = SpeedAndTempoAt(song, reached);
        played->initialSpeed = static_cast<uint16_t>(speed);
        played->initialTempo = static_cast<uint16_t>(tempo);
    }
    if (passage.kind != Kind::kOrders) {
        played->orders = {static_cast<uint8_t>(passage.pattern)};
        played->restartPosition = 0;
    }
    frames_ = PassageFrames(*played, passage, maxFrames, cut_);

    auto engine = std::make_unique<TrackerEngine>(*played, kOutputRate);
    engine->SetSoundMode(options.sound);
    if (options.setupEngine) options.setupEngine(*engine);
    if (passage.kind == Kind::kBlock) {
        for (int k = 0; k < engine->ChannelCount(); ++k) {
            if (k < passage.firstChannel || k > passage.lastChannel) engine->SetChannelMuted(k, true);
        }
    }
    engine->PlayFrom(StartOrder(passage), StartRow(passage));
    engine->TrackSongEnd();
    // Everything comes out the limiter's look-ahead late: its first frames
    // are left out, so the passage sounds from its first frame, and its last
    // frames come out of the frames rendered past its end.
    int16_t ahead[2 * Limiter::kLatency];
    engine->RenderAudio(ahead, Limiter::kLatency, false);
    song_ = std::move(played);
    engine_ = std::move(engine);
    return true;
}

uint64_t PassageRender::Render(int16_t* out, uint64_t frames) {
    const uint64_t n = engine_ ? std::min(frames, frames_ - done_) : 0;
    if (n > 0) engine_->RenderAudio(out, n, false);
    done_ += n;
    return n;
}

std::optional<std::vector<int16_t>> RenderPassage(const Song& song, const Passage& passage, const Options& options,
                                                  uint64_t maxFrames, bool& cut, std::string& error) {
    cut = false;
    PassageRender render;
    if (!render.Start(song, passage, options, maxFrames, error)) return std::nullopt;
    cut = render.Cut();
    std::vector<int16_t> frames(2 * render.Frames());
    render.Render(frames.data(), render.Frames());
    return frames;
}

std::optional<Sample> RenderToSample(const Song& song, const Passage& passage, const Options& options,
                                     double sampleRate, bool& shortened, std::string& error) {
    shortened = false;
    if (!(sampleRate > 0.0)) {
        error = "No rate to render at";
        return std::nullopt;
    }
    // The output frames that become at most kMaxSampleFrames frames.
    const uint64_t most =
        static_cast<uint64_t>(std::floor(static_cast<double>(kMaxSampleFrames) * kOutputRate / sampleRate));
    // The passage to one channel block by block, no further than what
    // becomes a whole sample.
    PassageRender render;
    if (!render.Start(song, passage, options, most, error)) return std::nullopt;
    const size_t frames = render.Frames();
    if (frames == 0) {
        error = "The passage renders to nothing";
        return std::nullopt;
    }
    std::vector<float> mono(frames);
    std::vector<int16_t> block(2 * kBlockFrames);
    for (size_t at = 0; at < frames;) {
        const auto n = static_cast<size_t>(render.Render(block.data(), kBlockFrames));
        if (n == 0) break;
        for (size_t i = 0; i < n; ++i) {
            mono[at + i] = (static_cast<float>(block[2 * i]) + static_cast<float>(block[2 * i + 1])) / 65536.0f;
        }
        at += n;
    }
    std::vector<float> resampled;
    const double outputRate = kOutputRate;
    const double outRate = sampleRate;
    if (!resample::ResampleMono(mono.data(), frames, outputRate, outRate, resampled, true)) {
        error = "The resampler failed";
        return std::nullopt;
    }
    Sample sample;
    sample.name = "Render";
    const size_t length = std::min<size_t>(resampled.size() + resampled.size() % 2, kMaxSampleFrames);
    sample.data.assign(length, 0);
    for (size_t i = 0; i < std::min(length, resampled.size()); ++i) {
        const float v = std::round(resampled[i] * 32768.0f);
        sample.data[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }
    shortened = render.Cut() || resampled.size() > length;
    if (sample.data.empty()) {
        error = "The passage renders to nothing";
        return std::nullopt;
    }
    return sample;
}

}  // namespace bounce
