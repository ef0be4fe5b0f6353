// libFuzzer target: the sound file import (WAV, IFF 8SVX and everything
// libsndfile reads, then the resampler) on arbitrary bytes. The first byte
// picks the import choices; the rest is the file. It must return a sample or
// a message for every input, within the limits it promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/sound_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    soundimport::ImportChoices choices;
    choices.at = (data[0] & 1) != 0 ? soundimport::ImportPitch::kC4 : soundimport::ImportPitch::kC3;
    choices.channel = static_cast<soundimport::ChannelChoice>((data[0] >> 1) % 3);
    choices.normalize = (data[0] & 8) != 0;
    std::string error;
    const auto sample = soundimport::LoadSoundFromMemory(data + 1, size - 1, "fuzz/input.flac", choices, error);
    if (sample) {
        if (sample->data.empty() || sample->data.size() > kMaxSampleFrames || sample->data.size() % 2 != 0 ||
            sample->name != "input" || sample->volume > 64) {
            std::abort();
        }
        if (sample->loopEnabled && (sample->loopStart >= sample->loopEnd || sample->loopEnd > sample->data.size() ||
                                    sample->loopStart % 2 != 0 || sample->loopEnd % 2 != 0)) {
            std::abort();
        }
    } else if (error.empty() || error.find('\n') != std::string::npos) {
        std::abort();
    }
    return 0;
}
