#pragma once
// JACK's transport, as Settings > Audio "JACK transport" chooses it (off,
// follow or lead), on the main thread's side.
//
// Following it, the song's own timing is JACK's: frame 0 of the transport is
// the start of the song (order step 0, row 0), and the transport's frame is
// where a render from that start stands (at the output's rate). While the
// transport rolls the JACK output's process callback plays the song from
// there (OutputSink::FollowTransport: within the period it starts in, and a
// locate while it rolls moves the song at once); stopped, Orvane is stopped.
// Orvane's own play keys move the transport instead of the song alone, so
// everything that follows the transport moves together (transport.h).
// Leading, Orvane follows it too and is its timebase master: bar, beat, tick
// and BPM from the song's speed, tempo and the pattern editor's row
// highlights (song_timeline.h).
//
// The frame loop keeps the song's timeline (SongTimeline) for the engine
// while the transport is followed: made again when the song, the rate, the
// voices' stepping or the highlights change, so that the callback finds any
// frame's place in one period. It is made a slice at a time (a song of 32
// busy channels takes some 30 ms), so the window goes on while it is; the
// callback meanwhile places the song by the timeline it has.

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_state.h"

// The transport is followed now: chosen (follow or lead), and the output
// plays through JACK.
bool FollowsJackTransport(const AppState& state);
// Why the chosen setting does not apply now; empty when it does or is off.
std::string JackTransportNote(const AppState& state);
// The setting as chosen, told to the output (at once for the callback, the
// timebase on the output's thread).
void ApplyJackTransport(AppState& state);

// The frame loop, each time it wakes: the song's timeline, made again when
// it no longer fits the song (dropped while nothing follows the transport),
// walking for at most about `sliceSeconds`; true while a timeline is still
// under way (the loop comes back soon).
inline constexpr double kTimelineSliceSeconds = 0.004;
bool KeepJackTransport(AppState& state, double sliceSeconds = kTimelineSliceSeconds);

// The frame of the song's own timing at which the song first begins row
// `row` of order step `step` (or, when it never begins that row, the first
// row after it in that step); none when it never plays that step. Makes the
// timeline first when it does not fit the song.
std::optional<uint64_t> FrameOfSongRow(AppState& state, int step, int row);

// The transport's moves, made by the JACK output's next period: to `frame`
// (none: where it is) and rolling; stopped.
void RollJackTransport(AppState& state, std::optional<uint64_t> frame);
void StopJackTransport(AppState& state);
// The transport rolls, as the output's last period saw it.
bool JackTransportRolling(const AppState& state);
