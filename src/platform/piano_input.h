#pragma once
// The computer keyboard's two piano rows, by where the keys sit rather than
// what the layout prints on them: the bottom row from the key left of X (Z
// on a QWERTY keyboard, Y on a German one, W on a French one) to M plays one
// octave, the row from Q to U the next, on every layout. The window layer
// records which of these keys went down and up, from the keys' positions
// (scancodes); the panels read it. Shortcuts and text keep following the
// layout through Dear ImGui's keys.

#include <array>
#include <cstddef>
#include <vector>

namespace piano {

// Semitones 0..11 are the bottom row (Z S X D C V G B H N J M on QWERTY),
// 12..23 the row above (Q 2 W 3 E R 5 T 6 Y 7 U).
inline constexpr int kKeyCount = 24;

struct KeyEvent {
    int semitone = 0;
    bool down = false;
};

struct KeyInput {
    // The piano keys that went down or up since the last frame, in order.
    // The window layer starts the list afresh for each frame.
    std::vector<KeyEvent> events;
    // The piano keys held now.
    std::array<bool, kKeyCount> held{};

    void Record(int semitone, bool down) {
        if (semitone < 0 || semitone >= kKeyCount) return;
        held[static_cast<size_t>(semitone)] = down;
        events.push_back(KeyEvent{semitone, down});
    }
    // Every held key goes up (the window lost the keyboard).
    void ReleaseAll() {
        for (int k = 0; k < kKeyCount; ++k) {
            if (held[static_cast<size_t>(k)]) Record(k, false);
        }
    }
    bool Held(int semitone) const {
        return semitone >= 0 && semitone < kKeyCount && held[static_cast<size_t>(semitone)];
    }
};

}  // namespace piano
