#include "platform/x11_guard.h"

#include <unistd.h>
#include <atomic>
#include <cstdio>

#include <SDL.h>
#include <SDL_syswm.h>

namespace platform {
namespace {

#if defined(SDL_VIDEO_DRIVER_X11)

Window g_window = 0;
DisplayLostHandler g_onLost = nullptr;
XErrorHandler g_previousErrorHandler = nullptr;
std::atomic<bool> g_windowGone{false};
bool g_lostCalled = false;

void CallLostHandler(const char* what) {
    if (g_lostCalled || g_onLost == nullptr) return;
    g_lostCalled = true;
    g_onLost(what);
}

int OnXError(Display* display, XErrorEvent* error) {
    // A window (or what is drawn into it) that no longer exists: requests
    // about it that were already on their way fail harmlessly.
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        if (error->resourceid == g_window) g_windowGone = true;
        return 0;
    }
    // Anything else ends the program as Xlib does it (through the handler
    // that was there before); the work is kept first.
    CallLostHandler("an X server error ends the program");
    if (g_previousErrorHandler != nullptr) return g_previousErrorHandler(display, error);
    return 0;
}

// The X display and window of an SDL window shown through X11.
bool X11Handles(SDL_Window* window, Display*& display, Window& xwindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    display = info.info.x11.display;
    xwindow = info.info.x11.window;
    return true;
}

int OnXIoError(Display* /*display*/) {
    CallLostHandler("the connection to the X server was lost");
    // Xlib cannot go on after this; ending here skips its own message and
    // the exit handlers that would talk to the server again.
    _exit(kDisplayLostExitStatus);
}

#endif

}  // namespace

void InstallX11Guard(SDL_Window* window, DisplayLostHandler onLost) {
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = nullptr;
    Window xwindow = 0;
    if (!X11Handles(window, display, xwindow)) return;
    g_window = xwindow;
    g_onLost = onLost;
    const XErrorHandler before = XSetErrorHandler(OnXError);
    if (before != OnXError) g_previousErrorHandler = before;
    XSetIOErrorHandler(OnXIoError);
    // The main window's destruction comes as an X event SDL does not report.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#else
    (void)window;
    (void)onLost;
#endif
}

void NoteX11Event(const SDL_Event& event) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr) return;
    const SDL_SysWMmsg& msg = *event.syswm.msg;
    if (msg.subsystem != SDL_SYSWM_X11) return;
    const XEvent& x = msg.msg.x11.event;
    if (x.type == DestroyNotify && x.xdestroywindow.window == g_window && g_window != 0) g_windowGone = true;
#else
    (void)event;
#endif
}

bool X11WindowPosition(SDL_Window* window, int& x, int& y) {
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = nullptr;
    Window xwindow = 0;
    if (!X11Handles(window, display, xwindow)) return false;
    Window child = 0;
    return XTranslateCoordinates(display, xwindow, DefaultRootWindow(display), 0, 0, &x, &y, &child) != 0;
#else
    (void)window;
    (void)x;
    (void)y;
    return false;
#endif
}

bool X11MoveWindow(SDL_Window* window, int x, int y) {
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = nullptr;
    Window xwindow = 0;
    if (!X11Handles(window, display, xwindow)) return false;
    XMoveWindow(display, xwindow, x, y);
    XFlush(display);
    return true;
#else
    (void)window;
    (void)x;
    (void)y;
    return false;
#endif
}

bool X11WindowGone() {
#if defined(SDL_VIDEO_DRIVER_X11)
    return g_windowGone.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

}  // namespace platform
