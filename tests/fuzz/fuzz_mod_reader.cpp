// Feeds arbitrary bytes to the MOD reader. Whatever loads must also save, and
// the saved image must read back as the same song.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/mod_loader.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// The same cells, compared as bytes: a cell is four bytes with no padding,
// and one comparison per row keeps the check cheap next to the reading.
static_assert(sizeof(Cell) == 4);
bool SameCells(const std::vector<Cell>& a, const std::vector<Cell>& b, size_t count) {
    return a.size() >= count && b.size() >= count && std::memcmp(a.data(), b.data(), count * sizeof(Cell)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto song = modloader::LoadModFromMemory(data, size, error);
    if (!song) {
        Check(!error.empty());
        return 0;
    }
    Check(error.empty());
    Check(song->instruments.size() == 31);
    Check(!song->orders.empty() && song->orders.size() <= 128);
    Check(!song->patterns.empty());
    for (const Pattern& p : song->patterns) {
        Check(p.rows.size() == 64);
        for (const PatternRow& r : p.rows) Check(r.cells.size() == song->numChannels);
    }

    std::vector<uint8_t> image;
    if (!modloader::BuildModImage(*song, image, error)) {
        Check(song->numChannels == 0);
        return 0;
    }
    std::string reloadError;
    const auto back = modloader::LoadModFromMemory(image.data(), image.size(), reloadError);
    Check(back.has_value());
    Check(back->title == song->title);
    Check(back->numChannels == song->numChannels);
    Check(back->orders == song->orders);
    Check(back->restartPosition == song->restartPosition);
    Check(back->patterns.size() == song->patterns.size());
    for (size_t p = 0; p < song->patterns.size(); ++p) {
        for (size_t r = 0; r < 64; ++r) {
            Check(SameCells(song->patterns[p].rows[r].cells, back->patterns[p].rows[r].cells, song->numChannels));
        }
    }
    for (size_t i = 0; i < 31; ++i) {
        const Sample& a = song->instruments[i].samples.at(0);
        const Sample& b = back->instruments[i].samples.at(0);
        const size_t stored = a.data.size() & ~size_t{1};
        Check(b.data.size() == stored);
        Check(std::equal(a.data.begin(), a.data.begin() + static_cast<std::ptrdiff_t>(stored), b.data.begin()));
        if (!a.data.empty()) {
            Check(a.name == b.name && a.finetune == b.finetune && a.volume == b.volume);
            Check(b.loopEnabled == SampleLoops(a));
        }
    }
    return 0;
}
