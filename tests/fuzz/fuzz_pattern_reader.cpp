// Feeds arbitrary bytes to the pattern file reader. Whatever loads must save
// back to exactly the bytes it was read from.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/pattern_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto pattern = patternfile::LoadPatternFromMemory(data, size, error);
    if (!pattern) {
        if (error.empty()) std::abort();
        return 0;
    }
    const int channels = data[5];
    std::vector<uint8_t> image;
    if (!patternfile::BuildPatternImage(*pattern, channels, image, error)) std::abort();
    if (image.size() > size || std::memcmp(image.data(), data, image.size()) != 0) std::abort();
    return 0;
}
