#pragma once
// Every panel and window the frame loop draws, in the order it draws them.
// Each takes the AppState and draws nothing while its show flag is clear.

#include "app/app_state.h"

// One frame of the whole interface, in the frame loop's order: dropped files,
// menu bar, status bar, program-wide keys, every panel, the file dialog and
// the "Unsaved changes" modal. True when the program is to end after this
// frame: "Exit" chosen with nothing unsaved, or "Discard" answered to the
// question that leaving with unsaved changes asks.
bool DrawWholeInterface(AppState& state);

// The user asks to leave (the window's close button, Alt+F4, "Exit"). True
// when the program may end now, as nothing is unsaved; otherwise the
// "Unsaved changes" question is asked (PendingAction::Quit) and the program goes
// on until it is answered.
bool AskToQuit(AppState& state);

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
// The "Unsaved changes" modal; opened whenever an action is pending.
// True when "Discard" was answered to a request to quit.
bool DrawUnsavedChangesDialog(AppState& state);

// Pattern editor keyboard handling (called by DrawPatternEditor while the
// grid has focus).
void HandlePatternEditorInput(AppState& state);

// Applies a colour theme: the library's dark colours with the theme's changes.
void ApplyColorTheme(ColorTheme theme);
