// Where the main window goes: a first window fits the usable area of small
// and large displays, and a kept place is put back whole on the display.

#include <gtest/gtest.h>

#include "platform/window_placement.h"

namespace {

using platform::ClampWindowRect;
using platform::FirstWindowRect;
using platform::ScreenRect;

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

}  // namespace
