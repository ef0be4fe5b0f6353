#pragma once
// The sample editor's own state, kept for the life of the process: the
// waveform copy it plots and the parameters of the Amplify and Fade tools.
// Exposed so the headless tests can see what the panel shows.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sampleeditor {

// The plotted copy of one instrument's sample, made for an instrument at a
// revision of the song. When the song has moved on, the copy is checked
// against the sample and made again only if the values differ.
struct WaveformCache {
    std::vector<float> values;  // sample values x 2^-15, -1..1
    int cachedIdx = -1;         // zero-based instrument; -1 = rebuild
    uint64_t revision = 0;      // Document::revision the copy was checked at
    uint64_t rebuilds = 0;      // copies made so far
};

struct PanelState {
    WaveformCache waveform;
    float amplifyPercent = 100.0f;  // "##amplify", 10..300
    float fadePercent = 25.0f;      // "##fadepct", 1..100
};

// The one panel state of the process.
PanelState& Panel();

}  // namespace sampleeditor
