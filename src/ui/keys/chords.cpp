/*
 * Turns key chords into text and back. FormatChord writes the modifiers in kModifiers' order, then
 * the key's name. The name comes from a range for letters, digits, keypad digits and F-keys, or
 * from kNamedKeys. ParseChord trims the text and peels off leading modifier names that are
 * followed by '+'. It then matches the rest against every key's written name, after folding case
 * and spaces and mapping other names. ParseChordList splits on the commas that end a whole chord.
 */
#include "ui/keys/chords.h"

#include <array>
#include <cctype>
#include <string>

namespace keychords {

namespace {

struct NamedKey {
    ImGuiKey key;
    const char* name;
};

// Every key a chord may have, by the name it is written with. Letters,
// digits and function keys are made from their ranges below.
constexpr NamedKey kNamedKeys[] = {
    {ImGuiKey_Tab, "Tab"},
    {ImGuiKey_LeftArrow, "Left"},
    {ImGuiKey_RightArrow, "Right"},
    {ImGuiKey_UpArrow, "Up"},
    {ImGuiKey_DownArrow, "Down"},
    {ImGuiKey_PageUp, "Page Up"},
    {ImGuiKey_PageDown, "Page Down"},
    {ImGuiKey_Home, "Home"},
    {ImGuiKey_End, "End"},
    {ImGuiKey_Insert, "Insert"},
    {ImGuiKey_Delete, "Delete"},
    {ImGuiKey_Backspace, "Backspace"},
    {ImGuiKey_Space, "Space"},
    {ImGuiKey_Enter, "Enter"},
    {ImGuiKey_Escape, "Esc"},
    {ImGuiKey_LeftCtrl, "Left Ctrl"},
    {ImGuiKey_LeftShift, "Left Shift"},
    {ImGuiKey_LeftAlt, "Left Alt"},
    {ImGuiKey_LeftSuper, "Left Super"},
    {ImGuiKey_RightCtrl, "Right Ctrl"},
    {ImGuiKey_RightShift, "Right Shift"},
    {ImGuiKey_RightAlt, "Right Alt"},
    {ImGuiKey_RightSuper, "Right Super"},
    {ImGuiKey_Menu, "Menu"},
    {ImGuiKey_Apostrophe, "'"},
    {ImGuiKey_Comma, ","},
    {ImGuiKey_Minus, "-"},
    {ImGuiKey_Period, "."},
    {ImGuiKey_Slash, "/"},
    {ImGuiKey_Semicolon, ";"},
    {ImGuiKey_Equal, "="},
    {ImGuiKey_LeftBracket, "["},
    {ImGuiKey_Backslash, "\\"},
    {ImGuiKey_RightBracket, "]"},
    {ImGuiKey_GraveAccent, "`"},
    {ImGuiKey_CapsLock, "Caps Lock"},
    {ImGuiKey_ScrollLock, "Scroll Lock"},
    {ImGuiKey_NumLock, "Num Lock"},
    {ImGuiKey_PrintScreen, "Print Screen"},
    {ImGuiKey_Pause, "Pause"},
    {ImGuiKey_KeypadDecimal, "Keypad ."},
    {ImGuiKey_KeypadDivide, "Keypad /"},
    {ImGuiKey_KeypadMultiply, "Keypad *"},
    {ImGuiKey_KeypadSubtract, "Keypad -"},
    {ImGuiKey_KeypadAdd, "Keypad +"},
    {ImGuiKey_KeypadEnter, "Keypad Enter"},
    {ImGuiKey_KeypadEqual, "Keypad ="},
};

// Other names a key file may use, read as the names they stand for.
constexpr std::array<std::pair<const char*, const char*>, 12> kOtherNames = {{
    {"Escape", "Esc"},
    {"Return", "Enter"},
    {"Del", "Delete"},
    {"Ins", "Insert"},
    {"PgUp", "Page Up"},
    {"PgDn", "Page Down"},
    {"Spacebar", "Space"},
    {"Left Arrow", "Left"},
    {"Right Arrow", "Right"},
    {"Up Arrow", "Up"},
    {"Down Arrow", "Down"},
    {"AltGr", "Right Alt"},
}};

// A modifier bit with its written name and its left and right keys; the order of kModifiers is the
// order FormatChord writes modifiers in.
struct Modifier {
    ImGuiKeyChord mod;
    const char* name;
    ImGuiKey left;  // the modifier's own keys
    ImGuiKey right;
};
constexpr Modifier kModifiers[] = {
    {ImGuiMod_Ctrl, "Ctrl", ImGuiKey_LeftCtrl, ImGuiKey_RightCtrl},
    {ImGuiMod_Shift, "Shift", ImGuiKey_LeftShift, ImGuiKey_RightShift},
    {ImGuiMod_Alt, "Alt", ImGuiKey_LeftAlt, ImGuiKey_RightAlt},
    {ImGuiMod_Super, "Super", ImGuiKey_LeftSuper, ImGuiKey_RightSuper},
};

// Lower case without spaces: how names are compared.
std::string Folded(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Spaces and tabs are dropped, so "Page Up", "PageUp" and "page up" all fold to "pageup".
        if (c == ' ' || c == '\t') continue;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string KeyName(ImGuiKey key) {
    // The ranges rely on the enum listing A–Z, 0–9, Keypad 0–9 and F1–F24 in order, so ImGuiKey_F1
    // + 9 gives "F10"; other keys come from kNamedKeys, and a key in neither gives an empty name.
    if (key >= ImGuiKey_A && key <= ImGuiKey_Z) return std::string(1, static_cast<char>('A' + (key - ImGuiKey_A)));
    if (key >= ImGuiKey_0 && key <= ImGuiKey_9) return std::string(1, static_cast<char>('0' + (key - ImGuiKey_0)));
    if (key >= ImGuiKey_Keypad0 && key <= ImGuiKey_Keypad9) {
        return "Keypad " + std::string(1, static_cast<char>('0' + (key - ImGuiKey_Keypad0)));
    }
    if (key >= ImGuiKey_F1 && key <= ImGuiKey_F24) return "F" + std::to_string(1 + (key - ImGuiKey_F1));
    for (const NamedKey& named : kNamedKeys) {
        if (named.key == key) return named.name;
    }
    return {};
}

std::optional<ImGuiKey> KeyOfName(std::string_view name) {
    // Other names are compared folded, so "pgup" and "PG UP" both become "pageup". A "numpad"
    // prefix then becomes "keypad", turning "Numpad 5" into "keypad5", which matches "Keypad 5".
    std::string folded = Folded(name);
    for (const auto& [other, standsFor] : kOtherNames) {
        if (folded == Folded(other)) folded = Folded(standsFor);
    }
    if (folded.rfind("numpad", 0) == 0) folded = "keypad" + folded.substr(6);
    if (folded.empty()) return std::nullopt;
    // Letters and digits are one character; everything else is looked up.
    for (int k = ImGuiKey_NamedKey_BEGIN; k < ImGuiKey_GamepadStart; ++k) {
        const auto key = static_cast<ImGuiKey>(k);
        // Each candidate key is formatted and folded in turn, so a lookup may walk every keyboard
        // key; the first match wins.
        const std::string keyName = KeyName(key);
        if (!keyName.empty() && Folded(keyName) == folded) return key;
    }
    return std::nullopt;
}

// Strips spaces and tabs at both ends, and a carriage return at the end, as left by a line that
// ended in CR LF.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The modifier a chord's part before a '+' names, or 0.
ImGuiKeyChord ModifierOfName(std::string_view name) {
    const std::string folded = Folded(name);
    // "control" is taken besides the four names. Anything else, empty text included, gives 0,
    // which ends ParseChord's peeling of modifiers.
    if (folded == "control") return ImGuiMod_Ctrl;
    for (const Modifier& m : kModifiers) {
        if (folded == Folded(m.name)) return m.mod;
    }
    return 0;
}

}  // namespace

std::string FormatChord(ImGuiKeyChord chord) {
    // Modifier bits are written in table order whatever order they were set in, so Alt|Ctrl|D
    // gives "Ctrl+Alt+D". A key without a name gives "" even when modifiers are set.
    const std::string key = KeyName(KeyOf(chord));
    if (key.empty()) return {};
    std::string text;
    for (const Modifier& m : kModifiers) {
        if ((chord & m.mod) != 0) text += std::string(m.name) + "+";
    }
    return text + key;
}

std::optional<ImGuiKeyChord> ParseChord(std::string_view text) {
    // Example "ctrl + shift + s": the loop reads "ctrl " as Ctrl and "shift " as Shift, leaving
    // "s", which matches key S, so the result is Ctrl|Shift|S.
    text = Trimmed(text);
    ImGuiKeyChord mods = 0;
    // Modifiers are followed by '+' and something after it ("Keypad +" has
    // no modifier).
    for (size_t plus = text.find('+'); plus != std::string_view::npos && plus + 1 < text.size();
         plus = text.find('+')) {
        const ImGuiKeyChord mod = ModifierOfName(text.substr(0, plus));
        // A part that names no modifier ends the loop, and the rest, '+' included, must then be a
        // key name: "Keypad +" is one, "Foo+S" is none.
        if (mod == 0) break;
        // "Ctrl+Control+S" names Ctrl twice and is no chord.
        if ((mods & mod) != 0) return std::nullopt;
        mods |= mod;
        text = Trimmed(text.substr(plus + 1));
    }
    const std::optional<ImGuiKey> key = KeyOfName(text);
    if (!key) return std::nullopt;
    for (const Modifier& m : kModifiers) {
        // Rejects "Ctrl+Right Ctrl" but keeps "Shift+Left Ctrl": only a modifier joined with its
        // own key is refused.
        if ((mods & m.mod) != 0 && (*key == m.left || *key == m.right)) return std::nullopt;
    }
    return static_cast<ImGuiKeyChord>(mods | *key);
}

std::string FormatChordList(const std::vector<ImGuiKeyChord>& chords) {
    // Chords are joined by ", ". An empty list gives "", and a chord whose key has no name still
    // adds its separator.
    std::string text;
    for (const ImGuiKeyChord chord : chords) {
        if (!text.empty()) text += ", ";
        text += FormatChord(chord);
    }
    return text;
}

std::optional<std::vector<ImGuiKeyChord>> ParseChordList(std::string_view text) {
    // Starts with one empty piece. Trace "Shift+,, Keypad /": at the first comma "Shift+" is no
    // chord, so the comma joins the piece. At the second comma "Shift+," parses, so a new piece
    // begins and ends as " Keypad /".
    std::vector<std::string> pieces(1);
    for (const char c : text) {
        // A comma ends a chord that is whole; one where a key is still to
        // come ("Shift+", or a chord's start) is the comma key.
        if (c == ',' && ParseChord(pieces.back())) {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    std::vector<ImGuiKeyChord> chords;
    for (const std::string& piece : pieces) {
        const std::optional<ImGuiKeyChord> chord = ParseChord(piece);
        // One bad piece fails the whole list. Empty text or a trailing comma leaves an empty
        // piece, which is no chord, so "Ctrl+S," fails.
        if (!chord) return std::nullopt;
        chords.push_back(*chord);
    }
    return chords;
}

}  // namespace keychords
