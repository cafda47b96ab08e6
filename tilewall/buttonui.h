#pragma once
// The image button: a look per state (normal, hover, pressed) over the background, and a click
// when the left button is released on it, wherever the press began. A release elsewhere gives no
// click. A button whose click cannot be undone (closing the window) can ask for the press to have
// begun on it too; a release without that press then passes on. Which control a press began on
// is the window's to know (it sees every press and release, a button only those offered to it).

#include "tilewall/controlui.h"

class CButtonUI : public CControlUI {
public:
    enum State { STATE_NORMAL = 0, STATE_HOVER = 1, STATE_PRESSED = 2 };
    static constexpr int kStateImages = 5;  // 3 and 4 are never entered

    explicit CButtonUI(CDxuiBase* owner);
    ~CButtonUI() override;

    void DrawStateImage() override;
    int HandleMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

    void SetClickNeedsPress(bool on) { clickNeedsPress_ = on; }
    int GetState() const { return state_; }
    DxTexture& StateImage(int state) { return images_[state]; }

private:
    int state_ = STATE_NORMAL;
    bool clickNeedsPress_ = false;
    DxTexture images_[kStateImages];
};
