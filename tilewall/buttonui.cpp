/*
 * Tracks an image button's state from mouse messages. A move sets hover or normal, a press inside
 * sets pressed, and a release inside goes back to hover and raises a click. The state picks which
 * of the images is drawn. With clickNeedsPress_ set, the owner's pressed control decides whether a
 * release clicks.
 */
#include "tilewall/buttonui.h"

#include "platform/gfx/geometry.h"
#include "platform/gui/cursor.h"
#include "platform/win/messages.h"
#include "tilewall/dxuibase.h"

CButtonUI::CButtonUI(CDxuiBase* owner) : CControlUI(owner) {
    for (DxTexture& image : images_) image.SetOwner(owner);
}

CButtonUI::~CButtonUI() {
    for (DxTexture& image : images_) image.Release();
}

void CButtonUI::DrawStateImage() {
    images_[state_].Draw(rect_);
}

int CButtonUI::HandleMessage(win::UINT message, win::WPARAM, win::LPARAM lParam) {
    const win::POINT point{win::GET_X_LPARAM(lParam), win::GET_Y_LPARAM(lParam)};
    const bool inside = win::PtInRect(rect_, point);
    switch (message) {
        case win::WM_MOUSEMOVE:
            // Moves are passed on either way: the window and the other controls follow them too.
            if (inside) {
                win::SetCursor(win::LoadCursor(nullptr, win::IDC_HAND));
                // A pressed button stays pressed while the mouse moves inside it, so the pressed
                // look lasts until release.
                if (state_ != STATE_HOVER && state_ != STATE_PRESSED) state_ = STATE_HOVER;
            } else if (state_ != STATE_NORMAL) {
                state_ = STATE_NORMAL;
            }
            return 1;
        case win::WM_LBUTTONDOWN:
            if (!inside) return 1;
            state_ = STATE_PRESSED;
            return 0;
        case win::WM_LBUTTONUP: {
            if (!inside) return 1;
            state_ = STATE_HOVER;
            // A release with no owner, or whose owner's pressed control is another one, passes on
            // without a click.
            if (clickNeedsPress_ && !(owner_ && owner_->PressedControl() == this)) return 1;
            Raise(EVENT_CLICK);
            return 0;
        }
        default:
            return 1;
    }
}
