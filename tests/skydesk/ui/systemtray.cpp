/*
 * Claims the X11 system-tray selection for the screen the display connection picks, with an
 * invisible input-only window as its owner, and announces it with a MANAGER client message on that
 * screen's root window. The constructor does all the work: it stops early on a failed connection,
 * leaving window and selection at 0, and Owned then answers false. Owned asks the server who holds
 * the selection now, so it also reports losing it to another client. The destructor destroys the
 * window and disconnects. Atom interns names over the same connection.
 */
#include "tests/skydesk/ui/systemtray.h"

#include <cstdlib>
#include <cstring>

namespace skydesktest {

SystemTray::SystemTray() {
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_)) return;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Steps the root iterator to the screen number xcb_connect chose from the display name; for
    // example, ":0.1" gives 1 and so one step.
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    xcb_screen_t* screen = screens.data;

    window_ = xcb_generate_id(connection_);
    // A 1x1 input-only window at -1,-1 is never drawn; it exists only to own the selection.
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // The selection name carries the screen number: screen 0 gives "_NET_SYSTEM_TRAY_S0".
    selection_ = Atom("_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
    // Takes the selection whoever held it before; nothing checks the result here, and Owned
    // reports it.
    xcb_set_selection_owner(connection_, window_, selection_, XCB_CURRENT_TIME);

    // Clients that wait for a tray learn of it from this message on the root window.
    xcb_client_message_event_t manager;
    std::memset(&manager, 0, sizeof manager);
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = screen->root;
    manager.type = Atom("MANAGER");
    // The MANAGER layout: timestamp, then the selection atom, then the owner window.
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection_;
    manager.data.data32[2] = window_;
    // Sent to the root with the StructureNotify mask, so every client that selected structure
    // events on the root gets it.
    xcb_send_event(connection_, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&manager));
    // Requests sit in xcb's buffer until flushed, so without this neither the window nor the
    // announcement would reach the server.
    xcb_flush(connection_);
}

SystemTray::~SystemTray() {
    if (connection_ == nullptr) return;
    if (window_ != 0) xcb_destroy_window(connection_, window_);
    xcb_flush(connection_);
    xcb_disconnect(connection_);
}

bool SystemTray::Owned() const {
    if (connection_ == nullptr || xcb_connection_has_error(connection_) || window_ == 0) return false;
    // A blocking round trip; the reply is null when the request fails, which counts as not owned.
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
    const bool owned = reply != nullptr && reply->owner == window_;
    std::free(reply);
    return owned;
}

xcb_atom_t SystemTray::Atom(const std::string& name) const {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str()),
        nullptr);
    // A failed intern yields XCB_ATOM_NONE, which the constructor then uses as is.
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

}  // namespace skydesktest
