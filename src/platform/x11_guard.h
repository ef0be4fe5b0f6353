#pragma once
// Keeps the program alive, and the work safe, when the X display or the main
// window goes away under it.
//
// Xlib ends a program on any error by default, and on a lost connection
// always. With the guard installed, an error about a window that no longer
// exists is noted and ignored (the main window destroyed by another client is
// then reported by `X11WindowGone`); a lost connection calls the handler
// given, which keeps the work, and then ends the program with
// `kDisplayLostExitStatus`. Any other X error calls the handler as well
// before Xlib's own handling ends the program.

struct SDL_Window;
union SDL_Event;

namespace platform {

// The status the program ends with when the display goes away under it.
inline constexpr int kDisplayLostExitStatus = 3;

// Run on the main thread when the display is lost, just before the program
// ends: no X call may be made from it. `what` says what happened.
using DisplayLostHandler = void (*)(const char* what);

// Installs the guard for the display of `window` (nothing on a display that
// is not X11). Safe to call again after SDL has replaced the handlers.
void InstallX11Guard(SDL_Window* window, DisplayLostHandler onLost);

// Takes in a window-system event SDL passes on (SDL_SYSWMEVENT): the main
// window's destruction is noted.
void NoteX11Event(const SDL_Event& event);

// True once the main window was destroyed by another client (or an error
// said it no longer exists).
bool X11WindowGone();

// Where the inside of `window` is on the screen, as the X server has it
// (SDL's own idea of it lags behind a move it asked for). False on a display
// that is not X11.
bool X11WindowPosition(SDL_Window* window, int& x, int& y);

// Asks the X server (and so the window manager) to move `window` to x, y,
// past SDL, which drops a move to where it believes the window already is.
// False on a display that is not X11.
bool X11MoveWindow(SDL_Window* window, int x, int y);

}  // namespace platform
