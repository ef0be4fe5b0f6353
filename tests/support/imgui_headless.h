#pragma once
// A Dear ImGui context with no renderer and no window system, for driving the
// real panels in tests and benchmarks: frames are begun and ended as the
// program does, and keys and the mouse go in through the IO event functions.

#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <variant>

#include <imgui.h>
#include <imgui_internal.h>

namespace uitest {

class HeadlessImGui {
public:
    explicit HeadlessImGui(ImVec2 displaySize = ImVec2(1600, 924)) {
        IMGUI_CHECKVERSION();
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = displaySize;
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
        io.MousePos = ImVec2(-1, -1);
    }
    ~HeadlessImGui() { ImGui::DestroyContext(context_); }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    // One whole frame: NewFrame, draw, Render.
    void Frame(const std::function<void()>& draw) {
        ImGui::NewFrame();
        draw();
        ImGui::Render();
    }
    void Frames(int count, const std::function<void()>& draw) {
        for (int i = 0; i < count; ++i) Frame(draw);
    }

    // Everything drawn as text in one frame (labels, plain text, buttons,
    // tooltips), logged through the file at `logPath` because ending a
    // window ends a log to memory.
    std::string TextOfFrame(const std::string& logPath, const std::function<void()>& draw) {
        std::remove(logPath.c_str());
        Frame([&] {
            ImGui::LogToFile(-1, logPath.c_str());
            draw();
            ImGui::LogFinish();
        });
        std::ifstream in(logPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Key press: one frame with the key (and modifiers) down, one with it up.
    void PressKey(ImGuiKey key, ImGuiKeyChord mods, const std::function<void()>& draw) {
        SetMods(mods, true);
        ImGui::GetIO().AddKeyEvent(key, true);
        Frame(draw);
        ImGui::GetIO().AddKeyEvent(key, false);
        SetMods(mods, false);
        Frame(draw);
    }
    void PressKey(ImGuiKey key, const std::function<void()>& draw) { PressKey(key, 0, draw); }

    // Typed text (for focused text fields).
    void TypeText(const char* utf8, const std::function<void()>& draw) {
        ImGui::GetIO().AddInputCharactersUTF8(utf8);
        Frame(draw);
    }

    void MoveMouse(ImVec2 pos, const std::function<void()>& draw) {
        ImGui::GetIO().AddMousePosEvent(pos.x, pos.y);
        Frame(draw);
    }
    // Left click at a screen position: move, press, release (three frames).
    void Click(ImVec2 pos, const std::function<void()>& draw, int button = 0) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(pos.x, pos.y);
        Frame(draw);
        io.AddMouseButtonEvent(button, true);
        Frame(draw);
        io.AddMouseButtonEvent(button, false);
        Frame(draw);
    }
    void Wheel(ImVec2 pos, float lines, const std::function<void()>& draw) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(pos.x, pos.y);
        io.AddMouseWheelEvent(0.0f, lines);
        Frame(draw);
    }

    // Activates a text field (or a slider or drag as a text field, as
    // Ctrl+click does) with all of its text selected, as a click into it does.
    void BeginTextEntry(ImGuiID id, const std::function<void()>& draw) {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        g.NavNextActivateId = id;
        g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
        Frame(draw);
        Frame(draw);
    }
    // Replaces a field's text and confirms it with Enter.
    void TypeInto(ImGuiID id, const char* text, const std::function<void()>& draw) {
        BeginTextEntry(id, draw);
        TypeText(text, draw);
        PressKey(ImGuiKey_Enter, draw);
    }

    // Remotely activates a button, checkbox, selectable or menu item by ID:
    // it reports a press when it is next drawn (one frame later).
    void Activate(ImGuiID id, const std::function<void()>& draw) {
        ImGui::ActivateItemByID(id);
        Frame(draw);
        Frame(draw);
    }

    // The ID of an item of a window, given the ID stack path below the window:
    // strings as passed to PushID/widgets (labels with their "##" parts),
    // ints as passed to PushID(int). 0 when the window does not exist.
    using IdPart = std::variant<const char*, int>;
    static ImGuiID ItemId(const char* windowName, std::initializer_list<IdPart> path) {
        ImGuiWindow* window = ImGui::FindWindowByName(windowName);
        if (window == nullptr) return 0;
        ImGuiID id = window->ID;
        for (const IdPart& part : path) {
            if (const char* const* s = std::get_if<const char*>(&part)) {
                id = ImHashStr(*s, 0, id);
            } else {
                const int n = std::get<int>(part);
                id = ImHashData(&n, sizeof(n), id);
            }
        }
        return id;
    }
    // Name of a child window begun with BeginChild(strId) inside `parentName`.
    static std::string ChildWindowName(const char* parentName, const char* strId) {
        const ImGuiID id = ItemId(parentName, {strId});
        char buf[512];
        ImFormatString(buf, sizeof(buf), "%s/%s_%08X", parentName, strId, id);
        return buf;
    }

    // Screen rectangle of an item found by hovering: scans the window with the
    // mouse until the item with `id` reports hovered. Empty rect when absent.
    ImRect FindItemRect(const char* windowName, ImGuiID id, const std::function<void()>& draw, float step = 4.0f) {
        ImGuiWindow* window = ImGui::FindWindowByName(windowName);
        if (window == nullptr) return ImRect();
        const ImRect area = window->Rect();
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (float y = area.Min.y + 1; y < area.Max.y; y += step) {
            for (float x = area.Min.x + 1; x < area.Max.x; x += step) {
                ImGui::GetIO().AddMousePosEvent(x, y);
                Frame(draw);
                if (g.HoveredIdPreviousFrame == id || g.HoveredId == id) {
                    return g.LastItemData.ID == id ? g.LastItemData.Rect : ImRect(ImVec2(x, y), ImVec2(x + 1, y + 1));
                }
            }
        }
        return ImRect();
    }

    static void SetMods(ImGuiKeyChord mods, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        if (mods & ImGuiMod_Ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, down);
        if (mods & ImGuiMod_Shift) io.AddKeyEvent(ImGuiMod_Shift, down);
        if (mods & ImGuiMod_Alt) io.AddKeyEvent(ImGuiMod_Alt, down);
    }

private:
    ImGuiContext* context_ = nullptr;
};

}  // namespace uitest
