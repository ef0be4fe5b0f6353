// Bytes from a file shown as text: names, titles and tags as they are, with
// every byte a terminal would not show as a character written as \xNN.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Printable ASCII stays; every other byte, and the backslash, becomes \xNN.
inline std::string EscapedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        }
    }
    return out;
}
