/*
 * Holds child controls as a vector of raw pointers and keeps them registered, laid out, painted,
 * hit-tested and destroyed with the container. Add and AddAt hand a child to the paint manager
 * through InitControls, or record only its parent when there is no manager. RemoveAt either
 * detaches the child for the caller, hands it to the manager for delayed cleanup, or deletes it.
 * SetPos gives each flowing child the inner rectangle less its padding and anchors floating ones
 * through SetFloatPos; Move sets m_bMoving so that the SetPos it triggers is answered by
 * MovedOnly, which shifts the children instead of laying them out again. Scrolling keeps
 * m_nScrollPos within 0..m_nScrollRange, the range coming from ProcessScrollBar at the end of a
 * layout.
 */
#include "platform/dui/container.h"

#include <algorithm>

#include "platform/dui/paintmanager.h"
#include "platform/dui/renderengine.h"
#include "platform/dui/uiparse.h"

namespace dui {

using namespace std::string_view_literals;

CContainerUI::CContainerUI() = default;

CContainerUI::~CContainerUI() {
    // Children go first, while this container is still whole for their own clean-up.
    std::vector<CControlUI*> items;
    // Swapping empties m_items before any child is deleted, so a search of this container made
    // during a child's destruction finds no entries.
    items.swap(m_items);
    // Without auto-destroy the pointers are only dropped; whoever owns the children keeps them.
    if (m_bAutoDestroy) {
        for (CControlUI* item : items) delete item;
    }
}

std::wstring CContainerUI::GetClass() const {
    return L"ContainerUI";
}

void* CContainerUI::GetInterface(std::wstring_view name) {
    if (name == L"Container"sv) return this;
    return CControlUI::GetInterface(name);
}

// Out-of-range indexes, such as -1 or GetCount(), give nullptr rather than touching the vector.
CControlUI* CContainerUI::GetItemAt(int iIndex) const {
    if (iIndex < 0 || iIndex >= GetCount()) return nullptr;
    return m_items[static_cast<size_t>(iIndex)];
}

// Linear search; -1 when the control is not a direct child.
int CContainerUI::GetItemIndex(CControlUI* pControl) const {
    auto it = std::find(m_items.begin(), m_items.end(), pControl);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

// iIndex must name an existing slot, 0..GetCount()-1, and counts positions after the control is
// taken out: with A B C, moving A to 2 erases A (B C) and inserts at 2, giving B C A.
bool CContainerUI::SetItemIndex(CControlUI* pControl, int iIndex) {
    int from = GetItemIndex(pControl);
    if (from < 0 || iIndex < 0 || iIndex >= GetCount()) return false;
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + iIndex, pControl);
    NeedUpdate();
    return true;
}

bool CContainerUI::Add(CControlUI* pControl) {
    return AddAt(pControl, GetCount());
}

bool CContainerUI::AddAt(CControlUI* pControl, int iIndex) {
    // iIndex may equal GetCount(), which appends; that is how Add works.
    if (pControl == nullptr || iIndex < 0 || iIndex > GetCount()) return false;
    // A control is in this container only if it names it as its parent; the scan is left to those,
    // so that filling a long list is not quadratic.
    if (pControl->GetParent() == this && GetItemIndex(pControl) >= 0) return false;
    m_items.insert(m_items.begin() + iIndex, pControl);
    // With a manager the child is initialised and registered; without one, only its parent is
    // recorded and Init is not run (bInit false).
    if (m_pManager != nullptr)
        m_pManager->InitControls(pControl, this);
    else
        pControl->SetManager(nullptr, this, false);
    // The child takes the container's effective visibility, so a child added to a hidden container
    // is hidden as well.
    pControl->SetInternVisible(IsVisible());
    NeedUpdate();
    return true;
}

bool CContainerUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    int index = GetItemIndex(pControl);
    if (index < 0) return false;
    return RemoveAt(index, bDoNotDestroy);
}

bool CContainerUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    CControlUI* pControl = GetItemAt(iIndex);
    if (pControl == nullptr) return false;
    m_items.erase(m_items.begin() + iIndex);
    NeedUpdate();
    // The caller keeps the control, or the container does not own it: the manager gives up its
    // hold on the subtree and the control is detached from both manager and parent, but not freed.
    if (bDoNotDestroy || !m_bAutoDestroy) {
        if (m_pManager != nullptr) m_pManager->ReapSubtree(pControl);
        pControl->SetManager(nullptr, nullptr, false);
        return true;
    }
    // Deferred deletion lets the manager free the control later; without a manager it is deleted
    // at once.
    if (m_bDelayedDestroy && m_pManager != nullptr) {
        m_pManager->AddDelayedCleanup(pControl);
    } else {
        delete pControl;
    }
    return true;
}

void CContainerUI::RemoveAll() {
    while (!m_items.empty()) RemoveAt(GetCount() - 1);
    // With no children left there is nothing to scroll, so the position and range are reset before
    // the next layout.
    m_nScrollPos = 0;
    m_nScrollRange = 0;
    NeedUpdate();
}

void CContainerUI::SetInset(RECT rc) {
    m_rcInset = rc;
    NeedUpdate();
}

void CContainerUI::SetChildPadding(int padding) {
    m_iChildPadding = padding;
    NeedUpdate();
}

CControlUI* CContainerUI::FindSubControl(std::wstring_view name) {
    // With a manager the lookup is delegated to it; the loop below searches only when the
    // container has none.
    if (m_pManager != nullptr) return m_pManager->FindSubControlByName(this, name);
    // Depth-first in child order: each child's own name is checked before its subtree.
    // GetInterface returns this only for containers, so other controls are not descended into.
    for (CControlUI* item : m_items) {
        if (item->GetName() == name) return item;
        if (auto* c = static_cast<CContainerUI*>(item->GetInterface(L"Container"))) {
            if (CControlUI* found = c->FindSubControl(name)) return found;
        }
    }
    return nullptr;
}

void CContainerUI::SetVisible(bool bVisible) {
    if (m_bVisible == bVisible) return;
    CControlUI::SetVisible(bVisible);
    // Children are given this container's effective visibility, which may stay false while an
    // ancestor is hidden, not bVisible itself.
    for (CControlUI* item : m_items) item->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible) {
    CControlUI::SetInternVisible(bVisible);
    for (CControlUI* item : m_items) item->SetInternVisible(IsVisible());
}

void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    // Children are re-registered first, each with this container as parent, then the container
    // itself.
    for (CControlUI* item : m_items) item->SetManager(pManager, this, bInit);
    CControlUI::SetManager(pManager, pParent, bInit);
}

// Example: item (0,0,100,50), inset 5 on each side and the scroll bar shown give (5,5,87,45), the
// right edge losing 5 for the inset and 8 for the bar. The clamps keep the width and height at
// zero when the inset is larger than the item.
RECT CContainerUI::InnerRect() const {
    RECT rc = m_rcItem;
    rc.left += m_rcInset.left;
    rc.top += m_rcInset.top;
    rc.right -= m_rcInset.right;
    rc.bottom -= m_rcInset.bottom;
    if (IsVScrollShown()) rc.right -= kScrollBarWidth;
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    return rc;
}

void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
    if (MovedOnly(rc, bNeedInvalidate)) return;
    // The base call stores the new rectangle first, so InnerRect below is taken from it.
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT inner = InnerRect();
    // Every flowing child receives the same inner rectangle, so a plain container stacks its
    // children over one another; hidden ones are skipped.
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* item = m_items[static_cast<size_t>(i)];
        if (!item->IsVisibleSelf()) continue;
        if (item->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        RECT pad = item->GetPadding();
        RECT rcCtrl = {inner.left + pad.left, inner.top + pad.top, inner.right - pad.right,
                       inner.bottom - pad.bottom};
        item->SetPos(rcCtrl, false);
    }
}

void CContainerUI::Move(SIZE offset, bool bNeedInvalidate) {
    // The flag and offset are left for the SetPos that CControlUI::Move calls, which MovedOnly
    // consumes. They are cleared afterwards in case that SetPos did not consume them.
    m_bMoving = true;
    m_szMoving = offset;
    CControlUI::Move(offset, bNeedInvalidate);
    m_bMoving = false;
}

bool CContainerUI::MovedOnly(RECT rc, bool bNeedInvalidate) {
    if (!m_bMoving) return false;
    // Cleared first, so that SetPos calls nested inside this one lay out normally.
    m_bMoving = false;
    // A container that still waits for a layout must get a full one at its new place; moving stale
    // positions would keep them wrong.
    if (m_bUpdateNeeded) return false;
    CControlUI::SetPos(rc, bNeedInvalidate);
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* item = m_items[static_cast<size_t>(i)];
        // Floating children are anchored to the container's rectangle and are re-placed from their
        // offsets; the others shift by the same offset as the container.
        if (item->IsFloat())
            SetFloatPos(i);
        else
            item->Move(m_szMoving, false);
    }
    return true;
}

void CContainerUI::MoveFlowingChildren(SIZE offset) {
    for (CControlUI* item : m_items) {
        if (!item->IsFloat()) item->Move(offset, false);
    }
}

// By default the delta is ignored and the children are laid out again at the current rectangle,
// which picks up the new m_nScrollPos.
void CContainerUI::ScrollChildren(int) {
    SetPos(m_rcItem, false);
}

// A negative offset anchors to the right or bottom edge. Example: container (100,100,300,200),
// offset (-10,20), size 50x30 give right 290, left 240, top 120, bottom 150. The item rectangle is
// used, not the inner one, so the inset and the scroll bar do not move floats.
void CContainerUI::SetFloatPos(int iIndex) {
    CControlUI* item = GetItemAt(iIndex);
    if (item == nullptr || !item->IsFloat()) return;
    SIZE xy = item->GetFixedXY();
    SIZE sz = {item->GetFixedWidth(), item->GetFixedHeight()};
    RECT rc;
    if (xy.cx >= 0) {
        rc.left = m_rcItem.left + xy.cx;
        rc.right = rc.left + sz.cx;
    } else {
        rc.right = m_rcItem.right + xy.cx;
        rc.left = rc.right - sz.cx;
    }
    if (xy.cy >= 0) {
        rc.top = m_rcItem.top + xy.cy;
        rc.bottom = rc.top + sz.cy;
    } else {
        rc.bottom = m_rcItem.bottom + xy.cy;
        rc.top = rc.bottom - sz.cy;
    }
    item->SetPos(rc, false);
}

void CContainerUI::ProcessScrollBar(const RECT& rcInner, int cyRequired) {
    // With scrolling disabled the range stays zero, so IsVScrollShown is false and nothing is
    // offset.
    if (!m_bVScrollEnabled) {
        m_nScrollRange = 0;
        m_nScrollPos = 0;
        return;
    }
    bool wasShown = IsVScrollShown();
    // Example: inner height 200 and 350 needed give a range of 150; a position of 180 is then
    // clamped to 150.
    int range = std::max(0, cyRequired - RectHeight(rcInner));
    m_nScrollRange = range;
    m_nScrollPos = std::clamp(m_nScrollPos, 0, m_nScrollRange);
    // Showing or hiding the bar changes the width the children get: lay out once more.
    if (wasShown != IsVScrollShown() && !m_bInScrollLayout) {
        // The guard stops the second layout from starting a third when its own ProcessScrollBar
        // flips the bar again.
        m_bInScrollLayout = true;
        SetPos(m_rcItem, false);
        m_bInScrollLayout = false;
    }
}

void CContainerUI::EnableScrollBar(bool bEnableVertical) {
    m_bVScrollEnabled = bEnableVertical;
    NeedUpdate();
}

void CContainerUI::SetScrollPos(int pos) {
    // Example: with range 150 and position 140, LineDown asks for 180, which is clamped to 150,
    // giving a delta of 10.
    pos = std::clamp(pos, 0, m_nScrollRange);
    if (pos == m_nScrollPos) return;
    const int delta = pos - m_nScrollPos;
    m_nScrollPos = pos;
    // A pending layout would replace any moved positions, so the full layout is done instead of
    // ScrollChildren.
    if (m_bUpdateNeeded)
        SetPos(m_rcItem, false);
    else
        ScrollChildren(delta);
    Invalidate();
    // Listeners are told through DUI_MSGTYPE_SCROLL only when the position actually changed.
    if (m_pManager != nullptr) m_pManager->SendNotify(this, DUI_MSGTYPE_SCROLL);
}

void CContainerUI::DoEvent(TEventUI& event) {
    // Focus is recorded without Invalidate, unlike the base class, so gaining or losing focus does
    // not repaint the container.
    if (event.Type == UIEVENT_SETFOCUS) {
        m_bFocused = true;
        return;
    }
    if (event.Type == UIEVENT_KILLFOCUS) {
        m_bFocused = false;
        return;
    }
    // Without a visible scroll bar the wheel is not consumed and goes to the base DoEvent, which
    // passes it to the parent.
    if (event.Type == UIEVENT_SCROLLWHEEL && IsVScrollShown()) {
        // wParam: positive turns away from the user (up), as the wheel reports it.
        if (static_cast<intptr_t>(event.wParam) > 0)
            LineUp();
        else
            LineDown();
        return;
    }
    CControlUI::DoEvent(event);
}

void CContainerUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"inset"sv) {
        SetInset(ParseRect(value));
    } else if (name == L"childpadding"sv) {
        SetChildPadding(ParseInt(value));
    } else if (name == L"mousechild"sv) {
        SetMouseChildEnabled(ParseBool(value));
    } else if (name == L"vscrollbar"sv) {
        EnableScrollBar(ParseBool(value));
    } else if (name == L"autodestroy"sv) {
        SetAutoDestroy(ParseBool(value));
    } else if (name == L"delaydestroy"sv) {
        SetDelayedDestroy(ParseBool(value));
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, void* pData, unsigned uFlags) {
    if ((uFlags & UIFIND_VISIBLE) != 0 && !IsVisible()) return nullptr;
    if ((uFlags & UIFIND_ENABLED) != 0 && !IsEnabled()) return nullptr;
    if ((uFlags & UIFIND_HITTEST) != 0) {
        // pData must point to a POINT whenever UIFIND_HITTEST is set.
        if (!PtInRect(m_rcItem, *static_cast<POINT*>(pData))) return nullptr;
        // With mouse children disabled, only the container itself can be hit.
        if (!m_bMouseChildEnabled) return CControlUI::FindControl(Proc, pData, uFlags);
    }
    if ((uFlags & UIFIND_ME_FIRST) != 0) {
        if (CControlUI* me = CControlUI::FindControl(Proc, pData, uFlags)) return me;
    }
    RECT inner = InnerRect();
    auto visit = [&](CControlUI* item) -> CControlUI* {
        // A flowing child is tried only when the point is inside the inner rectangle, so the inset
        // and the scroll bar never hit children; floating children are tried anywhere in the
        // container.
        if ((uFlags & UIFIND_HITTEST) != 0 && !item->IsFloat() &&
            !PtInRect(inner, *static_cast<POINT*>(pData))) {
            return nullptr;
        }
        return item->FindControl(Proc, pData, uFlags);
    };
    // Later children are painted later, so searching from the back finds the one drawn on top
    // first.
    if ((uFlags & UIFIND_TOP_FIRST) != 0) {
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
            if (CControlUI* found = visit(*it)) return found;
        }
    } else {
        for (CControlUI* item : m_items) {
            if (CControlUI* found = visit(item)) return found;
        }
    }
    // With UIFIND_ME_FIRST the container was already tried before its children, so it is not tried
    // again.
    if ((uFlags & UIFIND_ME_FIRST) != 0) return nullptr;
    return CControlUI::FindControl(Proc, pData, uFlags);
}

void CContainerUI::DoPaint(CCanvas& canvas, const RECT& rcPaint) {
    RECT overlap;
    if (!IntersectRect(overlap, rcPaint, m_rcItem)) return;
    // Everything drawn below, the scroll bar included, stays inside the container's part of the
    // dirty area.
    CRenderClip clipSelf(canvas, overlap);
    // Under a child that paints all of the area opaque nothing of this container would be seen:
    // a video surface repainted for every frame would otherwise have its background filled first.
    if (!CoveredByChild(overlap)) CControlUI::DoPaint(canvas, overlap);
    if (!m_items.empty()) {
        RECT inner = InnerRect();
        RECT innerPaint;
        bool innerVisible = IntersectRect(innerPaint, overlap, inner);
        for (CControlUI* item : m_items) {
            if (!item->IsVisible()) continue;
            RECT itemPaint;
            if (item->IsFloat()) {
                if (!IntersectRect(itemPaint, overlap, item->GetPos())) continue;
                // A floating child is clipped only by the container's overlap, so it may draw over
                // the inset and the scroll bar area.
                item->DoPaint(canvas, overlap);
            } else {
                if (!innerVisible || !IntersectRect(itemPaint, innerPaint, item->GetPos())) continue;
                // Flowing children are clipped to the inner rectangle, so a child scrolled partly
                // out of view is cut at the inset.
                CRenderClip clipChild(canvas, innerPaint);
                item->DoPaint(canvas, innerPaint);
            }
        }
    }
    // Drawn last, over the children.
    if (IsVScrollShown()) PaintScrollBar(canvas);
}

bool CContainerUI::CoveredByChild(const RECT& area) const {
    const RECT inner = InnerRect();
    for (const CControlUI* item : m_items) {
        if (!item->IsVisible() || !item->IsOpaque()) continue;
        // A child of the layout is painted inside the inner rectangle only.
        RECT shown = item->GetPos();
        // Clipped in place to the inner rectangle; a flowing child wholly outside it covers
        // nothing.
        if (!item->IsFloat() && !IntersectRect(shown, shown, inner)) continue;
        // Only one child covering the whole area counts; two children that cover it between them
        // do not.
        if (area.left >= shown.left && area.top >= shown.top && area.right <= shown.right &&
            area.bottom <= shown.bottom)
            return true;
    }
    return false;
}

void CContainerUI::PaintScrollBar(CCanvas& canvas) {
    // The track runs down the right edge inside the inset, kScrollBarWidth wide and as tall as the
    // inner area.
    RECT track = {m_rcItem.right - m_rcInset.right - kScrollBarWidth, m_rcItem.top + m_rcInset.top,
                  m_rcItem.right - m_rcInset.right, m_rcItem.bottom - m_rcInset.bottom};
    int trackHeight = RectHeight(track);
    int content = trackHeight + m_nScrollRange;
    if (trackHeight <= 0 || content <= 0) return;
    // The thumb is proportional to the visible share, with 16 as its least height. Example: track
    // 200 and range 150 give content 350 and a thumb of 40000/350 = 114.
    int thumbHeight = std::max(16, trackHeight * trackHeight / content);
    // The thumb's free travel is spread over the range: with track 200, thumb 114, position 75 and
    // range 150 the top is 86*75/150 = 43 below the track top. max(1, ...) avoids dividing by zero
    // when the range is zero.
    int thumbTop = track.top + (trackHeight - thumbHeight) * m_nScrollPos / std::max(1, m_nScrollRange);
    CRenderEngine::DrawColor(canvas, track, 0x20000000);
    RECT thumb = {track.left + 1, thumbTop, track.right - 1, thumbTop + thumbHeight};
    CRenderEngine::DrawColor(canvas, thumb, 0x80000000);
}

}  // namespace dui
