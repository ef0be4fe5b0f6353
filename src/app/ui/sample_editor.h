#pragma once
// The sample editor's own state, kept for the life of the process: the
// waveform copy it plots and the parameters of the Amplify and Fade tools.
// Exposed so the headless tests can see what the panel shows.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sampleeditor {

// The plotted copy of one instrument's sample. It is valid only while the
// key it was made under still matches: the instrument index, the state's
// sampleDataVersion and the data buffer with its length. Anything else
// rebuilds it before it is drawn.
struct WaveformCache {
    std::vector<float> values;        // sample values x 2^-15, -1..1
    int cachedIdx = -1;               // zero-based instrument; -1 = rebuild
    uint64_t version = 0;             // AppState::sampleDataVersion at the copy
    const int16_t* source = nullptr;  // the data buffer copied
    size_t length = 0;                // its frame count
    uint64_t rebuilds = 0;            // copies made so far
};

struct PanelState {
    WaveformCache waveform;
    float amplifyPercent = 100.0f;  // "##amplify", 10..300
    float fadePercent = 25.0f;      // "##fadepct", 1..100
};

// The one panel state of the process.
PanelState& Panel();

}  // namespace sampleeditor
