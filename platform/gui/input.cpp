#include "platform/gui/input.h"

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/gui/guiapplication.h"
#include "platform/gui/keys.h"
#include "platform/gui/windowsurface.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace win {

namespace {

std::mutex g_mutex;
HWND g_capture = nullptr;
HWND g_active = nullptr;
std::set<HWND> g_leaveTracking;

}  // namespace

HWND SetCapture(HWND hwnd) {
    auto surface = WindowSurface::Of(hwnd);
    HWND before;
    {
        std::lock_guard lock(g_mutex);
        before = g_capture;
        g_capture = surface ? hwnd : nullptr;
    }
    if (before && before != hwnd) PostMessage(before, WM_CAPTURECHANGED, 0, LPARAM(HandleValue(hwnd)));
    if (surface) {
        detail::RunOnGui([surface] {
            if (surface->Widget() && surface->Widget()->isVisible()) surface->Widget()->grabMouse();
        });
    }
    return before;
}

bool ReleaseCapture() {
    HWND before;
    {
        std::lock_guard lock(g_mutex);
        before = g_capture;
        g_capture = nullptr;
    }
    if (!before) return true;
    if (auto surface = WindowSurface::Of(before)) {
        detail::RunOnGui([surface] {
            if (surface->Widget()) surface->Widget()->releaseMouse();
        });
    }
    PostMessage(before, WM_CAPTURECHANGED, 0, 0);
    return true;
}

HWND GetCapture() {
    std::lock_guard lock(g_mutex);
    return g_capture;
}

HWND GetForegroundWindow() {
    std::lock_guard lock(g_mutex);
    return g_active;
}

HWND GetActiveWindow() {
    return GetForegroundWindow();
}

namespace {

// The toolkit stamps its focus request with the time of the last event this process received. When
// another program has moved the focus since, the display takes that stamp as stale and ignores the
// request, and asking again does not help while no new event arrives. The window that is asked to
// the front is given the focus as of now, as the foreground call promises; a window manager that
// runs still hears the toolkit's own request first.
// A window another one covers whole counts as not exposed to the toolkit, yet it is shown and can
// take the focus, which is what bringing it to the front needs; so only a window that is shown is
// asked for. Should the display refuse (a window it has not mapped yet), its error is taken and
// dropped here rather than reported as the toolkit's own; that costs one round trip to the display.
// (Discarding the answer instead leaves the connection's lock to a jump at the end of the library's
// call, which the thread checker takes for an unlock by this code of a lock it never took.)
void GiveInputFocusNow(QWidget* widget) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !widget->isVisible() || !widget->windowHandle()) return;
    xcb_connection_t* connection = x11->connection();
    const xcb_void_cookie_t request = xcb_set_input_focus_checked(
        connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(widget->winId()), XCB_CURRENT_TIME);
    std::free(xcb_request_check(connection, request));
}

}  // namespace

bool SetForegroundWindow(HWND hwnd) {
    auto surface = WindowSurface::Of(hwnd);
    if (!surface) return false;
    detail::RunOnGui([surface] {
        QWidget* widget = surface->Widget();
        if (!widget) return;
        widget->raise();
        widget->activateWindow();
        GiveInputFocusNow(widget);
    });
    return true;
}

HWND SetFocus(HWND hwnd) {
    HWND before = GetFocus();
    if (hwnd) SetForegroundWindow(hwnd);
    return before;
}

HWND GetFocus() {
    return GetForegroundWindow();
}

bool ScreenToClient(HWND hwnd, POINT* point) {
    RECT r;
    if (!point || !GetWindowRect(hwnd, &r)) return false;
    point->x -= r.left;
    point->y -= r.top;
    return true;
}

bool ClientToScreen(HWND hwnd, POINT* point) {
    RECT r;
    if (!point || !GetWindowRect(hwnd, &r)) return false;
    point->x += r.left;
    point->y += r.top;
    return true;
}

bool TrackMouseEvent(TRACKMOUSEEVENT* track) {
    if (!track || !IsWindow(track->hwndTrack)) return false;
    std::lock_guard lock(g_mutex);
    if (track->dwFlags & TME_CANCEL) {
        g_leaveTracking.erase(track->hwndTrack);
    } else if (track->dwFlags & TME_LEAVE) {
        g_leaveTracking.insert(track->hwndTrack);
    }
    return true;
}

namespace detail {

void NoteActive(HWND hwnd, bool active) {
    bool noneActive = false;
    {
        std::lock_guard lock(g_mutex);
        if (active) {
            g_active = hwnd;
        } else if (g_active == hwnd) {
            g_active = nullptr;
            noneActive = true;
        }
    }
    // Keys held while the process lost the keyboard would never be seen going up.
    if (noneActive) ResetKeyStates();
}

bool TakeLeaveTracking(HWND hwnd) {
    std::lock_guard lock(g_mutex);
    return g_leaveTracking.erase(hwnd) > 0;
}

void ForgetWindow(HWND hwnd) {
    std::lock_guard lock(g_mutex);
    if (g_capture == hwnd) g_capture = nullptr;
    if (g_active == hwnd) g_active = nullptr;
    g_leaveTracking.erase(hwnd);
}

}  // namespace detail

}  // namespace win
