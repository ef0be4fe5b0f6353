#pragma once
// The program's commands, in one table: each command's stable id, where it
// acts, its default key chords, and what it does in words. The key handlers
// ask CommandPressed, the menus show ShortcutLabel, and Info > "Keys",
// `orvane --list-keys` and the pattern editor's key list show the whole
// table, so a key is named once.
//
// The chords in the table are the defaults (Orvane's own layout). The keys
// the program follows are the bindings in force (key_bindings.h): the
// layout chosen in Settings, then keys.ini, start from them; every place
// that reads or shows a command's keys goes through the bindings.
//
// A row without a chord and with keys in words describes keys read another
// way (the piano keys by their place, digits, arrows, the mouse wheel, the
// window's Alt+F4): no layout or key file changes them. A row without a
// chord and with no words ("") is a command with no key by default, which a
// layout or keys.ini may give one.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include <imgui.h>

struct AppState;

enum class Command {
    // The whole window
    PlaySong,
    PlayPattern,
    PlayFromCursor,
    Stop,
    PlayPause,
    FollowSong,
    OctaveDown,
    OctaveUp,
    // Playing live
    QueueStep,
    JumpToStep,
    LoopPattern,
    MuteChannel,
    SoloChannel,
    UnmuteAll,
    MuteChannel1,
    MuteChannel2,
    MuteChannel3,
    MuteChannel4,
    MuteChannel5,
    MuteChannel6,
    MuteChannel7,
    MuteChannel8,
    NewModule,
    LoadModule,
    SaveModule,
    SaveModuleAs,
    LoadSample,
    SaveSample,
    ExportSong,
    RecordSample,
    FocusPanel,
    SampleScreen,
    FoldUpperArea,
    CloseDialog,
    AnswerQuestion,
    Undo,
    Redo,
    RedoShift,
    NewPattern,
    DuplicatePattern,
    SongTitle,
    TransposeWindow,
    UiScaleUp,
    UiScaleDown,
    UiScaleReset,
    Exit,
    // The pattern editor
    PatternNotes,
    PatternNotesHigh,
    PatternDigits,
    EditMode,
    PlayNote,
    PlayRow,
    PatternOctaveDown,
    PatternOctaveUp,
    EditStepDown,
    EditStepUp,
    EditStep0,
    EditStep1,
    EditStep2,
    EditStep3,
    EditStep4,
    EditStep5,
    EditStep6,
    EditStep7,
    EditStep8,
    EditStep9,
    MoveCursor,
    NextChannel,
    PreviousChannel,
    PageUp,
    PageDown,
    FirstRow,
    LastRow,
    PreviousInstrument,
    NextInstrument,
    PreviousPattern,
    NextPattern,
    SelectBlock,
    SelectAll,
    MarkBlockPageUp,
    MarkBlockPageDown,
    MarkBlockFirstRow,
    MarkBlockLastRow,
    MarkChannel,
    Clear,
    InsertCell,
    BackspaceCell,
    InsertRow,
    DeleteRow,
    Cut,
    Copy,
    Paste,
    Interpolate,
    SetBlockInstrument,
    ReplaceInstrument,
    TransposeUp,
    TransposeDown,
    TransposeOctaveUp,
    TransposeOctaveDown,
    // The order list
    OrderMove,
    OrderFirst,
    OrderLast,
    OrderMoveStep,
    OrderDigits,
    OrderNextPattern,
    OrderPreviousPattern,
    OrderInsertStep,
    OrderRemoveStep,
    OrderShowPattern,
    OrderPlayFromStep,
    OrderLeave,
    // The instrument list
    InstrumentMove,
    InstrumentOpen,
    InstrumentLeave,
    // The sample editor
    SamplePiano,
    SampleStopPreview,
    SampleCut,
    SampleCopy,
    SamplePaste,
    SampleZoom,
    SampleScroll,
    SampleLoopFromSelection,
    SampleZeroSnap,
    SampleDrawMode,
    SampleRenderToSample,
    // Added with the key layouts
    OpenMenu,
    StopOrEditMode,
    OctaveSet0,
    OctaveSet1,
    OctaveSet2,
    OctaveSet3,
    OctaveSet4,
    OctaveSet5,
    OctaveSet6,
    OctaveSet7,
    JumpToRow0,
    JumpToRow16,
    JumpToRow32,
    JumpToRow48,
};

// Where a command's keys act.
enum class CommandPlace {
    Window,          // wherever the keyboard is, but in a text field and under a dialog
    PatternEditor,   // while the pattern editor has the keyboard
    SampleEditor,    // while the sample editor has the keyboard
    OrderList,       // while the order list has the keyboard
    InstrumentList,  // while the instrument list has the keyboard
};

struct CommandInfo {
    // A stable name in lower case with underscores: what the key file and
    // --list-keys call the command. Never renamed once released.
    const char* id;
    Command command;
    CommandPlace place;
    const char* group;  // the heading it is listed under
    // With a chord: the default chords as Info > "Keys" writes them
    // ("Ctrl+Shift+D, Keypad /"; a test holds them to the chords). Without
    // one: the keys read another way in words, or "" for none.
    const char* keys;
    ImGuiKeyChord chord;        // the default chord; 0: none, or read another way (see above)
    ImGuiKeyChord alternative;  // a second default chord, or 0
    bool repeats;               // acts again while held
    const char* help;
    // Shift may be held too (Ctrl++ is Ctrl+Shift+= on many keyboards).
    bool withOrWithoutShift = false;
};

// Every command, in the order the key list shows them.
std::span<const CommandInfo> Commands();
const CommandInfo& CommandInfoOf(Command command);
// The command's row in Commands().
size_t RowOf(Command command);
// The row of the command of this id, or nothing.
std::optional<size_t> RowOfId(std::string_view id);

// The row's keys are read another way (words, no chord): no binding
// changes them.
bool ReadAnotherWay(const CommandInfo& info);
// Two places where the same chord would act at once: the same place, or
// one of them the whole window.
bool PlacesOverlap(CommandPlace a, CommandPlace b);

// The first key of a command as a menu shows it ("Ctrl+Z"), from the
// bindings in force; the keys in words for a row read another way; "" when
// the command has no key.
const char* ShortcutLabel(Command command);

// One of the command's chords in force was pressed this frame with exactly
// its modifiers (Shift may be held too for a row `withOrWithoutShift`, when
// the chord has no Shift of its own; a chord of a modifier's own key, such
// as Right Ctrl, asks nothing of that modifier). Where it applies (text
// fields, dialogs, focus) is the caller's to ask.
bool CommandPressed(Command command);
// The key of the chord pressed, or ImGuiKey_None.
ImGuiKey CommandKeyPressed(Command command);
// Whether `chord` was pressed this frame, by the rule above.
bool ChordPressed(ImGuiKeyChord chord, bool repeats, bool withOrWithoutShift);

// A dialog holds the keyboard: the file dialog, a modal question (or one
// asked for) or a menu or popup is up. Then none of the program's own keys act (F1 / F2, F5 to
// F8, Space, the Ctrl shortcuts, undo and redo, the panels' editing,
// octave and piano keys); the dialog's own keys and fields still do. Every
// handler of those keys asks this.
bool DialogHoldsKeys(const AppState& state);
