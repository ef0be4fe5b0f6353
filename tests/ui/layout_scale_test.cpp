// The whole interface drawn as the program draws it, with its own font at a
// UI scale and a window size: the pattern shows the rows and channels the
// layout model says, number fields show their widest values whole, the top
// strip and every dialog lie inside the window, and the status bar keeps a
// long message readable.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/app_state.h"
#include "audio/audio_backend.h"
#include "song/song_limits.h"
#include "support/imgui_headless.h"
#include "support/song_builder.h"
#include "ui/layout/layout.h"
#include "ui/panels.h"
#include "ui/regions/top_strip.h"
#include "ui/ui_state.h"

namespace {

using uitest::HeadlessImGui;

// The font's pixel size at a scale of 1, as the program builds it.
constexpr float kFontPixels = 16.0f;

// A headless context with the program's font (the library's own where the
// font file is missing) and style at `scale`.
class ScaledUi {
public:
    ScaledUi(ImVec2 size, float scale) : ui_(size) {
        ImGuiIO& io = ImGui::GetIO();
        io.Fonts->Clear();
        if (std::filesystem::exists(ORVANE_FONT_FILE)) {
            io.Fonts->AddFontFromFileTTF(ORVANE_FONT_FILE, kFontPixels * scale);
        } else {
            ImFontConfig config;
            config.SizePixels = kFontPixels * scale;
            io.Fonts->AddFontDefault(&config);
        }
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        ImGui::GetStyle().ScaleAllSizes(scale);
    }
    HeadlessImGui& ui() { return ui_; }

private:
    HeadlessImGui ui_;
};

class LayoutScaleTest : public ::testing::Test {
protected:
    void Start(ImVec2 size, float scale) {
        scaled_.reset();  // one context at a time
        scaled_ = std::make_unique<ScaledUi>(size, scale);
        audio.UseNullBackendForTesting();
        NewSongIntoState(state);
        enginetest::SongBuilder builder(8, 1, 64);
        state.doc.song = builder.Build();
        RecreateEngine(state);
        SetLayoutScale(uiState.layout, scale);
        ApplyColorTheme(ColorTheme::Dark);
        ui().Frames(3, draw);
    }
    HeadlessImGui& ui() { return scaled_->ui(); }

    // The interface at another scale in the same session, as the program
    // changes it (Ctrl+= and Ctrl+-): the font built again, the style's
    // sizes scaled from the library's.
    void Rescale(float scale) {
        ImGuiIO& io = ImGui::GetIO();
        io.Fonts->Clear();
        if (std::filesystem::exists(ORVANE_FONT_FILE)) {
            io.Fonts->AddFontFromFileTTF(ORVANE_FONT_FILE, kFontPixels * scale);
        } else {
            ImFontConfig config;
            config.SizePixels = kFontPixels * scale;
            io.Fonts->AddFontDefault(&config);
        }
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        ImGuiStyle& style = ImGui::GetStyle();
        style = ImGuiStyle();
        style.ScaleAllSizes(scale);
        ApplyColorTheme(ColorTheme::Dark);
        SetLayoutScale(uiState.layout, scale);
    }

    // The rectangle of an item of a window on the screen (given as the ID
    // path below the window): the item is given the keyboard focus, and the
    // library keeps the rectangle of the focused item when it is drawn.
    ImRect ItemRect(const std::string& windowName, const std::vector<HeadlessImGui::IdPart>& path) {
        ImGuiWindow* window = ImGui::FindWindowByName(windowName.c_str());
        if (window == nullptr) return ImRect();
        ImGuiID id = window->ID;
        for (const HeadlessImGui::IdPart& part : path) {
            if (const char* const* text = std::get_if<const char*>(&part)) {
                id = ImHashStr(*text, 0, id);
            } else {
                const int n = std::get<int>(part);
                id = ImHashData(&n, sizeof(n), id);
            }
        }
        ImGui::FocusWindow(window);
        ImGui::SetFocusID(id, window);
        ui().Frame(draw);
        if (ImGui::GetCurrentContext()->NavId != id) return ImRect();
        // The menu bar's items are on its layer of navigation.
        const ImRect main = window->NavRectRel[ImGuiNavLayer_Main];
        const ImRect menu = window->NavRectRel[ImGuiNavLayer_Menu];
        return ImGui::WindowRectRelToAbs(window, main.GetWidth() >= menu.GetWidth() ? main : menu);
    }
    float ItemWidth(const std::string& windowName, const std::vector<HeadlessImGui::IdPart>& path) {
        return ItemRect(windowName, path).GetWidth();
    }
    // The width a frame takes to show `text` whole.
    static float FrameFor(const std::string& text) {
        return ImGui::CalcTextSize(text.c_str()).x + 2.0f * ImGui::GetStyle().FramePadding.x;
    }

    // An output that did not start: the status bar says so, as on a machine
    // without sound.
    AudioBackend audio;
    AppState state{&audio};
    UiState uiState;
    std::unique_ptr<ScaledUi> scaled_;
    std::function<void()> draw = [this] { DrawWholeInterface(state, uiState); };
};

TEST_F(LayoutScaleTest, NumberFieldsShowTheirWidestValuesAtEveryScale) {
    using screenlayout::StripGroup;
    struct Field {
        std::string window;
        std::vector<HeadlessImGui::IdPart> path;
        std::string widest;
    };
    // A field of the top strip: in the menu bar's ID scope there, under its
    // group's number. The text part of a field with - and + is an
    // unlabelled field inside it.
    // In the tight form the field has no buttons and is the item itself.
    const auto strip = [this](StripGroup group, const char* id, const std::string& widest) {
        const std::string window = StripGroupWindow(uiState.layout, group);
        const int g = static_cast<int>(group);
        std::vector<HeadlessImGui::IdPart> path = {g, id, ""};
        if (uiState.layout.current.stripForm == screenlayout::StripForm::Tight) path.pop_back();
        if (window == "##MainMenuBar") path.insert(path.begin(), "##menubar");
        return Field{window, path, widest};
    };
    // Every field of the strip, in each of its forms (whole on the large
    // screen, short and tight on the small ones at large scales), whole and
    // inside the window; the tempo beside them.
    for (const ImVec2 size : {ImVec2(1920, 1080), ImVec2(1024, 600), ImVec2(800, 600)}) {
        for (const float scale : {1.0f, 1.5f, 2.0f}) {
            Start(size, scale);
            const std::string what = std::to_string(static_cast<int>(size.x)) + "x" +
                                     std::to_string(static_cast<int>(size.y)) + " at " +
                                     std::to_string(static_cast<int>(scale * 100.0f)) + " %";
            state.editor.currentInstrument = 1;
            enginetest::SetSample(*state.doc.song, 1, std::vector<int16_t>(64, 1000));
            ui().Frames(2, draw);
            // A pattern number is a byte.
            std::vector<Field> fields = {
                strip(StripGroup::Pattern, "##Pattern", "255"),
                strip(StripGroup::Instrument, "##Instrument", std::to_string(kMaxInstrumentNumber)),
                strip(StripGroup::Step, "##Edit step", std::to_string(kMaxEditStep)),
                strip(StripGroup::Octave, "##Octave", std::to_string(kHighestOctave)),
            };
            for (const Field& f : fields) {
                const ImRect rect = ItemRect(f.window, f.path);
                EXPECT_GE(rect.GetWidth(), FrameFor(f.widest)) << f.window << " " << f.widest << " at " << what;
                EXPECT_LE(rect.Max.x, size.x + 0.5f) << f.window << " " << f.widest << " at " << what;
            }
            // The tempo's text, in the menu bar (the first window drawn, whose
            // end ends the log) or in the strip's window.
            const bool inMenuBar = uiState.layout.current.strip[static_cast<size_t>(StripGroup::Tempo)].line == 0;
            std::string text;
            ui().Frame([&] {
                ImGui::LogToClipboard();
                if (inMenuBar) {
                    draw();
                } else {
                    DrawTopStrip(state, uiState);
                }
                text = ImGui::GetClipboardText();
            });
            EXPECT_NE(text.find("Spd 06 BPM 125"), std::string::npos) << what << ": " << text;
            if (size.x != 1920.0f) continue;
            uiState.layout.screen = screenlayout::Screen::Sample;
            ui().Frames(2, draw);
            for (const Field& f :
                 {Field{"Sample editor", {"##amplify"}, "300%"}, Field{"Sample editor", {"##fadepct"}, "100%"}}) {
                const float width = ItemWidth(f.window, f.path);
                EXPECT_GE(width, FrameFor(f.widest)) << f.window << " " << f.widest << " at " << scale;
            }
        }
    }
}

// The pattern grid shows the rows and channels the layout model says, and
// keeps them where the window is small or the interface large (the upper
// area folding by itself): counted whole, below the channel headers and
// inside the scroll bars, with an eight-channel song.
TEST_F(LayoutScaleTest, PatternGridShowsTheRowsAndChannelsOfTheLayout) {
    struct Case {
        ImVec2 size;
        float scale;
        int rows;
        int channels;
        bool folded;
    };
    const Case cases[] = {
        {ImVec2(1280, 720), 1.0f, 32, 8, false},  {ImVec2(1024, 600), 1.0f, 24, 6, true},
        {ImVec2(1920, 1080), 1.0f, 32, 8, false}, {ImVec2(1920, 1080), 2.0f, 24, 8, true},
        {ImVec2(1024, 600), 2.0f, 10, 4, true},   {ImVec2(1280, 720), 1.5f, 20, 6, true},
    };
    for (const Case& c : cases) {
        Start(c.size, c.scale);
        const std::string what = std::to_string(static_cast<int>(c.size.x)) + "x" +
                                 std::to_string(static_cast<int>(c.size.y)) + " at " +
                                 std::to_string(static_cast<int>(c.scale * 100.0f)) + " %";
        ImGuiTable* table = ImGui::TableFindByID(HeadlessImGui::ItemId("Pattern editor", {"pattern"}));
        ASSERT_NE(table, nullptr) << what;
        const ImRect view = table->InnerClipRect;
        const screenlayout::ScreenLayout& layout = uiState.layout.current;
        // The channel heads: one line of small buttons, and a border.
        const float header = ImGui::GetFontSize() + 2.0f;
        const float rowHeight = table->RowMinHeight;  // as the grid asks for its rows
        const int rows = static_cast<int>((view.GetHeight() - header) / rowHeight);
        int channels = 0;
        for (int column = 1; column < table->ColumnsCount; ++column) {
            if (table->Columns[column].MaxX <= view.Max.x + 0.5f) ++channels;
        }
        EXPECT_GE(rows, c.rows) << what;
        EXPECT_GE(channels, c.channels) << what;
        EXPECT_EQ(layout.upperFolded, c.folded) << what;
        // The model counts what is drawn, give or take a row or a channel
        // of borders and padding.
        EXPECT_NEAR(rows, layout.patternRows, 1) << what;
        EXPECT_NEAR(channels, layout.patternChannels, 1) << what;
        // Every region lies inside the window, above the status bar.
        std::vector<const char*> regions = {"Pattern editor", "Top strip"};
        if (!c.folded) regions.insert(regions.end(), {"Order list", "Instruments", "Scopes"});
        for (const char* region : regions) {
            const ImGuiWindow* window = ImGui::FindWindowByName(region);
            if (std::string(region) == "Top strip" && layout.stripLines == 0) continue;
            ASSERT_NE(window, nullptr) << region << " " << what;
            EXPECT_TRUE(window->Active) << region << " " << what;
            EXPECT_LE(window->Pos.x + window->Size.x, c.size.x + 0.5f) << region << " " << what;
            EXPECT_LE(window->Pos.y + window->Size.y, c.size.y - uiState.layout.statusBarHeight + 0.5f)
                << region << " " << what;
        }
    }
}

// F4 folds the upper area into the top strip and shows it again; the
// pattern gets the rows.
TEST_F(LayoutScaleTest, TheUpperAreaFoldsAtAKey) {
    Start(ImVec2(1280, 720), 1.0f);
    ASSERT_FALSE(uiState.layout.current.upperFolded);
    const int rows = uiState.layout.current.patternRows;
    ui().PressKey(ImGuiKey_F4, draw);
    ui().Frames(2, draw);
    EXPECT_TRUE(uiState.layout.current.upperFolded);
    EXPECT_FALSE(ImGui::FindWindowByName("Order list")->Active);
    EXPECT_GT(uiState.layout.current.patternRows, rows + 4);
    ui().PressKey(ImGuiKey_F4, draw);
    ui().Frames(2, draw);
    EXPECT_FALSE(uiState.layout.current.upperFolded);
    EXPECT_TRUE(ImGui::FindWindowByName("Order list")->Active);
    // F3: the sample screen in the pattern editor's place, and back.
    ui().PressKey(ImGuiKey_F3, draw);
    ui().Frames(2, draw);
    EXPECT_TRUE(ImGui::FindWindowByName("Sample editor")->Active);
    EXPECT_FALSE(ImGui::FindWindowByName("Pattern editor")->Active);
    ui().PressKey(ImGuiKey_F3, draw);
    ui().Frames(2, draw);
    EXPECT_TRUE(ImGui::FindWindowByName("Pattern editor")->Active);
}

// The regions that appear when the upper area unfolds take no keyboard of
// their own: F4 leaves it where it was, and Alt+3 gives it to the order list
// (not to the last region drawn), the first time as every time.
TEST_F(LayoutScaleTest, UnfoldingTheUpperAreaMovesTheKeyboardOnlyWhereAsked) {
    const auto focused = [] {
        const ImGuiWindow* window = ImGui::GetCurrentContext()->NavWindow;
        return std::string(window != nullptr ? window->RootWindow->Name : "");
    };
    Start(ImVec2(1280, 720), 1.0f);
    ui().PressKey(ImGuiKey_F4, draw);
    ui().Frames(2, draw);
    ASSERT_TRUE(uiState.layout.current.upperFolded);
    ASSERT_EQ(focused(), "Pattern editor");
    ui().PressKey(ImGuiKey_F4, draw);
    ui().Frames(2, draw);
    ASSERT_FALSE(uiState.layout.current.upperFolded);
    EXPECT_EQ(focused(), "Pattern editor") << "F4 showed the upper area";
    ui().PressKey(ImGuiKey_F4, draw);
    ui().Frames(2, draw);
    ASSERT_TRUE(uiState.layout.current.upperFolded);
    ui().PressKey(ImGuiKey_3, ImGuiMod_Alt, draw);
    ui().Frames(2, draw);
    EXPECT_FALSE(uiState.layout.current.upperFolded);
    EXPECT_EQ(focused(), "Order list") << "the first Alt+3 with the upper area folded";
}

}  // namespace

// The top strip shows all of its groups without scrolling, and every dialog
// lies inside the window, at every size and scale.
TEST_F(LayoutScaleTest, TheStripAndEveryDialogLieInsideTheWindow) {
    for (const ImVec2 size : {ImVec2(1024, 600), ImVec2(1280, 720), ImVec2(1920, 1080)}) {
        for (const float scale : {1.0f, 2.0f}) {
            Start(size, scale);
            const std::string what = std::to_string(static_cast<int>(size.x)) + "x" +
                                     std::to_string(static_cast<int>(size.y)) + " at " +
                                     std::to_string(static_cast<int>(scale * 100.0f)) + " %";
            const ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
            ASSERT_NE(bar, nullptr);
            EXPECT_LE(bar->ContentSize.x, size.x + 0.5f) << what;
            if (const ImGuiWindow* strip = ImGui::FindWindowByName("Top strip"); strip != nullptr && strip->Active) {
                EXPECT_EQ(strip->ScrollMax.y, 0.0f) << what;
                EXPECT_LE(strip->ContentSize.x, strip->Size.x + 0.5f) << what;
            }
            state.view.showSettings = true;
            state.view.showAbout = true;
            state.view.showKeys = true;
            state.view.showEffectsReference = true;
            state.view.showSongInfo = true;
            state.view.showTranspose = true;
            uiState.record.open = true;
            ui().Frames(4, draw);
            for (const char* dialog : {"Settings", "About Orvane", "Keys", "Effects reference", "Song information",
                                       "Transpose", "Record sample"}) {
                const ImGuiWindow* window = ImGui::FindWindowByName(dialog);
                ASSERT_NE(window, nullptr) << dialog;
                EXPECT_GE(window->Pos.x, -0.5f) << dialog << " " << what;
                EXPECT_GE(window->Pos.y, -0.5f) << dialog << " " << what;
                EXPECT_LE(window->Pos.x + window->Size.x, size.x + 0.5f) << dialog << " " << what;
                EXPECT_LE(window->Pos.y + window->Size.y, size.y + 0.5f) << dialog << " " << what;
            }
        }
    }
}

// The status bar's message is shown whole where the bar holds it (the
// position giving way where it must); a longer one shows its start, "...",
// and all of it in a tooltip.
TEST_F(LayoutScaleTest, TheStatusMessageIsNeverCutOff) {
    const std::string audioFailure =
        "Failed to start the audio device (the rest of the app still works, just without sound).";
    struct Case {
        float width;
        float scale;
        bool whole;
    };
    for (const Case c : {Case{1024, 1.0f, true}, Case{1920, 2.0f, true}, Case{1024, 2.0f, false}}) {
        Start(ImVec2(c.width, 600), c.scale);
        state.statusMessage = audioFailure;
        std::string text;
        const ImGuiWindow* bar = ImGui::FindWindowByName("StatusBar");
        ASSERT_NE(bar, nullptr);
        // Logged while the pointer rests on the message (a tooltip waits a
        // moment).
        ui().MoveMouse(ImVec2(bar->Pos.x + 0.4f * c.width, bar->Pos.y + 0.5f * bar->Size.y), draw);
        ui().Frames(30, draw);
        ui().Frame([&] {
            ImGui::LogToClipboard();
            DrawStatusBar(state, uiState);
            text = ImGui::GetClipboardText();
        });
        ui().Frame(draw);
        EXPECT_LE(bar->ContentSize.x, bar->Size.x - 2.0f * bar->WindowPadding.x + 0.5f)
            << c.width << " at " << c.scale << ": nothing runs past the end of the bar";
        const size_t whole = text.find(audioFailure);
        const size_t cut = text.find("...");
        if (c.whole) {
            EXPECT_NE(whole, std::string::npos) << c.width << " at " << c.scale << ": " << text;
            EXPECT_EQ(cut, std::string::npos) << c.width << " at " << c.scale << ": " << text;
        } else {
            EXPECT_NE(cut, std::string::npos) << text;
            EXPECT_EQ(text.substr(0, cut).find("Failed to start"), text.find("Failed to start")) << text;
            EXPECT_NE(whole, std::string::npos) << "the tooltip has all of it: " << text;
        }
    }
}

// The sample screen shows the waveform (half the window high) and every
// tool group without scrolling on a 1280x720 window at 100 %, with a
// looping sample (its loop fields and legend) and a selection; so it does
// on a 1024x600 window, whose upper area folds and leaves the instrument to
// a list that opens at a click, with a waveform a little less high.
TEST_F(LayoutScaleTest, TheSampleScreenShowsTheWaveformAndEveryToolWithoutScrolling) {
    for (const ImVec2 size : {ImVec2(1280, 720), ImVec2(1024, 600)}) {
        Start(size, 1.0f);
        const std::string what =
            std::to_string(static_cast<int>(size.x)) + "x" + std::to_string(static_cast<int>(size.y));
        Sample& sample = enginetest::SetSample(*state.doc.song, 1, enginetest::SineSample(10000, 40.0, 12000).data);
        sample = enginetest::Looped(sample, 2000, 8000);
        sample.name = "a looping tone";
        state.editor.currentInstrument = 1;
        uiState.layout.screen = screenlayout::Screen::Sample;
        uiState.sampleEditor.view.selectionStart = 1000;
        uiState.sampleEditor.view.selectionEnd = 3000;
        ui().Frames(4, draw);
        const ImGuiWindow* panel = ImGui::FindWindowByName("Sample editor");
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->ScrollMax.y, 0.0f) << what << ": content " << panel->ContentSize.y << " in " << panel->Size.y;
        const sampleeditor::WaveformState& view = uiState.sampleEditor.view;
        // Half the window at 1280x720; at 1024x600 what the tools leave, no
        // less than the layout's least (two fifths).
        const float share = size.x == 1280.0f ? 0.5f : 0.4f;
        EXPECT_GE(view.areaMax.y - view.areaMin.y, std::floor(share * size.y)) << what;
        // Every group drew, and its last control lies inside the window.
        for (const float width : uiState.sampleEditor.toolGroupWidths) EXPECT_GT(width, 0.0f) << what;
        for (const char* last :
             {"Silence", "Crossfade loop", "Fade out", "Reduce bits", "Tune", "Render to sample..."}) {
            const ImRect rect = ItemRect("Sample editor", {last});
            EXPECT_GT(rect.GetWidth(), 0.0f) << what << " " << last;
            EXPECT_LE(rect.Max.y, panel->InnerRect.Max.y + 0.5f) << what << " " << last;
            EXPECT_LE(rect.Max.x, panel->InnerRect.Max.x + 0.5f) << what << " " << last;
        }
    }
}

// Floating windows opened at 200 % on a 1024x600 window, then seen at 100 %
// and at 200 % again in the same session: each lies inside the window with
// its close button, and never keeps a size smaller than its content while
// the window has room for more (About opened 75 pixels high with its text
// hidden, and stayed so); what does not fit wraps (the keys' descriptions)
// or scrolls inside the window.
TEST_F(LayoutScaleTest, FloatingWindowsFitTheirContentThroughScaleChanges) {
    // (On an 800x600 window Settings, sizing itself, is wider than the window
    // at 200 %: the library would add its scroll bar beyond the edge.)
    for (const ImVec2 size : {ImVec2(1024, 600), ImVec2(800, 600)}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(size.x)) + "x600");
        Start(size, 2.0f);
        state.view.showSettings = true;
        state.view.showAbout = true;
        state.view.showKeys = true;
        state.view.showEffectsReference = true;
        state.view.showSongInfo = true;
        state.view.showTranspose = true;
        const char* const windows[] = {"Settings",          "About Orvane",     "Keys",
                                       "Effects reference", "Song information", "Transpose"};
        const auto check = [&](const std::string& when) {
            for (const char* title : windows) {
                const ImGuiWindow* w = ImGui::FindWindowByName(title);
                ASSERT_NE(w, nullptr) << title;
                const std::string what = std::string(title) + " " + when;
                EXPECT_GE(w->Pos.x, -0.5f) << what;
                EXPECT_GE(w->Pos.y, -0.5f) << what;
                EXPECT_LE(w->Pos.x + w->Size.x, size.x + 0.5f) << what;
                EXPECT_LE(w->Pos.y + w->Size.y, size.y + 0.5f) << what;
                // The close button, at the title bar's right end, inside both.
                const float close = w->Pos.x + w->Size.x - w->WindowPadding.x - ImGui::GetFontSize();
                EXPECT_GE(close, w->Pos.x) << what;
                EXPECT_LE(close + ImGui::GetFontSize(), size.x + 0.5f) << what;
                // Nothing runs past the right edge: long text wraps.
                EXPECT_EQ(w->ScrollMax.x, 0.0f)
                    << what << ": content " << w->ContentSize.x << " wide in " << w->InnerRect.GetWidth();
                // A window that scrolls takes all the height there is.
                if (w->ScrollMax.y > 0.0f) {
                    EXPECT_GE(w->Size.y, 0.75f * size.y)
                        << what << ": " << w->Size.y << " high, content " << w->ContentSize.y;
                }
            }
        };
        // The keys' descriptions end inside their column.
        const auto keysCut = [] {
            const ImGuiTable* table = ImGui::TableFindByID(HeadlessImGui::ItemId("Keys", {"keys"}));
            return table == nullptr || table->Columns[1].ContentMaxXUnfrozen > table->Columns[1].MaxX + 0.5f;
        };
        ui().Frames(6, draw);
        check("opened at 200 %");
        EXPECT_FALSE(keysCut()) << "at 200 %";
        Rescale(1.0f);
        ui().Frames(6, draw);
        check("at 100 %");
        // About shows all of its text at 100 %, and so do the keys.
        EXPECT_EQ(ImGui::FindWindowByName("About Orvane")->ScrollMax.y, 0.0f);
        EXPECT_FALSE(keysCut()) << "at 100 %";
        Rescale(2.0f);
        ui().Frames(6, draw);
        check("back at 200 %");
        // Closed and opened again at 100 %, About fits its text.
        state.view.showAbout = false;
        ui().Frames(2, draw);
        Rescale(1.0f);
        state.view.showAbout = true;
        ui().Frames(6, draw);
        check("opened again at 100 %");
        EXPECT_EQ(ImGui::FindWindowByName("About Orvane")->ScrollMax.y, 0.0f);
    }
}
