/*
 * Draws a control's text with its font, colours, style flags and padding, and maps skin attributes
 * onto those fields. Setters store the value and repaint; PaintText chooses the colour from the
 * enabled state, and DrawLabelText draws inside the padded rectangle as plain text or inline
 * markup.
 */
#include "platform/dui/label.h"

#include "platform/dui/paintmanager.h"
#include "platform/dui/renderengine.h"
#include "platform/dui/uiparse.h"

namespace dui {

using namespace std::string_view_literals;

CLabelUI::CLabelUI() = default;

std::wstring CLabelUI::GetClass() const {
    return L"LabelUI";
}

void* CLabelUI::GetInterface(std::wstring_view name) {
    if (name == L"Label"sv) return this;
    return CControlUI::GetInterface(name);
}

void CLabelUI::SetTextStyle(unsigned style) {
    m_uTextStyle = style;
    Invalidate();
}

void CLabelUI::SetTextColor(DWORD color) {
    m_dwTextColor = color;
    Invalidate();
}

void CLabelUI::SetDisabledTextColor(DWORD color) {
    m_dwDisabledTextColor = color;
    Invalidate();
}

void CLabelUI::SetFont(int index) {
    m_iFont = index;
    Invalidate();
}

void CLabelUI::SetTextPadding(RECT rc) {
    m_rcTextPadding = rc;
    Invalidate();
}

void CLabelUI::SetShowHtml(bool bShowHtml) {
    if (m_bShowHtml == bShowHtml) return;
    m_bShowHtml = bShowHtml;
    Invalidate();
}

void CLabelUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"align"sv) {
        // Horizontal bits are cleared first, so a value naming neither center nor right gives
        // left, as DT_LEFT is 0; "top" clears the vertical flags and "bottom" sets DT_BOTTOM.
        m_uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
        if (value.find(L"center") != std::wstring_view::npos) m_uTextStyle |= DT_CENTER;
        if (value.find(L"right") != std::wstring_view::npos) m_uTextStyle |= DT_RIGHT;
        if (value.find(L"top") != std::wstring_view::npos) m_uTextStyle &= ~(DT_VCENTER | DT_BOTTOM);
        if (value.find(L"bottom") != std::wstring_view::npos) {
            m_uTextStyle &= ~DT_VCENTER;
            m_uTextStyle |= DT_BOTTOM;
        }
    } else if (name == L"valign"sv) {
        // Any other value leaves the text at the top.
        m_uTextStyle &= ~(DT_VCENTER | DT_BOTTOM);
        if (value == L"center"sv || value == L"vcenter"sv)
            m_uTextStyle |= DT_VCENTER;
        else if (value == L"bottom"sv)
            m_uTextStyle |= DT_BOTTOM;
    } else if (name == L"endellipsis"sv) {
        if (ParseBool(value))
            m_uTextStyle |= DT_END_ELLIPSIS;
        else
            m_uTextStyle &= ~DT_END_ELLIPSIS;
    } else if (name == L"multiline"sv || name == L"wordbreak"sv) {
        // Both attribute names switch between wrapped and single-line text.
        if (ParseBool(value)) {
            m_uTextStyle &= ~DT_SINGLELINE;
            m_uTextStyle |= DT_WORDBREAK;
        } else {
            m_uTextStyle &= ~DT_WORDBREAK;
            m_uTextStyle |= DT_SINGLELINE;
        }
    } else if (name == L"font"sv) {
        SetFont(ParseInt(value));
    } else if (name == L"textcolor"sv) {
        SetTextColor(ParseColor(value));
    } else if (name == L"disabledtextcolor"sv) {
        SetDisabledTextColor(ParseColor(value));
    } else if (name == L"textpadding"sv) {
        SetTextPadding(ParseRect(value));
    } else if (name == L"showhtml"sv) {
        SetShowHtml(ParseBool(value));
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

DWORD CLabelUI::ResolveTextColor(DWORD color) const {
    // A colour of 0 stands for unset and takes the window's default; without a manager, 0 is
    // returned.
    if (color != 0 || m_pManager == nullptr) return color;
    return m_pManager->GetDefaultFontColor();
}

void CLabelUI::PaintText(CCanvas& canvas) {
    // Enabled text uses its own colour or the default; disabled text uses the disabled colour,
    // else the manager's disabled default, else 0, and skips ResolveTextColor.
    DWORD color =
        IsEnabled() ? m_dwTextColor
                    : (m_dwDisabledTextColor != 0 ? m_dwDisabledTextColor
                                                  : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0));
    DrawLabelText(canvas, IsEnabled() ? ResolveTextColor(color) : color);
}

void CLabelUI::DrawLabelText(CCanvas& canvas, DWORD color) {
    // Empty text or no manager draws nothing. The padding is taken off each side: an item
    // 0,0,100,30 with padding 4,3,4,3 gives a text rectangle 4,3,96,27.
    if (m_sText.empty() || m_pManager == nullptr) return;
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.top += m_rcTextPadding.top;
    rc.right -= m_rcTextPadding.right;
    rc.bottom -= m_rcTextPadding.bottom;
    if (m_bShowHtml) {
        CRenderEngine::DrawHtmlText(&canvas, *m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle, nullptr);
    } else {
        CRenderEngine::DrawText(canvas, *m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
    }
}

}  // namespace dui
