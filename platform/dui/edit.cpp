/*
 * Keeps an edit control's text, selection and settings and mirrors them into a display editor (an
 * INativeEdit) that SyncNative creates once the control is enabled inside a window. Setters store
 * each value and pass it on to an existing editor; position, visibility, enable and manager
 * changes end in SyncNative, which places, styles or hides it. The editor reports back through the
 * OnNative methods, and m_bSettingNative marks the control's own pushes so that their echo is not
 * taken as typing.
 */
#include "platform/dui/edit.h"

#include <algorithm>

#include "platform/dui/paintmanager.h"
#include "platform/dui/renderengine.h"
#include "platform/dui/uiparse.h"

namespace dui {

using namespace std::string_view_literals;

CEditUI::CEditUI() {
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER;
    m_cursor = Cursor::IBeam;
    m_rcTextPadding = {4, 3, 4, 3};
}

CEditUI::~CEditUI() = default;

std::wstring CEditUI::GetClass() const {
    return L"EditUI";
}

void* CEditUI::GetInterface(std::wstring_view name) {
    if (name == L"Edit"sv) return this;
    return CLabelUI::GetInterface(name);
}

unsigned CEditUI::GetControlFlags() const {
    return IsEnabled() ? UIFLAG_SETCURSOR | UIFLAG_TABSTOP : 0;
}

void CEditUI::TextChanged() {
    // Only with ENM_CHANGE in the event mask and a manager set; a rich edit starts with a mask of
    // 0 and stays silent until SetEventMask adds the bit.
    if ((m_dwEventMask & ENM_CHANGE) != 0 && m_pManager != nullptr) {
        m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
    }
}

void CEditUI::SetText(std::wstring_view text) {
    if (m_sText == text) return;
    m_sText = text;
    int length = static_cast<int>(m_sText.size());
    // The selection is cut to the new length: a selection of 3 to 8 becomes 3 to 5 for a new text
    // of 5 characters.
    m_nSelStart = std::min(m_nSelStart, length);
    m_nSelEnd = std::min(m_nSelEnd, length);
    if (m_pNative) {
        // The flag makes OnNativeTextChanged ignore the editor's echo of this push, so TextChanged
        // fires once, below.
        m_bSettingNative = true;
        m_pNative->SetText(m_sText);
        m_bSettingNative = false;
    }
    Invalidate();
    TextChanged();
}

void CEditUI::OnNativeTextChanged(const std::wstring& text) {
    if (m_bSettingNative || text == m_sText) return;
    m_sText = text;
    TextChanged();
}

void CEditUI::OnNativeReturn() {
    // Enter raises "return" only for a single-line edit.
    if (m_bMultiLine || m_pManager == nullptr) return;
    m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
}

void CEditUI::OnNativeFocusIn() {
    // A click into the editor moves the window's focus to this control, unless it already has it.
    if (m_pManager != nullptr && m_pManager->GetFocus() != this) m_pManager->SetFocus(this);
}

void CEditUI::OnNativeSelectionChanged(int start, int end) {
    m_nSelStart = start;
    m_nSelEnd = end;
}

void CEditUI::SetReadOnly(bool bReadOnly) {
    m_bReadOnly = bReadOnly;
    if (m_pNative) m_pNative->SetReadOnly(bReadOnly);
    Invalidate();
}

void CEditUI::SetPasswordMode(bool bPasswordMode) {
    m_bPasswordMode = bPasswordMode;
    if (m_pNative) m_pNative->SetPassword(bPasswordMode);
    Invalidate();
}

void CEditUI::SetMaxChar(int iMaxChar) {
    m_iMaxChar = iMaxChar;
    if (m_pNative) m_pNative->SetMaxChar(iMaxChar);
}

void CEditUI::SetMultiLine(bool bMultiLine) {
    if (m_bMultiLine == bMultiLine) return;
    m_bMultiLine = bMultiLine;
    if (bMultiLine) {
        m_uTextStyle &= ~(DT_SINGLELINE | DT_VCENTER);
        m_uTextStyle |= DT_WORDBREAK;
    } else {
        m_uTextStyle &= ~DT_WORDBREAK;
        m_uTextStyle |= DT_SINGLELINE | DT_VCENTER;
    }
    // The kind of editor follows: a line editor or a text editor.
    if (m_pNative) {
        // SyncNative builds a new editor with the new style; if the control is disabled or not in
        // a window, none is made and PaintText draws the text.
        m_pNative.reset();
        SyncNative();
    }
}

void CEditUI::SetNativeEditBkColor(DWORD color) {
    m_dwEditBkColor = color;
    m_bEditBkColorSet = true;
    SyncNative();
}

void CEditUI::SetSel(int start, int end) {
    int length = static_cast<int>(m_sText.size());
    // Out-of-range ends mean the end of the text, and the start is kept between 0 and end: with 5
    // characters, SetSel(-2, -1) gives 0 to 5 and SetSel(7, 9) gives 5 to 5.
    if (end < 0 || end > length) end = length;
    start = std::clamp(start, 0, end);
    m_nSelStart = start;
    m_nSelEnd = end;
    if (m_pNative) m_pNative->SetSel(start, end);
}

void CEditUI::Copy() {
    if (m_pNative) m_pNative->Copy();
}

void CEditUI::SyncNative() {
    // Attached means a manager with a real window and a parent; otherwise an existing editor is
    // only hidden at the control's rectangle.
    bool attached = m_pManager != nullptr && m_pManager->GetPaintWindow() != HWND{} && m_pParent != nullptr;
    if (!attached) {
        if (m_pNative) m_pNative->SetGeometry(m_rcItem, false);
        return;
    }
    if (!m_pNative) {
        // A disabled edit takes no typing: it draws its own text until it is first enabled, so
        // that a page of many such edits (a name on every row) makes no editor for each.
        if (!IsEnabled()) return;
        m_pNative = CreateNativeEdit(this);
        if (!m_pNative) return;
        m_bSettingNative = true;
        m_pNative->SetText(m_sText);
        m_bSettingNative = false;
        m_pNative->SetReadOnly(m_bReadOnly);
        m_pNative->SetPassword(m_bPasswordMode);
        m_pNative->SetMaxChar(m_iMaxChar);
    }
    // Without its own colour the editor takes the control's background, so it does not show as a patch.
    DWORD editBk = m_bEditBkColorSet || m_dwBackColor == 0 ? m_dwEditBkColor : m_dwBackColor;
    m_pNative->SetLook(m_iFont, ResolveTextColor(m_dwTextColor), editBk, m_uTextStyle);
    const RECT rc = NativeEditRect();
    m_pNative->SetGeometry(rc, IsVisible() && !IsRectEmpty(rc));
    // Disabling forces the editor read-only; enabling again restores the control's own read-only
    // setting.
    if (!IsEnabled())
        m_pNative->SetReadOnly(true);
    else
        m_pNative->SetReadOnly(m_bReadOnly);
}

RECT CEditUI::NativeEditRect() const {
    // The editor is a widget of its own and covers whatever it lies on: it keeps inside the
    // control's border, which the control draws, even where the skin's text padding is smaller.
    const int border = m_dwBorderColor != 0 ? std::max(m_nBorderSize, 0) : 0;
    RECT rc = m_rcItem;
    rc.left += std::max(m_rcTextPadding.left, border);
    rc.top += std::max(m_rcTextPadding.top, border);
    rc.right -= std::max(m_rcTextPadding.right, border);
    rc.bottom -= std::max(m_rcTextPadding.bottom, border);
    return rc;
}

void CEditUI::SetPos(RECT rc, bool bNeedInvalidate) {
    // Each of these overrides lets the base class update first, so that SyncNative reads the new
    // rectangle, visibility, enabled state or manager.
    CLabelUI::SetPos(rc, bNeedInvalidate);
    SyncNative();
}

void CEditUI::SetVisible(bool bVisible) {
    CLabelUI::SetVisible(bVisible);
    SyncNative();
}

void CEditUI::SetInternVisible(bool bVisible) {
    CLabelUI::SetInternVisible(bVisible);
    SyncNative();
}

void CEditUI::SetEnabled(bool bEnable) {
    CLabelUI::SetEnabled(bEnable);
    SyncNative();
}

void CEditUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    CLabelUI::SetManager(pManager, pParent, bInit);
    SyncNative();
}

LRESULT CEditUI::MessageHandler(unsigned, WPARAM, LPARAM, bool& bHandled) {
    bHandled = false;
    return 0;
}

void CEditUI::DoEvent(TEventUI& event) {
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent != nullptr) m_pParent->DoEvent(event);
        return;
    }
    switch (event.Type) {
        case UIEVENT_SETFOCUS:
            m_bFocused = true;
            if (m_pNative) m_pNative->SetFocus(true);
            Invalidate();
            return;
        case UIEVENT_KILLFOCUS:
            m_bFocused = false;
            if (m_pNative) m_pNative->SetFocus(false);
            Invalidate();
            return;
        // Button and move events stop here and never reach the label's handler.
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_BUTTONUP:
        case UIEVENT_DBLCLICK:
        case UIEVENT_MOUSEMOVE:
            return;
        default:
            CLabelUI::DoEvent(event);
    }
}

void CEditUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"readonly"sv)
        SetReadOnly(ParseBool(value));
    else if (name == L"password"sv)
        SetPasswordMode(ParseBool(value));
    else if (name == L"maxchar"sv)
        SetMaxChar(ParseInt(value));
    else if (name == L"multiline"sv)
        SetMultiLine(ParseBool(value));
    else if (name == L"wantreturn"sv)
        m_bWantReturn = ParseBool(value);
    else if (name == L"nativebkcolor"sv)
        SetNativeEditBkColor(ParseColor(value));
    else if (name == L"eventmask"sv)
        SetEventMask(static_cast<DWORD>(ParseInt(value)));
    else
        CLabelUI::SetAttribute(name, value);
}

void CEditUI::PaintText(CCanvas& canvas) {
    // The editor shows the text while it is there.
    if (m_pNative && IsVisible()) return;
    // Password mode paints one asterisk per character, so "abc" shows as "***"; the real text is
    // swapped out for the call and swapped back after it.
    if (m_bPasswordMode) {
        std::wstring hidden(m_sText.size(), L'*');
        std::wstring saved;
        saved.swap(m_sText);
        m_sText = hidden;
        CLabelUI::PaintText(canvas);
        m_sText.swap(saved);
        return;
    }
    CLabelUI::PaintText(canvas);
}

CRichEditUI::CRichEditUI() {
    // A rich edit raises no "textchanged" until its event mask is set, and allows 30000 characters
    // instead of 255.
    m_dwEventMask = 0;
    m_iMaxChar = 30000;
}

std::wstring CRichEditUI::GetClass() const {
    return L"RichEditUI";
}

void* CRichEditUI::GetInterface(std::wstring_view name) {
    if (name == L"RichEdit"sv) return this;
    return CEditUI::GetInterface(name);
}

void CRichEditUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"rich"sv) return;  // formatting runs are not kept: the programs only use plain text
    CEditUI::SetAttribute(name, value);
}

}  // namespace dui
