#pragma once
// Where everything on the screen goes, as plain arithmetic on the window's
// size and the interface's sizes (no window, no Dear ImGui): one model of
// regions, their sizes and the rules by which the upper area folds.
//
//   menu bar      the menus, then as many groups of the top strip as fit
//   top strip     the rest of the groups, on one or two lines (none when
//                 the menu bar holds them all)
//   upper area    order list | instrument list | scopes, side by side;
//                 folded away when the pattern would keep fewer than
//                 kPatternRowsLeast rows, or at the user's word
//   main          the pattern editor (full width, every remaining line) or
//                 the sample screen (its waveform what the tools leave, at
//                 least 40 % of the window)
//   status line
//
// The drawing code asks the model for each region's rectangle and draws the
// top strip's groups where the model put them, so what the model says
// (rows and channels visible, whether the upper area folds) is what shows.

#include <array>

namespace screenlayout {

// The sizes of the interface in pixels, at the scale drawn: the font's line,
// one character of the (monospaced) font and the style's paddings.
struct Metrics {
    float font = 16.0f;       // a line of text
    float charWidth = 7.27f;  // one character
    float framePadX = 4.0f;   // inside a button or field
    float framePadY = 3.0f;
    float spacingX = 8.0f;  // between items
    float spacingY = 4.0f;
    float innerX = 4.0f;     // between a field and its label
    float windowPad = 8.0f;  // inside a region
    float scrollbar = 14.0f;
    float cellPadX = 4.0f;    // inside a cell of the pattern grid
    float statusBar = 26.0f;  // the status line's height

    float Frame() const { return font + 2.0f * framePadY; }
    float Chars(float count) const { return count * charWidth; }
    float Button(float chars) const { return Chars(chars) + 2.0f * framePadX; }
};

// The embedded font (16 pixels high, 0.6 of that wide) and the library's
// style, at a UI scale, as the program builds them.
Metrics MetricsAtScale(float scale);

enum class Screen { Pattern, Sample };
// The upper area: shown when there is room (Auto), or as the user chose.
enum class UpperArea { Auto, Shown, Folded };

// The groups of the top strip, in the order they flow.
enum class StripGroup {
    Transport,  // play song, play pattern, play from the cursor, stop
    Position,   // order step, pattern and row playing
    Tempo,      // speed and BPM
    Pattern,    // the pattern edited
    Octave,
    Step,        // the edit step
    Instrument,  // the current instrument and its name
    EditMode,
    Meter,  // the level meter, with room for a short text beside it
    Count,
};
inline constexpr int kStripGroups = static_cast<int>(StripGroup::Count);

// How the strip's groups are drawn, from the fullest: whole; short (the
// position without the pattern, which its own group shows, the
// instrument's name cut short, the edit mode a letter, the meter without
// its text); tight (short, the number fields without their - and +
// buttons, typed into or turned with the wheel, and the instrument's name
// in its field's tooltip). Every group shows in every form.
enum class StripForm { Whole, Short, Tight };

// A group's width in pixels.
float StripGroupWidth(StripGroup group, const Metrics& m, StripForm form = StripForm::Whole);
// The menu titles' width in the menu bar.
float MenuTitlesWidth(const Metrics& m);

struct Box {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    float Right() const { return x + w; }
    float Bottom() const { return y + h; }
};

// Where a strip group is drawn: line 0 is the menu bar, 1 and 2 the strip.
struct StripPlace {
    int line = 0;
    float x = 0.0f;
};

struct Input {
    float width = 1280.0f;
    float height = 720.0f;
    Metrics metrics;
    int channels = 4;
    Screen screen = Screen::Pattern;
    UpperArea upper = UpperArea::Auto;
    // The menus' width in the menu bar as drawn (0: as MenuTitlesWidth says).
    float menuWidth = 0.0f;
};

// The upper area grows only while the pattern keeps this many rows (half a
// pattern); short of that, it shows its fewest lines as long as the pattern
// keeps kPatternRowsLeast rows, and below that it folds by itself. The least
// is a little above the 24 rows a small screen's pattern keeps folded: a
// 1024x600 window folds, the first window on a 1280x720 display (90 % of it,
// less the desktop's panel) shows the order list, instruments and scopes.
inline constexpr int kPatternRowsKept = 32;
inline constexpr int kPatternRowsLeast = 26;
// The upper area's lines of list: at least (else it folds), at most.
inline constexpr int kUpperMinLines = 4;
inline constexpr int kUpperMaxLines = 10;
// Characters of a list line: order list ("> 000  000"), instrument list
// ("31 name of 22 characters  12.3k 64 +7 L" and its heading).
inline constexpr float kOrderListChars = 10.0f;
inline constexpr float kInstrumentListChars = 44.0f;
// A channel of the pattern: note, instrument and effect, "C-3 05 C20".
inline constexpr float kChannelChars = 10.0f;
inline constexpr float kRowNumberChars = 3.0f;

struct ScreenLayout {
    float menuBar = 0.0f;  // its height
    std::array<StripPlace, kStripGroups> strip{};
    int stripLines = 0;  // lines below the menu bar
    StripForm stripForm = StripForm::Whole;
    Box topStrip;
    bool upperFolded = false;
    int upperLines = 0;  // lines of the order and instrument lists
    Box upper;
    Box orders;
    Box instruments;
    Box scopes;
    int scopeColumns = 0;
    int scopeRows = 0;
    Box main;  // the pattern editor or the sample screen
    Box status;

    // Pattern screen: the grid's row height and channel width, and how many
    // whole rows and channels show.
    float rowHeight = 0.0f;
    float channelWidth = 0.0f;
    float rowNumberWidth = 0.0f;
    float channelHeader = 0.0f;
    int patternRows = 0;
    int patternChannels = 0;
    // Sample screen: the waveform's least height (it takes what the tools
    // below it leave).
    float waveformHeight = 0.0f;

    // One scope's rectangle (channel from 0), in the scopes' box.
    Box Scope(int channel) const;
};

ScreenLayout Compute(const Input& in);

}  // namespace screenlayout
