#include "platform/sdl_window.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl2.h>
#include <imgui.h>

#include "platform/app_icon.h"

// The JetBrains Mono TrueType file built into the program.
const unsigned char* EmbeddedFontData();
std::size_t EmbeddedFontSize();

namespace platform {
namespace {

constexpr const char* kGlslVersion = "#version 130";

// The few OpenGL calls made outside the ImGui renderer, loaded through SDL so
// the program does not link the GL library itself.
using GlViewportFn = void (*)(int, int, int, int);
using GlClearColorFn = void (*)(float, float, float, float);
using GlClearFn = void (*)(unsigned int);
constexpr unsigned int kGlColorBufferBit = 0x00004000;

GlViewportFn g_glViewport = nullptr;
GlClearColorFn g_glClearColor = nullptr;
GlClearFn g_glClear = nullptr;

// SDL hands out GL functions as object pointers; the bits are copied, as
// C++ has no portable cast between the two kinds of pointer.
template <typename Function>
Function GlFunction(const char* name) {
    void* address = SDL_GL_GetProcAddress(name);
    static_assert(sizeof(Function) == sizeof(address));
    Function function = nullptr;
    std::memcpy(&function, &address, sizeof function);
    return function;
}

float DisplayScale(SDL_Window* window) {
    const int display = SDL_GetWindowDisplayIndex(window);
    float diagonal = 0.0f;
    if (display < 0 || SDL_GetDisplayDPI(display, &diagonal, nullptr, nullptr) != 0) return 1.0f;
    const float scale = diagonal / 96.0f;
    // A display that reports no or a nonsensical size (0 mm, a projector)
    // keeps the normal scale.
    if (!std::isfinite(scale) || scale < 0.5f || scale > 4.0f) return 1.0f;
    return scale;
}

int DisplayRefreshRate(SDL_Window* window) {
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate >= 30 &&
        mode.refresh_rate <= 500) {
        return mode.refresh_rate;
    }
    return 60;
}

bool IsModifierKey(SDL_Keycode key) {
    switch (key) {
        case SDLK_LCTRL:
        case SDLK_RCTRL:
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
        case SDLK_LALT:
        case SDLK_RALT:
        case SDLK_LGUI:
        case SDLK_RGUI:
        case SDLK_MODE: return true;
        default: return false;
    }
}

}  // namespace

bool CreateMainWindow(MainWindow& out, std::string& error) {
    constexpr const char* kNoWindowSystem =
        "cannot open the display: no window system is available (is DISPLAY or WAYLAND_DISPLAY set?)";
    auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] != '\0';
    };
    // Said at once, before SDL's own probing prints messages of its own.
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("SDL_VIDEODRIVER")) {
        error = kNoWindowSystem;
        return false;
    }
    // With only X11 at hand, SDL need not probe anything else.
    if (!isSet("WAYLAND_DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    // Closing the window is a request the program answers (it asks first
    // when there are unsaved changes), not an order to quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
        error = std::string("cannot open the display: ") + SDL_GetError();
        return false;
    }
    // Without a window system SDL falls back to drivers that draw nowhere; a
    // program nobody can see would only run on unnoticed.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        error = kNoWindowSystem;
        SDL_Quit();
        return false;
    }

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    out.window = SDL_CreateWindow("Orvane", 100, 100, 1600, 950, flags);
    if (out.window == nullptr) {
        error = std::string("cannot create the main window: ") + SDL_GetError();
        SDL_Quit();
        return false;
    }
    SetAppIcon(out.window);

    out.glContext = SDL_GL_CreateContext(out.window);
    if (out.glContext == nullptr) {
        error = std::string("cannot create an OpenGL 3 context: ") + SDL_GetError();
        SDL_DestroyWindow(out.window);
        out.window = nullptr;
        SDL_Quit();
        return false;
    }
    SDL_GL_MakeCurrent(out.window, out.glContext);
    g_glViewport = GlFunction<GlViewportFn>("glViewport");
    g_glClearColor = GlFunction<GlClearColorFn>("glClearColor");
    g_glClear = GlFunction<GlClearFn>("glClear");
    if (g_glViewport == nullptr || g_glClearColor == nullptr || g_glClear == nullptr) {
        error = "cannot create an OpenGL 3 context: the OpenGL library lacks basic functions";
        DestroyMainWindow(out);
        return false;
    }
    SDL_GL_SetSwapInterval(1);

    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_ShowWindow(out.window);
    out.dpiScale = DisplayScale(out.window);
    out.refreshRate = DisplayRefreshRate(out.window);
    out.lastPresent = SDL_GetPerformanceCounter();
    return true;
}

void DestroyMainWindow(MainWindow& window) {
    if (window.glContext != nullptr) SDL_GL_DeleteContext(window.glContext);
    if (window.window != nullptr) SDL_DestroyWindow(window.window);
    window.glContext = nullptr;
    window.window = nullptr;
    SDL_Quit();
}

bool InitUserInterface(MainWindow& window, std::string& error) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing is kept between runs
    io.LogFilename = nullptr;

    const float scale = window.dpiScale;
    const unsigned char* fontData = EmbeddedFontData();
    const std::size_t fontSize = EmbeddedFontSize();
    if (fontData != nullptr && fontSize > 0) {
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;  // the font stays in the program's read-only data
        io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(fontData), static_cast<int>(fontSize), 16.0f * scale,
                                       &config);
    }
    if (io.Fonts->Fonts.empty()) io.Fonts->AddFontDefault();

    ImGui::StyleColorsDark();
    ImGui::GetStyle().ScaleAllSizes(scale);

    if (!ImGui_ImplSDL2_InitForOpenGL(window.window, window.glContext)) {
        error = "cannot set up the user interface for the window";
        ImGui::DestroyContext();
        return false;
    }
    if (!ImGui_ImplOpenGL3_Init(kGlslVersion)) {
        error = "cannot set up the user interface renderer (OpenGL 3)";
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        return false;
    }
    return true;
}

void ShutdownUserInterface() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
}

PumpResult PumpEvents(MainWindow& window, std::vector<std::string>& droppedFiles) {
    PumpResult result = PumpResult::Continue;
    const Uint32 ownId = SDL_GetWindowID(window.window);
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        ImGui_ImplSDL2_ProcessEvent(&event);
        switch (event.type) {
            case SDL_QUIT: result = PumpResult::Quit; break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE && event.window.windowID == ownId &&
                    result == PumpResult::Continue) {
                    result = PumpResult::CloseRequested;
                }
                break;
            case SDL_KEYDOWN:
                // Alt+F4 closes the window where no window manager does it.
                if (event.key.keysym.sym == SDLK_F4 && (event.key.keysym.mod & KMOD_ALT) != 0 &&
                    event.key.repeat == 0 && result == PumpResult::Continue) {
                    result = PumpResult::CloseRequested;
                }
                // A shortcut (a key pressed while a modifier is held) ends this
                // frame's events: a release of the modifier queued right behind
                // it would otherwise reach Dear ImGui in the same frame, and the
                // frame would see the key without its modifier.
                if (event.key.repeat == 0 &&
                    (event.key.keysym.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_ALT | KMOD_GUI)) != 0 &&
                    !IsModifierKey(event.key.keysym.sym)) {
                    return result;
                }
                break;
            case SDL_DROPFILE:
                if (event.drop.file != nullptr) {
                    if (event.drop.file[0] != '\0') droppedFiles.emplace_back(event.drop.file);
                    SDL_free(event.drop.file);
                }
                break;
            default: break;
        }
    }
    return result;
}

bool WaitWhileHidden(MainWindow& window) {
    const Uint32 flags = SDL_GetWindowFlags(window.window);
    if ((flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0) return false;
    SDL_Delay(10);
    return true;
}

void BeginFrame() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
}

void PresentFrame(MainWindow& window, float red, float green, float blue) {
    ImGui::Render();
    // The drawable follows the window's size (and its pixel density); a
    // minimised window never gets here, so the size is never 0 x 0.
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window.window, &width, &height);
    g_glViewport(0, 0, width, height);
    g_glClearColor(red, green, blue, 1.0f);
    g_glClear(kGlColorBufferBit);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window.window);

    // Vertical sync paces the loop. Where the driver does not wait for it
    // (virtual displays, some software renderers) the loop waits out the
    // rest of a refresh period itself instead of spinning.
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    const Uint64 period = frequency / static_cast<Uint64>(window.refreshRate);
    const Uint64 now = SDL_GetPerformanceCounter();
    const Uint64 elapsed = now - window.lastPresent;
    if (elapsed < period * 3 / 4) {
        const Uint64 remainingMs = (period - elapsed) * 1000 / frequency;
        if (remainingMs > 0) SDL_Delay(static_cast<Uint32>(remainingMs));
    }
    window.lastPresent = SDL_GetPerformanceCounter();
}

}  // namespace platform
