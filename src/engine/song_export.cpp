#include "engine/song_export.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/output_format.h"
#include "engine/replay_engine.h"
#include "engine/sequencer.h"
#include "formats/sound_export.h"

namespace wavsample {

namespace {

// Frames rendered and written per step: the export never holds more, and a
// cancel is seen within one step.
constexpr uint64_t kBlockFrames = 8192;

// One file being rendered: its engine and its writer.
struct Track {
    std::unique_ptr<TrackerEngine> engine;
    soundexport::SongFileWriter writer;
};

}  // namespace

uint64_t ExportFrames(const Song& song, const ExportLength& length) {
    const uint64_t most = static_cast<uint64_t>(kMaxExportSeconds) * kOutputRate;
    if (length.wholeSongOnce) return FramesToSongEnd(song, kOutputRate, most);
    return length.seconds <= 0 ? 0 : static_cast<uint64_t>(length.seconds) * kOutputRate;
}

std::string StemPath(const std::string& path, int channel) {
    const size_t sep = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (sep == std::string::npos || dot > sep + 1);
    const std::string stem = hasExtension ? path.substr(0, dot) : path;
    const std::string extension = hasExtension ? path.substr(dot) : std::string();
    return stem + "-ch" + std::to_string(channel + 1) + extension;
}

bool ExportSong(const Song& song, const ExportOptions& options, const std::string& path, std::string& error,
                ExportProgress* progress) {
    const uint64_t frames = ExportFrames(song, options.length);
    if (frames == 0) {
        error = "No audio data to export";
        return false;
    }

    // The mix alone, or one engine per channel soloing it: solo leaves the
    // song's replay as it is and only chooses what is heard, through the same
    // panning, volume, master volume and filter as the mix. The limiter is
    // not linear, so the stems are not limited on their own: the mix is
    // rendered beside them (not written) and its limiter's gain applied to
    // every stem frame by frame, so that they add up to the mix.
    auto makeEngine = [&]() {
        auto engine = std::make_unique<TrackerEngine>(song, kOutputRate);
        engine->SetSoundMode(options.sound);
        engine->MeasureTruePeak(false);  // nobody meters an export
        if (options.setupEngine) options.setupEngine(*engine);
        return engine;
    };
    const int files = options.stems ? std::max<int>(song.numChannels, 1) : 1;
    std::vector<Track> tracks(static_cast<size_t>(files));
    for (int i = 0; i < files; ++i) {
        Track& track = tracks[static_cast<size_t>(i)];
        track.engine = makeEngine();
        if (options.stems) track.engine->SetChannelSolo(i, true);
        const std::string file = options.stems ? StemPath(path, i) : path;
        if (!track.writer.Open(file, kOutputRate, frames, song.title, error)) return false;
    }
    std::unique_ptr<TrackerEngine> mix = options.stems ? makeEngine() : nullptr;
    std::vector<float> gains(mix ? kBlockFrames : 0);
    const uint64_t renders = tracks.size() + (mix ? 1 : 0);
    if (progress != nullptr) {
        progress->framesTotal.store(frames * renders, std::memory_order_relaxed);
        progress->framesDone.store(0, std::memory_order_relaxed);
    }

    std::vector<int16_t> block(kBlockFrames * 2);
    // Every render comes out the limiter's look-ahead late: the first
    // frames rendered are left out, so the file starts where the song
    // starts and holds it to its last frame.
    if (mix) mix->RenderWithLimiterGains(block.data(), Limiter::kLatency, LimiterGains{gains.data(), nullptr});
    for (Track& track : tracks) {
        if (mix) {
            track.engine->RenderWithLimiterGains(block.data(), Limiter::kLatency, LimiterGains{nullptr, gains.data()});
        } else {
            track.engine->RenderAudio(block.data(), Limiter::kLatency, false);
        }
    }
    for (uint64_t done = 0; done < frames;) {
        if (progress != nullptr && progress->cancel.load(std::memory_order_relaxed)) {
            error = kExportCancelledMessage;
            return false;  // the writers drop their files as they go
        }
        const uint64_t n = std::min(kBlockFrames, frames - done);
        if (mix) mix->RenderWithLimiterGains(block.data(), n, LimiterGains{gains.data(), nullptr});
        for (Track& track : tracks) {
            if (mix) {
                track.engine->RenderWithLimiterGains(block.data(), n, LimiterGains{nullptr, gains.data()});
            } else {
                track.engine->RenderAudio(block.data(), n, false);
            }
            if (!track.writer.Write(block.data(), static_cast<size_t>(n), error)) return false;
        }
        done += n;
        if (progress != nullptr) progress->framesDone.fetch_add(n * renders, std::memory_order_relaxed);
    }
    // Every file is complete before any takes the place of an old one: a
    // disk that fills up on the last stem leaves all the old files.
    for (Track& track : tracks) {
        if (!track.writer.Complete(error)) return false;
    }
    for (Track& track : tracks) {
        if (!track.writer.Commit(error)) return false;
    }
    return true;
}

bool ExportSongToWav(const Song& song, const ExportLength& length, const std::string& path, std::string& error) {
    ExportOptions options;
    options.length = length;
    return ExportSong(song, options, path, error);
}

bool ExportSongToWav(const Song& song, int seconds, const std::string& path, std::string& error) {
    return ExportSongToWav(song, ExportLength{false, seconds}, path, error);
}

}  // namespace wavsample
