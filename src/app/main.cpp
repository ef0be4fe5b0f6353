// Orvane's desktop program: the main window, the audio output, the current
// song and the frame loop that draws every panel.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/app_settings.h"
#include "app/app_state.h"
#include "app/command_line.h"
#include "app/recovery.h"
#include "app/ui/frame_schedule.h"
#include "app/ui/layout.h"
#include "app/ui/panels.h"
#include "audio/audio_backend.h"
#include "engine/output_format.h"
#include "platform/sdl_window.h"

namespace {

constexpr const char* kAudioFailedMessage =
    "Failed to start the audio device (the rest of the app still works, just without sound).";

// How often the export's progress bar is redrawn.
constexpr double kExportProgressSeconds = 0.1;

double SecondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Writes the settings file when the settings changed (or always, `force`);
// a failure goes to the status line. False on failure.
bool KeepSettings(AppState& state, SettingsKeeper& file, bool force) {
    std::string error;
    if (file.SaveIfChanged(SettingsOfState(state), error, force)) return true;
    state.statusMessage = "Cannot save the settings: " + error;
    return false;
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

    // The settings of the last run; what went wrong reading them is told
    // in the status line with everything else the start has to say.
    SettingsKeeper settingsFile(settingsfile::SettingsPath());
    std::string settingsMessage;
    const Settings kept = settingsFile.Load(settingsMessage);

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
    audio.Start(kOutputRate);
    state.view.displayUiScale = window.dpiScale;
    const std::string deviceMessage = ApplySettings(state, kept);
    ApplyColorTheme(state.view.colorTheme);
    NewSongIntoState(state);
    if (!commandLine.file.empty()) {
        // Kept as an absolute path, as a file chosen in the program is.
        std::error_code ec;
        const std::filesystem::path path = std::filesystem::absolute(commandLine.file, ec);
        LoadModIntoState(state, ec ? commandLine.file : path.lexically_normal().string());
    }
    // A new or loaded song starts the editor over; the kept octave and edit
    // step go on from there.
    ApplyEditorSettings(state, kept);

    // Songs earlier runs left unsaved are offered back (newest first), and
    // this run keeps its own unsaved changes aside.
    const std::string recoveryFolder = recovery::Folder();
    recovery::Autosaver autosaver(recoveryFolder);
    recovery::LeftBehind leftBehind;
    leftBehind.Find(recoveryFolder);
    ui.recovery = RecoveryQuestion{&leftBehind, &autosaver};

    // Loading reports its own failure; everything else said at the start
    // follows it.
    auto tell = [&state](const std::string& message) {
        if (message.empty()) return;
        state.statusMessage = state.statusMessage.empty() ? message : state.statusMessage + " " + message;
    };
    tell(settingsMessage);
    tell(deviceMessage);
    if (!audio.running) tell(kAudioFailedMessage);
    SetLayoutScale(ui.layout, window.uiScale);

    // Frames are drawn only while something changes; in between the loop
    // waits for input (or for what the schedule is waiting for).
    FrameSchedule schedule;
    bool endedByRequest = true;  // the user ended the program (not a signal)
    for (;;) {
        for (;;) {
            const double wait = schedule.SecondsToWait(state.engine.get(), state.audio, SecondsNow());
            if (wait == 0.0 || platform::WaitForEvents(wait)) break;
        }
        const platform::PumpResult events = platform::PumpEvents(window, ui.droppedFiles, ui.pianoKeys);
        if (events == platform::PumpResult::Quit) {
            endedByRequest = false;
            break;
        }
        // Closing the window with unsaved changes asks first, in the frames
        // that follow; with nothing unsaved it ends the program at once.
        if (events == platform::PumpResult::CloseRequested && AskToQuit(state)) break;
        if (platform::WaitWhileHidden(window)) continue;
        // A new scale is drawn from the next frame on, whole.
        if (state.view.UiScale() != window.uiScale) {
            platform::SetUiScale(window, state.view.UiScale());
            SetLayoutScale(ui.layout, window.uiScale);
        }
        platform::PaceFrame(window);
        schedule.BeforeFrame(SecondsNow());
        platform::BeginFrame();
        const bool endProgram = DrawWholeInterface(state, ui);
        platform::SetWindowTitle(window, WindowTitle(state));
        const bool pictureChanged = platform::PresentFrame(window, 0.08f, 0.08f, 0.10f);
        schedule.AfterFrame(state.engine.get(), SecondsNow(), pictureChanged);
        if (endProgram) break;

        // Changed settings are written once the change is done (not in the
        // middle of a drag or of typing a value).
        if (!ImGui::IsAnyMouseDown() && !ImGui::GetIO().WantTextInput) KeepSettings(state, settingsFile, false);
        autosaver.Tick(state, SecondsNow());
        // A running export moves its progress bar (and ends) without input,
        // and a recording its level meter.
        const double wake = autosaver.NextTickAt();
        const bool moving = ui.exportJob.Active() || ui.record.capture.Recording();
        const double exportWake = moving ? SecondsNow() + kExportProgressSeconds : -1.0;
        schedule.SetTimedWake(wake < 0.0 ? exportWake : (exportWake < 0.0 ? wake : std::min(wake, exportWake)));
    }

    // The settings are written. The copy of unsaved work goes when the user
    // ended the program (having answered whether to keep the changes); told
    // to end from outside (a termination signal, the session ending) with
    // changes unsaved, the program keeps them for the next start instead.
    if (!KeepSettings(state, settingsFile, true)) std::fprintf(stderr, "Orvane: %s\n", state.statusMessage.c_str());
    std::string keepError;
    const bool keepChanges = !endedByRequest && state.doc.dirty;
    if (!keepChanges) {
        autosaver.Finish();
    } else if (!autosaver.KeepForNextStart(state, keepError)) {
        std::fprintf(stderr, "Orvane: the unsaved changes could not be kept: %s\n", keepError.c_str());
    }
    ui.recovery = RecoveryQuestion{};
    platform::ShutdownUserInterface();
    audio.Stop();
    platform::DestroyMainWindow(window);
    return 0;
}
