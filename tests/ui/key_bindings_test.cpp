// The command table and the keys in force: chords in words and back, the
// layouts, the key file (keys.ini) and what `orvane --list-keys` prints.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "ui/keys/chords.h"
#include "ui/keys/commands.h"
#include "ui/keys/key_bindings.h"

namespace {

using keychords::FormatChord;
using keychords::ParseChord;
using keychords::ParseChordList;

// Modifier flags are or-ed with a key to make a chord, as in kCtrl | ImGuiKey_D for Ctrl+D.
constexpr ImGuiKeyChord kCtrl = ImGuiMod_Ctrl;
constexpr ImGuiKeyChord kShift = ImGuiMod_Shift;
constexpr ImGuiKeyChord kAlt = ImGuiMod_Alt;

// Copies the chords a binding set holds for a command into a vector, so EXPECT_EQ can compare them
// and print them on failure.
std::vector<ImGuiKeyChord> ChordsOf(const KeyBindings& bindings, Command command) {
    const std::span<const ImGuiKeyChord> chords = bindings.Chords(command);
    return {chords.begin(), chords.end()};
}
// Finds the command by its text id through RowOfId, whose optional is dereferenced unchecked, so
// the id must be in the table.
std::vector<ImGuiKeyChord> ChordsOf(const KeyBindings& bindings, const char* id) {
    const std::span<const ImGuiKeyChord> chords = bindings.Chords(*RowOfId(id));
    return {chords.begin(), chords.end()};
}

// Round trip: each named key, under each of six modifier sets, is formatted, parsed and formatted
// again; the parse must give the same chord and the second format the same text.
TEST(ChordText, EveryChordWrittenReadsBackAsItself) {
    // Every key with a name, alone and under each set of modifiers.
    int named = 0;
    // Gamepad keys lie outside the range walked; a key FormatChord gives no name is skipped and
    // not counted.
    for (int k = ImGuiKey_NamedKey_BEGIN; k < ImGuiKey_GamepadStart; ++k) {
        const std::string alone = FormatChord(k);
        if (alone.empty()) continue;
        ++named;
        for (const ImGuiKeyChord mods :
             {0, kCtrl, kShift, kAlt, kCtrl | kShift, kCtrl | kShift | kAlt | ImGuiMod_Super}) {
            const ImGuiKeyChord chord = mods | k;
            const std::string text = FormatChord(chord);
            const std::optional<ImGuiKeyChord> back = ParseChord(text);
            // A modifier key under a modifier is left out of the round trip: Ctrl+Right Ctrl is
            // refused when parsed, while Shift+Right Alt reads back.
            if (k >= ImGuiKey_LeftCtrl && k <= ImGuiKey_RightSuper && mods != 0) continue;  // checked below
            ASSERT_TRUE(back.has_value()) << text;
            EXPECT_EQ(*back, chord) << text;
            EXPECT_EQ(FormatChord(*back), text);
        }
    }
    // Guards the loop itself: if FormatChord named almost nothing, the round trip would pass
    // having checked little.
    EXPECT_GT(named, 100);
}

// Parsing ignores case and the order of modifiers, trims spaces and accepts other names (numpad5,
// Control, PageUp); each chord is written one way. Empty text, a lone or doubled modifier, an
// unknown modifier and an unknown key are refused.
TEST(ChordText, HowChordsAreWrittenAndRead) {
    struct Case {
        const char* text;
        std::optional<ImGuiKeyChord> chord;
        // Only read when chord has a value; the refused cases leave it empty.
        const char* written;  // as FormatChord writes it back
    };
    const Case cases[] = {
        {"Ctrl+Shift+D", kCtrl | kShift | ImGuiKey_D, "Ctrl+Shift+D"},
        {"shift+ctrl+d", kCtrl | kShift | ImGuiKey_D, "Ctrl+Shift+D"},
        {"Alt+F9", kAlt | ImGuiKey_F9, "Alt+F9"},
        {"F10", ImGuiKey_F10, "F10"},
        {"Keypad +", ImGuiKey_KeypadAdd, "Keypad +"},
        {"Ctrl+Keypad +", kCtrl | ImGuiKey_KeypadAdd, "Ctrl+Keypad +"},
        {"numpad5", ImGuiKey_Keypad5, "Keypad 5"},
        {"Shift+,", kShift | ImGuiKey_Comma, "Shift+,"},
        {"Ctrl+PageUp", kCtrl | ImGuiKey_PageUp, "Ctrl+Page Up"},
        {"  Escape ", ImGuiKey_Escape, "Esc"},
        {"Right Ctrl", ImGuiKey_RightCtrl, "Right Ctrl"},
        {"Shift+Right Alt", kShift | ImGuiKey_RightAlt, "Shift+Right Alt"},
        {"Control+Space", kCtrl | ImGuiKey_Space, "Ctrl+Space"},
        {"", std::nullopt, ""},
        {"Ctrl+", std::nullopt, ""},
        {"Ctrl++", std::nullopt, ""},
        {"Ctrl+Ctrl+A", std::nullopt, ""},
        {"Ctrl+Right Ctrl", std::nullopt, ""},
        {"Hyper+A", std::nullopt, ""},
        {"F25", std::nullopt, ""},
        {"AB", std::nullopt, ""},
    };
    // EXPECT_EQ on optionals also checks that a refused text gives nullopt and not some chord.
    for (const Case& c : cases) {
        EXPECT_EQ(ParseChord(c.text), c.chord) << c.text;
        if (c.chord) EXPECT_EQ(FormatChord(*c.chord), c.written) << c.text;
    }
}

// A comma is a separator only after a chord; where a key is expected it is the comma key, so
// "Shift+,, Keypad /" is Shift+Comma then Keypad /. A trailing separator, an unknown chord or
// empty text refuses the whole list.
TEST(ChordText, ListsSplitAtCommasThatAreNoKeys) {
    struct Case {
        const char* text;
        std::optional<std::vector<ImGuiKeyChord>> chords;
    };
    const Case cases[] = {
        {"Ctrl+=, Ctrl+Keypad +", std::vector<ImGuiKeyChord>{kCtrl | ImGuiKey_Equal, kCtrl | ImGuiKey_KeypadAdd}},
        {"Shift+,, Keypad /", std::vector<ImGuiKeyChord>{kShift | ImGuiKey_Comma, ImGuiKey_KeypadDivide}},
        {",", std::vector<ImGuiKeyChord>{ImGuiKey_Comma}},
        {", , .", std::vector<ImGuiKeyChord>{ImGuiKey_Comma, ImGuiKey_Period}},
        {"F5,F6", std::vector<ImGuiKeyChord>{ImGuiKey_F5, ImGuiKey_F6}},
        {"F5, ", std::nullopt},
        {"F5, Nope", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseChordList(c.text), c.chords) << c.text;
        // Formatting a list and parsing it again must give the same chords, the comma key
        // included, which the written list has to keep apart from its separators.
        if (c.chords) EXPECT_EQ(ParseChordList(keychords::FormatChordList(*c.chords)), c.chords) << c.text;
    }
}

// Walks the command table: ids and commands each unique, ids only lowercase letters, digits and
// underscores, CommandInfoOf giving the table's own entry, and each row's keys text agreeing with
// its chord and alternative.
TEST(CommandTable, IdsAreStableNamesAndWordsMatchTheChords) {
    std::set<std::string> ids;
    std::set<int> commands;
    for (const CommandInfo& info : Commands()) {
        const std::string id = info.id;
        // set::insert returns false in second when the id was already there.
        EXPECT_TRUE(ids.insert(id).second) << "id twice: " << id;
        EXPECT_TRUE(commands.insert(static_cast<int>(info.command)).second) << "command twice: " << id;
        for (const char c : id) {
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
                        c == '_')
                << id;
        }
        // Compares addresses, so CommandInfoOf must hand back the entry inside Commands() itself.
        EXPECT_EQ(&CommandInfoOf(info.command), &info) << id;
        // A row with no chord has no alternative either, and its keys text is not checked.
        if (info.chord == 0) {
            EXPECT_EQ(info.alternative, 0) << id << ": an alternative needs a chord";
            continue;
        }
        // The words of a row with chords are its chords, as Info > Keys
        // writes them: what the table says is what the program does.
        std::vector<ImGuiKeyChord> chords{info.chord};
        // At most two chords per row: the primary, then the alternative when it is non-zero.
        if (info.alternative != 0) chords.push_back(info.alternative);
        EXPECT_EQ(ParseChordList(info.keys), chords) << id << ": '" << info.keys << "'";
    }
    // The ids the key file and other programs may count on.
    for (const char* id : {"edit_mode", "octave_up", "octave_down", "save_song", "open_song", "new_song", "undo",
                           "redo", "transpose_block_up", "transpose_block_down", "open_menu"}) {
        EXPECT_TRUE(RowOfId(id).has_value()) << id;
    }
}

// No two commands acting in the same place share a chord, in either layout.
TEST(KeyLayouts, NoChordServesTwoCommandsInOnePlace) {
    // Each layout's changes are applied over the default bindings as key file text, which must
    // raise no problems; then every pair of commands whose places overlap is checked for a shared
    // chord.
    for (const KeyLayoutInfo& layout : KeyLayouts()) {
        KeyBindings bindings;
        EXPECT_TRUE(ApplyKeyFile(bindings, layout.changes).empty()) << layout.name;
        const std::span<const CommandInfo> commands = Commands();
        for (size_t a = 0; a < commands.size(); ++a) {
            for (size_t b = a + 1; b < commands.size(); ++b) {
                if (!PlacesOverlap(commands[a].place, commands[b].place)) continue;
                // Chords takes the command's row index, which is its position in Commands().
                for (const ImGuiKeyChord chord : bindings.Chords(a)) {
                    for (const ImGuiKeyChord other : bindings.Chords(b)) {
                        EXPECT_NE(chord, other) << layout.name << ": " << FormatChord(chord) << " for "
                                                << commands[a].id << " and " << commands[b].id;
                    }
                }
            }
        }
    }
}

// KeyLayout::Orvane equals the default bindings; KeyLayout::FastTracker moves Space to
// StopOrEditMode, starts song and pattern with Right Ctrl and Right Alt, puts octaves and row
// jumps on F-keys, and leaves Undo and the order list's keys as they were.
TEST(KeyLayouts, FastTrackerKeysWhereItsMusiciansLookForThem) {
    const KeyBindings orvane = LayoutBindings(KeyLayout::Orvane);
    const KeyBindings ft2 = LayoutBindings(KeyLayout::FastTracker);
    EXPECT_EQ(orvane, KeyBindings());
    EXPECT_EQ(ChordsOf(orvane, Command::PlayPause), std::vector<ImGuiKeyChord>{ImGuiKey_Space});
    EXPECT_EQ(ChordsOf(orvane, Command::EditMode), std::vector<ImGuiKeyChord>{kShift | ImGuiKey_Space});
    EXPECT_EQ(ChordsOf(ft2, Command::StopOrEditMode), std::vector<ImGuiKeyChord>{ImGuiKey_Space});
    // With Space given to StopOrEditMode, PlayPause has no chord left in this layout.
    EXPECT_TRUE(ChordsOf(ft2, Command::PlayPause).empty());
    EXPECT_EQ(ChordsOf(ft2, Command::PlaySong), std::vector<ImGuiKeyChord>{ImGuiKey_RightCtrl});
    EXPECT_EQ(ChordsOf(ft2, Command::PlayPattern), std::vector<ImGuiKeyChord>{ImGuiKey_RightAlt});
    EXPECT_EQ(ChordsOf(ft2, Command::OctaveSet0), std::vector<ImGuiKeyChord>{ImGuiKey_F1});
    EXPECT_EQ(ChordsOf(ft2, Command::JumpToRow16), std::vector<ImGuiKeyChord>{ImGuiKey_F10});
    EXPECT_EQ(ChordsOf(ft2, Command::InsertRow), std::vector<ImGuiKeyChord>{kShift | ImGuiKey_Insert});
    // The F-keys the octaves took are gone from Orvane's commands.
    EXPECT_TRUE(ChordsOf(ft2, Command::PlaySong).size() == 1);
    EXPECT_TRUE(ChordsOf(ft2, Command::OctaveDown).empty());
    // Undo, the file keys and the lists' keys stay.
    EXPECT_EQ(ChordsOf(ft2, Command::Undo), ChordsOf(orvane, Command::Undo));
    EXPECT_EQ(ChordsOf(ft2, Command::OrderShowPattern), ChordsOf(orvane, Command::OrderShowPattern));
}

// Each case lists how each expected problem begins, matched as a prefix; an empty list means the
// text is taken without complaint, CRLF line ends, "none", comments, blank lines and a leading
// byte-order mark included.
TEST(KeyFile, LinesGoodAndBad) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<std::string> problems;  // what each problem line begins with
    };
    const Case cases[] = {
        {"comments and blanks", "# mine\n\n   \n", {}},
        {"a chord", "edit_mode = Space\n", {}},
        {"two chords, no spaces", "play_song=F5,Right Ctrl\r\n", {}},
        {"none", "stop = none\n", {}},
        {"no such command", "plya_song = F5\n", {"line 1: no command 'plya_song'"}},
        {"no chord", "play_song = Ctrl+Foo\n", {"line 1: 'Ctrl+Foo' is no chord (play_song keeps F5)"}},
        {"empty value", "play_song =\n", {"line 1: '' is no chord"}},
        {"no equals sign", "play_song F5\n", {"line 1: not a 'command_id = Chord' line"}},
        {"no id", "= F5\n", {"line 1: not a 'command_id = Chord' line"}},
        {"keys read by place", "pattern_notes = A\n", {"line 1: pattern_notes's keys"}},
        {"same chord twice", "play_song = F9\nstop = F9\n", {"line 2: F9 goes to stop, not to play_song (line 1)"}},
        {"command twice", "play_song = F9\nplay_song = F11\n", {"line 2: play_song again (line 1)"}},
        {"byte-order mark", "\xEF\xBB\xBFplay_song = F9\n", {}},
    };
    for (const Case& c : cases) {
        KeyBindings bindings;
        const std::vector<std::string> problems = ApplyKeyFile(bindings, c.text);
        // One problem per bad line; a later line repeating a chord or a command is reported with
        // the line it clashes with.
        ASSERT_EQ(problems.size(), c.problems.size()) << c.what << ": " << (problems.empty() ? "" : problems[0]);
        for (size_t i = 0; i < problems.size(); ++i) {
            // rfind from position 0 returns 0 only when the problem starts with the expected text.
            EXPECT_EQ(problems[i].rfind(c.problems[i], 0), 0u) << c.what << ": " << problems[i];
        }
    }
}

// Giving a chord removes it from commands whose place overlaps the one it is given in; commands
// elsewhere keep it.
TEST(KeyFile, AChordGivenIsTakenFromCommandsActingInTheSamePlace) {
    KeyBindings bindings;
    // Ctrl+D is the sample editor's draw mode: given to a command of the
    // whole window it goes from there; Enter given in the order list stays
    // the instrument list's too.
    EXPECT_TRUE(ApplyKeyFile(bindings, "play_song = Ctrl+D, F5\norder_show_pattern = Enter\n").empty());
    EXPECT_EQ(ChordsOf(bindings, Command::PlaySong), (std::vector<ImGuiKeyChord>{kCtrl | ImGuiKey_D, ImGuiKey_F5}));
    EXPECT_TRUE(ChordsOf(bindings, Command::SampleDrawMode).empty());
    // Words gives the chords as the key file would write them, in the order they were given.
    EXPECT_EQ(bindings.Words(RowOf(Command::PlaySong)), "Ctrl+D, F5");
    // ShortcutLabel reads the bindings in force, still the defaults until UseKeyBindings.
    EXPECT_STREQ(ShortcutLabel(Command::PlaySong), "F5");  // not in force yet
    EXPECT_EQ(ChordsOf(bindings, Command::OrderShowPattern), std::vector<ImGuiKeyChord>{ImGuiKey_Enter});
    EXPECT_EQ(ChordsOf(bindings, Command::InstrumentOpen),
              (std::vector<ImGuiKeyChord>{ImGuiKey_Enter, ImGuiKey_KeypadEnter}));
    // A pattern editor command does not take from the sample editor.
    EXPECT_TRUE(ApplyKeyFile(bindings, "clear = Ctrl+L\n").empty());
    // clear taking Ctrl+L leaves it with the sample editor's loop command too, their places not
    // overlapping.
    EXPECT_EQ(ChordsOf(bindings, Command::SampleLoopFromSelection), std::vector<ImGuiKeyChord>{kCtrl | ImGuiKey_L});
    // Taking Shift+= from nobody, but "=" from the order list's next
    // pattern, which takes Shift too.
    EXPECT_TRUE(ApplyKeyFile(bindings, "play_pattern = Shift+=\n").empty());
    EXPECT_EQ(ChordsOf(bindings, Command::OrderNextPattern), std::vector<ImGuiKeyChord>{ImGuiKey_KeypadAdd});

    // Puts these bindings in force for the whole program; the defaults are put back at the end so
    // later tests see them.
    UseKeyBindings(bindings);
    EXPECT_STREQ(ShortcutLabel(Command::PlaySong), "Ctrl+D");
    // A command stripped of every chord shows an empty label.
    EXPECT_STREQ(ShortcutLabel(Command::SampleDrawMode), "");
    UseKeyBindings(KeyBindings());
}

// KeyFilePathFor puts keys.ini beside the settings file. A missing file gives the layout's
// bindings and no message; otherwise good lines are applied over the layout, bad ones skipped, and
// their problems joined with "; " after the file name, ending with a period.
TEST(KeyFile, LoadedOverTheLayoutAndItsProblemsSaid) {
    TempDir dir;
    const std::string settings = dir.File("settings.ini");
    const std::string path = KeyFilePathFor(settings);
    EXPECT_EQ(path, dir.File("keys.ini"));
    std::string message;
    // No file: the layout's keys, nothing to say.
    EXPECT_EQ(LoadKeyBindings(KeyLayout::FastTracker, path, message), LayoutBindings(KeyLayout::FastTracker));
    EXPECT_EQ(message, "");
    std::ofstream(path) << "edit_mode = F4\nnonsense\nplay_song = F99\n";
    const KeyBindings loaded = LoadKeyBindings(KeyLayout::FastTracker, path, message);
    EXPECT_EQ(ChordsOf(loaded, Command::EditMode), std::vector<ImGuiKeyChord>{ImGuiKey_F4});
    EXPECT_TRUE(ChordsOf(loaded, Command::OctaveSet3).empty());  // the layout's F4, taken
    EXPECT_EQ(ChordsOf(loaded, Command::PlaySong), std::vector<ImGuiKeyChord>{ImGuiKey_RightCtrl});
    EXPECT_EQ(message, "keys.ini: line 2: not a 'command_id = Chord' line; line 3: 'F99' is no chord (play_song keeps "
                       "Right Ctrl).");
}

// One line per command in table order: id, the bound chords as words and the help text, separated
// by exactly two tabs, each line ending with a newline.
TEST(KeyList, EveryCommandOneLineWithTabs) {
    KeyBindings bindings = LayoutBindings(KeyLayout::FastTracker);
    const std::string text = KeyListText(bindings);
    size_t lines = 0;
    // lines counts the lines read and also serves as the row index into Commands() and Words.
    for (size_t start = 0; start < text.size(); ++lines) {
        const size_t end = text.find('\n', start);
        // The last line too must end with a newline.
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t tab = line.find('\t');
        const size_t tab2 = line.find('\t', tab + 1);
        ASSERT_NE(tab2, std::string::npos) << line;
        EXPECT_EQ(line.find('\t', tab2 + 1), std::string::npos) << line;
        const CommandInfo& info = Commands()[lines];
        EXPECT_EQ(line.substr(0, tab), info.id);
        EXPECT_EQ(line.substr(tab + 1, tab2 - tab - 1), bindings.Words(lines));
        EXPECT_EQ(line.substr(tab2 + 1), info.help);
    }
    EXPECT_EQ(lines, Commands().size());
    EXPECT_NE(text.find("play_song\tRight Ctrl\tPlay the song from its start\n"), std::string::npos);
    // pattern_notes, whose keys are read by place, lists its note keys separated by spaces.
    EXPECT_NE(text.find("pattern_notes\tZ S X D C V G B H N J M\t"), std::string::npos);
}

}  // namespace
