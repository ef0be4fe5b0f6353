// The main menu bar (File, Edit, Song, Window, Info) and the program-wide
// shortcuts of its actions (Ctrl+N, Ctrl+O, Ctrl+S, the samples, the export,
// the patterns, the song's dialogs). File dialogs span frames, so every
// action that needs a path goes on in the dialog's callback.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <imgui.h>

#include "app/app_state.h"
#include "app/edit_ops.h"
#include "app/edit_song.h"
#include "app/pattern_edit.h"
#include "app/pattern_import.h"
#include "app/sample_import.h"
#include "app/transport.h"
#include "app/undo.h"
#include "engine/song_export.h"
#include "formats/pattern_file.h"
#include "formats/sound_export.h"
#include "formats/wav_sample.h"
#include "platform/question_buttons.h"
#include "ui/dialogs/export_progress.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/sample_import_dialog.h"
#include "ui/keys/commands.h"
#include "ui/layout/layout.h"
#include "ui/layout/sizes.h"
#include "ui/layout/ui_scale.h"
#include "ui/panel_table.h"
#include "ui/panels.h"
#include "ui/regions/top_strip.h"
#include "ui/widgets/imgui_ext.h"

namespace {

constexpr int kMinExportSeconds = 1;
constexpr int kMaxExportSeconds = wavsample::kMaxExportSeconds;
// The export length field is as wide as its largest value.
const std::string kWidestExportSeconds = std::to_string(kMaxExportSeconds);

// The length figure is kMaxSampleFrames divided by wavsample::kTargetRate, then cut to whole
// seconds by the int cast. It is worked out once, when this static string is built at start-up.
const std::string kLoadSampleTooltip = "Loads into the instrument currently selected in the Sample\n"
                                       "editor / Pattern editor 'Instrument' field.\n"
                                       "\n"
                                       "Accepted: WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3 and IFF 8SVX, any\n"
                                       "channel count and any sample rate (resampled without aliasing to\n"
                                       "the rate at which C-3 or C-4 plays it at its own pitch; you choose\n"
                                       "after picking the file). Max length: ~" +
                                       std::to_string(static_cast<int>(kMaxSampleFrames / wavsample::kTargetRate)) +
                                       "s at C-3 (MOD format limit).";
const std::string kStemsTooltip = "One file per channel (NAME-ch1.wav, NAME-ch2.wav, ...), each the\n"
                                  "channel as it sounds in the mix: added together they give the mix.";

const std::string kExportSecondsTooltip = "Songs loop forever, so you pick how much to render (" +
                                          std::to_string(kMinExportSeconds) + "-" + std::to_string(kMaxExportSeconds) +
                                          "s).";
// Built from kMaxExportSeconds like the seconds tooltip, so the stated cap follows that constant
// if it changes.
const std::string kExportOnceTooltip = "From the start to where the song ends: the end of the order list,\n"
                                       "or a jump back to a part already played (pattern loops\n"
                                       "play out). At most " +
                                       std::to_string(kMaxExportSeconds) + "s.";

// Shared by the menu action and its dialog callback: both look for the sample, and either may find
// it gone.
constexpr const char* kNoSampleDataMessage = "Save sample error: the currently selected instrument has no sample data.";

// A module path the user picked: with unsaved changes it waits for the
// "Unsaved changes" dialog, otherwise it loads at once.
void RequestLoadPath(AppState& state, const std::string& path) {
    // An empty path changes nothing: neither a pending load nor a load is started.
    if (path.empty()) return;
    if (state.doc.dirty) {
        // Only one waiting path is kept. A second request made before the "Unsaved changes" answer
        // replaces the first path, and the answer then acts on the newer one.
        state.view.pendingLoadPath = path;
        state.view.pendingAction = PendingAction::LoadFile;
    } else {
        LoadModIntoState(state, path);
    }
}

// A new song asks first only when there are changes to lose.
void RequestNewModule(AppState& state) {
    if (state.doc.dirty) {
        state.view.pendingAction = PendingAction::NewSong;
    } else {
        NewSongIntoState(state);
    }
}

void RequestLoadModule(AppState& state) {
    // The callback holds state by reference and runs on a later frame, so the AppState must
    // outlive any open dialog. The dirty check in RequestLoadPath is made when the path arrives,
    // not when the dialog opens.
    OpenModFileDialog(state, [&state](const std::string& path) { RequestLoadPath(state, path); });
}

}  // namespace

// afterSave is copied into the callback, so it still exists when the dialog answers frames later.
// It runs only if the dirty flag is clear after SaveCurrentSong, so a save that leaves the song
// marked changed skips it. An empty path skips both the save and afterSave.
void SaveModuleAs(AppState& state, std::function<void()> afterSave) {
    if (!state.songLoaded()) return;
    SaveModFileDialog(state, state.doc.fileName, [&state, afterSave](const std::string& path) {
        if (path.empty()) return;
        SaveCurrentSong(state, path);
        if (!state.doc.dirty && afterSave) afterSave();
    });
}

// The chosen path goes to RequestSampleImport as a one-element list with false. The sample import
// dialog then asks its questions, so nothing loads inside this callback.
void RequestLoadSample(AppState& state, UiState& ui) {
    if (!state.songLoaded()) return;
    // The import choices are asked once the file is chosen.
    OpenSampleFileDialog(state, [&ui](const std::string& path) {
        if (!path.empty()) RequestSampleImport(ui.sampleImport, {path}, false);
    });
}

// Without a file path this falls back to Save As and moves afterSave into it. Otherwise it saves
// at once to doc.filePath and runs afterSave in the same frame, under the same dirty-flag rule as
// the dialog path.
void SaveModule(AppState& state, std::function<void()> afterSave) {
    if (!state.songLoaded()) return;
    if (state.doc.filePath.empty()) {
        SaveModuleAs(state, std::move(afterSave));
        return;
    }
    SaveCurrentSong(state, state.doc.filePath);
    if (!state.doc.dirty && afterSave) afterSave();
}

namespace {

// Returns nullptr when there is no song or editor.currentPattern is negative or not below
// patterns.size(), so callers need no bounds check of their own.
Pattern* CurrentPattern(AppState& state) {
    if (!state.doc.song || state.editor.currentPattern < 0 ||
        static_cast<size_t>(state.editor.currentPattern) >= state.doc.song->patterns.size()) {
        return nullptr;
    }
    return &state.doc.song->patterns[static_cast<size_t>(state.editor.currentPattern)];
}

void SavePatternTo(AppState& state, const std::string& path) {
    if (path.empty()) return;
    const Pattern* pattern = CurrentPattern(state);
    if (pattern == nullptr) return;
    std::string error;
    // The song is dereferenced safely here: CurrentPattern returns non-null only when doc.song is
    // set. The file is written with the song's channel count, not one taken from the pattern.
    if (patternfile::SavePatternFile(*pattern, state.doc.song->numChannels, path, error)) {
        ShowNotice(state, "Saved pattern " + path);
    } else {
        // Failure goes to statusMessage as text, while success goes through ShowNotice.
        state.statusMessage = "Save pattern error: " + error;
    }
}

// The selected instrument's sample, or nullptr when it has no sample data.
const Sample* SelectedSample(const AppState& state) {
    if (!state.doc.song) return nullptr;
    // The selected index is cast to size_t as it stands; SlotSample gets both the slot and the
    // song.
    return SlotSample(*state.doc.song, static_cast<size_t>(SelectedInstrumentIndex(state)));
}

// A sample name as a file name: folder separators and control characters
// would make the dialog write somewhere else than the folder it shows.
std::string SampleFileName(const std::string& name) {
    // Works byte by byte. For example, "drum/kick<TAB>" becomes "drum_kick_", because a tab is
    // 0x09, below 0x20. Bytes of 0x80 and above are left as they are, so multi-byte UTF-8 names
    // pass through unchanged.
    std::string out = name;
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
    }
    return out;
}

// The export's suggested name: the module's name with ".wav" in place of its
// extension, so confirming the suggestion never writes over the module.
std::string ExportFileName(const std::string& moduleName) {
    // Examples: "song.mod" gives "song.wav", "a.b.mod" gives "a.b.wav" (only the last dot counts),
    // and "tune" gives "tune.wav". ".mod" gives ".mod.wav", because a dot at index 0 is kept as
    // part of the stem. An empty name stays empty rather than becoming ".wav".
    if (moduleName.empty()) return moduleName;
    const size_t dot = moduleName.find_last_of('.');
    const std::string stem = (dot == std::string::npos || dot == 0) ? moduleName : moduleName.substr(0, dot);
    return stem + ".wav";
}

void RequestSaveSample(AppState& state) {
    if (!state.songLoaded()) return;
    // Checked before the dialog opens, so no save dialog appears for an instrument without sample
    // data.
    const Sample* sample = SelectedSample(state);
    if (sample == nullptr) {
        state.statusMessage = kNoSampleDataMessage;
        return;
    }
    SaveSampleFileDialog(state, SampleFileName(sample->name), [&state](const std::string& path) {
        if (path.empty()) return;
        // The sample is looked up again, because the dialog spans frames: the selected instrument
        // or its data may have changed, and the pointer from before the dialog may no longer be
        // valid.
        const Sample* current = SelectedSample(state);
        if (current == nullptr) {
            state.statusMessage = kNoSampleDataMessage;
            return;
        }
        std::string error;
        if (soundexport::SaveSample(*current, path, error)) {
            ShowNotice(state, "Saved sample " + path);
        } else {
            state.statusMessage = "Save sample error: " + error;
        }
    });
}

// Asks for the file, then starts the export on its own thread (the mix, or
// one file per channel).
void RequestExport(AppState& state, UiState& ui, const wavsample::ExportLength& length, bool stems) {
    if (!state.songLoaded()) return;
    const char* title = stems ? "Export stems as" : "Export song as";
    ExportSongFileDialog(state, title, ExportFileName(state.doc.fileName),
                         [&state, &ui, length, stems](const std::string& path) {
                             wavsample::ExportOptions options;
                             options.length = length;
                             options.stems = stems;
                             StartSongExport(state, ui.exportJob, path, options);
                         });
}

// The whole song once, or the seconds chosen in the menu.
void RequestExportAsChosen(AppState& state, UiState& ui) {
    if (ui.exportJob.Active()) return;
    // The shortcut always exports the mix, never stems, with the whole-song choice and seconds
    // last set in the menu.
    RequestExport(state, ui, wavsample::ExportLength{ui.exportWholeSong, ui.exportSeconds}, false);
}

// "Duplicate pattern": after the order list's step when it plays the current
// pattern; with the keyboard in the order list, its step's pattern. The
// list's cursor goes to the new step.
void DuplicateAtOrderStep(AppState& state, UiState& ui) {
    // With no song the function returns before touching the order list's cursor or typing state.
    if (!state.doc.song) return;
    OrderListState& list = ui.orderList;
    const std::vector<uint8_t>& orders = state.doc.song->orders;
    // onStep is true only when the list's cursor lies inside the order list; an empty list or a
    // step of -1 gives false.
    const bool onStep = list.step >= 0 && static_cast<size_t>(list.step) < orders.size();
    if (onStep && imguiext::FocusedWindowIs(kOrderListTitle)) {
        state.editor.currentPattern = orders[static_cast<size_t>(list.step)];
    }
    // Example: with orders {0, 1, 1, 2}, the cursor on step 2 and current pattern 1, the copy is
    // placed relative to step 2. If the cursor were on step 3 (pattern 2), DuplicatePattern would
    // get -1 instead.
    const bool stepPlaysIt = onStep && orders[static_cast<size_t>(list.step)] == state.editor.currentPattern;
    // Any half-typed pattern number in the order list is ended and list.typed is dropped before
    // the list changes, so no typing carries over onto the new step.
    EndOrderPatternTyping(state);
    list.typed = -1;
    const int into = DuplicatePattern(state, stepPlaysIt ? list.step : -1);
    // A negative result leaves the cursor where it was.
    if (into >= 0) list.step = into;
}

// The song's title field gets the keyboard.
void AskForSongTitle(AppState& state, UiState& ui) {
    // ui.focusSongTitle only asks for the keyboard focus. Whatever draws the song information
    // window reads the flag on a later frame.
    state.view.showSongInfo = true;
    ui.focusSongTitle = true;
}

void OpenTranspose(AppState& state, UiState& ui) {
    state.view.showTranspose = true;
    ui.focusTranspose = true;
}

// Shortcuts act while no text field takes text and no modal dialog (a file
// dialog or "Unsaved changes") is up, on their chords whatever these hold
// (keys.ini may give one without Ctrl).
bool ShortcutsAllowed(const AppState& state) { return !ImGui::GetIO().WantTextInput && !DialogHoldsKeys(state); }

// The command's chord pressed this frame; its key is then the shortcut's
// alone until let go (Alt+D is no hex digit in the pattern, F12 no row jump).
bool Shortcut(Command command) {
    // CommandKeyPressed returns ImGuiKey_None when the command's chord was not pressed this frame.
    const ImGuiKey key = CommandKeyPressed(command);
    if (key == ImGuiKey_None) return false;
    imguiext::TakeKeyUntilReleased(key);
    return true;
}

void HandleShortcuts(AppState& state, UiState& ui) {
    // The allowed check comes first, so typing into a text field or a modal file dialog never
    // fires any shortcut below.
    if (!ShortcutsAllowed(state)) return;
    // The songLoaded test is evaluated before Shortcut, so without a song the save keys are not
    // taken, and TakeKeyUntilReleased does not hold them.
    if (state.songLoaded() && Shortcut(Command::SaveModule)) SaveModule(state);
    if (state.songLoaded() && Shortcut(Command::SaveModuleAs)) SaveModuleAs(state);
    if (Shortcut(Command::LoadModule)) RequestLoadModule(state);
    if (Shortcut(Command::NewModule)) RequestNewModule(state);
    // UI scale keys, like loading and a new module, work without a song. Everything after the next
    // line needs one.
    HandleUiScaleKeys(state);
    if (!state.songLoaded()) return;
    if (Shortcut(Command::LoadSample)) RequestLoadSample(state, ui);
    if (Shortcut(Command::SaveSample)) RequestSaveSample(state);
    if (Shortcut(Command::ExportSong)) RequestExportAsChosen(state, ui);
    if (Shortcut(Command::SampleRenderToSample)) ui.sampleEditor.bounceOpen = true;
    if (Shortcut(Command::RecordSample)) ui.record.open = true;
    if (Shortcut(Command::NewPattern)) AddPattern(state);
    if (Shortcut(Command::DuplicatePattern)) DuplicateAtOrderStep(state, ui);
    if (Shortcut(Command::SongTitle)) AskForSongTitle(state, ui);
    if (Shortcut(Command::TransposeWindow)) OpenTranspose(state, ui);
}

// A pattern file that fits a pattern and the song loads at once; one with
// more channels than the song waits for the answer to "add channels or leave
// them out?" (DrawWidePatternQuestion), a longer one for the answer to
// "split or cut?" (DrawLongPatternQuestion), asked in that order.
void LoadPatternOrAsk(AppState& state, UiState& ui, const std::string& path) {
    std::string error;
    const std::optional<Pattern> file = patternfile::LoadPatternFile(path, error);
    // A file that fails to parse is neither wide nor tall, and goes straight to
    // LoadPatternFileIntoState with its path.
    const int channels = file ? PatternFileChannels(*file) : 0;
    const bool wide = file && state.doc.song && channels > state.doc.song->numChannels;
    const bool tall = file && file->rows.size() > static_cast<size_t>(kRowsPerPattern);
    if (wide || tall) {
        // These fields form the state the two questions share. A non-empty longPatternFile means a
        // question is waiting. A non-zero patternFileChannels makes the wide question come first.
        // A non-zero longPatternRows means the long question follows. patternFileWide is reset to
        // LeaveOut, so a file that is only tall loads with that default.
        ui.patternFileChannels = wide ? channels : 0;
        ui.patternFileWide = WidePatternFile::LeaveOut;
        ui.longPatternRows = tall ? static_cast<int>(file->rows.size()) : 0;
        ui.longPatternFile = path;
        return;
    }
    LoadPatternFileIntoState(state, path);
}

constexpr const char* kWidePatternTitle = "Wide pattern file";

// The first question about a pattern file waiting: its channels.
void DrawWidePatternQuestion(AppState& state, UiState& ui) {
    if (ui.longPatternFile.empty() || ui.patternFileChannels == 0 || !state.doc.song) return;
    // OpenPopup is called only when the popup is not already open, so the modal opens once and
    // then stays up across frames until CloseCurrentPopup.
    if (!ImGui::IsPopupOpen(kWidePatternTitle)) ImGui::OpenPopup(kWidePatternTitle);
    if (!ImGui::BeginPopupModal(kWidePatternTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const int songChannels = state.doc.song->numChannels;
    // The count to add is capped at the larger of kMaxEditorChannels and the song's count.
    // Example: a 6-channel file, a 4-channel song and a limit of at least 6 give "Add 2 channels";
    // a limit of 5 gives 1. A song already over the limit gives 0.
    const int added = std::min(ui.patternFileChannels, std::max(kMaxEditorChannels, songChannels)) - songChannels;
    ImGui::Text("The pattern file has %d channels; the song has %d.", ui.patternFileChannels, songChannels);
    ImGui::TextUnformatted("Add channels to the song for it, or leave the file's further channels out?");
    std::optional<WidePatternFile> answer;
    // Enter adds the channels: nothing of the file is lost.
    using Role = QuestionButtons::Role;
    QuestionButtons answers;
    const std::string add = "Add " + std::to_string(added) + (added == 1 ? " channel" : " channels");
    if (answers.Button(add.c_str(), ImVec2(0.0f, 0.0f), Role::Default)) answer = WidePatternFile::AddChannels;
    ImGui::SameLine();
    if (answers.Button("Leave them out")) answer = WidePatternFile::LeaveOut;
    ImGui::SameLine();
    const bool cancel = answers.Button("Cancel", ImVec2(0.0f, 0.0f), Role::Cancel);
    if (answer) {
        ui.patternFileWide = *answer;
        // Zeroing patternFileChannels ends this question and lets the long question's guard pass
        // on a following frame, when longPatternRows is set.
        ui.patternFileChannels = 0;
        // Nothing more to ask: it loads now.
        if (ui.longPatternRows == 0) {
            LoadPatternFileIntoState(state, ui.longPatternFile, LongPatternFile::Split, *answer);
            // Clearing the path ends the question chain, so neither question appears again for
            // this file.
            ui.longPatternFile.clear();
        }
    }
    // Cancel clears the path, which fails the guards of both questions, so the file never loads.
    if (cancel) ui.longPatternFile.clear();
    if (answer || cancel) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

constexpr const char* kLongPatternTitle = "Long pattern file";

void DrawLongPatternQuestion(AppState& state, UiState& ui) {
    // The long question waits until the wide question is answered (patternFileChannels is 0) and
    // appears only when the file is longer than a pattern.
    if (ui.longPatternFile.empty() || ui.patternFileChannels != 0 || ui.longPatternRows == 0) return;
    if (!ImGui::IsPopupOpen(kLongPatternTitle)) ImGui::OpenPopup(kLongPatternTitle);
    if (!ImGui::BeginPopupModal(kLongPatternTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // Ceiling division: a file of 2*kRowsPerPattern+1 rows needs 3 patterns, and one of exactly
    // 2*kRowsPerPattern rows needs 2.
    const int pieces = (ui.longPatternRows + kRowsPerPattern - 1) / kRowsPerPattern;
    ImGui::Text("The pattern file holds %d rows; a pattern holds %d.", ui.longPatternRows, kRowsPerPattern);
    ImGui::TextUnformatted("Split it over new patterns at the end of the list, or keep its first rows only?");
    std::optional<LongPatternFile> answer;
    // Enter splits: nothing of the file is lost.
    using Role = QuestionButtons::Role;
    QuestionButtons answers;
    const std::string split = "Split over " + std::to_string(pieces) + " patterns";
    if (answers.Button(split.c_str(), ImVec2(0.0f, 0.0f), Role::Default)) answer = LongPatternFile::Split;
    ImGui::SameLine();
    const std::string cut = "Cut to " + std::to_string(kRowsPerPattern) + " rows";
    if (answers.Button(cut.c_str())) answer = LongPatternFile::Cut;
    ImGui::SameLine();
    const bool cancel = answers.Button("Cancel", ImVec2(0.0f, 0.0f), Role::Cancel);
    // The channel choice comes from the wide question's answer, or from the LeaveOut default set
    // in LoadPatternOrAsk.
    if (answer) LoadPatternFileIntoState(state, ui.longPatternFile, *answer, ui.patternFileWide);
    if (answer || cancel) {
        ui.longPatternFile.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void DrawRecentFilesMenu(AppState& state) {
    // The submenu is disabled, and so not entered, while the recent-files list is empty.
    if (!ImGui::BeginMenu("Recent files", !state.view.recentFiles.empty())) return;
    // Loading reorders the list, so the choice is acted on after the loop.
    std::optional<std::string> chosen;
    for (size_t i = 0; i < state.view.recentFiles.size(); ++i) {
        const std::string& path = state.view.recentFiles[i];
        // Items are told apart by index, because two paths in different folders can share the file
        // name used as the label.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::MenuItem(FileNameOfPath(path).c_str())) chosen = path;
        ImGui::SetItemTooltip("%s", path.c_str());
        ImGui::PopID();
    }
    ImGui::EndMenu();
    // Goes through RequestLoadPath, so a recent file also waits for the "Unsaved changes" answer
    // when the song is dirty.
    if (chosen) RequestLoadPath(state, *chosen);
}

// exitChosen is only ever set to true here. DrawMenuBar starts it false each frame and returns it.
void DrawFileMenu(AppState& state, UiState& ui, bool& exitChosen) {
    if (!ImGui::BeginMenu("File")) return;
    const bool songLoaded = state.songLoaded();

    if (ImGui::MenuItem("New module", ShortcutLabel(Command::NewModule))) RequestNewModule(state);
    if (ImGui::MenuItem("Load module...", ShortcutLabel(Command::LoadModule))) RequestLoadModule(state);
    if (ImGui::MenuItem("Save module", ShortcutLabel(Command::SaveModule), false, songLoaded)) SaveModule(state);
    // Without a song, or with a song never saved, the tooltip says a name will be asked for. This
    // matches SaveModule's fallback to Save As.
    if (state.doc.filePath.empty() || !songLoaded) {
        ImGui::SetItemTooltip("A new song asks for a file name first.");
    } else {
        ImGui::SetItemTooltip("Saves to %s", state.doc.filePath.c_str());
    }
    if (ImGui::MenuItem("Save module as...", ShortcutLabel(Command::SaveModuleAs), false, songLoaded))
        SaveModuleAs(state);
    DrawRecentFilesMenu(state);
    ImGui::Separator();

    if (ImGui::MenuItem("Load pattern...", nullptr, false, songLoaded)) {
        OpenPatternFileDialog(state, [&state, &ui](const std::string& path) { LoadPatternOrAsk(state, ui, path); });
    }
    if (ImGui::MenuItem("Save pattern...", nullptr, false, songLoaded)) {
        SavePatternFileDialog(state, [&state](const std::string& path) { SavePatternTo(state, path); });
    }
    ImGui::Separator();

    // The click result is stored first, so the tooltip attaches to this item before the action
    // runs.
    const bool loadSample = ImGui::MenuItem("Load sample...", ShortcutLabel(Command::LoadSample), false, songLoaded);
    ImGui::SetItemTooltip("%s", kLoadSampleTooltip.c_str());
    if (loadSample) RequestLoadSample(state, ui);
    if (ImGui::MenuItem("Save sample...", ShortcutLabel(Command::SaveSample), false, songLoaded)) {
        RequestSaveSample(state);
    }
    if (ImGui::MenuItem("Record sample...", ShortcutLabel(Command::RecordSample), false, songLoaded)) {
        ui.record.open = true;
    }
    ImGui::SetItemTooltip("Records from an audio input into the selected instrument.");
    if (ImGui::MenuItem("Render to sample...", ShortcutLabel(Command::SampleRenderToSample), false, songLoaded)) {
        ui.sampleEditor.bounceOpen = true;
    }
    ImGui::SetItemTooltip("Renders the pattern, the marked block or order steps into an instrument slot.");
    ImGui::Separator();

    // Disabled while an export job is active, like the export shortcut, so only one export runs at
    // a time.
    if (ImGui::BeginMenu("Export song", songLoaded && !ui.exportJob.Active())) {
        // The whole song once (what is asked for most), or a number of seconds.
        if (ImGui::RadioButton("Whole song, once", ui.exportWholeSong)) ui.exportWholeSong = true;
        ImGui::SetItemTooltip("%s", kExportOnceTooltip.c_str());
        // "##" hides the label, so the seconds field drawn beside it serves as this radio button's
        // label.
        if (ImGui::RadioButton("##byseconds", !ui.exportWholeSong)) ui.exportWholeSong = false;
        ImGui::SameLine();
        ImGui::SetNextItemWidth(StepperWidth(kWidestExportSeconds.c_str()));
        // Step 1, or 100 with ImGui's fast step. Any edit switches to seconds mode.
        if (ImGui::InputInt("seconds", &ui.exportSeconds, 1, 100)) ui.exportWholeSong = false;
        // The clamp runs every frame the submenu is open, so typed values out of range are pulled
        // back at once.
        ui.exportSeconds = std::clamp(ui.exportSeconds, kMinExportSeconds, kMaxExportSeconds);
        ImGui::SetItemTooltip("%s", kExportSecondsTooltip.c_str());
        // The mix and stems items share this one length.
        const wavsample::ExportLength length{ui.exportWholeSong, ui.exportSeconds};
        if (ImGui::MenuItem("Export...", ShortcutLabel(Command::ExportSong))) RequestExport(state, ui, length, false);
        ImGui::SetItemTooltip("%s, by the file name's extension.", soundexport::kSongFileTypes);
        if (ImGui::MenuItem("Export stems...")) RequestExport(state, ui, length, true);
        ImGui::SetItemTooltip("%s", kStemsTooltip.c_str());
        ImGui::EndMenu();
    }
    ImGui::Separator();

    if (ImGui::MenuItem("Exit", ShortcutLabel(Command::Exit))) exitChosen = true;
    ImGui::EndMenu();
}

void DrawEditMenu(AppState& state, UiState& ui) {
    if (!ImGui::BeginMenu("Edit")) return;
    const bool songLoaded = state.songLoaded();
    // The labels name the step; the items keep one ID whatever they say.
    if (ImGui::MenuItem((UndoLabel(state) + "###Undo").c_str(), ShortcutLabel(Command::Undo), false,
                        songLoaded && !state.doc.history.undo.empty())) {
        Undo(state);
    }
    if (ImGui::MenuItem((RedoLabel(state) + "###Redo").c_str(), ShortcutLabel(Command::Redo), false,
                        songLoaded && !state.doc.history.redo.empty())) {
        Redo(state);
    }
    ImGui::Separator();
    // The pattern editor's block and clipboard.
    const bool block = songLoaded && state.editor.selectionActive;
    if (ImGui::MenuItem("Cut", ShortcutLabel(Command::Cut), false, block)) patternedit::Cut(state);
    if (ImGui::MenuItem("Copy", ShortcutLabel(Command::Copy), false, block)) patternedit::Copy(state);
    if (ImGui::MenuItem("Paste", ShortcutLabel(Command::Paste), false, songLoaded && state.editor.clipboardRows > 0)) {
        patternedit::Paste(state);
    }
    if (ImGui::MenuItem("Interpolate", ShortcutLabel(Command::Interpolate), false, block)) {
        patternedit::Interpolate(state);
    }
    if (ImGui::MenuItem("Set the instrument of the block", ShortcutLabel(Command::SetBlockInstrument), false, block)) {
        patternedit::SetBlockInstrument(state);
    }
    ImGui::SetItemTooltip("The current instrument on every note of the block.");
    if (ImGui::MenuItem("Replace instrument...", ShortcutLabel(Command::ReplaceInstrument), false, songLoaded)) {
        OpenReplaceInstrument(state, ui.replaceInstrument);
    }
    ImGui::SetItemTooltip("Instrument X becomes instrument Y in the block, the pattern or the song.");
    if (ImGui::MenuItem("Select all", ShortcutLabel(Command::SelectAll), false, songLoaded)) {
        patternedit::SelectAll(state);
    }
    if (ImGui::MenuItem("Mark the channel", ShortcutLabel(Command::MarkChannel), false, songLoaded)) {
        patternedit::MarkChannel(state);
    }
    ImGui::SetItemTooltip("The pattern editor's block: Cut, Copy, Paste and Interpolate act on the pattern.");
    ImGui::Separator();
    if (ImGui::MenuItem("Settings...")) state.view.showSettings = true;
    ImGui::EndMenu();
}

// The song's information and transposition as dialogs, and the pattern's
// and channels' operations.
void DrawSongMenu(AppState& state, UiState& ui) {
    if (!ImGui::BeginMenu("Song")) return;
    const bool songLoaded = state.songLoaded();
    // The bool pointer makes the item toggle showSongInfo directly, so choosing it again closes
    // the window.
    ImGui::MenuItem("Song information...", ShortcutLabel(Command::SongTitle), &state.view.showSongInfo, songLoaded);
    ImGui::SetItemTooltip("The title, the format and the song's figures.");
    ImGui::MenuItem("Transpose...", ShortcutLabel(Command::TransposeWindow), &state.view.showTranspose, songLoaded);
    ImGui::Separator();
    if (ImGui::MenuItem("New pattern", ShortcutLabel(Command::NewPattern), false, songLoaded && CanAddPattern(state)))
        AddPattern(state);
    // FreePatternNumber returns a negative value when no pattern number is free for the copy,
    // which disables the item.
    const bool canDuplicate = songLoaded && FreePatternNumber(*state.doc.song, state.editor.currentPattern) >= 0;
    if (ImGui::MenuItem("Duplicate pattern", ShortcutLabel(Command::DuplicatePattern), false, canDuplicate)) {
        DuplicateAtOrderStep(state, ui);
    }
    ImGui::SetItemTooltip("Into the next free pattern number, in the order list after the current step.");
    if (ImGui::MenuItem("Delete last pattern", nullptr, false, songLoaded && CanDeleteLastPattern(state))) {
        DeleteLastPattern(state);
    }
    ImGui::SetItemTooltip("Only the last pattern, and only while no order step plays it.");
    ImGui::Separator();
    if (ImGui::MenuItem("Insert row", ShortcutLabel(Command::InsertRow), false, songLoaded)) {
        InsertPatternRow(state, state.editor.currentPattern, state.editor.cursorRow);
    }
    if (ImGui::MenuItem("Delete row", ShortcutLabel(Command::DeleteRow), false, songLoaded)) {
        DeletePatternRow(state, state.editor.currentPattern, state.editor.cursorRow);
    }
    if (ImGui::MenuItem("Add channel", nullptr, false, songLoaded && CanAddChannel(state))) AddChannel(state);
    if (ImGui::MenuItem("Remove last channel", nullptr, false, songLoaded && CanRemoveLastChannel(state))) {
        RemoveLastChannel(state);
    }
    ImGui::SetItemTooltip("Only the last channel, and only while it is empty in every pattern.");
    ImGui::Separator();
    // Follow mode is toggled even without a song, since only the editor's flag changes.
    ImGui::MenuItem("Follow the song", ShortcutLabel(Command::FollowSong), &state.editor.followPlayback);
    ImGui::SetItemTooltip("While the song plays, the pattern editor shows the pattern and row played.");
    // PatternLoopOn is read into a local, because MenuItem needs a bool to flip. SetPatternLoop
    // then applies the flipped value.
    bool loop = songLoaded && PatternLoopOn(state);
    if (ImGui::MenuItem("Loop the pattern", ShortcutLabel(Command::LoopPattern), &loop, songLoaded)) {
        SetPatternLoop(state, loop);
    }
    ImGui::EndMenu();
}

void DrawWindowMenu(AppState& state, UiState& ui) {
    if (!ImGui::BeginMenu("Window")) return;
    LayoutState& layout = ui.layout;
    // The label "Alt+1" is a literal here rather than a ShortcutLabel lookup.
    if (ImGui::MenuItem("Pattern screen", "Alt+1", layout.screen == screenlayout::Screen::Pattern)) {
        layout.screen = screenlayout::Screen::Pattern;
        FocusRegion(layout, kPatternEditorTitle);
    }
    if (ImGui::MenuItem("Sample screen", ShortcutLabel(Command::SampleScreen),
                        layout.screen == screenlayout::Screen::Sample)) {
        OpenSampleScreen(layout);
    }
    // Before the layout is computed the item shows unchecked, whatever upperFolded holds.
    const bool shown = layout.computed && !layout.current.upperFolded;
    if (ImGui::MenuItem("Upper area", ShortcutLabel(Command::FoldUpperArea), shown)) ToggleUpperArea(layout);
    ImGui::SetItemTooltip("The order list, the instruments and the scopes above the pattern; without room\n"
                          "for them they fold into the top strip by themselves.");
    ImGui::Separator();
    // Each panel entry holds a pointer to a bool member of state.view, so the item shows and flips
    // that panel's visibility.
    for (const PanelEntry& panel : Panels()) ImGui::MenuItem(panel.title, nullptr, &(state.view.*panel.shown));
    ImGui::Separator();
    if (ImGui::MenuItem("Reset layout")) RequestLayoutReset(layout);
    ImGui::SetItemTooltip("The pattern screen, with the upper area where there is room for it.");
    ImGui::EndMenu();
}

void DrawInfoMenu(AppState& state) {
    if (!ImGui::BeginMenu("Info")) return;
    // The About, Effects reference and Keys items only raise view flags. Their windows are drawn
    // elsewhere.
    if (ImGui::MenuItem("About Orvane")) state.view.showAbout = true;
    if (ImGui::MenuItem("Effects reference")) state.view.showEffectsReference = true;
    if (ImGui::MenuItem("Keys")) state.view.showKeys = true;
    ImGui::EndMenu();
}

}  // namespace

bool DrawMenuBar(AppState& state, UiState& ui) {
    // Shortcuts are handled before any menu is drawn, so a shortcut acts in the frame its keys go
    // down, whether or not the menu bar opens.
    HandleShortcuts(state, ui);

    bool exitChosen = false;
    if (ImGui::BeginMainMenuBar()) {
        DrawFileMenu(state, ui, exitChosen);
        DrawEditMenu(state, ui);
        DrawSongMenu(state, ui);
        DrawWindowMenu(state, ui);
        DrawInfoMenu(state);
        // The top strip is drawn inside the main menu bar, after the five menus.
        DrawTopStripInMenuBar(state, ui);
        ImGui::EndMainMenuBar();
    }
    // The questions are drawn outside BeginMainMenuBar, so their modals appear even on a frame
    // when the bar is not drawn. Their guards show at most one of them at a time, the wide one
    // first.
    DrawWidePatternQuestion(state, ui);
    DrawLongPatternQuestion(state, ui);
    return exitChosen;
}
