#include "platform/app_icon.h"

#include <algorithm>
#include <cmath>

#include <SDL.h>

namespace platform {
namespace {

struct Rgba {
    float r, g, b, a;
};

// Signed distance to a rounded box centred at (0, 0) with half sizes (hx, hy).
float RoundedBoxDistance(float x, float y, float hx, float hy, float radius) {
    const float qx = std::fabs(x) - hx + radius;
    const float qy = std::fabs(y) - hy + radius;
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

// The icon at one point of the unit square (0..1 both ways, y down).
Rgba Shade(float u, float v) {
    const float x = u - 0.5f;
    const float y = v - 0.5f;
    Rgba out{0, 0, 0, 0};
    auto over = [&out](Rgba c) {
        const float a = c.a + out.a * (1.0f - c.a);
        if (a <= 0.0f) return;
        out.r = (c.r * c.a + out.r * out.a * (1.0f - c.a)) / a;
        out.g = (c.g * c.a + out.g * out.a * (1.0f - c.a)) / a;
        out.b = (c.b * c.a + out.b * out.a * (1.0f - c.a)) / a;
        out.a = a;
    };

    // Tile: deep blue-grey, a little lighter towards the top.
    if (RoundedBoxDistance(x, y, 0.48f, 0.48f, 0.14f) <= 0.0f) {
        const float t = v;
        over({0.13f - 0.05f * t, 0.14f - 0.05f * t, 0.22f - 0.07f * t, 1.0f});
    } else {
        return out;
    }

    // Ring: teal, fading to green at the bottom.
    const float r = std::hypot(x, y);
    if (r >= 0.27f && r <= 0.39f) over({0.20f + 0.25f * v, 0.80f, 0.75f - 0.35f * v, 1.0f});

    // Three bars of a pattern row inside the ring, amber, of different lengths.
    const float bars[3][2] = {{-0.11f, 0.14f}, {0.0f, 0.08f}, {0.11f, 0.17f}};  // centre y, half width
    for (const auto& bar : bars) {
        if (std::fabs(y - bar[0]) <= 0.035f && std::fabs(x) <= bar[1]) over({1.0f, 0.72f, 0.25f, 1.0f});
    }
    return out;
}

}  // namespace

std::vector<uint8_t> MakeAppIconRgba(int size) {
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * static_cast<size_t>(size) * 4, 0);
    constexpr int kSub = 4;  // 4 x 4 samples per pixel smooth the edges
    const float extent = static_cast<float>(size);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    const float u = (static_cast<float>(px) + (static_cast<float>(sx) + 0.5f) / kSub) / extent;
                    const float v = (static_cast<float>(py) + (static_cast<float>(sy) + 0.5f) / kSub) / extent;
                    const Rgba c = Shade(u, v);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            uint8_t* p = &pixels[(static_cast<size_t>(py) * static_cast<size_t>(size) + static_cast<size_t>(px)) * 4];
            const float n = kSub * kSub;
            // Clamped first, so adding a half and truncating rounds.
            auto byte = [](float value) {
                // NOLINTNEXTLINE(bugprone-incorrect-roundings)
                return static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
            };
            p[0] = a > 0 ? byte(r / a) : 0;
            p[1] = a > 0 ? byte(g / a) : 0;
            p[2] = a > 0 ? byte(b / a) : 0;
            p[3] = byte(a / n);
        }
    }
    return pixels;
}

void SetAppIcon(SDL_Window* window) {
    constexpr int kSize = 32;
    std::vector<uint8_t> pixels = MakeAppIconRgba(kSize);
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kSize, kSize, 32, kSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) return;  // no icon is no reason to stop
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

}  // namespace platform
