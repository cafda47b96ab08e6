#pragma once
// A skinned window without a display: a paint manager fed the same window messages a real window
// feeds it, a recorder of every notification, and helpers to press, move and type.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dui/control.h"
#include "platform/dui/dialogbuilder.h"
#include "platform/dui/paintmanager.h"
#include "platform/dui/uiparse.h"
#include "platform/win/messages.h"

namespace duitest {

using namespace dui;

// One notification as it arrived: "type name", with the sender's selected state where it has one.
struct Seen {
    std::wstring type;
    std::wstring name;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool operator==(const Seen&) const = default;
};

class Recorder : public INotifyUI {
public:
    void Notify(TNotifyUI& msg) override {
        seen.push_back({msg.sType, msg.pSender ? msg.pSender->GetName() : L"", msg.wParam, msg.lParam});
        if (onNotify) onNotify(msg);
    }
    // "type:name" lines, the easiest to compare.
    std::vector<std::wstring> Lines() const {
        std::vector<std::wstring> out;
        for (const Seen& s : seen) out.push_back(s.type + L":" + s.name);
        return out;
    }
    void Clear() { seen.clear(); }

    std::vector<Seen> seen;
    std::function<void(TNotifyUI&)> onNotify;
};

class Window {
public:
    // Builds the skin (file or XML text), attaches it and lays it out at the given client size.
    Window(std::wstring_view xml, int width, int height, IDialogBuilderCallback* callback = nullptr) {
        CDialogBuilder builder;
        root = builder.Create(xml, nullptr, callback, &pm);
        error = builder.GetLastErrorMessage();
        if (root == nullptr) return;
        pm.AttachDialog(root);
        pm.AddNotifier(&rec);
        Resize(width, height);
        windowInit = rec.Lines();
        rec.Clear();
    }

    void Resize(int width, int height) {
        Send(win::WM_SIZE, 0, win::MAKELPARAM(static_cast<unsigned>(width), static_cast<unsigned>(height)));
        pm.UpdateLayout();
    }

    LRESULT Send(unsigned msg, WPARAM wParam, LPARAM lParam) {
        LRESULT lRes = 0;
        pm.MessageHandler(msg, wParam, lParam, lRes);
        return lRes;
    }

    static LPARAM At(int x, int y) {
        return win::MAKELPARAM(static_cast<unsigned>(x), static_cast<unsigned>(y));
    }
    // A real window paints (and so lays out) between the user's moves; so do these.
    void Move(int x, int y) {
        pm.UpdateLayout();
        Send(win::WM_MOUSEMOVE, 0, At(x, y));
    }
    void Down(int x, int y) {
        pm.UpdateLayout();
        Send(win::WM_LBUTTONDOWN, 0x1, At(x, y));
    }
    void Up(int x, int y) { Send(win::WM_LBUTTONUP, 0, At(x, y)); }
    void Click(int x, int y) {
        Move(x, y);
        Down(x, y);
        Up(x, y);
    }
    void ClickOn(std::wstring_view name) {
        RECT rc = Find(name)->GetPos();
        Click((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    }
    void RightClick(int x, int y) {
        Move(x, y);
        Send(win::WM_RBUTTONDOWN, 0x2, At(x, y));
        Send(win::WM_RBUTTONUP, 0, At(x, y));
    }

    CControlUI* Find(std::wstring_view name) const {
        CControlUI* c = pm.FindControl(name);
        EXPECT_NE(c, nullptr) << "no control named " << ::testing::PrintToString(std::wstring(name));
        return c;
    }
    template <class T>
    T* As(std::wstring_view name) const {
        return dynamic_cast<T*>(Find(name));
    }
    RECT Pos(std::wstring_view name) {
        pm.UpdateLayout();
        CControlUI* c = Find(name);
        return c ? c->GetPos() : RECT{-1, -1, -1, -1};
    }

    CPaintManagerUI pm;
    Recorder rec;
    CControlUI* root = nullptr;
    std::wstring error;
    // What the first layout raised ("windowinit").
    std::vector<std::wstring> windowInit;
};

inline std::string Str(const RECT& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "}";
}

// The folder of the fixture skins, for tests that read skins from the file system.
std::wstring SkinFolder();

}  // namespace duitest
