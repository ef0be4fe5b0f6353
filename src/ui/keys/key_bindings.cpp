/*
 * Builds the key bindings in force. A KeyBindings starts from each command's default chords in the
 * command table; a layout's changes and then the text of keys.ini are applied line by line through
 * Give, which takes colliding chords away from commands whose places overlap, while Describe keeps
 * each row's words and menu label in step with its chords. LoadKeyBindings puts a layout and the
 * key file together and condenses their problems into one status message. UseKeyBindings copies a
 * set into the single active instance that ActiveKeyBindings returns, and KeyListText writes the
 * whole table with those bindings.
 */
#include "ui/keys/key_bindings.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "formats/file_io.h"
#include "ui/keys/chords.h"

namespace {

// A key file is a few kilobytes; anything far larger is not one.
constexpr size_t kMaxKeyFileBytes = 1 << 20;
// The problems the status line names; the rest are counted.
constexpr size_t kProblemsNamed = 4;
// The key file sits beside the settings file (see KeyFilePathFor).
constexpr const char* kKeyFileName = "keys.ini";
// As a value this gives the command no key; problem messages also write it for a command left with
// no key.
constexpr const char* kNoKey = "none";

// FastTracker 2's keys, as its documentation and MilkyTracker's list them,
// for the commands Orvane has; every other command keeps Orvane's key.
// Desktops that keep Alt+F-keys for themselves (Alt+F4 closes the window
// everywhere) take those first: block copy stays Ctrl+C, and the
// transpositions keep Ctrl+Up / Ctrl+Down too.
constexpr const char* kFastTrackerChanges = R"(stop_or_edit_mode = Space
play_song = Right Ctrl
play_pattern = Right Alt
octave_0 = F1
octave_1 = F2
octave_2 = F3
octave_3 = F4
octave_4 = F5
octave_5 = F6
octave_6 = F7
octave_7 = F8
jump_to_row_0 = F9
jump_to_row_16 = F10
jump_to_row_32 = F11
jump_to_row_48 = F12
open_menu = Ctrl+F10
insert_row = Shift+Insert
delete_row = Shift+Backspace
cut = Alt+F3, Ctrl+X
paste = Alt+F5, Ctrl+V
transpose_block_down = Alt+F7, Ctrl+Down
transpose_block_up = Alt+F8, Ctrl+Up
)";

// Each layout's changes are key-file text applied over the defaults by LayoutBindings; Orvane's
// text is empty, so its defaults stand.
constexpr KeyLayoutInfo kLayouts[] = {
    {KeyLayout::Orvane, "Orvane", ""},
    {KeyLayout::FastTracker, "FastTracker 2 / MilkyTracker", kFastTrackerChanges},
};

// Whether two chords would be pressed by the same keys: the same chord, or
// the same but for Shift where the one without it takes Shift too.
bool Collide(ImGuiKeyChord a, bool aAnyShift, ImGuiKeyChord b, bool bAnyShift) {
    // Only Shift may differ: with a = Ctrl+Shift+= and b = Ctrl+=, the XOR is exactly the Shift
    // bit, and they collide only if b's row also acts with Shift held.
    if (a == b) return true;
    if ((a ^ b) != ImGuiMod_Shift) return false;
    return (a & ImGuiMod_Shift) != 0 ? bAnyShift : aAnyShift;
}

// Strips spaces and tabs at both ends and a trailing '\r', so files with CRLF line ends parse the
// same.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

// Rows line up with Commands(). Zero chords are skipped, so a row with no default key starts with
// an empty list, and the main chord comes first, so it becomes the menu label.
KeyBindings::KeyBindings() {
    const std::span<const CommandInfo> commands = Commands();
    chords_.resize(commands.size());
    words_.resize(commands.size());
    labels_.resize(commands.size());
    for (size_t row = 0; row < commands.size(); ++row) {
        for (const ImGuiKeyChord chord : {commands[row].chord, commands[row].alternative}) {
            if (chord != 0) chords_[row].push_back(chord);
        }
        Describe(row);
    }
}

// words_ holds every chord for the key lists, and labels_ only the first chord for menus. Rows
// read another way keep the table's words whatever their chords are.
void KeyBindings::Describe(size_t row) {
    const CommandInfo& info = Commands()[row];
    if (ReadAnotherWay(info)) {
        words_[row] = info.keys;
        labels_[row] = info.keys;
        return;
    }
    words_[row] = keychords::FormatChordList(chords_[row]);
    labels_[row] = chords_[row].empty() ? std::string() : keychords::FormatChord(chords_[row].front());
}

// The caller must keep rows read another way out of Give, which does not check for them.
std::vector<size_t> KeyBindings::Give(size_t row, const std::vector<ImGuiKeyChord>& chords) {
    const std::span<const CommandInfo> commands = Commands();
    const CommandInfo& giver = commands[row];
    std::vector<size_t> takenFrom;
    for (size_t other = 0; other < commands.size(); ++other) {
        const CommandInfo& info = commands[other];
        // Chords are taken only where both places could act at once, so an order-list key can
        // share a chord with a pattern-editor key.
        if (other == row || !PlacesOverlap(giver.place, info.place)) continue;
        std::vector<ImGuiKeyChord>& theirs = chords_[other];
        const auto taken = [&](ImGuiKeyChord held) {
            return std::any_of(chords.begin(), chords.end(), [&](ImGuiKeyChord given) {
                return Collide(given, giver.withOrWithoutShift, held, info.withOrWithoutShift);
            });
        };
        const auto kept = std::remove_if(theirs.begin(), theirs.end(), taken);
        // Nothing was removed from this row, so it is neither re-described nor reported.
        if (kept == theirs.end()) continue;
        theirs.erase(kept, theirs.end());
        Describe(other);
        takenFrom.push_back(other);
    }
    // The row's old chords are replaced by the given list in order, with duplicates dropped; an
    // empty list leaves the command with no key.
    chords_[row].clear();
    for (const ImGuiKeyChord chord : chords) {
        if (std::find(chords_[row].begin(), chords_[row].end(), chord) == chords_[row].end()) {
            chords_[row].push_back(chord);
        }
    }
    Describe(row);
    return takenFrom;
}

std::span<const KeyLayoutInfo> KeyLayouts() { return kLayouts; }

const KeyLayoutInfo& KeyLayoutInfoOf(KeyLayout layout) {
    for (const KeyLayoutInfo& info : kLayouts) {
        if (info.layout == layout) return info;
    }
    // A value not in the table falls back to the first layout.
    return kLayouts[0];
}

KeyBindings LayoutBindings(KeyLayout layout) {
    KeyBindings bindings;
    ApplyKeyFile(bindings, KeyLayoutInfoOf(layout).changes);
    return bindings;
}

// Each bad line is reported and skipped without touching the bindings; a later good line for the
// same command overrides an earlier one.
std::vector<std::string> ApplyKeyFile(KeyBindings& bindings, std::string_view text) {
    std::vector<std::string> problems;
    const std::span<const CommandInfo> commands = Commands();
    // Which line gave each chord to which command, for the later line that
    // takes it.
    std::map<std::pair<size_t, ImGuiKeyChord>, size_t> givenOnLine;
    std::map<size_t, size_t> namedOnLine;
    size_t lineNumber = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = Trimmed(text.substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        // A fixed three-byte marker at the start of the first line is dropped before parsing.
        if (lineNumber == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line = Trimmed(line.substr(3));
        if (line.empty() || line.front() == '#') continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        const size_t equals = line.find('=');
        // A line starting with '=' names no command.
        if (equals == std::string_view::npos || equals == 0) {
            problems.push_back(where + "not a 'command_id = Chord' line");
            continue;
        }
        const std::string_view id = Trimmed(line.substr(0, equals));
        const std::string_view value = Trimmed(line.substr(equals + 1));
        const std::optional<size_t> row = RowOfId(id);
        if (!row) {
            problems.push_back(where + "no command " + Quoted(id));
            continue;
        }
        const CommandInfo& info = commands[*row];
        if (ReadAnotherWay(info)) {
            problems.push_back(where + info.id + "'s keys (" + info.keys + ") are read by place, not changed");
            continue;
        }
        std::optional<std::vector<ImGuiKeyChord>> chords;
        // An empty list takes no chord from any other command, because nothing can collide with
        // it.
        if (value == kNoKey) {
            chords.emplace();
        } else {
            chords = keychords::ParseChordList(value);
        }
        if (!chords) {
            problems.push_back(where + Quoted(value) + " is no chord (" + info.id + " keeps " +
                               (bindings.Words(*row).empty() ? std::string(kNoKey) : bindings.Words(*row)) + ")");
            continue;
        }
        // The repeat is reported, but the later line is still applied.
        if (const auto named = namedOnLine.find(*row); named != namedOnLine.end()) {
            problems.push_back(where + info.id + " again (line " + std::to_string(named->second) +
                               "): this line counts");
        }
        namedOnLine[*row] = lineNumber;
        // This snapshot of every row, taken before Give, shows afterwards which chords each row
        // lost.
        std::vector<std::vector<ImGuiKeyChord>> othersBefore;
        for (size_t other = 0; other < commands.size(); ++other) {
            othersBefore.emplace_back(bindings.Chords(other).begin(), bindings.Chords(other).end());
        }
        for (const size_t other : bindings.Give(*row, *chords)) {
            // A chord taken that an earlier line had given: said, as the
            // file contradicts itself.
            for (const ImGuiKeyChord chord : othersBefore[other]) {
                const std::span<const ImGuiKeyChord> now = bindings.Chords(other);
                if (std::find(now.begin(), now.end(), chord) != now.end()) continue;
                const auto earlier = givenOnLine.find({other, chord});
                if (earlier == givenOnLine.end()) continue;
                problems.push_back(where + keychords::FormatChord(chord) + " goes to " + info.id + ", not to " +
                                   commands[other].id + " (line " + std::to_string(earlier->second) + ")");
            }
        }
        // This is recorded only after Give, so a line is never reported as contradicting itself.
        for (const ImGuiKeyChord chord : *chords) givenOnLine[{*row, chord}] = lineNumber;
    }
    return problems;
}

std::string KeyFilePathFor(const std::string& settingsPath) {
    // An empty settings path yields an empty key path, which LoadKeyBindings treats as no key
    // file.
    if (settingsPath.empty()) return {};
    return (std::filesystem::path(settingsPath).parent_path() / kKeyFileName).string();
}

// An empty message afterwards means there is nothing to report; the bindings returned are always
// usable.
KeyBindings LoadKeyBindings(KeyLayout layout, const std::string& path, std::string& message) {
    message.clear();
    KeyBindings bindings = LayoutBindings(layout);
    if (path.empty()) return bindings;
    std::vector<uint8_t> bytes;
    if (!fileio::ReadWholeFile(path, bytes, kMaxKeyFileBytes)) {
        const int reason = fileio::LastSystemError();
        // A key file that does not exist is normal, so the layout's keys are used without any
        // message.
        if (reason == ENOENT) return bindings;
        message = "Cannot read the key file " + path + (reason != 0 ? ": " + fileio::ReasonText(reason) : "") +
                  ": the layout's keys are used.";
        return bindings;
    }
    const std::vector<std::string> problems = ApplyKeyFile(bindings, std::string(bytes.begin(), bytes.end()));
    if (problems.empty()) return bindings;
    message = std::string(kKeyFileName) + ": ";
    // With six problems, the first four are joined with "; " and then followed by "; 2 more".
    for (size_t i = 0; i < problems.size() && i < kProblemsNamed; ++i) message += (i > 0 ? "; " : "") + problems[i];
    if (problems.size() > kProblemsNamed) {
        message += "; " + std::to_string(problems.size() - kProblemsNamed) + " more";
    }
    message += ".";
    return bindings;
}

namespace {

KeyBindings& Active() {
    // This is a function-local static, so until UseKeyBindings is called the active bindings are
    // the table's defaults.
    static KeyBindings active;
    return active;
}

}  // namespace

const KeyBindings& ActiveKeyBindings() { return Active(); }

void UseKeyBindings(const KeyBindings& bindings) { Active() = bindings; }

// Writes one tab-separated line per command (id, keys in words, help) in the order of Commands().
std::string KeyListText(const KeyBindings& bindings) {
    std::string text;
    const std::span<const CommandInfo> commands = Commands();
    for (size_t row = 0; row < commands.size(); ++row) {
        text += std::string(commands[row].id) + "\t" + bindings.Words(row) + "\t" + commands[row].help + "\n";
    }
    return text;
}
