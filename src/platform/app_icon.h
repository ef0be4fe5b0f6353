#pragma once
// The program's window icon, drawn in code: a dark rounded tile with a ring
// and three pattern-row bars.

#include <cstdint>
#include <vector>

struct SDL_Window;

namespace platform {

// size x size pixels, 4 bytes each (R, G, B, A), rows top to bottom.
std::vector<uint8_t> MakeAppIconRgba(int size);

void SetAppIcon(SDL_Window* window);

}  // namespace platform
