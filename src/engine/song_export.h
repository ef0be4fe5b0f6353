// Rendering a whole song into a stereo WAV file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/sound_mode.h"
#include "song/song.h"

namespace wavsample {

// The longest export, in seconds.
inline constexpr int kMaxExportSeconds = 1800;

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

// Renders the song from its start for the given length at kOutputRate
// through a private engine in a sound mode and writes it as a 16-bit stereo
// WAV file. On failure returns false and replaces error; the file that was at
// path stays.
bool ExportSongToWav(const Song& song, const ExportLength& length, const std::string& path, std::string& error,
                     SoundMode sound = kDefaultSoundMode);
// The same for a number of seconds.
bool ExportSongToWav(const Song& song, int seconds, const std::string& path, std::string& error);

}  // namespace wavsample
