#pragma once
// The keys the program follows: every command's chords in force. They start
// from the table's own chords (commands.cpp, Orvane's layout), the layout
// chosen in Settings changes some (the FastTracker 2 / MilkyTracker one),
// and the key file, keys.ini in the settings folder, changes single
// commands on top:
//
//   # a comment
//   edit_mode = Space
//   play_song = Right Ctrl, F5
//   stop = none
//
// one `command_id = Chord[, Chord]` a line, chords as Info > "Keys" writes
// them (keychords::FormatChord), "none" for no key. A line gives the command
// those chords in place of its own and takes each of them from every other
// command acting where it acts (PlacesOverlap: the same place, or one of
// them the whole window): the same chord may still serve two commands in
// places that never have the keyboard at once (Enter in the order list and
// in the instrument list). When two lines give the same chord to commands
// acting in the same place, the later line wins and the earlier command
// loses it; a command named twice takes the later line. A line that names
// no command, a command whose keys are read another way, or no valid chord
// changes nothing (the command keeps the layout's keys); the status line
// says so at start, with the lines that took a chord from an earlier one.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/settings.h"
#include "ui/keys/commands.h"

class KeyBindings {
public:
    // The table's own chords: Orvane's layout.
    KeyBindings();

    // The chords in force for the command of `row` (of Commands()).
    std::span<const ImGuiKeyChord> Chords(size_t row) const { return chords_[row]; }
    std::span<const ImGuiKeyChord> Chords(Command command) const { return chords_[RowOf(command)]; }
    // The command's keys in words: its chords as Info > "Keys" writes them
    // (", " between them), the table's words for a row read another way,
    // "" for none.
    const std::string& Words(size_t row) const { return words_[row]; }
    // The first chord in words, as a menu shows it; the words of a row read
    // another way; "" for none.
    const char* Label(size_t row) const { return labels_[row].c_str(); }

    // Gives `chords` to the command of `row` in place of its own, taking
    // each of them from every other command whose place overlaps; returns
    // the rows it was taken from.
    std::vector<size_t> Give(size_t row, const std::vector<ImGuiKeyChord>& chords);

    bool operator==(const KeyBindings& other) const { return chords_ == other.chords_; }

private:
    void Describe(size_t row);

    std::vector<std::vector<ImGuiKeyChord>> chords_;  // by row of Commands()
    std::vector<std::string> words_;
    std::vector<std::string> labels_;
};

// The layouts Settings offers, with their names there.
struct KeyLayoutInfo {
    KeyLayout layout;
    const char* name;
    // What it changes of Orvane's own, as key file lines.
    const char* changes;
};
std::span<const KeyLayoutInfo> KeyLayouts();
const KeyLayoutInfo& KeyLayoutInfoOf(KeyLayout layout);

// The bindings of a layout, with no key file.
KeyBindings LayoutBindings(KeyLayout layout);

// Applies the lines of a key file to `bindings`; what went wrong or was
// taken, line by line ("line 3: no command 'plya_song'"), in order.
std::vector<std::string> ApplyKeyFile(KeyBindings& bindings, std::string_view text);

// keys.ini in the folder of the settings file at `settingsPath` ("" when
// that is "").
std::string KeyFilePathFor(const std::string& settingsPath);

// The layout's bindings with the key file at `path` applied, when there is
// one. `message` says what the status line should (the file's problems,
// "keys.ini: line 3: ...; line 7: ..."), or is empty.
KeyBindings LoadKeyBindings(KeyLayout layout, const std::string& path, std::string& message);

// The bindings in force, which CommandPressed and ShortcutLabel read; the
// table's own until UseKeyBindings. Main thread only.
const KeyBindings& ActiveKeyBindings();
void UseKeyBindings(const KeyBindings& bindings);

// Every command, one a line: its id, its chords in words (", " between
// them; the words of a row read another way; empty for none) and what it
// does, separated by tabs: what `orvane --list-keys` prints.
std::string KeyListText(const KeyBindings& bindings);
