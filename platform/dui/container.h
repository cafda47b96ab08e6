#pragma once
// CContainerUI: a control that owns child controls. Children are destroyed with their container
// (unless removed with bDoNotDestroy); a removal inside a notification is delayed until the
// message that raised it is done, so a handler may remove its own sender or the sender's parent.
// A container with "vscrollbar" scrolls its children vertically when they need more room.

#include <vector>

#include "platform/dui/control.h"

namespace dui {

class CContainerUI : public CControlUI {
public:
    CContainerUI();
    ~CContainerUI() override;

    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;

    CControlUI* GetItemAt(int iIndex) const;
    int GetItemIndex(CControlUI* pControl) const;
    bool SetItemIndex(CControlUI* pControl, int iIndex);
    int GetCount() const { return static_cast<int>(m_items.size()); }
    virtual bool Add(CControlUI* pControl);
    virtual bool AddAt(CControlUI* pControl, int iIndex);
    // Takes the control out; it is destroyed unless bDoNotDestroy (then the caller owns it).
    virtual bool Remove(CControlUI* pControl, bool bDoNotDestroy = false);
    virtual bool RemoveAt(int iIndex, bool bDoNotDestroy = false);
    virtual void RemoveAll();

    RECT GetInset() const { return m_rcInset; }
    void SetInset(RECT rc);
    int GetChildPadding() const { return m_iChildPadding; }
    void SetChildPadding(int padding);
    bool IsMouseChildEnabled() const { return m_bMouseChildEnabled; }
    void SetMouseChildEnabled(bool bEnable = true) { m_bMouseChildEnabled = bEnable; }
    bool IsAutoDestroy() const { return m_bAutoDestroy; }
    void SetAutoDestroy(bool bAuto) { m_bAutoDestroy = bAuto; }
    bool IsDelayedDestroy() const { return m_bDelayedDestroy; }
    void SetDelayedDestroy(bool bDelayed) { m_bDelayedDestroy = bDelayed; }

    // The first control of the subtree (this one excluded) with the name.
    CControlUI* FindSubControl(std::wstring_view name);

    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    // A layout places its children relative to its own rectangle: moved, it moves them by the
    // same offset (thousands of tiles scroll without a layout each). One that waits for a layout
    // gets it at its new place. Classes that keep more than their children's places (list column
    // edges, a native editor) do that in their SetPos, which a move still calls.
    void Move(SIZE offset, bool bNeedInvalidate = false) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(std::wstring_view name, std::wstring_view value) override;
    CControlUI* FindControl(FINDCONTROLPROC Proc, void* pData, unsigned uFlags) override;
    void DoPaint(CCanvas& canvas, const RECT& rcPaint) override;

    // Vertical scrolling
    void EnableScrollBar(bool bEnableVertical = true);
    bool IsVScrollEnabled() const { return m_bVScrollEnabled; }
    // True while the children need more height than the container has.
    bool IsVScrollShown() const { return m_nScrollRange > 0; }
    int GetScrollPos() const { return m_nScrollPos; }
    int GetScrollRange() const { return m_nScrollRange; }
    void SetScrollPos(int pos);
    void LineUp() { SetScrollPos(m_nScrollPos - kScrollLine); }
    void LineDown() { SetScrollPos(m_nScrollPos + kScrollLine); }
    static constexpr int kScrollBarWidth = 8;
    static constexpr int kScrollLine = 40;

protected:
    // Places a floating child by its fixed offset and size, relative to this container.
    void SetFloatPos(int iIndex);
    // First in a layout's SetPos: when the call only moves the container (from Move) and it
    // waits for no layout, takes the rectangle, moves the children along and returns true; the
    // layout is then done. Otherwise false: lay out.
    bool MovedOnly(RECT rc, bool bNeedInvalidate);
    // The children after the scroll position changed by delta. By default a new layout; a layout
    // that scrolls its children moves them instead.
    virtual void ScrollChildren(int delta);
    // Every child that flows with the scroll moved by the offset (floating ones keep their place).
    void MoveFlowingChildren(SIZE offset);
    // The inner rectangle: the item rectangle less the inset (and the scroll bar when shown).
    RECT InnerRect() const;
    // Called at the end of a layout with the height the children needed.
    void ProcessScrollBar(const RECT& rcInner, int cyRequired);
    void PaintScrollBar(CCanvas& canvas);
    // True when one visible opaque child covers the whole area.
    bool CoveredByChild(const RECT& area) const;

    std::vector<CControlUI*> m_items;
    RECT m_rcInset;
    int m_iChildPadding = 0;
    bool m_bAutoDestroy = true;
    bool m_bDelayedDestroy = true;
    bool m_bMouseChildEnabled = true;
    bool m_bVScrollEnabled = false;
    int m_nScrollPos = 0;
    int m_nScrollRange = 0;
    bool m_bInScrollLayout = false;
    // Set by Move for the SetPos it calls (MovedOnly takes it).
    bool m_bMoving = false;
    SIZE m_szMoving;
};

}  // namespace dui
