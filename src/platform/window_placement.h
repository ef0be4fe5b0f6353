#pragma once
// Where the main window goes on a display: plain arithmetic on rectangles in
// screen pixels, no window system, so tests run it as it is.

#include <algorithm>

namespace platform {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The size the window asks for where the display has room for it.
inline constexpr int kPreferredWindowWidth = 1600;
inline constexpr int kPreferredWindowHeight = 950;
// The most of the display's usable area a first window takes, in percent.
inline constexpr int kFirstWindowPercent = 90;
// A window never gets smaller than this (or the usable area, when smaller).
inline constexpr int kMinWindowWidth = 480;
inline constexpr int kMinWindowHeight = 320;

// The first window: the preferred size, no more than 90 % of the usable
// area (what the desktop's panels and docks leave), centred on it.
inline ScreenRect FirstWindowRect(const ScreenRect& usable) {
    ScreenRect r;
    r.width = std::min(kPreferredWindowWidth, usable.width * kFirstWindowPercent / 100);
    r.height = std::min(kPreferredWindowHeight, usable.height * kFirstWindowPercent / 100);
    r.x = usable.x + (usable.width - r.width) / 2;
    r.y = usable.y + (usable.height - r.height) / 2;
    return r;
}

// The frame a window manager draws around a window (title bar, borders), in
// pixels on each side.
struct FrameBorders {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

// Where the inside of a framed window may go so that the whole window, frame
// included, lies on `usable`.
inline ScreenRect InsideFrame(const ScreenRect& usable, const FrameBorders& frame) {
    return ScreenRect{usable.x + frame.left, usable.y + frame.top, usable.width - frame.left - frame.right,
                      usable.height - frame.top - frame.bottom};
}

// Window managers differ in what a position asked for means (the frame's
// corner or the inside's): the request is measured by where the inside
// landed, and the next request moves it by what was missing.
inline ScreenRect CorrectedRequest(const ScreenRect& requested, const ScreenRect& landed, const ScreenRect& wanted) {
    return ScreenRect{requested.x + wanted.x - landed.x, requested.y + wanted.y - landed.y, wanted.width,
                      wanted.height};
}

// A window put back where it was: no larger than the usable area, no
// smaller than the smallest window, and moved the least that puts it whole
// on the usable area.
inline ScreenRect ClampWindowRect(const ScreenRect& wanted, const ScreenRect& usable) {
    ScreenRect r;
    r.width = std::min(std::max(wanted.width, std::min(kMinWindowWidth, usable.width)), usable.width);
    r.height = std::min(std::max(wanted.height, std::min(kMinWindowHeight, usable.height)), usable.height);
    r.x = std::clamp(wanted.x, usable.x, usable.x + usable.width - r.width);
    r.y = std::clamp(wanted.y, usable.y, usable.y + usable.height - r.height);
    return r;
}

}  // namespace platform
