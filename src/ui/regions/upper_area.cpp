// The upper area of the screen, side by side: the order list (one line a
// step, driven from the keyboard), the instrument list and one scope per
// channel.

#include <algorithm>
#include <cstdio>
#include <string>

#include <imgui.h>

#include "app/edit_ops.h"
#include "app/edit_song.h"
#include "app/transport.h"
#include "ui/keys/commands.h"
#include "ui/layout/layout.h"
#include "ui/layout/sizes.h"
#include "ui/panels.h"
#include "ui/regions/channel_scope.h"
#include "ui/regions/vu_meter.h"
#include "ui/widgets/imgui_ext.h"

namespace {

// Text colour of the playing step's line, and below it that of the cued step. A step that is both
// playing and cued is drawn in the playing colour, though its mark is '*'.
const ImVec4 kPlayingColour(0.5f, 1.0f, 0.5f, 1.0f);
const ImVec4 kCuedColour(1.0f, 0.75f, 0.3f, 1.0f);
// Scope colours: the normal ground, a reddish ground for a muted channel, a yellow frame for a
// soloed channel and the plain frame otherwise.
const ImU32 kScopeGround = IM_COL32(0x18, 0x1C, 0x24, 0xFF);
const ImU32 kScopeMutedGround = IM_COL32(0x30, 0x18, 0x18, 0xFF);
const ImU32 kScopeSoloFrame = IM_COL32(0xE6, 0xCC, 0x40, 0xFF);
const ImU32 kScopeFrame = IM_COL32(0x50, 0x58, 0x68, 0xFF);
const ImU32 kFocusFrame = IM_COL32(0x70, 0x90, 0xD0, 0xFF);

// Shown as the tooltip of the "(?)" after the list's heading.
constexpr const char* kOrderListHelp = "The song's playlist: the pattern each step plays.\n"
                                       "A number past the last pattern makes it, empty.\n"
                                       "Alt+3 gives it the keyboard (Escape or Alt+1 gives it back);\n"
                                       "its keys are in Info > Keys. A click shows a step's pattern;\n"
                                       "every change can be undone. A step marked * is cued: it starts\n"
                                       "when the pattern playing ends.";

// A region's frame when it has the keyboard.
void FrameIfFocused() {
    // RootAndChildWindows counts focus in the list's scrolling child too, so clicking a line still
    // frames the region.
    if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) return;
    // The foreground draw list puts the 2 px frame over everything, along the window's outer edge.
    ImGui::GetForegroundDrawList()->AddRect(
        ImGui::GetWindowPos(),
        ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x, ImGui::GetWindowPos().y + ImGui::GetWindowSize().y),
        kFocusFrame, 0.0f, 0, 2.0f);
}

// Places a region where the layout says; drawn on its own (before the
// screen's layout), it starts at a size of its own.
void PlaceRegion(LayoutState& layout, const char* title) {
    // When the layout has no place for the title, the region gets a 24 by 24 font-height square.
    // ImGuiCond_Once keeps any size the user gives it later.
    if (!SetNextPanelPlacement(layout, title)) ImGui::SetNextWindowSize(ImVec2(Em(24.0f), Em(24.0f)), ImGuiCond_Once);
}

// Escape in a list: the keyboard goes back to the pattern editor, which gets
// it in this same frame and must not take the Escape as its own.
void GiveKeyboardBack(LayoutState& layout) {
    // Focus moves first; the Escape is then held back until released, so the pattern editor sees
    // no press this frame or while the key stays down.
    FocusRegion(layout, kPatternEditorTitle);
    imguiext::TakeKeyUntilReleased(ImGuiKey_Escape);
}

// Sets the step's pattern to `pattern`, or says why not. A pattern past the
// last is made empty, with any between, in the same step.
void SetStepPattern(AppState& state, int step, int pattern) {
    // A negative number is dropped without a message: "-" on a step holding pattern 0 asks for -1
    // and nothing changes.
    if (pattern < 0) return;
    // Beyond the limit the order stays as it was and the reason goes to the status line.
    if (pattern >= kMaxPatterns) {
        state.statusMessage = "Pattern " + std::to_string(pattern) + ": a song holds at most " +
                              std::to_string(kMaxPatterns) + " patterns (0-" + std::to_string(kMaxPatterns - 1) + ").";
        return;
    }
    SetOrderPattern(state, step, pattern);
}

// Runs only while the list has the keyboard and holds at least one step, with no text field,
// dialog, Ctrl or Alt taking the keys. Steps run in a fixed order: move, digits, +/-, insert,
// remove, play or show, leave.
void HandleOrderKeys(AppState& state, UiState& ui, OrderListState& list) {
    Song& song = *state.doc.song;
    const int count = static_cast<int>(song.orders.size());
    // Kept to tell whether the cursor moved this frame.
    const int before = list.step;
    const bool shift = ImGui::GetIO().KeyShift;
    // Shift with Up/Down moves the step itself.
    for (const int direction : {-1, 1}) {
        // Arrow presses repeat while held, so a held Up walks the list.
        if (!ImGui::IsKeyPressed(direction < 0 ? ImGuiKey_UpArrow : ImGuiKey_DownArrow)) continue;
        const int other = std::clamp(list.step + direction, 0, count - 1);
        // At an end `other` equals the step, so Shift+Up on step 0 moves nothing. Otherwise the
        // cursor follows the moved step.
        if (shift && other != list.step) MoveOrderStep(state, list.step, direction);
        list.step = other;
    }
    if (CommandPressed(Command::OrderFirst)) list.step = 0;
    if (CommandPressed(Command::OrderLast)) list.step = count - 1;
    // Any cursor move ends a typed number, so the next digit starts a new one on the new step.
    if (list.step != before) {
        list.typed = -1;
        EndOrderPatternTyping(state);
    }
    // Read after the moves, so +/- act on the step the cursor now holds.
    const int pattern = song.orders[static_cast<size_t>(list.step)];
    for (int d = 0; d <= 9; ++d) {
        // Without repeat, a held digit counts once. The main row and the keypad both count.
        const bool pressed = ImGui::IsKeyPressed(static_cast<ImGuiKey>(ImGuiKey_0 + d), false) ||
                             ImGui::IsKeyPressed(static_cast<ImGuiKey>(ImGuiKey_Keypad0 + d), false);
        if (!pressed) continue;
        // Digits typed in a row make one number (up to three digits).
        const int typed = list.typed >= 0 && list.typed < 100 ? list.typed * 10 + d : d;
        list.typed = typed;
        SetStepPattern(state, list.step, typed);
    }
    // The key that fired the command, or ImGuiKey_None, so its own repeat can be checked below.
    const ImGuiKey plusKey = CommandKeyPressed(Command::OrderNextPattern);
    const bool plus = plusKey != ImGuiKey_None;
    const bool minus = CommandPressed(Command::OrderPreviousPattern);
    // Held, + stops at the last pattern: a new one takes a press of its own.
    const bool makes = pattern + 1 >= static_cast<int>(song.patterns.size());
    // "-" on pattern 0 asks for -1, which SetStepPattern drops.
    if ((plus && (!makes || ImGui::IsKeyPressed(plusKey, false))) || minus) {
        list.typed = -1;
        EndOrderPatternTyping(state);
        SetStepPattern(state, list.step, pattern + (plus ? 1 : -1));
    }
    if (CommandPressed(Command::OrderInsertStep)) {
        list.typed = -1;
        InsertOrderStepCopy(state, list.step);
        // `count` is the size before this frame's keys, so the cursor moves down one only when the
        // insert added a step.
        if (static_cast<int>(song.orders.size()) > count) ++list.step;
    }
    if (CommandPressed(Command::OrderRemoveStep)) {
        list.typed = -1;
        // The caller clamps the cursor again after this returns, in case it now points past the
        // shortened list.
        RemoveOrderStep(state, list.step);
    }
    const bool playFrom = CommandPressed(Command::OrderPlayFromStep);
    if (playFrom || CommandPressed(Command::OrderShowPattern)) {
        list.typed = -1;
        EndOrderPatternTyping(state);
        // Clamped because a removal above may have shortened the list.
        const int step = std::min(list.step, static_cast<int>(song.orders.size()) - 1);
        // Without an engine the play command falls back to showing the step's pattern.
        if (playFrom && state.engine) {
            // The song goes on from this step's start once the row playing ends.
            ControlEngine(state, [step](TrackerEngine& engine) { engine.JumpTo(step, 0); });
        } else {
            state.editor.currentPattern = song.orders[static_cast<size_t>(step)];
        }
    }
    if (CommandPressed(Command::OrderLeave)) GiveKeyboardBack(ui.layout);
}

}  // namespace

// Draws the order list region and hands it the keyboard keys. Its cursor, typed number and scroll
// memory live in ui.orderList between frames.
void DrawOrderList(AppState& state, UiState& ui) {
    if (!state.view.showOrderList || !state.songLoaded()) return;
    PlaceRegion(ui.layout, kOrderListTitle);
    const ImVec2 pad(0.5f * ImGui::GetStyle().WindowPadding.x, 0.5f * ImGui::GetStyle().WindowPadding.y);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pad);
    const bool open = ImGui::Begin(kOrderListTitle, &state.view.showOrderList, kRegionFlags);
    ImGui::PopStyleVar();
    if (!open) {
        ImGui::End();
        return;
    }
    OrderListState& list = ui.orderList;
    Song& song = *state.doc.song;
    const int count = static_cast<int>(song.orders.size());
    // A newly opened document starts the list afresh: cursor at step 0 and no typed number.
    if (list.opened != state.doc.opened) {
        list = OrderListState{};
        list.opened = state.doc.opened;
    }
    // max(count - 1, 0) keeps the cursor at 0 on an empty list rather than -1.
    list.step = std::clamp(list.step, 0, std::max(count - 1, 0));
    const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    // Losing the keyboard drops a half-typed number, so digits later start a new one.
    if (!focused) list.typed = -1;
    if (focused && count > 0 && !ImGui::GetIO().WantTextInput && !DialogHoldsKeys(state) && !ImGui::GetIO().KeyCtrl &&
        !ImGui::GetIO().KeyAlt) {
        HandleOrderKeys(state, ui, list);
    }
    const int steps = static_cast<int>(song.orders.size());
    // Clamped again because the keys may have inserted or removed steps.
    list.step = std::clamp(list.step, 0, std::max(steps - 1, 0));

    // Lines close together, as the layout counts them.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    ImGui::TextDisabled("Order");
    ImGui::SameLine();
    ImGui::TextDisabled("(?)");
    ImGui::SetItemTooltip("%s", kOrderListHelp);
    const PlaybackSnapshot snapshot = state.engine ? state.engine->Snapshot() : PlaybackSnapshot{};
    // -1 without an engine, so no line is marked.
    const int playingStep = state.engine ? snapshot.order : -1;
    const int cuedStep = state.engine ? snapshot.cuedOrder : -1;
    ImGui::BeginChild("OrderListScroll", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None);
    // While the song plays, the list follows the playing step (unless the
    // list has the keyboard: then its own step stays in view).
    const bool followPlaying = !focused && playingStep >= 0 && playingStep < steps && playingStep != list.playingShown;
    ImGuiListClipper clipper;
    clipper.Begin(steps);
    // Both lines are always submitted, even out of view, so SetScrollHereY can reach them.
    clipper.IncludeItemByIndex(list.step);
    if (followPlaying) clipper.IncludeItemByIndex(playingStep);
    while (clipper.Step()) {
        for (int step = clipper.DisplayStart; step < clipper.DisplayEnd; ++step) {
            ImGui::PushID(step);
            const int pattern = song.orders[static_cast<size_t>(step)];
            // '>' the step playing, '*' the step cued to start after it.
            const bool playing = step == playingStep;
            const bool cued = step == cuedStep;
            char label[32];
            // Step 5 holding pattern 12, playing, reads ">005 012".
            std::snprintf(label, sizeof(label), "%c%03d %03d", cued ? '*' : playing ? '>' : ' ', step, pattern);
            if (playing || cued) ImGui::PushStyleColor(ImGuiCol_Text, playing ? kPlayingColour : kCuedColour);
            // A click selects the step and shows its pattern without playing it.
            if (ImGui::Selectable(label, step == list.step)) {
                list.step = step;
                list.typed = -1;
                EndOrderPatternTyping(state);
                state.editor.currentPattern = pattern;
            }
            if (playing || cued) ImGui::PopStyleColor();
            if (cued) {
                ImGui::SetItemTooltip("Cued: it starts when the pattern playing ends (%s on it takes the cue back).",
                                      ShortcutLabel(Command::QueueStep));
            }
            // With the keyboard, the list's own step stays in view when it
            // moves (the wheel scrolls freely in between).
            if (step == list.step && focused && (!list.hadKeyboard || step != list.stepShown)) {
                ImGui::SetScrollHereY(0.5f);
            }
            if (step == playingStep && followPlaying) ImGui::SetScrollHereY(0.5f);
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    // Tracked while focused too, so losing the keyboard does not jump the list to a step that was
    // already playing.
    if (followPlaying || focused) list.playingShown = playingStep;
    list.stepShown = list.step;
    list.hadKeyboard = focused;
    // Called before End, so the window position and size are this region's.
    FrameIfFocused();
    ImGui::End();
}

// Draws the instrument list. The current instrument is state.editor.currentInstrument, numbered
// from 1, where 0 means none.
void DrawInstrumentList(AppState& state, UiState& ui) {
    if (!state.songLoaded()) return;
    PlaceRegion(ui.layout, kInstrumentListTitle);
    const ImVec2 pad(0.5f * ImGui::GetStyle().WindowPadding.x, 0.5f * ImGui::GetStyle().WindowPadding.y);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pad);
    const bool open = ImGui::Begin(kInstrumentListTitle, nullptr, kRegionFlags);
    ImGui::PopStyleVar();
    if (!open) {
        ImGui::End();
        return;
    }
    const Song& song = *state.doc.song;
    const int count = static_cast<int>(song.instruments.size());
    // Zero-based, so instrument 0 gives -1, which matches no line.
    const int current = state.editor.currentInstrument - 1;
    const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    if (focused && !ImGui::GetIO().WantTextInput && !DialogHoldsKeys(state) && !ImGui::GetIO().KeyCtrl &&
        !ImGui::GetIO().KeyAlt) {
        // Up stops at instrument 1; Down stops at the number of slots.
        if (ImGui::IsKeyPressed(ImGuiKey_UpArrow))
            state.editor.currentInstrument = std::max(state.editor.currentInstrument - 1, 1);
        if (ImGui::IsKeyPressed(ImGuiKey_DownArrow))
            state.editor.currentInstrument = std::min(state.editor.currentInstrument + 1, count);
        if (CommandPressed(Command::InstrumentOpen)) {
            // An empty slot asks for a sample to load into it.
            const int selected = state.editor.currentInstrument - 1;
            // Instrument 0 counts as empty, so Enter there asks for a sample too.
            const bool empty = selected < 0 || SlotSample(song, static_cast<size_t>(selected)) == nullptr;
            if (empty) {
                RequestLoadSample(state, ui);
            } else {
                OpenSampleScreen(ui.layout);
            }
        }
        if (CommandPressed(Command::InstrumentLeave)) GiveKeyboardBack(ui.layout);
    }
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    // The heading over the columns of the lines below.
    char heading[96];
    // Columns as wide as those of each line below: 2, 22, 6, 2 and 2 characters, then the loop
    // mark.
    std::snprintf(heading, sizeof(heading), "%-2s %-22.22s %6s %2s %2s %s", "", "Instruments", "len", "vol", "fi",
                  "loop");
    ImGui::TextDisabled("%s", heading);
    ImGui::SetItemTooltip("Alt+4 gives the list the keyboard (Escape gives it back); Up/Down choose the\n"
                          "instrument, and double-click or Enter opens it in the sample screen (F3).");
    ImGui::BeginChild("InstrumentScroll", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None);
    ImGuiListClipper clipper;
    clipper.Begin(count);
    if (current >= 0 && current < count) clipper.IncludeItemByIndex(current);
    const ImU32 dim = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            ImGui::PushID(i);
            const Instrument& slot = song.instruments[static_cast<size_t>(i)];
            const Sample* sample = SlotSample(song, static_cast<size_t>(i));
            const std::string name = slot.samples.empty() ? std::string() : slot.samples[0].name;
            char line[96];
            if (sample != nullptr) {
                // 12345 frames read " 12.3k" and 800 frames read "   800", both six characters
                // wide.
                const double frames = static_cast<double>(sample->data.size());
                char length[16];
                if (frames >= 1000.0) {
                    std::snprintf(length, sizeof(length), "%5.1fk", frames / 1000.0);
                } else {
                    std::snprintf(length, sizeof(length), "%6d", static_cast<int>(frames));
                }
                std::snprintf(line, sizeof(line), "%02d %-22.22s %s %2d %+2d %s", i + 1, name.c_str(), length,
                              static_cast<int>(sample->volume), static_cast<int>(sample->finetune),
                              SampleLoops(*sample) ? "L" : "");
            } else {
                std::snprintf(line, sizeof(line), "%02d %-22.22s", i + 1, name.c_str());
            }
            // The text beside an unlabelled selectable: names often hold '#'.
            if (ImGui::Selectable("##instrument", i == current, ImGuiSelectableFlags_AllowDoubleClick)) {
                // A double click also selects before opening the sample screen.
                state.editor.currentInstrument = i + 1;
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) OpenSampleScreen(ui.layout);
            }
            ImGui::SameLine(0.0f, 0.0f);
            // A slot with no sample is drawn dim.
            if (sample == nullptr) ImGui::PushStyleColor(ImGuiCol_Text, dim);
            ImGui::TextUnformatted(line);
            if (sample == nullptr) ImGui::PopStyleColor();
            // A newly gained keyboard also brings the current instrument into view.
            const bool gotKeyboard = focused && !ui.instrumentList.hadKeyboard;
            if (i == current && (gotKeyboard || current != ui.instrumentList.shown)) ImGui::SetScrollHereY(0.5f);
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    // Remembered so the list scrolls only when the current instrument changes.
    ui.instrumentList.shown = current;
    ui.instrumentList.hadKeyboard = focused;
    FrameIfFocused();
    ImGui::End();
}

// Draws one box per channel where the layout put it. It needs the computed layout, because the
// boxes come from it.
void DrawScopes(AppState& state, UiState& ui) {
    if (!state.view.showPlayback || !state.songLoaded() || !ui.layout.computed) return;
    SetNextPanelPlacement(ui.layout, kScopesTitle);
    const ImVec2 pad(0.5f * ImGui::GetStyle().WindowPadding.x, 0.5f * ImGui::GetStyle().WindowPadding.y);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pad);
    const bool open = ImGui::Begin(kScopesTitle, &state.view.showPlayback, kRegionFlags | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar();
    // Without an engine the window stays empty.
    if (!open || !state.engine) {
        ImGui::End();
        return;
    }
    const TrackerEngine& engine = *state.engine;
    const bool playing = IsPlaying(state);
    const PlaybackSnapshot snapshot = engine.Snapshot();
    const screenlayout::ScreenLayout& l = ui.layout.current;
    const ImVec2 origin = ImGui::GetMainViewport()->Pos;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const int channels = std::min(static_cast<int>(state.doc.song->numChannels), kReportedChannels);
    const bool shift = ImGui::GetIO().KeyShift;
    for (int c = 0; c < channels; ++c) {
        // Boxes are in viewport coordinates; the viewport's position below turns them into screen
        // coordinates.
        const screenlayout::Box box = l.Scope(c);
        // Boxes narrower or lower than 2 px are skipped.
        if (box.w < 2.0f || box.h < 2.0f) continue;
        const ImVec2 min(origin.x + box.x, origin.y + box.y);
        const ImVec2 max(min.x + box.w, min.y + box.h);
        const bool muted = engine.IsChannelMuted(c);
        const bool solo = engine.IsChannelSolo(c);
        draw->AddRectFilled(min, max, muted ? kScopeMutedGround : kScopeGround);
        draw->AddRect(min, max, solo ? kScopeSoloFrame : kScopeFrame);
        char name[8];
        std::snprintf(name, sizeof(name), "%d", c + 1);
        draw->AddText(ImVec2(min.x + 3.0f, min.y + 1.0f), ImGui::GetColorU32(ImGuiCol_TextDisabled), name);
        if (muted) {
            draw->AddText(ImVec2(max.x - ImGui::CalcTextSize("muted").x - 3.0f, min.y + 1.0f),
                          IM_COL32(0xD0, 0x60, 0x60, 0xFF), "muted");
        }
        // The waveform is drawn only while playing; stopped, a scope shows just its ground, frame
        // and number.
        if (playing) DrawChannelScope(state, snapshot.channels[static_cast<size_t>(c)], min, max, muted);
        ImGui::SetCursorScreenPos(min);
        ImGui::PushID(c);
        // An invisible button over the whole box takes the clicks and the hover for the tooltip.
        // PushID(c) keeps each channel's button distinct.
        ImGui::InvisibleButton("##scope", ImVec2(box.w, box.h));
        // Shift is read once at the top of the frame. Each click toggles the channel's solo or
        // mute on the engine through ControlEngine.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
            if (shift) {
                ControlEngine(state, [c](TrackerEngine& e) { e.SetChannelSolo(c, !e.IsChannelSolo(c)); });
            } else {
                ControlEngine(state, [c](TrackerEngine& e) { e.SetChannelMuted(c, !e.IsChannelMuted(c)); });
            }
        }
        ImGui::SetItemTooltip("Channel %d%s: a click mutes it, Shift+click solos it.", c + 1,
                              muted  ? " (muted)"
                              : solo ? " (solo)"
                                     : "");
        ImGui::PopID();
    }
    ImGui::End();
}
