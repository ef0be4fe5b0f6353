// The whole interface drawn as the program draws it, with its own font at a
// UI scale and a window size: number fields show their widest values whole,
// the Playback panel shows all of its controls at small window sizes, and
// the status bar keeps a long message readable.

#include <gtest/gtest.h>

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
#include "ui/layout.h"
#include "ui/panels.h"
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

    // The width of an item of a window (given as the ID path below the
    // window): the item is given the keyboard focus, and the library keeps
    // the rectangle of the focused item when it is drawn.
    float ItemWidth(const std::string& windowName, const std::vector<HeadlessImGui::IdPart>& path) {
        ImGuiWindow* window = ImGui::FindWindowByName(windowName.c_str());
        if (window == nullptr) return 0.0f;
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
        if (ImGui::GetCurrentContext()->NavId != id) return 0.0f;
        return window->NavRectRel[ImGuiNavLayer_Main].GetWidth();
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
    struct Field {
        std::string window;
        std::vector<HeadlessImGui::IdPart> path;
        std::string widest;
    };
    // The text part of a field with - and + is an unlabelled field inside it.
    // A pattern number is a byte.
    const auto fields = [](const std::string& orderList) {
        return std::vector<Field>{
            {"Pattern editor", {"##Pattern", ""}, "255"},
            {"Pattern editor", {"##Instrument", ""}, std::to_string(kMaxInstrumentNumber)},
            {"Pattern editor", {"##Edit step", ""}, std::to_string(kMaxEditStep)},
            {orderList, {0, "##patidx"}, "255"},
            {"Sample editor", {"##amplify"}, "300%"},
            {"Sample editor", {"##fadepct"}, "100% of selection"},
        };
    };
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        Start(ImVec2(1920, 1080), scale);
        state.editor.currentInstrument = 1;
        enginetest::SetSample(*state.doc.song, 1, std::vector<int16_t>(64, 1000));
        ui().Frames(2, draw);
        for (const Field& f : fields(HeadlessImGui::ChildWindowName("Order list", "OrderListScroll"))) {
            const float width = ItemWidth(f.window, f.path);
            EXPECT_GE(width, FrameFor(f.widest)) << f.window << " " << f.widest << " at " << scale;
        }
    }
}

// The pattern grid keeps its rows and channels where the window is small or
// the interface large: counted whole, below the channel headers and inside
// the scroll bars, with an eight-channel song.
TEST_F(LayoutScaleTest, PatternGridShowsEnoughRowsAndChannels) {
    struct Case {
        ImVec2 size;
        float scale;
        int rows;
        int channels;
    };
    const Case cases[] = {
        {ImVec2(1280, 720), 1.0f, 32, 4}, {ImVec2(1280, 720), 1.5f, 16, 3}, {ImVec2(1280, 720), 2.0f, 12, 2},
        {ImVec2(1024, 600), 1.0f, 20, 3}, {ImVec2(1600, 950), 1.0f, 32, 6}, {ImVec2(1920, 1080), 2.0f, 16, 3},
    };
    for (const Case& c : cases) {
        Start(c.size, c.scale);
        const std::string what = std::to_string(static_cast<int>(c.size.x)) + "x" +
                                 std::to_string(static_cast<int>(c.size.y)) + " at " +
                                 std::to_string(static_cast<int>(c.scale * 100.0f)) + " %";
        ImGuiTable* table = ImGui::TableFindByID(HeadlessImGui::ItemId("Pattern editor", {"pattern"}));
        ASSERT_NE(table, nullptr) << what;
        const ImRect view = table->InnerClipRect;
        const float header = ImGui::TableGetInstanceData(table, 0)->LastFrozenHeight;
        const float rowHeight = table->RowMinHeight;  // as the grid asks for its rows
        const int rows = static_cast<int>((view.GetHeight() - header) / rowHeight);
        int channels = 0;
        for (int column = 1; column < table->ColumnsCount; ++column) {
            if (table->Columns[column].MaxX <= view.Max.x + 0.5f) ++channels;
        }
        EXPECT_GE(rows, c.rows) << what;
        EXPECT_GE(channels, c.channels) << what;
        // Every panel lies inside the window, above the status bar.
        for (const char* panel :
             {"Sample editor", "Order list", "Playback", "Pattern editor", "Song info", "Transpose"}) {
            const ImGuiWindow* window = ImGui::FindWindowByName(panel);
            ASSERT_NE(window, nullptr) << panel;
            EXPECT_LE(window->Pos.x + window->Size.x, c.size.x + 0.5f) << panel << " " << what;
            EXPECT_LE(window->Pos.y + window->Size.y, c.size.y - uiState.layout.statusBarHeight + 0.5f)
                << panel << " " << what;
        }
    }
}

// A closed panel's space goes to the panels beside it: the pattern editor
// when a whole column is closed, the other panels of its column otherwise.
TEST_F(LayoutScaleTest, ClosedPanelsGiveTheirSpaceToTheirNeighbours) {
    Start(ImVec2(1280, 720), 1.0f);
    const float patternWidth = ImGui::FindWindowByName("Pattern editor")->Size.x;
    const float sampleHeight = ImGui::FindWindowByName("Sample editor")->Size.y;
    state.view.showSongInfo = false;
    state.view.showTranspose = false;
    ui().Frames(2, draw);
    EXPECT_GT(ImGui::FindWindowByName("Sample editor")->Size.y, sampleHeight + 100.0f);
    EXPECT_EQ(ImGui::FindWindowByName("Pattern editor")->Size.x, patternWidth);
    state.view.showOrderList = false;
    state.view.showPlayback = false;
    ui().Frames(2, draw);
    EXPECT_GT(ImGui::FindWindowByName("Pattern editor")->Size.x, patternWidth + 200.0f);
}

}  // namespace

// All of the Playback panel's controls show without scrolling at the small
// window sizes, with an eight-channel song.
TEST_F(LayoutScaleTest, PlaybackNeedsNoScrollingAtSmallWindowSizes) {
    for (const ImVec2 size : {ImVec2(1024, 600), ImVec2(1280, 720), ImVec2(1920, 1080)}) {
        Start(size, 1.0f);
        const ImGuiWindow* playback = ImGui::FindWindowByName("Playback");
        ASSERT_NE(playback, nullptr);
        EXPECT_EQ(playback->ScrollMax.y, 0.0f) << size.x << "x" << size.y;
        EXPECT_LE(playback->Pos.y + playback->Size.y, ImGui::GetMainViewport()->WorkPos.y +
                                                          ImGui::GetMainViewport()->WorkSize.y -
                                                          uiState.layout.statusBarHeight + 0.5f)
            << "above the status bar";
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
