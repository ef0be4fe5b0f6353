#pragma once
// The user interface's own state from frame to frame: what the panels
// remember (meter smoothing, caches, tool parameters, the last cursor), the
// panel arrangement and the files dropped on the window. The frame loop owns
// one for the whole run and hands it to the panels with the AppState; tests
// and benchmarks make their own. None of it is saved.

#include <cstdint>
#include <string>
#include <vector>

#include "app/ui/layout.h"
#include "engine/output_format.h"
#include "platform/piano_input.h"

struct AppState;

namespace patterneditor {

inline constexpr int kMaxChannels = 256;  // a song's channel count is a byte

// Where the cursor was last frame, to notice keyboard moves.
struct CursorMemory {
    int pattern = -1;
    int row = -1;
    int channel = -1;
};

// Whether the last channel may be removed, for a state at a song revision.
struct RemoveRuleCache {
    const AppState* state = nullptr;
    uint64_t revision = 0;
    bool allowed = false;
};

struct PanelState {
    float meters[kMaxChannels] = {};  // smoothed channel-header meters
    CursorMemory lastCursor;
    RemoveRuleCache removeRule;
    int previewKey = -1;  // the piano key whose note the preview plays, -1 none
};

}  // namespace patterneditor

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

}  // namespace sampleeditor

// The Transpose panel's three amounts, back to 0 after each Apply.
struct TransposePanelState {
    int track = 0;
    int pattern = 0;
    int selection = 0;
};

// The Playback panel's smoothed meters: the master level and the metered
// channels (channels beyond share the first slot).
struct PlaybackPanelState {
    float master = 0.0f;
    float channels[kMeterChannels] = {};
};

struct UiState {
    LayoutState layout;
    // UTF-8 paths dropped on the window since the last frame; the window
    // layer appends, the frame imports and clears.
    std::vector<std::string> droppedFiles;
    // The piano keys by their place on the keyboard; the window layer
    // records them, tests put them in.
    piano::KeyInput pianoKeys;
    int exportSeconds = 120;  // length of the next song export (File > Export to WAV)
    float statusBarMeter = 0.0f;
    patterneditor::PanelState patternEditor;
    sampleeditor::PanelState sampleEditor;
    TransposePanelState transpose;
    PlaybackPanelState playback;
};
