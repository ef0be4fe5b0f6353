#pragma once
// The scale of the whole interface: the steps Ctrl+= and Ctrl+- go
// through, the keys, and the Settings window's line for it. The frame loop
// draws at AppState's view.UiScale() (the user's choice, else the display's).

#include "app/app_state.h"

// The next step up or down from `scale` (50 % to 400 %); the same scale at
// either end.
float LargerUiScale(float scale);
float SmallerUiScale(float scale);

// Ctrl+= (or Ctrl++) larger, Ctrl+- smaller, Ctrl+0 back to the display's
// scale; also on the keypad. The keys are taken from every panel for as long
// as they are held, so the pattern editor does not read them too.
void HandleUiScaleKeys(AppState& state);

// "UI scale" in the Settings window: the scale, smaller, larger and the
// display's scale.
void DrawUiScaleSetting(AppState& state);
