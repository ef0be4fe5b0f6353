#pragma once
// The central state of the program, in three parts: the document (the song,
// the file it came from, the unsaved flag and the undo history), the editor
// (cursor, selection, clipboard and entry settings) and the view (which
// windows show, the theme, the question waiting for an answer, the recent
// files). Beside them: the replay engine built from the song, the audio
// output and the status line. Everything here runs on the UI thread; the
// audio thread reaches the song only through the engine, under the song lock
// (AudioBackend::mutex).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/mixer.h"
#include "engine/replay_engine.h"
#include "formats/sound_import.h"
#include "song/amiga_periods.h"
#include "song/sample_tools.h"
#include "song/song.h"

class AudioBackend;
namespace midi {
class Input;
}

// The four fields of a cell, in the order the pattern editor shows them.
enum class CellField { Note, Instrument, Effect, Param };
inline constexpr int kCellFieldCount = 4;

// What "Don't save" in the "Unsaved changes" question does; None while no
// question is asked.
enum class PendingAction { None, NewSong, LoadFile, Quit };

// The colour themes, in the order the Settings window lists them.
enum class ColorTheme { Dark, ClassicBlue, HighContrast };

// One cell write: the whole cell at (pattern, row, channel).
struct CellChange {
    int pattern = 0;
    int row = 0;
    int channel = 0;
    Cell value;
};

// An instrument's sample as it was: its properties always, its frames only
// when the edit changed them (a name or a loop point keeps no copy of the
// frames). Applying it swaps it with the sample in the song.
struct SampleUndo {
    int instrument = 0;     // zero-based
    Sample sample;          // the earlier sample; `data` only when withData
    bool withData = false;  // the frames are part of the step
};

// A pattern's rows as they were, all of them. Applying it swaps them with
// the pattern's rows.
struct PatternRowsUndo {
    int pattern = 0;
    std::vector<PatternRow> rows;
};

// The pattern list from `first` on as it was (new, duplicated, deleted or
// split-off patterns): applying it puts `tail` in place of the song's
// patterns from `first` on and keeps those in the inverse.
struct PatternListUndo {
    size_t first = 0;
    std::vector<Pattern> tail;
};

// One undo (or redo) step: what puts the song back as it was before one
// edit. A step holds only the parts the edit touched, each swapped with the
// song's on undo and back on redo: cell writes, an instrument's earlier
// sample, a pattern's rows, the pattern list's end, the channel count (the
// channels an edit adds or removes are empty), the order list, the title.
// Another kind of content becomes another member here, applied by
// ApplyUndoStep and counted by UndoStepBytes (undo.cpp).
struct UndoTransaction {
    std::vector<CellChange> changes;                            // cell writes, applied in order
    std::optional<SampleUndo> sample = std::nullopt;            // the sample it puts back
    std::optional<PatternRowsUndo> rows = std::nullopt;         // the rows it puts back
    std::optional<PatternListUndo> patterns = std::nullopt;     // the patterns it puts back
    std::optional<int> channels = std::nullopt;                 // the channel count it puts back
    std::optional<std::vector<uint8_t>> orders = std::nullopt;  // the order list it puts back
    std::optional<std::string> title = std::nullopt;            // the title it puts back
    std::string what;                                           // the edit in words ("Insert row")
};

// Undo and redo steps, newest last, and where the song was last saved: the
// number of undo steps at that point, none once no undo or redo leads back
// to it.
struct UndoHistory {
    std::vector<UndoTransaction> undo;
    std::vector<UndoTransaction> redo;
    std::optional<size_t> savedAt = size_t{0};
    // The song's revision after the last title edit: typing on from there
    // joins that edit's step.
    uint64_t titleRevision = 0;
    // The same after the last edit of a sample's properties: the later
    // frames of its drag join that edit's step only from there.
    uint64_t sampleRevision = 0;
    // The same after the last pattern number typed into the order list, and
    // the order step it went into: typing on in that field joins the step.
    uint64_t orderRevision = 0;
    int orderStep = -1;
};

// The song being edited and what belongs to it.
struct Document {
    // Empty only until the first new or loaded song; never emptied again.
    std::optional<Song> song;
    std::string fileName;  // display name: the path after its last '/' or '\\'
    std::string filePath;  // full UTF-8 path; empty for a new song
    bool dirty = false;    // unsaved changes
    UndoHistory history;
    // Moves on with every change of the song (EditSong) and every new or
    // loaded song. Whatever caches song data keys on it.
    uint64_t revision = 0;
    // Moves on with every new, loaded or recovered song: views of the song
    // (the sample editor's selection and zoom) start afresh when it does.
    uint64_t opened = 0;
    // The last edit that moved an instrument's sample frames (cut, paste,
    // crop, trim, resample): the instrument (zero-based), the revision the
    // edit made and where the old frames went, so views of the sample (the
    // sample editor's selection and edit position) go with them.
    struct SampleFramesMoved {
        int instrument = -1;
        uint64_t revision = 0;
        sampletools::FrameMap map;
    } sampleFramesMoved;
};

// The ranges of the editor's settings.
inline constexpr int kDefaultOctave = 4;
inline constexpr int kMaxEditStep = 16;
// What the editor lets the user write into cells: what a MOD file keeps.
// A note above A#7 reads back as A#7, and a MOD file has kSampleSlots
// instruments.
inline constexpr int kMaxInstrumentNumber = kSampleSlots;
inline constexpr int kHighestEntryNote = amiga::kHighestStorableNote;

// Where and how the user edits: reset by every new or loaded song, but for
// what is marked as kept.
struct EditorState {
    int currentPattern = 0;
    int cursorRow = 0;
    int cursorChannel = 0;
    CellField cursorField = CellField::Note;
    // Kept across songs (the musician's, not the song's):
    int octave = kDefaultOctave;  // 0..kHighestOctave
    int editStep = 1;             // 0..kMaxEditStep
    int currentInstrument = 1;    // one-based, 0 = none; also the sample editor's selection; 1..31 in a new song
    float patternZoom = 1.0f;

    bool selectionActive = false;
    int selectionAnchorRow = 0;
    int selectionAnchorChannel = 0;

    int clipboardRows = 0;
    int clipboardChannels = 0;
    std::vector<Cell> clipboardCells;  // row-major

    int lastFollowedOrder = -1;  // engine order the pattern editor last followed

    // An effect typed digit by digit: the cell it goes into (pattern -1:
    // none), whether the parameter's high digit is in, and the field the
    // typing began in. The next digit carries on while the cursor stays on
    // that cell; moved elsewhere, typing begins afresh.
    struct EffectTyping {
        int pattern = -1;
        int row = 0;
        int channel = 0;
        bool highDone = false;
        CellField startField = CellField::Effect;
    };
    EffectTyping effectTyping;

    // Kept across songs:
    // Edit mode: the piano and value keys write into the pattern; off, the
    // piano keys only play notes.
    bool editMode = true;
    // While the song plays, the pattern editor shows the pattern and row
    // played (and with edit mode on, notes go there).
    bool followPlayback = true;
};

// What the program shows, kept across songs for the whole run.
// The main window's place on the screen when not maximized (width 0: none
// known yet), kept between runs.
struct WindowPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
};

struct ViewState {
    bool showAbout = false;
    bool showEffectsReference = false;
    bool showKeys = false;  // Info > "Keys"
    bool showSettings = false;
    ColorTheme colorTheme = ColorTheme::Dark;
    bool showSongInfo = false;  // Song > "Song information..."
    bool showPatternEditor = true;
    bool showOrderList = true;
    bool showSampleEditor = true;
    bool showTranspose = false;  // Song > "Transpose..."
    bool showPlayback = true;

    std::vector<std::string> recentFiles;  // most recent first
    std::string lastFolder;                // of the last file chosen in a file dialog
    PendingAction pendingAction = PendingAction::None;
    std::string pendingLoadPath;  // the file PendingAction::LoadFile loads
    // The question was answered in a way that ends the program (the song was
    // saved, or its changes discarded, on the way out).
    bool quitConfirmed = false;

    // The scale of the whole interface (font and sizes): the user's choice,
    // or none for the display's (its DPI / 96).
    std::optional<float> uiScale;
    float displayUiScale = 1.0f;
    float UiScale() const { return uiScale.value_or(displayUiScale); }

    WindowPlace window;
    // The pattern grid highlights every rowHighlight-th row, and more
    // strongly every rowHighlightStrong-th (0: none).
    int rowHighlight = 4;
    int rowHighlightStrong = 16;
    // Row numbers in hexadecimal (00..3F); else in decimal (00..63).
    bool hexRowNumbers = false;
    // The pattern grid keeps the cursor's row (and the row played, while
    // following the song) in its middle; else it scrolls only to keep the
    // cursor in view.
    bool centreCursor = true;
};

// The mixer settings every engine of the run starts with; the Settings
// window changes them and the playing engine's alike.
struct MixerSettings {
    float masterVolume = kDefaultMasterVolume;
    float stereoSeparation = kDefaultStereoSeparation;
    float filterCutoffHz = kDefaultFilterCutoffHz;
    SoundMode soundMode = kDefaultSoundMode;
};

// The program's own settings beside the editor's and the view's, kept
// between runs with them (app_settings.h).
struct Preferences {
    MixerSettings mixer;
    // The audio output chosen in the Settings window: the system, the
    // playback device by name (empty: the default device; kept while that
    // device is missing), rate, buffer and sample format.
    AudioConfig audio;
    // The sound system given on the command line: for this run only.
    std::optional<AudioSystem> audioSystemThisRun;
    // Seconds between the autosaves of unsaved changes; 0: none.
    int autosaveSeconds = settingsfile::kDefaultAutosaveSeconds;
    // The audio input "Record sample..." records from, by name (empty: the
    // default input).
    std::string inputDevice;
    // How the last sample import was made (the import dialog's choices).
    soundimport::ImportChoices importChoices;
    // MIDI input: the devices connected to ("none", "all" or a name), a note's
    // velocity written as a volume command, the notes of a chord held over
    // channels side by side (else the last note wins).
    std::string midiInput = settingsfile::kDefaultMidiInput;
    bool velocityAsVolume = false;
    bool chordsOverChannels = false;
    // The sample editor snaps selections and loop points to zero crossings.
    bool sampleZeroSnap = false;
    // The keys the program starts from (Settings; keys.ini changes some).
    KeyLayout keyLayout = KeyLayout::Orvane;
    // How the JACK output goes with JACK's transport (jack_transport.h).
    JackTransportMode jackTransport = JackTransportMode::kOff;
};

struct AppState {
    explicit AppState(AudioBackend* audioBackend = nullptr) : audio(audioBackend) {}

    // Declared before the engine, which refers to its song: members are
    // destroyed in reverse order, so the engine goes first.
    Document doc;
    std::unique_ptr<TrackerEngine> engine;
    // The song's timeline for JACK's transport being made, a slice each time
    // the frame loop wakes (jack_transport.h); it walks the song, so it goes
    // before the song does.
    std::unique_ptr<SongTimeline> timelineUnderWay;
    AudioBackend* audio = nullptr;  // not owned; may be null
    midi::Input* midi = nullptr;    // the MIDI input (not owned); null without one
    std::string statusMessage;      // the one line of user feedback
    // The last confirmation (a save, an export): while statusMessage is this
    // text the status bar shows it as news, not as a complaint.
    std::string statusNotice;
    // The step whose cue the status line tells of, or -1: once the song
    // reaches it, the line says so (FollowCuedStep).
    int cueTold = -1;
    EditorState editor;
    ViewState view;
    Preferences prefs;

    bool songLoaded() const { return doc.song.has_value(); }
};

// Current-song operations; results go to statusMessage.
void NewSongIntoState(AppState& state);
void LoadModIntoState(AppState& state, const std::string& path);
void SaveCurrentSong(AppState& state, const std::string& path);
void RememberRecentFile(AppState& state, const std::string& path);
void RecreateEngine(AppState& state);
// The same keeping the song's place (order, row, pattern loop, the cued
// step), mute and solo: the engine at the rate the output plays now.
void RecreateEngineKeepingPlace(AppState& state);
// A song brought back after a crash (recovery.h) in place of the current
// one, as a loaded song: it keeps the path of its own file (none for a song
// never saved), is not added to the recent files, and is unsaved.
void OpenRecoveredSong(AppState& state, Song&& song, const std::string& originalPath);

// Puts a confirmation on the status line.
void ShowNotice(AppState& state, std::string text);

// The part of a path after its last '/' or '\\' (the whole path if neither).
std::string FileNameOfPath(const std::string& path);

// The main window's title: "<file name> - Orvane", with a leading "*" while
// there are unsaved changes.
std::string WindowTitle(const AppState& state);

// The zero-based instrument the sample actions work on: currentInstrument
// (one-based, 0 = none) clamped into the song's instrument list.
int SelectedInstrumentIndex(const AppState& state);
