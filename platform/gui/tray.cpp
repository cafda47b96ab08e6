/*
 * Implements Shell_NotifyIcon with QSystemTrayIcon. Two maps keyed by (window, icon id) share one
 * mutex. g_callbacks keeps each icon's callback message even when no tray exists, so a test's
 * ClickTray still reaches the program. g_icons holds only the icons that were accepted, and their
 * Qt objects are made later on the GUI thread. Each call updates the maps on the calling thread,
 * records itself for the hooks, and then queues the Qt work. Clicks, real or injected, post the
 * callback message to the owning window through Notify, and ShutdownGuiParts deletes every Qt icon
 * and empties both maps.
 */
#include "platform/gui/tray.h"

#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <atomic>
#include <map>
#include <mutex>

#include "platform/gui/guiapplication.h"
#include "platform/gui/testhooks.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"

namespace win {

namespace {

struct Icon {
    UINT callback = 0;
    // Null until the queued GUI work first shows the icon. That work, and ShutdownGuiParts, create
    // and delete it.
    QSystemTrayIcon* qt = nullptr;  // GUI thread
};

std::mutex g_mutex;
std::map<std::pair<HWND, UINT>, Icon> g_icons;
// Callback messages of every icon asked for, shown or not: what a test's click on the tray hears.
std::map<std::pair<HWND, UINT>, UINT> g_callbacks;

bool TrayAvailable() {
    bool available = false;
    // Asked on the GUI thread while the caller waits for the answer.
    detail::RunOnGuiAndWait([&] { available = QSystemTrayIcon::isSystemTrayAvailable(); });
    return available;
}

void Notify(HWND hwnd, UINT id, UINT mouseMessage) {
    UINT callback = 0;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_callbacks.find({hwnd, id});
        // An icon that was never added, or has been deleted, gets no message.
        if (it == g_callbacks.end()) return;
        callback = it->second;
    }
    // Posted, not sent: wParam is the icon id and lParam the mouse message, for example
    // WM_LBUTTONUP for a plain click. A callback of 0 posts nothing.
    if (callback) PostMessage(hwnd, callback, id, LPARAM(mouseMessage));
}

}  // namespace

bool Shell_NotifyIcon(DWORD message, const NOTIFYICONDATA* data) {
    if (!data) return false;
    // The record is built first, so rejected calls are recorded too, with accepted left false.
    hooks::TrayCall call{message,           data->uID,         data->szTip, data->szInfo,
                         data->szInfoTitle, data->dwInfoFlags, false};
    const auto key = std::make_pair(data->hWnd, data->uID);
    bool ok = false;
    {
        std::lock_guard lock(g_mutex);
        // NIM_ADD stores the callback even when the tray or a duplicate key rejects the icon.
        // NIM_MODIFY stores it only when NIF_MESSAGE is set.
        if (message == NIM_ADD || (message == NIM_MODIFY && (data->uFlags & NIF_MESSAGE))) {
            g_callbacks[key] = data->uCallbackMessage;
        } else if (message == NIM_DELETE) {
            g_callbacks.erase(key);
        }
    }
    if (message == NIM_ADD) {
        // Accepted only with a GUI application and a tray. A second NIM_ADD for the same key
        // fails, because emplace keeps the existing entry.
        if (GuiApplication::Exists() && TrayAvailable()) {
            std::lock_guard lock(g_mutex);
            ok = g_icons.emplace(key, Icon{data->uCallbackMessage, nullptr}).second;
        }
    } else if (message == NIM_MODIFY || message == NIM_DELETE) {
        std::lock_guard lock(g_mutex);
        auto it = g_icons.find(key);
        // NIM_MODIFY and NIM_DELETE need an accepted icon. After NIM_DELETE the entry stays in
        // g_icons until the queued GUI work erases it.
        ok = it != g_icons.end();
        if (ok && message == NIM_MODIFY && (data->uFlags & NIF_MESSAGE))
            it->second.callback = data->uCallbackMessage;
    }
    call.accepted = ok;
    hooks::detail::RecordTray(call);
    if (!ok) return false;

    // Every field is copied by value, so the queued work does not read the caller's struct after
    // this call returns.
    const HWND hwnd = data->hWnd;
    const UINT id = data->uID;
    const UINT flags = data->uFlags;
    const QImage icon = data->hIcon.Image();
    const QString tip = QString::fromStdWString(data->szTip);
    const QString info = QString::fromStdWString(data->szInfo);
    const QString infoTitle = QString::fromStdWString(data->szInfoTitle);
    const DWORD infoFlags = data->dwInfoFlags;
    const int timeout = int(data->uTimeout);
    detail::RunOnGui([=] {
        // The icon is looked up again, because a later call or ShutdownGuiParts may have removed
        // it before this work runs.
        std::lock_guard lock(g_mutex);
        auto it = g_icons.find({hwnd, id});
        if (message == NIM_DELETE) {
            if (it != g_icons.end()) {
                // The Qt icon may still be null if it was never shown; deleting null does nothing.
                delete it->second.qt;
                g_icons.erase(it);
            }
            return;
        }
        if (it == g_icons.end()) return;
        QSystemTrayIcon*& qt = it->second.qt;
        if (!qt) {
            qt = new QSystemTrayIcon;
            // Each activation reason maps to a mouse message. Notify reads g_callbacks at click
            // time, so a later NIF_MESSAGE change applies to clicks on an icon made earlier.
            QObject::connect(qt, &QSystemTrayIcon::activated,
                             [hwnd, id](QSystemTrayIcon::ActivationReason r) {
                                 switch (r) {
                                     case QSystemTrayIcon::Trigger:
                                         Notify(hwnd, id, WM_LBUTTONUP);
                                         break;
                                     case QSystemTrayIcon::DoubleClick:
                                         Notify(hwnd, id, WM_LBUTTONDBLCLK);
                                         break;
                                     case QSystemTrayIcon::Context:
                                         Notify(hwnd, id, WM_RBUTTONUP);
                                         break;
                                     case QSystemTrayIcon::MiddleClick:
                                         Notify(hwnd, id, WM_MBUTTONUP);
                                         break;
                                     default:
                                         break;
                                 }
                             });
        }
        // A null image, or a call without NIF_ICON, keeps the icon already set.
        if ((flags & NIF_ICON) && !icon.isNull()) qt->setIcon(QIcon(QPixmap::fromImage(icon)));
        if (flags & NIF_TIP) qt->setToolTip(tip);
        // Shown on every accepted add and modify.
        qt->show();
        if ((flags & NIF_INFO) && !info.isEmpty()) {
            // NIIF_WARNING, NIIF_ERROR and NIIF_INFO pick Qt's icons; any other flag value shows
            // the balloon without one.
            QSystemTrayIcon::MessageIcon mi = infoFlags == NIIF_WARNING ? QSystemTrayIcon::Warning
                                              : infoFlags == NIIF_ERROR ? QSystemTrayIcon::Critical
                                              : infoFlags == NIIF_INFO  ? QSystemTrayIcon::Information
                                                                        : QSystemTrayIcon::NoIcon;
            // A timeout of 0 or less becomes 10000 milliseconds.
            qt->showMessage(infoTitle, info, mi, timeout > 0 ? timeout : 10000);
        }
    });
    return true;
}

namespace hooks {

void ClickTray(HWND hwnd, UINT id, UINT mouseMessage) {
    // A test click goes the same way as a real one, through the stored callback message.
    Notify(hwnd, id, mouseMessage);
}

}  // namespace hooks

namespace detail {

void ShutdownGuiParts() {
    // After this, modify and delete calls fail and clicks post nothing, until icons are added
    // again.
    std::lock_guard lock(g_mutex);
    for (auto& [key, icon] : g_icons) {
        delete icon.qt;
        icon.qt = nullptr;
    }
    g_icons.clear();
    g_callbacks.clear();
}

}  // namespace detail

}  // namespace win
