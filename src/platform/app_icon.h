#pragma once
// The program's icon, drawn in code: a dark rounded tile with a ring and three
// pattern-row bars. The window gets it as pixels; the desktop gets PNG files
// of several sizes and an SVG file of the same design, made at build time.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// size x size pixels, 4 bytes each (R, G, B, A), rows top to bottom.
std::vector<uint8_t> MakeAppIconRgba(int size);

// The same icon as an SVG document of `size` x `size` user units.
std::string MakeAppIconSvg(int size);

}  // namespace platform
