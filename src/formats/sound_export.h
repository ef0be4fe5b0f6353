// Writing samples and songs as sound files of the type their name says:
// samples as WAV, AIFF, FLAC or IFF 8SVX (with the loop where the type has
// one), songs as WAV, FLAC, Ogg Vorbis or MP3 (with the title as a tag). Every
// file replaces the one at its path only once it is whole, so a failed or
// abandoned write keeps what was there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "formats/wav_sample.h"
#include "song/song.h"

namespace soundexport {

enum class FileType { kUnknown, kWav, kAiff, kFlac, kSvx, kOgg, kMp3 };

// The type a file name's extension names (any case): .wav, .aif/.aiff/.aifc,
// .flac, .iff/.8svx/.svx, .ogg/.oga, .mp3.
FileType TypeOfPath(const std::string& path);

// File dialog patterns and the list of extensions for messages.
const char* SampleSavePatterns();  // "*.wav;*.aif;..."
const char* SongExportPatterns();  // "*.wav;*.flac;*.ogg;*.mp3"

// Writes a sample at the rate the program keeps samples at (8287 Hz) as the
// type its path names (WAV for any other name). On failure returns false and replaces error.
bool SaveSample(const Sample& sample, const std::string& path, std::string& error);

// A song export's file, written block by block: WAV straight to disk, the
// compressed types encoded into memory and written out by Complete. Every
// call returns false and replaces error on failure.
class SongFileWriter {
public:
    SongFileWriter();
    ~SongFileWriter();
    SongFileWriter(const SongFileWriter&) = delete;
    SongFileWriter& operator=(const SongFileWriter&) = delete;

    // Opens a 16-bit stereo file at `rate` for exactly `frames` frames, of
    // the type the path names (WAV for any other name), with `title` as its title tag (for the types
    // that hold one).
    bool Open(const std::string& path, int rate, uint64_t frames, const std::string& title, std::string& error);
    // Appends interleaved stereo frames.
    bool Write(const int16_t* interleaved, size_t frames, std::string& error);
    // Completes the file and puts it in place of the one at the path:
    // Complete, then Commit.
    bool Finish(std::string& error);
    // Writes out and flushes everything, leaving only the move into place
    // to Commit: the files of a set (stems) are all complete before any
    // replaces an old one.
    bool Complete(std::string& error);
    bool Commit(std::string& error);
    // Drops what was written; the file at the path stays as it was.
    void Discard();

private:
    struct Encoded;
    FileType type_ = FileType::kUnknown;
    std::string path_;
    wavsample::PcmWavStreamWriter wav_;
    std::unique_ptr<Encoded> encoded_;
    fileio::AtomicFileWriter file_;  // the compressed types' file
};

}  // namespace soundexport
