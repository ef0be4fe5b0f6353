/*
 * Saves samples and exports songs as sound files chosen by their path's extension, handing WAV,
 * AIFF and 8SVX samples to their own writers and the other types to libsndfile through a virtual
 * I/O sink. The Sink routes libsndfile's reads, writes and seeks either into an AtomicFileWriter's
 * temporary file, when that is seekable, or into a growing block of memory written out in one
 * piece later. SongFileWriter carries a song export across calls: Open picks the type and starts
 * the encoder, Write feeds blocks, Complete closes and syncs, Decode may read the result back,
 * Restart may start over, and Commit moves the file into place. A failure in any step discards
 * everything, and type_ returns to kUnknown.
 */
#include "formats/sound_export.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/aiff_sample.h"
#include "formats/file_io.h"
#include "formats/svx_sample.h"

namespace soundexport {
namespace {

// Returns the text after the last dot, lowercased in ASCII only, or empty when there is no dot or
// the last dot lies in a folder name before the last '/'; e.g. "dir.v2/song" gives "" and
// "a/B.WAV" gives "wav". Only '/' counts as a separator here.
std::string LowerExtension(const std::string& path) {
    const size_t sep = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

// Where libsndfile writes a file: the export's temporary file, written
// anywhere (encoders go back to complete their headers), or, for a file that
// can only be appended to (a pipe), a block of memory written out whole at
// the end.
struct Sink {
    // When set, reads and writes go to this file at pos; when null, they go to memory instead.
    fileio::AtomicFileWriter* file = nullptr;
    std::vector<uint8_t> memory;
    // pos is where the next read or write lands; size is the furthest end ever written, which
    // SinkLength reports and SEEK_END counts from.
    sf_count_t pos = 0;
    sf_count_t size = 0;
    // Set once a file write fails; every later write then returns 0 so libsndfile sees the
    // failure, and Fail uses it to report the system's reason.
    bool failed = false;
};

sf_count_t SinkLength(void* user) { return static_cast<Sink*>(user)->size; }

// Counts from 0, from pos or from size for SEEK_SET, SEEK_CUR and SEEK_END; a target below 0 gives
// -1, while a target past size is accepted and only grows size once something is written there.
sf_count_t SinkSeek(sf_count_t offset, int whence, void* user) {
    auto* sink = static_cast<Sink*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = sink->pos;
    if (whence == SEEK_END) base = sink->size;
    if (base + offset < 0) return -1;
    sink->pos = base + offset;
    return sink->pos;
}

// Reads stop at size, so nothing past what was written is returned; from the file, pos advances by
// what ReadAt got, and a failed read looks like the end of the data.
sf_count_t SinkRead(void* ptr, sf_count_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    if (count <= 0 || sink->pos >= sink->size) return 0;
    const sf_count_t n = std::min(count, sink->size - sink->pos);
    if (sink->file != nullptr) {
        const int64_t got = sink->file->ReadAt(ptr, static_cast<size_t>(n), static_cast<uint64_t>(sink->pos));
        if (got <= 0) return 0;
        sink->pos += got;
        return got;
    }
    std::memcpy(ptr, sink->memory.data() + sink->pos, static_cast<size_t>(n));
    sink->pos += n;
    return n;
}

// Into memory, the buffer grows to the write's end, zero-filling any gap a seek past the end left;
// into the file, the bytes go at pos, so encoders can seek back and rewrite their headers.
sf_count_t SinkWrite(const void* ptr, sf_count_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    if (count <= 0 || sink->failed) return 0;
    if (sink->file != nullptr) {
        if (!sink->file->WriteAt(ptr, static_cast<size_t>(count), static_cast<uint64_t>(sink->pos))) {
            sink->failed = true;
            return 0;
        }
    } else {
        const auto end = static_cast<size_t>(sink->pos + count);
        if (end > sink->memory.size()) sink->memory.resize(end);
        std::memcpy(sink->memory.data() + sink->pos, ptr, static_cast<size_t>(count));
    }
    sink->pos += count;
    // size only grows: rewriting a header at the start leaves the length at the furthest byte
    // written.
    sink->size = std::max(sink->size, sink->pos);
    return count;
}

sf_count_t SinkTell(void* user) { return static_cast<Sink*>(user)->pos; }

// The five callbacks in the order SF_VIRTUAL_IO declares them: length, seek, read, write, tell.
SF_VIRTUAL_IO SinkIo() { return SF_VIRTUAL_IO{SinkLength, SinkSeek, SinkRead, SinkWrite, SinkTell}; }

// Only the types encoded through libsndfile have a format here; WAV and 8SVX go through their own
// writers and map to 0.
int SndfileFormat(FileType type) {
    switch (type) {
        case FileType::kAiff: return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
        case FileType::kFlac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        case FileType::kOgg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case FileType::kMp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        default: return 0;
    }
}

// Stores the message and returns false, so a caller can refuse in one return statement.
bool Refuse(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

}  // namespace

// Wider than both save lists: it also knows .aifc, .svx and .oga, which neither SaveSample nor
// SongFileWriter writes.
FileType TypeOfPath(const std::string& path) {
    const std::string ext = LowerExtension(path);
    if (ext == "wav") return FileType::kWav;
    if (ext == "aif" || ext == "aiff" || ext == "aifc") return FileType::kAiff;
    if (ext == "flac") return FileType::kFlac;
    if (ext == "iff" || ext == "8svx" || ext == "svx") return FileType::kSvx;
    if (ext == "ogg" || ext == "oga") return FileType::kOgg;
    if (ext == "mp3") return FileType::kMp3;
    return FileType::kUnknown;
}

// Standard output has no extension to go by, so it is written as WAV.
FileType SampleFileType(const std::string& path) {
    if (path == fileio::kStandardOutput) return FileType::kWav;
    const std::string ext = LowerExtension(path);
    if (ext == "wav") return FileType::kWav;
    if (ext == "aif" || ext == "aiff") return FileType::kAiff;
    if (ext == "flac") return FileType::kFlac;
    if (ext == "iff" || ext == "8svx") return FileType::kSvx;
    return FileType::kUnknown;
}

// Unlike SampleFileType, it takes .ogg and .mp3 and not the 8SVX names, matching kSongFileTypes.
FileType SongFileType(const std::string& path) {
    if (path == fileio::kStandardOutput) return FileType::kWav;
    const std::string ext = LowerExtension(path);
    if (ext == "wav") return FileType::kWav;
    if (ext == "aif" || ext == "aiff") return FileType::kAiff;
    if (ext == "flac") return FileType::kFlac;
    if (ext == "ogg") return FileType::kOgg;
    if (ext == "mp3") return FileType::kMp3;
    return FileType::kUnknown;
}

std::string UnknownSampleTypeMessage(const std::string& path) {
    return "The name " + path + " names no type a sample is saved as: " + kSampleFileTypes;
}

std::string UnknownSongTypeMessage(const std::string& path) {
    return "The name " + path + " names no type a song is exported as: " + kSongFileTypes;
}

// The same extensions SampleFileType accepts, so a name picked in the dialog is not refused by
// SaveSample.
const char* SampleSavePatterns() { return "*.wav;*.aif;*.aiff;*.flac;*.iff;*.8svx"; }
bool IsLossy(FileType type) { return type == FileType::kOgg || type == FileType::kMp3; }

const char* SongExportPatterns() { return "*.wav;*.flac;*.ogg;*.mp3;*.aif;*.aiff"; }

// Dispatches on the path's type: 8SVX, AIFF and WAV samples use their own writers (the first two
// told kSampleWavRate), so only FLAC reaches libsndfile, encoded as 16-bit mono into memory and
// saved in one piece by fileio::SaveFile.
bool SaveSample(const Sample& sample, const std::string& path, std::string& error) {
    const FileType type = SampleFileType(path);
    if (type == FileType::kUnknown) return Refuse(error, UnknownSampleTypeMessage(path));
    if (type == FileType::kSvx) return svxsample::SaveSampleAsSvx(sample, wavsample::kSampleWavRate, path, error);
    if (type == FileType::kAiff) return aiffsample::SaveSampleAsAiff(sample, wavsample::kSampleWavRate, path, error);
    if (type == FileType::kWav) return wavsample::SaveSampleAsWav(sample, path, error);
    if (sample.data.empty()) return Refuse(error, "Sample has no audio data");

    // The sink has no file, so everything libsndfile writes, header rewrites included, lands in
    // sink.memory.
    Sink sink;
    SF_VIRTUAL_IO io = SinkIo();
    SF_INFO info{};
    info.samplerate = wavsample::kSampleWavRate;
    info.channels = 1;
    info.format = SndfileFormat(type);
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (sf == nullptr) return Refuse(error, std::string("Cannot encode the sample: ") + sf_strerror(nullptr));
    if (!sample.name.empty()) sf_set_string(sf, SF_STR_TITLE, sample.name.c_str());
    // One frame per 16-bit value, as the sample is mono.
    const auto frames = static_cast<sf_count_t>(sample.data.size());
    const bool written = sf_writef_short(sf, sample.data.data(), frames) == frames;
    // The encoder is closed even when the write fell short, so it is always released; only then
    // are both results checked.
    const bool closed = sf_close(sf) == 0;
    if (!written || !closed) return Refuse(error, "Cannot encode the sample");
    return fileio::SaveFile(path, sink.memory.data(), sink.memory.size(), "Write error while saving " + path, error);
}

// Exists only while an encoder is open, from StartEncoding until Complete, Fail or Discard resets
// it; its destructor closes an encoder still open, which is how an abandoned export releases
// libsndfile.
struct SongFileWriter::Encoded {
    Sink sink;
    SF_VIRTUAL_IO io = SinkIo();
    SNDFILE* sf = nullptr;
    std::vector<float> floats;  // the frames, converted for the lossy types

    ~Encoded() {
        if (sf != nullptr) sf_close(sf);
    }
};

SongFileWriter::SongFileWriter() = default;
SongFileWriter::~SongFileWriter() = default;

// Discard runs first, so a writer reused for another path starts from nothing. WAV goes to the
// streaming writer, which takes the length up front in 16-bit values, two per stereo frame, so
// frames * 2 must fit 32 bits: e.g. 2^31 frames is refused.
bool SongFileWriter::Open(const std::string& path, int rate, uint64_t frames, const std::string& title,
                          std::string& error) {
    Discard();
    path_ = path;
    type_ = SongFileType(path);
    if (type_ == FileType::kUnknown) return Refuse(error, UnknownSongTypeMessage(path));
    if (type_ == FileType::kWav) {
        if (frames * 2 > UINT32_MAX) return Refuse(error, "Song too long to export as a WAV file");
        return wav_.Open(path, 2, rate, static_cast<uint32_t>(frames * 2), error);
    }
    // This check is reached only by the encoded types.
    if (frames == 0) return Refuse(error, "No audio data to export");
    // The file is opened now, so that a folder that cannot take it is said
    // before the song is rendered; the encoder writes into it as the song
    // renders, so memory stays the same whatever the length.
    if (!file_.Open(path)) return Refuse(error, fileio::OpenFailureMessage(path));
    // Kept so that Restart can open a new encoder at the same rate and with the same title.
    rate_ = rate;
    title_ = title;
    return StartEncoding(error);
}

// A seekable file gets the encoder's bytes as they come; a pipe leaves sink.file null, so the
// encoded bytes collect in memory until Commit. If libsndfile refuses to open, the encoder state
// and the temporary file are dropped.
bool SongFileWriter::StartEncoding(std::string& error) {
    encoded_ = std::make_unique<Encoded>();
    if (file_.Seekable()) encoded_->sink.file = &file_;
    SF_INFO info{};
    info.samplerate = rate_;
    info.channels = 2;
    info.format = SndfileFormat(type_);
    encoded_->sf = sf_open_virtual(&encoded_->io, SFM_WRITE, &info, &encoded_->sink);
    if (encoded_->sf == nullptr) {
        encoded_.reset();
        file_.Discard();
        return Refuse(error, std::string("Cannot encode the song: ") + sf_strerror(nullptr));
    }
    if (!title_.empty()) sf_set_string(encoded_->sf, SF_STR_TITLE, title_.c_str());
    sf_set_string(encoded_->sf, SF_STR_SOFTWARE, "Orvane");
    if (type_ == FileType::kOgg) {
        double quality = 0.5;  // about 160 kbit/s for stereo at 48 kHz
        sf_command(encoded_->sf, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    return true;
}

// Allowed only for an encoded type after Complete, when encoded_ is gone; during encoding or for
// WAV it refuses. level_ is not touched, so the level set earlier applies again.
bool SongFileWriter::Restart(std::string& error) {
    if (type_ == FileType::kUnknown || type_ == FileType::kWav || encoded_) {
        return Refuse(error, "Write error while saving " + path_);
    }
    // The memory of a piped file's earlier encoding is dropped before encoding anew.
    piped_.clear();
    // A new temporary file; a pipe stays open (nothing was written into it).
    if (file_.Seekable()) {
        file_.Discard();
        if (!file_.Open(path_)) return Refuse(error, fileio::OpenFailureMessage(path_));
    }
    return StartEncoding(error);
}

// The WAV writer counts 16-bit values, so the frame count is doubled; the encoders count frames.
bool SongFileWriter::Write(const int16_t* interleaved, size_t frames, std::string& error) {
    if (type_ == FileType::kWav) return wav_.Write(interleaved, frames * 2, error);
    if (!encoded_) return Refuse(error, "Write error while saving " + path_);
    const auto n = static_cast<sf_count_t>(frames);
    sf_count_t written = 0;
    if (IsLossy(type_)) {
        // The encoders take floats (full scale 1.0) at the level asked. The
        // MP3 encoder also loses half of every block handed to it as 16-bit
        // values; as floats it takes them whole.
        std::vector<float>& floats = encoded_->floats;
        floats.resize(frames * 2);
        // e.g. a value of 16384 at level 1 becomes 0.5; the level multiplies before the encoder,
        // so a level above 1 can hand it values beyond 1.0.
        const float scale = level_ * (1.0f / 32768.0f);
        for (size_t i = 0; i < frames * 2; ++i) floats[i] = static_cast<float>(interleaved[i]) * scale;
        written = sf_writef_float(encoded_->sf, floats.data(), n);
    } else {
        written = sf_writef_short(encoded_->sf, interleaved, n);
    }
    // A short write or a failed disk write ends the whole export; Fail picks the message.
    if (written != n || encoded_->sink.failed) return Fail("Cannot encode the song", error);
    return true;
}

// The reason is taken before Discard, since Discard drops encoded_ and with it the failed flag.
bool SongFileWriter::Fail(const std::string& message, std::string& error) {
    // A write to the file that failed has the system's reason; an encoder
    // that failed on its own has none.
    const bool diskFailed = encoded_ && encoded_->sink.failed;
    std::string reason = diskFailed ? fileio::WithSystemReason("Write error while saving " + path_) : message;
    Discard();
    return Refuse(error, std::move(reason));
}

// Commit runs only when Complete succeeded.
bool SongFileWriter::Finish(std::string& error) { return Complete(error) && Commit(error); }

// Closing the encoder flushes its last blocks and lets it go back to finish its header; then a
// pipe's bytes move to piped_, the encoded size is kept so Decode knows where the file ends, and
// the temporary file is synced.
bool SongFileWriter::Complete(std::string& error) {
    if (type_ == FileType::kWav) return wav_.Complete(error);
    if (!encoded_) return Refuse(error, "Write error while saving " + path_);
    const bool closed = sf_close(encoded_->sf) == 0;
    encoded_->sf = nullptr;
    if (!closed || encoded_->sink.failed) return Fail("Cannot encode the song", error);
    piped_ = std::move(encoded_->sink.memory);
    encodedSize_ = encoded_->sink.size;
    encoded_.reset();
    if (!file_.Sync()) {
        const std::string reason = fileio::WithSystemReason("Write error while saving " + path_);
        Discard();
        return Refuse(error, reason);
    }
    return true;
}

bool SongFileWriter::Decode(const std::function<bool(const float* interleaved, size_t frames)>& take,
                            std::string& error) {
    // A compressed file is read back from its temporary file, or the memory
    // a pipe's file waits in.
    if (type_ == FileType::kUnknown || type_ == FileType::kWav || encoded_) {
        return Refuse(error, "Cannot read back " + path_);
    }
    // The same Sink serves as a read source: a file source reads the temporary file up to
    // encodedSize_, and a memory source reads a copy of piped_, so Commit still has the bytes.
    Sink source;
    if (piped_.empty()) {
        source.file = &file_;
        source.size = encodedSize_;
    } else {
        source.memory = piped_;
        source.size = static_cast<sf_count_t>(piped_.size());
    }
    SF_VIRTUAL_IO io = SinkIo();
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &source);
    // The export is always stereo, so any other channel count means the file read back is not the
    // one written.
    if (sf == nullptr || info.channels != 2) {
        if (sf != nullptr) sf_close(sf);
        return Refuse(error, "Cannot read back " + path_);
    }
    constexpr sf_count_t kBlock = 4096;
    std::vector<float> block(static_cast<size_t>(kBlock) * 2);
    bool going = true;
    // Reads 4096 frames at a time until the decoder returns nothing or take asks to stop; going
    // ends false only when take stopped it, and error is then left as it was.
    for (sf_count_t got = 0; going && (got = sf_readf_float(sf, block.data(), kBlock)) > 0;) {
        going = take(block.data(), static_cast<size_t>(got));
    }
    sf_close(sf);
    return going;
}

// Moving piped_ out leaves it empty, so its bytes are written at most once. A pipe's buffer goes
// through file_ before its Commit; a file written in place has an empty piped_ and only commits.
bool SongFileWriter::Commit(std::string& error) {
    if (type_ == FileType::kWav) return wav_.Commit(error);
    const std::vector<uint8_t> bytes = std::move(piped_);
    if ((!bytes.empty() && !file_.Write(bytes.data(), bytes.size())) || !file_.Commit()) {
        const std::string reason = fileio::WithSystemReason("Write error while saving " + path_);
        Discard();
        return Refuse(error, reason);
    }
    return true;
}

// Resets every step's state and sets type_ to kUnknown, after which Write, Complete, Decode and
// Restart refuse until Open runs again.
void SongFileWriter::Discard() {
    encoded_.reset();
    piped_.clear();
    file_.Discard();
    // Checked before type_ is cleared, so the WAV writer is discarded only when it was the one in
    // use.
    if (type_ == FileType::kWav) wav_.Discard();
    type_ = FileType::kUnknown;
}

}  // namespace soundexport
