/*
 * Runs one song export on a worker thread and hands its result back once. The worker fills result_
 * before setting finished_ with release order, which Finished reads with acquire, so TakeResult
 * sees the whole result. The thread stays joinable until TakeResult joins it, so Start refuses a
 * second export meanwhile.
 */
#include "app/export_job.h"

#include <utility>

#include "engine/replay_engine.h"

ExportJob::~ExportJob() {
    if (!worker_.joinable()) return;
    Cancel();
    worker_.join();
}

bool ExportJob::Start(const Song& song, const MixerSettings& mixer, const wavsample::ExportOptions& options,
                      const std::string& path) {
    if (worker_.joinable()) return false;
    song_ = std::make_unique<Song>(song);
    progress_.cancel.store(false, std::memory_order_relaxed);
    progress_.framesDone.store(0, std::memory_order_relaxed);
    progress_.framesTotal.store(0, std::memory_order_relaxed);
    finished_.store(false, std::memory_order_relaxed);
    result_ = Result{};
    result_.path = path;
    path_ = path;

    wavsample::ExportOptions withMixer = options;
    // The mixer is captured by value, so the player's later changes leave this export unchanged.
    withMixer.setupEngine = [mixer](TrackerEngine& engine) {
        engine.SetMasterVolume(mixer.masterVolume);
        engine.SetStereoSeparation(mixer.stereoSeparation);
        engine.SetFilterCutoffHz(mixer.filterCutoffHz);
        engine.SetSoundMode(mixer.soundMode);
    };
    worker_ = std::thread([this, withMixer = std::move(withMixer), path] {
        std::string error;
        const bool ok = wavsample::ExportSong(*song_, withMixer, path, error, &progress_);
        result_.ok = ok;
        // Cancelled only when the flag was set and the failure is the cancellation message, not
        // some other error.
        result_.cancelled =
            !ok && progress_.cancel.load(std::memory_order_relaxed) && error == wavsample::kExportCancelledMessage;
        result_.error = std::move(error);
        finished_.store(true, std::memory_order_release);
    });
    return true;
}

float ExportJob::Fraction() const {
    const uint64_t total = progress_.framesTotal.load(std::memory_order_relaxed);
    // No total reported yet: shown as nothing done, which also avoids a division by zero.
    if (total == 0) return 0.0f;
    const uint64_t done = progress_.framesDone.load(std::memory_order_relaxed);
    return static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
}

std::optional<ExportJob::Result> ExportJob::TakeResult() {
    if (!worker_.joinable() || !Finished()) return std::nullopt;
    worker_.join();
    song_.reset();
    return std::move(result_);
}
