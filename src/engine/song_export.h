// Rendering a whole song into a sound file (WAV, FLAC, Ogg Vorbis, MP3 or AIFF, by
// the file name), or into one file per channel (stems).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/sound_mode.h"
#include "song/song.h"

class TrackerEngine;

namespace wavsample {

// The longest export, in seconds.
inline constexpr int kMaxExportSeconds = 1800;

// The level the lossy types (Ogg Vorbis, MP3) are encoded at, below what
// the others store (-1 dB): a decoded lossy file goes somewhat beyond the
// waveform encoded. An export whose decoded file would still go beyond
// -1 dBTP (a loud, dense song) is encoded lower, as low as it must (see
// ExportSong).
inline constexpr float kLossyLevel = 0.8913f;

// How much of the song an export renders: a number of seconds, or the whole
// song once, from its start to its end (the order list would wrap, or a jump
// goes back to a row already played; see Sequencer::SongEnded), at most
// kMaxExportSeconds.
struct ExportLength {
    bool wholeSongOnce = false;
    int seconds = 0;  // when not wholeSongOnce
};

// Frames of output an export of that length writes at kOutputRate.
uint64_t ExportFrames(const Song& song, const ExportLength& length);

struct ExportOptions {
    ExportLength length;
    // One file per channel instead of the mix (see StemPath).
    bool stems = false;
    // Called on each engine the export renders with before it starts (the
    // mixer settings of the player, say).
    std::function<void(TrackerEngine&)> setupEngine;
    // How the engines mix (set before setupEngine runs).
    SoundMode sound = kDefaultSoundMode;
};

// How far an export has come, read from another thread; `cancel` set from
// another thread makes it stop at the next block and fail, writing nothing.
struct ExportProgress {
    std::atomic<uint64_t> framesDone{0};
    std::atomic<uint64_t> framesTotal{0};
    std::atomic<bool> cancel{false};
};

// The message of an export stopped through ExportProgress::cancel.
inline constexpr const char* kExportCancelledMessage = "Export cancelled";

// The file of channel `channel` (zero-based) of a stems export to path:
// "song.wav" gives "song-ch1.wav", "song-ch2.wav", ...
std::string StemPath(const std::string& path, int channel);

// Renders the song from its start through private engines at kOutputRate
// and writes it as the type the path names. A lossy type is encoded at
// kLossyLevel, then decoded and measured: a file whose true peak (or a
// sample) goes beyond -1 dBTP is rendered and encoded again at a level that
// brings it to -1.5 dBTP, so that a player decodes it at -0.5 dBTP at most
// (0.5 dB left for meters that read higher) and never clips. The mix, or
// with options.stems
// every channel alone as it sounds in the mix (its panning and volume and the
// master volume and filter, and the gain the mix's limiter gives each frame:
// the mix is rendered beside the stems for it, not written), so that the
// stems added together give the mix, within a 16-bit step per stem.
// On failure or cancel returns false and replaces error; no file is left
// changed (stems: none of them, unless a failure comes while moving the
// finished files into place).
bool ExportSong(const Song& song, const ExportOptions& options, const std::string& path, std::string& error,
                ExportProgress* progress = nullptr);

// The mix, for a length or a number of seconds.
bool ExportSongToWav(const Song& song, const ExportLength& length, const std::string& path, std::string& error);
bool ExportSongToWav(const Song& song, int seconds, const std::string& path, std::string& error);

}  // namespace wavsample
