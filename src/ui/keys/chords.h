#pragma once
// A key chord in words, as every place that shows or reads one writes it:
// the modifiers in the order Ctrl, Shift, Alt, Super, then the key's name,
// joined by '+' ("Ctrl+Shift+D", "Alt+F9", "F10", "Keypad +", "Shift+,").
// Menus, Info > "Keys", `orvane --list-keys` and the key file (keys.ini) all
// go through these functions, so what one shows the other reads. Plain
// functions of the chord's bits: no Dear ImGui context is needed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace keychords {

// "Ctrl+Shift+D"; "" for 0 or a key without a name.
std::string FormatChord(ImGuiKeyChord chord);
// The chord of words written as FormatChord writes them. Names and
// modifiers are read in any case and with or without their spaces
// ("ctrl+pageup"), and a few other names are taken ("Escape", "Return",
// "Del", "PgUp", "Numpad 5"); a modifier given twice, or held with its own
// key ("Ctrl+Right Ctrl"), is no chord.
std::optional<ImGuiKeyChord> ParseChord(std::string_view text);

// Several chords as a key file line lists them: "Ctrl+=, Ctrl+Keypad +". A
// comma where a chord's key is still to come is the comma key ("Shift+,,
// Keypad /" is two chords).
std::string FormatChordList(const std::vector<ImGuiKeyChord>& chords);
// Nothing when any of them is not a chord or the text holds none.
std::optional<std::vector<ImGuiKeyChord>> ParseChordList(std::string_view text);

// The key of a chord, without its modifiers.
inline ImGuiKey KeyOf(ImGuiKeyChord chord) { return static_cast<ImGuiKey>(chord & ~ImGuiMod_Mask_); }

}  // namespace keychords
