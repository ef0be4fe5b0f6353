#pragma once
// Which parts of the window a frame changes. A frame is drawn with Dear ImGui
// anew every time, but most frames change little or nothing of the picture:
// the window is cut into square tiles, each tile gets a hash of every triangle
// that can touch its pixels (in drawing order), and the tiles whose hash
// differs from the last frame's are the damage. The renderer then draws only
// the damage, into a picture it keeps, and a frame without damage is not
// presented at all. With a software renderer that is most of the cost of a
// frame saved.

#include <cstddef>
#include <cstdint>
#include <vector>

struct ImDrawData;

namespace platform {

// Framebuffer pixels [x0, x1) x [y0, y1), rows counted from the top.
struct PixelRect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    bool operator==(const PixelRect&) const = default;
};

class DrawDamage {
public:
    static constexpr int kTileSize = 32;
    // More rectangles than this are merged, the nearest first: drawing a
    // frame's commands once per rectangle has a cost of its own. Six drew a
    // playing song most cheaply with a software renderer (measure-idle.sh).
    static constexpr size_t kMaxRects = 6;

    // Compares the frame with the last one given and returns the rectangles
    // whose pixels may differ; nothing when the picture is the same. The
    // whole framebuffer after Invalidate, for the first frame, on a new
    // framebuffer size, and for any frame the renderer cannot draw in parts
    // (scaled or offset coordinates, draw callbacks).
    std::vector<PixelRect> Update(const ImDrawData& data, int framebufferWidth, int framebufferHeight);

    // The next Update reports the whole framebuffer.
    void Invalidate() { valid_ = false; }

private:
    bool valid_ = false;
    int width_ = 0;
    int height_ = 0;
    int columns_ = 0;
    int rows_ = 0;
    std::vector<uint64_t> previous_;
    std::vector<uint64_t> current_;
};

// Cuts the clip rectangle of every draw command to `rect`, so that the OpenGL
// 3 renderer of Dear ImGui draws exactly the pixels of `rect` that it would
// draw for the whole frame, and nothing else; commands outside it are
// skipped. The renderer turns a clip rectangle into a scissor box by
// truncating its corners to whole pixels; the cut rectangles are whole pixels
// that it keeps as they are. Only for frames Update could draw in parts. The
// original rectangles go to `saved`, for RestoreClipRects.
void ClipDrawDataTo(ImDrawData& data, const PixelRect& rect, int framebufferHeight, std::vector<float>& saved);
void RestoreClipRects(ImDrawData& data, const std::vector<float>& saved);

}  // namespace platform
