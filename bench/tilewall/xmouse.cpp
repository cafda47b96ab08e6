/*
 * Fakes pointer moves and left-button presses through XTest on one display connection, flushing
 * each request so it leaves at once; calls do nothing without a display.
 */
#include "xmouse.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

XMouse::XMouse() : display_(XOpenDisplay(nullptr)) {}

XMouse::~XMouse() {
    if (display_) XCloseDisplay(display_);
}

void XMouse::MoveTo(int x, int y) {
    if (!display_) return;
    // Screen -1 moves the pointer on whichever screen it is on now.
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XFlush(display_);
}

void XMouse::LeftButton(bool down) {
    if (!display_) return;
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XFlush(display_);
}
