// Rendering a whole song into a stereo WAV file.
#pragma once

#include <string>

#include "song/song.h"

namespace wavsample {

// Renders the song from its start for the given number of seconds at
// kOutputRate through a private engine and writes it as a 16-bit stereo WAV
// file. On failure returns false and replaces error; the file that was at
// path stays.
bool ExportSongToWav(const Song& song, int seconds, const std::string& path, std::string& error);

}  // namespace wavsample
