// Sound files of every common type as samples: WAV (the program's own
// reader), IFF 8SVX (its own reader), and AIFF/AIFC, FLAC, Ogg Vorbis, Opus
// and MP3 through libsndfile, each read from memory. The sound is taken to
// one channel as the import choices say, resampled (resample.h) to the rate
// at which the chosen note plays it at its own pitch, and quantized to 16
// bits; a loop the file carries becomes the sample's loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "formats/decoded_sound.h"
#include "song/song.h"

namespace soundimport {

// The note at which an imported sample sounds at its own pitch.
enum class ImportPitch { kC3, kC4 };
// What a file with two or more channels gives: their mean, or the first
// (left) or second (right) channel alone.
enum class ChannelChoice { kMix, kLeft, kRight };

struct ImportChoices {
    ImportPitch at = ImportPitch::kC3;
    ChannelChoice channel = ChannelChoice::kMix;
    bool normalize = false;  // the loudest value made full scale

    bool operator==(const ImportChoices&) const = default;
};

// The sample rate the note plays a sample at: 8287.137 Hz at C-3 (period
// 428), twice that at C-4.
double TargetRate(ImportPitch at);

// Names as the settings file and the command line write them
// ("C-3"/"C-4", "mix"/"left"/"right"); nothing for any other text.
const char* PitchName(ImportPitch at);
std::optional<ImportPitch> PitchFromName(const std::string& name);
const char* ChannelName(ChannelChoice channel);
std::optional<ChannelChoice> ChannelFromName(const std::string& name);

// The file name patterns of every type the import reads, for file dialogs
// ("*.wav;*.aif;..."), and whether a path has one of those extensions.
const char* SoundFilePatterns();
// The sound file types read, in words for people ("WAV, AIFF, ..."), the same
// types as SoundFilePatterns.
const char* SoundFileTypeNames();
bool HasSoundFileExtension(const std::string& path);

// Reads a sound file as a sample, named after the file. On failure returns
// nothing and replaces error with the reason (which does not name the file).
// A damaged or cut-short file whose sound could be read in part gives that
// part, and *notice (when given) says how much of the length the file
// announced is missing; it is emptied otherwise.
std::optional<Sample> LoadSoundFile(const std::string& path, const ImportChoices& choices, std::string& error,
                                    std::string* notice = nullptr);
// The same for a file already in memory; the type is told by its content.
std::optional<Sample> LoadSoundFromMemory(const uint8_t* data, size_t size, const std::string& nameSourcePath,
                                          const ImportChoices& choices, std::string& error,
                                          std::string* notice = nullptr);

// Reads through libsndfile only (any type it knows), for the fuzzer and
// tests: the decoded sound, or nothing and the reason. targetRate bounds how
// much is read: never more than a sample at that rate could hold. Fewer
// frames than the file announced (FLAC's and MP3's headers, AIFF's COMM
// chunk), or a read error, are said in the sound's notice; a file of which
// nothing could be read is refused as damaged.
std::optional<DecodedSound> DecodeWithSndfile(const uint8_t* data, size_t size, double targetRate, std::string& error);

// Whether `frames` frames at `rate` fit in a sample at targetRate; if not,
// replaces error with the message naming the length they would have
// ("Try a shorter <kind> file.").
bool CheckConvertedLength(uint64_t frames, double rate, double targetRate, const std::string& kind, std::string& error);

// The rates a sound file may have; beyond them it is no sound anyone means,
// and it is refused before anything is decoded.
inline constexpr double kMinFileRate = 1.0;
inline constexpr double kMaxFileRate = 1536000.0;

// The largest sound file read, other than WAV (wavsample::kMaxWavFileBytes):
// compressed files hold far more than a sample can keep well below it.
inline constexpr size_t kMaxSoundFileBytes = size_t{64} << 20;

// Whether `frames` frames of `channels` channels are few enough to decode
// (at most kMaxDecodedValues values: every stereo file that fits a sample up
// to about 1 MHz, 8 channels at 192 kHz); if not, replaces error with the
// reason. Keeps a file of many channels at a high rate from taking the
// memory.
inline constexpr uint64_t kMaxDecodedValues = uint64_t{32} << 20;
bool CheckDecodedSize(uint64_t frames, uint64_t channels, std::string& error);

// The rate a file's frames are taken at: a file at the target rate rounded
// to whole hertz (8287 Hz, the rate the program writes samples at) counts as
// being at the target rate, so it loads back unchanged.
double EffectiveRate(double fileRate, double targetRate);

// Makes a sample of decoded sound: one channel as chosen, resampled,
// normalized if chosen, quantized to 16 bits (a 16-bit file's values kept exactly) and padded
// to whole words; the file's loop and volume. `kind` names the file type in
// the too-long message.
std::optional<Sample> SampleFromSound(const DecodedSound& sound, const ImportChoices& choices, const std::string& name,
                                      const std::string& kind, std::string& error);

// The file name without folders and extension, cut to a sample name.
std::string SampleNameFromPath(const std::string& path);

}  // namespace soundimport
