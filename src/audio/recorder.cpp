/*
 * Holds one recording: Begin sizes a buffer once, Push on the capture thread copies frames into it
 * and raises the peak, and Take closes the recorder and moves the trimmed buffer out. Frame counts
 * are published with release stores, so any frame counted is already copied.
 */
#include "audio/recorder.h"

#include <algorithm>
#include <cmath>
#include <thread>

void Recorder::Begin(int channels, double rate, const soundimport::ImportChoices& choices) {
    channels_ = std::max(channels, 1);
    rate_ = rate;
    // The frames that resample to the longest sample.
    const double target = soundimport::TargetRate(choices.at);
    // Two frames short of kMaxSampleFrames, scaled from the sample's rate to the input rate: an
    // input at twice the target rate gets twice that room.
    capacity_ = static_cast<uint64_t>(std::floor(static_cast<double>(kMaxSampleFrames - 2) * rate / target));
    values_.assign(static_cast<size_t>(capacity_) * static_cast<size_t>(channels_), 0.0f);
    frames_.store(0, std::memory_order_release);
    peak_.store(0.0f, std::memory_order_relaxed);
    open_.store(true);
}

void Recorder::Push(const float* interleaved, uint32_t frames) {
    // Marked before open_ is read, so Close either waits for this push or the push sees the
    // recorder closed.
    pushing_.store(true);
    if (!open_.load()) {
        pushing_.store(false, std::memory_order_release);
        return;
    }
    PushOpen(interleaved, frames);
    pushing_.store(false, std::memory_order_release);
}

void Recorder::Close() {
    open_.store(false);
    while (pushing_.load()) std::this_thread::yield();
}

void Recorder::PushOpen(const float* interleaved, uint32_t frames) {
    const uint64_t at = frames_.load(std::memory_order_relaxed);
    // Clamped to the room left: with capacity 100 and 95 frames held, a push of 10 copies 5.
    const uint64_t n = std::min<uint64_t>(frames, capacity_ - std::min(at, capacity_));
    const auto channels = static_cast<size_t>(channels_);
    float peak = 0.0f;
    // The peak counts dropped frames too.
    for (size_t i = 0; i < static_cast<size_t>(frames) * channels; ++i)
        peak = std::max(peak, std::fabs(interleaved[i]));
    std::copy(interleaved, interleaved + n * channels, values_.begin() + static_cast<std::ptrdiff_t>(at * channels));
    frames_.store(at + n, std::memory_order_release);
    float previous = peak_.load(std::memory_order_relaxed);
    // Keeps the larger value without a lock.
    while (peak > previous && !peak_.compare_exchange_weak(previous, peak, std::memory_order_relaxed)) {}
}

DecodedSound Recorder::Take() {
    Close();
    DecodedSound sound;
    sound.channels = channels_;
    sound.rate = rate_;
    values_.resize(static_cast<size_t>(Frames()) * static_cast<size_t>(channels_));
    sound.values = std::move(values_);
    values_ = {};
    capacity_ = 0;
    frames_.store(0, std::memory_order_release);
    return sound;
}

std::optional<Sample> SampleFromRecording(const DecodedSound& take, const soundimport::ImportChoices& choices,
                                          std::string& error) {
    if (take.Frames() == 0) {
        error = "Nothing was recorded";
        return std::nullopt;
    }
    return soundimport::SampleFromSound(take, choices, "Recording", "recording", error);
}
