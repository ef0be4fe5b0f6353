/*
 * Carries out the transport commands and live controls declared in transport.h. Each play command
 * first checks Ready (a song loaded and an engine present). It then either moves JACK's transport,
 * when FollowsJackTransport holds, or changes the engine through ControlEngine and clears the
 * output's pause flag through Resume. OrderOfCurrentPattern decides where F6 and F7 start. Cue
 * feedback takes two calls: QueueStep records in state.cueTold which step the status line tells
 * of, and FollowCuedStep, called each frame, rewrites or clears that line once the engine's cue no
 * longer matches.
 */
#include "app/transport.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/edit_song.h"
#include "app/jack_transport.h"
#include "audio/audio_backend.h"

namespace {

// Lets the audio output play; says so when there is none to hear, after
// `notice` (what else the status line has to say about it).
void Resume(AppState& state, const std::string& notice = {}) {
    // With no audio output at all, nothing is said and there is no pause flag to clear; the caller
    // has already moved the engine.
    if (state.audio == nullptr) return;
    if (!state.audio->running) {
        // The notice comes first and the no-output words follow after a space, so a caller's
        // explanation is not lost when nothing can be heard.
        state.statusMessage = notice.empty() ? kNoAudioOutputMessage : notice + " " + kNoAudioOutputMessage;
    } else if (!notice.empty()) {
        state.statusMessage = notice;
    }
    // The flag is cleared whether or not the output runs; the running check only chooses the
    // message.
    state.audio->paused = false;
}

// Commands that need song data and an engine return quietly without them; later lines dereference
// state.doc.song and state.engine only after this check.
bool Ready(const AppState& state) { return state.songLoaded() && state.engine != nullptr; }

// Following JACK's transport: the transport goes to where the song begins
// row `row` of step `step` and rolls (the song plays from there as the
// transport starts); a row the song never plays is said so.
void RollTransportToRow(AppState& state, int step, int row, int pattern) {
    // A negative step means OrderOfCurrentPattern found no order step, so no lookup is made;
    // FrameOfSongRow gives nothing when the song played from its start never reaches the row.
    const std::optional<uint64_t> frame = step >= 0 ? FrameOfSongRow(state, step, row) : std::nullopt;
    if (!frame) {
        // The step's sign tells the two failures apart; `pattern` is used only for this message.
        state.statusMessage = step >= 0 ? "The song played from its start never reaches row " + std::to_string(row) +
                                              " of step " + std::to_string(step) + ": JACK's transport cannot go there."
                                        : "Pattern " + std::to_string(pattern) +
                                              " is in no step of the order list: JACK's transport cannot go there.";
        return;
    }
    // Here the frame always holds a value; TogglePlayback passes std::nullopt instead, to roll
    // without moving the transport.
    RollJackTransport(state, frame);
}

}  // namespace

// A running but paused output counts as not playing, and so does one that exists but does not run.
bool IsPlaying(const AppState& state) { return state.audio != nullptr && state.audio->running && !state.audio->paused; }

int OrderOfCurrentPattern(const AppState& state) {
    if (!state.doc.song) return -1;
    const std::vector<uint8_t>& orders = state.doc.song->orders;
    const int pattern = state.editor.currentPattern;
    // The engine's playing position wins when it plays this pattern. With orders {1,3,1}, pattern
    // 1 and the engine at order 2, the result is 2; with the engine at order 1 (pattern 3), the
    // search below gives 0.
    if (state.engine) {
        const int playing = state.engine->Snapshot().order;
        // The snapshot's order is range-checked before indexing, because it may be negative or
        // past the end of the list.
        if (playing >= 0 && static_cast<size_t>(playing) < orders.size() &&
            orders[static_cast<size_t>(playing)] == pattern)
            return playing;
    }
    // A linear search from the start, so a pattern used at several steps gives its lowest step.
    for (size_t k = 0; k < orders.size(); ++k) {
        if (orders[k] == pattern) return static_cast<int>(k);
    }
    return -1;
}

void PlaySong(AppState& state) {
    if (!Ready(state)) return;
    // Under JACK, frame 0 is the song's start; the engine is not reset here, because the song
    // follows the transport.
    if (FollowsJackTransport(state)) {
        RollJackTransport(state, 0);
        return;
    }
    // The engine is reset to the song's start before the output is unpaused, so the first frame
    // heard is the start.
    ControlEngine(state, [](TrackerEngine& engine) { engine.Reset(); });
    Resume(state);
}

void PlayPattern(AppState& state) {
    if (!Ready(state)) return;
    if (FollowsJackTransport(state)) {
        // The transport's time runs straight on: no loop, the pattern from
        // its first row where the song plays it.
        RollTransportToRow(state, OrderOfCurrentPattern(state), 0, state.editor.currentPattern);
        return;
    }
    // For a pattern the order list never plays, the engine's current order is passed instead of
    // -1.
    int order = OrderOfCurrentPattern(state);
    if (order < 0) order = state.engine->Snapshot().order;
    const int pattern = state.editor.currentPattern;
    ControlEngine(state, [&](TrackerEngine& engine) { engine.PlayPatternLoop(order, pattern, 0); });
    Resume(state);
}

void PlayFromCursor(AppState& state) {
    if (!Ready(state)) return;
    const int order = OrderOfCurrentPattern(state);
    const int pattern = state.editor.currentPattern;
    const int row = state.editor.cursorRow;
    if (FollowsJackTransport(state)) {
        RollTransportToRow(state, order, row, pattern);
        return;
    }
    // A pattern found in the order list plays on through the list from the cursor's row.
    if (order >= 0) {
        ControlEngine(state, [&](TrackerEngine& engine) { engine.PlayFrom(order, row); });
        Resume(state);
        return;
    }
    // Otherwise the pattern loops from the cursor's row at the engine's current order, and the
    // status line says why it loops.
    const int here = state.engine->Snapshot().order;
    ControlEngine(state, [&](TrackerEngine& engine) { engine.PlayPatternLoop(here, pattern, row); });
    Resume(state, "Pattern " + std::to_string(pattern) + " is in no step of the order list: it plays in a loop.");
}

// There is no Ready check: the transport is stopped first, then the output is paused and every
// voice silenced.
void StopPlayback(AppState& state) {
    if (FollowsJackTransport(state)) StopJackTransport(state);
    if (state.audio != nullptr) state.audio->paused = true;
    ControlEngine(state, [](TrackerEngine& engine) { engine.SilenceAll(); });
}

void TogglePlayback(AppState& state) {
    if (state.audio == nullptr) return;
    if (FollowsJackTransport(state)) {
        // The transport rolls or stops; rolling while the song is paused (a
        // song loaded as it rolled), the song joins it where it is.
        if (!JackTransportRolling(state)) {
            RollJackTransport(state, std::nullopt);
        } else if (state.audio->paused) {
            state.audio->paused = false;
        } else {
            // Both rolling: the transport and the song stop together.
            StopJackTransport(state);
            state.audio->paused = true;
        }
        return;
    }
    // Resume is used for unpausing so the no-output message can appear; pausing says nothing.
    if (state.audio->paused) {
        Resume(state);
    } else {
        state.audio->paused = true;
    }
}

void SetPatternLoop(AppState& state, bool on) {
    ControlEngine(state, [on](TrackerEngine& engine) { engine.SetPatternLoop(on); });
}

bool PatternLoopOn(const AppState& state) { return state.engine != nullptr && state.engine->PatternLoop(); }

int CuedStep(const AppState& state) { return state.engine != nullptr ? state.engine->CuedStep() : -1; }

void QueueStep(AppState& state, int step) {
    if (!Ready(state)) return;
    const std::vector<uint8_t>& orders = state.doc.song->orders;
    // Steps outside the order list are ignored without a message.
    if (step < 0 || static_cast<size_t>(step) >= orders.size()) return;
    const std::string name = "Step " + std::to_string(step);
    // Pressing the cued step again takes the cue back, and cueTold is reset so FollowCuedStep
    // leaves the line alone.
    if (CuedStep(state) == step) {
        ControlEngine(state, [](TrackerEngine& engine) { engine.CueStep(-1); });
        ShowNotice(state, name + " is no longer cued.");
        state.cueTold = -1;
        return;
    }
    ControlEngine(state, [step](TrackerEngine& engine) { engine.CueStep(step); });
    // For step 3 holding pattern 7 the line begins "Step 3 (pattern 7) cued", and FollowCuedStep
    // tests for the "Step 3 (" prefix.
    ShowNotice(state, name + " (pattern " + std::to_string(orders[static_cast<size_t>(step)]) +
                          ") cued: it starts when the pattern playing ends" +
                          (IsPlaying(state) ? "." : ", once the song plays."));
    state.cueTold = step;
}

void FollowCuedStep(AppState& state) {
    // There is nothing to do when no cue was told, or while the engine still has that same step
    // cued.
    if (state.cueTold < 0 || CuedStep(state) == state.cueTold) return;
    // Clearing cueTold here means each cue is followed up once, whichever branch returns below.
    const int step = std::exchange(state.cueTold, -1);
    // Only the line that tells of the cue gives way; any later message stays.
    if (state.statusMessage != state.statusNotice ||
        state.statusMessage.rfind("Step " + std::to_string(step) + " (", 0) != 0) {
        return;
    }
    // If the engine now plays the step, the cue took effect; otherwise the cue went some other
    // way, and an empty notice clears the line.
    const bool started = state.engine != nullptr && state.engine->Snapshot().order == step;
    ShowNotice(state, started ? "Step " + std::to_string(step) + " plays." : std::string());
}

void JumpToStep(AppState& state, int step) {
    if (!Ready(state)) return;
    const std::vector<uint8_t>& orders = state.doc.song->orders;
    if (step < 0 || static_cast<size_t>(step) >= orders.size()) return;
    // Unlike QueueStep, pressing the same step again does not undo anything: each press jumps to
    // the step's first row.
    ControlEngine(state, [step](TrackerEngine& engine) { engine.JumpTo(step, 0); });
    ShowNotice(state, "Step " + std::to_string(step) + " (pattern " +
                          std::to_string(orders[static_cast<size_t>(step)]) + ") plays from the next row" +
                          (IsPlaying(state) ? "." : ", once the song plays."));
}

void TogglePatternLoop(AppState& state) {
    if (!Ready(state)) return;
    // The new state is the opposite of the engine's current one; Ready has guaranteed that an
    // engine exists.
    const bool on = !PatternLoopOn(state);
    SetPatternLoop(state, on);
    ShowNotice(state, on ? "Pattern loop on: the pattern playing repeats."
                         : "Pattern loop off: the song goes on at the pattern's end.");
}

namespace {

// The channel exists in the song; says so when it does not.
bool SongHasChannel(AppState& state, int channel) {
    // Called only after Ready, because it dereferences the song. The channel is zero-based but the
    // message is one-based: channel 8 in a 4-channel song reads "there is no channel 9".
    const int channels = state.doc.song->numChannels;
    if (channel >= 0 && channel < channels) return true;
    state.statusMessage = "The song has " + std::to_string(channels) + " channels: there is no channel " +
                          std::to_string(channel + 1) + ".";
    return false;
}

}  // namespace

void ToggleChannelMute(AppState& state, int channel) {
    if (!Ready(state) || !SongHasChannel(state, channel)) return;
    bool muted = false;
    // The current state is read and the new one set in the same ControlEngine call; `muted`
    // carries the result out for the message.
    ControlEngine(state, [&](TrackerEngine& engine) {
        muted = !engine.IsChannelMuted(channel);
        engine.SetChannelMuted(channel, muted);
    });
    ShowNotice(state, "Channel " + std::to_string(channel + 1) + (muted ? " muted." : " no longer muted."));
}

void ToggleChannelSolo(AppState& state, int channel) {
    if (!Ready(state) || !SongHasChannel(state, channel)) return;
    bool solo = false;
    ControlEngine(state, [&](TrackerEngine& engine) {
        solo = !engine.IsChannelSolo(channel);
        engine.SetChannelSolo(channel, solo);
    });
    ShowNotice(state, "Channel " + std::to_string(channel + 1) + (solo ? " solo." : " no longer solo."));
}

void UnmuteAll(AppState& state) {
    if (!Ready(state)) return;
    // The loop bound is the engine's own channel count, not the song's numChannels, and both mute
    // and solo are cleared for each channel.
    ControlEngine(state, [](TrackerEngine& engine) {
        for (int c = 0; c < engine.ChannelCount(); ++c) {
            engine.SetChannelMuted(c, false);
            engine.SetChannelSolo(c, false);
        }
    });
    ShowNotice(state, "Every channel heard: no mute, no solo.");
}
