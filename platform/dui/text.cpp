/*
 * Extends the label with HTML links that can be hovered and clicked. m_links holds one hit area
 * per link. SetText and SetPos only mark the list stale. UpdateLinks rebuilds it lazily by a
 * measuring pass of DrawHtmlText with no canvas, and PaintText refills it as it draws. DoEvent
 * asks LinkAt for the link under the mouse to pick the cursor, repaint on hover changes and raise
 * the link notification on button up.
 */
#include "platform/dui/text.h"

#include "platform/dui/paintmanager.h"

namespace dui {

using namespace std::string_view_literals;

CTextUI::CTextUI() {
    // Word breaking is on by default, so long text wraps inside the control.
    m_uTextStyle = DT_WORDBREAK;
}

std::wstring CTextUI::GetClass() const {
    return L"TextUI";
}

void* CTextUI::GetInterface(std::wstring_view name) {
    if (name == L"Text"sv) return this;
    return CLabelUI::GetInterface(name);
}

void CTextUI::SetText(std::wstring_view text) {
    // Equal text returns before anything else, so the link list and the hovered link stay as they
    // are.
    if (m_sText == text) return;
    CLabelUI::SetText(text);
    m_bLinksStale = true;
    // Old link indices need not match the new text's links, so the hover starts over.
    m_nHoverLink = -1;
}

void CTextUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CLabelUI::SetPos(rc, bNeedInvalidate);
    // Link hit areas are placed within the control's rectangle, so a move or resize must
    // re-measure them.
    m_bLinksStale = true;
}

void CTextUI::UpdateLinks() {
    // Without a manager the list stays stale and is rebuilt once one is attached.
    if (!m_bLinksStale || m_pManager == nullptr) return;
    m_links.clear();
    if (m_bShowHtml) {
        RECT rc = m_rcItem;
        rc.left += m_rcTextPadding.left;
        rc.top += m_rcTextPadding.top;
        rc.right -= m_rcTextPadding.right;
        rc.bottom -= m_rcTextPadding.bottom;
        // A null canvas makes this a measuring pass that only fills m_links. Without showhtml the
        // list stays empty, so LinkAt always answers -1.
        CRenderEngine::DrawHtmlText(nullptr, *m_pManager, rc, m_sText, 0, m_iFont, m_uTextStyle, &m_links);
    }
    m_bLinksStale = false;
}

const std::wstring* CTextUI::GetLinkContent(int iIndex) {
    UpdateLinks();
    // Indices outside 0 to count-1 give null instead of reading past the vector.
    if (iIndex < 0 || iIndex >= static_cast<int>(m_links.size())) return nullptr;
    return &m_links[static_cast<size_t>(iIndex)].sContent;
}

int CTextUI::GetLinkCount() {
    UpdateLinks();
    return static_cast<int>(m_links.size());
}

int CTextUI::LinkAt(POINT pt) {
    UpdateLinks();
    for (size_t i = 0; i < m_links.size(); ++i) {
        if (m_links[i].Contains(pt)) return static_cast<int>(i);
    }
    return -1;
}

void CTextUI::DoEvent(TEventUI& event) {
    // The check is strictly between the begin and end markers. With the mouse disabled, mouse
    // events skip all link handling.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        CLabelUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
        case UIEVENT_SETCURSOR:
            // Over a link the cursor is a hand; elsewhere it is the control's own cursor.
            if (m_pManager != nullptr)
                m_pManager->SetCursorShape(LinkAt(event.ptMouse) >= 0 ? Cursor::Hand : m_cursor);
            return;
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            // A press on a link is consumed and only repaints; the notification waits for button
            // up, so a press that ends elsewhere raises nothing.
            if (IsEnabled() && LinkAt(event.ptMouse) >= 0) {
                Invalidate();
                return;
            }
            break;
        case UIEVENT_BUTTONUP:
            if (IsEnabled()) {
                int link = LinkAt(event.ptMouse);
                // wParam carries the link's index, for example 2 for the third link, which
                // GetLinkContent(2) resolves.
                if (link >= 0) {
                    if (m_pManager != nullptr)
                        m_pManager->SendNotify(this, DUI_MSGTYPE_LINK, static_cast<WPARAM>(link));
                    return;
                }
            }
            break;
        case UIEVENT_MOUSEMOVE: {
            int link = LinkAt(event.ptMouse);
            // Repaints only when the hovered link changes, for example from -1 to 1, not on every
            // move.
            if (link != m_nHoverLink) {
                m_nHoverLink = link;
                Invalidate();
            }
            // Moves over a link are consumed; other moves fall through to the label.
            if (link >= 0) return;
            break;
        }
        case UIEVENT_MOUSELEAVE:
            if (m_nHoverLink >= 0) {
                m_nHoverLink = -1;
                Invalidate();
            }
            break;
        default:
            break;
    }
    CLabelUI::DoEvent(event);
}

void CTextUI::PaintText(CCanvas& canvas) {
    if (m_sText.empty() || m_pManager == nullptr) return;
    if (!m_bShowHtml) {
        CLabelUI::PaintText(canvas);
        return;
    }
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.top += m_rcTextPadding.top;
    rc.right -= m_rcTextPadding.right;
    rc.bottom -= m_rcTextPadding.bottom;
    // When disabled, a zero disabled colour means none was set, and the manager's default is used.
    DWORD color = IsEnabled() ? ResolveTextColor(m_dwTextColor)
                              : (m_dwDisabledTextColor != 0 ? m_dwDisabledTextColor
                                                            : m_pManager->GetDefaultDisabledColor());
    CRenderEngine::DrawHtmlText(&canvas, *m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle, &m_links,
                                m_nHoverLink);
    // Drawing just refilled m_links for the current text and rectangle, so no separate measuring
    // pass is needed.
    m_bLinksStale = false;
}

}  // namespace dui
