#pragma once
// The parts of the "Sample editor" panel shared by its files: the panel
// (sample_editor.cpp) and its waveform view (sample_waveform.cpp).

#include <cstdint>

#include "app/app_state.h"
#include "song/sample_tools.h"
#include "ui/ui_state.h"

namespace sampleeditor {

// Pixel columns per frame at the closest zoom.
inline constexpr double kMaxPixelsPerFrame = 32.0;

// The selection as a range (empty: nothing selected).
inline sampletools::Range SelectionOf(const WaveformState& view) {
    return sampletools::Range{view.selectionStart, view.selectionEnd};
}

inline void ClearSelection(WaveformState& view, uint32_t editPosition) {
    view.selectionStart = 0;
    view.selectionEnd = 0;
    view.editPosition = editPosition;
}

// Keeps the view and the selection to the shown sample: another instrument,
// or another song (Document::opened), starts with the whole sample in view
// and nothing selected; an edit that moved the sample's frames
// (Document::sampleFramesMoved: cut, paste, crop, trim, resample) carries
// the selection, the edit position and the view with them, once; a shorter
// sample cuts the selection and the edit position. Called after an edit
// before the selection is set anew, so the edit is not carried twice.
void FollowSample(WaveformState& view, const Document& doc, int instrument, uint32_t frames);

// The view's frames per pixel for a width, kept between the closest zoom
// and the whole sample.
double FramesPerPixel(const WaveformState& view, uint32_t frames, float width);

// Zooms by `factor` (above 1 zooms in) keeping the frame under pixel
// `anchorX` (from the view's left edge) where it is.
void ZoomAround(WaveformState& view, uint32_t frames, float width, double factor, float anchorX);
void ShowAll(WaveformState& view);
// The selection fills the width (at most the closest zoom, centred).
void ZoomToRange(WaveformState& view, uint32_t frames, float width, sampletools::Range range);
// Keeps the view inside the sample.
void ClampView(WaveformState& view, uint32_t frames, float width);

// Where the last preview's marker goes: the preview voice's frame in the
// sample shown, or -1 when it plays something else.
int64_t PreviewFrameInSample(const PreviewState& preview, const VoicePosition& voice, int instrument);

// The waveform view: drawn, with its mouse (selection, loop markers, zoom,
// scrolling) and its Ctrl+X/C/V keys; `height` is the drawing's height.
void DrawWaveformView(AppState& state, Sample& sample, int instrument, PanelState& panel, float height);

// The tool groups under the waveform, in the order they are drawn: the
// range edits, the loop, the level, the filters, the pitch, and drawing
// with "Render to sample".
enum ToolGroup : int { kEditGroup, kLoopGroup, kLevelGroup, kFilterGroup, kPitchGroup, kMakeGroup, kToolGroups };

// A tool group is laid out as a unit: it goes on the line of the group
// before it where it fits there (as wide as it was last drawn), else it
// starts a line; its items follow each other (SameLineIfRoom), wrapping
// inside it only where it is wider than a line. `label` (or nullptr) heads
// it, with `tooltip` (or nullptr).
void BeginToolGroup(PanelState& panel, ToolGroup group, const char* label, const char* tooltip);
void EndToolGroup(PanelState& panel, ToolGroup group);

// The next item, `width` wide, goes on the line of the item before it when
// it fits there, `spacing` after it (the style's by default).
void SameLineIfRoom(float width, float spacing = -1.0f);
// The same for a button or check box with this label (`extra` more).
void SameLineIfFits(const char* nextLabel, float extra = 0.0f);

// Whether a change of the item just drawn starts a new undo step: not while
// the same item keeps being dragged or typed into. Call after every edited
// property item with whether it changed the value this frame.
bool StartsUndoStep(PanelState& panel, bool changed);

}  // namespace sampleeditor
