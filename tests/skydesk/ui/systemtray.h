#pragma once
// A notification area on the test display: the X11 tray manager's selection
// (_NET_SYSTEM_TRAY_S<screen>) owned by a window of its own, announced to the root window with the
// MANAGER message, as a desktop's panel does. While it lives, the display has a tray and icons can
// be added; it embeds nothing. The display is shared: suites that use it take the display lock.

#include <xcb/xcb.h>

#include <string>

namespace skydesktest {

class SystemTray {
public:
    SystemTray();
    ~SystemTray();
    SystemTray(const SystemTray&) = delete;
    SystemTray& operator=(const SystemTray&) = delete;

    // True when this object owns the tray selection.
    bool Owned() const;

private:
    xcb_atom_t Atom(const std::string& name) const;

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t selection_ = 0;
};

}  // namespace skydesktest
