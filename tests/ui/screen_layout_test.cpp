// The screen's layout model, without a window: rows and channels of the
// pattern for a window size and UI scale, when the upper area folds, and
// that the regions tile the window.
#include "ui/layout/screen_layout.h"

#include <gtest/gtest.h>

namespace {

using screenlayout::Compute;
using screenlayout::Input;
using screenlayout::MetricsAtScale;
using screenlayout::Screen;
using screenlayout::ScreenLayout;
using screenlayout::UpperArea;

Input At(float width, float height, float scale, int channels = 8, UpperArea upper = UpperArea::Auto) {
    Input in;
    in.width = width;
    in.height = height;
    in.metrics = MetricsAtScale(scale);
    in.channels = channels;
    in.upper = upper;
    return in;
}

struct SizeCase {
    float width;
    float height;
    float scale;
    int leastRows;
    int leastChannels;  // of 8
    bool folded;
};

TEST(ScreenLayoutTest, PatternKeepsItsRowsAndChannelsAtEverySizeAndScale) {
    const SizeCase cases[] = {
        {1280, 720, 1.0f, 32, 8, false},
        {1024, 600, 1.0f, 24, 6, true},
        {1920, 1080, 1.0f, 32, 8, false},
        {1920, 1080, 2.0f, 24, 4, true},
        {1024, 600, 2.0f, 10, 3, true},
        {1280, 720, 1.5f, 20, 6, true},
        {1920, 1080, 1.5f, 32, 8, false},
        // The first window on a 1280x720 display (90 % of it, less a panel):
        // the upper area shows at its fewest lines.
        {1152, 621, 1.0f, 26, 8, false},
        {1152, 648, 1.0f, 26, 8, false},
    };
    for (const SizeCase& c : cases) {
        const ScreenLayout l = Compute(At(c.width, c.height, c.scale));
        const std::string where = std::to_string(static_cast<int>(c.width)) + "x" +
                                  std::to_string(static_cast<int>(c.height)) + " at " +
                                  std::to_string(static_cast<int>(c.scale * 100)) + " %";
        EXPECT_GE(l.patternRows, c.leastRows) << where;
        EXPECT_GE(l.patternChannels, c.leastChannels) << where;
        EXPECT_EQ(l.upperFolded, c.folded) << where;
        // The regions stack from the menu bar to the status line.
        EXPECT_FLOAT_EQ(l.topStrip.y, l.menuBar) << where;
        EXPECT_FLOAT_EQ(l.main.y, l.topStrip.Bottom() + l.upper.h) << where;
        EXPECT_FLOAT_EQ(l.main.Bottom(), l.status.y) << where;
        EXPECT_LE(l.stripLines, 2) << where;
    }
}

TEST(ScreenLayoutTest, ScopesAreLargeEnoughOnAFullHdScreen) {
    const ScreenLayout l = Compute(At(1920, 1080, 1.0f));
    ASSERT_FALSE(l.upperFolded);
    for (int c = 0; c < 8; ++c) {
        const screenlayout::Box scope = l.Scope(c);
        EXPECT_GE(scope.w, 120.0f) << c;
        EXPECT_GE(scope.h, 48.0f) << c;
        EXPECT_LE(scope.Right(), l.scopes.Right() + 0.01f) << c;
        EXPECT_LE(scope.Bottom(), l.scopes.Bottom() + 0.01f) << c;
    }
    // The three lists lie side by side across the width.
    EXPECT_FLOAT_EQ(l.orders.Right(), l.instruments.x);
    EXPECT_LE(l.scopes.Right(), 1920.0f);
}

TEST(ScreenLayoutTest, TheUserFoldsAndUnfoldsTheUpperArea) {
    const ScreenLayout shown = Compute(At(1280, 720, 1.0f));
    const ScreenLayout folded = Compute(At(1280, 720, 1.0f, 8, UpperArea::Folded));
    ASSERT_FALSE(shown.upperFolded);
    EXPECT_TRUE(folded.upperFolded);
    EXPECT_EQ(folded.upper.h, 0.0f);
    EXPECT_GT(folded.patternRows, shown.patternRows);
    // Asked for where it folds by itself, it shows with its fewest lines.
    const ScreenLayout asked = Compute(At(1024, 600, 1.0f, 8, UpperArea::Shown));
    EXPECT_FALSE(asked.upperFolded);
    EXPECT_EQ(asked.upperLines, screenlayout::kUpperMinLines);
    EXPECT_GT(asked.patternRows, 4);
}

TEST(ScreenLayoutTest, ManyChannelsScrollAndFewDoNot) {
    const ScreenLayout four = Compute(At(1280, 720, 1.0f, 4));
    EXPECT_EQ(four.patternChannels, 4);
    const ScreenLayout many = Compute(At(1280, 720, 1.0f, 32));
    EXPECT_LT(many.patternChannels, 32);
    EXPECT_GE(many.patternChannels, 8);
}

TEST(ScreenLayoutTest, StripGroupsStayInsideTheWindowAndInOrder) {
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        for (float width : {1024.0f, 1280.0f, 1920.0f}) {
            const Input in = At(width, 720, scale);
            const ScreenLayout l = Compute(in);
            int line = 0;
            float x = 0.0f;
            for (int g = 0; g < screenlayout::kStripGroups; ++g) {
                const screenlayout::StripPlace p = l.strip[static_cast<size_t>(g)];
                if (p.line < 0) continue;
                // Each group after the one before it, on the same line or a later one.
                EXPECT_TRUE(p.line > line || (p.line == line && p.x >= x)) << width << " " << scale << " " << g;
                line = p.line;
                x = p.x;
                EXPECT_LE(p.line, l.stripLines);
            }
        }
    }
}

// Every group of the top strip shows at every size and scale (the edit
// step, the pattern and the tempo among them), in one or two lines below
// the menu bar, each inside the window and after the menus; the fullest
// form that does so is taken, and the pattern keeps its rows.
TEST(ScreenLayoutTest, EveryStripGroupShowsAtEverySizeAndScale) {
    using screenlayout::StripForm;
    using screenlayout::StripGroup;
    const float sizes[][2] = {{800, 600}, {1024, 600}, {1024, 768}, {1280, 720}, {1366, 768}, {1920, 1080}};
    for (const auto& size : sizes) {
        for (const float scale : {1.0f, 1.25f, 1.5f, 1.75f, 2.0f}) {
            // The menus as drawn are wider than the model's titles alone.
            for (const float menus : {0.0f, 250.0f * scale}) {
                Input in = At(size[0], size[1], scale);
                in.menuWidth = menus;
                const ScreenLayout l = Compute(in);
                const std::string where = std::to_string(static_cast<int>(size[0])) + "x" +
                                          std::to_string(static_cast<int>(size[1])) + " at " +
                                          std::to_string(static_cast<int>(scale * 100)) + " %, menus " +
                                          std::to_string(static_cast<int>(menus));
                EXPECT_LE(l.stripLines, 2) << where;
                const float menuEnd = menus > 0.0f ? menus : screenlayout::MenuTitlesWidth(in.metrics);
                for (int g = 0; g < screenlayout::kStripGroups; ++g) {
                    const auto group = static_cast<StripGroup>(g);
                    const screenlayout::StripPlace p = l.strip[static_cast<size_t>(g)];
                    ASSERT_GE(p.line, 0) << where << ": group " << g;
                    EXPECT_LE(p.line, l.stripLines) << where << ": group " << g;
                    const float right = p.x + screenlayout::StripGroupWidth(group, in.metrics, l.stripForm);
                    EXPECT_LE(right, size[0] - in.metrics.windowPad + 0.01f) << where << ": group " << g;
                    if (p.line == 0) EXPECT_GT(p.x, menuEnd) << where << ": group " << g;
                }
                // A fuller form would have taken more lines.
                if (l.stripForm != StripForm::Whole) {
                    EXPECT_GE(l.stripLines, 1) << where;
                }
                // (An 800x600 window at 200 % is 400x300 at 100 %: the
                // menu bar cannot hold the transport, and the strip takes
                // two lines.)
                EXPECT_GE(l.patternRows, size[0] >= 1024.0f ? 10 : 9) << where;
            }
        }
    }
    // Where the forms fall: whole on a large screen, short and tight where
    // the width is short for the scale.
    EXPECT_EQ(Compute(At(1920, 1080, 1.0f)).stripForm, StripForm::Whole);
    EXPECT_EQ(Compute(At(1280, 720, 1.0f)).stripForm, StripForm::Whole);
    EXPECT_NE(Compute(At(1024, 600, 2.0f)).stripForm, StripForm::Whole);
    EXPECT_EQ(Compute(At(800, 600, 2.0f)).stripForm, StripForm::Tight);
}

// The waveform's least height (it takes what the tools leave: half a
// 1280x720 window, layout_scale_test.cpp).
TEST(ScreenLayoutTest, SampleScreenWaveformKeepsTwoFifthsOfTheWindow) {
    Input in = At(1280, 720, 1.0f);
    in.screen = Screen::Sample;
    const ScreenLayout l = Compute(in);
    EXPECT_GE(l.waveformHeight, 288.0f);
    EXPECT_LE(l.waveformHeight, l.main.h);
}

}  // namespace
