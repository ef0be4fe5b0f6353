#pragma once
// The program's keys, in one table: each command's key chord, where it
// acts, and what it does in words. The key handlers ask CommandPressed, the
// menus show ShortcutLabel, and Info > "Keys" and the pattern editor's key
// list show the whole table, so a key is named once. A row without a chord
// describes keys read another way (the piano keys by their place, digits,
// arrows, the mouse wheel, the window's Alt+F4).

#include <span>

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
    const char* group;          // the heading it is listed under
    const char* keys;           // the keys in words, as menus and the key list show them
    ImGuiKeyChord chord;        // 0: read another way (see above)
    ImGuiKeyChord alternative;  // a second chord for the same command, or 0
    bool repeats;               // acts again while held
    const char* help;
    // Shift may be held too (Ctrl++ is Ctrl+Shift+= on many keyboards).
    bool withOrWithoutShift = false;
};

// Every command, in the order the key list shows them.
std::span<const CommandInfo> Commands();
const CommandInfo& CommandInfoOf(Command command);

// The keys of a command as a menu shows them ("Ctrl+Z"), or nullptr.
const char* ShortcutLabel(Command command);

// The command's chord (or its alternative) was pressed this frame with
// exactly its modifiers. Where it applies (text fields, dialogs, focus) is
// the caller's to ask.
bool CommandPressed(Command command);
// The key of the chord pressed, or ImGuiKey_None.
ImGuiKey CommandKeyPressed(Command command);

// A dialog holds the keyboard: the file dialog or a modal question is up
// (or asked for). Then none of the program's own keys act (F1 / F2, F5 to
// F8, Space, the Ctrl shortcuts, undo and redo, the panels' editing,
// octave and piano keys); the dialog's own keys and fields still do. Every
// handler of those keys asks this.
bool DialogHoldsKeys(const AppState& state);
