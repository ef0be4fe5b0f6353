// Whole-file reading and crash-safe file replacement, shared by every reader
// and writer of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fileio {

// The standard streams, by the names Linux gives them. Once
// UseStandardStreams(true) was called (orvane-cli's "-"), reading
// kStandardInput reads the program's standard input to its end and writing
// kStandardOutput writes straight to the program's standard output, whatever
// it is (a pipe, a terminal, a file). Otherwise they are paths like any
// other: the desktop program never waits on a terminal it was started from.
inline constexpr const char* kStandardInput = "/dev/stdin";
inline constexpr const char* kStandardOutput = "/dev/stdout";
void UseStandardStreams(bool use);

// The most ReadWholeFile reads unless told otherwise. Each kind of file has
// its own limit: what the largest file of that kind can hold
// (modloader::kMaxModFileBytes, patternfile::kMaxPatternFileBytes,
// wavsample::kMaxWavFileBytes).
inline constexpr size_t kDefaultMaxReadBytes = size_t{64} << 20;

// A reason of this module's own for LastSystemError: the path names
// something other than a regular file (a folder gives EISDIR).
inline constexpr int kNotARegularFile = -1;
// Another: the path is a FIFO (named pipe) that no program is reading, so a
// write would wait forever.
inline constexpr int kNoReader = -2;

// Why the last call into this module on this thread failed, as an errno
// value (EFBIG for a file over the reader's limit), kNotARegularFile or
// kNoReader; 0
// after a success, or a failure the system gave no reason for. Readers and
// writers that report failures as text of their own leave this to be read
// after them.
int LastSystemError();

// A reason from LastSystemError as text ("No space left on device").
std::string ReasonText(int reason);
// message + ": " + the text of LastSystemError(), or message alone when
// there is no reason or message already ends with it.
std::string WithSystemReason(const std::string& message);
// When the last failed save was refused by the folder it was to go into
// (it could not make a file there), that folder; else empty.
const std::string& LastRefusingFolder();
// Why AtomicFileWriter::Open failed for path, as the user is told:
// "Cannot open file for writing: PATH" or, when the folder refused, "Cannot
// write into the folder FOLDER", with the system's reason.
std::string OpenFailureMessage(const std::string& path);

// Reads every byte of a regular file, or of standard input (kStandardInput,
// which may be a pipe or a terminal). Anything else is refused before it is
// read or even opened for reading (a folder: EISDIR; a FIFO, a device such as
// /dev/zero, a socket: kNotARegularFile), and so is a file of more than
// maxBytes bytes (EFBIG): no more than maxBytes + 1 bytes are ever read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes = kDefaultMaxReadBytes);

// Writes a new version of a file so that whatever was there survives any
// failure: the bytes go to an unnamed (or, where the file system cannot do
// that, hidden) temporary file in the target's folder, which takes the
// target's name only after everything was written and flushed to disk. A
// writer that is destroyed, fails or is killed before Commit leaves the
// folder as it was. A target that is not a file to replace (standard
// output, a pipe, a terminal, a device such as /dev/null) is written in
// place instead: what was written before a failure stays written.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    // Prepares the temporary file. False when the target cannot be written
    // (its folder is missing or not writable, it is a folder, or it exists
    // and is read-only). A symbolic link is followed, also when the file it
    // names does not exist yet: the link stays, its target is written.
    bool Open(const std::string& path);
    // Appends bytes. False on any write error (the file is then discarded).
    bool Write(const void* data, size_t size);
    // For a file of many megabytes written front to back (a song export),
    // called after Open and before anything is written: appended bytes are
    // gathered into large pieces that go to the disk directly, past the
    // system's page cache (which would only hold a copy of each page until
    // Sync flushed it), or as usual where the file system takes no direct
    // writes. A write error may then come from a later Write or from Sync or
    // Commit. A target written in place is written as before.
    void WriteInLargePieces();
    // Whether bytes can be written anywhere in the file (the temporary file
    // can; a pipe, a terminal or a device written in place cannot).
    bool Seekable() const { return fd_ >= 0 && !inPlace_ && !failed_; }
    // For encoders that go back to complete a header, on a Seekable file:
    // writes bytes at an offset (false on failure, the file then discarded),
    // and reads bytes back (the count read, -1 on failure). Neither moves
    // where Write appends.
    bool WriteAt(const void* data, size_t size, uint64_t offset);
    int64_t ReadAt(void* data, size_t size, uint64_t offset);
    // Flushes what was written to disk, so that Commit has only the move
    // left to do. False on failure (discarded).
    bool Sync();
    // Flushes and moves the file into place. False on failure (discarded).
    bool Commit();
    // Drops the temporary file; the target is untouched.
    void Discard();

private:
    // Writes out what was gathered; appends then go straight to the file
    // again. False on failure (discarded).
    bool WriteGathered();
    // Writes bytes at the end of the file, directly while direct writes go.
    bool Append(const uint8_t* data, size_t size);

    struct FreeBuffer {
        void operator()(uint8_t* p) const;
    };
    int fd_ = -1;
    bool failed_ = false;
    bool direct_ = false;  // the file was opened for direct writes
    std::unique_ptr<uint8_t[], FreeBuffer> gather_;
    size_t gathered_ = 0;
    bool inPlace_ = false;
    std::string target_;
    std::string dir_;
    std::string tempPath_;  // set when the temporary file has a name
};

enum class WriteResult { kOk, kOpenFailed, kWriteFailed };

// Replaces the file at path with the given bytes through AtomicFileWriter.
WriteResult WriteFileAtomically(const std::string& path, const void* data, size_t size);

// The writers' common save: replaces the file at path with the bytes. On
// failure error becomes "Cannot open file for writing: " + path when the file
// could not be created ("Cannot write into the folder " + folder when the
// folder refused), else writeError, each followed by the system's reason
// ("Read-only file system", "No space left on device"); the old file stays
// either way.
bool SaveFile(const std::string& path, const void* data, size_t size, const std::string& writeError,
              std::string& error);

}  // namespace fileio
