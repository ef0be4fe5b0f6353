#pragma once
// A pattern row's number as the screen shows it: two decimal digits
// (00..63), as ProTracker shows them, or with the setting two hexadecimal
// ones (00..3F).

#include <cstdio>

#include "app/app_state.h"

struct RowNumberText {
    char text[12];
};

inline RowNumberText RowNumber(const ViewState& view, int row) {
    RowNumberText out{};
    if (view.hexRowNumbers) {
        std::snprintf(out.text, sizeof out.text, "%02X", static_cast<unsigned>(row));
    } else {
        std::snprintf(out.text, sizeof out.text, "%02d", row);
    }
    return out;
}
