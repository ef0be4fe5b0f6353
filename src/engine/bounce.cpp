#include "engine/bounce.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/output_format.h"
#include "engine/replay_engine.h"
#include "formats/resample.h"

namespace bounce {

namespace {

using Kind = Passage::Kind;

// Whether the row the engine has just started still belongs to the passage.
bool InPassage(const TrackerEngine& engine, const Passage& passage) {
    if (engine.SongEnded()) return false;
    const Transport& t = engine.InspectSequencer().State();
    const int order = t.order;
    const int row = t.row;
    if (passage.kind == Kind::kOrders) return order >= passage.firstOrder && order <= passage.lastOrder;
    // The pattern plays as a song of one order step.
    return order == 0 && (passage.kind == Kind::kPattern || row <= passage.lastRow);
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

std::optional<std::vector<int16_t>> RenderPassage(const Song& song, const Passage& passage, const Options& options,
                                                  uint64_t maxFrames, bool& cut, std::string& error) {
    cut = false;
    if (!CheckPassage(song, passage, error)) return std::nullopt;
    // A pattern or block plays as a song of that one order step, so that a
    // break or jump ends it as the end of the song.
    Song single;
    const Song* played = &song;
    if (passage.kind != Kind::kOrders) {
        single = song;
        single.orders = {static_cast<uint8_t>(passage.pattern)};
        single.restartPosition = 0;
        played = &single;
    }
    auto engine = std::make_unique<TrackerEngine>(*played, kOutputRate);
    engine->SetSoundMode(options.sound);
    if (options.setupEngine) options.setupEngine(*engine);
    if (passage.kind == Kind::kBlock) {
        for (int k = 0; k < engine->ChannelCount(); ++k) {
            if (k < passage.firstChannel || k > passage.lastChannel) engine->SetChannelMuted(k, true);
        }
    }
    const int startOrder = passage.kind == Kind::kOrders ? passage.firstOrder : 0;
    const int startRow = passage.kind == Kind::kBlock ? passage.firstRow : 0;
    engine->PlayFrom(startOrder, startRow);
    engine->TrackSongEnd();

    // Tick by tick: the first frame of each tick shows whether a new row
    // has left the passage (that frame is then not kept).
    std::vector<int16_t> out;
    uint64_t frames = 0;
    while (true) {
        const bool rowMayChange = engine->InspectSequencer().FramesLeftInTick() <= 0;
        int16_t first[2];
        engine->RenderAudio(first, 1, false);
        if (rowMayChange && engine->InspectSequencer().State().tick == 0 && !InPassage(*engine, passage)) break;
        if (frames == maxFrames) {
            cut = true;
            break;
        }
        out.insert(out.end(), first, first + 2);
        ++frames;
        const uint64_t rest = std::min<uint64_t>(
            static_cast<uint64_t>(std::max(engine->InspectSequencer().FramesLeftInTick(), 0)), maxFrames - frames);
        if (rest > 0) {
            out.resize(out.size() + rest * 2);
            engine->RenderAudio(out.data() + frames * 2, rest, false);
            frames += rest;
        }
    }
    return out;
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
    bool cut = false;
    std::optional<std::vector<int16_t>> stereo = RenderPassage(song, passage, options, most, cut, error);
    if (!stereo) return std::nullopt;
    const size_t frames = stereo->size() / 2;
    if (frames == 0) {
        error = "The passage renders to nothing";
        return std::nullopt;
    }
    std::vector<float> mono(frames);
    for (size_t i = 0; i < frames; ++i) {
        mono[i] = (static_cast<float>((*stereo)[2 * i]) + static_cast<float>((*stereo)[2 * i + 1])) / 65536.0f;
    }
    stereo.reset();
    std::vector<float> resampled;
    if (!resample::ResampleMono(mono.data(), frames, kOutputRate, sampleRate, resampled, true)) {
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
    shortened = cut || resampled.size() > length;
    if (sample.data.empty()) {
        error = "The passage renders to nothing";
        return std::nullopt;
    }
    return sample;
}

}  // namespace bounce
