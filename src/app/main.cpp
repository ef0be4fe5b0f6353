// Orvane's desktop program: the main window, the audio output, the current
// song and the frame loop that draws every panel.
#include <cstdio>
#include <string>

#include "app/app_state.h"
#include "app/ui/panels.h"
#include "audio/audio_backend.h"
#include "engine/output_format.h"
#include "platform/sdl_window.h"

namespace {

constexpr const char* kAudioFailedMessage =
    "Failed to start the audio device (the rest of the app still works, just without sound).";

}  // namespace

int main() {
    platform::MainWindow window;
    std::string error;
    if (!platform::CreateMainWindow(window, error)) {
        std::fprintf(stderr, "Orvane: %s\n", error.c_str());
        return 1;
    }
    if (!platform::InitUserInterface(window, error)) {
        std::fprintf(stderr, "Orvane: %s\n", error.c_str());
        platform::DestroyMainWindow(window);
        return 1;
    }

    // The song state goes before the audio output it points to.
    AudioBackend audio;
    AppState state(&audio);
    UiState ui;
    if (!audio.Start(kOutputRate)) state.statusMessage = kAudioFailedMessage;
    NewSongIntoState(state);
    if (!audio.running) state.statusMessage = kAudioFailedMessage;

    for (;;) {
        const platform::PumpResult events = platform::PumpEvents(window, ui.droppedFiles);
        if (events == platform::PumpResult::Quit) break;
        // Closing the window with unsaved changes asks first, in the frames
        // that follow; with nothing unsaved it ends the program at once.
        if (events == platform::PumpResult::CloseRequested && AskToQuit(state)) break;
        if (platform::WaitWhileHidden(window)) continue;
        platform::BeginFrame();
        const bool endProgram = DrawWholeInterface(state, ui);
        platform::PresentFrame(window, 0.08f, 0.08f, 0.10f);
        if (endProgram) break;
    }

    platform::ShutdownUserInterface();
    audio.Stop();
    platform::DestroyMainWindow(window);
    return 0;
}
