#pragma once
// The main window on SDL2 with an OpenGL 3 context, and the Dear ImGui SDL2
// and OpenGL3 backends that draw into it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/draw_damage.h"
#include "platform/piano_input.h"
#include "platform/window_placement.h"

struct SDL_Window;

namespace platform {

struct MainWindow {
    SDL_Window* window = nullptr;
    void* glContext = nullptr;
    float dpiScale = 1.0f;        // display DPI / 96
    float uiScale = 1.0f;         // the scale the interface is drawn at
    int refreshRate = 60;         // of the window's display, for pacing without vertical sync
    uint64_t lastFrameStart = 0;  // performance counter when the last frame began

    // What changes from frame to frame. On a software renderer the back
    // buffer is never swapped: it keeps the picture, only its changed parts
    // are drawn and copied to the window (`partialPresent`). Elsewhere
    // frames that change anything are drawn whole and swapped.
    DrawDamage damage;
    bool partialPresent = false;
    bool presentPending = true;  // the window must be shown the picture again (it was uncovered)
    std::string title;           // the title last set
    int drawnWidth = 0;          // the drawable's size at the last present
    int drawnHeight = 0;
    // Where the window is when neither maximized nor full screen (kept while
    // it is, so a maximized window comes back to its own size).
    ScreenRect normalRect;
};

// The window's place kept between runs: its size and position when not
// maximized, and whether it is maximized.
struct WindowPlacement {
    ScreenRect rect;
    bool maximized = false;
    bool known = false;  // false: the first start, no place kept
};

// SDL video, the window "Orvane" (resizable, with the program's icon), its
// OpenGL context with vertical sync, and the display's scale. The window
// goes where `kept` says, clamped to the usable area of the display it was
// on (or the first), maximized again if it was; without a kept place it
// fits the first display (FirstWindowRect). On failure everything created
// is released and `error` says what failed.
bool CreateMainWindow(MainWindow& out, const WindowPlacement& kept, std::string& error);
// The window's place now, to keep for the next run.
WindowPlacement CurrentPlacement(const MainWindow& window);

void DestroyMainWindow(MainWindow& window);

// The Dear ImGui context (no settings file, dark style, the embedded font at
// 16 x scale pixels, style sizes scaled, at the display's scale) and both
// backends.
bool InitUserInterface(MainWindow& window, std::string& error);
void ShutdownUserInterface();

// Draws the interface at another scale from the next frame on: the font is
// made anew from the embedded font at 16 x scale pixels (and its texture
// with it), the style's sizes are those of the unscaled style times the
// scale (its colours stay), and the next frame is drawn whole. Between
// frames only.
void SetUiScale(MainWindow& window, float scale);

enum class PumpResult {
    Continue,
    CloseRequested,  // the user closed the window (close button, Alt+F4)
    Quit,            // the program was told to end (a termination signal)
    WindowGone,      // another program destroyed the window: nothing can be shown any more
};

// Waits until an event is pending, for at most `seconds` (a negative value:
// for as long as it takes). True when one is.
bool WaitForEvents(double seconds);

// Dispatches the pending events without waiting: all of them, except that a
// key pressed ends the frame's share (the rest follow in the next frame). Dropped files go to `droppedFiles` as UTF-8
// paths; the piano keys that went down or up, by their position on the keyboard, to `pianoKeys` (its list of events
// starts afresh; a window that loses the keyboard lets every held key go).
PumpResult PumpEvents(MainWindow& window, std::vector<std::string>& droppedFiles, piano::KeyInput& pianoKeys);

// Sets the window's title (UTF-8), only when it differs from the last one.
void SetWindowTitle(MainWindow& window, const std::string& title);

// True while the window is minimised or hidden: nothing is drawn then, and
// this waits for an event (a quarter of a second at most) so the loop does
// not spin.
bool WaitWhileHidden(MainWindow& window);

// Keeps frames drawn one after the other to the display's rate: waits out
// the rest of a refresh period since the last frame began, where vertical
// sync has not already done so.
void PaceFrame(MainWindow& window);

// Starts a user-interface frame: both backends, then Dear ImGui.
void BeginFrame();

// Renders the finished Dear ImGui frame over the clear colour, where it
// differs from the last one, and presents it with vertical sync. False when
// the picture is the same as before and nothing was presented.
bool PresentFrame(MainWindow& window, float red, float green, float blue);

}  // namespace platform
