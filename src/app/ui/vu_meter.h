#pragma once

// A horizontal level meter at the cursor: instant rise, decay by 0.85 per
// drawn frame (kept in `smoothed`). Advances the layout by width x height.
void DrawVuMeter(float level, float& smoothed, float width, float height);
