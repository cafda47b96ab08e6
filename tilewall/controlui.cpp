/*
 * Draws a control as background, state image and centred text, and passes every message on by
 * default. A click reaches the window only through the handler given to SetEventHandler.
 */
#include "tilewall/controlui.h"

#include "platform/gfx/textlayout.h"
#include "tilewall/dxfontmanage.h"
#include "tilewall/dxuibase.h"

CControlUI::CControlUI(CDxuiBase* owner) : background_(owner), owner_(owner) {
    if (owner_) owner_->AddControl(this);
}

CControlUI::~CControlUI() {
    // The qualified call runs the base Detach, so the control leaves the owner's list before its
    // members are destroyed.
    CControlUI::Detach();
}

void CControlUI::Detach() {
    if (owner_) owner_->RemoveControl(this);
    owner_ = nullptr;
    background_.Release();
}

void CControlUI::SetEventHandler(ControlEventHandler handler) {
    handler_ = std::move(handler);
}

void CControlUI::Draw() {
    if (!visible_) return;
    DrawBackground();
    DrawStateImage();
    DrawText();
}

void CControlUI::DrawBackground() {
    background_.Draw(rect_);
}

void CControlUI::DrawText() {
    if (text_.empty()) return;
    const DxFont* font = CDxFontManage::Instance().Find(fontId_);
    // The text is skipped when the font id is unknown or its font was never created, for example
    // when it was registered without a device.
    if (!font || !font->owner || !font->font) return;
    win::RECT rect = rect_;
    font->font->DrawTextW(nullptr, text_, -1, &rect,
                          platform::DT_CENTER | platform::DT_VCENTER | platform::DT_NOCLIP,
                          TextColorOf(textColor_));
}

int CControlUI::HandleMessage(win::UINT, win::WPARAM, win::LPARAM) {
    return 1;
}

void CControlUI::Raise(EventType event) {
    if (handler_) handler_(event, this);
}
