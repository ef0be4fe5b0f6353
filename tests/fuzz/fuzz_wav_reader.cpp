// libFuzzer target: the WAV reader on arbitrary bytes. It must return a
// sample or a message for every input, within the limits it promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/wav_sample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto sample = wavsample::LoadWavFromMemory(data, size, "fuzz/input.wav", error);
    if (sample) {
        if (sample->data.empty() || sample->data.size() > kMaxSampleFrames || sample->data.size() % 2 != 0 ||
            sample->name != "input") {
            std::abort();
        }
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
