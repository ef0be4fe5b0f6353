/*
 * Draws the program's icon from one shared set of shape and colour constants, in two forms. Shade
 * gives the colour and coverage at any point of the unit square by layering the tile, the ring and
 * the bars. MakeAppIconRgba averages 4 x 4 Shade samples into each pixel. MakeAppIconSvg writes
 * the same shapes as SVG elements scaled to `size`, so both outputs show one design.
 */
#include "platform/app_icon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform {
namespace {

// A colour with its coverage `a` in 0..1, as Shade returns it; the colour channels are not
// multiplied by `a`.
struct Rgba {
    float r, g, b, a;
};

// The design, on the unit square (0..1 both ways, y down); both the pixels
// and the SVG file are made from it.
struct Rgb {
    float r, g, b;
};
// A colour that goes from `top` at the top of the icon to `bottom` at its foot.
struct VerticalGradient {
    Rgb top, bottom;
    // Straight linear blend with `v` in 0..1; for the tile, v = 0.5 gives r = 0.13 + (0.08 - 0.13)
    // * 0.5 = 0.105.
    Rgb At(float v) const {
        return {top.r + (bottom.r - top.r) * v, top.g + (bottom.g - top.g) * v, top.b + (bottom.b - top.b) * v};
    }
};
// A horizontal bar centred on the icon's vertical axis; every bar shares the height 2 *
// kBarHalfHeight.
struct Bar {
    float centreY;  // from the middle of the icon
    float halfWidth;
};

// Tile: deep blue-grey, a little lighter towards the top.
constexpr float kTileHalfSize = 0.48f;
constexpr float kTileRadius = 0.14f;
constexpr VerticalGradient kTileColour{{0.13f, 0.14f, 0.22f}, {0.08f, 0.09f, 0.15f}};
// Ring: teal, fading to green at the bottom.
constexpr float kRingInner = 0.27f;
// Both radii are measured from the icon's centre, so the ring is 0.12 of the icon wide.
constexpr float kRingOuter = 0.39f;
constexpr VerticalGradient kRingColour{{0.20f, 0.80f, 0.75f}, {0.45f, 0.80f, 0.40f}};
// Three bars of a pattern row inside the ring, amber, of different lengths.
constexpr Bar kBars[3] = {{-0.11f, 0.14f}, {0.0f, 0.08f}, {0.11f, 0.17f}};
constexpr float kBarHalfHeight = 0.035f;
constexpr Rgb kBarColour{1.0f, 0.72f, 0.25f};

// Signed distance to a rounded box centred at (0, 0) with half sizes (hx, hy).
float RoundedBoxDistance(float x, float y, float hx, float hy, float radius) {
    // The box is shrunk by `radius` and the distance then grown by it, which rounds the corners;
    // negative inside. At the centre with the tile's values: qx = qy = -0.34, so the result is 0 -
    // 0.34 - 0.14 = -0.48.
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
    // Composites `c` over `out` with straight alpha; the a <= 0 check avoids dividing by zero.
    // Every layer here is opaque, so each later layer replaces what is under it.
    auto over = [&out](Rgba c) {
        const float a = c.a + out.a * (1.0f - c.a);
        if (a <= 0.0f) return;
        out.r = (c.r * c.a + out.r * out.a * (1.0f - c.a)) / a;
        out.g = (c.g * c.a + out.g * out.a * (1.0f - c.a)) / a;
        out.b = (c.b * c.a + out.b * out.a * (1.0f - c.a)) / a;
        out.a = a;
    };

    // Points outside the tile stay fully transparent; the ring and bars lie inside it anyway.
    if (RoundedBoxDistance(x, y, kTileHalfSize, kTileHalfSize, kTileRadius) > 0.0f) return out;
    const Rgb tile = kTileColour.At(v);
    over({tile.r, tile.g, tile.b, 1.0f});

    const float r = std::hypot(x, y);
    if (r >= kRingInner && r <= kRingOuter) {
        const Rgb ring = kRingColour.At(v);
        over({ring.r, ring.g, ring.b, 1.0f});
    }

    for (const Bar& bar : kBars) {
        if (std::fabs(y - bar.centreY) <= kBarHalfHeight && std::fabs(x) <= bar.halfWidth) {
            over({kBarColour.r, kBarColour.g, kBarColour.b, 1.0f});
        }
    }
    return out;
}

}  // namespace

std::vector<uint8_t> MakeAppIconRgba(int size) {
    // A size of 0 gives an empty vector and no loop runs.
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * static_cast<size_t>(size) * 4, 0);
    constexpr int kSub = 4;  // 4 x 4 samples per pixel smooth the edges
    const float extent = static_cast<float>(size);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    // Sample offsets inside the pixel are 0.125, 0.375, 0.625 and 0.875, then
                    // scaled into the unit square.
                    const float u = (static_cast<float>(px) + (static_cast<float>(sx) + 0.5f) / kSub) / extent;
                    const float v = (static_cast<float>(py) + (static_cast<float>(sy) + 0.5f) / kSub) / extent;
                    const Rgba c = Shade(u, v);
                    // Colour is summed weighted by coverage, so transparent samples add nothing to
                    // it.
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
            // Dividing by the summed coverage undoes the weighting. When no sample is covered, the
            // colour channels stay 0.
            p[0] = a > 0 ? byte(r / a) : 0;
            p[1] = a > 0 ? byte(g / a) : 0;
            p[2] = a > 0 ? byte(b / a) : 0;
            // Alpha is the covered share of the 16 samples; 6 covered gives 0.375 * 255 + 0.5 =
            // 96.125, stored as 96.
            p[3] = byte(a / n);
        }
    }
    return pixels;
}

// Every coordinate is a unit-square value times `size`. The gradients run from y = 0 to y = size,
// which matches At(v) in Shade.
std::string MakeAppIconSvg(int size) {
    const float n = static_cast<float>(size);
    auto number = [](float value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", static_cast<double>(value));
        return std::string(text);
    };
    auto colour = [](const Rgb& c) {
        auto byte = [](float value) { return static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); };
        char text[8];
        std::snprintf(text, sizeof text, "#%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b));
        return std::string(text);
    };
    auto gradient = [&](const char* id, const VerticalGradient& g) {
        return std::string("    <linearGradient id=\"") + id +
               "\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"" + number(n) +
               "\">\n      <stop offset=\"0\" stop-color=\"" + colour(g.top) +
               "\"/>\n      <stop offset=\"1\" stop-color=\"" + colour(g.bottom) + "\"/>\n    </linearGradient>\n";
    };
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      number(n) + "\" height=\"" + number(n) + "\" viewBox=\"0 0 " + number(n) + " " + number(n) +
                      "\">\n  <defs>\n" + gradient("tile", kTileColour) + gradient("ring", kRingColour) + "  </defs>\n";
    // For size 256, the tile starts at 5.12, is 245.76 across and has corners of radius 35.84.
    const float tileStart = (0.5f - kTileHalfSize) * n;
    const float tileSize = 2.0f * kTileHalfSize * n;
    svg += "  <rect x=\"" + number(tileStart) + "\" y=\"" + number(tileStart) + "\" width=\"" + number(tileSize) +
           "\" height=\"" + number(tileSize) + "\" rx=\"" + number(kTileRadius * n) + "\" fill=\"url(#tile)\"/>\n";
    // The ring is drawn as a stroke centred on the mean radius 0.33 and 0.12 wide, so it covers
    // 0.27..0.39; for 256 that is r = 84.48 and width 30.72.
    svg += "  <circle cx=\"" + number(0.5f * n) + "\" cy=\"" + number(0.5f * n) + "\" r=\"" +
           number(0.5f * (kRingInner + kRingOuter) * n) + "\" fill=\"none\" stroke=\"url(#ring)\" stroke-width=\"" +
           number((kRingOuter - kRingInner) * n) + "\"/>\n";
    for (const Bar& bar : kBars) {
        // Each bar's corner is its centre minus its half sizes, offset from the icon's middle.
        svg += "  <rect x=\"" + number((0.5f - bar.halfWidth) * n) + "\" y=\"" +
               number((0.5f + bar.centreY - kBarHalfHeight) * n) + "\" width=\"" + number(2.0f * bar.halfWidth * n) +
               "\" height=\"" + number(2.0f * kBarHalfHeight * n) + "\" fill=\"" + colour(kBarColour) + "\"/>\n";
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace platform
