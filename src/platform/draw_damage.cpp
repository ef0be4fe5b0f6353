#include "platform/draw_damage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <imgui.h>

namespace platform {
namespace {

uint64_t Mix(uint64_t h, uint64_t value) {
    h ^= value;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 31);
}

bool Empty(const PixelRect& r) { return r.x1 <= r.x0 || r.y1 <= r.y0; }

PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

PixelRect Bounds(const PixelRect& a, const PixelRect& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

int64_t Area(const PixelRect& r) { return static_cast<int64_t>(r.x1 - r.x0) * static_cast<int64_t>(r.y1 - r.y0); }

// Beyond this many rectangles, pairing them up costs more than drawing their
// bounding box saves.
constexpr size_t kMostRectsToPair = 64;

// Brings `rects` down to at most `most` by merging, each time, the two whose
// bounding box adds the fewest pixels to what they cover: changes far apart
// (the pattern grid, a meter, the status line) stay apart instead of growing
// into one box over the whole window.
void MergeDown(std::vector<PixelRect>& rects, size_t most) {
    if (rects.size() <= most) return;
    if (rects.size() > kMostRectsToPair) {
        PixelRect box = rects.front();
        for (const PixelRect& r : rects) box = Bounds(box, r);
        rects.assign(1, box);
        return;
    }
    while (rects.size() > most) {
        size_t bestA = 0;
        size_t bestB = 1;
        int64_t bestAdded = INT64_MAX;
        for (size_t a = 0; a < rects.size(); ++a) {
            for (size_t b = a + 1; b < rects.size(); ++b) {
                const int64_t added = Area(Bounds(rects[a], rects[b])) - Area(rects[a]) - Area(rects[b]);
                if (added < bestAdded) {
                    bestAdded = added;
                    bestA = a;
                    bestB = b;
                }
            }
        }
        rects[bestA] = Bounds(rects[bestA], rects[bestB]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bestB));
    }
}

// The pixels the renderer's scissor box lets through for a clip rectangle,
// computed the way it computes the box (whole framebuffer coordinates,
// truncated, rows counted from the bottom).
PixelRect ScissorPixels(const ImVec4& clip, int framebufferHeight) {
    if (clip.z <= clip.x || clip.w <= clip.y) return {};
    const int x = static_cast<int>(clip.x);
    const int width = static_cast<int>(clip.z - clip.x);
    const int yFromBottom = static_cast<int>(static_cast<float>(framebufferHeight) - clip.w);
    const int height = static_cast<int>(clip.w - clip.y);
    return {x, framebufferHeight - yFromBottom - height, x + width, framebufferHeight - yFromBottom};
}

// Whether the renderer draws this frame in framebuffer pixels as they are:
// only then can a part of it be drawn alone.
bool DrawableInParts(const ImDrawData& data) {
    if (data.DisplayPos.x != 0.0f || data.DisplayPos.y != 0.0f) return false;
    if (data.FramebufferScale.x != 1.0f || data.FramebufferScale.y != 1.0f) return false;
    for (const ImDrawList* list : data.CmdLists) {
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) return false;
        }
    }
    return true;
}

}  // namespace

std::vector<PixelRect> DrawDamage::Update(const ImDrawData& data, int framebufferWidth, int framebufferHeight) {
    const PixelRect whole{0, 0, framebufferWidth, framebufferHeight};
    if (Empty(whole)) return {};
    if (!valid_ || framebufferWidth != width_ || framebufferHeight != height_) {
        width_ = framebufferWidth;
        height_ = framebufferHeight;
        columns_ = (framebufferWidth + kTileSize - 1) / kTileSize;
        rows_ = (framebufferHeight + kTileSize - 1) / kTileSize;
        previous_.clear();
    }
    // A frame that cannot be drawn in parts goes into one tile: it is drawn
    // whole whenever anything in it changes.
    const bool inParts = DrawableInParts(data);
    current_.assign(inParts ? static_cast<size_t>(columns_) * static_cast<size_t>(rows_) + 1 : 1,
                    0x6A09E667F3BCC909ull);
    current_.back() = Mix(current_.back(), inParts ? 1 : 0);

    for (const ImDrawList* list : data.CmdLists) {
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            const PixelRect scissor = Intersect(ScissorPixels(cmd.ClipRect, framebufferHeight), whole);
            uint64_t base = Mix(0, reinterpret_cast<uint64_t>(cmd.GetTexID()));
            if (!inParts) {
                // Clip rectangles and vertices in other units: hashed as they are.
                uint32_t words[4];
                std::memcpy(words, &cmd.ClipRect, sizeof words);
                for (uint32_t w : words) base = Mix(base, w);
                base = Mix(base, reinterpret_cast<uint64_t>(cmd.UserCallback));
                base = Mix(base, reinterpret_cast<uint64_t>(cmd.UserCallbackData));
            } else {
                if (Empty(scissor)) continue;
                base = Mix(base, (static_cast<uint64_t>(static_cast<uint32_t>(scissor.x0)) << 32) |
                                     static_cast<uint32_t>(scissor.y0));
                base = Mix(base, (static_cast<uint64_t>(static_cast<uint32_t>(scissor.x1)) << 32) |
                                     static_cast<uint32_t>(scissor.y1));
            }
            const ImDrawIdx* indices = list->IdxBuffer.Data + cmd.IdxOffset;
            const ImDrawVert* vertices = list->VtxBuffer.Data + cmd.VtxOffset;
            for (unsigned int i = 0; i + 2 < cmd.ElemCount; i += 3) {
                const ImDrawVert* v[3] = {&vertices[indices[i]], &vertices[indices[i + 1]], &vertices[indices[i + 2]]};
                uint64_t h = base;
                for (const ImDrawVert* vertex : v) {
                    uint32_t words[sizeof(ImDrawVert) / 4];
                    std::memcpy(words, vertex, sizeof words);
                    for (uint32_t w : words) h = Mix(h, w);
                }
                if (!inParts) {
                    current_[0] = Mix(current_[0], h);
                    continue;
                }
                // Every pixel whose centre the triangle covers lies in its
                // bounding box; one pixel more on each side spares any doubt
                // about rounding at the edges.
                const float minX = std::min({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x});
                const float maxX = std::max({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x});
                const float minY = std::min({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y});
                const float maxY = std::max({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y});
                const PixelRect box =
                    Intersect({static_cast<int>(std::floor(minX)) - 1, static_cast<int>(std::floor(minY)) - 1,
                               static_cast<int>(std::ceil(maxX)) + 1, static_cast<int>(std::ceil(maxY)) + 1},
                              scissor);
                if (Empty(box)) continue;
                for (int ty = box.y0 / kTileSize; ty <= (box.y1 - 1) / kTileSize; ++ty) {
                    uint64_t* row = &current_[static_cast<size_t>(ty) * static_cast<size_t>(columns_)];
                    for (int tx = box.x0 / kTileSize; tx <= (box.x1 - 1) / kTileSize; ++tx) row[tx] = Mix(row[tx], h);
                }
            }
        }
    }

    std::vector<PixelRect> damage;
    if (!valid_ || previous_.size() != current_.size() || !inParts) {
        if (!valid_ || previous_ != current_) damage.push_back(whole);
    } else {
        // Runs of changed tiles along each row of tiles; a run right under
        // one of the same width in the row above extends it.
        std::vector<size_t> open;  // rectangles that end at the top of this row
        std::vector<size_t> nextOpen;
        for (int ty = 0; ty < rows_; ++ty) {
            nextOpen.clear();
            const size_t offset = static_cast<size_t>(ty) * static_cast<size_t>(columns_);
            for (int tx = 0; tx < columns_;) {
                if (current_[offset + tx] == previous_[offset + tx]) {
                    ++tx;
                    continue;
                }
                const int start = tx;
                while (tx < columns_ && current_[offset + tx] != previous_[offset + tx]) ++tx;
                const PixelRect run =
                    Intersect({start * kTileSize, ty * kTileSize, tx * kTileSize, (ty + 1) * kTileSize}, whole);
                const auto above = std::find_if(open.begin(), open.end(), [&](size_t k) {
                    return damage[k].x0 == run.x0 && damage[k].x1 == run.x1;
                });
                if (above != open.end()) {
                    damage[*above].y1 = run.y1;
                    nextOpen.push_back(*above);
                } else {
                    nextOpen.push_back(damage.size());
                    damage.push_back(run);
                }
            }
            open.swap(nextOpen);
        }
        MergeDown(damage, kMaxRects);
    }
    previous_.swap(current_);
    valid_ = true;
    return damage;
}

void ClipDrawDataTo(ImDrawData& data, const PixelRect& rect, int framebufferHeight, std::vector<float>& saved) {
    saved.clear();
    for (ImDrawList* list : data.CmdLists) {
        for (ImDrawCmd& cmd : list->CmdBuffer) {
            saved.insert(saved.end(), {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w});
            const PixelRect cut = Intersect(ScissorPixels(cmd.ClipRect, framebufferHeight), rect);
            if (Empty(cut)) {
                cmd.ClipRect = ImVec4(0, 0, 0, 0);  // skipped by the renderer
            } else {
                cmd.ClipRect = ImVec4(static_cast<float>(cut.x0), static_cast<float>(cut.y0),
                                      static_cast<float>(cut.x1), static_cast<float>(cut.y1));
            }
        }
    }
}

void RestoreClipRects(ImDrawData& data, const std::vector<float>& saved) {
    size_t i = 0;
    for (ImDrawList* list : data.CmdLists) {
        for (ImDrawCmd& cmd : list->CmdBuffer) {
            if (i + 4 > saved.size()) return;
            cmd.ClipRect = ImVec4(saved[i], saved[i + 1], saved[i + 2], saved[i + 3]);
            i += 4;
        }
    }
}

}  // namespace platform
