#include "ui/layout/screen_layout.h"

#include <algorithm>
#include <cmath>

namespace screenlayout {

namespace {

// The embedded font: its height at 100 % and its characters' width in
// heights (an advance of 600 units where ascent to descent is 1320).
constexpr float kFontPixels = 16.0f;
constexpr float kCharWidthEms = 600.0f / 1320.0f;
// The menus' titles, in characters, and how many there are.
constexpr float kMenuTitleChars = 4.0f + 4.0f + 4.0f + 6.0f + 4.0f;  // File Edit Song Window Info
constexpr float kMenuTitles = 5.0f;
// The instrument's name in the top strip, in characters: whole, and where
// space is short.
constexpr float kNameChars = 22.0f;
constexpr float kShortNameChars = 8.0f;
// The level meter and the room for a short text beside it, in characters.
constexpr float kMeterChars = 8.0f;
constexpr float kMeterTextChars = 10.0f;
constexpr float kCompactMeterChars = 4.0f;
// A scope's width to its height, as the grid of scopes aims at.
constexpr float kScopeAspect = 2.5f;
// The narrowest the scopes are before the instrument list gives way.
constexpr float kScopesMinChars = 24.0f;
constexpr float kInstrumentListMinChars = 24.0f;
// A channel's and the row numbers' least widths in font heights, as the
// pattern editor draws them.
constexpr float kChannelLeastEms = 5.375f;
constexpr float kRowNumberLeastEms = 1.8f;
// The most lines of the top strip below the menu bar.
constexpr int kMaxStripLines = 3;
// The sample screen's waveform takes the height its tools leave, and at
// least this share of the window: half of a 1280x720 window is left to it
// anyway, and on a 1024x600 one this keeps every tool in view.
constexpr float kWaveformShare = 0.4f;

// A number field for `chars` digits, with its - and + buttons but in the
// tight form.
float StepperWidth(float chars, const Metrics& m, StripForm form) {
    const float buttons = form == StripForm::Tight ? 0.0f : 2.0f * (m.Frame() + m.innerX);
    return m.Button(chars) + buttons;
}
float LabelledStepper(float labelChars, float valueChars, const Metrics& m, StripForm form) {
    return m.Chars(labelChars) + m.innerX + StepperWidth(valueChars, m, form);
}

float GroupWidth(StripGroup group, const Metrics& m, StripForm form) {
    const bool whole = form == StripForm::Whole;
    switch (group) {
        case StripGroup::Transport: return m.Button(5.0f) + 3.0f * m.Button(4.0f) + 3.0f * m.innerX;
        case StripGroup::Position: return m.Chars(whole ? 25.0f : 10.0f);
        case StripGroup::Tempo: return m.Chars(14.0f);
        case StripGroup::Pattern: return LabelledStepper(3.0f, 3.0f, m, form);
        case StripGroup::Octave: return LabelledStepper(3.0f, 1.0f, m, form);
        case StripGroup::Step: return LabelledStepper(4.0f, 2.0f, m, form);
        case StripGroup::Instrument: {
            // The tight form leaves the name to the field's tooltip.
            const float name =
                form == StripForm::Tight ? 0.0f : m.innerX + m.Chars(whole ? kNameChars : kShortNameChars);
            return LabelledStepper(3.0f, 2.0f, m, form) + name;
        }
        case StripGroup::EditMode: return m.Button(whole ? 4.0f : 1.0f);
        case StripGroup::Meter:
            return whole ? m.Chars(kMeterChars) + m.innerX + m.Chars(kMeterTextChars) : m.Chars(kCompactMeterChars);
        case StripGroup::Count: break;
    }
    return 0.0f;
}

// Flows the groups over the menu bar's rest and the strip's lines; the
// number of strip lines used.
int FlowStrip(ScreenLayout& out, const Input& in, StripForm form) {
    const Metrics& m = in.metrics;
    const float gap = m.spacingX;
    const float limit = in.width - m.windowPad;
    int line = 0;
    float x = (in.menuWidth > 0.0f ? in.menuWidth : MenuTitlesWidth(m)) + 2.0f * gap;
    for (int i = 0; i < kStripGroups; ++i) {
        const StripGroup group = static_cast<StripGroup>(i);
        StripPlace& place = out.strip[static_cast<size_t>(i)];
        const float w = GroupWidth(group, m, form);
        if (x + w > limit && !(line > 0 && x == m.windowPad)) {
            ++line;
            x = m.windowPad;
        }
        place.line = line;
        place.x = x;
        x += w + gap;
    }
    return line;
}

// The fullest form that keeps the strip to one line below the menu bar,
// else the short form on two lines, else the tight form on as few as it
// takes: a line of pattern rows counts for more than the - and + buttons.
int FlowStripInForm(ScreenLayout& out, const Input& in) {
    struct Try {
        StripForm form;
        int most;
    };
    constexpr Try kTries[] = {
        {StripForm::Whole, 1}, {StripForm::Short, 1}, {StripForm::Tight, 1}, {StripForm::Short, 2}};
    for (const Try& t : kTries) {
        out.stripForm = t.form;
        const int lines = FlowStrip(out, in, t.form);
        if (lines <= t.most) return lines;
    }
    out.stripForm = StripForm::Tight;
    return FlowStrip(out, in, StripForm::Tight);
}

// The pattern grid's fixed part: padding, borders, channel heads and, when
// not every channel fits, the scroll bar.
struct PatternFrame {
    float pad;
    float fixedHeight;
};

}  // namespace

Metrics MetricsAtScale(float scale) {
    Metrics m;
    m.font = std::round(kFontPixels * scale);
    m.charWidth = m.font * kCharWidthEms;
    m.framePadX = std::floor(4.0f * scale);
    m.framePadY = std::floor(3.0f * scale);
    m.spacingX = std::floor(8.0f * scale);
    m.spacingY = std::floor(4.0f * scale);
    m.innerX = std::floor(4.0f * scale);
    m.windowPad = std::floor(8.0f * scale);
    m.scrollbar = std::floor(14.0f * scale);
    m.cellPadX = std::floor(4.0f * scale);
    m.statusBar = 26.0f * scale;
    return m;
}

float StripGroupWidth(StripGroup group, const Metrics& m, StripForm form) { return GroupWidth(group, m, form); }

float MenuTitlesWidth(const Metrics& m) { return m.framePadX + m.Chars(kMenuTitleChars) + kMenuTitles * m.spacingX; }

Box ScreenLayout::Scope(int channel) const {
    if (scopeColumns <= 0 || scopeRows <= 0) return {};
    const float gap = 4.0f;
    const float cellW = (scopes.w - static_cast<float>(scopeColumns - 1) * gap) / static_cast<float>(scopeColumns);
    const float cellH = (scopes.h - static_cast<float>(scopeRows - 1) * gap) / static_cast<float>(scopeRows);
    const int column = channel % scopeColumns;
    const int row = channel / scopeColumns;
    return Box{scopes.x + static_cast<float>(column) * (cellW + gap),
               scopes.y + static_cast<float>(row) * (cellH + gap), cellW, cellH};
}

ScreenLayout Compute(const Input& in) {
    const Metrics& m = in.metrics;
    ScreenLayout out;
    out.menuBar = m.Frame();

    // The top strip, every group of it, in as few lines as its forms allow.
    int lines = FlowStripInForm(out, in);
    lines = std::min(lines, kMaxStripLines);
    out.stripLines = lines;
    const float stripPad = 0.5f * m.windowPad;
    const float stripHeight =
        lines > 0 ? static_cast<float>(lines) * m.Frame() + static_cast<float>(lines - 1) * m.spacingY + 2.0f * stripPad
                  : 0.0f;
    out.topStrip = Box{0.0f, out.menuBar, in.width, stripHeight};
    out.status = Box{0.0f, in.height - m.statusBar, in.width, m.statusBar};

    // The pattern grid's measures.
    const float pad = 0.5f * m.windowPad;
    out.rowHeight = m.font;
    out.channelHeader = m.font + 2.0f;
    out.channelWidth = std::max(m.Chars(kChannelChars), kChannelLeastEms * m.font) + 2.0f * m.cellPadX + 1.0f;
    out.rowNumberWidth = std::max(m.Chars(kRowNumberChars), kRowNumberLeastEms * m.font) + 2.0f * m.cellPadX + 1.0f;
    const float gridWidth = in.width - 2.0f * pad - 2.0f - out.rowNumberWidth - m.scrollbar;
    const int channelsFit = std::max(0, static_cast<int>(std::floor(gridWidth / out.channelWidth)));
    out.patternChannels = std::min(channelsFit, in.channels);
    const bool horizontalScroll = channelsFit < in.channels;
    const float patternFixed = 2.0f * pad + 2.0f + out.channelHeader + (horizontalScroll ? m.scrollbar : 0.0f);

    // The upper area: the lines left once the pattern keeps its rows.
    const float top = out.menuBar + stripHeight;
    const float bottom = out.status.y;
    const float listPad = 0.5f * m.windowPad;
    const float room = bottom - top - patternFixed - static_cast<float>(kPatternRowsKept) * out.rowHeight;
    int upperLines = static_cast<int>(std::floor((room - 2.0f * listPad - m.font) / m.font));
    upperLines = std::min(upperLines, kUpperMaxLines);
    if (upperLines < kUpperMinLines) {
        // The fewest lines, where the pattern still keeps enough rows.
        const float least = bottom - top - patternFixed - static_cast<float>(kPatternRowsLeast) * out.rowHeight;
        if (2.0f * listPad + static_cast<float>(kUpperMinLines + 1) * m.font <= least) upperLines = kUpperMinLines;
    }
    bool folded = in.upper == UpperArea::Folded || (in.upper == UpperArea::Auto && upperLines < kUpperMinLines);
    if (in.upper == UpperArea::Shown) upperLines = std::max(upperLines, kUpperMinLines);
    if (!folded) {
        const float h = 2.0f * listPad + static_cast<float>(upperLines + 1) * m.font;
        // Never more than the window leaves above a few pattern rows.
        if (bottom - top - h - patternFixed < 4.0f * out.rowHeight) folded = true;
    }
    out.upperFolded = folded;
    if (!folded) {
        out.upperLines = upperLines;
        const float h = 2.0f * listPad + static_cast<float>(upperLines + 1) * m.font;
        out.upper = Box{0.0f, top, in.width, h};
        const float list = 2.0f * listPad + m.scrollbar;
        const float ordersW = m.Chars(kOrderListChars) + list;
        float instrumentsW = m.Chars(kInstrumentListChars) + list;
        const float scopesMin = m.Chars(kScopesMinChars);
        if (in.width - ordersW - instrumentsW < scopesMin) {
            instrumentsW = std::max(m.Chars(kInstrumentListMinChars) + list, in.width - ordersW - scopesMin);
        }
        out.orders = Box{0.0f, top, ordersW, h};
        out.instruments = Box{ordersW, top, instrumentsW, h};
        const float scopesX = ordersW + instrumentsW;
        out.scopes = Box{scopesX, top, std::max(0.0f, in.width - scopesX), h};
        // The grid of scopes whose smaller side is the largest.
        const int channels = std::max(in.channels, 1);
        const float innerW = out.scopes.w - 2.0f * listPad;
        const float innerH = out.scopes.h - 2.0f * listPad;
        float best = -1.0f;
        for (int rows = 1; rows <= channels; ++rows) {
            const int columns = (channels + rows - 1) / rows;
            if ((columns - 1) * rows >= channels && columns > 1) continue;  // a row would stay empty
            const float w = (innerW - static_cast<float>(columns - 1) * 4.0f) / static_cast<float>(columns);
            const float hh = (innerH - static_cast<float>(rows - 1) * 4.0f) / static_cast<float>(rows);
            const float score = std::min(w / kScopeAspect, hh);
            if (score > best) {
                best = score;
                out.scopeRows = rows;
                out.scopeColumns = columns;
            }
        }
        // The scopes' box without its padding.
        out.scopes = Box{out.scopes.x + listPad, out.scopes.y + listPad, innerW, innerH};
    }

    const float mainTop = top + out.upper.h;
    out.main = Box{0.0f, mainTop, in.width, std::max(0.0f, bottom - mainTop)};
    const float gridHeight = out.main.h - patternFixed;
    out.patternRows = std::max(0, static_cast<int>(std::floor(gridHeight / out.rowHeight)));
    out.waveformHeight = std::floor(kWaveformShare * in.height);
    return out;
}

}  // namespace screenlayout
