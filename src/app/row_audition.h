#pragma once
// "Play the row": a row of a pattern heard as it sounds when the song gets
// there, every channel at once, while the song stands where it is. The row
// is rendered through an engine of its own (bounce), its notes ringing on
// for a while, into a sample that the preview voice plays at its own pitch.

#include <optional>

#include "app/app_state.h"

// How long a row's notes are heard.
inline constexpr double kRowAuditionSeconds = 1.5;

// A row rendered, and the note that plays it at its own pitch.
struct RowAudition {
    Sample sample;
    int note = 0;
};

// The instrument a cell's note plays with: its own number, else the one last
// named above it in its channel, else `fallback`.
int InstrumentOfCell(const Pattern& pattern, int row, int channel, int fallback);

// Renders row `row` of pattern `pattern` as the player would play it (its
// mixer settings, muted and soloed channels; the speed and tempo the engine
// has now), a note without an instrument number with InstrumentOfCell's (the
// current instrument as the fallback), at the rate of the note nearest the
// engine's output rate. Position jumps and breaks are left out, so the notes
// ring. Nothing when the row holds no note that sounds.
std::optional<RowAudition> RenderRowAudition(const AppState& state, int pattern, int row);
