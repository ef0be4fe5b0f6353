#pragma once
// The user interface's own state from frame to frame: what the panels
// remember (meter smoothing, caches, tool parameters, the last cursor), the
// panel arrangement and the files dropped on the window. The frame loop owns
// one for the whole run and hands it to the panels with the AppState; tests
// and benchmarks make their own. None of it is saved.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/export_job.h"
#include "app/pattern_import.h"
#include "app/settings.h"
#include "engine/output_format.h"
#include "platform/piano_input.h"
#include "song/song.h"
#include "ui/dialogs/record_window.h"
#include "ui/dialogs/replace_instrument.h"
#include "ui/dialogs/sample_import_dialog.h"
#include "ui/layout/layout.h"
#include "ui/screens/sample/waveform_cache.h"
#include "ui/widgets/piano_preview.h"

struct AppState;
namespace recovery {
class Autosaver;
class LeftBehind;
}  // namespace recovery

namespace patterneditor {

inline constexpr int kMaxChannels = 256;  // a song's channel count is a byte

// Where the cursor was last frame, to notice keyboard moves.
struct CursorMemory {
    int pattern = -1;
    int row = -1;
    int channel = -1;
};

// Whether the last channel may be removed, for a state at a song revision.
struct RemoveRuleCache {
    const AppState* state = nullptr;
    uint64_t revision = 0;
    bool allowed = false;
};

struct PanelState {
    float meters[kMaxChannels] = {};  // smoothed channel-header meters
    CursorMemory lastCursor;
    RemoveRuleCache removeRule;
    // The height of the grid's rows in view, as last drawn (0: not yet).
    float rowsViewHeight = 0.0f;
    // The row last played by "play the row", which the preview voice plays.
    Sample rowAudition;
};

}  // namespace patterneditor

namespace sampleeditor {

// The waveform of one instrument's sample, made for an instrument at a
// revision of the song: its frames with their extremes, and the extremes of
// each pixel column for the view last drawn. When the song has moved on, the
// frames are checked against the sample and taken again only if they
// differ; the columns are computed again when the frames or the view change.
struct WaveformCache {
    waveform::MinMaxPyramid pyramid;
    int cachedIdx = -1;     // zero-based instrument; -1 = rebuild
    uint64_t revision = 0;  // Document::revision the frames were checked at
    uint64_t rebuilds = 0;  // copies of the frames made so far
    std::vector<waveform::Extremes> columns;
    waveform::View columnsView;     // the view the columns are for
    uint64_t columnsOfRebuild = 0;  // `rebuilds` when they were computed
    uint64_t columnBuilds = 0;      // times the columns were computed

    const std::vector<int16_t>& Frames() const { return pyramid.Frames(); }
};

// What a drag in the waveform moves.
enum class WaveformDrag { None, Selection, LoopStart, LoopEnd, ScrollBar, Draw };

// The waveform view and its selection, in frames of the shown sample.
struct WaveformState {
    int instrument = -1;  // the instrument they belong to; another one starts afresh
    uint64_t opened = 0;  // and the song (Document::opened)
    // The last edit that moved the frames (Document::sampleFramesMoved's
    // revision) the view has followed.
    uint64_t framesMovedSeen = 0;
    bool showAll = true;          // the whole sample fits the width (kept as the width changes)
    double viewStart = 0.0;       // frame at the left edge
    double framesPerPixel = 0.0;  // when not showAll
    uint32_t selectionStart = 0;  // the selection is [start, end); none when empty
    uint32_t selectionEnd = 0;
    uint32_t editPosition = 0;  // where Paste inserts when nothing is selected
    WaveformDrag drag = WaveformDrag::None;
    uint32_t dragAnchor = 0;  // the selection's fixed end while dragging
    bool dragMoved = false;   // the pointer left the drag threshold
    float scrollGrab = 0.0f;  // where the scroll bar's thumb was taken, in pixels from its left
    // Drawing by hand: the mode is on, and the stroke's last point.
    bool drawMode = false;
    uint32_t drawFrame = 0;
    int16_t drawValue = 0;
    ImVec2 areaMin;  // where the waveform was drawn last, on the screen
    ImVec2 areaMax;
};

// The preview the panel started last, for the release of "Play (C)" and for
// the play-position marker of "Play selection" (a piano key's preview is
// UiState::pianoPreview).
struct PreviewState {
    bool heldButton = false;  // "Play (C)" is held down (a looping sample stops when it is let go)
    // "Play selection" plays a copy of the range: the copy, where in the
    // sample it starts, and whether the preview voice is playing it.
    Sample selectionCopy;
    uint32_t selectionOffset = 0;
    int selectionInstrument = -1;
    bool playingSelection = false;
};

struct PanelState {
    WaveformCache waveform;
    WaveformState view;
    PreviewState preview;
    std::vector<int16_t> clipboard;  // frames copied or cut, apart from the pattern clipboard
    // The widget whose drag or typing is still going on: its further changes
    // join the undo step its first change made.
    uint32_t gestureItem = 0;
    float controlsHeight = 0.0f;  // height of the controls under the waveform, last frame
    // The tool groups' widths as last drawn (sample_editor_internal.h).
    float toolGroupWidths[6] = {};
    float amplifyPercent = 100.0f;  // "##amplify", 10..300
    float fadePercent = 25.0f;      // "##fadepct", 1..100
    // The tool area's amounts (sample_tool_area.cpp).
    float crossfadeMs = 10.0f;
    int crossfadeFrames = 256;
    bool crossfadeInFrames = false;  // the length in frames, not milliseconds
    int filterKind = 0;              // low-pass, high-pass, band-pass
    float cutoffHz = 2000.0f;
    float cutoffHighHz = 3000.0f;
    float resonance = 0.7071f;
    int bits = 8;
    float resampleRatio = 0.5f;
    float resampleRateHz = 16574.0f;
    int resampleNote = 37;  // C-3
    // The "Render to sample" dialog: open, what it renders (0 the pattern,
    // 1 the marked block, 2 order steps), which steps, and where to.
    bool bounceOpen = false;
    int bounceSource = 0;
    int bounceFirstOrder = 0;
    int bounceLastOrder = 0;
    bool bounceIntoCurrent = false;
};

}  // namespace sampleeditor

// The Transpose panel's three amounts, back to 0 after each Apply.
struct TransposePanelState {
    int track = 0;
    int pattern = 0;
    int selection = 0;
    int lastChanged = 0;  // the amount Enter applies: 0 track, 1 pattern, 2 selection
};

// The top strip's smoothed meter (the master level) and the metered
// channels (channels beyond share the first slot).
struct PlaybackPanelState {
    float master = 0.0f;
    // The output's underruns as last read, and those that came while the
    // song played (the ones heard), which the strip shows.
    uint64_t underrunsRead = 0;
    uint64_t underrunsPlaying = 0;
    float channels[kMeterChannels] = {};
};

// The order list's cursor (the step edited) and the number being typed
// into it (-1: none), for a song (Document::opened).
struct OrderListState {
    int step = 0;
    int typed = -1;
    uint64_t opened = 0;
    int playingShown = -1;  // the playing step the list last scrolled to
    int stepShown = -1;     // the list's own step, as last scrolled to
    bool hadKeyboard = false;
};

// The instrument list scrolls to the current instrument when it changes,
// however it was chosen (the list's keys, < and > in the pattern editor).
struct InstrumentListState {
    int shown = -1;
    bool hadKeyboard = false;
};

// The songs left behind that the "Restore unsaved work" question offers, and
// the copy of this run that takes a restored one over; both the frame
// loop's, null when there is nothing to ask.
struct RecoveryQuestion {
    recovery::LeftBehind* leftBehind = nullptr;
    recovery::Autosaver* autosaver = nullptr;
};

// Where the keyboard goes when nothing else has it: the pattern editor at
// start, and after a question, a dialog or a menu closes the panel of
// Alt+1/2/3/4 that last had it.
struct KeyboardHome {
    bool placed = false;    // given out once, at start
    bool dialogUp = false;  // a popup, question or file dialog was open last frame
    bool busy = false;      // a field was typed into or a button held last frame
    // A menu or popup was open at the end of last frame, or was and the
    // menu bar has had the keyboard since, the arrows moving across it.
    bool menuOpen = false;
    std::string focused;  // the window that had the keyboard last frame
    std::string home = "Pattern editor";
};

// Where the keys in force come from: the key file (keys.ini beside the
// settings; "" for none) and the layout they were made for (none yet).
struct KeySource {
    std::string file;
    std::optional<KeyLayout> layout;
};

struct UiState {
    LayoutState layout;
    KeySource keys;
    KeyboardHome keyboardHome;
    // UTF-8 paths dropped on the window since the last frame; the window
    // layer appends, the frame imports and clears.
    std::vector<std::string> droppedFiles;
    // The piano keys by their place on the keyboard; the window layer
    // records them, tests put them in.
    piano::KeyInput pianoKeys;
    // The notes played this frame, from the piano keys and MIDI; the frame
    // loop starts them (pianopreview::TakeFrameKeys) and adds the MIDI notes.
    notes::NoteInput notes;
    // The key (a piano key or a MIDI note) sounding the preview voice, in
    // whichever editor.
    PianoPreview pianoPreview;
    bool exportWholeSong = true;  // the next song export (File > Export song) is the whole song, once...
    int exportSeconds = 120;      // ...or this many seconds
    float statusBarMeter = 0.0f;
    patterneditor::PanelState patternEditor;
    sampleeditor::PanelState sampleEditor;
    TransposePanelState transpose;
    PlaybackPanelState playback;
    OrderListState orderList;
    InstrumentListState instrumentList;
    RecoveryQuestion recovery;
    // Sound files waiting for the import dialog.
    SampleImportRequest sampleImport;
    // The song export running on its own thread, if any; destroyed (at the
    // end of the program, a termination signal's too) it is cancelled
    // within a block of frames.
    ExportJob exportJob;
    // A pattern file longer than a pattern or wider than the song, waiting
    // for the answers to "add channels or leave them out?" (while
    // patternFileChannels is not 0) and "split or cut?" (while
    // longPatternRows is not 0) (File > "Load pattern..."); empty when none.
    std::string longPatternFile;
    int longPatternRows = 0;
    int patternFileChannels = 0;
    WidePatternFile patternFileWide = WidePatternFile::LeaveOut;  // the first answer
    // "Record sample...".
    RecordPanelState record;
    // "Replace instrument".
    ReplaceInstrumentDialog replaceInstrument;
    // A pattern number past the last typed or stepped to in the top strip's
    // field, made once the field is left (-1: none).
    int stripPatternAsked = -1;
    // A key asked for the song's title field, or the Transpose window: it
    // gets the keyboard when next drawn.
    bool focusSongTitle = false;
    bool focusTranspose = false;
};
