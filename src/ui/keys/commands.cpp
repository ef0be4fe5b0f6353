/*
 * Keeps the table of commands and answers questions about its rows. Each row names a command, its
 * id, its place, its group heading, its keys as written and up to two chords, along with flags and
 * a description. RowOf finds a row by command through an index built on first use, and RowOfId
 * scans for an id. Key handlers ask CommandPressed or CommandKeyPressed, which take the chords
 * bound to the row from the active key bindings. ChordPressed tests each of them against Dear
 * ImGui's key presses and modifier state.
 */
#include "ui/keys/commands.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "app/app_state.h"
#include "platform/file_dialog.h"
#include "ui/keys/chords.h"
#include "ui/keys/key_bindings.h"
#include "ui/widgets/imgui_ext.h"

namespace {

// Group headings, and every row of kCommands carries one. The rows under kPlaying, kFiles and
// kEditing are all Window rows. The rows under kPattern, kSample, kOrders and kInstruments all
// have the matching place: PatternEditor, SampleEditor, OrderList or InstrumentList. kLive mixes
// Window rows with PatternEditor rows.
constexpr const char* kPlaying = "Playing";
constexpr const char* kLive = "Playing live";
constexpr const char* kFiles = "Files and the window";
constexpr const char* kEditing = "Editing";
constexpr const char* kPattern = "Pattern editor (while it has the keyboard)";
constexpr const char* kSample = "Sample editor (while it has the keyboard)";
constexpr const char* kOrders = "Order list (Alt+3 gives it the keyboard)";
constexpr const char* kInstruments = "Instrument list (Alt+4 gives it the keyboard)";

// Modifier bits, OR'd with an ImGuiKey to make a chord: kCtrlAlt | ImGuiKey_M is Ctrl+Alt+M.
constexpr ImGuiKeyChord kCtrl = ImGuiMod_Ctrl;
constexpr ImGuiKeyChord kShift = ImGuiMod_Shift;
constexpr ImGuiKeyChord kCtrlAlt = ImGuiMod_Ctrl | ImGuiMod_Alt;
constexpr ImGuiKeyChord kAlt = ImGuiMod_Alt;

using P = CommandPlace;
using C = Command;

// A row's index here is the row number used by RowOf, RowOfId and the key bindings. Keys text ""
// with chord 0 (octave_0, jump_to_row_16) gives a row no chord. Keys text with chord 0
// (pattern_notes, focus_region, exit) is what ReadAnotherWay picks out. One chord can sit on rows
// whose places do not overlap: Home on first_row (PatternEditor) and order_first (OrderList), or
// Ctrl+X on cut and sample_cut. Keys text with several chords is written in the chord-list form,
// such as "Shift+,, Keypad /".
constexpr CommandInfo kCommands[] = {
    {"play_song", C::PlaySong, P::Window, kPlaying, "F5", ImGuiKey_F5, 0, false, "Play the song from its start"},
    {"play_pattern", C::PlayPattern, P::Window, kPlaying, "F6", ImGuiKey_F6, 0, false,
     "Play the current pattern in a loop, from its first row"},
    {"play_from_cursor", C::PlayFromCursor, P::Window, kPlaying, "F7", ImGuiKey_F7, 0, false,
     "Play from the cursor's row, on through the order list"},
    {"stop", C::Stop, P::Window, kPlaying, "F8", ImGuiKey_F8, 0, false, "Stop (every voice falls silent)"},
    {"play_pause", C::PlayPause, P::Window, kPlaying, "Space", ImGuiKey_Space, 0, false,
     "Play / pause where the song is"},
    {"stop_or_edit_mode", C::StopOrEditMode, P::Window, kPlaying, "", 0, 0, false,
     "Stop the song if it plays, else edit mode on / off (FastTracker's Space)"},
    {"follow_song", C::FollowSong, P::Window, kPlaying, "Ctrl+F, Scroll Lock", kCtrl | ImGuiKey_F, ImGuiKey_ScrollLock,
     false, "Follow the song on / off: while it plays, the pattern editor shows the row played"},
    {"octave_down", C::OctaveDown, P::Window, kPlaying, "F1", ImGuiKey_F1, 0, false, "Octave down"},
    {"octave_up", C::OctaveUp, P::Window, kPlaying, "F2", ImGuiKey_F2, 0, false, "Octave up"},
    {"octave_0", C::OctaveSet0, P::Window, kPlaying, "", 0, 0, false, "Octave 0"},
    {"octave_1", C::OctaveSet1, P::Window, kPlaying, "", 0, 0, false, "Octave 1"},
    {"octave_2", C::OctaveSet2, P::Window, kPlaying, "", 0, 0, false, "Octave 2"},
    {"octave_3", C::OctaveSet3, P::Window, kPlaying, "", 0, 0, false, "Octave 3"},
    {"octave_4", C::OctaveSet4, P::Window, kPlaying, "", 0, 0, false, "Octave 4"},
    {"octave_5", C::OctaveSet5, P::Window, kPlaying, "", 0, 0, false, "Octave 5"},
    {"octave_6", C::OctaveSet6, P::Window, kPlaying, "", 0, 0, false, "Octave 6"},
    {"octave_7", C::OctaveSet7, P::Window, kPlaying, "", 0, 0, false, "Octave 7"},

    {"queue_step", C::QueueStep, P::Window, kLive, "Ctrl+Enter, Ctrl+Keypad Enter", kCtrl | ImGuiKey_Enter,
     kCtrl | ImGuiKey_KeypadEnter, false,
     "Cue the order list's step: it starts when the pattern playing ends (pressed on the cued step: the cue is "
     "taken back)"},
    {"jump_to_step", C::JumpToStep, P::Window, kLive, "Ctrl+Shift+Enter, Ctrl+Shift+Keypad Enter",
     kCtrl | kShift | ImGuiKey_Enter, kCtrl | kShift | ImGuiKey_KeypadEnter, false,
     "Jump to the order list's step now (from the next row, playing on)"},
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
    {"load_sample", C::LoadSample, P::Window, kFiles, "Ctrl+Shift+O", kCtrl | kShift | ImGuiKey_O, 0, false,
     "Load a sample into the current instrument (also Enter on an empty slot of the instrument list)"},
    {"save_sample", C::SaveSample, P::Window, kFiles, "Ctrl+Shift+W", kCtrl | kShift | ImGuiKey_W, 0, false,
     "Save the current instrument's sample"},
    {"export_song", C::ExportSong, P::Window, kFiles, "Ctrl+E", kCtrl | ImGuiKey_E, 0, false,
     "Export the song (the whole song, or the seconds chosen in File > Export song)"},
    {"render_to_sample", C::SampleRenderToSample, P::Window, kFiles, "Ctrl+R", kCtrl | ImGuiKey_R, 0, false,
     "Render to sample: the pattern, the block or order steps into an instrument slot"},
    {"record_sample", C::RecordSample, P::Window, kFiles, "Ctrl+Shift+R", kCtrl | kShift | ImGuiKey_R, 0, false,
     "Record a sample from an audio input into the current instrument"},
    {"ui_scale_up", C::UiScaleUp, P::Window, kFiles, "Ctrl+=, Ctrl+Keypad +", kCtrl | ImGuiKey_Equal,
     kCtrl | ImGuiKey_KeypadAdd, false, "Larger interface (UI scale)", true},
    {"ui_scale_down", C::UiScaleDown, P::Window, kFiles, "Ctrl+-, Ctrl+Keypad -", kCtrl | ImGuiKey_Minus,
     kCtrl | ImGuiKey_KeypadSubtract, false, "Smaller interface", true},
    {"ui_scale_reset", C::UiScaleReset, P::Window, kFiles, "Ctrl+0, Ctrl+Keypad 0", kCtrl | ImGuiKey_0,
     kCtrl | ImGuiKey_Keypad0, false, "The display's own interface scale"},
    {"focus_region", C::FocusPanel, P::Window, kFiles, "Alt+1 / Alt+2 / Alt+3 / Alt+4", 0, 0, false,
     "Keyboard to the pattern screen / sample screen / order list / instrument list"},
    {"sample_screen", C::SampleScreen, P::Window, kFiles, "F3", ImGuiKey_F3, 0, false,
     "The sample screen in the pattern editor's place, and back"},
    {"fold_upper_area", C::FoldUpperArea, P::Window, kFiles, "F4", ImGuiKey_F4, 0, false,
     "Fold the upper area (order list, instruments, scopes) into the top strip, or show it"},
    {"open_menu", C::OpenMenu, P::Window, kFiles, "F10", ImGuiKey_F10, 0, false,
     "Open the menu bar: the arrows move, Enter chooses, Esc leaves"},
    {"close_dialog", C::CloseDialog, P::Window, kFiles, "Esc", 0, 0, false,
     "Leave the open menu, dialog or field (a dialog or question: its Cancel); Esc does nothing else"},
    {"answer_question", C::AnswerQuestion, P::Window, kFiles, "Enter / Tab, Shift+Tab / Space", 0, 0, false,
     "In a dialog or question: its default button / move between its parts / press the one in focus"},
    {"exit", C::Exit, P::Window, kFiles, "Alt+F4", 0, 0, false, "Exit (asks first when changes are unsaved)"},

    {"undo", C::Undo, P::Window, kEditing, "Ctrl+Z", kCtrl | ImGuiKey_Z, 0, false,
     "Undo the last change of the song (any panel; a text field undoes its own typing)"},
    {"redo", C::Redo, P::Window, kEditing, "Ctrl+Y", kCtrl | ImGuiKey_Y, 0, false, "Redo"},
    {"redo_alternative", C::RedoShift, P::Window, kEditing, "Ctrl+Shift+Z", kCtrl | kShift | ImGuiKey_Z, 0, false,
     "Redo"},
    {"new_pattern", C::NewPattern, P::Window, kEditing, "Ctrl+Shift+N", kCtrl | kShift | ImGuiKey_N, 0, false,
     "New pattern: an empty one after the last, shown in the pattern editor"},
    {"duplicate_pattern", C::DuplicatePattern, P::Window, kEditing, "Ctrl+Shift+D", kCtrl | kShift | ImGuiKey_D, 0,
     false, "Duplicate the current pattern into the next free number, in the order list after the current step"},
    {"song_title", C::SongTitle, P::Window, kEditing, "Ctrl+Shift+T", kCtrl | kShift | ImGuiKey_T, 0, false,
     "Type the song's title (Song information)"},
    {"transpose_window", C::TransposeWindow, P::Window, kEditing, "Ctrl+T", kCtrl | ImGuiKey_T, 0, false,
     "The Transpose window: the cursor's channel, the pattern or the block, by semitones"},

    {"pattern_notes", C::PatternNotes, P::PatternEditor, kPattern, "Z S X D C V G B H N J M", 0, 0, false,
     "Notes of the octave: the bottom row of letters, by place (Y.. on QWERTZ, W.. on AZERTY)"},
    {"pattern_notes_high", C::PatternNotesHigh, P::PatternEditor, kPattern, "Q 2 W 3 E R 5 T 6 Y 7 U", 0, 0, false,
     "Notes an octave higher: the row above, by place"},
    {"pattern_digits", C::PatternDigits, P::PatternEditor, kPattern, "0-9, A-F", 0, 0, false,
     "Instrument digits; an effect's three digits left to right, then down by the edit step"},
    {"edit_mode", C::EditMode, P::PatternEditor, kPattern, "Shift+Space", kShift | ImGuiKey_Space, 0, false,
     "Edit mode on / off (off: the piano keys only play notes)"},
    {"play_note", C::PlayNote, P::PatternEditor, kPattern, "Alt+Enter, Alt+Keypad Enter", kAlt | ImGuiKey_Enter,
     kAlt | ImGuiKey_KeypadEnter, true, "Play the note under the cursor, then down a row"},
    {"play_row", C::PlayRow, P::PatternEditor, kPattern, "Shift+Enter, Shift+Keypad Enter", kShift | ImGuiKey_Enter,
     kShift | ImGuiKey_KeypadEnter, true, "Play the row under the cursor (every channel), then down a row"},
    {"pattern_octave_down", C::PatternOctaveDown, P::PatternEditor, kPattern, "-", ImGuiKey_Minus, 0, true,
     "Octave down"},
    {"pattern_octave_up", C::PatternOctaveUp, P::PatternEditor, kPattern, "=", ImGuiKey_Equal, 0, true, "Octave up"},
    {"edit_step_down", C::EditStepDown, P::PatternEditor, kPattern, "Ctrl+Alt+-", kCtrl | kAlt | ImGuiKey_Minus, 0,
     true, "Edit step down (rows the cursor moves after a note or value)"},
    {"edit_step_up", C::EditStepUp, P::PatternEditor, kPattern, "Ctrl+Alt+=", kCtrl | kAlt | ImGuiKey_Equal, 0, true,
     "Edit step up"},
    {"edit_step_0", C::EditStep0, P::PatternEditor, kPattern, "Ctrl+Shift+0", kCtrl | kShift | ImGuiKey_0, 0, false,
     "Edit step 0 (the cursor stays on its row)"},
    {"edit_step_1", C::EditStep1, P::PatternEditor, kPattern, "Ctrl+Shift+1", kCtrl | kShift | ImGuiKey_1, 0, false,
     "Edit step 1"},
    {"edit_step_2", C::EditStep2, P::PatternEditor, kPattern, "Ctrl+Shift+2", kCtrl | kShift | ImGuiKey_2, 0, false,
     "Edit step 2"},
    {"edit_step_3", C::EditStep3, P::PatternEditor, kPattern, "Ctrl+Shift+3", kCtrl | kShift | ImGuiKey_3, 0, false,
     "Edit step 3"},
    {"edit_step_4", C::EditStep4, P::PatternEditor, kPattern, "Ctrl+Shift+4", kCtrl | kShift | ImGuiKey_4, 0, false,
     "Edit step 4"},
    {"edit_step_5", C::EditStep5, P::PatternEditor, kPattern, "Ctrl+Shift+5", kCtrl | kShift | ImGuiKey_5, 0, false,
     "Edit step 5"},
    {"edit_step_6", C::EditStep6, P::PatternEditor, kPattern, "Ctrl+Shift+6", kCtrl | kShift | ImGuiKey_6, 0, false,
     "Edit step 6"},
    {"edit_step_7", C::EditStep7, P::PatternEditor, kPattern, "Ctrl+Shift+7", kCtrl | kShift | ImGuiKey_7, 0, false,
     "Edit step 7"},
    {"edit_step_8", C::EditStep8, P::PatternEditor, kPattern, "Ctrl+Shift+8", kCtrl | kShift | ImGuiKey_8, 0, false,
     "Edit step 8"},
    {"edit_step_9", C::EditStep9, P::PatternEditor, kPattern, "Ctrl+Shift+9", kCtrl | kShift | ImGuiKey_9, 0, false,
     "Edit step 9"},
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
    {"jump_to_row_0", C::JumpToRow0, P::PatternEditor, kPattern, "", 0, 0, false, "Cursor to row 0"},
    {"jump_to_row_16", C::JumpToRow16, P::PatternEditor, kPattern, "", 0, 0, false, "Cursor to row 16"},
    {"jump_to_row_32", C::JumpToRow32, P::PatternEditor, kPattern, "", 0, 0, false, "Cursor to row 32"},
    {"jump_to_row_48", C::JumpToRow48, P::PatternEditor, kPattern, "", 0, 0, false, "Cursor to row 48"},
    {"previous_instrument", C::PreviousInstrument, P::PatternEditor, kPattern, "Shift+,, Keypad /",
     kShift | ImGuiKey_Comma, ImGuiKey_KeypadDivide, true, "Previous instrument (<)"},
    {"next_instrument", C::NextInstrument, P::PatternEditor, kPattern, "Shift+., Keypad *", kShift | ImGuiKey_Period,
     ImGuiKey_KeypadMultiply, true, "Next instrument (>)"},
    {"previous_pattern", C::PreviousPattern, P::PatternEditor, kPattern, "Keypad -, Ctrl+Page Up",
     ImGuiKey_KeypadSubtract, kCtrl | ImGuiKey_PageUp, true, "Previous pattern"},
    {"next_pattern", C::NextPattern, P::PatternEditor, kPattern, "Keypad +, Ctrl+Page Down", ImGuiKey_KeypadAdd,
     kCtrl | ImGuiKey_PageDown, true, "Next pattern"},
    {"mark_block", C::SelectBlock, P::PatternEditor, kPattern, "Shift+Arrows", 0, 0, true, "Mark a block"},
    {"mark_pattern", C::SelectAll, P::PatternEditor, kPattern, "Ctrl+A", kCtrl | ImGuiKey_A, 0, false,
     "Mark the whole pattern as the block"},
    {"mark_block_page_up", C::MarkBlockPageUp, P::PatternEditor, kPattern, "Shift+Page Up", kShift | ImGuiKey_PageUp, 0,
     true, "Extend the block up by the row highlight"},
    {"mark_block_page_down", C::MarkBlockPageDown, P::PatternEditor, kPattern, "Shift+Page Down",
     kShift | ImGuiKey_PageDown, 0, true, "Extend the block down by the row highlight"},
    {"mark_block_first_row", C::MarkBlockFirstRow, P::PatternEditor, kPattern, "Shift+Home", kShift | ImGuiKey_Home, 0,
     false, "Extend the block to the first row; pressed there, to the first channel"},
    {"mark_block_last_row", C::MarkBlockLastRow, P::PatternEditor, kPattern, "Shift+End", kShift | ImGuiKey_End, 0,
     false, "Extend the block to the last row; pressed there, to the last channel"},
    {"mark_channel", C::MarkChannel, P::PatternEditor, kPattern, "Ctrl+L", kCtrl | ImGuiKey_L, 0, false,
     "Mark the cursor's channel as the block; pressed again, the whole pattern"},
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
    {"set_block_instrument", C::SetBlockInstrument, P::PatternEditor, kPattern, "Ctrl+Shift+I",
     kCtrl | kShift | ImGuiKey_I, 0, false, "Set the current instrument on every note of the block"},
    {"replace_instrument", C::ReplaceInstrument, P::PatternEditor, kPattern, "Ctrl+H", kCtrl | ImGuiKey_H, 0, false,
     "Replace instrument X by Y in the block, the pattern or the song"},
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
    {"order_next_pattern", C::OrderNextPattern, P::OrderList, kOrders, "=, Keypad +", ImGuiKey_Equal,
     ImGuiKey_KeypadAdd, true, "The step plays the next pattern (+ or =)", true},
    {"order_previous_pattern", C::OrderPreviousPattern, P::OrderList, kOrders, "-, Keypad -", ImGuiKey_Minus,
     ImGuiKey_KeypadSubtract, true, "The step plays the previous pattern", true},
    {"order_insert_step", C::OrderInsertStep, P::OrderList, kOrders, "Insert", ImGuiKey_Insert, 0, true,
     "Add a step after this one, with the same pattern"},
    {"order_remove_step", C::OrderRemoveStep, P::OrderList, kOrders, "Delete", ImGuiKey_Delete, 0, true,
     "Remove the step"},
    {"order_show_pattern", C::OrderShowPattern, P::OrderList, kOrders, "Enter, Keypad Enter", ImGuiKey_Enter,
     ImGuiKey_KeypadEnter, false, "Show the step's pattern in the pattern editor"},
    {"order_play_from_step", C::OrderPlayFromStep, P::OrderList, kOrders, "Shift+Enter, Shift+Keypad Enter",
     kShift | ImGuiKey_Enter, kShift | ImGuiKey_KeypadEnter, false, "Play on from the step's start"},
    {"order_leave", C::OrderLeave, P::OrderList, kOrders, "Esc", ImGuiKey_Escape, 0, false,
     "Keyboard back to the pattern editor (as Alt+1)"},

    {"instrument_move", C::InstrumentMove, P::InstrumentList, kInstruments, "Up / Down", 0, 0, true,
     "The instrument before / after becomes the current one"},
    {"instrument_open", C::InstrumentOpen, P::InstrumentList, kInstruments, "Enter, Keypad Enter", ImGuiKey_Enter,
     ImGuiKey_KeypadEnter, false, "Open the instrument in the sample screen (a double-click too)"},
    {"instrument_leave", C::InstrumentLeave, P::InstrumentList, kInstruments, "Esc", ImGuiKey_Escape, 0, false,
     "Keyboard back to the pattern editor"},

    {"sample_piano", C::SamplePiano, P::SampleEditor, kSample, "Z..M, Q..U", 0, 0, false,
     "Play the sample at the piano key's note, by place, as in the pattern editor"},
    {"sample_stop_preview", C::SampleStopPreview, P::SampleEditor, kSample, "", 0, 0, false,
     "Stop the preview (Stop does too)"},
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
};

// The keys Dear ImGui's keyboard navigation moves and presses with.
bool NavigationKey(ImGuiKey key) {
    // Only the key is tested, not the whole chord, so in ChordPressed Ctrl+Enter, Shift+Tab and
    // Ctrl+Page Up yield to keyboard navigation just as Enter, Tab and Page Up do.
    switch (key) {
        case ImGuiKey_Space:
        case ImGuiKey_Enter:
        case ImGuiKey_KeypadEnter:
        case ImGuiKey_Tab:
        case ImGuiKey_Escape:
        case ImGuiKey_LeftArrow:
        case ImGuiKey_RightArrow:
        case ImGuiKey_UpArrow:
        case ImGuiKey_DownArrow:
        case ImGuiKey_PageUp:
        case ImGuiKey_PageDown:
        case ImGuiKey_Home:
        case ImGuiKey_End: return true;
        default: return false;
    }
}

}  // namespace

// The span covers the whole table in row order, so a row number from RowOf or RowOfId indexes it
// directly.
std::span<const CommandInfo> Commands() { return kCommands; }

// Maps a command to its row through a vector indexed by the command's enum value. The vector is
// built on the first call, as a function-local static, so it is initialised once even across
// threads. A value with no row, whether in a gap or past the end, gets 0, the play_song row, so
// callers never get an out-of-range row.
size_t RowOf(Command command) {
    // By the command's number, made once: the key handlers ask it often.
    static const std::vector<size_t> rows = [] {
        std::vector<size_t> byCommand;
        for (size_t row = 0; row < std::size(kCommands); ++row) {
            // The command's enum value: rows need not follow enum order, and the vector reaches
            // the largest value found.
            const auto n = static_cast<size_t>(kCommands[row].command);
            // Grows to the largest value seen plus one, and new slots start at 0. If two rows
            // carried one command, the later row would be kept.
            if (byCommand.size() <= n) byCommand.resize(n + 1, 0);
            byCommand[n] = row;
        }
        return byCommand;
    }();
    const auto n = static_cast<size_t>(command);
    return n < rows.size() ? rows[n] : 0;
}

// Goes through RowOf, so a command missing from the table gets the play_song row rather than
// failing.
const CommandInfo& CommandInfoOf(Command command) { return kCommands[RowOf(command)]; }

// A linear scan with an exact, case-sensitive comparison and no trimming. The first row with that
// id wins, and an unknown id gives nullopt.
std::optional<size_t> RowOfId(std::string_view id) {
    for (size_t row = 0; row < std::size(kCommands); ++row) {
        if (id == kCommands[row].id) return row;
    }
    return std::nullopt;
}

// Picks out rows whose keys text names keys while the first chord is 0, such as pattern_notes ("Z
// S X ..."), answer_question or exit ("Alt+F4"). A row with empty keys text, like octave_3, is not
// one, even though its chord is 0 too.
bool ReadAnotherWay(const CommandInfo& info) { return info.chord == 0 && info.keys[0] != '\0'; }

// Window commands overlap every place, and two other places overlap only when they are equal.
// PatternEditor and SampleEditor therefore do not overlap, so Ctrl+C can copy the block in one and
// the selected frames in the other. Window's Ctrl+S overlaps both.
bool PlacesOverlap(CommandPlace a, CommandPlace b) { return a == b || a == P::Window || b == P::Window; }

// The label comes from the active bindings for the command's row, not from the table's keys text.
const char* ShortcutLabel(Command command) { return ActiveKeyBindings().Label(RowOf(command)); }

// True when the chord's key is pressed this frame and every modifier matches. repeats is handed to
// ImGui::IsKeyPressed, so a held key fires again only when it is set.
bool ChordPressed(ImGuiKeyChord chord, bool repeats, bool withOrWithoutShift) {
    // Chord 0 stands for no chord and is never pressed.
    if (chord == 0) return false;
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiKey key = keychords::KeyOf(chord);
    // While a menu or a dialog has the keyboard its navigation takes these.
    if ((io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) != 0 && NavigationKey(key)) return false;
    // A modifier's own key (Right Ctrl) holds that modifier down as it is
    // pressed: only the others are asked for.
    auto held = [&](ImGuiKeyChord mod, bool down, ImGuiKey left, ImGuiKey right) {
        return key == left || key == right || down == ((chord & mod) != 0);
    };
    // Whether the chord itself holds Shift; only a chord without it can have its Shift test
    // skipped.
    const bool shiftAsked = (chord & ImGuiMod_Shift) != 0;
    // With withOrWithoutShift set on a chord that has no Shift, Shift is not tested. Ctrl+= then
    // fires for Ctrl+Shift+= as well, while Ctrl, Alt and Super must still match. A chord that has
    // Shift still needs it down.
    const bool shift = (withOrWithoutShift && !shiftAsked) ||
                       held(ImGuiMod_Shift, io.KeyShift, ImGuiKey_LeftShift, ImGuiKey_RightShift);
    // All four modifiers must match, so Ctrl+Alt+M with Super also held is not pressed.
    return held(ImGuiMod_Ctrl, io.KeyCtrl, ImGuiKey_LeftCtrl, ImGuiKey_RightCtrl) && shift &&
           held(ImGuiMod_Alt, io.KeyAlt, ImGuiKey_LeftAlt, ImGuiKey_RightAlt) &&
           held(ImGuiMod_Super, io.KeySuper, ImGuiKey_LeftSuper, ImGuiKey_RightSuper) &&
           ImGui::IsKeyPressed(key, repeats);
}

// Tests the chords bound to the command's row in their order, with the row's repeat and Shift
// flags. It returns the key of the first one pressed, without its modifiers, so Ctrl+Keypad Enter
// gives ImGuiKey_KeypadEnter. It returns ImGuiKey_None when none is pressed, so a caller can tell
// which of several bound keys fired.
ImGuiKey CommandKeyPressed(Command command) {
    // For a command with no row this is row 0, so play_song's flags and bindings are used.
    const size_t row = RowOf(command);
    const CommandInfo& info = kCommands[row];
    // The chords come from the active bindings; the table's own chord fields are not consulted
    // here.
    for (const ImGuiKeyChord chord : ActiveKeyBindings().Chords(row)) {
        if (ChordPressed(chord, info.repeats, info.withOrWithoutShift)) return keychords::KeyOf(chord);
    }
    return ImGuiKey_None;
}

// True when any chord bound to the command was pressed this frame.
bool CommandPressed(Command command) { return CommandKeyPressed(command) != ImGuiKey_None; }

// Any one of the four conditions alone makes it true.
bool DialogHoldsKeys(const AppState& state) {
    // The file dialog stands in for a blocking system dialog: while it is up,
    // its keys are its own, and so are a modal question's. A question asked
    // for this frame opens at its end; its keys are its own already. An open
    // menu takes the arrows, Enter and Escape, and nothing reaches the
    // editors behind it.
    return filedialog::IsOpen() || imguiext::AnyModalOpen() || imguiext::AnyMenuOpen() ||
           state.view.pendingAction != PendingAction::None;
}
