/*
 * Starts song exports and shows how they go. StartSongExport hands the song, the mixer
 * preferences, the options and the path to the ExportJob, and refuses while another job is active.
 * DrawExportProgress runs each frame: while the job runs it draws a centred window with the file
 * name, a progress bar and Cancel. Once the job has finished, it takes the result once and reports
 * it, as a notice on success or on the status line for a cancel or an error.
 */
#include "ui/dialogs/export_progress.h"

#include <imgui.h>

#include "ui/layout/sizes.h"
#include "ui/widgets/dialog_keys.h"

void StartSongExport(AppState& state, ExportJob& job, const std::string& path,
                     const wavsample::ExportOptions& options) {
    // An empty path or no song returns silently, with no message.
    if (path.empty() || !state.doc.song) return;
    if (job.Active()) {
        state.statusMessage = "Export error: an export is running already.";
        return;
    }
    job.Start(*state.doc.song, state.prefs.mixer, options, path);
}

void DrawExportProgress(AppState& state, ExportJob& job) {
    if (!job.Active()) return;
    if (job.Finished()) {
        // With no result to take there is nothing to report this frame.
        const std::optional<ExportJob::Result> result = job.TakeResult();
        if (!result) return;
        if (result->ok) {
            ShowNotice(state, "Exported " + result->path);
        } else if (result->cancelled) {
            state.statusMessage = "Export cancelled: nothing was written.";
        } else {
            state.statusMessage = "Export error: " + result->error;
        }
        return;
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Centred only when the window appears, so the user can still move it.
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f, viewport->WorkPos.y + viewport->WorkSize.y * 0.5f),
        ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    constexpr ImGuiWindowFlags kFlags =
        ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    // No close box is given, so Cancel is the only way to stop the export from this window; End
    // follows whatever Begin returns.
    if (ImGui::Begin(kExportProgressTitle, nullptr, kFlags)) {
        ImGui::TextUnformatted(FileNameOfPath(job.Path()).c_str());
        ImGui::ProgressBar(job.Fraction(), ImVec2(Em(18.0f), 0.0f));
        DialogKeys keys;
        // Cancel only asks the job to stop; its cancelled result is reported on a later frame
        // through the Finished branch.
        if (keys.CancelButton("Cancel", ImVec2(ButtonWidth("Cancel"), 0.0f))) job.Cancel();
        ImGui::SetItemTooltip("Stops the export; the file that was there stays as it was.");
    }
    ImGui::End();
}
