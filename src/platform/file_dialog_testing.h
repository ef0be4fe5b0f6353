#pragma once
// A read-only view of the open file dialog, for tests that drive it through
// real key presses and clicks and then check what it shows.

#include <string>
#include <vector>

namespace filedialog {

struct DialogView {
    bool open = false;
    std::string title;
    std::string folder;               // absolute folder being listed
    std::vector<std::string> listed;  // as listed: folders (with a trailing '/') first, then files
    int selected = -1;                // index into `listed`, -1 for none
    std::string fileName;             // the file name field
    int filterIndex = 0;
    std::string error;             // the message shown in the dialog, empty for none
    bool askingToReplace = false;  // the overwrite question is up
};

DialogView ViewForTesting();

// The dialog's window name, for looking its items up in tests.
constexpr const char* kDialogWindowId = "###OrvaneFileDialog";

}  // namespace filedialog
