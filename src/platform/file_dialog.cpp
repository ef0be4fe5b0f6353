// The in-program file dialog: a Dear ImGui modal that lists one folder
// (folders first, then the files the chosen filter lets through), with a
// file name field that also takes typed or pasted paths.
//
// Keys: Up/Down move the selection, Enter confirms (or enters the selected
// folder), Escape cancels. A file chosen in the list fills the name field;
// typing in the field makes Enter use the typed text again.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <imgui.h>

#include "platform/file_dialog.h"
#include "platform/file_dialog_testing.h"
#include "platform/question_buttons.h"

namespace filedialog {
namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string name;
    bool isFolder = false;
};

constexpr size_t kFieldCapacity = 4096;

struct Dialog {
    bool open = false;
    Request request;
    fs::path folder;
    std::vector<Entry> entries;
    int selected = -1;
    // The user picked a folder in the list after last typing a name: Enter
    // then opens that folder instead of confirming the name.
    bool folderPicked = false;
    int filterIndex = 0;
    char field[kFieldCapacity] = {};
    // Text to put into the name field while it is being edited (the field
    // keeps its own copy while active, so it is replaced from its callback).
    bool replaceField = false;
    bool focusField = false;
    // The field was asked to take the keyboard and has not yet: what is
    // typed meanwhile (right after the key that opened the dialog, a frame
    // before the field is active) is kept for it, not lost.
    bool awaitingField = false;
    bool fieldActive = false;  // at the end of the last frame
    std::string typedEarly;
    // The key that opened the dialog while it is still held: what it types
    // (a chord of a plain letter) is not the field's.
    ImGuiKey openingKey = ImGuiKey_None;
    bool scrollToSelection = false;
    std::string error;
    bool askingToReplace = false;
    fs::path replaceTarget;
    // Enter was down as the dialog opened (a menu item chosen with it): that
    // Enter is not the dialog's answer, so Enter counts once let go.
    bool enterHeld = false;
};

Dialog g_dialog;
std::string g_lastFolder;  // the folder of the last confirmed path, for this run
Responder g_testResponder;

// Confirmed this frame; run after the popup is closed, at the top level.
std::function<void(const std::string&)> g_pendingCallback;
std::string g_pendingPath;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool IsFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

fs::path HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0' && IsFolder(home)) return fs::path(home);
    std::error_code ec;
    fs::path current = fs::current_path(ec);
    if (!ec && IsFolder(current)) return current;
    return fs::path("/");
}

fs::path Normalized(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    fs::path normal = absolute.lexically_normal();
    // "/music/" -> "/music"; the root stays "/".
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

// One pattern of a filter ("*.mod", "*.*", "*"); several may be joined by ';'.
bool MatchesPattern(const std::string& lowerName, const std::string& pattern) {
    const std::string p = Lower(Trim(pattern));
    if (p.empty() || p == "*" || p == "*.*") return true;
    if (p.size() > 1 && p[0] == '*') {
        const std::string suffix = p.substr(1);  // ".mod"
        return lowerName.size() > suffix.size() &&
               lowerName.compare(lowerName.size() - suffix.size(), suffix.size(), suffix) == 0;
    }
    return lowerName == p;
}

bool MatchesFilter(const std::string& name) {
    const Dialog& d = g_dialog;
    if (d.request.filters.empty()) return true;
    const int index = std::clamp(d.filterIndex, 0, static_cast<int>(d.request.filters.size()) - 1);
    const std::string lowerName = Lower(name);
    const std::string& patterns = d.request.filters[static_cast<size_t>(index)].pattern;
    size_t start = 0;
    while (true) {
        const size_t end = patterns.find(';', start);
        if (MatchesPattern(lowerName, patterns.substr(start, end == std::string::npos ? end : end - start)))
            return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

void SetField(const std::string& text) {
    Dialog& d = g_dialog;
    const size_t n = std::min(text.size(), kFieldCapacity - 1);
    std::memcpy(d.field, text.data(), n);
    d.field[n] = '\0';
    d.replaceField = true;
}

int FieldCallback(ImGuiInputTextCallbackData* data) {
    Dialog& d = g_dialog;
    if (d.replaceField) {
        const std::string text = d.field;
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, text.c_str());
        data->SelectAll();
        d.replaceField = false;
    }
    if (!d.typedEarly.empty()) {
        // Typed over the selection, as if the field had had the keyboard.
        if (data->HasSelection()) {
            const int start = std::min(data->SelectionStart, data->SelectionEnd);
            data->DeleteChars(start, std::abs(data->SelectionEnd - data->SelectionStart));
            data->CursorPos = start;
        }
        data->InsertChars(data->CursorPos, d.typedEarly.c_str());
        data->SelectionStart = data->SelectionEnd = data->CursorPos;
        d.typedEarly.clear();
    }
    return 0;
}

// The characters typed this frame, as UTF-8.
void AppendTypedCharacters(std::string& out) {
    for (const ImWchar c : ImGui::GetIO().InputQueueCharacters) {
        const auto code = static_cast<unsigned>(c);
        if (code < 0x20 || code == 0x7F) continue;
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
}

void Refresh() {
    Dialog& d = g_dialog;
    d.entries.clear();
    d.selected = -1;
    d.folderPicked = false;
    std::error_code ec;
    fs::directory_iterator it(d.folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        d.error = "Cannot read the folder \"" + d.folder.string() + "\": " + ec.message();
        return;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;  // hidden entries stay out of the list
        std::error_code typeError;
        const bool isFolder = it->is_directory(typeError);
        if (typeError) continue;
        if (!isFolder && !MatchesFilter(name)) continue;
        d.entries.push_back({name, isFolder});
    }
    std::sort(d.entries.begin(), d.entries.end(), [](const Entry& a, const Entry& b) {
        if (a.isFolder != b.isFolder) return a.isFolder;
        const std::string la = Lower(a.name);
        const std::string lb = Lower(b.name);
        return la != lb ? la < lb : a.name < b.name;
    });
}

bool EnterFolder(const fs::path& path) {
    Dialog& d = g_dialog;
    const fs::path folder = Normalized(path);
    if (!IsFolder(folder)) {
        d.error = "The folder \"" + folder.string() + "\" does not exist.";
        return false;
    }
    d.folder = folder;
    d.error.clear();
    Refresh();
    d.scrollToSelection = true;
    return true;
}

void Finish(const fs::path& path) {
    Dialog& d = g_dialog;
    g_lastFolder = path.parent_path().string();
    g_pendingCallback = std::move(d.request.onChosen);
    g_pendingPath = path.string();
    d.open = false;
    d.askingToReplace = false;
    ImGui::CloseCurrentPopup();
}

// Cancel from inside the dialog's popup.
void Cancel() {
    Close();
    ImGui::CloseCurrentPopup();
}

// Acts on the text of the name field: a folder is entered, a file confirmed.
void ConfirmText(const std::string& rawText) {
    Dialog& d = g_dialog;
    std::string text = Trim(rawText);
    if (text.empty()) {
        d.error = "Type a file name or choose one from the list.";
        return;
    }
    if (text == "~" || text.rfind("~/", 0) == 0) text = HomeFolder().string() + text.substr(1);

    const bool namesFolder = text.back() == '/';
    fs::path path = fs::path(text).is_absolute() ? fs::path(text) : d.folder / text;
    path = Normalized(path);

    if (IsFolder(path)) {
        if (EnterFolder(path)) SetField("");
        return;
    }
    if (namesFolder) {
        d.error = "The folder \"" + path.string() + "\" does not exist.";
        return;
    }
    const fs::path parent = path.parent_path();
    if (!IsFolder(parent)) {
        d.error = "The folder \"" + parent.string() + "\" does not exist.";
        return;
    }

    std::error_code ec;
    if (d.request.mode == Mode::Open) {
        if (!fs::exists(path, ec)) {
            d.error = "The file \"" + path.filename().string() + "\" does not exist.";
            return;
        }
        Finish(path);
        return;
    }

    const std::string extension = path.extension().string();
    if (!d.request.defaultExtension.empty() && (extension.empty() || extension == ".")) {
        std::string name = path.filename().string();
        if (name.back() != '.') name += '.';
        path = parent / (name + d.request.defaultExtension);
    }
    if (IsFolder(path)) {
        d.error = "\"" + path.filename().string() + "\" is a folder.";
        return;
    }
    if (fs::exists(path, ec)) {
        d.askingToReplace = true;
        d.replaceTarget = path;
        d.error.clear();
        return;
    }
    Finish(path);
}

void Confirm() {
    Dialog& d = g_dialog;
    const bool hasSelection = d.selected >= 0 && d.selected < static_cast<int>(d.entries.size());
    if (hasSelection && d.folderPicked && d.entries[static_cast<size_t>(d.selected)].isFolder) {
        EnterFolder(d.folder / d.entries[static_cast<size_t>(d.selected)].name);
        return;
    }
    ConfirmText(d.field);
}

void Select(int index) {
    Dialog& d = g_dialog;
    if (d.entries.empty()) return;
    d.selected = std::clamp(index, 0, static_cast<int>(d.entries.size()) - 1);
    const Entry& entry = d.entries[static_cast<size_t>(d.selected)];
    d.folderPicked = entry.isFolder;
    if (!entry.isFolder) SetField(entry.name);
    d.scrollToSelection = true;
    d.error.clear();
}

void GoUp() {
    Dialog& d = g_dialog;
    const fs::path parent = d.folder.parent_path();
    if (parent.empty() || parent == d.folder) return;
    const std::string from = d.folder.filename().string();
    if (!EnterFolder(parent)) return;
    // Keep the folder we came from selected, so Enter goes back into it.
    for (size_t i = 0; i < d.entries.size(); ++i) {
        if (d.entries[i].isFolder && d.entries[i].name == from) {
            d.selected = static_cast<int>(i);
            d.folderPicked = false;
            break;
        }
    }
}

// A key held down other than a modifier, or none.
ImGuiKey KeyHeld() {
    for (int k = ImGuiKey_NamedKey_BEGIN; k < ImGuiKey_NamedKey_END; ++k) {
        const auto key = static_cast<ImGuiKey>(k);
        const bool modifier = (key >= ImGuiKey_LeftCtrl && key <= ImGuiKey_RightSuper) ||
                              (key >= ImGuiKey_ReservedForModCtrl && key <= ImGuiKey_ReservedForModSuper);
        if (!modifier && ImGui::IsKeyDown(key)) return key;
    }
    return ImGuiKey_None;
}

bool AnyEnterDown() { return ImGui::IsKeyDown(ImGuiKey_Enter) || ImGui::IsKeyDown(ImGuiKey_KeypadEnter); }

// Enter pressed this frame, unless it is still the one that opened the
// dialog.
bool AnyEnterPressed() {
    Dialog& d = g_dialog;
    if (d.enterHeld) {
        d.enterHeld = AnyEnterDown();
        return false;
    }
    return ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false);
}

void DrawReplaceQuestion() {
    Dialog& d = g_dialog;
    ImGui::TextWrapped("\"%s\" already exists. Replace it?", d.replaceTarget.filename().string().c_str());
    ImGui::Spacing();
    const float width = ImGui::GetFontSize() * 7.0f;
    using Role = QuestionButtons::Role;
    QuestionButtons answers;
    const bool replace = answers.Button("Replace", ImVec2(width, 0), Role::Default);
    ImGui::SameLine();
    const bool back = answers.Button("Don't replace", ImVec2(width * 1.4f, 0), Role::Cancel);
    if (replace) {
        Finish(d.replaceTarget);
    } else if (back) {
        d.askingToReplace = false;
        d.focusField = true;
    }
}

void DrawBrowser() {
    Dialog& d = g_dialog;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float lineHeight = ImGui::GetFrameHeightWithSpacing();

    if (ImGui::Button("Up")) GoUp();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("The folder above this one");
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(d.folder.string().c_str());

    const float footer = lineHeight * 3.0f + ImGui::GetTextLineHeightWithSpacing() + style.ItemSpacing.y * 2.0f;
    int clicked = -1;
    bool doubleClicked = false;
    if (ImGui::BeginChild("##entries", ImVec2(0, -footer), ImGuiChildFlags_Border)) {
        const ImVec4 folderColour(0.95f, 0.80f, 0.45f, 1.0f);
        // Only the visible rows are drawn, so large folders stay cheap.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(d.entries.size()));
        if (d.scrollToSelection && d.selected >= 0) clipper.IncludeItemByIndex(d.selected);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const Entry& entry = d.entries[static_cast<size_t>(i)];
                ImGui::PushID(i);
                if (entry.isFolder) ImGui::PushStyleColor(ImGuiCol_Text, folderColour);
                const std::string label = entry.isFolder ? entry.name + "/" : entry.name;
                if (ImGui::Selectable(label.c_str(), d.selected == i, ImGuiSelectableFlags_AllowDoubleClick)) {
                    clicked = i;
                    doubleClicked = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
                }
                if (entry.isFolder) ImGui::PopStyleColor();
                if (d.scrollToSelection && d.selected == i) ImGui::SetScrollHereY(0.5f);
                ImGui::PopID();
            }
        }
        if (d.scrollToSelection && d.selected < 0) ImGui::SetScrollY(0.0f);
        d.scrollToSelection = false;
    }
    ImGui::EndChild();
    if (clicked >= 0) {
        // Acted on after the list is drawn: entering a folder replaces it.
        const Entry entry = d.entries[static_cast<size_t>(clicked)];
        Select(clicked);
        if (doubleClicked) {
            if (entry.isFolder) {
                EnterFolder(d.folder / entry.name);
            } else {
                ConfirmText(entry.name);
            }
        }
        // Keep typing possible after a click; a picked file's name is then
        // selected in the field.
        d.focusField = true;
    }
    if (!d.open) return;

    const float labelWidth = ImGui::CalcTextSize("File name").x + style.ItemSpacing.x;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("File name");
    ImGui::SameLine(labelWidth + style.WindowPadding.x);
    ImGui::SetNextItemWidth(-1.0f);
    if (d.focusField) {
        ImGui::SetKeyboardFocusHere();
        d.focusField = false;
        d.awaitingField = true;
    }
    // Until the field has the keyboard, and while what was kept is not in
    // it yet, this frame's characters join what is kept, which goes in
    // first (a field taking the keyboard this frame takes no characters).
    if (d.openingKey != ImGuiKey_None && !ImGui::IsKeyDown(d.openingKey)) d.openingKey = ImGuiKey_None;
    if ((d.awaitingField && !d.fieldActive) || !d.typedEarly.empty()) {
        if (d.openingKey == ImGuiKey_None) AppendTypedCharacters(d.typedEarly);
        ImGui::GetIO().InputQueueCharacters.resize(0);
    }
    if (ImGui::InputText("##name", d.field, kFieldCapacity, ImGuiInputTextFlags_CallbackAlways, FieldCallback)) {
        d.folderPicked = false;  // typed: Enter uses the text again
        d.error.clear();
    }
    d.fieldActive = ImGui::IsItemActive();
    if (d.fieldActive) {
        d.awaitingField = false;
    } else {
        d.replaceField = false;  // the buffer already holds the text
    }

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Show");
    ImGui::SameLine(labelWidth + style.WindowPadding.x);
    ImGui::SetNextItemWidth(-1.0f);
    if (!d.request.filters.empty()) {
        const int count = static_cast<int>(d.request.filters.size());
        d.filterIndex = std::clamp(d.filterIndex, 0, count - 1);
        if (ImGui::BeginCombo("##filter", d.request.filters[static_cast<size_t>(d.filterIndex)].label.c_str())) {
            for (int i = 0; i < count; ++i) {
                if (ImGui::Selectable(d.request.filters[static_cast<size_t>(i)].label.c_str(), i == d.filterIndex) &&
                    i != d.filterIndex) {
                    d.filterIndex = i;
                    d.error.clear();
                    Refresh();
                }
            }
            ImGui::EndCombo();
        }
    }

    if (d.error.empty()) {
        ImGui::TextUnformatted("");
    } else {
        ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.40f, 1.0f), "%s", d.error.c_str());
    }

    const float buttonWidth = ImGui::GetFontSize() * 6.0f;
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - buttonWidth * 2.0f - style.ItemSpacing.x);
    const bool confirmClicked = ImGui::Button(d.request.mode == Mode::Open ? "Open" : "Save", ImVec2(buttonWidth, 0));
    ImGui::SameLine();
    const bool cancelClicked = ImGui::Button("Cancel", ImVec2(buttonWidth, 0));

    // The combo's own popup takes the keys while it is open.
    const bool keysForUs = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    if (cancelClicked || (keysForUs && ImGui::IsKeyPressed(ImGuiKey_Escape, false))) {
        Cancel();
        return;
    }
    if (keysForUs && !d.entries.empty()) {
        if (ImGui::IsKeyPressed(ImGuiKey_DownArrow)) Select(d.selected < 0 ? 0 : d.selected + 1);
        if (ImGui::IsKeyPressed(ImGuiKey_UpArrow)) Select(d.selected < 0 ? 0 : d.selected - 1);
    }
    const bool enter = AnyEnterPressed();
    if (confirmClicked || (keysForUs && enter)) {
        Confirm();
        // Still here (a folder was entered, or a message is shown): the name
        // field takes the keyboard again.
        if (d.open && !d.askingToReplace) d.focusField = true;
    }
}

}  // namespace

void Show(Request request) {
    if (g_testResponder) {
        const std::string answer = g_testResponder(request);
        if (!answer.empty() && request.onChosen) request.onChosen(answer);
        return;
    }
    Dialog& d = g_dialog;
    d.request = std::move(request);
    d.open = true;
    d.filterIndex = 0;
    d.askingToReplace = false;
    d.error.clear();
    d.enterHeld = ImGui::GetCurrentContext() != nullptr && AnyEnterDown();
    d.typedEarly.clear();
    d.fieldActive = false;
    d.openingKey = ImGui::GetCurrentContext() != nullptr ? KeyHeld() : ImGuiKey_None;
    SetField(d.request.suggestedName);
    d.focusField = true;

    fs::path folder;
    if (!d.request.folder.empty() && IsFolder(d.request.folder)) {
        folder = d.request.folder;
    } else if (!g_lastFolder.empty() && IsFolder(g_lastFolder)) {
        folder = g_lastFolder;
    } else {
        folder = HomeFolder();
    }
    d.folder = Normalized(folder);
    Refresh();
    d.scrollToSelection = true;
}

bool IsOpen() { return g_dialog.open; }

void Close() {
    Dialog& d = g_dialog;
    d.open = false;
    d.askingToReplace = false;
    d.request = Request{};
}

void Draw() {
    Dialog& d = g_dialog;
    if (d.open) {
        const std::string name = d.request.title + kDialogWindowId;
        if (!ImGui::IsPopupOpen(name.c_str())) ImGui::OpenPopup(name.c_str());

        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        const float font = ImGui::GetFontSize();
        const ImVec2 size(std::min(font * 48.0f, viewport->WorkSize.x - 20.0f),
                          std::min(font * 30.0f, viewport->WorkSize.y - 20.0f));
        ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(size, ImGuiCond_Appearing);
        bool keepOpen = true;
        if (ImGui::BeginPopupModal(name.c_str(), &keepOpen, ImGuiWindowFlags_NoSavedSettings)) {
            if (!keepOpen) {
                Cancel();
            } else if (d.askingToReplace) {
                DrawReplaceQuestion();
            } else {
                DrawBrowser();
            }
            ImGui::EndPopup();
        } else if (!keepOpen) {
            d.open = false;
            d.request = Request{};
        }
    }
    if (g_pendingCallback) {
        // Run outside the popup, so whatever the callback opens is opened at
        // the top level.
        auto callback = std::move(g_pendingCallback);
        g_pendingCallback = nullptr;
        const std::string path = std::move(g_pendingPath);
        g_pendingPath.clear();
        callback(path);
    }
}

void SetTestResponder(Responder responder) { g_testResponder = std::move(responder); }

DialogView ViewForTesting() {
    const Dialog& d = g_dialog;
    DialogView view;
    view.open = d.open;
    view.title = d.request.title;
    view.folder = d.folder.string();
    for (const Entry& e : d.entries) view.listed.push_back(e.isFolder ? e.name + "/" : e.name);
    view.selected = d.selected;
    view.fileName = d.field;
    view.filterIndex = d.filterIndex;
    view.error = d.error;
    view.askingToReplace = d.askingToReplace;
    return view;
}

}  // namespace filedialog
