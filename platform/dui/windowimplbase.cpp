/*
 * Base behaviour of skinned windows: a registry of compiled-in skin archives, a creation step that
 * builds the skin and attaches it to the paint manager, frame handling for a borderless window,
 * and the message dispatch that ties these together. HandleMessage routes a few messages to the
 * On* handlers. A message whose handler leaves bHandled false goes on to HandleCustomMessage, then
 * to the paint manager, then to the default procedure. OnCreate registers the window as
 * pre-message filter and notifier, and OnFinalMessage removes both again and detaches the manager
 * from the window.
 */
#include "platform/dui/windowimplbase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/base/debugoutput.h"
#include "platform/dui/dialogbuilder.h"
#include "platform/dui/uiparse.h"
#include "platform/gfx/region.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/paint.h"
#include "platform/win/borderhit.h"

namespace dui {

using namespace std::string_view_literals;

namespace {

// A function-local static creates the map on first use, whatever order static initialisers run in.
// AddResourceZip fills it and OnCreate reads it. A std::span only points at the bytes, so they
// must outlive every window built from them.
std::map<int, std::span<const unsigned char>>& ResourceZips() {
    static std::map<int, std::span<const unsigned char>> zips;
    return zips;
}

}  // namespace

// Returns true only for the four types that have a handler, so a caller can tell whether anything
// took the notification.
bool CNotifyPump::NotifyPump(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK)
        OnClick(msg);
    else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED)
        OnSelectChanged(msg);
    else if (msg.sType == DUI_MSGTYPE_ITEMSELECT)
        OnItemSelect(msg);
    else if (msg.sType == DUI_MSGTYPE_TIMER)
        OnTimer(msg);
    else
        return false;
    return true;
}

WindowImplBase::WindowImplBase() = default;

WindowImplBase::~WindowImplBase() = default;

void WindowImplBase::AddResourceZip(int id, std::span<const unsigned char> bytes) {
    // A second registration under the same id replaces the first.
    ResourceZips()[id] = bytes;
}

void WindowImplBase::OnFinalMessage(HWND) {
    // Undoes what OnCreate registered, so the manager stops calling back into this object once its
    // window is gone.
    m_pm.RemovePreMessageFilter(this);
    m_pm.RemoveNotifier(this);
    // The window is gone: the manager no longer speaks to it.
    m_pm.RemoveAllTimers();
    m_pm.Init(HWND{});
}

void WindowImplBase::Notify(TNotifyUI& msg) {
    // The result of NotifyPump is dropped, so a notification type without a handler is simply
    // ignored here.
    NotifyPump(msg);
}

void WindowImplBase::OnClick(TNotifyUI& msg) {
    // The match is on the control's skin name. Any name other than these four has no effect.
    const std::wstring& name = msg.pSender->GetName();
    if (name == L"closebtn"sv) {
        // Close only posts WM_CLOSE, so the close is handled later from the message queue, not
        // inside this notification.
        Close();
    } else if (name == L"minbtn"sv) {
        SendMessage(win::WM_SYSCOMMAND, win::SC_MINIMIZE, 0);
    } else if (name == L"maxbtn"sv) {
        SendMessage(win::WM_SYSCOMMAND, win::SC_MAXIMIZE, 0);
    } else if (name == L"restorebtn"sv) {
        SendMessage(win::WM_SYSCOMMAND, win::SC_RESTORE, 0);
    }
}

// OnCreate passes this window to the builder as its callback. This base version makes no control
// for any class name.
CControlUI* WindowImplBase::CreateControl(const wchar_t*) {
    return nullptr;
}

// As the pre-message filter registered in OnCreate, this version lets every message through.
LRESULT WindowImplBase::MessageHandler(unsigned, WPARAM, LPARAM, bool& bHandled) {
    bHandled = false;
    return 0;
}

// Leaving bHandled false sends each message on to the paint manager and then to the default
// procedure.
LRESULT WindowImplBase::HandleCustomMessage(unsigned, WPARAM, LPARAM, bool& bHandled) {
    bHandled = false;
    return 0;
}

LRESULT WindowImplBase::OnCreate(unsigned, WPARAM, LPARAM, bool& bHandled) {
    // bHandled stays true, so WM_CREATE never reaches the paint manager or the default procedure,
    // and returning 0 lets the creation go on.
    bHandled = true;
    m_pm.Init(m_hWnd);
    m_pm.AddPreMessageFilter(this);
    // The archive must be registered with AddResourceZip before the window is created. An id with
    // no archive leaves the resource source as it was.
    if (GetResourceType() == UILIB_ZIPRESOURCE) {
        auto it = ResourceZips().find(GetResourceID());
        if (it != ResourceZips().end()) CPaintManagerUI::SetResourceZip(it->second);
    }
    std::wstring folder = GetSkinFolder();
    // An empty folder keeps whatever resource path was already set.
    if (!folder.empty()) CPaintManagerUI::SetResourcePath(folder);
    std::wstring file = GetSkinFile();
    CDialogBuilder builder;
    CControlUI* root = builder.Create(file, nullptr, this, &m_pm);
    if (root == nullptr) {
        // Without its skin the window is nothing: say which file and end the program. It ends
        // from inside the window's creation, with the application, this window and the
        // process's other threads still at work: exit() would destroy the static objects they
        // use under them (the application itself when a static owns it), so the end runs only
        // the handlers registered for a quick exit, after the texts still held are written.
        win::MessageBox(HWND{}, L"加载资源文件失败：" + file + L"\n" + builder.GetLastErrorMessage(), L"错误",
                        win::MB_OK | win::MB_ICONERROR);
        platform::FlushDebugOutput();
        std::fflush(nullptr);
        std::quick_exit(1);
    }
    m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
    SIZE init = m_pm.GetInitSize();
    // The skin's size is applied only when both sides are positive; for example, 0x400 keeps the
    // size the window was created with.
    if (init.cx > 0 && init.cy > 0) ResizeClient(init.cx, init.cy);
    // InitWindow runs last, after the tree is attached and the size applied, so it can look
    // controls up.
    InitWindow();
    return 0;
}

LRESULT WindowImplBase::OnClose(unsigned, WPARAM, LPARAM, bool& bHandled) {
    bHandled = false;
    return 0;
}

LRESULT WindowImplBase::OnDestroy(unsigned, WPARAM, LPARAM, bool& bHandled) {
    bHandled = false;
    return 0;
}

LRESULT WindowImplBase::OnSize(unsigned, WPARAM wParam, LPARAM lParam, bool& bHandled) {
    // bHandled stays false, so the paint manager and the default procedure still see every
    // WM_SIZE.
    bHandled = false;
    // Any size type other than maximised clears the flag that HitTest reads, minimised included.
    m_bMaximized = wParam == win::SIZE_MAXIMIZED;
    // The skin's minimum size: a smaller window is brought back to it.
    SIZE minimum = m_pm.GetMinInfo();
    int width = win::GET_X_LPARAM(lParam), height = win::GET_Y_LPARAM(lParam);
    // For example, a 300x500 client with a 400x300 minimum is resized to 400x500. A minimised
    // window is skipped.
    if (wParam != win::SIZE_MINIMIZED && (width < minimum.cx || height < minimum.cy)) {
        ResizeClient(std::max(width, minimum.cx), std::max(height, minimum.cy));
    }
    SIZE corner = m_pm.GetRoundCorner();
    // Round corners are cut by a window region. A maximised window has its region removed, so its
    // corners are square.
    if ((corner.cx != 0 || corner.cy != 0) && wParam != win::SIZE_MINIMIZED) {
        int cx = win::GET_X_LPARAM(lParam), cy = win::GET_Y_LPARAM(lParam);
        if (m_bMaximized) {
            win::SetWindowRgn(m_hWnd, nullptr, true);
        } else {
            platform::Region region =
                platform::Region::RoundRect(RECT{0, 0, cx + 1, cy + 1}, corner.cx, corner.cy);
            win::SetWindowRgn(m_hWnd, &region, true);
        }
    }
    return 0;
}

LRESULT WindowImplBase::HitTest(POINT pt) {
    win::RECT client;
    win::GetClientRect(m_hWnd, &client);
    // A maximised window is not resized by its edges, so the size box is skipped.
    if (!m_bMaximized) {
        RECT box = m_pm.GetSizeBox();
        // The box gives the width of each edge band; for example, box.left 4 makes x 0 to 3 the
        // left edge. A point inside two bands passes both flags to BorderHit.
        bool left = pt.x < client.left + box.left, right = pt.x >= client.right - box.right;
        bool top = pt.y < client.top + box.top, bottom = pt.y >= client.bottom - box.bottom;
        if (LRESULT hit = win::BorderHit(left, right, top, bottom); hit != win::HTNOWHERE) return hit;
    }
    // The caption's left and right are insets from the client's sides, while its top and bottom
    // are plain y values.
    RECT caption = m_pm.GetCaptionRect();
    if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right && pt.y >= caption.top &&
        pt.y < caption.bottom) {
        // Controls that take clicks keep them; the rest of the band moves the window.
        CControlUI* control = m_pm.FindControl(pt);
        if (control == nullptr) return win::HTCAPTION;
        // A control in the band that answers any of these interfaces keeps the click. Anything
        // else, such as a plain layout, drags the window.
        for (const wchar_t* kind : {L"Button", L"Option", L"Edit", L"Text", L"Progress", L"List"}) {
            if (control->GetInterface(kind) != nullptr) return win::HTCLIENT;
        }
        return win::HTCAPTION;
    }
    return win::HTCLIENT;
}

LRESULT WindowImplBase::OnLButtonDown(unsigned, WPARAM, LPARAM lParam, bool& bHandled) {
    bHandled = false;
    // HitTest works in client coordinates, which is what WM_LBUTTONDOWN's lParam carries.
    POINT pt{win::GET_X_LPARAM(lParam), win::GET_Y_LPARAM(lParam)};
    LRESULT hit = HitTest(pt);
    if (hit == win::HTCAPTION) {
        bHandled = true;
        // Starting the system move loop from the button press lets the borderless window be
        // dragged. Setting bHandled keeps the press from reaching any control.
        SendMessage(win::WM_SYSCOMMAND, win::SC_MOVE | static_cast<WPARAM>(win::HTCAPTION), 0);
    } else if (WPARAM edge = win::SizeEdge(hit); edge != 0) {
        bHandled = true;
        SendMessage(win::WM_SYSCOMMAND, win::SC_SIZE | edge, 0);
    }
    return 0;
}

LRESULT WindowImplBase::OnMouseMove(unsigned, WPARAM, LPARAM, bool& bHandled) {
    bHandled = false;
    return 0;
}

LRESULT WindowImplBase::OnSysCommand(unsigned, WPARAM wParam, LPARAM, bool& bHandled) {
    bHandled = false;
    // The low four bits of a system command are used by the system, so they are masked off before
    // comparing; for example, 0xF032 becomes 0xF030.
    WPARAM cmd = wParam & 0xFFF0;
    if (cmd == win::SC_MAXIMIZE) m_bMaximized = true;
    if (cmd == win::SC_RESTORE) m_bMaximized = false;
    // SC_CLOSE goes through Close, which posts WM_CLOSE with IDOK, so a ShowModal loop returns
    // IDOK for a system close.
    if (cmd == win::SC_CLOSE) {
        bHandled = true;
        Close();
    }
    return 0;
}

LRESULT WindowImplBase::HandleMessage(unsigned uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT lRes = 0;
    // bHandled starts true, so a handler that leaves it alone counts as handling the message. The
    // default branch sets it false.
    bool bHandled = true;
    switch (uMsg) {
        case win::WM_CREATE:
            lRes = OnCreate(uMsg, wParam, lParam, bHandled);
            break;
        case win::WM_CLOSE:
            lRes = OnClose(uMsg, wParam, lParam, bHandled);
            break;
        case win::WM_DESTROY:
            lRes = OnDestroy(uMsg, wParam, lParam, bHandled);
            break;
        case win::WM_SIZE:
            lRes = OnSize(uMsg, wParam, lParam, bHandled);
            break;
        case win::WM_LBUTTONDOWN:
            lRes = OnLButtonDown(uMsg, wParam, lParam, bHandled);
            break;
        case win::WM_MOUSEMOVE:
            lRes = OnMouseMove(uMsg, wParam, lParam, bHandled);
            break;
        case win::WM_SYSCOMMAND:
            lRes = OnSysCommand(uMsg, wParam, lParam, bHandled);
            break;
        default:
            bHandled = false;
            break;
    }
    // An unhandled message falls through each stage in turn, and the first stage that claims it
    // gives the result.
    if (bHandled) return lRes;
    lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    if (bHandled) return lRes;
    // The paint manager reports through its bool and writes its result into lRes.
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace dui
