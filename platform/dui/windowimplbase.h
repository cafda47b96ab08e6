#pragma once
// WindowImplBase: the base of every skinned window. At WM_CREATE it builds the skin file
// (GetSkinFolder + GetSkinFile) from the skin resources, attaches it to its paint manager, and
// calls InitWindow. A skin that cannot be built shows an error box naming it and ends the
// program with code 1. It handles the borderless window's caption band (drag to move) and size
// box (drag to resize), applies round corners, and answers the caption buttons "closebtn",
// "minbtn", "maxbtn" and "restorebtn" in its own Notify, which a window's Notify falls back to.
//
// Message order (HandleMessage): the base's own handling (WM_CREATE, WM_CLOSE -> OnClose,
// WM_DESTROY, WM_SIZE, caption and size box), then HandleCustomMessage, then the paint manager,
// then the default handling.

#include <map>
#include <span>
#include <string>

#include "platform/dui/paintmanager.h"
#include "platform/dui/uievents.h"
#include "platform/dui/windowwnd.h"

namespace dui {

enum UILIB_RESOURCETYPE {
    UILIB_FILE = 1,         // the skin folder or the archive set with SetResourceZip
    UILIB_ZIPRESOURCE = 3,  // a compiled-in archive registered under GetResourceID
};

class CNotifyPump {
public:
    virtual ~CNotifyPump() = default;
    // Handlers by notification type, for windows that prefer them to one Notify.
    virtual void OnClick(TNotifyUI&) {}
    virtual void OnSelectChanged(TNotifyUI&) {}
    virtual void OnItemSelect(TNotifyUI&) {}
    virtual void OnTimer(TNotifyUI&) {}
    bool NotifyPump(TNotifyUI& msg);
};

class WindowImplBase : public CWindowWnd,
                       public CNotifyPump,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback {
public:
    WindowImplBase();
    ~WindowImplBase() override;

    virtual void InitWindow() {}
    void OnFinalMessage(HWND hWnd) override;
    // Caption buttons, then the pump's handlers.
    void Notify(TNotifyUI& msg) override;
    CControlUI* CreateControl(const wchar_t* pstrClass) override;
    CPaintManagerUI& GetPaintManager() { return m_pm; }

    // Archives that GetResourceType() == UILIB_ZIPRESOURCE names by GetResourceID().
    static void AddResourceZip(int id, std::span<const unsigned char> bytes);

protected:
    virtual std::wstring GetSkinFolder() = 0;
    virtual std::wstring GetSkinFile() = 0;
    virtual UILIB_RESOURCETYPE GetResourceType() const { return UILIB_FILE; }
    virtual int GetResourceID() const { return 0; }

    LRESULT HandleMessage(unsigned uMsg, WPARAM wParam, LPARAM lParam) override;
    virtual LRESULT HandleCustomMessage(unsigned uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    LRESULT MessageHandler(unsigned uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

    virtual LRESULT OnCreate(unsigned uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    virtual LRESULT OnClose(unsigned uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    virtual LRESULT OnDestroy(unsigned uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    virtual LRESULT OnSize(unsigned uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    virtual LRESULT OnLButtonDown(unsigned uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    virtual LRESULT OnMouseMove(unsigned uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    virtual LRESULT OnSysCommand(unsigned uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    virtual void OnClick(TNotifyUI& msg) override;

    // Which part of the frame a client point is on: HTCAPTION, one of the size-box edges, or
    // HTCLIENT.
    LRESULT HitTest(POINT pt);

    CPaintManagerUI m_pm;
    bool m_bMaximized = false;
};

}  // namespace dui
