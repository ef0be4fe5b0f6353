#pragma once
// Every panel and window the frame loop draws, in the order it draws them.
// Each takes the AppState and draws nothing while its show flag is clear.

#include "app/app_state.h"

// One frame of the whole interface, in the frame loop's order: dropped files,
// menu bar, status bar, program-wide keys, every panel, the file dialog and
// the "Unsaved changes" modal. True in the frame in which "Exit" is chosen.
bool DrawWholeInterface(AppState& state);

// Menu bar; true in the frame in which "Exit" is chosen. Also handles the
// Ctrl+N / Ctrl+O / Ctrl+S shortcuts.
bool DrawMenuBar(AppState& state);
void DrawStatusBar(AppState& state);
// F1 / F2 octave and Space play/pause.
void HandleGlobalKeys(AppState& state);

void DrawSongInfo(AppState& state);
void DrawPatternEditor(AppState& state);
void DrawOrderList(AppState& state);
void DrawSampleEditor(AppState& state);
void DrawTransposePanel(AppState& state);
void DrawPlaybackPanel(AppState& state);
void DrawAboutWindow(AppState& state);
void DrawEffectsLegendWindow(AppState& state);
void DrawSettingsWindow(AppState& state);
// The "Unsaved changes" modal; opened whenever pendingAction is non-zero.
void DrawUnsavedChangesDialog(AppState& state);

// Pattern editor keyboard handling (called by DrawPatternEditor while the
// grid has focus).
void HandlePatternEditorInput(AppState& state);

// Applies a colour theme (0 "Dark", 1 "Classic Blue", 2 "High Contrast").
void ApplyColorTheme(int theme);
