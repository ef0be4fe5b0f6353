#include "app/recovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <utility>

#include "app/edit_song.h"
#include "formats/file_io.h"
#include "formats/mod_loader.h"

namespace recovery {
namespace {

constexpr const char* kLockSuffix = ".lock";
constexpr const char* kSongSuffix = ".mod";
constexpr const char* kNoteSuffix = ".path";
const std::string kAutosaveFailed = "Autosave failed: ";

std::string FileIn(const std::string& folder, const std::string& key, const char* suffix) {
    return (std::filesystem::path(folder) / (key + suffix)).string();
}

constexpr int kHeldElsewhere = -2;

// Opens and locks a lock file, making it when missing; -1 when it cannot be
// opened, kHeldElsewhere when another process holds it. A lock needs no
// write access: a lock file this user may only read is locked all the same.
int LockFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return kHeldElsewhere;
    }
    return fd;
}

std::string SystemReason(int reason) { return reason != 0 ? std::string(": ") + std::strerror(reason) : ""; }

// Writes one file through the temporary-file-and-rename save.
bool WriteFile(const std::string& path, const void* data, size_t size, std::string& error) {
    if (fileio::WriteFileAtomically(path, data, size) == fileio::WriteResult::kOk) return true;
    error = "cannot write " + path + SystemReason(fileio::LastSystemError());
    return false;
}

// The note holds a path; anything longer is not one of this program's notes.
constexpr size_t kMaxNoteBytes = size_t{64} * 1024;

std::string ReadNote(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!fileio::ReadWholeFile(path, bytes, kMaxNoteBytes)) return {};
    return std::string(bytes.begin(), bytes.end());
}

// The process, the second it started and a random part: two runs in
// sandboxes of their own can have the same process number in the same second.
std::string DefaultKey() {
    char random[9];
    std::snprintf(random, sizeof random, "%08x", static_cast<unsigned>(std::random_device{}()));
    return std::to_string(::getpid()) + "-" + std::to_string(static_cast<long long>(std::time(nullptr))) + "-" + random;
}

}  // namespace

std::string FolderFor(const char* xdgStateHome, const char* home) {
    if (xdgStateHome != nullptr && xdgStateHome[0] == '/') {
        return (std::filesystem::path(xdgStateHome) / "orvane" / "recovery").string();
    }
    if (home != nullptr && home[0] != '\0') {
        return (std::filesystem::path(home) / ".local" / "state" / "orvane" / "recovery").string();
    }
    return {};
}

std::string Folder() { return FolderFor(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")); }

// ---------------------------------------------------------------------------
// LeftBehind

void LeftBehind::Find(const std::string& folder) {
    ReleaseAll();
    folder_ = folder;
    folderProblem_.clear();
    if (folder.empty()) return;
    std::error_code ec;
    std::vector<std::string> keys;
    std::filesystem::directory_iterator files(folder, ec);
    if (ec) {
        if (ec != std::errc::no_such_file_or_directory) {
            folderProblem_ = "Cannot look for unsaved work in " + folder + ": " + ec.message() + ".";
        }
        return;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        folderProblem_ = "Copies of unsaved work cannot be kept in " + folder + SystemReason(errno) + ".";
    }
    for (const auto& file : files) {
        const std::string name = file.path().filename().string();
        for (const char* suffix : {kSongSuffix, kLockSuffix}) {
            const size_t length = std::strlen(suffix);
            if (name.size() > length && name.compare(name.size() - length, length, suffix) == 0) {
                keys.push_back(name.substr(0, name.size() - length));
            }
        }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    for (const std::string& key : keys) {
        // A lock held by another process: a living run's files. One that
        // cannot be had at all (no lock file, and none can be made) belongs
        // to no living run either.
        const int lock = LockFile(FileIn(folder, key, kLockSuffix));
        if (lock == kHeldElsewhere) continue;
        const std::string song = FileIn(folder, key, kSongSuffix);
        struct stat st {};
        if (::lstat(song.c_str(), &st) != 0) {
            // A run that kept no song: nothing to offer.
            ::unlink(FileIn(folder, key, kNoteSuffix).c_str());
            ::unlink(FileIn(folder, key, kLockSuffix).c_str());
            if (lock >= 0) ::close(lock);
            continue;
        }
        if (!S_ISREG(st.st_mode) || st.st_size == 0) {
            // Not a copy this program made (a link, a folder, an empty file):
            // not offered, and left alone; only its lock goes.
            ::unlink(FileIn(folder, key, kLockSuffix).c_str());
            if (lock >= 0) ::close(lock);
            continue;
        }
        Entry entry{key, song, ReadNote(FileIn(folder, key, kNoteSuffix)), st.st_mtim.tv_sec, {}};
        std::string error;
        if (!modloader::LoadModFile(song, error)) entry.problem = error;
        entries_.push_back(std::move(entry));
        locks_.push_back(lock);
    }
    // Newest first.
    std::vector<size_t> order(entries_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t a, size_t b) { return entries_[a].keptAt > entries_[b].keptAt; });
    std::vector<Entry> entries;
    std::vector<int> locks;
    for (const size_t i : order) {
        entries.push_back(std::move(entries_[i]));
        locks.push_back(locks_[i]);
    }
    entries_ = std::move(entries);
    locks_ = std::move(locks);
}

void LeftBehind::Remove(size_t index) {
    if (locks_[index] >= 0) ::close(locks_[index]);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    locks_.erase(locks_.begin() + static_cast<std::ptrdiff_t>(index));
}

void LeftBehind::Discard(size_t index) {
    if (index >= entries_.size()) return;
    const std::string& key = entries_[index].key;
    ::unlink(FileIn(folder_, key, kSongSuffix).c_str());
    ::unlink(FileIn(folder_, key, kNoteSuffix).c_str());
    ::unlink(FileIn(folder_, key, kLockSuffix).c_str());
    Remove(index);
}

void LeftBehind::Forget(size_t index) {
    if (index >= entries_.size()) return;
    ::unlink(FileIn(folder_, entries_[index].key, kLockSuffix).c_str());
    Remove(index);
}

void LeftBehind::Release(size_t index) {
    if (index < entries_.size()) Remove(index);
}

void LeftBehind::ReleaseAll() {
    for (const int fd : locks_) {
        if (fd >= 0) ::close(fd);
    }
    locks_.clear();
    entries_.clear();
}

// ---------------------------------------------------------------------------
// Autosaver

Autosaver::Autosaver(std::string folder, std::string key)
    : folder_(std::move(folder)), key_(key.empty() ? DefaultKey() : std::move(key)) {}

Autosaver::~Autosaver() {
    if (worker_.joinable()) worker_.join();
    if (lock_ >= 0) ::close(lock_);
}

std::string Autosaver::SongPath() const { return FileIn(folder_, key_, kSongSuffix); }
std::string Autosaver::NotePath() const { return FileIn(folder_, key_, kNoteSuffix); }

bool Autosaver::HoldLock(std::string& error) {
    if (lock_ >= 0) return true;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) {
        error = "cannot make the folder " + folder_ + ": " + ec.message();
        return false;
    }
    lock_ = LockFile(FileIn(folder_, key_, kLockSuffix));
    if (lock_ < 0) {
        error = "cannot lock " + FileIn(folder_, key_, kLockSuffix) + SystemReason(errno);
        lock_ = -1;
        return false;
    }
    return true;
}

void Autosaver::Collect(AppState& state) {
    if (!busy_) return;
    worker_.join();
    busy_ = false;
    done_ = false;
    if (workerError_.empty()) {
        copyKept_ = true;
        // A failure said before is over: the status line stops saying it.
        if (state.statusMessage.rfind(kAutosaveFailed, 0) == 0) state.statusMessage.clear();
    } else {
        // What is on disk is an older revision, or nothing: the next tick
        // and an exit by signal write again.
        keptRevision_.reset();
        state.statusMessage = kAutosaveFailed + workerError_;
    }
}

void Autosaver::Wait(AppState& state) { Collect(state); }

void Autosaver::RemoveCopy() {
    if (!copyKept_) return;
    ::unlink(SongPath().c_str());
    ::unlink(NotePath().c_str());
    copyKept_ = false;
}

void Autosaver::Tick(AppState& state, double now) {
    if (busy_) {
        if (!done_.load(std::memory_order_acquire)) {
            nextTickAt_ = now + kWritePollSeconds;
            return;
        }
        Collect(state);
    }
    nextTickAt_ = -1.0;
    if (!state.doc.dirty || !state.doc.song) {
        RemoveCopy();
        keptRevision_.reset();
        changesSeenAt_ = -1.0;
        return;
    }
    if (folder_.empty() || state.prefs.autosaveSeconds <= 0 || keptRevision_ == state.doc.revision) {
        changesSeenAt_ = -1.0;
        return;
    }
    if (changesSeenAt_ < 0.0) changesSeenAt_ = now;
    const double due = changesSeenAt_ + state.prefs.autosaveSeconds;
    if (now < due) {
        nextTickAt_ = due;
        return;
    }

    changesSeenAt_ = -1.0;
    std::vector<uint8_t> image;
    std::string error;
    if (!BuildImage(state, image, error) || !HoldLock(error)) {
        state.statusMessage = kAutosaveFailed + error;
        return;
    }
    keptRevision_ = state.doc.revision;
    busy_ = true;
    done_ = false;
    workerError_.clear();
    worker_ = std::thread([this, image = std::move(image), note = state.doc.filePath] {
        std::string failure;
        // The note first: a song without its note would lose where it belongs.
        if (WriteFile(NotePath(), note.data(), note.size(), failure)) {
            WriteFile(SongPath(), image.data(), image.size(), failure);
        }
        workerError_ = failure;
        done_.store(true, std::memory_order_release);
    });
    nextTickAt_ = now + kWritePollSeconds;
}

// The image is made from the song as it is now, under the song lock; the
// files are written outside it.
bool Autosaver::BuildImage(AppState& state, std::vector<uint8_t>& image, std::string& error) {
    auto lock = LockSongForEdit(state);
    return modloader::BuildModImage(*state.doc.song, image, error);
}

bool Autosaver::KeepForNextStart(AppState& state, std::string& error) {
    Collect(state);
    if (!state.doc.dirty || !state.doc.song || folder_.empty()) return true;
    if (keptRevision_ != state.doc.revision || !copyKept_) {
        std::vector<uint8_t> image;
        if (!BuildImage(state, image, error) || !HoldLock(error)) return false;
        const std::string& note = state.doc.filePath;
        if (!WriteFile(NotePath(), note.data(), note.size(), error)) return false;
        if (!WriteFile(SongPath(), image.data(), image.size(), error)) return false;
        keptRevision_ = state.doc.revision;
        copyKept_ = true;
    }
    return true;
}

bool Autosaver::Restore(AppState& state, LeftBehind& leftBehind, size_t index, std::string& error) {
    if (index >= leftBehind.Entries().size()) return false;
    const Entry entry = leftBehind.Entries()[index];
    std::optional<Song> song = modloader::LoadModFile(entry.songPath, error);
    if (!song) return false;
    Collect(state);
    // The copy becomes this run's: its files take this run's names.
    std::string lockError;
    if (!HoldLock(lockError) || ::rename(entry.songPath.c_str(), SongPath().c_str()) != 0) {
        error = lockError.empty() ? "its copy stays in " + folder_ + SystemReason(errno)
                                  : "its copy stays in " + folder_ + " (" + lockError + ")";
        leftBehind.Release(index);
        OpenRecoveredSong(state, std::move(*song), entry.originalPath);
        keptRevision_.reset();
        changesSeenAt_ = -1.0;
        return true;
    }
    error.clear();
    const std::string note = FileIn(folder_, entry.key, kNoteSuffix);
    if (::rename(note.c_str(), NotePath().c_str()) != 0) {
        std::string ignored;
        WriteFile(NotePath(), entry.originalPath.data(), entry.originalPath.size(), ignored);
    }
    leftBehind.Forget(index);
    OpenRecoveredSong(state, std::move(*song), entry.originalPath);
    copyKept_ = true;
    keptRevision_ = state.doc.revision;
    changesSeenAt_ = -1.0;
    return true;
}

void Autosaver::Finish() {
    if (worker_.joinable()) worker_.join();
    busy_ = false;
    // Nothing was written before the lock was taken.
    if (lock_ < 0) return;
    copyKept_ = true;  // whatever the last write left
    RemoveCopy();
    ::unlink(FileIn(folder_, key_, kLockSuffix).c_str());
    ::close(lock_);
    lock_ = -1;
}

}  // namespace recovery
