#pragma once
// An in-program modal file dialog drawn with Dear ImGui. It spans frames: the
// request is shown with Show(), drawn by Draw() every frame, and the callback
// runs in the frame the user confirms (never on cancel).

#include <functional>
#include <string>
#include <vector>

namespace filedialog {

enum class Mode { Open, Save };

struct Filter {
    std::string label;    // "MOD files (*.mod)"
    std::string pattern;  // "*.mod", or "*.*" for all files
};

struct Request {
    Mode mode = Mode::Open;
    std::string title;             // "Load module"
    std::vector<Filter> filters;   // the first one is chosen at start
    std::string defaultExtension;  // "mod", added when the typed name has none; empty for none
    std::string folder;            // start folder; empty = the last folder used, else the home folder
    std::string suggestedName;     // file name field's initial text
    std::function<void(const std::string& absoluteUtf8Path)> onChosen;
};

// Opens the dialog (replacing a request still open, which counts as cancelled).
void Show(Request request);
bool IsOpen();
// Withdraws a request still open, as if cancelled (its callback never runs).
// Call outside the dialog, for example before opening another modal.
void Close();
// Draws the dialog if open; call once per frame after the panels.
void Draw();

// Tests: when set, Show() does not open anything but asks the responder at
// once; a non-empty answer is passed to onChosen, an empty one cancels.
using Responder = std::function<std::string(const Request&)>;
void SetTestResponder(Responder responder);

}  // namespace filedialog
