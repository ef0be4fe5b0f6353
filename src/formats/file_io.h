// Whole-file reading and crash-safe file replacement, shared by every reader
// and writer of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fileio {

// The standard streams, by the names Linux gives them. Reading
// kStandardInput reads the program's standard input to its end; writing
// kStandardOutput writes straight to the program's standard output, whatever
// it is (a pipe, a terminal, a file).
inline constexpr const char* kStandardInput = "/dev/stdin";
inline constexpr const char* kStandardOutput = "/dev/stdout";

// Why the last call into this module on this thread failed, as an errno
// value; 0 after a success, or a failure the system gave no reason for.
// Readers and writers that report failures as text of their own leave this
// to be read after them.
int LastSystemError();

// Reads every byte of a file. False when it cannot be opened or read (a
// folder cannot be read).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);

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
    // and is read-only).
    bool Open(const std::string& path);
    // Appends bytes. False on any write error (the file is then discarded).
    bool Write(const void* data, size_t size);
    // Flushes and moves the file into place. False on failure (discarded).
    bool Commit();
    // Drops the temporary file; the target is untouched.
    void Discard();

private:
    int fd_ = -1;
    bool failed_ = false;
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
// could not be created, else writeError; the old file stays either way.
bool SaveFile(const std::string& path, const void* data, size_t size, const std::string& writeError,
              std::string& error);

}  // namespace fileio
