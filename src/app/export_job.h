#pragma once
// A song export on a worker thread, so the window keeps drawing: the worker
// renders its own copy of the song through its own engines (never the
// playing one), reports how far it has come, and stops at the next block
// when cancelled. What it writes replaces the file at the path only when the
// export is whole; a cancelled or failed export leaves the folder as it was.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/app_state.h"
#include "engine/song_export.h"

class ExportJob {
public:
    struct Result {
        bool ok = false;
        bool cancelled = false;
        std::string path;   // what was asked for (stems: the name they are made from)
        std::string error;  // when not ok
    };

    ExportJob() = default;
    ExportJob(const ExportJob&) = delete;
    ExportJob& operator=(const ExportJob&) = delete;
    // Cancels a running export and waits for the worker, which stops within
    // one block of frames.
    ~ExportJob();

    // Starts exporting a copy of `song`, rendered with the player's mixer
    // settings. False (and nothing started) while an export runs.
    bool Start(const Song& song, const MixerSettings& mixer, const wavsample::ExportOptions& options,
               const std::string& path);
    // An export was started and its result not yet taken.
    bool Active() const { return worker_.joinable(); }
    // The worker has finished (TakeResult gives its result).
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    // The path the running (or last) export writes.
    const std::string& Path() const { return path_; }
    // How far the export has come, 0 to 1.
    float Fraction() const;
    // Asks the worker to stop; its result says it was cancelled.
    void Cancel() { progress_.cancel.store(true, std::memory_order_relaxed); }
    // Once finished: the result, and the job is free for the next export.
    std::optional<Result> TakeResult();

private:
    std::unique_ptr<Song> song_;
    std::string path_;
    wavsample::ExportProgress progress_;
    std::atomic<bool> finished_{false};
    Result result_;  // written by the worker before `finished_`
    std::thread worker_;
};
