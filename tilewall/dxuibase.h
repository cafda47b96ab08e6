#pragma once
// The toolkit window with its controls and its paced loop. Each pass of the loop takes at most
// one message (a run of pointer moves counts as one, the newest); a frame (input poll, OnFrame, render) is
// due once per period (1000 / frames per second ms) by the platform clock. Between frames the loop waits for
// the next message or the frame's deadline, whichever comes first: input is handled when it arrives, and
// messages sent from other threads are served at once, while drawing keeps its pace. A frame takes
// a while to draw (every tile's picture scaled and copied): input that comes meanwhile is read from
// the display and handled between two controls' draws, in the queue's order, so that a click never
// waits for a whole frame. Other messages wait for the loop.

#include <cstdint>
#include <list>

#include "tilewall/controlui.h"
#include "tilewall/directbase.h"
#include "tilewall/dxinput.h"

class CDxuiBase : public CDirectBase, public CDxInput {
public:
    CDxuiBase();
    ~CDxuiBase() override;

    void Run() override;
    win::LRESULT HandleMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;
    void OnCreate() override;
    void OnDestroy() override;
    void OnActivateApp(win::WPARAM wParam, win::LPARAM lParam) override;
    void DrawControls() override;

    virtual void OnControlEvent(EventType, CControlUI*) {}
    virtual void OnFrame() {}
    // 0: the message is handled; 1: go on with the controls and the message map.
    virtual int PreHandleMessage(win::UINT, win::WPARAM, win::LPARAM) { return 1; }

    // Binds the control's events to OnControlEvent and appends it to the list.
    void AddControl(CControlUI* control);
    // Removes every entry of the control.
    void RemoveControl(CControlUI* control);
    const std::list<CControlUI*>& Controls() const { return controls_; }
    // The control that took the left press now held, or null: the window has one press at a
    // time, so no control can stay armed by a press whose release it never saw.
    const CControlUI* PressedControl() const { return pressed_; }

    void SetFramesPerSecond(int fps) { fps_ = fps; }
    int FramesPerSecond() const { return fps_; }

private:
    // Whether a control of a copy of the list taken when `removals` controls had been removed is
    // still in the list.
    bool Listed(const CControlUI* control, uint64_t removals) const;
    // Replaces a taken pointer move by the newest of the moves queued right behind it.
    static void TakeNewestMove(win::MSG* msg);
    // Reads the display's input, then handles every pointer and key message queued, ahead of the
    // posts queued before them.
    void HandleQueuedInput();
    win::LRESULT Dispatch(win::UINT message, win::WPARAM wParam, win::LPARAM lParam);

    int fps_ = 30;
    std::list<CControlUI*> controls_;
    CControlUI* pressed_ = nullptr;
    uint64_t removals_ = 0;  // of controls from the list, ever
    int64_t lastFrame_ = INT64_MIN / 2;
};
