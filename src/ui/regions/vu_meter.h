#pragma once

// Level meters: a level rises at once and falls by kMeterDecay per frame.
inline constexpr float kMeterDecay = 0.85f;

// One frame of a meter's smoothing: `smoothed` follows `level` (clamped to
// 0..1) up at once and decays towards it. For meters that are not drawn.
void DecayMeter(float level, float& smoothed);

// A horizontal level meter at the cursor, smoothed as DecayMeter does (kept
// in `smoothed`). Advances the layout by width x height.
// `limiting` marks the master meter while the limiter holds the output down.
void DrawVuMeter(float level, float& smoothed, float width, float height, bool limiting = false);
