#include "app/jack_transport.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "app/edit_song.h"
#include "audio/audio_backend.h"
#include "engine/song_timeline.h"

namespace {

// How far the timeline walks the song at most: an hour. Past it (and past
// the song's end) a placement walks from the timeline's last state, over as
// many periods as it takes.
constexpr uint64_t kTimelineSeconds = 3600;
// The ticks walked between two looks at the clock.
constexpr int kTicksBetweenLooks = 64;

MusicalGrid GridOf(const AppState& state) {
    return MusicalGrid::FromHighlights(state.view.rowHighlight, state.view.rowHighlightStrong);
}

// The timeline is of the song as it is now and fits the engine.
bool Fits(const SongTimeline& timeline, const AppState& state) {
    const TrackerEngine& engine = *state.engine;
    return timeline.tag == state.doc.revision && timeline.SampleRate() == engine.SampleRate() &&
           timeline.ChannelCount() == static_cast<size_t>(engine.ChannelCount()) &&
           timeline.AmigaSteps() == IsAmigaMode(engine.Mode()) && timeline.Grid() == GridOf(state);
}

// The engine's timeline swapped for `timeline` under the song lock; the
// one it had is freed after.
void SwapIntoEngine(AppState& state, std::unique_ptr<SongTimeline> timeline) {
    ControlEngine(state, [&](TrackerEngine& engine) { engine.SwapTimeline(timeline); });
}

// The timeline under way, begun afresh when it is not of the song as it is.
SongTimeline& UnderWay(AppState& state) {
    std::unique_ptr<SongTimeline>& making = state.timelineUnderWay;
    if (!making || !Fits(*making, state)) {
        const int rate = state.engine->SampleRate();
        making = SongTimeline::Begin(*state.doc.song, rate, IsAmigaMode(state.engine->Mode()), GridOf(state),
                                     kTimelineSeconds * static_cast<uint64_t>(rate));
        making->tag = state.doc.revision;
    }
    return *making;
}

// The engine's timeline when it fits; else the one under way, completed now.
const SongTimeline* FittingTimeline(AppState& state) {
    if (!state.engine || !state.doc.song) return nullptr;
    const SongTimeline* kept = state.engine->Timeline();
    if (kept != nullptr && Fits(*kept, state)) return kept;
    UnderWay(state).Walk(-1);
    SwapIntoEngine(state, std::move(state.timelineUnderWay));
    return state.engine->Timeline();
}

}  // namespace

bool FollowsJackTransport(const AppState& state) {
    const AudioBackend* audio = state.audio;
    return audio != nullptr && state.prefs.jackTransport != JackTransportMode::kOff && audio->running &&
           audio->ActiveSystem() == AudioSystem::kJack;
}

std::string JackTransportNote(const AppState& state) {
    const AudioBackend* audio = state.audio;
    if (audio == nullptr || state.prefs.jackTransport == JackTransportMode::kOff || FollowsJackTransport(state)) {
        return {};
    }
    const std::string now = audio->running ? std::string(AudioSystemLabel(audio->ActiveSystem())) : "no output";
    return "JACK transport works only with the JACK output (now: " + now + ").";
}

void ApplyJackTransport(AppState& state) {
    if (state.audio != nullptr) state.audio->SetJackTransport(state.prefs.jackTransport);
}

bool KeepJackTransport(AppState& state, double sliceSeconds) {
    if (!state.engine || !state.doc.song || !FollowsJackTransport(state)) {
        // Nothing reads it: its memory goes.
        state.timelineUnderWay.reset();
        if (state.engine && state.engine->Timeline() != nullptr) SwapIntoEngine(state, nullptr);
        return false;
    }
    const SongTimeline* kept = state.engine->Timeline();
    if (kept != nullptr && Fits(*kept, state)) {
        state.timelineUnderWay.reset();
        return false;
    }
    // Until the new one is complete the callback places the song by the
    // one it has (of the song as it was a moment ago).
    SongTimeline& making = UnderWay(state);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(sliceSeconds);
    while (!making.Walk(kTicksBetweenLooks)) {
        if (std::chrono::steady_clock::now() >= end) return true;
    }
    SwapIntoEngine(state, std::move(state.timelineUnderWay));
    return false;
}

std::optional<uint64_t> FrameOfSongRow(AppState& state, int step, int row) {
    const SongTimeline* timeline = FittingTimeline(state);
    if (timeline == nullptr) return std::nullopt;
    if (const std::optional<uint64_t> frame = timeline->FrameOfRow(step, row)) return frame;
    // A row the song never begins (a break skips it): the first one after
    // it in that step.
    std::optional<uint64_t> best;
    int bestRow = 0;
    for (const SongTimeline::RowStart& r : timeline->Rows()) {
        if (r.order != step || r.row < row) continue;
        if (!best || r.row < bestRow) {
            best = r.frame;
            bestRow = r.row;
        }
    }
    return best;
}

void RollJackTransport(AppState& state, std::optional<uint64_t> frame) {
    if (state.audio == nullptr) return;
    if (!frame) {
        state.audio->RequestTransport(OutputSink::TransportRequest::kStart);
        return;
    }
    // JACK counts frames in 32 bits (a day at 48 kHz).
    const auto at = static_cast<uint32_t>(std::min<uint64_t>(*frame, UINT32_MAX));
    state.audio->RequestTransport(OutputSink::TransportRequest::kLocateAndStart, at);
}

void StopJackTransport(AppState& state) {
    if (state.audio != nullptr) state.audio->RequestTransport(OutputSink::TransportRequest::kStop);
}

bool JackTransportRolling(const AppState& state) {
    return state.audio != nullptr && FollowsJackTransport(state) && state.audio->TransportRolling();
}
