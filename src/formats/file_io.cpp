#include "formats/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace fileio {
namespace {

thread_local int g_lastSystemError = 0;
thread_local std::string g_refusingFolder;
std::atomic<bool> g_standardStreams{false};

// Records why a call failed; returns false for the caller to return.
bool Failed(int systemError) {
    g_lastSystemError = systemError;
    return false;
}

bool WriteAll(int fd, const uint8_t* p, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomSuffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s(10, '0');
    for (char& c : s) c = kDigits[rng() % 36];
    return s;
}

// The file a save must replace: symbolic links are followed, also to a file
// that does not exist yet, so that the link stays and the file it names gets
// the new contents (as editors save).
std::string ResolveTarget(const std::string& path) {
    constexpr int kMaxLinks = 40;  // as many as the system follows
    std::string target = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(target.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return target;
        const std::string link(buf, static_cast<size_t>(n));
        target = link[0] == '/' ? link : DirectoryOf(target) + "/" + link;
    }
    return target;
}

// True for the reasons a folder gives when it will not take a new file.
bool FolderRefusal(int reason) { return reason == EACCES || reason == EPERM || reason == EROFS; }

// Large pieces: their size, and the alignment of memory, offsets and sizes
// that direct writes ask for (a multiple of every usual block size).
constexpr size_t kPieceBytes = size_t{1} << 20;
constexpr size_t kDirectAlignment = 4096;

// Turns direct writes on or off for the descriptor; false where the file
// system refuses.
bool SetDirect(int fd, bool on) {
#ifdef O_DIRECT
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    return ::fcntl(fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
#else
    (void)fd;
    return !on;
#endif
}

void SyncDirectory(const std::string& dir) {
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace

int LastSystemError() { return g_lastSystemError; }

std::string ReasonText(int reason) {
    if (reason == kNotARegularFile) return "Not a regular file";
    if (reason == kNoReader) return "Nothing reads from this named pipe (FIFO)";
    return std::strerror(reason);
}

std::string WithSystemReason(const std::string& message) {
    const int reason = g_lastSystemError;
    if (reason == 0) return message;
    const std::string text = ": " + ReasonText(reason);
    if (message.find(text) != std::string::npos) return message;
    return message + text;
}

const std::string& LastRefusingFolder() { return g_refusingFolder; }

void UseStandardStreams(bool use) { g_standardStreams.store(use); }

std::string OpenFailureMessage(const std::string& path) {
    return WithSystemReason(g_refusingFolder.empty() ? "Cannot open file for writing: " + path
                                                     : "Cannot write into the folder " + g_refusingFolder);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes) {
    g_lastSystemError = 0;
    if (path.empty()) return Failed(ENOENT);
    struct stat st {};
    int fd = -1;
    if (path == kStandardInput && g_standardStreams.load()) {
        // Standard input may be a pipe or a terminal: read up to the limit.
        fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return Failed(errno);
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            const int reason = S_ISDIR(st.st_mode) ? EISDIR : errno;
            ::close(fd);
            return Failed(reason);
        }
    } else {
        // Looked at before it is opened: opening a FIFO waits for a writer,
        // and a device such as /dev/zero never ends.
        if (::stat(path.c_str(), &st) != 0) return Failed(errno);
        if (S_ISDIR(st.st_mode)) return Failed(EISDIR);
        if (!S_ISREG(st.st_mode)) return Failed(kNotARegularFile);
        if (static_cast<uintmax_t>(st.st_size) > maxBytes) return Failed(EFBIG);
        // Non-blocking, and looked at again once open, in case something
        // else took the name in between.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return Failed(errno);
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const int reason = S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? errno : kNotARegularFile;
            ::close(fd);
            return Failed(reason);
        }
    }
    std::vector<uint8_t> bytes;
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        bytes.reserve(std::min(static_cast<size_t>(st.st_size), maxBytes));
    }
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int reason = errno;
            ::close(fd);
            return Failed(reason);
        }
        if (n == 0) break;
        if (static_cast<size_t>(n) > maxBytes - bytes.size()) {
            ::close(fd);
            return Failed(EFBIG);
        }
        bytes.insert(bytes.end(), buf, buf + n);
    }
    ::close(fd);
    out = std::move(bytes);
    return true;
}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

bool AtomicFileWriter::Open(const std::string& path) {
    Discard();
    g_lastSystemError = 0;
    g_refusingFolder.clear();
    failed_ = false;
    inPlace_ = false;
    if (path.empty()) return Failed(ENOENT);
    if (path == kStandardOutput && g_standardStreams.load()) {
        fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) return Failed(errno);
        inPlace_ = true;
        return true;
    }
    target_ = ResolveTarget(path);
    dir_ = DirectoryOf(target_);

    mode_t keepMode = 0;
    bool exists = false;
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Failed(EISDIR);
        if (::access(target_.c_str(), W_OK) != 0) return Failed(errno);
        if (!S_ISREG(st.st_mode)) {
            // Opened without waiting: a FIFO nobody reads refuses at once
            // (ENXIO) instead of holding the program. The writes then wait
            // for the reader as usual.
            fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            if (fd_ < 0) return Failed(errno == ENXIO && S_ISFIFO(st.st_mode) ? kNoReader : errno);
            const int flags = ::fcntl(fd_, F_GETFL);
            if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                const int reason = errno;
                ::close(fd_);
                fd_ = -1;
                return Failed(reason);
            }
            inPlace_ = true;
            return true;
        }
        exists = true;
        keepMode = st.st_mode & 07777;
    }

#ifdef O_TMPFILE
    fd_ = ::open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#endif
    if (fd_ < 0) {
        // No unnamed files here: fall back to a hidden name beside the target.
        int reason = errno;
        for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
            std::string candidate = dir_ + "/." + BaseNameOf(target_) + "." + RandomSuffix() + ".tmp";
            fd_ = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                tempPath_ = std::move(candidate);
            } else if (errno != EEXIST) {
                reason = errno;
                break;
            }
        }
        if (fd_ < 0) {
            if (FolderRefusal(reason)) g_refusingFolder = dir_;
            return Failed(reason);
        }
    }
    if (exists) ::fchmod(fd_, keepMode);
    return true;
}

void AtomicFileWriter::FreeBuffer::operator()(uint8_t* p) const { std::free(p); }

bool AtomicFileWriter::Write(const void* data, size_t size) {
    g_lastSystemError = 0;
    if (fd_ < 0 || failed_) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    bool written = true;
    if (gather_) {
        while (written && size > 0) {
            const size_t n = std::min(size, kPieceBytes - gathered_);
            std::memcpy(gather_.get() + gathered_, bytes, n);
            gathered_ += n;
            bytes += n;
            size -= n;
            if (gathered_ == kPieceBytes) {
                written = Append(gather_.get(), kPieceBytes);
                gathered_ = 0;
            }
        }
    } else {
        written = WriteAll(fd_, bytes, size);
    }
    if (!written) {
        const int reason = errno;
        failed_ = true;
        Discard();
        return Failed(reason);
    }
    return true;
}

void AtomicFileWriter::WriteInLargePieces() {
    if (!Seekable() || gather_) return;
    void* memory = std::aligned_alloc(kDirectAlignment, kPieceBytes);
    if (memory == nullptr) return;
    gather_.reset(static_cast<uint8_t*>(memory));
    gathered_ = 0;
    // Direct writes start at an aligned offset (nothing written yet).
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    direct_ = at >= 0 && static_cast<size_t>(at) % kDirectAlignment == 0 && SetDirect(fd_, true);
}

bool AtomicFileWriter::Append(const uint8_t* data, size_t size) {
    while (direct_ && size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EINVAL) {
            // This file system (or device) takes no direct writes of these
            // pieces after all: the rest goes the usual way.
            direct_ = !SetDirect(fd_, false);
            if (direct_) return false;
            break;
        }
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        // A short write leaves the offset unaligned.
        if (size > 0 && static_cast<size_t>(n) % kDirectAlignment != 0) direct_ = !SetDirect(fd_, false);
    }
    return WriteAll(fd_, data, size);
}

bool AtomicFileWriter::WriteGathered() {
    if (!gather_) return true;
    const size_t whole = gathered_ - gathered_ % kDirectAlignment;
    bool written = Append(gather_.get(), whole);
    // The last part is no whole piece: written the usual way.
    if (written && direct_) {
        direct_ = !SetDirect(fd_, false);
        if (direct_) {
            errno = EINVAL;
            written = false;
        }
    }
    written = written && Append(gather_.get() + whole, gathered_ - whole);
    gather_.reset();
    gathered_ = 0;
    if (!written) {
        const int reason = errno;
        failed_ = true;
        Discard();
        return Failed(reason);
    }
    return true;
}

bool AtomicFileWriter::WriteAt(const void* data, size_t size, uint64_t offset) {
    g_lastSystemError = 0;
    if (!Seekable() || !WriteGathered()) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int reason = n < 0 ? errno : EIO;
            failed_ = true;
            Discard();
            return Failed(reason);
        }
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

int64_t AtomicFileWriter::ReadAt(void* data, size_t size, uint64_t offset) {
    if (!Seekable() || !WriteGathered()) return -1;
    for (;;) {
        const ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool AtomicFileWriter::Sync() {
    g_lastSystemError = 0;
    if (fd_ < 0 || failed_) {
        Discard();
        return false;
    }
    if (!WriteGathered()) return false;
    if (!inPlace_ && ::fsync(fd_) != 0) {
        const int reason = errno;
        Discard();
        return Failed(reason);
    }
    return true;
}

bool AtomicFileWriter::Commit() {
    g_lastSystemError = 0;
    if (fd_ < 0 || failed_) {
        Discard();
        return false;
    }
    if (inPlace_) {
        // Nothing to move: a close that fails may have lost the last bytes.
        const int result = ::close(fd_);
        const int reason = errno;
        fd_ = -1;
        inPlace_ = false;
        if (result != 0 && reason != EINTR) return Failed(reason);
        return true;
    }
    if (!WriteGathered()) return false;
    if (::fsync(fd_) != 0) {
        const int reason = errno;
        Discard();
        return Failed(reason);
    }
    if (tempPath_.empty()) {
        // Give the unnamed file a hidden name, then move it over the target.
        const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; attempt < 16 && tempPath_.empty(); ++attempt) {
            std::string candidate = dir_ + "/." + BaseNameOf(target_) + "." + RandomSuffix() + ".tmp";
            if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                ::linkat(fd_, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH) == 0) {
                tempPath_ = std::move(candidate);
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (tempPath_.empty()) {
            const int reason = errno;
            Discard();
            return Failed(reason);
        }
    }
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        const int reason = errno;
        Discard();
        return Failed(reason);
    }
    // The data is on disk and in place: nothing that follows can lose it.
    tempPath_.clear();
    ::close(fd_);
    fd_ = -1;
    SyncDirectory(dir_);
    return true;
}

void AtomicFileWriter::Discard() {
    gather_.reset();
    gathered_ = 0;
    direct_ = false;
    if (fd_ >= 0) {
        const int keep = errno;
        ::close(fd_);
        errno = keep;
        fd_ = -1;
    }
    inPlace_ = false;
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

WriteResult WriteFileAtomically(const std::string& path, const void* data, size_t size) {
    AtomicFileWriter writer;
    if (!writer.Open(path)) return WriteResult::kOpenFailed;
    if (!writer.Write(data, size) || !writer.Commit()) return WriteResult::kWriteFailed;
    return WriteResult::kOk;
}

bool SaveFile(const std::string& path, const void* data, size_t size, const std::string& writeError,
              std::string& error) {
    switch (WriteFileAtomically(path, data, size)) {
        case WriteResult::kOk: return true;
        case WriteResult::kOpenFailed: error = OpenFailureMessage(path); return false;
        case WriteResult::kWriteFailed: break;
    }
    error = WithSystemReason(writeError);
    return false;
}

}  // namespace fileio
