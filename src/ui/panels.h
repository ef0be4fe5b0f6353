#pragma once
// Every panel and window the frame loop draws, in the order it draws them.
// Each takes the AppState, and those that keep state of their own or are
// placed by the arrangement also the UiState; each draws nothing while its
// show flag is clear.

#include <functional>

#include "app/app_state.h"
#include "ui/ui_state.h"

// One frame of the whole interface, in the frame loop's order: dropped files,
// menu bar, status bar, program-wide keys, every panel, the file dialog, the
// "Unsaved changes" and "Restore unsaved work" modals. True when the program is to end after this
// frame: "Exit" chosen with nothing unsaved, or "Don't save" answered to the
// question that leaving with unsaved changes asks.
bool DrawWholeInterface(AppState& state, UiState& ui);

// Puts the keys of the layout chosen (state.prefs.keyLayout) and the key
// file in force when they are not yet (at start, and when the layout
// setting changes); the key file's problems go to the status line.
void KeepKeyBindings(AppState& state, KeySource& keys);

// The user asks to leave (the window's close button, Alt+F4, "Exit"). True
// when the program may end now, as nothing is unsaved; otherwise the
// "Unsaved changes" question is asked (PendingAction::Quit) and the program goes
// on until it is answered.
bool AskToQuit(AppState& state);

// Menu bar; true in the frame in which "Exit" is chosen. Also handles the
// Ctrl+N / Ctrl+O / Ctrl+S / Ctrl+Shift+S shortcuts and the UI scale keys (ui_scale.h).
bool DrawMenuBar(AppState& state, UiState& ui);

// File > "Save module": to the song's file; a song without one asks for a
// name first. File > "Save module as...": always asks. `afterSave` runs once
// the song is saved (not after a failed or cancelled save).
void SaveModule(AppState& state, std::function<void()> afterSave = {});
// File > "Load sample...": asks for a sound file, then for the import
// choices, and loads it into the current instrument.
void RequestLoadSample(AppState& state, UiState& ui);
void SaveModuleAs(AppState& state, std::function<void()> afterSave = {});
void DrawStatusBar(AppState& state, UiState& ui);
// F1 / F2 octave, F5 to F8 and Space play and stop, Ctrl+F follows the song
// or not, Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo: wherever the keyboard
// is, but in a text field and under a dialog.
void HandleGlobalKeys(AppState& state);
// Playing live: cue or jump to the order list's step, the pattern loop,
// unmute all and mute channels 1-8, wherever the keyboard is (but in a text
// field and under a dialog); mute and solo the cursor's channel while the
// pattern editor has the keyboard.
void HandleLiveKeys(AppState& state, UiState& ui);

void DrawSongInfo(AppState& state, UiState& ui);
void DrawPatternEditor(AppState& state, UiState& ui);
void DrawOrderList(AppState& state, UiState& ui);
void DrawSampleEditor(AppState& state, UiState& ui);
void DrawTransposePanel(AppState& state, UiState& ui);
// The upper area's regions (upper_area.cpp).
void DrawInstrumentList(AppState& state, UiState& ui);
void DrawScopes(AppState& state, UiState& ui);
void DrawAboutWindow(AppState& state);
void DrawEffectsLegendWindow(AppState& state);
void DrawKeysWindow(AppState& state);
void DrawSettingsWindow(AppState& state);
// The Settings window's MIDI input part (midi_settings.cpp).
void DrawMidiSettings(AppState& state);
// The Settings window's audio output part (audio_settings.cpp).
void DrawAudioSettings(AppState& state);
// The "Unsaved changes" modal; opened whenever an action is pending.
// True when "Don't save" was answered to a request to quit.
bool DrawUnsavedChangesDialog(AppState& state);

// The "Restore unsaved work" modal; opened while ui.recovery offers songs
// left behind.
void DrawRecoveryDialog(AppState& state, UiState& ui);

// Pattern editor keyboard handling (called by DrawPatternEditor while the
// grid has focus), with the piano keys of `ui`.
void HandlePatternEditorInput(AppState& state, UiState& ui);

// Applies a colour theme: the library's dark colours with the theme's changes.
void ApplyColorTheme(ColorTheme theme);
