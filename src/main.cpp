// Orvane's desktop program: the main window, the audio output, the current
// song and the frame loop that draws every panel.
#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/app_settings.h"
#include "app/app_state.h"
#include "app/audio_output.h"
#include "app/command_line.h"
#include "app/jack_transport.h"
#include "app/note_events.h"
#include "app/recovery.h"
#include "audio/audio_backend.h"
#include "audio/midi_input.h"
#include "engine/output_format.h"
#include "platform/sdl_window.h"
#include "platform/x11_guard.h"
#include "ui/frame_schedule.h"
#include "ui/keys/commands.h"
#include "ui/keys/key_bindings.h"
#include "ui/layout/layout.h"
#include "ui/panels.h"
#include "ui/widgets/piano_preview.h"

namespace {

// How long the end of the program waits for the audio output to close. A
// sound server that hangs keeps the output's thread longer: the program then
// ends without it, its work already kept.
constexpr double kOutputCloseSeconds = 1.0;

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

// While MIDI input is open, the loop looks at its queues this often when
// nothing else wakes it: a note waits at most this long to be heard.
constexpr double kMidiWaitSeconds = 0.002;
// While the song's timeline for JACK's transport is under way, the loop
// looks for input this long between two of its slices.
constexpr double kTimelineSliceWaitSeconds = 0.001;

// The frame's MIDI messages into the note events (a program change only while
// no dialog holds the keys). With ORVANE_MIDI_TRACE naming a file, how long
// each note-on waited, from reaching the program to the end of the frame that
// started its preview, is added to it (for measuring the latency).
class MidiFrame {
public:
    MidiFrame(midi::Input& input, AudioBackend& audio) : input_(input), audio_(audio) {
        if (const char* path = std::getenv("ORVANE_MIDI_TRACE"); path != nullptr && path[0] != '\0') {
            trace_ = std::fopen(path, "a");
        }
    }
    ~MidiFrame() {
        if (trace_ != nullptr) std::fclose(trace_);
    }
    MidiFrame(const MidiFrame&) = delete;
    MidiFrame& operator=(const MidiFrame&) = delete;

    void Take(AppState& state, UiState& ui) {
        arrivals_.clear();
        const bool dialog = DialogHoldsKeys(state);
        for (const midi::TimedMessage& timed : input_.Drain()) {
            if (dialog && timed.message.kind == midi::MessageKind::ProgramChange) continue;
            // Started by the output at its own frame: the editor only takes it.
            if (timed.sounded && timed.message.kind == midi::MessageKind::NoteOn) {
                audio_.MarkSoundedMidiNote(timed.message.number);
            }
            notes::TakeMidiMessage(state, ui.notes, timed.message);
            if (timed.message.kind == midi::MessageKind::NoteOn) arrivals_.push_back(timed.arrival);
        }
    }
    void AfterFrame(double now, uint32_t periodFrames) {
        if (trace_ == nullptr) return;
        for (const double arrival : arrivals_) {
            std::fprintf(trace_, "note_on_to_frame_end_ms=%.3f period_frames=%u\n", (now - arrival) * 1000.0,
                         periodFrames);
        }
        if (!arrivals_.empty()) std::fflush(trace_);
    }

private:
    midi::Input& input_;
    AudioBackend& audio_;
    std::vector<double> arrivals_;
    std::FILE* trace_ = nullptr;
};

// What a note from the audio output's own MIDI port (JACK) plays on the
// preview voice at its frame, as the editor that takes it would: the
// current instrument, the notes that editor takes, heard where the cursor's
// channel is; nothing while a dialog holds the keys.
void ShareMidiPreview(const AppState& state, const UiState& ui, AudioBackend& audio) {
    MidiPreviewTarget target;
    const int instrument = state.editor.currentInstrument;
    target.enabled = state.engine != nullptr && state.doc.song && !DialogHoldsKeys(state) && instrument >= 1;
    target.instrument = instrument - 1;
    target.noteOfMidiZero = notes::NoteOfMidiNote(0);
    const bool sampleEditor = ui.notes.sampleEditorHasKeys;
    target.lowestMidi = kLowestNote - target.noteOfMidiZero;
    target.highestMidi = (sampleEditor ? kHighestNote : kHighestEntryNote) - target.noteOfMidiZero;
    target.channel = sampleEditor ? -1 : state.editor.cursorChannel;
    if (sampleEditor && state.doc.song) {
        const Sample* sample = SlotSample(*state.doc.song, static_cast<size_t>(std::max(instrument - 1, 0)));
        target.stopOnRelease = sample != nullptr && SampleLoops(*sample);
    }
    audio.SetMidiPreview(target);
}

// The terminal or the session going away (SIGHUP) ends the program as a
// termination signal does: the window layer turns SIGTERM (and SIGINT) into a
// request to quit, after which the unsaved work is kept for the next start.
// Sent to the process, so that the main thread, waiting for events, wakes.
void HangUpAsTermination(int /*signal*/) { ::kill(::getpid(), SIGTERM); }

void HandleHangUp() {
    // Started with SIGHUP ignored (nohup): it stays ignored.
    struct sigaction before {};
    const bool ignored = ::sigaction(SIGHUP, nullptr, &before) == 0 && before.sa_handler == SIG_IGN;
    if (!ignored) {
        struct sigaction action {};
        action.sa_handler = HangUpAsTermination;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGHUP, &action, nullptr);
    }
    // A closed pipe on standard error (the terminal's reader gone) must not
    // end the program before it has kept the work.
    std::signal(SIGPIPE, SIG_IGN);
}

// Ends a run that printed to standard output: 0 when all of it was written,
// else 1 with the reason (a full disk, /dev/full).
int FinishOutput() {
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    const int reason = errno;
    std::fprintf(stderr, "orvane: cannot write to standard output%s%s\n", reason != 0 ? ": " : "",
                 reason != 0 ? std::strerror(reason) : "");
    return 1;
}

// What the display's loss must keep: set once the song and its autosaver
// exist (before that there is no work to lose).
struct WorkToKeep {
    AppState* state = nullptr;
    recovery::Autosaver* autosaver = nullptr;
};
WorkToKeep g_workToKeep;

// The display went away (the X server ended, the connection broke): nothing
// can be shown or asked any more. The unsaved changes are written as the
// copy the next start offers, here and now, and the program ends.
void KeepWorkAtDisplayLoss(const char* what) {
    AppState* state = g_workToKeep.state;
    recovery::Autosaver* autosaver = g_workToKeep.autosaver;
    if (state == nullptr || autosaver == nullptr || !state->doc.dirty) {
        std::fprintf(stderr, "Orvane: %s; nothing was unsaved.\n", what);
        return;
    }
    std::string error;
    if (autosaver->KeepForNextStart(*state, error)) {
        std::fprintf(stderr, "Orvane: %s; the unsaved changes are kept in %s and offered at the next start.\n", what,
                     autosaver->SongPath().c_str());
    } else {
        std::fprintf(stderr, "Orvane: %s; the unsaved changes could not be kept: %s\n", what, error.c_str());
    }
}

// `orvane --list-keys`: the keys the program would follow (the layout of the
// settings, keys.ini on top), without opening a window. What is wrong in the
// key file goes to standard error; the list is printed all the same.
int ListKeys() {
    const std::string settingsPath = settingsfile::SettingsPath();
    std::string message;
    const Settings kept = settingsfile::LoadSettings(settingsPath, message);
    const KeyBindings bindings = LoadKeyBindings(kept.keyLayout, KeyFilePathFor(settingsPath), message);
    if (!message.empty()) std::fprintf(stderr, "orvane: %s\n", message.c_str());
    std::fputs(KeyListText(bindings).c_str(), stdout);
    return FinishOutput();
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine commandLine = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (commandLine.action) {
        case CommandLine::Action::Help: std::fputs(ProgramUsage().c_str(), stdout); return FinishOutput();
        case CommandLine::Action::Version: std::printf("%s\n", ProgramVersionLine().c_str()); return FinishOutput();
        case CommandLine::Action::ListKeys: return ListKeys();
        case CommandLine::Action::UsageError:
            std::fprintf(stderr, "orvane: %s\n%s", commandLine.error.c_str(), ProgramUsage().c_str());
            return 2;
        case CommandLine::Action::Run: break;
    }

    // The settings of the last run; what went wrong reading them is told
    // in the status line with everything else the start has to say.
    SettingsKeeper settingsFile(settingsfile::SettingsPath());
    std::string settingsMessage;
    std::error_code missingEc;
    const bool firstStart =
        !settingsFile.Path().empty() && !std::filesystem::exists(settingsFile.Path(), missingEc) && !missingEc;
    const Settings kept = settingsFile.Load(settingsMessage);
    // The first start is no problem: a welcome, not a complaint.
    if (firstStart) settingsMessage = "Welcome to Orvane. Your settings will be kept in " + settingsFile.Path() + ".";

    platform::MainWindow window;
    std::string error;
    platform::WindowPlacement keptPlace;
    keptPlace.known = kept.windowWidth > 0 && kept.windowHeight > 0;
    keptPlace.rect = platform::ScreenRect{kept.windowX, kept.windowY, kept.windowWidth, kept.windowHeight};
    keptPlace.maximized = kept.windowMaximized;
    if (!platform::CreateMainWindow(window, keptPlace, error)) {
        std::fprintf(stderr, "Orvane: %s\n", error.c_str());
        return 1;
    }
    HandleHangUp();
    platform::InstallX11Guard(window.window, KeepWorkAtDisplayLoss);
    if (!platform::InitUserInterface(window, error)) {
        std::fprintf(stderr, "Orvane: %s\n", error.c_str());
        platform::DestroyMainWindow(window);
        return 1;
    }

    // The song state goes before the audio output it points to. The MIDI
    // input is there before the output opens (as a JACK client it takes the
    // MIDI port, and the output's thread makes the MIDI input let go of its
    // own JACK port) and opens after it; it outlives the output's thread.
    midi::Input midiInput;
    AudioBackend audio;
    ShareJackClientName(audio, midiInput);
    AppState state(&audio);
    state.midi = &midiInput;
    UiState ui;
    state.prefs.audioSystemThisRun = commandLine.audio;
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

    // Songs earlier runs left unsaved are offered back (newest first), and
    // this run keeps its own unsaved changes aside.
    const std::string recoveryFolder = recovery::Folder();
    recovery::Autosaver autosaver(recoveryFolder);
    recovery::LeftBehind leftBehind;
    leftBehind.Find(recoveryFolder);
    ui.recovery = RecoveryQuestion{&leftBehind, &autosaver};
    g_workToKeep = WorkToKeep{&state, &autosaver};

    // Loading reports its own failure; everything else said at the start
    // follows it.
    auto tell = [&state](const std::string& message) {
        if (message.empty()) return;
        state.statusMessage = state.statusMessage.empty() ? message : state.statusMessage + " " + message;
    };
    // The keys: the layout of the settings, keys.ini beside them on top.
    ui.keys.file = KeyFilePathFor(settingsFile.Path());
    std::string keysMessage;
    UseKeyBindings(LoadKeyBindings(state.prefs.keyLayout, ui.keys.file, keysMessage));
    ui.keys.layout = state.prefs.keyLayout;
    tell(settingsMessage);
    tell(keysMessage);
    tell(deviceMessage);
    tell(leftBehind.FolderProblem());
    if (firstStart && state.statusMessage == settingsMessage) state.statusNotice = settingsMessage;
    SetLayoutScale(ui.layout, window.uiScale);

    // MIDI input: the port others connect to, and the devices chosen in the
    // settings, opened on its own thread. Without any MIDI system the status
    // line says so once it has answered: a fact about the machine, not a
    // problem with the work, said as a notice unless something else went
    // wrong.
    midiInput.Open();
    midiInput.Choose(state.prefs.midiInput);
    auto tellMidi = [&](const midi::InputNews& news) {
        if (news.connectionEnded) ui.notes.ReleaseAll(notes::Source::Midi);
        if (news.openAnswered && !midiInput.IsOpen()) {
            if (state.statusMessage.empty() || state.statusMessage == state.statusNotice) {
                const std::string before = state.statusMessage;
                ShowNotice(state, before.empty() ? midiInput.StatusText() : before + " " + midiInput.StatusText());
            } else {
                tell(midiInput.StatusText());
            }
        }
        if (news.notAnswering) state.statusMessage = midi::Input::kNotAnsweringText;
        if (news.answersAgain && state.statusMessage == midi::Input::kNotAnsweringText) {
            ShowNotice(state, midiInput.StatusText());
        }
        return news.openAnswered || news.notAnswering || news.answersAgain;
    };
    MidiFrame midiFrame(midiInput, audio);
    // The output answers the start's wish on its own thread, within the
    // first frames: what it has to say then joins what the start said.
    const std::string startStatus = state.statusMessage;
    bool startAnswered = false;
    auto keepAudio = [&] {
        const OutputNews news = KeepAudioOutput(state);
        if (news != OutputNews::kAnswer || startAnswered) return news;
        startAnswered = true;
        const std::string message = audio.Message();
        if (!message.empty() && !startStatus.empty() && state.statusMessage == message) {
            state.statusMessage = startStatus + " " + message;
        }
        return news;
    };

    // Frames are drawn only while something changes; in between the loop
    // waits for input (or for what the schedule is waiting for).
    FrameSchedule schedule;
    bool endedByRequest = true;  // the user ended the program (not a signal)
    bool windowGone = false;     // the window was destroyed from outside
    for (;;) {
        for (;;) {
            midiInput.Choose(state.prefs.midiInput);
            // What the MIDI input and the output did (opened, went away,
            // came back, do not answer) is told at once.
            const bool midiNews = tellMidi(midiInput.Poll(SecondsNow()));
            if (keepAudio() != OutputNews::kNone || midiNews) break;
            // The song's timing for JACK's transport, after a change of the
            // song or of the output, a slice at a time.
            const bool timelineUnderWay = KeepJackTransport(state);
            double wait = schedule.SecondsToWait(state.engine.get(), state.audio, SecondsNow(), state.doc.revision);
            // The devices (and a JACK server started later) are looked at
            // now and then even while nothing else happens, and the MIDI
            // input's answer is taken in soon.
            // (A wait below 0 is a wait for input however long.)
            const double midiWait =
                midiInput.IsOpen() || midiInput.AnswerPending() ? kMidiWaitSeconds : midi::Input::kPollSeconds;
            wait = wait < 0.0 ? midiWait : std::min(wait, midiWait);
            if (timelineUnderWay) wait = std::min(wait, kTimelineSliceWaitSeconds);
            if (wait == 0.0 || midiInput.Pending() || platform::WaitForEvents(wait)) break;
        }
        // Events Dear ImGui still holds go first; the window system's wait.
        platform::PumpResult events = platform::PumpResult::Continue;
        if (FrameSchedule::ReadyForEvents()) {
            events = platform::PumpEvents(window, ui.droppedFiles, ui.pianoKeys);
        } else {
            ui.pianoKeys.events.clear();
        }
        if (events == platform::PumpResult::Quit) {
            endedByRequest = false;
            break;
        }
        // Another program destroyed the window: the question about unsaved
        // changes cannot be shown, so they are kept for the next start.
        if (events == platform::PumpResult::WindowGone) {
            endedByRequest = false;
            windowGone = true;
            break;
        }
        // Closing the window with unsaved changes asks first, in the frames
        // that follow; with nothing unsaved it ends the program at once.
        if (events == platform::PumpResult::CloseRequested) {
            if (AskToQuit(state)) break;
            // The question shows now, not at the next input.
            schedule.DrawSoon();
        }
        const platform::WindowPlacement place = platform::CurrentPlacement(window);
        state.view.window =
            WindowPlace{place.rect.x, place.rect.y, place.rect.width, place.rect.height, place.maximized};
        if (platform::WaitWhileHidden(window)) continue;
        // A new scale is drawn from the next frame on, whole.
        if (state.view.UiScale() != window.uiScale) {
            platform::SetUiScale(window, state.view.UiScale());
            SetLayoutScale(ui.layout, window.uiScale);
        }
        // A MIDI note waiting is handled at once, not after the rest of a
        // refresh period.
        if (!midiInput.Pending()) platform::PaceFrame(window);
        schedule.BeforeFrame(SecondsNow(), state.doc.revision);
        pianopreview::TakeFrameKeys(ui.notes, ui.pianoKeys, state.editor.octave);
        midiFrame.Take(state, ui);
        platform::BeginFrame();
        const bool endProgram = DrawWholeInterface(state, ui);
        audio.ClearSoundedMidiNotes();
        ShareMidiPreview(state, ui, audio);
        midiFrame.AfterFrame(SecondsNow(), audio.PeriodFrames());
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
        const bool moving = ui.exportJob.Active() || ui.record.capture.Busy();
        const double exportWake = moving ? SecondsNow() + kExportProgressSeconds : -1.0;
        schedule.SetTimedWake(wake < 0.0 ? exportWake : (exportWake < 0.0 ? wake : std::min(wake, exportWake)));
    }

    // The settings are written. The copy of unsaved work goes when the user
    // ended the program (having answered whether to keep the changes); told
    // to end from outside (a termination signal, the session or terminal
    // ending) with changes unsaved, the program keeps them for the next
    // start instead.
    if (!KeepSettings(state, settingsFile, true)) std::fprintf(stderr, "Orvane: %s\n", state.statusMessage.c_str());
    std::string keepError;
    const bool keepChanges = !endedByRequest && state.doc.dirty;
    if (!keepChanges) {
        autosaver.Finish();
    } else if (!autosaver.KeepForNextStart(state, keepError)) {
        std::fprintf(stderr, "Orvane: the unsaved changes could not be kept: %s\n", keepError.c_str());
    } else if (windowGone) {
        std::fprintf(stderr,
                     "Orvane: the window was closed by another program; the unsaved changes are kept in %s and "
                     "offered at the next start.\n",
                     autosaver.SongPath().c_str());
    }
    if (windowGone && !keepChanges) std::fprintf(stderr, "Orvane: the window was closed by another program.\n");
    g_workToKeep = WorkToKeep{};
    ui.recovery = RecoveryQuestion{};
    state.midi = nullptr;
    platform::ShutdownUserInterface();
    // For measuring: what the output went through, said at the end.
    if (const char* report = std::getenv("ORVANE_AUDIO_REPORT"); report != nullptr && report[0] == '1') {
        std::fprintf(stderr, "Orvane: audio underruns: %llu (%s at %d Hz, %u frames a period)\n",
                     static_cast<unsigned long long>(audio.Underruns()),
                     std::string(AudioSystemLabel(audio.ActiveSystem())).c_str(), audio.OutputRate(),
                     audio.PeriodFrames());
    }
    platform::DestroyMainWindow(window);
    // The output, the MIDI input and the audio input close on their own
    // threads, asked all at once and waited for together. One that a hung
    // sound server keeps is not waited for (the work is kept already): the
    // program ends at once, destroying nothing its thread or callbacks may
    // still use.
    audio.Shutdown(0.0);
    midiInput.Shutdown(0.0);
    ui.record.capture.Shutdown(0.0);
    const double closeBy = SecondsNow() + kOutputCloseSeconds;
    const auto patience = [&](bool stuck) { return stuck ? 0.0 : std::max(0.0, closeBy - SecondsNow()); };
    std::string hung;
    const auto gone = [&hung](bool ended, const char* what) {
        if (!ended) hung += std::string(hung.empty() ? "" : ", ") + what;
    };
    gone(audio.Shutdown(patience(audio.NotAnswering())), "the audio output");
    gone(midiInput.Shutdown(patience(midiInput.NotAnswering())), "the MIDI input");
    gone(ui.record.capture.Shutdown(patience(ui.record.capture.NotAnswering())), "the audio input");
    if (!hung.empty()) {
        std::fprintf(stderr, "Orvane: not answering (%s); the program ends without closing it.\n", hung.c_str());
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
