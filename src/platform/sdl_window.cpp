#include "platform/sdl_window.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl2.h>
#include <imgui.h>

#include "platform/app_icon.h"
#include "platform/x11_guard.h"

// The JetBrains Mono TrueType file built into the program.
const unsigned char* EmbeddedFontData();
std::size_t EmbeddedFontSize();

namespace platform {
namespace {

constexpr const char* kGlslVersion = "#version 130";
// The font's size in pixels at a UI scale of 1, and the library's own font's.
constexpr float kBaseFontPixels = 16.0f;
constexpr float kDefaultFontPixels = 13.0f;

// The style as the library makes it, before any scaling: every scale starts
// from it, so steps up and down never add up rounding.
ImGuiStyle g_unscaledStyle;

// The few OpenGL calls made outside the ImGui renderer, loaded through SDL so
// the program does not link the GL library itself.
constexpr unsigned int kGlColorBufferBit = 0x00004000;
constexpr unsigned int kGlScissorTest = 0x0C11;
constexpr unsigned int kGlRenderer = 0x1F01;

struct GlFunctions {
    void (*viewport)(int, int, int, int) = nullptr;
    void (*clearColor)(float, float, float, float) = nullptr;
    void (*clear)(unsigned int) = nullptr;
    void (*scissor)(int, int, int, int) = nullptr;
    void (*enable)(unsigned int) = nullptr;
    void (*disable)(unsigned int) = nullptr;
    void (*flush)() = nullptr;
    const unsigned char* (*getString)(unsigned int) = nullptr;
    // GLX (X11), for showing parts of the back buffer.
    void* (*glxGetCurrentDisplay)() = nullptr;
    unsigned long (*glxGetCurrentDrawable)() = nullptr;
    const char* (*glxQueryExtensionsString)(void*, int) = nullptr;
    void (*glxCopySubBuffer)(void*, unsigned long, int, int, int, int) = nullptr;
};
GlFunctions gl;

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

// The modifiers as the last key event had them, for the text it types.
Uint16 g_keyMods = KMOD_NONE;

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

// The piano key at a keyboard position (a scancode names the position, as
// on a US keyboard), or -1.
int PianoSemitone(SDL_Scancode code) {
    static constexpr SDL_Scancode kKeys[piano::kKeyCount] = {
        SDL_SCANCODE_Z, SDL_SCANCODE_S, SDL_SCANCODE_X, SDL_SCANCODE_D, SDL_SCANCODE_C, SDL_SCANCODE_V,
        SDL_SCANCODE_G, SDL_SCANCODE_B, SDL_SCANCODE_H, SDL_SCANCODE_N, SDL_SCANCODE_J, SDL_SCANCODE_M,
        SDL_SCANCODE_Q, SDL_SCANCODE_2, SDL_SCANCODE_W, SDL_SCANCODE_3, SDL_SCANCODE_E, SDL_SCANCODE_R,
        SDL_SCANCODE_5, SDL_SCANCODE_T, SDL_SCANCODE_6, SDL_SCANCODE_Y, SDL_SCANCODE_7, SDL_SCANCODE_U,
    };
    for (int k = 0; k < piano::kKeyCount; ++k) {
        if (kKeys[k] == code) return k;
    }
    return -1;
}

bool LoadGlFunctions() {
    gl.viewport = GlFunction<decltype(gl.viewport)>("glViewport");
    gl.clearColor = GlFunction<decltype(gl.clearColor)>("glClearColor");
    gl.clear = GlFunction<decltype(gl.clear)>("glClear");
    gl.scissor = GlFunction<decltype(gl.scissor)>("glScissor");
    gl.enable = GlFunction<decltype(gl.enable)>("glEnable");
    gl.disable = GlFunction<decltype(gl.disable)>("glDisable");
    gl.flush = GlFunction<decltype(gl.flush)>("glFlush");
    gl.getString = GlFunction<decltype(gl.getString)>("glGetString");
    return gl.viewport != nullptr && gl.clearColor != nullptr && gl.clear != nullptr && gl.scissor != nullptr &&
           gl.enable != nullptr && gl.disable != nullptr && gl.flush != nullptr && gl.getString != nullptr;
}

// Whether frames can show just what changed: on a software renderer (which
// draws every pixel on the processor, and without vertical sync) that copies
// parts of the back buffer to the window (GLX_MESA_copy_sub_buffer). The back
// buffer is then never swapped, so it keeps the whole picture. A graphics
// card swaps whole frames, with vertical sync, at no cost worth saving.
bool ChoosePartialPresent() {
    // GLX only where SDL draws through it: X11 without forced EGL.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0 ||
        SDL_GetHintBoolean(SDL_HINT_VIDEO_X11_FORCE_EGL, SDL_FALSE)) {
        return false;
    }
    const char* renderer = reinterpret_cast<const char*>(gl.getString(kGlRenderer));
    if (renderer == nullptr) return false;
    const std::string name = renderer;
    if (name.find("llvmpipe") == std::string::npos && name.find("softpipe") == std::string::npos &&
        name.find("Software Rasterizer") == std::string::npos) {
        return false;
    }
    gl.glxGetCurrentDisplay = GlFunction<decltype(gl.glxGetCurrentDisplay)>("glXGetCurrentDisplay");
    gl.glxGetCurrentDrawable = GlFunction<decltype(gl.glxGetCurrentDrawable)>("glXGetCurrentDrawable");
    gl.glxQueryExtensionsString = GlFunction<decltype(gl.glxQueryExtensionsString)>("glXQueryExtensionsString");
    gl.glxCopySubBuffer = GlFunction<decltype(gl.glxCopySubBuffer)>("glXCopySubBufferMESA");
    if (gl.glxGetCurrentDisplay == nullptr || gl.glxGetCurrentDrawable == nullptr ||
        gl.glxQueryExtensionsString == nullptr || gl.glxCopySubBuffer == nullptr) {
        return false;
    }
    void* display = gl.glxGetCurrentDisplay();
    if (display == nullptr || gl.glxGetCurrentDrawable() == 0) return false;  // not GLX (EGL, Wayland)
    const char* extensions = gl.glxQueryExtensionsString(display, 0);
    if (extensions == nullptr) return false;
    const std::string list = std::string(" ") + extensions + " ";
    return list.find(" GLX_MESA_copy_sub_buffer ") != std::string::npos;
}

// The font atlas anew: the embedded font at the scale's pixel size, else the
// library's own font at its size scaled.
void BuildFonts(float scale) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    const unsigned char* fontData = EmbeddedFontData();
    const std::size_t fontSize = EmbeddedFontSize();
    if (fontData != nullptr && fontSize > 0) {
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;  // the font stays in the program's read-only data
        io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(fontData), static_cast<int>(fontSize),
                                       std::round(kBaseFontPixels * scale), &config);
    }
    if (io.Fonts->Fonts.empty()) {
        ImFontConfig config;
        config.SizePixels = std::round(kDefaultFontPixels * scale);
        io.Fonts->AddFontDefault(&config);
    }
}

void ScaleStyle(float scale) {
    ImGuiStyle& style = ImGui::GetStyle();
    ImGuiStyle scaled = g_unscaledStyle;
    scaled.ScaleAllSizes(scale);
    std::copy(std::begin(style.Colors), std::end(style.Colors), std::begin(scaled.Colors));
    style = scaled;
}

// The program's icon on the window (no icon is no reason to stop).
void SetAppIcon(SDL_Window* window) {
    constexpr int kSize = 32;
    std::vector<uint8_t> pixels = MakeAppIconRgba(kSize);
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kSize, kSize, 32, kSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

}  // namespace

namespace {

// The usable area (the display less the desktop's panels) of the display
// that holds the centre of `rect`, or of the first display.
ScreenRect UsableAreaAround(const ScreenRect* rect) {
    int display = 0;
    if (rect != nullptr) {
        const SDL_Point centre{rect->x + rect->width / 2, rect->y + rect->height / 2};
        for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
            SDL_Rect bounds;
            if (SDL_GetDisplayBounds(i, &bounds) == 0 && SDL_PointInRect(&centre, &bounds) == SDL_TRUE) {
                display = i;
                break;
            }
        }
    }
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0 && SDL_GetDisplayBounds(display, &usable) != 0) {
        return ScreenRect{0, 0, kPreferredWindowWidth, kPreferredWindowHeight};
    }
    return ScreenRect{usable.x, usable.y, usable.w, usable.h};
}

bool NormalWindow(SDL_Window* window) {
    return (SDL_GetWindowFlags(window) &
            (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_MINIMIZED)) == 0;
}

FrameBorders BordersOf(SDL_Window* window) {
    FrameBorders frame;
    if (SDL_GetWindowBordersSize(window, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0) return {};
    return frame;
}

ScreenRect InsideOf(SDL_Window* window) {
    ScreenRect r;
    if (!X11WindowPosition(window, r.x, r.y)) SDL_GetWindowPosition(window, &r.x, &r.y);
    SDL_GetWindowSize(window, &r.width, &r.height);
    return r;
}

bool SameRect(const ScreenRect& a, const ScreenRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Lets the window manager act on the window (show it, frame it, move it):
// events are taken in until the window's place and frame have stayed the
// same for a moment, for at most `limitMs`.
void Settle(SDL_Window* window, Uint64 limitMs) {
    constexpr Uint64 kStillMs = 100;
    const Uint64 start = SDL_GetTicks64();
    Uint64 stillSince = start;
    ScreenRect last = InsideOf(window);
    FrameBorders lastFrame = BordersOf(window);
    while (SDL_GetTicks64() - start < limitMs) {
        SDL_Delay(5);
        SDL_PumpEvents();
        const ScreenRect now = InsideOf(window);
        const FrameBorders frame = BordersOf(window);
        if (!SameRect(now, last) || frame.top != lastFrame.top || frame.left != lastFrame.left ||
            frame.bottom != lastFrame.bottom || frame.right != lastFrame.right) {
            last = now;
            lastFrame = frame;
            stillSince = SDL_GetTicks64();
        } else if (SDL_GetTicks64() - stillSince >= kStillMs) {
            break;
        }
    }
}

// Puts the shown window, asked for at `requested`, where `wanted` (given
// its frame) says: its size, then its place, measured and corrected until the
// inside is where it should be (a few times at most: a window manager that
// moves windows its own way is left to it). What a position asked for means
// differs between a new window and a move, and between window managers, so
// the move is measured, not computed.
template <typename Wanted>
void PutInPlace(SDL_Window* window, ScreenRect requested, const Wanted& wantedFor) {
    Settle(window, 500);
    const ScreenRect wanted = wantedFor(BordersOf(window));
    ScreenRect landed = InsideOf(window);
    if (landed.width != wanted.width || landed.height != wanted.height) {
        SDL_SetWindowSize(window, wanted.width, wanted.height);
    }
    // A request the window manager let pass without any move is made again
    // as it was, not corrected.
    bool moved = true;
    for (int attempt = 0; attempt < 4 && (landed.x != wanted.x || landed.y != wanted.y); ++attempt) {
        if (moved) requested = CorrectedRequest(requested, landed, wanted);
        if (!X11MoveWindow(window, requested.x, requested.y)) SDL_SetWindowPosition(window, requested.x, requested.y);
        Settle(window, 300);
        const ScreenRect before = landed;
        landed = InsideOf(window);
        moved = landed.x != before.x || landed.y != before.y;
    }
}

void NoteNormalRect(MainWindow& window) {
    if (!NormalWindow(window.window)) return;
    window.normalRect = InsideOf(window.window);
}

}  // namespace

WindowPlacement CurrentPlacement(const MainWindow& window) {
    WindowPlacement placement;
    placement.rect = window.normalRect;
    placement.maximized = (SDL_GetWindowFlags(window.window) & SDL_WINDOW_MAXIMIZED) != 0;
    placement.known = true;
    return placement;
}

bool CreateMainWindow(MainWindow& out, const WindowPlacement& kept, std::string& error) {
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
    // The kept place is the window's inside (what SDL reports), never the
    // frame's: kept and put back as the same thing, it does not move from
    // one run to the next. The frame is not known before the window shows,
    // so it goes to a first guess and is moved once the frame is known.
    const ScreenRect usable = UsableAreaAround(kept.known ? &kept.rect : nullptr);
    const ScreenRect place = kept.known ? ClampWindowRect(kept.rect, usable) : FirstWindowRect(usable);
    out.window = SDL_CreateWindow("Orvane", place.x, place.y, place.width, place.height, flags);
    if (out.window == nullptr) {
        error = std::string("cannot create the main window: ") + SDL_GetError();
        SDL_Quit();
        return false;
    }
    out.title = "Orvane";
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
    if (!LoadGlFunctions()) {
        error = "cannot create an OpenGL 3 context: the OpenGL library lacks basic functions";
        DestroyMainWindow(out);
        return false;
    }
    out.partialPresent = ChoosePartialPresent();
    if (!out.partialPresent) SDL_GL_SetSwapInterval(1);

    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_ShowWindow(out.window);
    PutInPlace(out.window, place, [&](const FrameBorders& frame) {
        const ScreenRect inside = InsideFrame(usable, frame);
        return kept.known ? ClampWindowRect(kept.rect, inside) : FirstWindowRect(inside);
    });
    out.normalRect = place;
    NoteNormalRect(out);
    if (kept.known && kept.maximized) SDL_MaximizeWindow(out.window);
    out.dpiScale = DisplayScale(out.window);
    out.uiScale = out.dpiScale;
    out.refreshRate = DisplayRefreshRate(out.window);
    out.lastFrameStart = SDL_GetPerformanceCounter();
    return true;
}

void DestroyMainWindow(MainWindow& window) {
    // A window another program destroyed is left as it is, and so is SDL:
    // ending its video waits for events of that window, which never come. The
    // connection closes with the process.
    if (X11WindowGone()) {
        window.glContext = nullptr;
        window.window = nullptr;
        return;
    }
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

    window.uiScale = window.dpiScale;
    BuildFonts(window.uiScale);
    ImGui::StyleColorsDark();
    g_unscaledStyle = ImGui::GetStyle();
    ScaleStyle(window.uiScale);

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

void SetUiScale(MainWindow& window, float scale) {
    if (scale == window.uiScale) return;
    window.uiScale = scale;
    BuildFonts(scale);
    ScaleStyle(scale);
    // The renderer makes its objects again, the font texture among them, at
    // the start of the next frame.
    ImGui_ImplOpenGL3_DestroyDeviceObjects();
    window.damage.Invalidate();
}

void ShutdownUserInterface() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
}

PumpResult PumpEvents(MainWindow& window, std::vector<std::string>& droppedFiles, piano::KeyInput& pianoKeys) {
    pianoKeys.events.clear();
    PumpResult result = PumpResult::Continue;
    const Uint32 ownId = SDL_GetWindowID(window.window);
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) g_keyMods = event.key.keysym.mod;
        // A letter with the left Alt is a chord (keys.ini's Alt+O), never
        // text: the window system's "o" would go into the field of the
        // dialog it opens. (The right Alt is AltGr, which types "@" or "~"
        // on many layouts.)
        const bool chordText = event.type == SDL_TEXTINPUT && (g_keyMods & KMOD_LALT) != 0;
        if (!chordText) ImGui_ImplSDL2_ProcessEvent(&event);
        switch (event.type) {
            case SDL_QUIT: result = PumpResult::Quit; break;
            case SDL_SYSWMEVENT: NoteX11Event(event); break;
            case SDL_WINDOWEVENT:
                if ((event.window.event == SDL_WINDOWEVENT_MOVED ||
                     event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) &&
                    event.window.windowID == ownId) {
                    NoteNormalRect(window);
                }
                if (event.window.event == SDL_WINDOWEVENT_CLOSE && event.window.windowID == ownId &&
                    result == PumpResult::Continue) {
                    result = PumpResult::CloseRequested;
                }
                // Uncovered, or shown again: the window system may have lost
                // what the window showed.
                if ((event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN ||
                     event.window.event == SDL_WINDOWEVENT_RESTORED) &&
                    event.window.windowID == ownId) {
                    window.presentPending = true;
                }
                // Keys let go while another window has the keyboard never
                // come up here.
                if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && event.window.windowID == ownId) {
                    pianoKeys.ReleaseAll();
                }
                break;
            case SDL_KEYUP:
                if (event.key.windowID == ownId) {
                    const int semitone = PianoSemitone(event.key.keysym.scancode);
                    if (pianoKeys.Held(semitone)) pianoKeys.Record(semitone, false);
                }
                break;
            case SDL_KEYDOWN:
                if (event.key.repeat == 0 && event.key.windowID == ownId) {
                    const int semitone = PianoSemitone(event.key.keysym.scancode);
                    if (semitone >= 0) pianoKeys.Record(semitone, true);
                }
                // Alt+F4 closes the window where no window manager does it.
                if (event.key.keysym.sym == SDLK_F4 && (event.key.keysym.mod & KMOD_ALT) != 0 &&
                    event.key.repeat == 0 && result == PumpResult::Continue) {
                    result = PumpResult::CloseRequested;
                }
                // A key pressed ends this frame's events, so every frame sees
                // at most one press: Dear ImGui hands the keys queued behind it
                // (and a shortcut's modifier let go right after it) to the
                // frames that follow, and the piano keys, recorded here, must
                // reach the frame in the same order as the keys that move the
                // cursor or choose the octave.
                if (event.key.repeat == 0 && !IsModifierKey(event.key.keysym.sym)) return result;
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
    if (X11WindowGone()) return PumpResult::WindowGone;
    return result;
}

void SetWindowTitle(MainWindow& window, const std::string& title) {
    if (title == window.title) return;
    window.title = title;
    SDL_SetWindowTitle(window.window, title.c_str());
}

bool WaitForEvents(double seconds) {
    if (seconds < 0.0) return SDL_WaitEvent(nullptr) != 0;
    const int ms = static_cast<int>(std::ceil(seconds * 1000.0));
    return SDL_WaitEventTimeout(nullptr, std::max(ms, 1)) != 0;
}

bool WaitWhileHidden(MainWindow& window) {
    const Uint32 flags = SDL_GetWindowFlags(window.window);
    if ((flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0) return false;
    WaitForEvents(0.25);
    return true;
}

void BeginFrame() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
}

void PaceFrame(MainWindow& window) {
    // Vertical sync paces a loop that presents frame after frame. Where the
    // driver does not wait for it (virtual displays, some software
    // renderers), or no frame was presented, the loop waits out the rest of
    // a refresh period itself instead of spinning.
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    const Uint64 period = frequency / static_cast<Uint64>(window.refreshRate);
    const Uint64 elapsed = SDL_GetPerformanceCounter() - window.lastFrameStart;
    if (elapsed < period * 3 / 4) {
        const Uint64 remainingMs = (period - elapsed) * 1000 / frequency;
        if (remainingMs > 0) SDL_Delay(static_cast<Uint32>(remainingMs));
    }
    window.lastFrameStart = SDL_GetPerformanceCounter();
}

bool PresentFrame(MainWindow& window, float red, float green, float blue) {
    ImGui::Render();
    ImDrawData* data = ImGui::GetDrawData();
    // The drawable follows the window's size (and its pixel density); a
    // minimised window never gets here, so the size is never 0 x 0.
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window.window, &width, &height);
    std::vector<PixelRect> damage = window.damage.Update(*data, width, height);
    if (damage.empty() && !window.presentPending) return false;
    const bool resized = width != window.drawnWidth || height != window.drawnHeight;
    window.drawnWidth = width;
    window.drawnHeight = height;

    const PixelRect whole{0, 0, width, height};
    gl.viewport(0, 0, width, height);
    // The clear colour in whole steps of the 8-bit framebuffer: a colour
    // between two steps may round one way when the whole framebuffer is
    // cleared and the other when a part of it is.
    auto step = [](float value) { return std::round(std::clamp(value, 0.0f, 1.0f) * 255.0f) / 255.0f; };
    gl.clearColor(step(red), step(green), step(blue), 1.0f);
    // A software renderer that never swaps learns of a new window size only
    // at a swap: until then it draws into a buffer of the old size, and the
    // copies of its parts land out of place. A frame of a new size is
    // swapped, and the next one drawn whole into the buffer of the new size.
    const bool swapForSize = window.partialPresent && resized;
    if (swapForSize) {
        window.damage.Invalidate();
        window.presentPending = true;
    }
    if (!window.partialPresent || swapForSize) {
        // A swapped back buffer holds nothing worth keeping: every frame
        // shown is drawn whole.
        gl.clear(kGlColorBufferBit);
        ImGui_ImplOpenGL3_RenderDrawData(data);
        SDL_GL_SwapWindow(window.window);
        window.presentPending = swapForSize;
        return true;
    }

    std::vector<float> savedClipRects;
    for (const PixelRect& rect : damage) {
        gl.enable(kGlScissorTest);
        gl.scissor(rect.x0, height - rect.y1, rect.x1 - rect.x0, rect.y1 - rect.y0);
        gl.clear(kGlColorBufferBit);
        gl.disable(kGlScissorTest);
        if (rect == whole) {
            ImGui_ImplOpenGL3_RenderDrawData(data);
        } else {
            ClipDrawDataTo(*data, rect, height, savedClipRects);
            ImGui_ImplOpenGL3_RenderDrawData(data);
            RestoreClipRects(*data, savedClipRects);
        }
    }
    gl.flush();
    // The window lost what it showed: all of the back buffer goes to it.
    if (window.presentPending) damage.assign(1, whole);
    void* display = gl.glxGetCurrentDisplay();
    const unsigned long drawable = gl.glxGetCurrentDrawable();
    for (const PixelRect& rect : damage) {
        gl.glxCopySubBuffer(display, drawable, rect.x0, height - rect.y1, rect.x1 - rect.x0, rect.y1 - rect.y0);
    }
    window.presentPending = false;
    return true;
}

}  // namespace platform
