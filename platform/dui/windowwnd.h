#pragma once
// CWindowWnd: a C++ object behind one window of the message layer. Its window procedure finds the
// object from the window's user data and calls HandleMessage; after the last message
// (WM_NCDESTROY) it calls OnFinalMessage, where an object that owns itself may delete itself.

#include <string>

#include "platform/dui/uitypes.h"
#include "platform/dui/uiwindow.h"

namespace dui {

inline constexpr unsigned IDOK = 1;
inline constexpr unsigned IDCANCEL = 2;

class CWindowWnd {
public:
    CWindowWnd();
    virtual ~CWindowWnd();
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;

    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    HWND Create(HWND hwndParent, const std::wstring& name, DWORD dwStyle, DWORD dwExStyle,
                int x = win::CW_USEDEFAULT, int y = win::CW_USEDEFAULT, int cx = win::CW_USEDEFAULT,
                int cy = win::CW_USEDEFAULT);
    HWND Create(HWND hwndParent, const std::wstring& name, DWORD dwStyle, DWORD dwExStyle, const RECT& rc);

    void ShowWindow(bool bShow = true, bool bTakeFocus = true);
    // Shows the window and runs a message loop until the window is gone. Returns the code that
    // closed it (Close's wParam), or 0 when WM_QUIT ended the loop (the quit is posted again so the
    // outer loop ends too).
    unsigned ShowModal();
    // Asks the window to close: WM_CLOSE is posted with the code in wParam.
    void Close(unsigned nRet = IDOK);
    // Centres the window over its owner, or on the work area when it has none.
    void CenterWindow();
    void ResizeClient(int cx = -1, int cy = -1);

    LRESULT SendMessage(unsigned uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    bool PostMessage(unsigned uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

protected:
    virtual std::wstring GetWindowClassName() const = 0;
    virtual LRESULT HandleMessage(unsigned uMsg, WPARAM wParam, LPARAM lParam);
    virtual void OnFinalMessage(HWND hWnd);

    static LRESULT WndProc(HWND hWnd, unsigned uMsg, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd{};
};

}  // namespace dui
