#include "engine/song_export.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "engine/master_section.h"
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

// The files of an export: the mix, or one per channel; beside lossy stems,
// the mix encoded only to be measured (never kept), so that the stems get
// the level the mix's own export gets and add up to it.
struct ExportFiles {
    std::vector<Track> tracks;
    std::unique_ptr<soundexport::SongFileWriter> measuredMix;
};

// A decoded lossy file goes somewhat beyond the waveform encoded. These
// files are encoded at kLossyLevel, then decoded and measured: where a
// file's true peak (or a sample) goes beyond kDecodedCeiling, 0.5 dB below
// the -0.5 dBTP a player gets (for meters that read a little higher than
// this one), the export is rendered again at a level that brings it to
// kDecodedAim, up to kLossyPasses times in all.
constexpr float kDecodedCeiling = 0.8913f;  // -1 dBTP
constexpr float kDecodedAim = 0.8414f;      // -1.5 dBTP
constexpr int kLossyPasses = 4;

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

namespace {

bool Cancelled(const ExportProgress* progress) {
    return progress != nullptr && progress->cancel.load(std::memory_order_relaxed);
}

// Renders every file of an export into `files` at `level` (see
// SongFileWriter::SetLevel) and completes them, leaving Commit to put them
// in place. Files already there (a lossy export rendered again) start
// again.
bool RenderFiles(const Song& song, const ExportOptions& options, const std::string& path, uint64_t frames, float level,
                 ExportFiles& files, std::string& error, ExportProgress* progress) {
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
    std::vector<Track>& tracks = files.tracks;
    const int count = options.stems ? std::max<int>(song.numChannels, 1) : 1;
    const bool again = !tracks.empty();
    if (!again) {
        tracks = std::vector<Track>(static_cast<size_t>(count));
        if (options.stems && soundexport::IsLossy(soundexport::SongFileType(path))) {
            // Under a name no stem has (channel 0), never put in place; where
            // that name cannot be written, the stems are measured alone.
            files.measuredMix = std::make_unique<soundexport::SongFileWriter>();
            std::string ignored;
            if (!files.measuredMix->Open(StemPath(path, -1), kOutputRate, frames, song.title, ignored)) {
                files.measuredMix.reset();
            }
        }
    }
    if (again && files.measuredMix && !files.measuredMix->Restart(error)) return false;
    if (files.measuredMix) files.measuredMix->SetLevel(level);
    for (int i = 0; i < count; ++i) {
        Track& track = tracks[static_cast<size_t>(i)];
        track.engine = makeEngine();
        if (options.stems) track.engine->SetChannelSolo(i, true);
        const std::string file = options.stems ? StemPath(path, i) : path;
        if (again ? !track.writer.Restart(error) : !track.writer.Open(file, kOutputRate, frames, song.title, error)) {
            return false;
        }
        // The stems share one level, so that they still add up to the mix.
        track.writer.SetLevel(level);
    }
    std::unique_ptr<TrackerEngine> mix = options.stems ? makeEngine() : nullptr;
    std::vector<float> gains(mix ? kBlockFrames : 0);
    const uint64_t renders = tracks.size() + (mix ? 1 : 0);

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
        if (Cancelled(progress)) {
            error = kExportCancelledMessage;
            return false;  // the writers drop their files as they go
        }
        const uint64_t n = std::min(kBlockFrames, frames - done);
        if (mix) {
            mix->RenderWithLimiterGains(block.data(), n, LimiterGains{gains.data(), nullptr});
            if (files.measuredMix && !files.measuredMix->Write(block.data(), static_cast<size_t>(n), error)) {
                return false;
            }
        }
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
    return !files.measuredMix || files.measuredMix->Complete(error);
}

// The largest true peak of the completed files of a lossy export, decoded;
// nothing when the decoding fails or the export is cancelled.
std::optional<float> DecodedPeak(ExportFiles& files, uint64_t frames, std::string& error, ExportProgress* progress) {
    std::vector<soundexport::SongFileWriter*> writers;
    for (Track& track : files.tracks) writers.push_back(&track.writer);
    if (files.measuredMix) writers.push_back(files.measuredMix.get());
    float peak = 0.0f;
    for (soundexport::SongFileWriter* writer : writers) {
        TruePeakMeter meter;
        uint64_t decoded = 0;
        const bool read = writer->Decode(
            [&](const float* interleaved, size_t n) {
                meter.Add(interleaved, n);
                // A decoder may give a few frames more than were encoded.
                const uint64_t counted = std::min<uint64_t>(n, frames - std::min(frames, decoded));
                decoded += n;
                if (progress != nullptr) progress->framesDone.fetch_add(counted, std::memory_order_relaxed);
                return !Cancelled(progress);
            },
            error);
        if (Cancelled(progress)) error = kExportCancelledMessage;
        if (!read) return std::nullopt;
        peak = std::max(peak, meter.Finish());
    }
    return peak;
}

}  // namespace

bool ExportSong(const Song& song, const ExportOptions& options, const std::string& path, std::string& error,
                ExportProgress* progress) {
    const uint64_t frames = ExportFrames(song, options.length);
    if (frames == 0) {
        error = "No audio data to export";
        return false;
    }
    const uint64_t count = options.stems ? std::max<uint64_t>(song.numChannels, 1) : 1;
    const bool lossy = soundexport::IsLossy(soundexport::SongFileType(path));
    // Each file rendered (and the mix beside stems), then for a lossy type
    // decoded (the mix beside stems too).
    const uint64_t rendered = count + (options.stems ? 1 : 0);
    const uint64_t passFrames = frames * (rendered + (lossy ? rendered : 0));
    if (progress != nullptr) {
        progress->framesTotal.store(passFrames, std::memory_order_relaxed);
        progress->framesDone.store(0, std::memory_order_relaxed);
    }
    float level = lossy ? kLossyLevel : 1.0f;
    ExportFiles files;
    for (int pass = 1;; ++pass) {
        if (!RenderFiles(song, options, path, frames, level, files, error, progress)) return false;
        if (lossy) {
            const std::optional<float> peak = DecodedPeak(files, frames, error, progress);
            if (!peak) return false;
            if (*peak > kDecodedCeiling && pass < kLossyPasses) {
                // Again, lower; what was encoded so far is dropped.
                level *= kDecodedAim / *peak;
                if (progress != nullptr) progress->framesTotal.fetch_add(passFrames, std::memory_order_relaxed);
                continue;
            }
        }
        for (Track& track : files.tracks) {
            if (!track.writer.Commit(error)) return false;
        }
        return true;
    }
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
