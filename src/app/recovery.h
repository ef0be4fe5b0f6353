#pragma once
// Crash recovery: while the song has unsaved changes, a copy of it is kept
// aside every few seconds (Preferences::autosaveSeconds) so that a crash
// loses little; the next start offers back what a run left behind.
//
// The copies live in $XDG_STATE_HOME/orvane/recovery/ (else
// ~/.local/state/orvane/recovery/), three files per run of the program,
// named by the run's key:
//   KEY.lock  kept locked (flock) by the run for as long as it lives, so
//             another run tells a living run's files from a crashed one's;
//   KEY.mod   the song as last kept, a MOD file;
//   KEY.path  the path of the song's own file (empty for a song never saved).
// A save, a new song or a loaded one (nothing unsaved any more) removes the
// copy; a clean exit removes all three files.
//
// The copy is made without stutter: the MOD file image is built on the main
// thread under the song lock, and written by a worker thread, through the
// temporary-file-and-rename of every save, while the frame loop goes on.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"

namespace recovery {

// The folder of the copies, given XDG_STATE_HOME and HOME (null when unset):
// XDG_STATE_HOME/orvane/recovery when it is an absolute path, else
// HOME/.local/state/orvane/recovery; empty when neither gives a folder.
std::string FolderFor(const char* xdgStateHome, const char* home);
// The same for this process's environment.
std::string Folder();

// A song a run left behind.
struct Entry {
    std::string key;
    std::string songPath;      // the kept copy, a MOD file
    std::string originalPath;  // the song's own file; empty for a song never saved
    int64_t keptAt = 0;        // when the copy was written, seconds since the epoch
    std::string problem;       // why the copy does not load; empty when it does
};

// The songs runs of the program left behind when they ended without
// cleaning up (a crash, a kill), newest first. Each is claimed (its lock
// held) while it is in the list, so a program started meanwhile does not
// offer it as well; files of living runs are left alone.
class LeftBehind {
public:
    LeftBehind() = default;
    LeftBehind(const LeftBehind&) = delete;
    LeftBehind& operator=(const LeftBehind&) = delete;
    ~LeftBehind() { ReleaseAll(); }

    // Looks through the folder (a missing folder holds nothing); a run's
    // leftovers without a song (its lock alone) are removed on the way. Only
    // regular, non-empty KEY.mod files are offered (no links); each is read
    // to mark the ones that do not load. A lock file that cannot be written
    // is locked all the same, so a folder that is read-only to this user
    // still offers its copies.
    void Find(const std::string& folder);

    const std::vector<Entry>& Entries() const { return entries_; }
    bool Empty() const { return entries_.empty(); }
    // What the user should know about the folder after Find: that it cannot
    // be looked through, or that copies cannot be kept in it; else empty.
    const std::string& FolderProblem() const { return folderProblem_; }

    // Deletes an entry's files.
    void Discard(size_t index);
    // Drops an entry from the list whose files were taken over elsewhere:
    // its lock file goes.
    void Forget(size_t index);
    // Drops an entry from the list, leaving its files for a later start.
    void Release(size_t index);
    // Lets go of every entry, leaving the files for a later start.
    void ReleaseAll();

private:
    void Remove(size_t index);

    std::string folder_;
    std::string folderProblem_;
    std::vector<Entry> entries_;
    std::vector<int> locks_;  // a locked descriptor of each entry's lock file, or -1
};

// This run's copy of the song.
class Autosaver {
public:
    // `folder` may be empty (nowhere to keep copies: none are made). `key`
    // names this run's files; by default the process ID and the time.
    explicit Autosaver(std::string folder, std::string key = {});
    Autosaver(const Autosaver&) = delete;
    Autosaver& operator=(const Autosaver&) = delete;
    // Waits for a write in progress. The files stay: only Finish removes
    // them, so a run that ends any other way leaves its copy behind.
    ~Autosaver();

    // After every frame (and whenever NextTickAt comes): takes in the result
    // of the last write (a failure goes to the status line); with unsaved
    // changes not kept yet, makes a copy once autosaveSeconds have passed
    // since they were first seen; with nothing unsaved, removes the copy.
    // `now` in seconds on any steady clock.
    void Tick(AppState& state, double now);
    // When Tick next has something to do; negative: not before the song
    // changes.
    double NextTickAt() const { return nextTickAt_; }

    // Opens a left-behind song in place of the current one (as
    // OpenRecoveredSong does) and takes its files over as this run's copy.
    // False with `error` when the copy cannot be read; the entry then stays.
    // A copy that loads but cannot be taken over (a folder this user may not
    // write) is opened all the same and stays where it is, offered again at
    // the next start: true, with `error` saying so.
    bool Restore(AppState& state, LeftBehind& leftBehind, size_t index, std::string& error);

    // A clean exit: this run's files go.
    void Finish();
    // An exit the user did not choose (a termination signal, the session
    // ending) with unsaved changes: the copy is brought up to date now, on
    // this thread, and stays for the next start. False with `error` when it
    // cannot be written.
    bool KeepForNextStart(AppState& state, std::string& error);

    const std::string& Key() const { return key_; }
    std::string SongPath() const;
    std::string NotePath() const;
    // A write is under way on the worker thread.
    bool Busy() const { return busy_; }
    // Waits for a write under way and takes in its result.
    void Wait(AppState& state);

private:
    void Collect(AppState& state);
    bool HoldLock(std::string& error);
    bool BuildImage(AppState& state, std::vector<uint8_t>& image, std::string& error);
    void RemoveCopy();

    std::string folder_;
    std::string key_;
    int lock_ = -1;  // this run's lock file, locked, once made

    // The worker and what it hands back: its thread is joined once `done_`.
    std::thread worker_;
    std::atomic<bool> done_{false};
    bool busy_ = false;
    std::string workerError_;

    bool copyKept_ = false;                 // KEY.mod may exist
    std::optional<uint64_t> keptRevision_;  // the revision last kept (or tried)
    double changesSeenAt_ = -1.0;           // when changes not kept yet were first seen
    double nextTickAt_ = -1.0;
};

// How often Tick looks for the end of a write under way.
inline constexpr double kWritePollSeconds = 0.1;

}  // namespace recovery
