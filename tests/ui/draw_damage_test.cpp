// Damage tracking of frames: which parts of the window a frame changes, and
// drawing a part alone.
#include <gtest/gtest.h>

#include <string>

#include "platform/draw_damage.h"
#include "support/imgui_headless.h"

namespace {

using platform::DrawDamage;
using platform::PixelRect;

// The same size as HeadlessImGui's default display, so the whole-frame rectangle is kWhole.
constexpr int kWidth = 1600;
constexpr int kHeight = 924;
const PixelRect kWhole{0, 0, kWidth, kHeight};

// Rectangles are half-open: two that only share an edge do not overlap.
bool Overlaps(const PixelRect& a, const PixelRect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}
bool Contains(const PixelRect& outer, const PixelRect& inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}
bool Covers(const std::vector<PixelRect>& rects, const PixelRect& area) {
    // Every pixel row and column of the area in some rectangle (the areas
    // checked are small; one pixel in four is enough to tell).
    for (int y = area.y0; y < area.y1; y += 4) {
        for (int x = area.x0; x < area.x1; x += 4) {
            bool in = false;
            // The same half-open test: x1 and y1 are outside the rectangle.
            for (const PixelRect& r : rects) in = in || (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1);
            if (!in) return false;
        }
    }
    return true;
}

// Two fixed windows with some text; `label` and `secondPos` change between frames.
struct Scene {
    std::string label = "first";
    ImVec2 secondPos = ImVec2(900, 500);
    void Draw() const {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("Left");
        for (int i = 0; i < 10; ++i) ImGui::Text("Line %d of the left window", i);
        ImGui::End();
        ImGui::SetNextWindowPos(secondPos);
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("Right");
        ImGui::TextUnformatted(label.c_str());
        ImGui::End();
    }
};

// One tracker lives across all of a test's frames, so each Update reports what changed since the
// previous call.
class DrawDamageTest : public ::testing::Test {
protected:
    // Draws a few frames (windows settle over the first ones) and returns the
    // damage of the last.
    std::vector<PixelRect> Frames(int count = 1) {
        std::vector<PixelRect> damage;
        for (int i = 0; i < count; ++i) {
            ui.Frame([&] { scene.Draw(); });
            damage = tracker.Update(*ImGui::GetDrawData(), kWidth, kHeight);
        }
        return damage;
    }

    uitest::HeadlessImGui ui{ImVec2(kWidth, kHeight)};
    Scene scene;
    DrawDamage tracker;
};

// The first Update has nothing to compare with, so the whole frame counts as damaged. After three
// settling frames, repeats of an identical scene damage nothing.
TEST_F(DrawDamageTest, TheFirstFrameIsWholeAndAnUnchangedFrameIsNothing) {
    ui.Frame([&] { scene.Draw(); });
    EXPECT_EQ(tracker.Update(*ImGui::GetDrawData(), kWidth, kHeight), std::vector<PixelRect>{kWhole});
    Frames(3);
    EXPECT_TRUE(Frames().empty());
    EXPECT_TRUE(Frames().empty());
}

// A different framebuffer size gives the whole new size, and going back to the old size is whole
// again. Invalidate forces one whole frame, and the next identical frame is empty.
TEST_F(DrawDamageTest, ANewSizeOrInvalidateMeansTheWholeFramebuffer) {
    Frames(4);
    ui.Frame([&] { scene.Draw(); });
    EXPECT_EQ(tracker.Update(*ImGui::GetDrawData(), kWidth - 100, kHeight),
              std::vector<PixelRect>{(PixelRect{0, 0, kWidth - 100, kHeight})});
    ui.Frame([&] { scene.Draw(); });
    EXPECT_EQ(tracker.Update(*ImGui::GetDrawData(), kWidth, kHeight), std::vector<PixelRect>{kWhole});
    EXPECT_TRUE(Frames().empty());
    tracker.Invalidate();
    EXPECT_EQ(Frames(), std::vector<PixelRect>{kWhole});
    EXPECT_TRUE(Frames().empty());
}

TEST_F(DrawDamageTest, ChangedTextDamagesItsOwnPlaceOnly) {
    Frames(4);
    scene.label = "second, longer";
    const std::vector<PixelRect> damage = Frames();
    ASSERT_FALSE(damage.empty());
    EXPECT_LE(damage.size(), DrawDamage::kMaxRects);
    // The right window's rectangle, from its position (900, 500) and size (300, 200).
    const PixelRect right{900, 500, 1200, 700};
    // The text sits at the top left of the window's content.
    EXPECT_TRUE(Covers(damage, PixelRect{910, 530, 1000, 545}));
    for (const PixelRect& r : damage) {
        EXPECT_TRUE(Overlaps(r, right));
        EXPECT_FALSE(Overlaps(r, PixelRect{20, 20, 420, 320})) << "the left window did not change";
        EXPECT_TRUE(Contains(kWhole, r));
        EXPECT_EQ(r.x0 % DrawDamage::kTileSize, 0);
        EXPECT_EQ(r.y0 % DrawDamage::kTileSize, 0);
    }
    EXPECT_TRUE(Frames().empty());
}

TEST_F(DrawDamageTest, AMovedWindowDamagesWhereItWasAndWhereItIs) {
    Frames(4);
    scene.secondPos = ImVec2(1200, 100);
    const std::vector<PixelRect> damage = Frames();
    // Both the old place and the new one must be redrawn: 1200..1500 × 100..300 is secondPos plus
    // the window's size.
    EXPECT_TRUE(Covers(damage, PixelRect{900, 500, 1200, 700}));
    EXPECT_TRUE(Covers(damage, PixelRect{1200, 100, 1500, 300}));
    for (const PixelRect& r : damage) EXPECT_FALSE(Overlaps(r, PixelRect{20, 20, 420, 320}));
}

TEST_F(DrawDamageTest, ManyChangesFarApartAreMergedNearestFirst) {
    // More small changes than rectangles, in two bands far apart (as meters
    // and the status line change while a song plays): each band is drawn
    // again, the unchanged windows between them are not.
    constexpr int kPerBand = static_cast<int>(DrawDamage::kMaxRects);
    int shade = 0;
    auto frame = [&] {
        ui.Frame([&] {
            scene.Draw();
            ImDrawList* draw = ImGui::GetForegroundDrawList();
            const ImU32 colour = IM_COL32(shade, 255 - shade, 0, 255);
            for (int i = 0; i < kPerBand; ++i) {
                // Inside one tile each, with two unchanged tiles between them.
                const float left = 8.0f + 96.0f * static_cast<float>(i);
                draw->AddRectFilled(ImVec2(992.0f + left, 8.0f), ImVec2(1008.0f + left, 24.0f), colour);
                draw->AddRectFilled(ImVec2(left, 872.0f), ImVec2(16.0f + left, 888.0f), colour);
            }
        });
        return tracker.Update(*ImGui::GetDrawData(), kWidth, kHeight);
    };
    for (int i = 0; i < 4; ++i) frame();
    // Changing the colour changes every square at once while the windows stay the same.
    shade = 200;
    const std::vector<PixelRect> damage = frame();
    ASSERT_FALSE(damage.empty());
    EXPECT_LE(damage.size(), DrawDamage::kMaxRects);
    for (int i = 0; i < kPerBand; ++i) {
        const int left = 8 + 96 * i;
        EXPECT_TRUE(Covers(damage, PixelRect{992 + left, 8, 1008 + left, 24})) << "top band, square " << i;
        EXPECT_TRUE(Covers(damage, PixelRect{left, 872, 16 + left, 888})) << "bottom band, square " << i;
    }
    for (const PixelRect& r : damage) {
        EXPECT_FALSE(Overlaps(r, PixelRect{20, 20, 420, 320})) << "the left window did not change";
        EXPECT_FALSE(Overlaps(r, PixelRect{900, 500, 1200, 700})) << "the right window did not change";
    }
}

TEST_F(DrawDamageTest, AScaledFrameIsWholeWhenAnythingChanged) {
    Frames(4);
    ImDrawData* data = nullptr;
    auto scaledFrame = [&] {
        // Doubling FramebufferScale and the size means the first call sees a new size and must be
        // whole. After that, any change at this scale must give the whole doubled frame, and an
        // unchanged frame gives nothing.
        ui.Frame([&] { scene.Draw(); });
        data = ImGui::GetDrawData();
        data->FramebufferScale = ImVec2(2.0f, 2.0f);
        return tracker.Update(*data, kWidth * 2, kHeight * 2);
    };
    const PixelRect wholeScaled{0, 0, kWidth * 2, kHeight * 2};
    EXPECT_EQ(scaledFrame(), std::vector<PixelRect>{wholeScaled});
    EXPECT_TRUE(scaledFrame().empty());
    scene.label = "changed";
    EXPECT_EQ(scaledFrame(), std::vector<PixelRect>{wholeScaled});
    EXPECT_TRUE(scaledFrame().empty());
}

// The pixels the OpenGL 3 renderer's scissor box lets through for a clip
// rectangle (its own arithmetic: corners truncated, rows from the bottom).
PixelRect ScissoredPixels(const ImVec4& clip, int height) {
    // Example: clip {10.5, 20.25, 300.7, 400.5} at height 924 gives x 10, y 523, w 290, h 380,
    // that is pixels {10, 21, 300, 401}.
    if (clip.z <= clip.x || clip.w <= clip.y) return {};
    const int x = static_cast<int>(clip.x);
    const int y = static_cast<int>(static_cast<float>(height) - clip.w);
    const int w = static_cast<int>(clip.z - clip.x);
    const int h = static_cast<int>(clip.w - clip.y);
    return {x, height - y - h, x + w, height - y};
}

PixelRect Intersection(const PixelRect& a, const PixelRect& b) {
    PixelRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    // Every empty result is the same value {}, so an empty clip and an empty intersection compare
    // equal.
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return {};
    return r;
}

TEST(ClipDrawDataTo, DrawsExactlyThePixelsOfTheRectThatTheWholeFrameDraws) {
    uitest::HeadlessImGui ui;
    const ImVec4 clips[] = {
        {0.0f, 0.0f, 1600.0f, 924.0f},     // the whole display
        {10.5f, 20.25f, 300.7f, 400.5f},   // fractional corners
        {63.9f, 63.9f, 64.1f, 64.1f},      // less than a pixel
        {100.0f, 100.0f, 100.0f, 200.0f},  // empty
        {-3.5f, -2.0f, 40.0f, 33.3f},      // partly off the display
    };
    const PixelRect rects[] = {{0, 0, 64, 64}, {32, 32, 320, 96}, {64, 64, 96, 96}, {288, 384, 1600, 924}};
    // A draw list with commands only and no vertices: just the clip rectangles matter for
    // ClipDrawDataTo.
    ImDrawList list(ImGui::GetDrawListSharedData());
    for (const ImVec4& clip : clips) {
        ImDrawCmd cmd;
        cmd.ClipRect = clip;
        list.CmdBuffer.push_back(cmd);
    }
    ImDrawData data;
    data.CmdLists.push_back(&list);
    constexpr int kFramebufferHeight = 924;
    std::vector<float> saved;
    for (const PixelRect& rect : rects) {
        // Rewrites each command's clip in place and keeps the old values in `saved`. For every
        // command, the scissor must then let through exactly the original scissor's pixels within
        // `rect`.
        platform::ClipDrawDataTo(data, rect, kFramebufferHeight, saved);
        for (size_t i = 0; i < std::size(clips); ++i) {
            const PixelRect wanted = Intersection(ScissoredPixels(clips[i], kFramebufferHeight), rect);
            const PixelRect drawn = ScissoredPixels(list.CmdBuffer[static_cast<int>(i)].ClipRect, kFramebufferHeight);
            EXPECT_EQ(drawn, wanted) << "clip " << i << ", rect " << rect.x0 << "," << rect.y0;
        }
        // Must put back every clip bit for bit, hence the exact float comparison below, before the
        // next rect is tried.
        platform::RestoreClipRects(data, saved);
        for (size_t i = 0; i < std::size(clips); ++i) {
            const ImVec4& c = list.CmdBuffer[static_cast<int>(i)].ClipRect;
            EXPECT_TRUE(c.x == clips[i].x && c.y == clips[i].y && c.z == clips[i].z && c.w == clips[i].w) << i;
        }
    }
}

}  // namespace
