#pragma once
// Putting sound files into instruments: the one way a file becomes an
// instrument's sample ("Load sample..." and files dropped on the window),
// read with the import choices (formats/sound_import.h).

#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "formats/sound_import.h"

// Replaces (or adds) the first sample of instrument `instrumentIndex`
// (zero-based) as an undoable edit of the song (EditSong). An index outside
// the instrument list changes nothing.
void InstallSampleIntoInstrument(AppState& state, int instrumentIndex, Sample sample, const char* what = "Load sample");

// Reads a sound file as a sample. On failure the error names the file and
// the reason, in one line. A damaged or cut-short file read in part gives
// that part, and *notice (when given) names the file and how much of it is
// missing; it is emptied otherwise.
std::optional<Sample> ReadSampleFile(const std::string& path, const soundimport::ImportChoices& choices,
                                     std::string& error, std::string* notice = nullptr);

// "Load sample...": the file into the selected instrument; a failure says
// "Load sample error: " and why, and leaves the song as it was. A file read
// in part is loaded, and the status line says how much is missing.
void LoadSampleIntoSelected(AppState& state, const std::string& path, const soundimport::ImportChoices& choices);

// The dropped files a sample import takes: those named as sound files.
std::vector<std::string> SoundFilesAmong(const std::vector<std::string>& paths);
// What the status line says when none of the dropped files is one.
inline constexpr const char* kNoSoundFileDroppedMessage =
    "Dropped file(s) ignored: only sound files (WAV, AIFF, FLAC, Ogg, Opus, MP3, 8SVX) are accepted.";

// Imports dropped files: the sound files go into consecutive instruments
// from the selected one; one summary message reports the result.
void ProcessDroppedSampleFiles(AppState& state, const std::vector<std::string>& paths,
                               const soundimport::ImportChoices& choices);
