/*
 * Draws the sample editor's tool area as labelled groups (loop, level, filter, pitch, then drawing
 * and render), each wrapped in BeginToolGroup and EndToolGroup so the group is laid out as a unit.
 * DrawSampleToolArea handles the panel's tool keys first, then reads the waveform's selection once
 * as the range the level and filter tools act on; an empty range means the whole sample. The
 * amounts behind the sliders and fields live in PanelState, so they persist from frame to frame,
 * and Safe checks each one before it reaches an edit function. Every tool press goes through
 * ToolButton, which makes the waveform view take the sample's frames again.
 */
#include "ui/screens/sample/sample_tool_area.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/sample_tools.h"
#include "formats/resample.h"
#include "song/note_label.h"
#include "ui/keys/commands.h"
#include "ui/keys/key_help.h"
#include "ui/layout/sizes.h"
#include "ui/panels.h"
#include "ui/screens/sample/sample_editor_internal.h"

namespace {

using namespace sampleeditor;

// The widest text each field shows, used to size it. The crossfade field uses "16384 frames" in
// both of its units.
constexpr const char* kWidestAmplify = "300%";
constexpr const char* kWidestFade = "100%";
constexpr const char* kWidestHz = "20000 Hz";
constexpr const char* kWidestMs = "16384 frames";
// Indexed by panel.filterKind. The order matches the cast to sampletools::FilterKind at the Filter
// button: 0 low-pass, 1 high-pass, 2 band-pass.
constexpr const char* kFilterNames[] = {"Low-pass", "High-pass", "Band-pass"};

// A typed-in amount outside its slider (or not a number at all) never
// reaches the tools.
float Safe(float value, float lo, float hi, float fallback) {
    // This check must come first, because std::clamp passes NaN through unchanged. Safe(NaN, 10,
    // 300, 100) gives 100, and Safe(500, 10, 300, 100) gives 300.
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, lo, hi);
}

// Acts on the item drawn just before it, so each call must follow its own widget.
void Tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}
void Tooltip(const std::string& text) { Tooltip(text.c_str()); }

// What the tools of a group act on.
constexpr const char* kActsOn =
    "These act on the selection, or on the whole sample when nothing is selected (Trim silence always on the whole "
    "sample). Undo with Ctrl+Z.";

// A tool's button. Each press makes the waveform take the frames again,
// even one that changed nothing.
bool ToolButton(PanelState& panel, const char* label, bool enabled = true) {
    ImGui::BeginDisabled(!enabled);
    // A press is counted only while the button is enabled.
    const bool pressed = ImGui::Button(label) && enabled;
    ImGui::EndDisabled();
    // cachedIdx -1 fails RefreshCache's early return, so the next draw compares the frames and
    // rebuilds the pyramid if they differ, even when the song's revision did not change.
    if (pressed) panel.waveform.cachedIdx = -1;
    return pressed;
}

// Normalize, Reverse, Trim silence, Amplify and the fades.
void DrawLevelTools(AppState& state, Sample& sample, PanelState& panel, sampletools::Range range,
                    const std::string& what) {
    // Changes only Reverse's tooltip; the tools themselves get the range, empty or not.
    const bool selected = !range.Empty();
    if (ToolButton(panel, "Normalize")) NormalizeSample(state, sample, range);
    Tooltip("Scales " + what + " so its loudest peak reaches 100%.");
    SameLineIfFits("Reverse");
    if (ToolButton(panel, "Reverse")) ReverseSample(state, sample, range);
    Tooltip(selected ? "Plays the selection backwards (a loop inside it is flipped with it)."
                     : "Plays the whole sample backwards (the loop points are flipped with it).");
    SameLineIfFits("Trim silence");
    // Trim gets no range: it always works on the whole sample.
    if (ToolButton(panel, "Trim silence")) TrimSilenceSample(state, sample, sampletools::kTrimSilenceThreshold);
    Tooltip("Removes near-silent lead-in and lead-out of the whole sample, selected or not (common in samples "
            "ripped from old C64/Amiga modules).");

    // Reserves room for the slider, the spacing and its button together, so the slider never ends
    // a line with its button wrapped onto the next.
    SameLineIfRoom(FieldWidth(kWidestAmplify) + ImGui::GetStyle().ItemSpacing.x + ButtonWidth("Amplify"));
    ImGui::SetNextItemWidth(FieldWidth(kWidestAmplify));
    ImGui::SliderFloat("##amplify", &panel.amplifyPercent, 10.0f, 300.0f, "%.0f%%", ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    if (ToolButton(panel, "Amplify")) {
        AmplifySample(state, sample, Safe(panel.amplifyPercent, 10.0f, 300.0f, 100.0f), range);
        // After each press the field goes back to 100%, the gain that changes nothing.
        panel.amplifyPercent = 100.0f;
    }
    Tooltip("Gain on " + what + ", relative to the current signal (clips at +/-100% to avoid wraparound noise).");

    SameLineIfRoom(FieldWidth(kWidestFade) + ImGui::GetStyle().ItemSpacing.x + ButtonWidth("Fade in"));
    ImGui::SetNextItemWidth(FieldWidth(kWidestFade));
    ImGui::SliderFloat("##fadepct", &panel.fadePercent, 1.0f, 100.0f, "%.0f%%", ImGuiSliderFlags_AlwaysClamp);
    Tooltip("How much of " + what + " the fades take.");
    // Computed once and shared by both fade buttons and their tooltips. The tooltip rounds it: a
    // value of 33.4 shows as "33%".
    const float fade = Safe(panel.fadePercent, 1.0f, 100.0f, 25.0f);
    ImGui::SameLine();
    if (ToolButton(panel, "Fade in")) FadeSample(state, sample, true, fade, range);
    Tooltip("Fades in over the first " + std::to_string(std::lround(fade)) + "% of " + what + ".");
    SameLineIfFits("Fade out");
    if (ToolButton(panel, "Fade out")) FadeSample(state, sample, false, fade, range);
    Tooltip("Fades out over the last " + std::to_string(std::lround(fade)) + "% of " + what + ".");
}

// Loop from selection, the zero-crossing snap and the crossfade.
void DrawLoopTools(AppState& state, Sample& sample, PanelState& panel, sampletools::Range range) {
    // Disabled while nothing is selected. The other loop tools ignore the range.
    if (ToolButton(panel, "From selection", !range.Empty())) LoopFromSelection(state, sample, range);
    Tooltip(WithKey("Loops the selected frames", Command::SampleLoopFromSelection) +
            ", kept to whole words as a MOD file stores loops.");
    SameLineIfFits("Snap to zero");
    if (ToolButton(panel, "Snap to zero", SampleLoops(sample))) SnapLoopToZero(state, sample);
    Tooltip("Moves the loop points to the nearest zero crossings (on whole words).");
    // The extra frame height makes room for the check box's square next to its label.
    SameLineIfFits("Zero-snap", ImGui::GetFrameHeight());
    ImGui::Checkbox("Zero-snap", &state.prefs.sampleZeroSnap);
    Tooltip(WithKey("Selections and loop points go to the nearest zero crossing while you drag them",
                    Command::SampleZeroSnap) +
            ". Kept as a setting.");

    SameLineIfRoom(FieldWidth(kWidestMs) + ImGui::GetStyle().ItemSpacing.x + ButtonWidth("Crossfade loop"));
    ImGui::SetNextItemWidth(FieldWidth(kWidestMs));
    // Only one of the two fields is shown, but each keeps its own value when the unit is switched.
    if (panel.crossfadeInFrames) {
        ImGui::SliderInt("##crossfadeframes", &panel.crossfadeFrames, 1, 16384, "%d frames",
                         ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_Logarithmic);
    } else {
        ImGui::SliderFloat("##crossfade", &panel.crossfadeMs, 1.0f, 1000.0f, "%.0f ms",
                           ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_Logarithmic);
    }
    Tooltip("The crossfade's length; right-click to give it in " +
            std::string(panel.crossfadeInFrames ? "milliseconds." : "frames."));
    // Still refers to the slider, because Tooltip draws no item. A right-click flips the unit
    // without converting the value.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) panel.crossfadeInFrames = !panel.crossfadeInFrames;
    ImGui::SameLine();
    if (ToolButton(panel, "Crossfade loop", SampleLoops(sample))) {
        // In frames mode the integer is clamped to 1..16384. In milliseconds mode the value is
        // converted through the playback rate, with 10 ms used for a non-finite entry.
        const uint32_t frames = panel.crossfadeInFrames
                                    ? static_cast<uint32_t>(std::clamp(panel.crossfadeFrames, 1, 16384))
                                    : FramesOfMilliseconds(state, Safe(panel.crossfadeMs, 1.0f, 1000.0f, 10.0f));
        CrossfadeLoopSample(state, sample, frames);
    }
    Tooltip("Fades the end of the loop into the frames before its start (equal power), so the jump back is smooth.");
}

// Low-pass, high-pass and band-pass, DC offset and bit reduction.
void DrawFilterTools(AppState& state, Sample& sample, PanelState& panel, sampletools::Range range,
                     const std::string& what) {
    // The upper end of both cutoff sliders, one hertz below half the tool rate. For example, a
    // rate of 16000 gives 7999 Hz.
    const float nyquist = static_cast<float>(SampleToolRate(state) / 2.0) - 1.0f;
    ImGui::SetNextItemWidth(FieldWidth("High-pass") + ImGui::GetFrameHeight());
    ImGui::Combo("##filterkind", &panel.filterKind, kFilterNames, 3);
    ImGui::SameLine();
    // Band-pass is kind 2; only then is the high-edge slider drawn.
    const bool band = panel.filterKind == 2;
    ImGui::SetNextItemWidth(FieldWidth(kWidestHz));
    ImGui::SliderFloat("##cutoff", &panel.cutoffHz, 20.0f, nyquist, "%.0f Hz",
                       ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_Logarithmic);
    Tooltip(band ? "The band's low edge." : "The cutoff frequency.");
    if (band) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(FieldWidth(kWidestHz));
        ImGui::SliderFloat("##cutoffhigh", &panel.cutoffHighHz, 20.0f, nyquist, "%.0f Hz",
                           ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_Logarithmic);
        Tooltip("The band's high edge.");
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(FieldWidth("Q 20.0"));
    ImGui::SliderFloat("##resonance", &panel.resonance, static_cast<float>(sampletools::kMinResonance),
                       static_cast<float>(sampletools::kMaxResonance), "Q %.1f",
                       ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_Logarithmic);
    Tooltip("Resonance: 0.7 is flat; higher values ring at the cutoff.");
    SameLineIfFits("Filter");
    if (ToolButton(panel, "Filter")) {
        // Clamping before the cast keeps a stored value outside 0..2 from becoming an undefined
        // FilterKind.
        const auto kind = static_cast<sampletools::FilterKind>(std::clamp(panel.filterKind, 0, 2));
        // The high edge is passed for every kind, including the ones that do not draw its slider.
        FilterSample(state, sample, kind, Safe(panel.cutoffHz, 20.0f, nyquist, 2000.0f),
                     Safe(panel.cutoffHighHz, 20.0f, nyquist, 3000.0f), Safe(panel.resonance, 0.1f, 20.0f, 0.7071f),
                     range);
    }
    Tooltip("Filters " + what + " (12 dB per octave), at the rate the sample plays at its own pitch.");

    SameLineIfFits("Remove DC");
    if (ToolButton(panel, "Remove DC")) RemoveDcOffsetSample(state, sample, range);
    Tooltip("Takes the mean value away from " + what + ", centring it on zero.");
    SameLineIfRoom(FieldWidth("15 bits") + ImGui::GetStyle().ItemSpacing.x + ButtonWidth("Reduce bits"));
    ImGui::SetNextItemWidth(FieldWidth("15 bits"));
    ImGui::SliderInt("##bits", &panel.bits, 1, 15, "%d bits", ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    if (ToolButton(panel, "Reduce bits")) ReduceBitsSample(state, sample, std::clamp(panel.bits, 1, 15), range);
    Tooltip("Rounds every value of " + what + " to that many bits, for a lo-fi sound.");
}

// Resampling by a ratio, by half, or for a note; tuning.
void DrawPitchTools(AppState& state, Sample& sample, PanelState& panel) {
    ImGui::SetNextItemWidth(FieldWidth("x 16.000"));
    // InputFloat does not clamp, so the ratio is kept to 0.001..16 only when the button uses it,
    // and a non-finite entry becomes 1.
    ImGui::InputFloat("##ratio", &panel.resampleRatio, 0.0f, 0.0f, "x %.3f");
    ImGui::SameLine();
    if (ToolButton(panel, "Resample")) {
        ResampleSampleBy(state, sample, Safe(panel.resampleRatio, 0.001f, 16.0f, 1.0f));
    }
    Tooltip("Changes the number of frames by this ratio (2: twice as many, an octave lower at the same note), "
            "with the best resampler; the loop goes with the frames.");
    SameLineIfRoom(FieldWidth("96000 Hz") + ImGui::GetStyle().ItemSpacing.x + ButtonWidth("To rate"));
    ImGui::SetNextItemWidth(FieldWidth("96000 Hz"));
    ImGui::InputFloat("##rate", &panel.resampleRateHz, 0.0f, 0.0f, "%.0f Hz");
    ImGui::SameLine();
    if (ToolButton(panel, "To rate")) {
        const double from = SampleToolRate(state);
        // The ratio is target over current rate. For example, 8000 Hz from 16000 Hz gives 0.5,
        // which halves the frames. The fallback is the current rate, so a bad entry gives a ratio
        // of 1.
        ResampleSampleBy(state, sample, Safe(panel.resampleRateHz, 100.0f, 192000.0f, static_cast<float>(from)) / from);
    }
    Tooltip("Resamples from the rate the sample plays at its own pitch (" +
            std::to_string(std::lround(SampleToolRate(state))) + " Hz) to this one.");
    SameLineIfFits("Downsample 1/2");
    if (ToolButton(panel, "Downsample 1/2")) ResampleSampleBy(state, sample, 0.5);
    Tooltip("Half the frames: the same sound an octave higher at the same note.");
    SameLineIfRoom(FieldWidth("B-7") + ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.x +
                   ButtonWidth("Play at note"));
    ImGui::SetNextItemWidth(FieldWidth("B-7") + ImGui::GetFrameHeight());
    // The combo lists notes 1 through kHighestNote, and selecting one stores its number in
    // panel.resampleNote.
    const std::string current = NoteText(panel.resampleNote);
    if (ImGui::BeginCombo("##note", current.c_str())) {
        for (int note = 1; note <= kHighestNote; ++note) {
            if (ImGui::Selectable(NoteText(note).c_str(), note == panel.resampleNote)) panel.resampleNote = note;
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ToolButton(panel, "Play at note")) {
        // The reference note for RatioForNote follows the import pitch setting, matching the C-3
        // or C-4 the tooltip names.
        const int from = state.prefs.importChoices.at == soundimport::ImportPitch::kC4 ? 49 : 37;
        ResampleSampleBy(state, sample, resample::RatioForNote(panel.resampleNote, from));
    }
    Tooltip("Resamples so that this note plays the sample at the pitch C-3 (C-4 with that import setting) plays it "
            "at now.");

    SameLineIfFits("Tune");
    if (ToolButton(panel, "Tune")) TuneSample(state, sample);
    Tooltip("Finds the pitch of the loop (or the whole sample) and sets the finetune that plays C-3 nearest to a "
            "note; the status line tells the pitch and the cents.");
}

void HandleToolKeys(AppState& state, UiState& ui, Sample& sample) {
    // Returns early unless this window or one of its children is focused, no text field is taking
    // typing, and no dialog holds the keys, so keys typed elsewhere never trigger the tools.
    if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) || ImGui::GetIO().WantTextInput ||
        DialogHoldsKeys(state)) {
        return;
    }
    PanelState& panel = ui.sampleEditor;
    // Uses the waveform's current selection, the same range the "From selection" button passes.
    if (CommandPressed(Command::SampleLoopFromSelection)) LoopFromSelection(state, sample, SelectionOf(panel.view));
    if (CommandPressed(Command::SampleZeroSnap)) state.prefs.sampleZeroSnap = !state.prefs.sampleZeroSnap;
    // Flips the same flag the "Draw" check box below edits.
    if (CommandPressed(Command::SampleDrawMode)) panel.view.drawMode = !panel.view.drawMode;
}

}  // namespace

void DrawSampleToolArea(AppState& state, UiState& ui, Sample& sample) {
    PanelState& panel = ui.sampleEditor;
    // Keys are handled before the selection is read and the widgets are drawn, so a toggle made by
    // a key already shows in this frame's check boxes.
    HandleToolKeys(state, ui, sample);
    const sampletools::Range range = SelectionOf(panel.view);
    // Each tooltip says what the tool acts on now.
    const std::string what = range.Empty() ? "the whole sample" : "the selection";
    // The groups are drawn in the enum's order, skipping kEditGroup. Each BeginToolGroup needs its
    // EndToolGroup with the same group, because the group's width is measured between them.
    BeginToolGroup(panel, kLoopGroup, "Loop:", nullptr);
    DrawLoopTools(state, sample, panel, range);
    EndToolGroup(panel, kLoopGroup);
    BeginToolGroup(panel, kLevelGroup, "Level:", kActsOn);
    DrawLevelTools(state, sample, panel, range, what);
    EndToolGroup(panel, kLevelGroup);
    BeginToolGroup(panel, kFilterGroup, "Filter:", kActsOn);
    DrawFilterTools(state, sample, panel, range, what);
    EndToolGroup(panel, kFilterGroup);
    // The pitch tools get no range; they always work on the whole sample.
    BeginToolGroup(panel, kPitchGroup, "Pitch:", "These act on the whole sample. Undo with Ctrl+Z.");
    DrawPitchTools(state, sample, panel);
    EndToolGroup(panel, kPitchGroup);
    BeginToolGroup(panel, kMakeGroup, nullptr, nullptr);
    ImGui::Checkbox("Draw", &panel.view.drawMode);
    Tooltip(WithKey("Draw sample values with the mouse when zoomed in to a pixel per frame or closer",
                    Command::SampleDrawMode) +
            "; each stroke is one undo step.");
    SameLineIfFits("Render to sample...");
    // Only raises panel.bounceOpen; the press also resets the waveform cache like every other tool
    // button.
    if (ToolButton(panel, "Render to sample...")) panel.bounceOpen = true;
    Tooltip(WithKey("Renders the pattern, the marked block or order steps into an instrument slot",
                    Command::SampleRenderToSample) +
            ".");
    EndToolGroup(panel, kMakeGroup);
}
