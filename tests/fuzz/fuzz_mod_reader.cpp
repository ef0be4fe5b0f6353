// Feeds arbitrary bytes to the MOD reader (31-sample and 15-sample layouts,
// other formats' signatures). Whatever loads must also save, the saved image
// must read back as the same song, and saving that again gives the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "formats/mod_loader.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    std::string notice = "unset";
    const auto song = modloader::LoadModFromMemory(data, size, error, &notice);
    if (!song) {
        Check(!error.empty() && notice == "unset");
        return 0;
    }
    Check(error.empty() && notice != "unset");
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
    // Whole rows and samples are compared at once: a loop per cell or frame
    // here would cost more than the reader itself.
    static_assert(std::has_unique_object_representations_v<Cell>, "cells compare as bytes");
    const size_t rowBytes = song->numChannels * sizeof(Cell);
    for (size_t p = 0; p < song->patterns.size() && rowBytes > 0; ++p) {
        for (size_t r = 0; r < 64; ++r) {
            Check(std::memcmp(song->patterns[p].rows[r].cells.data(), back->patterns[p].rows[r].cells.data(),
                              rowBytes) == 0);
        }
    }
    for (size_t i = 0; i < 31; ++i) {
        const Sample& a = song->instruments[i].samples.at(0);
        const Sample& b = back->instruments[i].samples.at(0);
        const size_t stored = a.data.size() & ~size_t{1};
        Check(b.data.size() == stored);
        Check(stored == 0 || std::memcmp(a.data.data(), b.data.data(), stored * sizeof(int16_t)) == 0);
        Check(a.name == b.name);
        if (!a.data.empty()) {
            Check(a.finetune == b.finetune && a.volume == b.volume);
            Check(b.loopEnabled == SampleLoops(a));
        }
    }
    std::vector<uint8_t> again;
    Check(modloader::BuildModImage(*back, again, error));
    Check(again == image);
    return 0;
}
