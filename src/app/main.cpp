// Orvane's desktop program. The editor window is not built yet; until it is,
// the program says so and points at the command-line companion.
#include <cstdio>

int main() {
    std::printf(
        "Orvane: the editor window is not built yet.\n"
        "Songs can already be inspected, resaved, rendered and samples imported with orvane-cli\n"
        "(run it without arguments for its usage).\n");
    return 0;
}
