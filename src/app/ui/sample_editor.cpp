// The "Sample editor" panel: the instrument list, the keyboard preview, the
// properties of the selected instrument's sample, the destructive tools and
// the waveform with its loop region. Every change is an edit of the song
// (EditSong); none is undoable.

#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/edit_song.h"
#include "app/sample_tools.h"
#include "app/ui/layout.h"
#include "app/ui/panels.h"
#include "app/ui/piano_keys.h"

namespace {

constexpr const char* kWindowTitle = "Sample editor";
constexpr size_t kNameBufferSize = kSampleNameLength + 1;  // the name and the terminator

// The note a preview plays: the semitone above C of `octave`, one-based,
// kept inside the notes.
uint8_t PreviewNoteNumber(int semitone, int octave) {
    const long long note = static_cast<long long>(semitone) + static_cast<long long>(kNotesPerOctave) * octave + 1;
    return static_cast<uint8_t>(std::clamp<long long>(note, kLowestNote, kHighestNote));
}

void Preview(AppState& state, const Sample& sample, uint8_t note, int8_t finetune, uint8_t volume) {
    ControlEngine(state, [&](TrackerEngine& engine) { engine.PreviewNote(&sample, note, finetune, volume); });
}

int ClampedInt(long long value, long long lo, long long hi) { return static_cast<int>(std::clamp(value, lo, hi)); }

// A typed-in tool parameter outside its slider (or not a number at all)
// never reaches the tools.
float SafePercent(float value, float lo, float hi, float fallback) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, lo, hi);
}

void DrawInstrumentList(AppState& state, int sel) {
    const Song& song = *state.doc.song;
    ImGui::BeginChild("InstList", ImVec2(0.0f, 150.0f), ImGuiChildFlags_Border);
    const int count = static_cast<int>(song.instruments.size());
    for (int i = 0; i < count; ++i) {
        const Sample* sample = SlotSample(song, static_cast<size_t>(i));
        char number[16];
        std::snprintf(number, sizeof(number), "%2d: ", i + 1);
        std::string label = number;
        if (sample != nullptr) {
            label += sample->name;
        } else {
            // An empty slot can still hold text (authors keep credits and
            // greetings there); it is shown greyed, and kept when saved.
            const Instrument& slot = song.instruments[static_cast<size_t>(i)];
            const std::string text = slot.samples.empty() ? std::string() : slot.samples[0].name;
            label += text.empty() ? "(empty)" : "(empty: " + text + ")";
        }
        // The label is drawn as plain text beside an unlabelled selectable:
        // sample names often hold '#' runs, which as part of a widget label
        // would hide text and could give two entries the same ID.
        ImGui::PushID(i);
        if (ImGui::Selectable("##instrument", i == sel)) state.editor.currentInstrument = i + 1;
        ImGui::SameLine(0.0f, 0.0f);
        if (sample == nullptr) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextUnformatted(label.c_str());
        if (sample == nullptr) ImGui::PopStyleColor();
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void HandleKeyPreview(AppState& state, const Sample& sample) {
    if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) return;
    if (ImGui::GetIO().WantTextInput || state.engine == nullptr) return;
    const int8_t finetune = sample.finetune;
    const uint8_t volume = sample.volume;
    for (const auto* table : {kPianoLower, kPianoUpper}) {
        for (int k = 0; k < 12; ++k) {
            if (!ImGui::IsKeyPressed(table[k].key, false)) continue;
            Preview(state, sample, PreviewNoteNumber(table[k].semitone, state.editor.octave), finetune, volume);
        }
    }
}

void DrawProperties(AppState& state, Sample& sample) {
    char name[kNameBufferSize];
    const size_t nameLength = std::min(sample.name.size(), kNameBufferSize - 1);
    std::memcpy(name, sample.name.data(), nameLength);
    name[nameLength] = '\0';
    if (ImGui::InputText("Name", name, sizeof(name))) {
        EditSong(state, "Sample name", [&] { sample.name = name; });
    }

    int volume = sample.volume;
    if (ImGui::SliderInt("Volume", &volume, 0, kMaxVolume, "%d")) {
        const int value = ClampedInt(volume, 0, kMaxVolume);
        EditSong(state, "Sample volume", [&] { sample.volume = static_cast<uint8_t>(value); });
    }

    int finetune = sample.finetune;
    if (ImGui::SliderInt("Finetune", &finetune, kMinFinetune, kMaxFinetune, "%d")) {
        const int value = ClampedInt(finetune, kMinFinetune, kMaxFinetune);
        EditSong(state, "Sample finetune", [&] { sample.finetune = static_cast<int8_t>(value); });
    }

    static const char* const kLoopModes[] = {"None", "Forward"};
    int loopMode = sample.loopEnabled ? 1 : 0;
    if (ImGui::Combo("Loop", &loopMode, kLoopModes, 2)) {
        EditSong(state, "Sample loop", [&] { sample.loopEnabled = loopMode == 1; });
    }

    const int n = ClampedInt(static_cast<long long>(sample.data.size()), 0, INT_MAX);
    if (sample.loopEnabled) {
        int start = ClampedInt(sample.loopStart, 0, INT_MAX);
        int end = ClampedInt(sample.loopEnd, 0, INT_MAX);
        const bool startChanged = ImGui::SliderInt("Loop start", &start, 0, n);
        const bool endChanged = ImGui::SliderInt("Loop end", &end, 0, n);
        if (startChanged || endChanged) {
            start = std::clamp(start, 0, n);
            end = std::min(std::max(end, start), n);
            EditSong(state, "Sample loop", [&] {
                sample.loopStart = static_cast<uint32_t>(start);
                sample.loopEnd = static_cast<uint32_t>(end);
            });
        }
    }

    ImGui::Text("Length: %d samples", n);
    ImGui::Spacing();
    ImGui::Separator();
}

void Tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// The tools take the song lock themselves; nothing here holds it.
void DrawTools(AppState& state, Sample& sample, sampleeditor::PanelState& panel) {
    ImGui::TextDisabled("Sample tools:");
    Tooltip("These act on the whole sample and are NOT on the Undo/Redo stack.");

    if (ImGui::Button("Normalize")) {
        NormalizeSample(state, sample);
        panel.waveform.cachedIdx = -1;
    }
    Tooltip("Scales the whole sample so its loudest peak hits 100%.");
    ImGui::SameLine();
    if (ImGui::Button("Reverse")) {
        ReverseSample(state, sample);
        panel.waveform.cachedIdx = -1;
    }
    Tooltip("Plays the sample backwards (loop points are flipped along with it).");
    ImGui::SameLine();
    if (ImGui::Button("Trim silence")) {
        TrimSilenceSample(state, sample, sampletools::kTrimSilenceThreshold);
        panel.waveform.cachedIdx = -1;
    }
    Tooltip("Removes near-silent lead-in/lead-out (common in samples ripped from old C64/Amiga modules).");

    ImGui::SetNextItemWidth(120.0f);
    ImGui::SliderFloat("##amplify", &panel.amplifyPercent, 10.0f, 300.0f, "%.0f%%", ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    if (ImGui::Button("Amplify")) {
        AmplifySample(state, sample, SafePercent(panel.amplifyPercent, 10.0f, 300.0f, 100.0f));
        panel.waveform.cachedIdx = -1;
        panel.amplifyPercent = 100.0f;
    }
    Tooltip("Gain relative to the current signal (clips at +/-100% to avoid wraparound noise).");

    ImGui::SetNextItemWidth(120.0f);
    ImGui::SliderFloat("##fadepct", &panel.fadePercent, 1.0f, 100.0f, "%.0f%% of length", ImGuiSliderFlags_AlwaysClamp);
    const float fade = SafePercent(panel.fadePercent, 1.0f, 100.0f, 25.0f);
    ImGui::SameLine();
    if (ImGui::Button("Fade in")) {
        FadeSample(state, sample, true, fade);
        panel.waveform.cachedIdx = -1;
    }
    ImGui::SameLine();
    if (ImGui::Button("Fade out")) {
        FadeSample(state, sample, false, fade);
        panel.waveform.cachedIdx = -1;
    }

    ImGui::Separator();
    ImGui::Spacing();
}

constexpr float kWaveformScale = 1.0f / 32768.0f;  // exact: every value keeps its bits

// Whether the cache holds exactly these values.
bool CacheHolds(const sampleeditor::WaveformCache& cache, const std::vector<int16_t>& data) {
    if (cache.values.size() != data.size()) return false;
    for (size_t i = 0; i < data.size(); ++i) {
        if (cache.values[i] != static_cast<float>(data[i]) * kWaveformScale) return false;
    }
    return true;
}

// Copies the sample into the float cache when the cache does not hold the
// current data of instrument `sel`. The song's revision tells when anything
// changed; a change that left the shown frames as they were (a name, a
// volume, another instrument) is recognised and costs no copy.
void RefreshWaveform(const AppState& state, const Sample& sample, int sel, sampleeditor::WaveformCache& cache) {
    const std::vector<int16_t>& data = sample.data;
    if (cache.cachedIdx == sel && cache.revision == state.doc.revision) return;
    if (cache.cachedIdx != sel || !CacheHolds(cache, data)) {
        cache.values.resize(data.size());
        for (size_t i = 0; i < data.size(); ++i) cache.values[i] = static_cast<float>(data[i]) * kWaveformScale;
        ++cache.rebuilds;
    }
    cache.cachedIdx = sel;
    cache.revision = state.doc.revision;
}

// The plot is handed every value; it draws one point per pixel column, so
// its cost follows the plot's width, not the sample's length.
void DrawWaveform(const AppState& state, const Sample& sample, int sel, sampleeditor::WaveformCache& cache) {
    RefreshWaveform(state, sample, sel, cache);
    const float height = std::max(80.0f, ImGui::GetContentRegionAvail().y - 24.0f);
    const int count = ClampedInt(static_cast<long long>(cache.values.size()), 0, INT_MAX);
    ImGui::PlotLines("Waveform", cache.values.data(), count, 0, nullptr, -1.0f, 1.0f, ImVec2(0.0f, height));

    if (!sample.loopEnabled || sample.loopStart >= sample.loopEnd || cache.values.empty()) return;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float width = max.x - min.x;
    const float m = static_cast<float>(cache.values.size());
    const float xs = min.x + std::min(1.0f, static_cast<float>(sample.loopStart) / m) * width;
    const float xe = min.x + std::min(1.0f, static_cast<float>(sample.loopEnd) / m) * width;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(ImVec2(xs, min.y), ImVec2(xe, max.y), IM_COL32(80, 200, 80, 35));
    draw->AddLine(ImVec2(xs, min.y), ImVec2(xs, max.y), IM_COL32(80, 220, 80, 230), 2.0f);
    draw->AddLine(ImVec2(xe, min.y), ImVec2(xe, max.y), IM_COL32(220, 80, 80, 230), 2.0f);
    ImGui::TextColored(ImVec4(0.3f, 0.85f, 0.3f, 1.0f), "| Loop start");
    ImGui::SameLine();
    ImGui::TextColored(ImVec4(0.85f, 0.3f, 0.3f, 1.0f), "| Loop end");
    ImGui::SameLine();
    ImGui::TextDisabled("(shaded region loops)");
}

void DrawPanelContents(AppState& state, sampleeditor::PanelState& panel) {
    if (!state.songLoaded()) {
        ImGui::TextDisabled("No file loaded.");
        return;
    }
    Song& song = *state.doc.song;
    const int count = static_cast<int>(song.instruments.size());
    const int sel = std::min(count - 1, std::max(state.editor.currentInstrument - 1, 0));

    DrawInstrumentList(state, sel);

    if (sel < 0 || sel >= count || song.instruments[static_cast<size_t>(sel)].samples.empty() ||
        song.instruments[static_cast<size_t>(sel)].samples[0].data.empty()) {
        ImGui::TextDisabled("Select a non-empty instrument from the list.");
        return;
    }
    Sample& sample = song.instruments[static_cast<size_t>(sel)].samples[0];

    HandleKeyPreview(state, sample);

    if (ImGui::Button("Play (C)") && state.engine != nullptr) {
        Preview(state, sample, PreviewNoteNumber(0, state.editor.octave), sample.finetune, sample.volume);
    }
    ImGui::SameLine();
    ImGui::TextDisabled("or click here, then press Z..M / Q..U to preview at different pitches.");

    DrawProperties(state, sample);

    DrawTools(state, sample, panel);
    DrawWaveform(state, sample, sel, panel.waveform);
}

}  // namespace

void DrawSampleEditor(AppState& state, UiState& ui) {
    if (!state.view.showSampleEditor) return;
    SetNextPanelPlacement(ui.layout, kWindowTitle);
    if (ImGui::Begin(kWindowTitle, &state.view.showSampleEditor)) DrawPanelContents(state, ui.sampleEditor);
    ImGui::End();
}
