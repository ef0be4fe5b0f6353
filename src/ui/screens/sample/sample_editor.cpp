// The "Sample editor" panel: the instrument list, the keyboard preview, the
// properties of the selected instrument's sample, the tools, the range edits
// and the waveform view (sample_waveform.cpp) with its selection and loop
// markers. Every change is an undoable edit of the song.

#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "app/edit_song.h"
#include "app/sample_tools.h"
#include "app/undo.h"
#include "song/note_label.h"
#include "ui/dialogs/bounce_dialog.h"
#include "ui/keys/commands.h"
#include "ui/layout/layout.h"
#include "ui/layout/sizes.h"
#include "ui/panels.h"
#include "ui/screens/sample/sample_editor_internal.h"
#include "ui/screens/sample/sample_tool_area.h"
#include "ui/widgets/piano_preview.h"

namespace sampleeditor {

void SameLineIfRoom(float width, float spacing) {
    if (spacing < 0.0f) spacing = ImGui::GetStyle().ItemSpacing.x;
    const float right = ImGui::GetItemRectMax().x + spacing + width;
    if (right <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine(0.0f, spacing);
}

void SameLineIfFits(const char* nextLabel, float extra) { SameLineIfRoom(ButtonWidth(nextLabel) + extra); }

static_assert(sizeof(PanelState::toolGroupWidths) / sizeof(float) == kToolGroups);

void BeginToolGroup(PanelState& panel, ToolGroup group, const char* label, const char* tooltip) {
    const float width = panel.toolGroupWidths[group];
    const float gap = Em(kWideGapEms);
    const float right = ImGui::GetItemRectMax().x + gap + width;
    if (group != kEditGroup && width > 0.0f &&
        right <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) {
        ImGui::SameLine(0.0f, gap);
    }
    ImGui::BeginGroup();
    if (label == nullptr) return;
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("%s", label);
    if (tooltip != nullptr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    ImGui::SameLine();
}

void EndToolGroup(PanelState& panel, ToolGroup group) {
    ImGui::EndGroup();
    panel.toolGroupWidths[group] = ImGui::GetItemRectSize().x;
}

bool StartsUndoStep(PanelState& panel, bool changed) {
    const ImGuiID id = ImGui::GetItemID();
    const bool active = ImGui::IsItemActive();
    const bool continuing = panel.gestureItem == id && id != 0;
    if (changed) {
        panel.gestureItem = active ? id : 0;
    } else if (!active && continuing) {
        panel.gestureItem = 0;
    }
    return !continuing;
}

}  // namespace sampleeditor

namespace {

using namespace sampleeditor;

constexpr const char* kWindowTitle = "Sample editor";
constexpr size_t kNameBufferSize = kSampleNameLength + 1;  // the name and the terminator
constexpr float kMinWaveformEms = 7.5f;
// Lines of controls under the waveform before they were first drawn.
constexpr float kControlRowsGuess = 5.0f;
// The instrument list shows this many lines.
constexpr float kInstrumentListLines = 7.5f;
// The widths of the property fields, in font heights (the name's from its
// longest text).
constexpr float kVolumeEms = 5.0f;
constexpr float kFinetuneEms = 5.0f;
constexpr float kLoopPointEms = 7.5f;

// The note a piano key (or "Play (C)", semitone 0) previews: any note the
// replay knows, not only those a MOD file stores.
int PreviewNoteNumber(int semitone, int octave) { return pianopreview::KeyNote(semitone, octave, kHighestNote); }

// Previews the sample, started by piano key `key` (-1: the button); a
// looping one goes on until the key or button is let go.
void Preview(AppState& state, UiState& ui, const Sample& sample, int note, int key) {
    pianopreview::Start(state, ui.pianoPreview, sample, note, -1, key, SampleLoops(sample));
    ui.sampleEditor.preview.playingSelection = false;
}

void StopPreview(AppState& state, UiState& ui) {
    pianopreview::Stop(state, ui.pianoPreview);
    ui.sampleEditor.preview.heldButton = false;
    ui.sampleEditor.preview.playingSelection = false;
}

// "Play selection": a copy of the range, played once. The copy the preview
// voice played before leaves through `frames` after the lock is released.
void PreviewSelection(AppState& state, PanelState& panel, const Sample& sample, int instrument) {
    const sampletools::Range range = SelectionOf(panel.view);
    if (range.Empty() || state.engine == nullptr) return;
    std::vector<int16_t> frames = sampletools::Copy(sample, range);
    PreviewState& preview = panel.preview;
    const uint8_t note = static_cast<uint8_t>(PreviewNoteNumber(0, state.editor.octave));
    ControlEngine(state, [&](TrackerEngine& engine) {
        engine.StopPreview();
        preview.selectionCopy.data.swap(frames);
        engine.PreviewNote(&preview.selectionCopy, note, sample.finetune, sample.volume);
    });
    preview.selectionOffset = range.start;
    preview.selectionInstrument = instrument;
    preview.playingSelection = true;
}

int ClampedInt(long long value, long long lo, long long hi) { return static_cast<int>(std::clamp(value, lo, hi)); }

void Tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

bool ButtonEnabled(const char* label, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(label);
    ImGui::EndDisabled();
    return pressed && enabled;
}

void DrawInstrumentList(AppState& state, int sel) {
    const Song& song = *state.doc.song;
    ImGui::BeginChild("InstList", ImVec2(0.0f, kInstrumentListLines * ImGui::GetTextLineHeightWithSpacing()),
                      ImGuiChildFlags_Border);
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

// The instrument as a list that opens at a click, where the screen has no
// room for the whole list (the upper area folded).
void DrawInstrumentChoice(AppState& state, int sel) {
    const Song& song = *state.doc.song;
    const auto label = [&song](int i) {
        const Sample* sample = SlotSample(song, static_cast<size_t>(i));
        char number[16];
        std::snprintf(number, sizeof(number), "%02d ", i + 1);
        return std::string(number) + (sample != nullptr ? sample->name : "(empty)");
    };
    const std::string current = label(sel);
    ImGui::SetNextItemWidth(FieldWidth("00 0000000000000000000000") + ImGui::GetFrameHeight());
    if (ImGui::BeginCombo("##instrumentchoice", current.c_str())) {
        const int count = static_cast<int>(song.instruments.size());
        for (int i = 0; i < count; ++i) {
            ImGui::PushID(i);
            // (Unlabelled, the name beside it: names often hold '#' runs.)
            if (ImGui::Selectable("##choice", i == sel)) state.editor.currentInstrument = i + 1;
            ImGui::SameLine(0.0f, 0.0f);
            ImGui::TextUnformatted(label(i).c_str());
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::SetItemTooltip("The instrument shown (Alt+4 opens the instrument list, F4 the upper area).");
}

// Whether the panel has the keyboard for its keys: focused, with no text
// field taking text and no dialog up.
bool PanelHasKeys(const AppState& state) {
    if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) return false;
    return !ImGui::GetIO().WantTextInput && !DialogHoldsKeys(state);
}

// The piano keys (by their place on the keyboard, as in the pattern
// editor; not with Ctrl or Alt held) preview and sample_stop_preview's key
// (none unless keys.ini gives one) stops the preview,
// while the panel has the keyboard. A looping preview stops when its key is
// let go, wherever the keyboard is by then (DrawSampleEditor). MIDI notes
// preview too while the panel has the keyboard (those below C-0 or above
// B-7 are refused).
void HandlePreviewKeys(AppState& state, const Sample& sample, UiState& ui) {
    if (!PanelHasKeys(state)) return;
    ui.notes.sampleEditorHasKeys = true;
    const ImGuiIO& io = ImGui::GetIO();
    const bool keys = !io.KeyCtrl && !io.KeyAlt;
    if (keys && CommandPressed(Command::SampleStopPreview)) StopPreview(state, ui);
    pianopreview::ForEachNoteDown(ui.notes, [&](const notes::NoteEvent& event) {
        if (event.source == notes::Source::Keys) {
            if (keys) Preview(state, ui, sample, std::min(event.note, kHighestNote), event.key);
        } else if (event.note < kLowestNote || event.note > kHighestNote) {
            state.statusMessage =
                "The sample editor plays the notes " + NoteText(kLowestNote) + " to " + NoteText(kHighestNote) + ".";
        } else {
            Preview(state, ui, sample, event.note, event.key);
        }
    });
}

// "Play (C)" sounds while it is held down (a sample without a loop plays
// to its end); "Play selection" plays the selected range once.
void DrawPlayButtons(AppState& state, const Sample& sample, int instrument, UiState& ui) {
    PanelState& panel = ui.sampleEditor;
    PreviewState& preview = panel.preview;
    ImGui::Button("Play (C)");
    if (ImGui::IsItemActivated() && state.engine != nullptr) {
        Preview(state, ui, sample, PreviewNoteNumber(0, state.editor.octave), -1);
        preview.heldButton = true;
    }
    if (ImGui::IsItemDeactivated() && preview.heldButton) {
        if (SampleLoops(sample)) ControlEngine(state, [](TrackerEngine& engine) { engine.StopPreview(); });
        preview.heldButton = false;
    }
    ImGui::SetItemTooltip("Plays the sample at C while held. Or click in the waveform, then press Z..M / Q..U to "
                          "preview at other pitches.");
    SameLineIfFits("Play selection");
    if (ButtonEnabled("Play selection", !SelectionOf(panel.view).Empty())) {
        PreviewSelection(state, panel, sample, instrument);
    }
    Tooltip("Plays the selected range once.");
}

// The next field, `width` wide with its label after it, on the line of the
// item before it where it fits.
void NextField(float width, const char* label) {
    SameLineIfRoom(width + InnerGap() + ImGui::CalcTextSize(label, nullptr, true).x);
    ImGui::SetNextItemWidth(width);
}

void DrawLoopLegend(const Sample& sample) {
    if (!SampleLoops(sample)) return;
    const char* const shaded = "(shaded region loops)";
    SameLineIfRoom(ImGui::CalcTextSize("| Loop start | Loop end ").x + ImGui::CalcTextSize(shaded).x, Em(kWideGapEms));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ImVec4(0.3f, 0.85f, 0.3f, 1.0f), "| Loop start");
    ImGui::SameLine();
    ImGui::TextColored(ImVec4(0.85f, 0.3f, 0.3f, 1.0f), "| Loop end");
    ImGui::SameLine();
    ImGui::TextDisabled("%s", shaded);
}

// The sample's name, volume, finetune, loop and length, in as few lines as
// the width holds.
void DrawProperties(AppState& state, Sample& sample, PanelState& panel) {
    char name[kNameBufferSize];
    const size_t nameLength = std::min(sample.name.size(), kNameBufferSize - 1);
    std::memcpy(name, sample.name.data(), nameLength);
    name[nameLength] = '\0';
    ImGui::SetNextItemWidth(FieldWidth(std::string(kSampleNameLength, 'M').c_str()));
    const bool nameChanged = ImGui::InputText("Name", name, sizeof(name));
    const bool nameStep = StartsUndoStep(panel, nameChanged);
    if (nameChanged) {
        EditSampleProperties(state, sample, "Sample name", nameStep, [&](Sample& s) { s.name = name; });
    }

    int volume = sample.volume;
    NextField(Em(kVolumeEms), "Volume");
    const bool volumeChanged = ImGui::SliderInt("Volume", &volume, 0, kMaxVolume, "%d");
    const bool volumeStep = StartsUndoStep(panel, volumeChanged);
    if (volumeChanged) {
        const int value = ClampedInt(volume, 0, kMaxVolume);
        EditSampleProperties(state, sample, "Sample volume", volumeStep,
                             [&](Sample& s) { s.volume = static_cast<uint8_t>(value); });
    }

    int finetune = sample.finetune;
    NextField(Em(kFinetuneEms), "Finetune");
    const bool finetuneChanged = ImGui::SliderInt("Finetune", &finetune, kMinFinetune, kMaxFinetune, "%d");
    const bool finetuneStep = StartsUndoStep(panel, finetuneChanged);
    if (finetuneChanged) {
        const int value = ClampedInt(finetune, kMinFinetune, kMaxFinetune);
        EditSampleProperties(state, sample, "Sample finetune", finetuneStep,
                             [&](Sample& s) { s.finetune = static_cast<int8_t>(value); });
    }

    static const char* const kLoopModes[] = {"None", "Forward"};
    int loopMode = sample.loopEnabled ? 1 : 0;
    NextField(FieldWidth("Forward") + ImGui::GetFrameHeight(), "Loop");
    const bool loopChanged = ImGui::Combo("Loop", &loopMode, kLoopModes, 2);
    const bool loopStep = StartsUndoStep(panel, loopChanged);
    if (loopChanged) {
        // A loop switched on is one a MOD file keeps.
        const sampletools::LoopPoints loop =
            sampletools::StorableLoop(sample.loopStart, sample.loopEnd, sample.data.size());
        EditSampleProperties(state, sample, "Sample loop", loopStep, [&](Sample& s) {
            s.loopEnabled = loopMode == 1;
            if (s.loopEnabled) {
                s.loopStart = loop.start;
                s.loopEnd = loop.end;
            }
        });
    }

    const int n = ClampedInt(static_cast<long long>(sample.data.size()), 0, INT_MAX);
    if (sample.loopEnabled) {
        int start = ClampedInt(sample.loopStart, 0, INT_MAX);
        int end = ClampedInt(sample.loopEnd, 0, INT_MAX);
        NextField(Em(kLoopPointEms), "Loop start");
        const bool startChanged = ImGui::SliderInt("Loop start", &start, 0, n);
        const bool startStep = StartsUndoStep(panel, startChanged);
        NextField(Em(kLoopPointEms), "Loop end");
        const bool endChanged = ImGui::SliderInt("Loop end", &end, 0, n);
        const bool endStep = StartsUndoStep(panel, endChanged);
        if (startChanged || endChanged) {
            start = std::clamp(start, 0, n);
            end = std::min(std::max(end, start), n);
            SetSampleLoop(state, sample, static_cast<uint32_t>(start), static_cast<uint32_t>(end),
                          startChanged ? startStep : endStep);
        }
    }

    char length[48];
    std::snprintf(length, sizeof(length), "Length: %d samples", n);
    SameLineIfRoom(ImGui::CalcTextSize(length).x);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(length);
}

// What is selected, and the zoom buttons: on the line of the play buttons.
void DrawSelectionAndZoom(const Sample& sample, PanelState& panel, float waveformWidth) {
    WaveformState& view = panel.view;
    const sampletools::Range range = SelectionOf(view);
    const bool selected = !range.Empty();
    const uint32_t frames = static_cast<uint32_t>(sample.data.size());

    char text[96];
    if (selected) {
        std::snprintf(text, sizeof(text), "Selection: %u - %u (%u frames)", range.start, range.end, range.Length());
    } else {
        std::snprintf(text, sizeof(text), "Selection: none (edit position %u)", view.editPosition);
    }
    SameLineIfRoom(ImGui::CalcTextSize(text).x, Em(kWideGapEms));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    if (selected) Tooltip("The selection's start, end and length, in frames.");

    SameLineIfRoom(ButtonWidth("Zoom in"), Em(kWideGapEms));
    if (ImGui::Button("Zoom in")) ZoomAround(view, frames, waveformWidth, 2.0, 0.5f * waveformWidth);
    SameLineIfFits("Zoom out");
    if (ImGui::Button("Zoom out")) ZoomAround(view, frames, waveformWidth, 0.5, 0.5f * waveformWidth);
    SameLineIfFits("Show all");
    if (ImGui::Button("Show all")) ShowAll(view);
    SameLineIfFits("Zoom to selection");
    if (ButtonEnabled("Zoom to selection", selected)) ZoomToRange(view, frames, waveformWidth, range);
    SameLineIfFits("(?)");
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("(?)");
    Tooltip("Drag in the waveform to select; Shift+click extends the selection; a click sets the edit position.\n"
            "Ctrl+wheel zooms around the pointer, Shift+wheel scrolls.\n"
            "Drag the loop markers by their handles at the top and bottom.\n"
            "Click in the waveform, then press Z..M / Q..U to preview at different pitches.");
}

// Cut, Copy, Paste, Crop and Silence on the selection: the first tool group.
void DrawRangeEdits(AppState& state, Sample& sample, PanelState& panel) {
    WaveformState& view = panel.view;
    const sampletools::Range range = SelectionOf(view);
    const bool selected = !range.Empty();
    // After an edit that moved the frames, the selection goes with them first.
    const auto follow = [&] {
        FollowSample(view, state.doc, view.instrument, static_cast<uint32_t>(sample.data.size()));
    };
    BeginToolGroup(panel, kEditGroup, "Edit:",
                   "On the selection; Paste inserts at the edit position when nothing is selected. Undo with Ctrl+Z.");
    if (ButtonEnabled("Cut", selected)) {
        CutSampleRange(state, sample, range, panel.clipboard);
        follow();
        ClearSelection(view, range.start);
    }
    Tooltip("Ctrl+X in the waveform");
    SameLineIfFits("Copy");
    if (ButtonEnabled("Copy", selected)) {
        panel.clipboard = sampletools::Copy(sample, range);
        ShowNotice(state, "Copied " + std::to_string(panel.clipboard.size()) + " frames.");
    }
    Tooltip("Ctrl+C in the waveform");
    SameLineIfFits("Paste");
    if (ButtonEnabled("Paste", !panel.clipboard.empty())) {
        const uint32_t at = selected ? range.start : view.editPosition;
        if (PasteIntoSample(state, sample, range, at, panel.clipboard)) {
            follow();
            view.selectionStart = at;
            view.selectionEnd = at + static_cast<uint32_t>(panel.clipboard.size());
        }
    }
    Tooltip("Ctrl+V in the waveform: replaces the selection, or inserts at the edit position.");
    SameLineIfFits("Crop");
    if (ButtonEnabled("Crop", selected)) {
        CropSampleToRange(state, sample, range);
        follow();
        ClearSelection(view, 0);
        ShowAll(view);
    }
    Tooltip("Keeps only the selection.");
    SameLineIfFits("Silence");
    if (ButtonEnabled("Silence", selected)) SilenceSampleRange(state, sample, range);
    Tooltip("Sets the selection to silence.");
    EndToolGroup(panel, kEditGroup);
}

void DrawPanelContents(AppState& state, UiState& ui) {
    PanelState& panel = ui.sampleEditor;
    if (!state.songLoaded()) {
        ImGui::TextDisabled("No file loaded.");
        return;
    }
    Song& song = *state.doc.song;
    const int count = static_cast<int>(song.instruments.size());
    const int sel = std::min(count - 1, std::max(state.editor.currentInstrument - 1, 0));

    // On the screen the upper area shows the instrument list; where it is
    // folded, the instrument is chosen from a list that opens at a click,
    // so the waveform and the tools keep the height. Off the screen the
    // whole list shows.
    const bool onScreen = ui.layout.computed;
    const bool choice = onScreen && ui.layout.current.upperFolded;
    if (!onScreen) DrawInstrumentList(state, sel);
    if (choice) DrawInstrumentChoice(state, sel);

    if (sel < 0 || sel >= count || song.instruments[static_cast<size_t>(sel)].samples.empty() ||
        song.instruments[static_cast<size_t>(sel)].samples[0].data.empty()) {
        ImGui::TextDisabled("Select a non-empty instrument from the list.");
        return;
    }
    Sample& sample = song.instruments[static_cast<size_t>(sel)].samples[0];
    FollowSample(panel.view, state.doc, sel, static_cast<uint32_t>(sample.data.size()));

    HandlePreviewKeys(state, sample, ui);
    if (choice) ImGui::SameLine();
    DrawPlayButtons(state, sample, sel, ui);
    const float width = std::max(1.0f, std::floor(ImGui::GetContentRegionAvail().x));
    DrawSelectionAndZoom(sample, panel, width);
    DrawLoopLegend(sample);

    // The waveform takes the height the controls below it leave (as tall as
    // they were last frame), and at least the layout's least on the screen
    // (kMinWaveformEms off it); the panel scrolls when that is more than
    // there is.
    const ImGuiStyle& style = ImGui::GetStyle();
    // The waveform's scroll bar, with the spacing above and below it.
    const float scrollBar = style.ScrollbarSize + 2.0f * style.ItemSpacing.y;
    // Before they were first drawn, a guess keeps them in view.
    const float controls =
        panel.controlsHeight > 0.0f ? panel.controlsHeight : kControlRowsGuess * ImGui::GetFrameHeightWithSpacing();
    const float least = onScreen ? ui.layout.current.waveformHeight : Em(kMinWaveformEms);
    const float height = std::max(least, std::floor(ImGui::GetContentRegionAvail().y - scrollBar - controls));
    DrawWaveformView(state, sample, sel, panel, height);

    const float controlsTop = ImGui::GetCursorPosY();
    DrawProperties(state, sample, panel);
    DrawRangeEdits(state, sample, panel);
    DrawSampleToolArea(state, ui, sample);
    // (The last line's spacing below it is not needed.)
    panel.controlsHeight = ImGui::GetCursorPosY() - style.ItemSpacing.y - controlsTop;
}

}  // namespace

void DrawSampleEditor(AppState& state, UiState& ui) {
    // Another song: no selection or zoom is left over, shown or not.
    sampleeditor::WaveformState& view = ui.sampleEditor.view;
    if (view.opened != state.doc.opened) {
        view = sampleeditor::WaveformState{};
        view.opened = state.doc.opened;
    }
    ui.notes.sampleEditorHasKeys = false;
    if (state.view.showSampleEditor) {
        SetNextPanelPlacement(ui.layout, kWindowTitle);
        const ImGuiWindowFlags flags = ui.layout.computed ? kRegionFlags : 0;
        if (ImGui::Begin(kWindowTitle, &state.view.showSampleEditor, flags)) DrawPanelContents(state, ui);
        ImGui::End();
    }
    DrawBounceDialog(state, ui);
    // A piano key let go ends its looping preview, wherever the keyboard is now.
    pianopreview::StopReleased(state, ui.notes, ui.pianoPreview);
}
