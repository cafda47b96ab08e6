/*
 * Builds the push button on the label control. Mouse and keyboard events set the hot, pushed and
 * captured bits in m_uButtonState and repaint. A completed click or a Space/Return press goes
 * through Activate, which has the paint manager send a click notification. Painting reads the same
 * bits to choose background colour, text colour and state image, where a zero colour or an empty
 * image means not set.
 */
#include "platform/dui/button.h"

#include "platform/dui/paintmanager.h"
#include "platform/dui/renderengine.h"
#include "platform/dui/uiparse.h"

namespace dui {

using namespace std::string_view_literals;

namespace {
constexpr wchar_t kVkReturn = 0x0D;
constexpr wchar_t kVkSpace = 0x20;
}  // namespace

CButtonUI::CButtonUI() {
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
    m_cursor = Cursor::Hand;
}

std::wstring CButtonUI::GetClass() const {
    return L"ButtonUI";
}

void* CButtonUI::GetInterface(std::wstring_view name) {
    if (name == L"Button"sv) return this;
    return CLabelUI::GetInterface(name);
}

unsigned CButtonUI::GetControlFlags() const {
    // A tab stop only while the keyboard is enabled; the cursor flag is always set.
    return (IsKeyboardEnabled() ? unsigned{UIFLAG_TABSTOP} : 0u) | UIFLAG_SETCURSOR;
}

bool CButtonUI::Activate() {
    // A click is announced only when the label's own Activate succeeds.
    if (!CLabelUI::Activate()) return false;
    if (m_pManager != nullptr) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
    return true;
}

void CButtonUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
    // Disabling clears every state bit, so a button captured mid-press does not activate on
    // release and no longer paints hot.
    if (!IsEnabled()) m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI& event) {
    // With the mouse disabled, mouse events strictly between the range markers go to the parent
    // instead.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent != nullptr) m_pParent->DoEvent(event);
        return;
    }
    switch (event.Type) {
        case UIEVENT_SETFOCUS:
        case UIEVENT_KILLFOCUS:
            CLabelUI::DoEvent(event);
            // Repaints because focus can change the text colour and the state image.
            Invalidate();
            return;
        case UIEVENT_KEYDOWN:
            // Space or Return activates and is consumed; other keys fall through to the label.
            if (IsKeyboardEnabled() && (event.chKey == kVkSpace || event.chKey == kVkReturn)) {
                Activate();
                return;
            }
            break;
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            if (PtInRect(m_rcItem, event.ptMouse) && IsEnabled()) {
                // Captured marks a press in progress for the move and release cases; the event is
                // not passed on to the label.
                m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
                Invalidate();
            }
            return;
        case UIEVENT_MOUSEMOVE:
            if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
                // While captured, pushed follows the pointer: dragging out unpushes, and coming
                // back re-pushes.
                if (PtInRect(m_rcItem, event.ptMouse))
                    m_uButtonState |= UISTATE_PUSHED;
                else
                    m_uButtonState &= ~UISTATE_PUSHED;
                Invalidate();
            }
            return;
        case UIEVENT_BUTTONUP:
            if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
                // Taken before the bits are cleared; releasing outside ends the press with no
                // click.
                bool inside = PtInRect(m_rcItem, event.ptMouse);
                m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
                Invalidate();
                if (inside) Activate();
            }
            return;
        case UIEVENT_RBUTTONDOWN:
            // A right press only notifies; it changes no state.
            if (IsEnabled() && m_pManager != nullptr) m_pManager->SendNotify(this, DUI_MSGTYPE_RCLICK);
            return;
        case UIEVENT_MOUSEENTER:
            if (IsEnabled()) {
                m_uButtonState |= UISTATE_HOT;
                Invalidate();
            }
            break;  // the parent (a list row) follows the mouse too
        case UIEVENT_MOUSELEAVE:
            // Repaints only if the button was hot.
            if ((m_uButtonState & UISTATE_HOT) != 0) {
                m_uButtonState &= ~UISTATE_HOT;
                Invalidate();
            }
            break;
        default:
            break;
    }
    CLabelUI::DoEvent(event);
}

void CButtonUI::SetImage(std::wstring& slot, std::wstring_view image, CControlUI* owner) {
    // An unchanged name skips the repaint.
    if (slot == image) return;
    slot = image;
    owner->Invalidate();
}

void CButtonUI::SetNormalImage(std::wstring_view image) {
    SetImage(m_sNormalImage, image, this);
}
void CButtonUI::SetHotImage(std::wstring_view image) {
    SetImage(m_sHotImage, image, this);
}
void CButtonUI::SetPushedImage(std::wstring_view image) {
    SetImage(m_sPushedImage, image, this);
}
void CButtonUI::SetFocusedImage(std::wstring_view image) {
    SetImage(m_sFocusedImage, image, this);
}
void CButtonUI::SetDisabledImage(std::wstring_view image) {
    SetImage(m_sDisabledImage, image, this);
}
void CButtonUI::SetForeImage(std::wstring_view image) {
    SetImage(m_sForeImage, image, this);
}
void CButtonUI::SetHotForeImage(std::wstring_view image) {
    SetImage(m_sHotForeImage, image, this);
}

void CButtonUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
    // Colour attributes go through ParseColor; unknown names reach the label.
    if (name == L"normalimage"sv)
        SetNormalImage(value);
    else if (name == L"hotimage"sv)
        SetHotImage(value);
    else if (name == L"pushedimage"sv)
        SetPushedImage(value);
    else if (name == L"focusedimage"sv)
        SetFocusedImage(value);
    else if (name == L"disabledimage"sv)
        SetDisabledImage(value);
    else if (name == L"foreimage"sv)
        SetForeImage(value);
    else if (name == L"hotforeimage"sv)
        SetHotForeImage(value);
    else if (name == L"hottextcolor"sv)
        SetHotTextColor(ParseColor(value));
    else if (name == L"pushedtextcolor"sv)
        SetPushedTextColor(ParseColor(value));
    else if (name == L"focusedtextcolor"sv)
        SetFocusedTextColor(ParseColor(value));
    else if (name == L"hotbkcolor"sv)
        SetHotBkColor(ParseColor(value));
    else
        CLabelUI::SetAttribute(name, value);
}

void CButtonUI::PaintBkColor(CCanvas& canvas) {
    // A hot background colour of 0 counts as unset and falls back to the label's background.
    if ((m_uButtonState & UISTATE_HOT) != 0 && m_dwHotBkColor != 0) {
        CRenderEngine::DrawColor(canvas, m_rcItem, m_dwHotBkColor);
        return;
    }
    CLabelUI::PaintBkColor(canvas);
}

void CButtonUI::PaintText(CCanvas& canvas) {
    if (!IsEnabled()) {
        CLabelUI::PaintText(canvas);
        return;
    }
    DWORD color = m_dwTextColor;
    // The order is pushed, hot, focused, and a state whose colour is 0 passes to the next. A
    // pushed, hot button with no pushed colour but a hot colour set uses the hot colour.
    if ((m_uButtonState & UISTATE_PUSHED) != 0 && m_dwPushedTextColor != 0)
        color = m_dwPushedTextColor;
    else if ((m_uButtonState & UISTATE_HOT) != 0 && m_dwHotTextColor != 0)
        color = m_dwHotTextColor;
    else if (IsFocused() && m_dwFocusedTextColor != 0)
        color = m_dwFocusedTextColor;
    DrawLabelText(canvas, ResolveTextColor(color));
}

void CButtonUI::PaintStatusImage(CCanvas& canvas) {
    const std::wstring* image = &m_sNormalImage;
    // The order is disabled, pushed, hot, focused, but an empty image for the chosen state falls
    // back to the normal image, not to the next state. A pushed button with no pushed image draws
    // the normal one even while hot.
    if (!IsEnabled()) {
        if (!m_sDisabledImage.empty()) image = &m_sDisabledImage;
    } else if ((m_uButtonState & UISTATE_PUSHED) != 0) {
        if (!m_sPushedImage.empty()) image = &m_sPushedImage;
    } else if ((m_uButtonState & UISTATE_HOT) != 0) {
        if (!m_sHotImage.empty()) image = &m_sHotImage;
    } else if (IsFocused()) {
        if (!m_sFocusedImage.empty()) image = &m_sFocusedImage;
    }
    if (!image->empty()) DrawImage(canvas, *image, m_rcItem);
    // The fore image is drawn over the state image, and the hot fore image replaces it while hot.
    const std::wstring& fore =
        (m_uButtonState & UISTATE_HOT) != 0 && !m_sHotForeImage.empty() ? m_sHotForeImage : m_sForeImage;
    if (!fore.empty()) DrawImage(canvas, fore, m_rcItem);
}

}  // namespace dui
