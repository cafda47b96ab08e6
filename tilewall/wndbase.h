#pragma once
// The window of the toolkit: a window procedure that hands every message to the object behind
// the window, and a virtual message map for the subclasses (create, destroy, paint, mouse, keys,
// sizing). A borderless window can be dragged by its caption rectangle, resized by a border of
// its own and limited to a size range.

#include <string>

#include "platform/gui/cursor.h"
#include "platform/win/types.h"

// WM_SIZING edges.
inline constexpr win::WPARAM WMSZ_LEFT = 1;
inline constexpr win::WPARAM WMSZ_RIGHT = 2;
inline constexpr win::WPARAM WMSZ_TOP = 3;
inline constexpr win::WPARAM WMSZ_TOPLEFT = 4;
inline constexpr win::WPARAM WMSZ_TOPRIGHT = 5;
inline constexpr win::WPARAM WMSZ_BOTTOM = 6;
inline constexpr win::WPARAM WMSZ_BOTTOMLEFT = 7;
inline constexpr win::WPARAM WMSZ_BOTTOMRIGHT = 8;

class CWndBase {
public:
    CWndBase();
    virtual ~CWndBase();
    CWndBase(const CWndBase&) = delete;
    CWndBase& operator=(const CWndBase&) = delete;

    // Takes and dispatches messages until WM_QUIT.
    virtual void Run();
    virtual void Render() {}
    virtual std::wstring GetWindowClassName() const { return L"Dxuilib"; }
    virtual win::LRESULT HandleMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    virtual void OnCreate() {}
    virtual void OnDestroy() {}
    virtual void OnCreated(win::WPARAM, win::LPARAM) {}
    virtual void OnPaint();
    virtual void OnLButtonDown(win::WPARAM wParam, win::LPARAM lParam);
    virtual void OnLButtonUp(win::WPARAM, win::LPARAM) {}
    virtual void OnMouseMove(win::WPARAM, win::LPARAM) {}
    virtual void OnDestroyed() {}
    virtual void OnDropFiles(win::WPARAM, win::LPARAM) {}
    virtual void OnActivateApp(win::WPARAM, win::LPARAM) {}
    virtual void OnKeyDown(win::WPARAM, win::LPARAM) {}
    virtual void OnKeyUp(win::WPARAM, win::LPARAM) {}
    virtual void OnChar(win::WPARAM, win::LPARAM) {}
    virtual void OnSize(win::WPARAM wParam, win::LPARAM lParam);
    virtual void OnSizing(win::WPARAM wParam, win::LPARAM lParam);
    virtual win::LRESULT StartResize(win::WPARAM hitTest, win::LPARAM lParam);
    virtual win::LRESULT HitTestBorder(win::LPARAM lParam);
    virtual win::LRESULT SetResizeCursor(win::WPARAM hitTest);

    // The procedure of every toolkit window.
    static win::LRESULT StaticWndProc(win::HWND hwnd, win::UINT message, win::WPARAM wParam,
                                      win::LPARAM lParam);

    win::HWND GetHWND() const { return hwnd_; }

protected:
    // Registers the class named by GetWindowClassName and creates the window with this object
    // behind it. Null when either fails.
    win::HWND CreateToolkitWindow(const std::wstring& title, win::DWORD style, int x, int y, int width,
                                  int height);

    win::HWND hwnd_ = nullptr;
    void* instance_ = nullptr;
    int exStyle_ = 0;
    bool layered_ = false;
    win::HCURSOR cursor_ = nullptr;
    int maxWidth_ = 0;
    int maxHeight_ = 0;
    int minWidth_ = 0;
    int minHeight_ = 0;
    int cornerWidth_ = 0;
    int cornerHeight_ = 0;
    win::RECT caption_;
    int borderWidth_ = 0;
};
