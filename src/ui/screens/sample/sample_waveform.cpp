// The sample editor's waveform view, drawn on the window's draw list: per
// pixel column the extremes of the frames it covers (from the waveform
// cache), or, zoomed in past one frame per pixel, the frames joined by lines
// and, closer still, each frame as a point. Over it: the centre line, the
// loop region with its start and end markers at their frame boundaries, the
// selection, the edit position and where the song or the preview is
// playing the sample. Below it a scroll bar.
//
// Mouse: drag to select, Shift+click extends the selection, a click sets
// the edit position; the loop markers are dragged by their handles at the
// top and bottom; Ctrl+wheel zooms around the pointer (the plain wheel
// keeps scrolling the panel), Shift+wheel or a sideways wheel scrolls.
// Keys while the view has the keyboard: Ctrl+X, Ctrl+C, Ctrl+V.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/edit_song.h"
#include "app/sample_tools.h"
#include "ui/keys/commands.h"
#include "ui/layout/sizes.h"
#include "ui/panels.h"
#include "ui/screens/sample/sample_editor_internal.h"
#include "ui/widgets/imgui_ext.h"

namespace sampleeditor {

void FollowSample(WaveformState& view, const Document& doc, int instrument, uint32_t frames) {
    const Document::SampleFramesMoved& moved = doc.sampleFramesMoved;
    if (view.instrument != instrument || view.opened != doc.opened) {
        view = WaveformState{};
        view.instrument = instrument;
        view.opened = doc.opened;
        view.framesMovedSeen = moved.revision;
    } else if (view.framesMovedSeen != moved.revision) {
        view.framesMovedSeen = moved.revision;
        if (moved.instrument == instrument) {
            const sampletools::FrameMap& map = moved.map;
            view.selectionStart = map(view.selectionStart);
            view.selectionEnd = map(view.selectionEnd);
            view.editPosition = map(view.editPosition);
            view.dragAnchor = map(view.dragAnchor);
            view.viewStart = map(static_cast<uint32_t>(std::max(0.0, std::round(view.viewStart))));
            view.framesPerPixel *= map.scale;
        }
    }
    view.selectionEnd = std::min(view.selectionEnd, frames);
    view.selectionStart = std::min(view.selectionStart, view.selectionEnd);
    view.editPosition = std::min(view.editPosition, frames);
}

double FramesPerPixel(const WaveformState& view, uint32_t frames, float width) {
    const double all = static_cast<double>(frames) / std::max(1.0, static_cast<double>(width));
    if (view.showAll) return all;
    const double closest = std::min(all, 1.0 / kMaxPixelsPerFrame);
    return std::clamp(view.framesPerPixel, closest, all);
}

void ClampView(WaveformState& view, uint32_t frames, float width) {
    const double fpp = FramesPerPixel(view, frames, width);
    const double last = std::max(0.0, static_cast<double>(frames) - fpp * static_cast<double>(width));
    view.viewStart = view.showAll ? 0.0 : std::clamp(view.viewStart, 0.0, last);
}

void ZoomAround(WaveformState& view, uint32_t frames, float width, double factor, float anchorX) {
    const double fpp = FramesPerPixel(view, frames, width);
    const double anchor = view.viewStart + static_cast<double>(anchorX) * fpp;
    view.showAll = false;
    view.framesPerPixel = fpp / factor;
    const double next = FramesPerPixel(view, frames, width);
    view.framesPerPixel = next;
    view.viewStart = anchor - static_cast<double>(anchorX) * next;
    ClampView(view, frames, width);
}

void ShowAll(WaveformState& view) {
    view.showAll = true;
    view.viewStart = 0.0;
}

void ZoomToRange(WaveformState& view, uint32_t frames, float width, sampletools::Range range) {
    range = sampletools::ClampRange(range, frames);
    if (range.Empty()) return;
    view.showAll = false;
    view.framesPerPixel = static_cast<double>(range.Length()) / std::max(1.0, static_cast<double>(width));
    const double fpp = FramesPerPixel(view, frames, width);
    view.framesPerPixel = fpp;
    const double middle = 0.5 * (static_cast<double>(range.start) + static_cast<double>(range.end));
    view.viewStart = middle - 0.5 * fpp * static_cast<double>(width);
    ClampView(view, frames, width);
}

int64_t PreviewFrameInSample(const PreviewState& preview, const VoicePosition& voice, int instrument) {
    if (!voice.sounding) return -1;
    if (voice.instrument == instrument) return voice.frame;
    if (voice.instrument < 0 && preview.playingSelection && preview.selectionInstrument == instrument) {
        return int64_t{preview.selectionOffset} + voice.frame;
    }
    return -1;
}

namespace {

// In font heights: the distance from a loop marker within which its handle
// takes the pointer, the height of the handles at the top and bottom, the
// markers' thickness, the size of a frame's dot when frames are far apart,
// and the scroll bar thumb's shortest length and its inset.
constexpr float kHandleReachEms = 0.5f;
constexpr float kHandleHeightEms = 0.75f;
constexpr float kMarkerEms = 0.125f;
constexpr float kFrameDotEms = 0.1f;
constexpr float kMinThumbEms = 0.75f;
constexpr float kThumbInsetEms = 0.125f;

constexpr ImU32 kLoopShade = IM_COL32(80, 200, 80, 35);
constexpr ImU32 kLoopStartColour = IM_COL32(80, 220, 80, 230);
constexpr ImU32 kLoopEndColour = IM_COL32(220, 80, 80, 230);
constexpr ImU32 kSelectionShade = IM_COL32(90, 140, 255, 70);
constexpr ImU32 kSelectionEdge = IM_COL32(120, 170, 255, 200);
constexpr ImU32 kEditPositionColour = IM_COL32(255, 210, 80, 200);
constexpr ImU32 kPlayColour = IM_COL32(255, 255, 255, 220);

// The view as drawn this frame: the area on the screen and the mapping
// between frames and x.
struct Geometry {
    ImVec2 min;
    ImVec2 max;
    double start = 0.0;
    double fpp = 1.0;
    uint32_t frames = 0;

    float Width() const { return max.x - min.x; }
    float X(double frame) const { return min.x + static_cast<float>((frame - start) / fpp); }
    double FrameAt(float x) const { return start + static_cast<double>(x - min.x) * fpp; }
    // The frame boundary nearest to x, inside the sample.
    uint32_t BoundaryAt(float x) const {
        const double f = std::round(FrameAt(x));
        return static_cast<uint32_t>(std::clamp(f, 0.0, static_cast<double>(frames)));
    }
    float Y(int value) const {
        const float middle = 0.5f * (min.y + max.y);
        const float half = 0.5f * (max.y - min.y) - 1.0f;
        return middle - static_cast<float>(value) / 32768.0f * half;
    }
    // The value drawn at height y (the inverse of Y), clamped to 16 bits.
    int16_t ValueAt(float y) const {
        const float middle = 0.5f * (min.y + max.y);
        const float half = std::max(0.5f * (max.y - min.y) - 1.0f, 1.0f);
        return static_cast<int16_t>(std::clamp(std::lround((middle - y) / half * 32768.0f), -32768L, 32767L));
    }
    // The frame under x, inside the sample.
    uint32_t FrameUnder(float x) const {
        const double f = std::floor(FrameAt(x));
        return static_cast<uint32_t>(std::clamp(f, 0.0, frames > 0 ? static_cast<double>(frames - 1) : 0.0));
    }
};

// Takes the shown sample's frames when they are not the cache's already.
// The song's revision tells when anything changed; a change that left the
// frames as they were (a name, a volume, another instrument) costs a
// comparison and no copy.
void RefreshCache(const AppState& state, const Sample& sample, int instrument, WaveformCache& cache) {
    if (cache.cachedIdx == instrument && cache.revision == state.doc.revision) return;
    if (cache.cachedIdx != instrument || cache.Frames() != sample.data) {
        cache.pyramid.Build(sample.data);
        ++cache.rebuilds;
    }
    cache.cachedIdx = instrument;
    cache.revision = state.doc.revision;
}

const std::vector<waveform::Extremes>& ColumnsFor(WaveformCache& cache, const waveform::View& view) {
    if (cache.columnsView != view || cache.columnsOfRebuild != cache.rebuilds) {
        waveform::ComputeColumns(cache.pyramid, view, cache.columns);
        cache.columnsView = view;
        cache.columnsOfRebuild = cache.rebuilds;
        ++cache.columnBuilds;
    }
    return cache.columns;
}

void DrawColumns(ImDrawList* draw, const Geometry& g, WaveformCache& cache, ImU32 colour) {
    const waveform::View view{g.start, g.fpp, static_cast<int>(g.Width())};
    const std::vector<waveform::Extremes>& columns = ColumnsFor(cache, view);
    waveform::Extremes previous;
    for (size_t c = 0; c < columns.size(); ++c) {
        waveform::Extremes e = columns[c];
        if (e.Empty()) {
            previous = e;
            continue;
        }
        // Joined to the column before, so a steep edge shows as a line.
        if (!previous.Empty()) {
            if (e.min > previous.max) e.min = previous.max;
            if (e.max < previous.min) e.max = previous.min;
        }
        previous = columns[c];
        const float x = g.min.x + static_cast<float>(c);
        draw->AddRectFilled(ImVec2(x, g.Y(e.max)), ImVec2(x + 1.0f, g.Y(e.min) + 1.0f), colour);
    }
}

// Zoomed in past a frame per pixel: each frame at the middle of its span,
// joined by lines; from 4 pixels per frame on, each also drawn as a point.
void DrawFrames(ImDrawList* draw, const Geometry& g, const std::vector<int16_t>& data, ImU32 colour) {
    const double first = std::max(0.0, std::floor(g.start) - 1.0);
    const double last = std::min(static_cast<double>(data.size()), std::ceil(g.FrameAt(g.max.x)) + 1.0);
    std::vector<ImVec2> points;
    for (auto f = static_cast<size_t>(first); static_cast<double>(f) < last; ++f) {
        points.emplace_back(g.X(static_cast<double>(f) + 0.5), g.Y(data[f]));
    }
    if (points.size() >= 2) draw->AddPolyline(points.data(), static_cast<int>(points.size()), colour, 0, 1.0f);
    if (1.0 / g.fpp >= 4.0) {
        const float dot = Em(kFrameDotEms);
        for (const ImVec2& p : points) {
            draw->AddRectFilled(ImVec2(p.x - dot, p.y - dot), ImVec2(p.x + dot, p.y + dot), colour);
        }
    }
}

void DrawVerticalLine(ImDrawList* draw, const Geometry& g, float x, ImU32 colour, float thickness) {
    draw->AddLine(ImVec2(x, g.min.y), ImVec2(x, g.max.y), colour, thickness);
}

void DrawLoopShade(ImDrawList* draw, const Geometry& g, const Sample& sample) {
    if (!SampleLoops(sample)) return;
    const float xs = g.X(sample.loopStart);
    const float xe = g.X(std::min<double>(sample.loopEnd, g.frames));
    draw->AddRectFilled(ImVec2(xs, g.min.y), ImVec2(xe, g.max.y), kLoopShade);
}

// The markers, over the waveform.
void DrawLoopMarkers(ImDrawList* draw, const Geometry& g, const Sample& sample) {
    if (!SampleLoops(sample)) return;
    const float xs = g.X(sample.loopStart);
    const float xe = g.X(std::min<double>(sample.loopEnd, g.frames));
    // A marker on the first or last frame is drawn whole inside the area,
    // not half over its edge.
    const float half = 0.5f * Em(kMarkerEms);
    auto inside = [&](float x) { return std::clamp(x, g.min.x + half, std::max(g.min.x + half, g.max.x - half)); };
    for (const auto& [x, colour] : {std::pair{inside(xs), kLoopStartColour}, std::pair{inside(xe), kLoopEndColour}}) {
        DrawVerticalLine(draw, g, x, colour, Em(kMarkerEms));
        // Handles: the start's point right, into the loop, the end's left.
        const float reach = (colour == kLoopStartColour ? 1.0f : -1.0f) * Em(kHandleReachEms);
        draw->AddTriangleFilled(ImVec2(x, g.min.y), ImVec2(x + reach, g.min.y),
                                ImVec2(x, g.min.y + Em(kHandleHeightEms)), colour);
        draw->AddTriangleFilled(ImVec2(x, g.max.y), ImVec2(x + reach, g.max.y),
                                ImVec2(x, g.max.y - Em(kHandleHeightEms)), colour);
    }
}

void DrawSelectionShade(ImDrawList* draw, const Geometry& g, const WaveformState& view) {
    const sampletools::Range range = SelectionOf(view);
    if (!range.Empty())
        draw->AddRectFilled(ImVec2(g.X(range.start), g.min.y), ImVec2(g.X(range.end), g.max.y), kSelectionShade);
}

// The selection's edges, or the edit position, over the waveform.
void DrawSelectionEdges(ImDrawList* draw, const Geometry& g, const WaveformState& view) {
    const sampletools::Range range = SelectionOf(view);
    if (range.Empty()) {
        DrawVerticalLine(draw, g, g.X(view.editPosition), kEditPositionColour, 1.0f);
        return;
    }
    DrawVerticalLine(draw, g, g.X(range.start), kSelectionEdge, 1.0f);
    DrawVerticalLine(draw, g, g.X(range.end), kSelectionEdge, 1.0f);
}

// Where the song's channels and the preview voice play this sample.
void DrawPlayPositions(ImDrawList* draw, const Geometry& g, const AppState& state, const PreviewState& preview,
                       int instrument) {
    if (state.engine == nullptr) return;
    const PlaybackSnapshot snapshot = state.engine->Snapshot();
    const int channels = std::min<int>(state.engine->ChannelCount(), kReportedChannels);
    for (int k = 0; k < channels; ++k) {
        const VoicePosition& voice = snapshot.channels[static_cast<size_t>(k)];
        if (voice.sounding && voice.instrument == instrument) {
            DrawVerticalLine(draw, g, g.X(voice.frame), kPlayColour, 1.0f);
        }
    }
    const int64_t frame = PreviewFrameInSample(preview, snapshot.preview, instrument);
    if (frame >= 0) DrawVerticalLine(draw, g, g.X(static_cast<double>(frame)), kPlayColour, 1.0f);
}

// The loop marker whose handle is at `pos`, if any.
WaveformDrag HandleAt(const Geometry& g, const Sample& sample, ImVec2 pos) {
    if (!SampleLoops(sample)) return WaveformDrag::None;
    if (pos.y > g.min.y + Em(kHandleHeightEms) && pos.y < g.max.y - Em(kHandleHeightEms)) return WaveformDrag::None;
    const float ds = std::fabs(pos.x - g.X(sample.loopStart));
    const float de = std::fabs(pos.x - g.X(sample.loopEnd));
    if (std::min(ds, de) > Em(kHandleReachEms)) return WaveformDrag::None;
    return ds < de ? WaveformDrag::LoopStart : WaveformDrag::LoopEnd;
}

// A press in the view: a loop handle, Shift+click extending the selection,
// or the start of a new selection.
void BeginDrag(AppState& state, const Geometry& g, Sample& sample, WaveformState& view, ImVec2 pos) {
    view.dragMoved = false;
    // Drawing by hand, zoomed in so far that each frame has a pixel or more:
    // the press draws its frame, as the first segment of one undo step.
    if (view.drawMode && g.fpp <= 1.0) {
        view.drag = WaveformDrag::Draw;
        view.drawFrame = g.FrameUnder(pos.x);
        view.drawValue = g.ValueAt(pos.y);
        DrawSampleStroke(state, sample, view.drawFrame, view.drawValue, view.drawFrame, view.drawValue, true);
        return;
    }
    view.drag = HandleAt(g, sample, pos);
    if (view.drag != WaveformDrag::None) return;
    view.drag = WaveformDrag::Selection;
    const uint32_t at = SnappedPoint(state, sample, g.BoundaryAt(pos.x), false);
    if (!ImGui::GetIO().KeyShift) {
        view.dragAnchor = at;
        return;
    }
    // Shift: the end farther from the click stays where it is.
    const sampletools::Range range = SelectionOf(view);
    if (range.Empty()) {
        view.dragAnchor = view.editPosition;
    } else {
        view.dragAnchor =
            (at < range.start || (at <= range.end && at - range.start < range.end - at)) ? range.end : range.start;
    }
    view.selectionStart = std::min(view.dragAnchor, at);
    view.selectionEnd = std::max(view.dragAnchor, at);
    view.dragMoved = true;
}

// A loop marker dragged to the frame boundary nearest the pointer, the
// start kept below the end; one undo step for the whole drag.
void DragLoopMarker(AppState& state, Sample& sample, PanelState& panel, const Geometry& g, float x) {
    WaveformState& view = panel.view;
    const uint32_t at = g.BoundaryAt(x);
    uint32_t start = sample.loopStart;
    uint32_t end = std::min<uint32_t>(sample.loopEnd, g.frames);
    // Whole words, as a MOD file keeps them: the marker goes to the nearest
    // word boundary, and the loop keeps its shortest length.
    const uint32_t word = std::min((SnappedPoint(state, sample, at, true) + 1) & ~1u, g.frames & ~1u);
    if (view.drag == WaveformDrag::LoopStart) {
        start = end >= sampletools::kMinLoopFrames ? std::min(word, end - sampletools::kMinLoopFrames) : 0;
    } else {
        end = std::max(word, start + sampletools::kMinLoopFrames);
    }
    const sampletools::LoopPoints loop = sampletools::StorableLoop(start, end, g.frames);
    if (loop.start == sample.loopStart && loop.end == sample.loopEnd) return;
    const bool newStep = !view.dragMoved;
    view.dragMoved = true;
    SetSampleLoop(state, sample, loop.start, loop.end, newStep);
}

void ContinueDrag(AppState& state, Sample& sample, PanelState& panel, const Geometry& g) {
    WaveformState& view = panel.view;
    const ImVec2 pos = ImGui::GetIO().MousePos;
    if (view.drag == WaveformDrag::LoopStart || view.drag == WaveformDrag::LoopEnd) {
        DragLoopMarker(state, sample, panel, g, pos.x);
        return;
    }
    if (view.drag == WaveformDrag::Draw) {
        const uint32_t frame = g.FrameUnder(std::clamp(pos.x, g.min.x, g.max.x));
        const int16_t value = g.ValueAt(std::clamp(pos.y, g.min.y, g.max.y));
        DrawSampleStroke(state, sample, view.drawFrame, view.drawValue, frame, value, false);
        view.drawFrame = frame;
        view.drawValue = value;
        return;
    }
    if (view.drag != WaveformDrag::Selection) return;
    if (!view.dragMoved && !ImGui::IsMouseDragging(ImGuiMouseButton_Left)) return;
    view.dragMoved = true;
    // Past either edge of a zoomed view, the view follows the pointer.
    if (!view.showAll) {
        const float beyond = pos.x < g.min.x ? pos.x - g.min.x : pos.x > g.max.x ? pos.x - g.max.x : 0.0f;
        view.viewStart += static_cast<double>(beyond) * g.fpp * 0.25;
    }
    const uint32_t at = SnappedPoint(state, sample, g.BoundaryAt(std::clamp(pos.x, g.min.x, g.max.x)), false);
    view.selectionStart = std::min(view.dragAnchor, at);
    view.selectionEnd = std::max(view.dragAnchor, at);
}

void EndDrag(WaveformState& view) {
    if (view.drag == WaveformDrag::Selection && !view.dragMoved) ClearSelection(view, view.dragAnchor);
    view.drag = WaveformDrag::None;
}

// Ctrl+wheel zooms around the pointer; Shift+wheel and a sideways wheel
// scroll. The wheel is claimed from the panel's scrolling only while Ctrl
// or Shift is held.
void HandleWheel(const Geometry& g, WaveformState& view, ImGuiID id) {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeyCtrl || io.KeyShift) imguiext::OwnKey(ImGuiKey_MouseWheelY, id);
    imguiext::OwnKey(ImGuiKey_MouseWheelX, id);
    if (io.KeyCtrl && io.MouseWheel != 0.0f) {
        ZoomAround(view, g.frames, g.Width(), std::pow(1.5, static_cast<double>(io.MouseWheel)),
                   io.MousePos.x - g.min.x);
        return;
    }
    const float sideways = io.MouseWheelH + (io.KeyShift ? io.MouseWheel : 0.0f);
    if (sideways != 0.0f && !view.showAll) {
        view.viewStart -= static_cast<double>(sideways) * 0.1 * g.fpp * static_cast<double>(g.Width());
        ClampView(view, g.frames, g.Width());
    }
}

void HandleClipboardKeys(AppState& state, Sample& sample, PanelState& panel) {
    // On their chords, with Ctrl or not (keys.ini).
    if (ImGui::GetIO().WantTextInput) return;
    WaveformState& view = panel.view;
    const sampletools::Range range = SelectionOf(view);
    const auto frames = [&sample] { return static_cast<uint32_t>(sample.data.size()); };
    if (CommandPressed(Command::SampleCut) && !range.Empty()) {
        CutSampleRange(state, sample, range, panel.clipboard);
        FollowSample(view, state.doc, view.instrument, frames());
        ClearSelection(view, range.start);
    } else if (CommandPressed(Command::SampleCopy) && !range.Empty()) {
        panel.clipboard = sampletools::Copy(sample, range);
        ShowNotice(state, "Copied " + std::to_string(panel.clipboard.size()) + " frames.");
    } else if (CommandPressed(Command::SamplePaste) && !panel.clipboard.empty()) {
        const uint32_t at = range.Empty() ? view.editPosition : range.start;
        if (PasteIntoSample(state, sample, range, at, panel.clipboard)) {
            FollowSample(view, state.doc, view.instrument, frames());
            view.selectionStart = at;
            view.selectionEnd = at + static_cast<uint32_t>(panel.clipboard.size());
        }
    }
}

// The scroll bar under the view: the thumb is the part in view (all of the
// bar while the whole sample shows); it is dragged, or a press beside it
// brings it under the pointer.
void DrawScrollBar(const Geometry& g, WaveformState& view) {
    const float height = ImGui::GetStyle().ScrollbarSize;
    const double shown = std::min(g.fpp * static_cast<double>(g.Width()), static_cast<double>(g.frames));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##waveformscroll", ImVec2(g.Width(), height));
    const double total = static_cast<double>(g.frames);
    const float thumbWidth = std::max(Em(kMinThumbEms), static_cast<float>(shown / total) * g.Width());
    const float travel = g.Width() - thumbWidth;
    const double lastStart = total - shown;
    const float thumbX = min.x + (lastStart > 0.0 ? static_cast<float>(view.viewStart / lastStart) * travel : 0.0f);
    const float mouseX = ImGui::GetIO().MousePos.x;
    if (ImGui::IsItemActivated()) {
        const bool onThumb = mouseX >= thumbX && mouseX <= thumbX + thumbWidth;
        view.scrollGrab = onThumb ? mouseX - thumbX : 0.5f * thumbWidth;
    }
    if (ImGui::IsItemActive() && travel > 0.0f) {
        const float t = std::clamp((mouseX - view.scrollGrab - min.x) / travel, 0.0f, 1.0f);
        view.viewStart = static_cast<double>(t) * lastStart;
    }
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float rounding = ImGui::GetStyle().ScrollbarRounding;
    draw->AddRectFilled(min, ImVec2(min.x + g.Width(), min.y + height), ImGui::GetColorU32(ImGuiCol_ScrollbarBg),
                        rounding);
    const ImGuiCol thumb = ImGui::IsItemActive()    ? ImGuiCol_ScrollbarGrabActive
                           : ImGui::IsItemHovered() ? ImGuiCol_ScrollbarGrabHovered
                                                    : ImGuiCol_ScrollbarGrab;
    const float inset = Em(kThumbInsetEms);
    draw->AddRectFilled(ImVec2(thumbX, min.y + inset), ImVec2(thumbX + thumbWidth, min.y + height - inset),
                        ImGui::GetColorU32(thumb), rounding);
}

}  // namespace

void DrawWaveformView(AppState& state, Sample& sample, int instrument, PanelState& panel, float height) {
    WaveformState& view = panel.view;
    RefreshCache(state, sample, instrument, panel.waveform);
    const uint32_t frames = static_cast<uint32_t>(sample.data.size());
    const float width = std::max(1.0f, std::floor(ImGui::GetContentRegionAvail().x));
    ClampView(view, frames, width);

    Geometry g;
    g.min = ImGui::GetCursorScreenPos();
    g.min.x = std::floor(g.min.x);
    g.max = ImVec2(g.min.x + width, g.min.y + height);
    g.start = view.viewStart;
    g.fpp = FramesPerPixel(view, frames, width);
    g.frames = frames;
    view.areaMin = g.min;
    view.areaMax = g.max;

    ImGui::InvisibleButton("##waveform", ImVec2(width, height));
    const ImGuiID id = ImGui::GetItemID();
    const bool hasKeys = ImGui::IsItemFocused() && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                         !DialogHoldsKeys(state);
    if (ImGui::IsItemHovered()) {
        HandleWheel(g, view, id);
        if (view.drawMode && g.fpp <= 1.0) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        } else if (view.drag != WaveformDrag::None ||
                   HandleAt(g, sample, ImGui::GetIO().MousePos) != WaveformDrag::None) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        }
    }
    if (ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        BeginDrag(state, g, sample, view, ImGui::GetIO().MousePos);
    }
    if (ImGui::IsItemActive()) ContinueDrag(state, sample, panel, g);
    if (ImGui::IsItemDeactivated()) EndDrag(view);
    if (hasKeys) HandleClipboardKeys(state, sample, panel);
    // An edit above may have changed the sample's length.
    RefreshCache(state, sample, instrument, panel.waveform);
    g.frames = static_cast<uint32_t>(sample.data.size());
    FollowSample(view, state.doc, instrument, g.frames);
    ClampView(view, g.frames, width);
    g.start = view.viewStart;
    g.fpp = FramesPerPixel(view, g.frames, width);
    if (g.frames == 0) {  // all of it was cut
        ImGui::Dummy(ImVec2(width, ImGui::GetStyle().ScrollbarSize));
        return;
    }

    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PushClipRect(g.min, g.max, true);
    draw->AddRectFilled(g.min, g.max, ImGui::GetColorU32(ImGuiCol_FrameBg));
    DrawLoopShade(draw, g, sample);
    DrawSelectionShade(draw, g, view);
    const float middle = std::floor(0.5f * (g.min.y + g.max.y)) + 0.5f;
    draw->AddLine(ImVec2(g.min.x, middle), ImVec2(g.max.x, middle), ImGui::GetColorU32(ImGuiCol_Border));
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_PlotLines);
    if (g.fpp >= 1.0) {
        DrawColumns(draw, g, panel.waveform, colour);
    } else {
        DrawFrames(draw, g, panel.waveform.Frames(), colour);
    }
    DrawSelectionEdges(draw, g, view);
    DrawLoopMarkers(draw, g, sample);
    DrawPlayPositions(draw, g, state, panel.preview, instrument);
    draw->PopClipRect();
    draw->AddRect(g.min, g.max, ImGui::GetColorU32(hasKeys ? ImGuiCol_NavHighlight : ImGuiCol_Border));

    DrawScrollBar(g, view);
}

}  // namespace sampleeditor
