// Writing samples and songs as sound files of the type their name says:
// samples as WAV, AIFF, FLAC or IFF 8SVX (with the loop where the type has
// one), songs as WAV, FLAC, Ogg Vorbis, MP3 or AIFF (with the title as a
// tag). A name of any other type is refused. Every
// file replaces the one at its path only once it is whole, so a failed or
// abandoned write keeps what was there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/wav_sample.h"
#include "song/song.h"

namespace soundexport {

enum class FileType { kUnknown, kWav, kAiff, kFlac, kSvx, kOgg, kMp3 };

// The type a file name's extension names (any case): .wav, .aif/.aiff/.aifc,
// .flac, .iff/.8svx/.svx, .ogg/.oga, .mp3.
FileType TypeOfPath(const std::string& path);

// The type a sample is saved as by its name: .wav, .aif/.aiff, .flac,
// .iff/.8svx (kUnknown for any other; standard output is WAV).
FileType SampleFileType(const std::string& path);
// The type a song is exported as by its name: .wav, .flac, .ogg, .mp3,
// .aif/.aiff (kUnknown for any other; standard output is WAV).
FileType SongFileType(const std::string& path);
// Whether a type stores its sound through a lossy encoder (Ogg Vorbis, MP3),
// whose decoded waveform goes somewhat beyond the one encoded.
bool IsLossy(FileType type);

// The types each writes, for messages, and the one-line refusal of a name
// of another type.
inline constexpr const char* kSampleFileTypes = "WAV (.wav), AIFF (.aif, .aiff), FLAC (.flac) or 8SVX (.iff, .8svx)";
inline constexpr const char* kSongFileTypes =
    "WAV (.wav), FLAC (.flac), Ogg Vorbis (.ogg), MP3 (.mp3) or AIFF (.aif, .aiff)";
std::string UnknownSampleTypeMessage(const std::string& path);
std::string UnknownSongTypeMessage(const std::string& path);

// File dialog patterns.
const char* SampleSavePatterns();  // "*.wav;*.aif;..."
const char* SongExportPatterns();  // "*.wav;*.flac;*.ogg;*.mp3;*.aif;*.aiff"

// Writes a sample at the rate the program keeps samples at (8287 Hz) as the
// type its path names (SampleFileType; any other name is refused). On
// failure returns false and replaces error.
bool SaveSample(const Sample& sample, const std::string& path, std::string& error);

// A song export's file, written block by block straight into the file's
// temporary file, whatever the type (a compressed file going to a pipe is
// encoded into memory and written out by Commit). Every call returns
// false and replaces error on failure.
class SongFileWriter {
public:
    SongFileWriter();
    ~SongFileWriter();
    SongFileWriter(const SongFileWriter&) = delete;
    SongFileWriter& operator=(const SongFileWriter&) = delete;

    // Opens a 16-bit stereo file at `rate` for exactly `frames` frames, of
    // the type the path names (SongFileType; any other name is refused),
    // with `title` as its title tag (for the types that hold one).
    bool Open(const std::string& path, int rate, uint64_t frames, const std::string& title, std::string& error);
    // The level a lossy type (IsLossy) encodes the frames at, 1 (the
    // default) as they are; set before the first Write. The other types
    // store the 16-bit values as they come.
    void SetLevel(float level) { level_ = level; }
    // Appends interleaved stereo frames.
    bool Write(const int16_t* interleaved, size_t frames, std::string& error);
    // Completes the file and puts it in place of the one at the path:
    // Complete, then Commit.
    bool Finish(std::string& error);
    // Writes out and flushes everything, leaving only the move into place
    // to Commit: the files of a set (stems) are all complete before any
    // replaces an old one.
    bool Complete(std::string& error);
    // Between Complete and Commit, for a compressed type: decodes the file
    // written, as a player would, handing `take` its interleaved stereo frames (full scale 1,
    // never clipped) a block at a time; `take` returns false to stop (then
    // Decode returns false with error untouched).
    bool Decode(const std::function<bool(const float* interleaved, size_t frames)>& take, std::string& error);
    // Between Complete and Commit, for a compressed type: drops what was
    // encoded and starts the file again from nothing, as Open left it (at
    // the level set then). A pipe stays open: nothing went into it yet.
    bool Restart(std::string& error);
    bool Commit(std::string& error);
    // Drops what was written; the file at the path stays as it was.
    void Discard();

private:
    struct Encoded;
    bool StartEncoding(std::string& error);
    bool Fail(const std::string& message, std::string& error);
    FileType type_ = FileType::kUnknown;
    std::string path_;
    wavsample::PcmWavStreamWriter wav_;
    std::unique_ptr<Encoded> encoded_;
    fileio::AtomicFileWriter file_;  // the compressed types' file
    float level_ = 1.0f;
    int rate_ = 0;
    std::string title_;
    // A compressed file going to a pipe, encoded whole, kept from Complete
    // to Commit (so that it can still be decoded).
    std::vector<uint8_t> piped_;
    int64_t encodedSize_ = 0;
};

}  // namespace soundexport
