// Where the main window goes: a first window fits the usable area of small
// and large displays, and a kept place is put back whole on the display.

#include <gtest/gtest.h>

#include "platform/window_placement.h"

namespace {

using platform::ClampWindowRect;
using platform::CorrectedRequest;
using platform::FirstWindowRect;
using platform::FrameBorders;
using platform::InsideFrame;
using platform::ScreenRect;

ScreenRect Framed(const ScreenRect& inside, const FrameBorders& f) {
    return ScreenRect{inside.x - f.left, inside.y - f.top, inside.width + f.left + f.right,
                      inside.height + f.top + f.bottom};
}

bool Inside(const ScreenRect& r, const ScreenRect& area) {
    return r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width &&
           r.y + r.height <= area.y + area.height;
}

TEST(WindowPlacement, FirstWindowFitsTheUsableAreaCentred) {
    struct Case {
        ScreenRect usable;
        int width, height;
    };
    const Case cases[] = {
        {{0, 0, 1024, 600}, 921, 540},       // a netbook: 90 %
        {{0, 0, 1280, 720}, 1152, 648},      //
        {{0, 28, 1366, 740}, 1229, 666},     // a panel at the top
        {{0, 0, 1920, 1080}, 1600, 950},     // room for the preferred size
        {{1920, 0, 2560, 1400}, 1600, 950},  // a second display to the right
    };
    for (const Case& c : cases) {
        const ScreenRect r = FirstWindowRect(c.usable);
        EXPECT_EQ(r.width, c.width) << c.usable.width;
        EXPECT_EQ(r.height, c.height) << c.usable.height;
        EXPECT_TRUE(Inside(r, c.usable)) << c.usable.width;
        // Centred: the same margin on both sides (to a pixel).
        const int left = r.x - c.usable.x;
        const int right = c.usable.x + c.usable.width - r.x - r.width;
        const int top = r.y - c.usable.y;
        const int bottom = c.usable.y + c.usable.height - r.y - r.height;
        EXPECT_LE(std::abs(left - right), 1);
        EXPECT_LE(std::abs(top - bottom), 1);
    }
}

TEST(WindowPlacement, KeptPlaceIsClampedToTheDisplay) {
    const ScreenRect usable{0, 0, 1280, 720};
    struct Case {
        const char* what;
        ScreenRect kept, expected;
    };
    const Case cases[] = {
        {"fits: as it was", {100, 50, 800, 600}, {100, 50, 800, 600}},
        {"larger than the display (kept on a larger one)", {0, 0, 1920, 1080}, {0, 0, 1280, 720}},
        {"partly off the right and bottom", {900, 500, 800, 400}, {480, 320, 800, 400}},
        {"off to the left and above", {-3000, -200, 640, 480}, {0, 0, 640, 480}},
        {"too small to use", {10, 10, 20, 10}, {10, 10, 480, 320}},
    };
    for (const Case& c : cases) {
        const ScreenRect r = ClampWindowRect(c.kept, usable);
        EXPECT_EQ(r.x, c.expected.x) << c.what;
        EXPECT_EQ(r.y, c.expected.y) << c.what;
        EXPECT_EQ(r.width, c.expected.width) << c.what;
        EXPECT_EQ(r.height, c.expected.height) << c.what;
    }
    // A display smaller than the smallest window: the display.
    const ScreenRect tiny{0, 0, 400, 300};
    const ScreenRect r = ClampWindowRect(ScreenRect{0, 0, 100, 100}, tiny);
    EXPECT_EQ(r.width, 400);
    EXPECT_EQ(r.height, 300);
}

// The whole window, frame and title bar included, lies on the usable area
// on a first start and when a kept place comes back, whatever the screen.
TEST(WindowPlacement, FrameAndTitleBarStayOnTheUsableArea) {
    const FrameBorders openbox{20, 1, 5, 1};
    const FrameBorders thick{32, 8, 8, 8};
    struct Case {
        const char* what;
        ScreenRect usable;
        FrameBorders frame;
        bool kept;
        ScreenRect keptInside;
    };
    const Case cases[] = {
        {"first start, 1280x720", {0, 0, 1280, 720}, openbox, false, {}},
        {"first start, 1024x600", {0, 0, 1024, 600}, openbox, false, {}},
        {"first start, thick frame under a top panel", {0, 28, 1366, 740}, thick, false, {}},
        {"kept at the top left corner", {0, 0, 1280, 720}, openbox, true, {0, 0, 800, 600}},
        {"kept as large as the screen", {0, 0, 1024, 600}, openbox, true, {0, 0, 1024, 600}},
        {"kept off the bottom right (a smaller screen now)", {0, 0, 1024, 600}, thick, true, {980, 620, 900, 500}},
    };
    for (const Case& c : cases) {
        const ScreenRect inside = InsideFrame(c.usable, c.frame);
        const ScreenRect r = c.kept ? ClampWindowRect(c.keptInside, inside) : FirstWindowRect(inside);
        EXPECT_TRUE(Inside(Framed(r, c.frame), c.usable)) << c.what;
    }
    // A kept place that fits, frame and all, comes back exactly as it was.
    const ScreenRect fits{65, 55, 1150, 625};
    const ScreenRect back = ClampWindowRect(fits, InsideFrame({0, 0, 1280, 720}, openbox));
    EXPECT_EQ(back.x, fits.x);
    EXPECT_EQ(back.y, fits.y);
    EXPECT_EQ(back.width, fits.width);
    EXPECT_EQ(back.height, fits.height);
}

// Where a window lands for a position asked for depends on the window
// manager (the frame's corner or the inside's); one correction from what was
// measured puts the inside where it is wanted under either.
TEST(WindowPlacement, OneCorrectionLandsTheInsideWhereWanted) {
    const FrameBorders frame{20, 1, 5, 1};
    const ScreenRect wanted{65, 55, 1150, 625};
    struct Case {
        const char* what;
        int offsetX, offsetY;  // where the inside lands, less the position asked for
    };
    const Case cases[] = {
        {"the position is the frame's corner", frame.left, frame.top},
        {"the position is the inside's", 0, 0},
        {"the manager shifts windows its own way", -7, 12},
    };
    for (const Case& c : cases) {
        const ScreenRect first{64, 36, 1150, 625};
        const ScreenRect landed{first.x + c.offsetX, first.y + c.offsetY, first.width, first.height};
        const ScreenRect again = CorrectedRequest(first, landed, wanted);
        EXPECT_EQ(again.x + c.offsetX, wanted.x) << c.what;
        EXPECT_EQ(again.y + c.offsetY, wanted.y) << c.what;
        EXPECT_EQ(again.width, wanted.width) << c.what;
    }
}

}  // namespace
