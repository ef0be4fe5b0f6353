// Orvane's desktop program: the main window, the audio output, the current
// song and the frame loop that draws every panel.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_line.h"
#include "app/ui/frame_schedule.h"
#include "app/ui/panels.h"
#include "audio/audio_backend.h"
#include "engine/output_format.h"
#include "platform/sdl_window.h"

namespace {

constexpr const char* kAudioFailedMessage =
    "Failed to start the audio device (the rest of the app still works, just without sound).";

double SecondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine commandLine = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (commandLine.action) {
        case CommandLine::Action::Help: std::fputs(ProgramUsage().c_str(), stdout); return 0;
        case CommandLine::Action::Version: std::printf("%s\n", ProgramVersionLine().c_str()); return 0;
        case CommandLine::Action::UsageError:
            std::fprintf(stderr, "orvane: %s\n%s", commandLine.error.c_str(), ProgramUsage().c_str());
            return 2;
        case CommandLine::Action::Run: break;
    }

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
    if (!commandLine.file.empty()) {
        // Kept as an absolute path, as a file chosen in the program is.
        std::error_code ec;
        const std::filesystem::path path = std::filesystem::absolute(commandLine.file, ec);
        LoadModIntoState(state, ec ? commandLine.file : path.lexically_normal().string());
    }
    // Loading reports its own failure; both show when both failed.
    if (!audio.running) {
        state.statusMessage =
            state.statusMessage.empty() ? kAudioFailedMessage : state.statusMessage + " " + kAudioFailedMessage;
    }

    // Frames are drawn only while something changes; in between the loop
    // waits for input (or for what the schedule is waiting for).
    FrameSchedule schedule;
    for (;;) {
        for (;;) {
            const double wait = schedule.SecondsToWait(state.engine.get(), state.audio, SecondsNow());
            if (wait == 0.0 || platform::WaitForEvents(wait)) break;
        }
        const platform::PumpResult events = platform::PumpEvents(window, ui.droppedFiles, ui.pianoKeys);
        if (events == platform::PumpResult::Quit) break;
        // Closing the window with unsaved changes asks first, in the frames
        // that follow; with nothing unsaved it ends the program at once.
        if (events == platform::PumpResult::CloseRequested && AskToQuit(state)) break;
        if (platform::WaitWhileHidden(window)) continue;
        platform::PaceFrame(window);
        schedule.BeforeFrame(SecondsNow());
        platform::BeginFrame();
        const bool endProgram = DrawWholeInterface(state, ui);
        platform::SetWindowTitle(window, WindowTitle(state));
        const bool pictureChanged = platform::PresentFrame(window, 0.08f, 0.08f, 0.10f);
        schedule.AfterFrame(state.engine.get(), SecondsNow(), pictureChanged);
        if (endProgram) break;
    }

    platform::ShutdownUserInterface();
    audio.Stop();
    platform::DestroyMainWindow(window);
    return 0;
}
