#include "ui/regions/channel_scope.h"

#include <algorithm>
#include <cstddef>

namespace {

// Points of the line at most: one every pixel or so of a wide scope.
constexpr int kMaxPoints = 128;

}  // namespace

void DrawChannelScope(const AppState& state, const VoicePosition& voice, ImVec2 min, ImVec2 max, bool muted) {
    if (!voice.sounding || !state.doc.song) return;
    const Song& song = *state.doc.song;
    if (voice.instrument < 0 || voice.instrument >= static_cast<int>(song.instruments.size())) return;
    const Instrument& instrument = song.instruments[static_cast<size_t>(voice.instrument)];
    if (instrument.samples.empty() || instrument.samples[0].data.empty()) return;
    const Sample& sample = instrument.samples[0];
    const size_t frames = sample.data.size();
    const bool loops = SampleLoops(sample) && sample.loopEnd <= frames;

    // A pixel inside the meter's frame all round: the line's smoothed edges
    // stay within the meter, which every frame draws anew.
    min = ImVec2(min.x + 1.0f, min.y + 1.0f);
    max = ImVec2(max.x - 1.0f, max.y - 1.0f);
    if (max.x - min.x < 2.0f || max.y - min.y < 2.0f) return;
    const int points = std::clamp(static_cast<int>(max.x - min.x), 2, kMaxPoints);
    ImVec2 line[kMaxPoints];
    const float middle = 0.5f * (min.y + max.y);
    const float half = 0.5f * (max.y - min.y) - 0.5f;
    for (int i = 0; i < points; ++i) {
        size_t at = voice.frame + static_cast<size_t>(i) * kScopeFrames / static_cast<size_t>(points);
        // A looping sample goes round its loop; another one ends in silence.
        if (loops && at >= sample.loopEnd)
            at = sample.loopStart + (at - sample.loopStart) % (sample.loopEnd - sample.loopStart);
        const float value = at < frames ? static_cast<float>(sample.data[at]) / 32768.0f : 0.0f;
        line[i] = ImVec2(min.x + (max.x - min.x) * static_cast<float>(i) / static_cast<float>(points - 1),
                         middle - value * half);
    }
    const ImU32 colour = muted ? IM_COL32(0x80, 0x80, 0x88, 0x90) : IM_COL32(0xE8, 0xF0, 0xFF, 0xE0);
    ImGui::GetWindowDrawList()->AddPolyline(line, points, colour, ImDrawFlags_None, 1.0f);
}
