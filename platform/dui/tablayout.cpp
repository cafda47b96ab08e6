/*
 * A tab container that shows one page at a time and keeps the current index m_iCurSel in step as
 * pages are inserted or removed. Pages other than the current one are hidden as they are added. A
 * "selectedid" given before its page exists stays pending in m_iInitSel until AddAt has added
 * enough pages. SetPos lays out every page in the inner rectangle, visible or not.
 */
#include "platform/dui/tablayout.h"

#include "platform/dui/paintmanager.h"
#include "platform/dui/uiparse.h"

namespace dui {

using namespace std::string_view_literals;

std::wstring CTabLayoutUI::GetClass() const {
    return L"TabLayoutUI";
}

void* CTabLayoutUI::GetInterface(std::wstring_view name) {
    if (name == L"TabLayout"sv) return this;
    return CContainerUI::GetInterface(name);
}

bool CTabLayoutUI::Add(CControlUI* pControl) {
    return AddAt(pControl, GetCount());
}

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!CContainerUI::AddAt(pControl, iIndex)) return false;
    // The first visible page added while nothing is selected becomes current. Any other page is
    // hidden, and an insert at or before the current index shifts it: current 2 with an insert at
    // 1 gives current 3.
    if (m_iCurSel == -1 && pControl->IsVisibleSelf()) {
        m_iCurSel = iIndex;
    } else {
        if (m_iCurSel >= iIndex) ++m_iCurSel;
        pControl->SetVisible(false);
    }
    // A page given by "selectedid" becomes current once it exists; after that the choice is the
    // user's and the code's, and a page added later leaves it alone.
    if (m_iInitSel >= 0 && m_iInitSel < GetCount()) {
        int want = m_iInitSel;
        m_iInitSel = -1;
        if (want != m_iCurSel) {
            // Visibility is set directly here, so applying the pending choice raises no
            // "tabselect".
            for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetVisible(i == want);
            m_iCurSel = want;
        }
    }
    return true;
}

bool CTabLayoutUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    // The check comes first so a bad index returns false before the base class is asked.
    if (GetItemAt(iIndex) == nullptr) return false;
    if (!CContainerUI::RemoveAt(iIndex, bDoNotDestroy)) return false;
    if (iIndex == m_iCurSel) {
        m_iCurSel = -1;
        if (GetCount() > 0) {
            // When the current page goes, the page now at its index becomes current, or the last
            // one: with three pages and page 2 current, removing 2 makes page 1 current.
            int next = iIndex < GetCount() ? iIndex : GetCount() - 1;
            m_iCurSel = next;
            GetItemAt(next)->SetVisible(true);
        }
    } else if (iIndex < m_iCurSel) {
        --m_iCurSel;
    }
    return true;
}

void CTabLayoutUI::RemoveAll() {
    // No page is left, so no selection is left either.
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

bool CTabLayoutUI::SelectItem(int iIndex) {
    if (iIndex < 0 || iIndex >= GetCount()) return false;
    if (iIndex == m_iCurSel) return true;
    int oldSel = m_iCurSel;
    m_iCurSel = iIndex;
    for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetVisible(i == iIndex);
    NeedParentUpdate();
    if (m_pManager != nullptr)
        m_pManager->SendNotify(this, DUI_MSGTYPE_TABSELECT, static_cast<WPARAM>(m_iCurSel), oldSel);
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl) {
    int index = GetItemIndex(pControl);
    // A control that is not a page gives a negative index and returns false.
    return index >= 0 && SelectItem(index);
}

void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    // When MovedOnly reports true, none of the page layout below is run.
    if (MovedOnly(rc, bNeedInvalidate)) return;
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT inner = InnerRect();
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* page = GetItemAt(i);
        if (page->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        RECT pad = page->GetPadding();
        RECT rcPage = {inner.left + pad.left, inner.top + pad.top, inner.right - pad.right,
                       inner.bottom - pad.bottom};
        SIZE sz = page->EstimateSize({RectWidth(rcPage), RectHeight(rcPage)});
        // An estimate of zero or less fills that direction. A larger one only shrinks the page,
        // never grows it: an inner width of 200 with padding 10 on each side and an estimate of
        // 100 gives 100 pixels from left + 10.
        if (sz.cx > 0) rcPage.right = rcPage.left + std::min(sz.cx, RectWidth(rcPage));
        if (sz.cy > 0) rcPage.bottom = rcPage.top + std::min(sz.cy, RectHeight(rcPage));
        page->SetPos(rcPage, false);
    }
}

void CTabLayoutUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"selectedid"sv) {
        // An index that is out of range now is kept for AddAt. One in range is selected at once,
        // raising "tabselect" if the current page changes.
        m_iInitSel = ParseInt(value);
        if (m_iInitSel >= 0 && m_iInitSel < GetCount()) {
            SelectItem(m_iInitSel);
            m_iInitSel = -1;
        }
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

}  // namespace dui
