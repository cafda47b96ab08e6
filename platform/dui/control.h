#pragma once
// CControlUI: one windowless control of a skinned window. It knows its rectangle, its place in
// the tree, its common attributes, and how to raise notifications through its paint manager.
// Every control class of the toolkit and of the programs derives from it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dui/uicanvas.h"
#include "platform/dui/uievents.h"
#include "platform/dui/uitypes.h"

namespace dui {

class CPaintManagerUI;
class CContainerUI;

// Flags of FindControl.
enum : unsigned {
    UIFIND_ALL = 0x0,
    UIFIND_VISIBLE = 0x1,
    UIFIND_ENABLED = 0x2,
    UIFIND_HITTEST = 0x4,
    UIFIND_UPDATETEST = 0x8,
    UIFIND_TOP_FIRST = 0x10,
    UIFIND_ME_FIRST = 0x80000000,
};

// Flags of GetControlFlags.
enum : unsigned {
    UIFLAG_TABSTOP = 0x1,
    UIFLAG_SETCURSOR = 0x2,
    UIFLAG_WANTRETURN = 0x4,
};

// Visual state bits of buttons, options and edits.
enum : unsigned {
    UISTATE_FOCUSED = 0x01,
    UISTATE_SELECTED = 0x02,
    UISTATE_DISABLED = 0x04,
    UISTATE_HOT = 0x08,
    UISTATE_PUSHED = 0x10,
    UISTATE_READONLY = 0x20,
    UISTATE_CAPTURED = 0x40,
};

// Cursor kinds of the "cursor" attribute.
enum class Cursor { Arrow, Hand, IBeam, Wait, SizeWE, SizeNS, SizeAll };

using FINDCONTROLPROC = CControlUI* (*)(CControlUI*, void*);

class CControlUI {
public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    virtual std::wstring GetClass() const;
    // The object as the named interface ("Control", "Container", "Button", ...), or null.
    virtual void* GetInterface(std::wstring_view name);
    virtual unsigned GetControlFlags() const;

    const std::wstring& GetName() const { return m_sName; }
    // A control already in a window is found under its new name from now on.
    void SetName(std::wstring_view name);

    // The click action of the control; false when it is disabled or hidden.
    virtual bool Activate();
    virtual CPaintManagerUI* GetManager() const { return m_pManager; }
    virtual void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true);
    virtual CControlUI* GetParent() const { return m_pParent; }

    // Text
    virtual std::wstring GetText() const { return m_sText; }
    virtual void SetText(std::wstring_view text);

    // Colours and images
    DWORD GetBkColor() const { return m_dwBackColor; }
    void SetBkColor(DWORD color);
    DWORD GetBkColor2() const { return m_dwBackColor2; }
    void SetBkColor2(DWORD color);
    const std::wstring& GetBkImage() const { return m_sBkImage; }
    virtual void SetBkImage(std::wstring_view image);
    DWORD GetBorderColor() const { return m_dwBorderColor; }
    void SetBorderColor(DWORD color);
    int GetBorderSize() const { return m_nBorderSize; }
    void SetBorderSize(int size);
    SIZE GetBorderRound() const { return m_cxyBorderRound; }
    void SetBorderRound(SIZE round);

    // Position
    virtual const RECT& GetPos() const { return m_rcItem; }
    virtual void SetPos(RECT rc, bool bNeedInvalidate = true);
    // Shifts the control by the offset, as a scroll of its container does: a control is given its
    // shifted rectangle; a layout moves its children along instead of laying them out again.
    virtual void Move(SIZE offset, bool bNeedInvalidate = false);
    virtual int GetWidth() const { return RectWidth(m_rcItem); }
    virtual int GetHeight() const { return RectHeight(m_rcItem); }
    virtual int GetX() const { return m_rcItem.left; }
    virtual int GetY() const { return m_rcItem.top; }
    virtual RECT GetPadding() const { return m_rcPadding; }
    virtual void SetPadding(RECT rc);
    // Offset from the parent's corner for a floating control; negative values count from the
    // right or bottom edge.
    virtual SIZE GetFixedXY() const { return m_cXY; }
    virtual void SetFixedXY(SIZE xy);
    virtual int GetFixedWidth() const { return m_cxyFixed.cx; }
    virtual void SetFixedWidth(int cx);
    virtual int GetFixedHeight() const { return m_cxyFixed.cy; }
    virtual void SetFixedHeight(int cy);
    virtual int GetMinWidth() const { return m_cxyMin.cx; }
    virtual void SetMinWidth(int cx);
    virtual int GetMaxWidth() const { return m_cxyMax.cx; }
    virtual void SetMaxWidth(int cx);
    virtual int GetMinHeight() const { return m_cxyMin.cy; }
    virtual void SetMinHeight(int cy);
    virtual int GetMaxHeight() const { return m_cxyMax.cy; }
    virtual void SetMaxHeight(int cy);
    // The size the control asks of its layout; 0 in an axis means "stretch".
    virtual SIZE EstimateSize(SIZE szAvailable);

    // Tooltip, cursor, user data
    virtual std::wstring GetToolTip() const { return m_sToolTip; }
    virtual void SetToolTip(std::wstring_view text) { m_sToolTip = text; }
    Cursor GetCursor() const { return m_cursor; }
    void SetCursor(Cursor cursor) { m_cursor = cursor; }
    const std::wstring& GetUserData() const { return m_sUserData; }
    void SetUserData(std::wstring_view text) { m_sUserData = text; }
    uintptr_t GetTag() const { return m_pTag; }
    void SetTag(uintptr_t tag) { m_pTag = tag; }
    // A right click on a control with the menu flag raises "menu".
    bool IsContextMenuUsed() const { return m_bMenuUsed; }
    void SetContextMenuUsed(bool used) { m_bMenuUsed = used; }

    // State
    // Shown: its own flag and every ancestor's.
    virtual bool IsVisible() const { return m_bVisible && m_bInternVisible; }
    // Its own "visible" flag alone: layouts place a control by this, so that a page hidden by
    // its tab layout is still laid out.
    bool IsVisibleSelf() const { return m_bVisible; }
    virtual void SetVisible(bool bVisible = true);
    // Set by the parent when it is hidden or shown.
    virtual void SetInternVisible(bool bVisible = true);
    virtual bool IsEnabled() const { return m_bEnabled; }
    virtual void SetEnabled(bool bEnable = true);
    virtual bool IsMouseEnabled() const { return m_bMouseEnabled; }
    virtual void SetMouseEnabled(bool bEnable = true);
    virtual bool IsKeyboardEnabled() const { return m_bKeyboardEnabled; }
    virtual void SetKeyboardEnabled(bool bEnable = true) { m_bKeyboardEnabled = bEnable; }
    virtual bool IsFocused() const { return m_bFocused; }
    virtual void SetFocus();
    virtual bool IsFloat() const { return m_bFloat; }
    virtual void SetFloat(bool bFloat = true);

    virtual CControlUI* FindControl(FINDCONTROLPROC Proc, void* pData, unsigned uFlags);

    void Invalidate();
    bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
    void NeedUpdate();
    void NeedParentUpdate();

    // Events and notifications
    virtual void Init();
    virtual void DoInit() {}
    // Called by the paint manager; hands the event to the subscribers, then to DoEvent.
    virtual void Event(TEventUI& event);
    virtual void DoEvent(TEventUI& event);
    // Subscribers that see an event before DoEvent; returning false swallows it.
    std::function<bool(TEventUI&)> OnEvent;

    virtual void SetAttribute(std::wstring_view name, std::wstring_view value);
    // Applies "name='value' name2='value2'" in order.
    void ApplyAttributeList(std::wstring_view list);

    // Painting
    virtual void DoPaint(CCanvas& canvas, const RECT& rcPaint);
    // True when DoPaint gives every pixel of the control's rectangle an opaque colour: its
    // container does not paint its own look under the part such a child covers whole.
    virtual bool IsOpaque() const { return false; }
    virtual void PaintBkColor(CCanvas& canvas);
    virtual void PaintBkImage(CCanvas& canvas);
    virtual void PaintStatusImage(CCanvas& canvas);
    virtual void PaintText(CCanvas& canvas);
    virtual void PaintBorder(CCanvas& canvas);
    // Draws an image description ("file='x.png' dest='..'" or a bare name) into the rectangle;
    // false when the image cannot be loaded.
    bool DrawImage(CCanvas& canvas, const std::wstring& image, const RECT& rcDest);

protected:
    CPaintManagerUI* m_pManager = nullptr;
    CControlUI* m_pParent = nullptr;
    std::wstring m_sName;
    bool m_bUpdateNeeded = true;
    bool m_bMenuUsed = false;
    RECT m_rcItem;
    RECT m_rcPadding;
    SIZE m_cXY;
    SIZE m_cxyFixed;
    SIZE m_cxyMin;
    SIZE m_cxyMax{9999, 9999};
    bool m_bVisible = true;
    bool m_bInternVisible = true;
    bool m_bEnabled = true;
    bool m_bMouseEnabled = true;
    bool m_bKeyboardEnabled = true;
    bool m_bFocused = false;
    bool m_bFloat = false;
    bool m_bSetPos = false;  // guards against re-entry of SetPos

    std::wstring m_sText;
    std::wstring m_sToolTip;
    std::wstring m_sUserData;
    uintptr_t m_pTag = 0;
    Cursor m_cursor = Cursor::Arrow;

    DWORD m_dwBackColor = 0;
    DWORD m_dwBackColor2 = 0;
    DWORD m_dwBorderColor = 0;
    int m_nBorderSize = 0;
    SIZE m_cxyBorderRound;
    std::wstring m_sBkImage;

private:
    friend class CPaintManagerUI;
    // Where a paint manager lists this control by name: the manager, the name it was listed under
    // (a key of that manager's table) and its number there; null while it is not listed.
    CPaintManagerUI* m_pListedIn = nullptr;
    const std::wstring* m_pListedName = nullptr;
    uint64_t m_nListedSeq = 0;
    // Set once an option group took it: only such a control is looked for in the groups when it goes.
    bool m_bGrouped = false;
};

}  // namespace dui
