#include "engine/song_export.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "engine/output_format.h"
#include "engine/replay_engine.h"
#include "engine/sequencer.h"
#include "formats/wav_sample.h"

namespace wavsample {

namespace {

// Frames rendered and written per step: the export never holds more.
constexpr uint64_t kBlockFrames = 8192;

}  // namespace

uint64_t ExportFrames(const Song& song, const ExportLength& length) {
    const uint64_t most = static_cast<uint64_t>(kMaxExportSeconds) * kOutputRate;
    if (length.wholeSongOnce) return FramesToSongEnd(song, kOutputRate, most);
    return length.seconds <= 0 ? 0 : static_cast<uint64_t>(length.seconds) * kOutputRate;
}

bool ExportSongToWav(const Song& song, const ExportLength& length, const std::string& path, std::string& error,
                     SoundMode sound) {
    const uint64_t frames = ExportFrames(song, length);
    if (frames == 0) {
        error = "No audio data to export";
        return false;
    }
    // The RIFF size field must hold the data size plus the rest of the header.
    if (frames * 4 + 36 > std::numeric_limits<uint32_t>::max()) {
        error = "Song too long to export as a WAV file";
        return false;
    }

    TrackerEngine engine(song, kOutputRate);
    engine.SetSoundMode(sound);
    PcmWavStreamWriter writer;
    if (!writer.Open(path, 2, kOutputRate, static_cast<uint32_t>(frames * 2), error)) return false;

    std::array<int16_t, kBlockFrames * 2> block;
    for (uint64_t done = 0; done < frames;) {
        const uint64_t n = std::min(kBlockFrames, frames - done);
        engine.RenderAudio(block.data(), n, false);
        if (!writer.Write(block.data(), static_cast<size_t>(n * 2), error)) return false;
        done += n;
    }
    return writer.Finish(error);
}

bool ExportSongToWav(const Song& song, int seconds, const std::string& path, std::string& error) {
    return ExportSongToWav(song, ExportLength{false, seconds}, path, error);
}

}  // namespace wavsample
