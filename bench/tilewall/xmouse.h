#pragma once
// The mouse as the X server sees it: pointer moves and button presses sent with XTest over a
// connection of its own, so they reach a window exactly as a user's hand does. Kept apart from the
// window code because the X headers define names (Status, Bool...) that the toolkit headers use.

struct _XDisplay;

class XMouse {
public:
    XMouse();  // the display named by DISPLAY
    ~XMouse();
    XMouse(const XMouse&) = delete;
    XMouse& operator=(const XMouse&) = delete;

    bool IsOpen() const { return display_ != nullptr; }
    // Screen pixels; each returns once the request has gone to the server.
    void MoveTo(int x, int y);
    void LeftButton(bool down);

private:
    _XDisplay* display_ = nullptr;
};
