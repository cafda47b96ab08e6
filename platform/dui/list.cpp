/*
 * Keeps a header and a body as the two children of a vertical layout, and the rows inside the
 * body, so every row index the list uses is a body index. Adding or removing a row sets the row's
 * owner and index, renumbers the rows after it and shifts m_iCurSel so that it still names the
 * same row. Selection runs both ways: a press makes the row call Select, which calls the owner's
 * SelectItem with the row's index. SelectItem then deselects the old row, selects the new one,
 * scrolls it into view and notifies. Rows paint from the list's shared TListInfoUI, whose column
 * rectangles SetPos copies from the header items after each layout.
 */
#include "platform/dui/list.h"

#include "platform/dui/paintmanager.h"
#include "platform/dui/renderengine.h"
#include "platform/dui/uiparse.h"

namespace dui {

using namespace std::string_view_literals;

namespace {

// Any control may be added as a row; controls without the "ListItem" interface come back null and
// are left out of the index and owner bookkeeping.
IListItemUI* AsListItem(CControlUI* control) {
    return control == nullptr ? nullptr : static_cast<IListItemUI*>(control->GetInterface(L"ListItem"));
}

// Added to the item font's line height for rows with no fixed height.
constexpr int kDefaultRowPadding = 8;

}  // namespace

std::wstring CListBodyUI::GetClass() const {
    return L"ListBodyUI";
}

// --- CListUI ----------------------------------------------------------------------------------

CListUI::CListUI() {
    m_pHeader = new CListHeaderUI;
    m_pList = new CListBodyUI;
    // The base AddAt is called directly because the list's own AddAt would put the header and body
    // into the body; this fixes the header at layout slot 0 and the body at slot 1.
    CVerticalLayoutUI::AddAt(m_pHeader, 0);
    CVerticalLayoutUI::AddAt(m_pList, 1);
}

std::wstring CListUI::GetClass() const {
    return L"ListUI";
}

// "IListOwner" returns the pointer already cast to the interface base, because SetOwner casts the
// void* straight back to IListOwnerUI*; returning `this` would give the wrong address under
// multiple inheritance.
void* CListUI::GetInterface(std::wstring_view name) {
    if (name == L"List"sv) return this;
    if (name == L"IListOwner"sv) return static_cast<IListOwnerUI*>(this);
    return CVerticalLayoutUI::GetInterface(name);
}

bool CListUI::Add(CControlUI* pControl) {
    // GetCount counts body rows, so this appends after the last row.
    return AddAt(pControl, GetCount());
}

bool CListUI::AddAt(CControlUI* pControl, int iIndex) {
    if (pControl == nullptr) return false;
    if (pControl->GetInterface(L"ListHeader") != nullptr) {
        // A header from the skin replaces the empty one.
        CControlUI* old = m_pHeader;
        // The new header takes the old one's slot in the layout, so the body stays below it.
        int at = CContainerUI::GetItemIndex(old);
        m_pHeader = static_cast<CListHeaderUI*>(pControl);
        CContainerUI::RemoveAt(at);
        return CVerticalLayoutUI::AddAt(pControl, at);
    }
    // Header items go to whichever header is current, and iIndex is ignored.
    if (pControl->GetInterface(L"ListHeaderItem") != nullptr) return m_pHeader->Add(pControl);
    // Valid positions run from 0 to the row count; with 3 rows, 3 appends and 4 fails.
    if (iIndex < 0 || iIndex > GetCount()) return false;
    if (!m_pList->AddAt(pControl, iIndex)) return false;
    if (IListItemUI* item = AsListItem(pControl)) {
        item->SetOwner(this);
        item->SetIndex(iIndex);
    }
    // Rows after the insertion moved down by one, so their stored indices are rewritten to match
    // their new positions.
    Reindex(iIndex + 1);
    // For example, if row 2 is selected and a row is inserted at 1 or 2, the selected row is now
    // at 3.
    if (m_iCurSel >= iIndex) ++m_iCurSel;
    return true;
}

void CListUI::Reindex(int from) {
    // A negative start is clamped to 0.
    for (int i = std::max(from, 0); i < m_pList->GetCount(); ++i) {
        if (IListItemUI* item = AsListItem(m_pList->GetItemAt(i))) item->SetIndex(i);
    }
}

bool CListUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    int index = m_pList->GetItemIndex(pControl);
    if (index < 0) return false;
    return RemoveAt(index, bDoNotDestroy);
}

bool CListUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    CControlUI* control = m_pList->GetItemAt(iIndex);
    // An index with no row fails before any state changes.
    if (control == nullptr) return false;
    // A row that leaves the list selects nothing in it any more: removed by the handler of its own
    // press, it lives on until the press is handled, and the index it held is another row's.
    if (IListItemUI* item = AsListItem(control)) item->SetOwner(nullptr);
    if (!m_pList->RemoveAt(iIndex, bDoNotDestroy)) return false;
    // Rows after the removed one moved up, so renumbering starts at the removed position.
    Reindex(iIndex);
    // Removing the selected row clears the selection without an itemselect notification; removing
    // row 1 while 3 is selected leaves 2 selected.
    if (iIndex == m_iCurSel)
        m_iCurSel = -1;
    else if (iIndex < m_iCurSel)
        --m_iCurSel;
    return true;
}

void CListUI::RemoveAll() {
    // Every row is detached, as RemoveAt does for one row, so none of them can select through the
    // list after it leaves.
    m_iCurSel = -1;
    for (int i = 0; i < m_pList->GetCount(); ++i) {
        if (IListItemUI* item = AsListItem(m_pList->GetItemAt(i))) item->SetOwner(nullptr);
    }
    m_pList->RemoveAll();
}

CControlUI* CListUI::GetItemAt(int iIndex) const {
    return m_pList->GetItemAt(iIndex);
}
int CListUI::GetItemIndex(CControlUI* pControl) const {
    return m_pList->GetItemIndex(pControl);
}
int CListUI::GetCount() const {
    return m_pList->GetCount();
}

bool CListUI::SelectItem(int iIndex, bool bTakeFocus) {
    // This early return also ends the round trip: a row's Select(true) calls back here with its
    // own index, which already equals m_iCurSel.
    if (iIndex == m_iCurSel) return true;
    int oldSel = m_iCurSel;
    if (m_iCurSel >= 0) {
        // Select(false) never calls the owner back, so deselecting cannot re-enter here.
        if (IListItemUI* old = AsListItem(GetItemAt(m_iCurSel))) old->Select(false);
        m_iCurSel = -1;
    }
    // SelectItem(-1) clears the selection but returns false and sends no notification.
    if (iIndex < 0) return false;
    CControlUI* control = GetItemAt(iIndex);
    IListItemUI* item = AsListItem(control);
    if (item == nullptr || !control->IsVisible() || !control->IsEnabled()) return false;
    // m_iCurSel is set before Select(true) so that the row's callback to SelectItem returns early
    // at the check above.
    m_iCurSel = iIndex;
    if (!item->Select(true)) {
        m_iCurSel = -1;
        return false;
    }
    EnsureVisible(m_iCurSel);
    if (bTakeFocus) control->SetFocus();
    if (m_pManager != nullptr) {
        // wParam is the new index; lParam is the previous one, or -1 when nothing was selected.
        m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(m_iCurSel), oldSel);
    }
    return true;
}

// Scrolls by exactly the amount the row sticks out. With the body top at 100 and the row top at
// 80, the scroll position drops by 20. Nothing happens unless the vertical scrollbar is shown.
void CListUI::EnsureVisible(int iIndex) {
    CControlUI* control = GetItemAt(iIndex);
    if (control == nullptr || !m_pList->IsVScrollShown()) return;
    RECT body = m_pList->GetPos();
    const RECT& rc = control->GetPos();
    if (rc.top < body.top)
        m_pList->SetScrollPos(m_pList->GetScrollPos() - (body.top - rc.top));
    else if (rc.bottom > body.bottom)
        m_pList->SetScrollPos(m_pList->GetScrollPos() + (rc.bottom - body.bottom));
}

void CListUI::SetPos(RECT rc, bool bNeedInvalidate) {
    // The layout runs first so the header items have their new rectangles before the column spans
    // are copied.
    CVerticalLayoutUI::SetPos(rc, bNeedInvalidate);
    m_ListInfo.nColumns = m_pHeader->GetCount();
    m_ListInfo.rcColumn.clear();
    for (int i = 0; i < m_pHeader->GetCount(); ++i)
        m_ListInfo.rcColumn.push_back(m_pHeader->GetItemAt(i)->GetPos());
    // The body is laid out again in its own rectangle, now with the column rectangles just copied.
    m_pList->SetPos(m_pList->GetPos(), false);
}

void CListUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
    TListInfoUI& info = m_ListInfo;
    // Any value other than "hidden" shows the header.
    if (name == L"header"sv)
        m_pHeader->SetVisible(value != L"hidden"sv);
    else if (name == L"itemfont"sv)
        info.nFont = ParseInt(value);
    else if (name == L"itemalign"sv) {
        // The value is searched for "center" and "right"; if neither is found, the horizontal
        // alignment flags stay cleared.
        info.uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
        if (value.find(L"center") != std::wstring_view::npos) info.uTextStyle |= DT_CENTER;
        if (value.find(L"right") != std::wstring_view::npos) info.uTextStyle |= DT_RIGHT;
    } else if (name == L"itemendellipsis"sv) {
        if (ParseBool(value))
            info.uTextStyle |= DT_END_ELLIPSIS;
        else
            info.uTextStyle &= ~DT_END_ELLIPSIS;
    } else if (name == L"itemtextpadding"sv)
        info.rcTextPadding = ParseRect(value);
    else if (name == L"itemtextcolor"sv)
        info.dwTextColor = ParseColor(value);
    else if (name == L"itembkcolor"sv)
        info.dwBkColor = ParseColor(value);
    else if (name == L"itemselectedtextcolor"sv)
        info.dwSelectedTextColor = ParseColor(value);
    else if (name == L"itemselectedbkcolor"sv)
        info.dwSelectedBkColor = ParseColor(value);
    else if (name == L"itemhottextcolor"sv)
        info.dwHotTextColor = ParseColor(value);
    else if (name == L"itemhotbkcolor"sv)
        info.dwHotBkColor = ParseColor(value);
    else if (name == L"itemdisabledtextcolor"sv)
        info.dwDisabledTextColor = ParseColor(value);
    else if (name == L"itemlinecolor"sv)
        info.dwLineColor = ParseColor(value);
    else if (name == L"itemshowhtml"sv)
        info.bShowHtml = ParseBool(value);
    else if (name == L"vscrollbar"sv)
        m_pList->EnableScrollBar(ParseBool(value));
    else
        CVerticalLayoutUI::SetAttribute(name, value);
}

// --- Header -----------------------------------------------------------------------------------

CListHeaderUI::CListHeaderUI() = default;

std::wstring CListHeaderUI::GetClass() const {
    return L"ListHeaderUI";
}

void* CListHeaderUI::GetInterface(std::wstring_view name) {
    if (name == L"ListHeader"sv) return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

SIZE CListHeaderUI::EstimateSize(SIZE) {
    // A header without items takes no room.
    m_cxyMax.cy = GetCount() == 0 ? 0 : 9999;
    SIZE sz = m_cxyFixed;
    if (sz.cy == 0) {
        // With no fixed height, the header takes its tallest item's fixed height; for items of 0
        // and 30 it is 30, and 24 applies when every item has 0.
        for (int i = 0; i < GetCount(); ++i) sz.cy = std::max(sz.cy, GetItemAt(i)->GetFixedHeight());
        if (sz.cy == 0 && GetCount() > 0) sz.cy = 24;
    }
    return sz;
}

CListHeaderItemUI::CListHeaderItemUI() {
    m_uTextStyle = DT_VCENTER | DT_CENTER | DT_SINGLELINE;
}

std::wstring CListHeaderItemUI::GetClass() const {
    return L"ListHeaderItemUI";
}

void* CListHeaderItemUI::GetInterface(std::wstring_view name) {
    if (name == L"ListHeaderItem"sv) return this;
    return CLabelUI::GetInterface(name);
}

void CListHeaderItemUI::DoEvent(TEventUI& event) {
    // A release inside the item is consumed as a header click and never reaches the label's
    // handling.
    if (event.Type == UIEVENT_BUTTONUP && IsEnabled() && PtInRect(m_rcItem, event.ptMouse) &&
        m_pManager != nullptr) {
        m_pManager->SendNotify(this, DUI_MSGTYPE_HEADERCLICK);
        return;
    }
    CLabelUI::DoEvent(event);
}

// --- Rows -------------------------------------------------------------------------------------

template <class Base>
void CListItemBaseUI<Base>::SetOwner(CControlUI* pOwner) {
    // A control without the owner interface yields null, so the row then has no owner to report
    // to.
    m_pOwner = pOwner == nullptr ? nullptr : static_cast<IListOwnerUI*>(pOwner->GetInterface(L"IListOwner"));
}

template <class Base>
bool CListItemBaseUI<Base>::Select(bool bSelect) {
    // A disabled row refuses both selecting and deselecting.
    if (!this->IsEnabled()) return false;
    // Setting the state the row already has does not call the owner, which ends the owner-to-row
    // round trip.
    if (bSelect == m_bSelected) return true;
    m_bSelected = bSelect;
    if (bSelect && m_pOwner != nullptr) m_pOwner->SelectItem(m_iIndex);
    this->Invalidate();
    return true;
}

template <class Base>
bool CListItemBaseUI<Base>::DoItemEvent(TEventUI& event) {
    CPaintManagerUI* manager = this->GetManager();
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_RBUTTONDOWN:
            if (this->IsEnabled()) {
                // itemclick is sent before Select, so its handlers still see the previous
                // selection.
                if (manager != nullptr) manager->SendNotify(this, DUI_MSGTYPE_ITEMCLICK);
                Select();
                this->Invalidate();
            }
            // A press on a disabled row is still consumed.
            return true;
        case UIEVENT_DBLCLICK:
            if (this->IsEnabled() && manager != nullptr) manager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
            return true;
        default:
            return false;
    }
}

template <class Base>
void CListItemBaseUI<Base>::PaintBkColor(CCanvas& canvas) {
    DWORD color = this->GetBkColor();
    if (m_pOwner != nullptr) {
        const TListInfoUI& info = *m_pOwner->GetListInfo();
        // A zero color means unset. The order is: selected color, hot color, the row's own color,
        // then the list's item color.
        if (m_bSelected && info.dwSelectedBkColor != 0)
            color = info.dwSelectedBkColor;
        else if (m_bHot && info.dwHotBkColor != 0)
            color = info.dwHotBkColor;
        else if (color == 0)
            color = info.dwBkColor;
    }
    CRenderEngine::DrawColor(canvas, this->GetPos(), color);
}

// These two explicit instantiations are the only ones; the header declares them extern, so the
// template bodies in this file serve both.
template class CListItemBaseUI<CControlUI>;
template class CListItemBaseUI<CHorizontalLayoutUI>;

std::wstring CListElementUI::GetClass() const {
    return L"ListElementUI";
}

void* CListElementUI::GetInterface(std::wstring_view name) {
    // As with the list, the interface is returned pre-cast because AsListItem casts the void* back
    // to IListItemUI*.
    if (name == L"ListItem"sv) return static_cast<IListItemUI*>(this);
    if (name == L"ListElement"sv) return this;
    return CControlUI::GetInterface(name);
}

void CListElementUI::SetVisible(bool bVisible) {
    CControlUI::SetVisible(bVisible);
    if (!IsVisible() && m_bSelected) {
        // The flag is cleared first, so the owner's Select(false) call on this row returns at its
        // same-state check.
        m_bSelected = false;
        if (m_pOwner != nullptr) m_pOwner->SelectItem(-1);
    }
}

SIZE CListElementUI::EstimateSize(SIZE) {
    SIZE sz = m_cxyFixed;
    if (sz.cy == 0) {
        int font = m_pOwner != nullptr ? m_pOwner->GetListInfo()->nFont : -1;
        // With no fixed height, the row uses the list's item font line height plus 8 (a 16-pixel
        // line gives 24), or 20 when there is no manager.
        sz.cy = m_pManager != nullptr ? m_pManager->GetFont(font).LineHeight() + kDefaultRowPadding : 20;
    }
    return sz;
}

void CListElementUI::DoEvent(TEventUI& event) {
    if (DoItemEvent(event)) return;
    switch (event.Type) {
        case UIEVENT_MOUSEENTER:
            if (IsEnabled()) {
                m_bHot = true;
                Invalidate();
            }
            return;
        case UIEVENT_MOUSELEAVE:
            if (m_bHot) {
                m_bHot = false;
                Invalidate();
            }
            return;
        default:
            CControlUI::DoEvent(event);
    }
}

std::wstring CListLabelElementUI::GetClass() const {
    return L"ListLabelElementUI";
}

void* CListLabelElementUI::GetInterface(std::wstring_view name) {
    if (name == L"ListLabelElement"sv) return this;
    return CListElementUI::GetInterface(name);
}

DWORD CListLabelElementUI::CurrentTextColor() const {
    if (m_pOwner == nullptr) return 0;
    const TListInfoUI& info = *m_pOwner->GetListInfo();
    DWORD color = info.dwTextColor;
    // The priority is disabled, then selected, then hot, then normal, and each applies only if
    // nonzero; if the result is still 0, the manager's default font color is used.
    if (!IsEnabled() && info.dwDisabledTextColor != 0)
        color = info.dwDisabledTextColor;
    else if (m_bSelected && info.dwSelectedTextColor != 0)
        color = info.dwSelectedTextColor;
    else if (m_bHot && info.dwHotTextColor != 0)
        color = info.dwHotTextColor;
    if (color == 0 && m_pManager != nullptr) color = m_pManager->GetDefaultFontColor();
    return color;
}

void CListLabelElementUI::PaintText(CCanvas& canvas) {
    if (m_pOwner == nullptr || m_pManager == nullptr || m_sText.empty()) return;
    const TListInfoUI& info = *m_pOwner->GetListInfo();
    // The text is drawn inside the row's rectangle inset by the list's text padding.
    RECT rc = m_rcItem;
    rc.left += info.rcTextPadding.left;
    rc.top += info.rcTextPadding.top;
    rc.right -= info.rcTextPadding.right;
    rc.bottom -= info.rcTextPadding.bottom;
    if (info.bShowHtml) {
        CRenderEngine::DrawHtmlText(&canvas, *m_pManager, rc, m_sText, CurrentTextColor(), info.nFont,
                                    info.uTextStyle, nullptr);
    } else {
        CRenderEngine::DrawText(canvas, *m_pManager, rc, m_sText, CurrentTextColor(), info.nFont,
                                info.uTextStyle);
    }
}

std::wstring CListTextElementUI::GetClass() const {
    return L"ListTextElementUI";
}

void* CListTextElementUI::GetInterface(std::wstring_view name) {
    if (name == L"ListTextElement"sv) return this;
    return CListLabelElementUI::GetInterface(name);
}

std::wstring CListTextElementUI::GetText(int iIndex) const {
    if (iIndex < 0 || iIndex >= static_cast<int>(m_texts.size())) return std::wstring();
    return m_texts[static_cast<size_t>(iIndex)];
}

void CListTextElementUI::SetText(int iIndex, std::wstring_view text) {
    if (iIndex < 0) return;
    // Setting column 3 on an empty row creates four entries; the first three are empty.
    if (iIndex >= static_cast<int>(m_texts.size())) m_texts.resize(static_cast<size_t>(iIndex) + 1);
    m_texts[static_cast<size_t>(iIndex)] = text;
    Invalidate();
}

void CListTextElementUI::PaintText(CCanvas& canvas) {
    if (m_pOwner == nullptr || m_pManager == nullptr) return;
    const TListInfoUI& info = *m_pOwner->GetListInfo();
    DWORD color = CurrentTextColor();
    // Each text is drawn under its header column's horizontal span; texts beyond the column count
    // are not drawn, and columns without a text stay blank.
    for (size_t i = 0; i < m_texts.size() && i < info.rcColumn.size(); ++i) {
        RECT rc = {info.rcColumn[i].left, m_rcItem.top, info.rcColumn[i].right, m_rcItem.bottom};
        rc.left += info.rcTextPadding.left;
        rc.top += info.rcTextPadding.top;
        rc.right -= info.rcTextPadding.right;
        rc.bottom -= info.rcTextPadding.bottom;
        CRenderEngine::DrawText(canvas, *m_pManager, rc, m_texts[i], color, info.nFont, info.uTextStyle);
    }
}

// --- Container element ------------------------------------------------------------------------

std::wstring CListContainerElementUI::GetClass() const {
    return L"ListContainerElementUI";
}

void* CListContainerElementUI::GetInterface(std::wstring_view name) {
    if (name == L"ListItem"sv) return static_cast<IListItemUI*>(this);
    if (name == L"ListContainerElement"sv) return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
    if (DoItemEvent(event)) return;
    switch (event.Type) {
        case UIEVENT_MOUSEENTER:
            // Events of the row's children come up here too: the row's own rectangle decides.
            if (!m_bHot && IsEnabled() && PtInRect(m_rcItem, event.ptMouse)) {
                m_bHot = true;
                Invalidate();
                if (m_pManager != nullptr) m_pManager->SendNotify(this, DUI_MSGTYPE_MOUSEENTER);
            }
            return;
        case UIEVENT_MOUSELEAVE:
            // A leave event that arrives while the pointer is still inside the row, such as when
            // moving onto a child, keeps the row hot.
            if (m_bHot && !PtInRect(m_rcItem, event.ptMouse)) {
                m_bHot = false;
                Invalidate();
                if (m_pManager != nullptr) m_pManager->SendNotify(this, DUI_MSGTYPE_MOUSELEAVE);
            }
            return;
        default:
            CHorizontalLayoutUI::DoEvent(event);
    }
}

}  // namespace dui
