#include "ui/keys/commands.h"

#include <algorithm>
#include <iterator>

#include "app/app_state.h"
#include "platform/file_dialog.h"
#include "ui/widgets/imgui_ext.h"

namespace {

constexpr const char* kPlaying = "Playing";
constexpr const char* kLive = "Playing live";
constexpr const char* kFiles = "Files and the window";
constexpr const char* kEditing = "Editing";
constexpr const char* kPattern = "Pattern editor (while it has the keyboard)";
constexpr const char* kSample = "Sample editor (while it has the keyboard)";
constexpr const char* kOrders = "Order list (Alt+3 gives it the keyboard)";
constexpr const char* kInstruments = "Instrument list (Alt+4 gives it the keyboard)";

constexpr ImGuiKeyChord kCtrl = ImGuiMod_Ctrl;
constexpr ImGuiKeyChord kShift = ImGuiMod_Shift;
constexpr ImGuiKeyChord kCtrlAlt = ImGuiMod_Ctrl | ImGuiMod_Alt;

using P = CommandPlace;
using C = Command;

constexpr CommandInfo kCommands[] = {
    {"play_song", C::PlaySong, P::Window, kPlaying, "F5", ImGuiKey_F5, 0, false, "Play the song from its start"},
    {"play_pattern", C::PlayPattern, P::Window, kPlaying, "F6", ImGuiKey_F6, 0, false,
     "Play the current pattern in a loop, from its first row"},
    {"play_from_cursor", C::PlayFromCursor, P::Window, kPlaying, "F7", ImGuiKey_F7, 0, false,
     "Play from the cursor's row, on through the order list"},
    {"stop", C::Stop, P::Window, kPlaying, "F8", ImGuiKey_F8, 0, false, "Stop (every voice falls silent)"},
    {"play_pause", C::PlayPause, P::Window, kPlaying, "Space", ImGuiKey_Space, 0, false,
     "Play / pause where the song is"},
    {"octave_down", C::OctaveDown, P::Window, kPlaying, "F1", ImGuiKey_F1, 0, false, "Octave down"},
    {"octave_up", C::OctaveUp, P::Window, kPlaying, "F2", ImGuiKey_F2, 0, false, "Octave up"},

    {"queue_step", C::QueueStep, P::Window, kLive, "Ctrl+Enter", kCtrl | ImGuiKey_Enter, kCtrl | ImGuiKey_KeypadEnter,
     false,
     "Cue the order list's step: it starts when the pattern playing ends (pressed on the cued step: the cue is "
     "taken back)"},
    {"jump_to_step", C::JumpToStep, P::Window, kLive, "Ctrl+Shift+Enter", kCtrl | kShift | ImGuiKey_Enter,
     kCtrl | kShift | ImGuiKey_KeypadEnter, false, "Jump to the order list's step now (from the next row, playing on)"},
    {"loop_pattern", C::LoopPattern, P::Window, kLive, "Ctrl+F6", kCtrl | ImGuiKey_F6, 0, false,
     "Loop the pattern playing on / off, without a restart (off: the song goes on at its end)"},
    {"mute_channel", C::MuteChannel, P::PatternEditor, kLive, "Ctrl+Alt+M", kCtrlAlt | ImGuiKey_M, 0, false,
     "Mute / unmute the cursor's channel (in the pattern editor)"},
    {"solo_channel", C::SoloChannel, P::PatternEditor, kLive, "Ctrl+Alt+S", kCtrlAlt | ImGuiKey_S, 0, false,
     "Solo the cursor's channel, or not (in the pattern editor)"},
    {"unmute_all", C::UnmuteAll, P::Window, kLive, "Ctrl+Alt+0", kCtrlAlt | ImGuiKey_0, 0, false,
     "Every channel heard again (no mute, no solo)"},
    {"mute_channel_1", C::MuteChannel1, P::Window, kLive, "Ctrl+Alt+1", kCtrlAlt | ImGuiKey_1, 0, false,
     "Mute / unmute channel 1"},
    {"mute_channel_2", C::MuteChannel2, P::Window, kLive, "Ctrl+Alt+2", kCtrlAlt | ImGuiKey_2, 0, false,
     "Mute / unmute channel 2"},
    {"mute_channel_3", C::MuteChannel3, P::Window, kLive, "Ctrl+Alt+3", kCtrlAlt | ImGuiKey_3, 0, false,
     "Mute / unmute channel 3"},
    {"mute_channel_4", C::MuteChannel4, P::Window, kLive, "Ctrl+Alt+4", kCtrlAlt | ImGuiKey_4, 0, false,
     "Mute / unmute channel 4"},
    {"mute_channel_5", C::MuteChannel5, P::Window, kLive, "Ctrl+Alt+5", kCtrlAlt | ImGuiKey_5, 0, false,
     "Mute / unmute channel 5"},
    {"mute_channel_6", C::MuteChannel6, P::Window, kLive, "Ctrl+Alt+6", kCtrlAlt | ImGuiKey_6, 0, false,
     "Mute / unmute channel 6"},
    {"mute_channel_7", C::MuteChannel7, P::Window, kLive, "Ctrl+Alt+7", kCtrlAlt | ImGuiKey_7, 0, false,
     "Mute / unmute channel 7"},
    {"mute_channel_8", C::MuteChannel8, P::Window, kLive, "Ctrl+Alt+8", kCtrlAlt | ImGuiKey_8, 0, false,
     "Mute / unmute channel 8"},

    {"new_song", C::NewModule, P::Window, kFiles, "Ctrl+N", kCtrl | ImGuiKey_N, 0, false, "New module"},
    {"open_song", C::LoadModule, P::Window, kFiles, "Ctrl+O", kCtrl | ImGuiKey_O, 0, false, "Load module"},
    {"save_song", C::SaveModule, P::Window, kFiles, "Ctrl+S", kCtrl | ImGuiKey_S, 0, false,
     "Save module (to its file; a new song asks for a name)"},
    {"save_song_as", C::SaveModuleAs, P::Window, kFiles, "Ctrl+Shift+S", kCtrl | kShift | ImGuiKey_S, 0, false,
     "Save module as"},
    {"ui_scale_up", C::UiScaleUp, P::Window, kFiles, "Ctrl+=", kCtrl | ImGuiKey_Equal, kCtrl | ImGuiKey_KeypadAdd,
     false, "Larger interface (UI scale)", true},
    {"ui_scale_down", C::UiScaleDown, P::Window, kFiles, "Ctrl+-", kCtrl | ImGuiKey_Minus,
     kCtrl | ImGuiKey_KeypadSubtract, false, "Smaller interface", true},
    {"ui_scale_reset", C::UiScaleReset, P::Window, kFiles, "Ctrl+0", kCtrl | ImGuiKey_0, kCtrl | ImGuiKey_Keypad0,
     false, "The display's own interface scale", true},
    {"focus_region", C::FocusPanel, P::Window, kFiles, "Alt+1 / Alt+2 / Alt+3 / Alt+4", 0, 0, false,
     "Keyboard to the pattern screen / sample screen / order list / instrument list"},
    {"sample_screen", C::SampleScreen, P::Window, kFiles, "F3", ImGuiKey_F3, 0, false,
     "The sample screen in the pattern editor's place, and back"},
    {"fold_upper_area", C::FoldUpperArea, P::Window, kFiles, "F4", ImGuiKey_F4, 0, false,
     "Fold the upper area (order list, instruments, scopes) into the top strip, or show it"},
    {"close_dialog", C::CloseDialog, P::Window, kFiles, "Esc", 0, 0, false,
     "Close the open menu, popup or dialog (a question: its Cancel)"},
    {"answer_question", C::AnswerQuestion, P::Window, kFiles, "Enter / Tab, arrows / Space", 0, 0, false,
     "In a question: the default answer / move between answers / press the one in focus"},
    {"exit", C::Exit, P::Window, kFiles, "Alt+F4", 0, 0, false, "Exit (asks first when changes are unsaved)"},

    {"undo", C::Undo, P::Window, kEditing, "Ctrl+Z", kCtrl | ImGuiKey_Z, 0, false,
     "Undo the last change of the song (any panel; a text field undoes its own typing)"},
    {"redo", C::Redo, P::Window, kEditing, "Ctrl+Y", kCtrl | ImGuiKey_Y, 0, false, "Redo"},
    {"redo_alternative", C::RedoShift, P::Window, kEditing, "Ctrl+Shift+Z", kCtrl | kShift | ImGuiKey_Z, 0, false,
     "Redo"},

    {"pattern_notes", C::PatternNotes, P::PatternEditor, kPattern, "Z S X D C V G B H N J M", 0, 0, false,
     "Notes of the octave: the bottom row of letters, by place (Y.. on QWERTZ, W.. on AZERTY)"},
    {"pattern_notes_high", C::PatternNotesHigh, P::PatternEditor, kPattern, "Q 2 W 3 E R 5 T 6 Y 7 U", 0, 0, false,
     "Notes an octave higher: the row above, by place"},
    {"pattern_digits", C::PatternDigits, P::PatternEditor, kPattern, "0-9, A-F", 0, 0, false,
     "Instrument digits; an effect's three digits left to right, then down by the edit step"},
    {"edit_mode", C::EditMode, P::PatternEditor, kPattern, "Esc", ImGuiKey_Escape, 0, false,
     "Edit mode on / off (off: the piano keys only play notes)"},
    {"pattern_octave_down", C::PatternOctaveDown, P::PatternEditor, kPattern, "-", ImGuiKey_Minus, 0, true,
     "Octave down"},
    {"pattern_octave_up", C::PatternOctaveUp, P::PatternEditor, kPattern, "=", ImGuiKey_Equal, 0, true, "Octave up"},
    {"move_cursor", C::MoveCursor, P::PatternEditor, kPattern, "Arrows", 0, 0, true,
     "Move between fields, rows and channels"},
    {"next_channel", C::NextChannel, P::PatternEditor, kPattern, "Tab", ImGuiKey_Tab, 0, false, "Next channel"},
    {"previous_channel", C::PreviousChannel, P::PatternEditor, kPattern, "Shift+Tab", kShift | ImGuiKey_Tab, 0, false,
     "Previous channel"},
    {"page_up", C::PageUp, P::PatternEditor, kPattern, "Page Up", ImGuiKey_PageUp, 0, true,
     "Up by the row highlight (Settings; 4 rows at first)"},
    {"page_down", C::PageDown, P::PatternEditor, kPattern, "Page Down", ImGuiKey_PageDown, 0, true,
     "Down by the row highlight"},
    {"first_row", C::FirstRow, P::PatternEditor, kPattern, "Home", ImGuiKey_Home, 0, false,
     "First row; pressed there, the first channel"},
    {"last_row", C::LastRow, P::PatternEditor, kPattern, "End", ImGuiKey_End, 0, false,
     "Last row; pressed there, the last channel"},
    {"previous_instrument", C::PreviousInstrument, P::PatternEditor, kPattern, "< (Shift+,) / Keypad /",
     kShift | ImGuiKey_Comma, ImGuiKey_KeypadDivide, true, "Previous instrument"},
    {"next_instrument", C::NextInstrument, P::PatternEditor, kPattern, "> (Shift+.) / Keypad *",
     kShift | ImGuiKey_Period, ImGuiKey_KeypadMultiply, true, "Next instrument"},
    {"previous_pattern", C::PreviousPattern, P::PatternEditor, kPattern, "Keypad - / Ctrl+Page Up",
     ImGuiKey_KeypadSubtract, kCtrl | ImGuiKey_PageUp, true, "Previous pattern"},
    {"next_pattern", C::NextPattern, P::PatternEditor, kPattern, "Keypad + / Ctrl+Page Down", ImGuiKey_KeypadAdd,
     kCtrl | ImGuiKey_PageDown, true, "Next pattern"},
    {"mark_block", C::SelectBlock, P::PatternEditor, kPattern, "Shift+Arrows", 0, 0, true, "Mark a block"},
    {"mark_pattern", C::SelectAll, P::PatternEditor, kPattern, "Ctrl+A", kCtrl | ImGuiKey_A, 0, false,
     "Mark the whole pattern as the block"},
    {"clear", C::Clear, P::PatternEditor, kPattern, "Delete", ImGuiKey_Delete, 0, true, "Clear the cell, or the block"},
    {"insert_cell", C::InsertCell, P::PatternEditor, kPattern, "Insert", ImGuiKey_Insert, 0, true,
     "Insert an empty cell in this channel (the cells below move down, the last is pushed out)"},
    {"backspace_cell", C::BackspaceCell, P::PatternEditor, kPattern, "Backspace", ImGuiKey_Backspace, 0, true,
     "Delete the cell above the cursor in this channel (the cells below move up)"},
    {"insert_row", C::InsertRow, P::PatternEditor, kPattern, "Ctrl+Insert", kCtrl | ImGuiKey_Insert, 0, false,
     "Insert a whole row (all channels; the last row is pushed out)"},
    {"delete_row", C::DeleteRow, P::PatternEditor, kPattern, "Ctrl+Backspace", kCtrl | ImGuiKey_Backspace, 0, false,
     "Delete the row at the cursor (an empty row comes in at the end)"},
    {"cut", C::Cut, P::PatternEditor, kPattern, "Ctrl+X", kCtrl | ImGuiKey_X, 0, false, "Cut the block"},
    {"copy", C::Copy, P::PatternEditor, kPattern, "Ctrl+C", kCtrl | ImGuiKey_C, 0, false, "Copy the block"},
    {"paste", C::Paste, P::PatternEditor, kPattern, "Ctrl+V", kCtrl | ImGuiKey_V, 0, false, "Paste at the cursor"},
    {"interpolate", C::Interpolate, P::PatternEditor, kPattern, "Ctrl+I", kCtrl | ImGuiKey_I, 0, false,
     "Interpolate the block in the field under the cursor"},
    {"transpose_block_up", C::TransposeUp, P::PatternEditor, kPattern, "Ctrl+Up", kCtrl | ImGuiKey_UpArrow, 0, false,
     "Transpose the block a semitone up"},
    {"transpose_block_down", C::TransposeDown, P::PatternEditor, kPattern, "Ctrl+Down", kCtrl | ImGuiKey_DownArrow, 0,
     false, "Transpose the block a semitone down"},
    {"transpose_block_octave_up", C::TransposeOctaveUp, P::PatternEditor, kPattern, "Ctrl+Shift+Up",
     kCtrl | kShift | ImGuiKey_UpArrow, 0, false, "Transpose the block an octave up"},
    {"transpose_block_octave_down", C::TransposeOctaveDown, P::PatternEditor, kPattern, "Ctrl+Shift+Down",
     kCtrl | kShift | ImGuiKey_DownArrow, 0, false, "Transpose the block an octave down"},

    {"order_move", C::OrderMove, P::OrderList, kOrders, "Up / Down", 0, 0, true, "The step before / after"},
    {"order_first", C::OrderFirst, P::OrderList, kOrders, "Home", ImGuiKey_Home, 0, false, "The first step"},
    {"order_last", C::OrderLast, P::OrderList, kOrders, "End", ImGuiKey_End, 0, false, "The last step"},
    {"order_move_step", C::OrderMoveStep, P::OrderList, kOrders, "Shift+Up / Shift+Down", 0, 0, true,
     "Move the step up / down"},
    {"order_digits", C::OrderDigits, P::OrderList, kOrders, "0-9", 0, 0, false,
     "Type the step's pattern number (digits in a row make one number)"},
    {"order_next_pattern", C::OrderNextPattern, P::OrderList, kOrders, "+ / Keypad +", ImGuiKey_Equal,
     ImGuiKey_KeypadAdd, true, "The step plays the next pattern", true},
    {"order_previous_pattern", C::OrderPreviousPattern, P::OrderList, kOrders, "- / Keypad -", ImGuiKey_Minus,
     ImGuiKey_KeypadSubtract, true, "The step plays the previous pattern", true},
    {"order_insert_step", C::OrderInsertStep, P::OrderList, kOrders, "Insert", ImGuiKey_Insert, 0, true,
     "Add a step after this one, with the same pattern"},
    {"order_remove_step", C::OrderRemoveStep, P::OrderList, kOrders, "Delete", ImGuiKey_Delete, 0, true,
     "Remove the step"},
    {"order_show_pattern", C::OrderShowPattern, P::OrderList, kOrders, "Enter", ImGuiKey_Enter, ImGuiKey_KeypadEnter,
     false, "Show the step's pattern in the pattern editor"},
    {"order_play_from_step", C::OrderPlayFromStep, P::OrderList, kOrders, "Shift+Enter", kShift | ImGuiKey_Enter,
     kShift | ImGuiKey_KeypadEnter, false, "Play on from the step's start"},
    {"order_leave", C::OrderLeave, P::OrderList, kOrders, "Esc", ImGuiKey_Escape, 0, false,
     "Keyboard back to the pattern editor (as Alt+1)"},

    {"instrument_move", C::InstrumentMove, P::InstrumentList, kInstruments, "Up / Down", 0, 0, true,
     "The instrument before / after becomes the current one"},
    {"instrument_open", C::InstrumentOpen, P::InstrumentList, kInstruments, "Enter / double-click", ImGuiKey_Enter,
     ImGuiKey_KeypadEnter, false, "Open the instrument in the sample screen"},
    {"instrument_leave", C::InstrumentLeave, P::InstrumentList, kInstruments, "Esc", ImGuiKey_Escape, 0, false,
     "Keyboard back to the pattern editor"},

    {"sample_piano", C::SamplePiano, P::SampleEditor, kSample, "Z..M, Q..U", 0, 0, false,
     "Play the sample at the piano key's note, by place, as in the pattern editor"},
    {"sample_stop_preview", C::SampleStopPreview, P::SampleEditor, kSample, "Esc", ImGuiKey_Escape, 0, false,
     "Stop the preview"},
    {"sample_cut", C::SampleCut, P::SampleEditor, kSample, "Ctrl+X", kCtrl | ImGuiKey_X, 0, false,
     "Cut the selected frames"},
    {"sample_copy", C::SampleCopy, P::SampleEditor, kSample, "Ctrl+C", kCtrl | ImGuiKey_C, 0, false,
     "Copy the selected frames"},
    {"sample_paste", C::SamplePaste, P::SampleEditor, kSample, "Ctrl+V", kCtrl | ImGuiKey_V, 0, false,
     "Paste over the selection, or at the edit position"},
    {"sample_zoom", C::SampleZoom, P::SampleEditor, kSample, "Ctrl+Wheel", 0, 0, false,
     "Zoom the waveform around the pointer"},
    {"sample_scroll", C::SampleScroll, P::SampleEditor, kSample, "Shift+Wheel", 0, 0, false, "Scroll the waveform"},
    {"sample_loop_from_selection", C::SampleLoopFromSelection, P::SampleEditor, kSample, "Ctrl+L", kCtrl | ImGuiKey_L,
     0, false, "Loop the selected frames"},
    {"sample_zero_snap", C::SampleZeroSnap, P::SampleEditor, kSample, "Ctrl+K", kCtrl | ImGuiKey_K, 0, false,
     "Zero-snap on / off: selections and loop points go to zero crossings"},
    {"sample_draw_mode", C::SampleDrawMode, P::SampleEditor, kSample, "Ctrl+D", kCtrl | ImGuiKey_D, 0, false,
     "Draw mode on / off: draw sample values with the mouse when zoomed in"},
    {"render_to_sample", C::SampleRenderToSample, P::SampleEditor, kSample, "Ctrl+R", kCtrl | ImGuiKey_R, 0, false,
     "Render to sample: the pattern, the block or order steps into an instrument slot"},
};

bool ChordPressed(ImGuiKeyChord chord, bool repeats, bool withOrWithoutShift) {
    if (chord == 0) return false;
    const ImGuiIO& io = ImGui::GetIO();
    const auto key = static_cast<ImGuiKey>(chord & ~ImGuiMod_Mask_);
    const bool ctrl = (chord & ImGuiMod_Ctrl) != 0;
    const bool shift = (chord & ImGuiMod_Shift) != 0;
    const bool alt = (chord & ImGuiMod_Alt) != 0;
    return io.KeyCtrl == ctrl && (withOrWithoutShift || io.KeyShift == shift) && io.KeyAlt == alt &&
           ImGui::IsKeyPressed(key, repeats);
}

}  // namespace

std::span<const CommandInfo> Commands() { return kCommands; }

const CommandInfo& CommandInfoOf(Command command) {
    const auto* found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                     [&](const CommandInfo& info) { return info.command == command; });
    return found != std::end(kCommands) ? *found : kCommands[0];
}

const char* ShortcutLabel(Command command) { return CommandInfoOf(command).keys; }

ImGuiKey CommandKeyPressed(Command command) {
    const CommandInfo& info = CommandInfoOf(command);
    for (ImGuiKeyChord chord : {info.chord, info.alternative}) {
        if (ChordPressed(chord, info.repeats, info.withOrWithoutShift))
            return static_cast<ImGuiKey>(chord & ~ImGuiMod_Mask_);
    }
    return ImGuiKey_None;
}

bool CommandPressed(Command command) { return CommandKeyPressed(command) != ImGuiKey_None; }

bool DialogHoldsKeys(const AppState& state) {
    // The file dialog stands in for a blocking system dialog: while it is up,
    // its keys are its own, and so are a modal question's. A question asked
    // for this frame opens at its end; its keys are its own already.
    return filedialog::IsOpen() || imguiext::AnyModalOpen() || state.view.pendingAction != PendingAction::None;
}
