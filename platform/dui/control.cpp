/*
 * Implements the base control: geometry, colours, images, flags, event routing, hit testing and
 * painting. Setters that change only looks skip unchanged values and call Invalidate, which
 * repaints the control's rectangle clipped by every ancestor; setters that change size or
 * placement call NeedParentUpdate so that the parent lays out again. The paint manager pointer is
 * optional and each call into it is skipped when it is null. Events pass through Event, where
 * OnEvent may stop them, to DoEvent, which handles a few types and forwards the rest up the parent
 * chain. DoPaint draws the background colour, background image, status image, text and border in
 * that order, each a virtual step that subclasses replace.
 */
#include "platform/dui/control.h"

#include "platform/dui/paintmanager.h"
#include "platform/dui/renderengine.h"
#include "platform/dui/uiparse.h"

namespace dui {

using namespace std::string_view_literals;

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
    // A control with a manager hands itself to ReapObjects while its members are still whole.
    if (m_pManager != nullptr) m_pManager->ReapObjects(this);
}

std::wstring CControlUI::GetClass() const {
    return L"ControlUI";
}

void* CControlUI::GetInterface(std::wstring_view name) {
    if (name == L"Control"sv) return this;
    return nullptr;
}

unsigned CControlUI::GetControlFlags() const {
    return 0;
}

void CControlUI::SetName(std::wstring_view name) {
    if (m_sName == name) return;
    // The old name is copied before assignment because RenameControl is given both the control,
    // now carrying the new name, and the old one.
    std::wstring old = m_sName;
    m_sName = name;
    if (m_pManager != nullptr) m_pManager->RenameControl(this, old);
}

bool CControlUI::Activate() {
    // The base test only: visible and enabled; subclasses add their own action after it.
    return IsVisible() && IsEnabled();
}

void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    m_pManager = pManager;
    m_pParent = pParent;
    // Init runs only when asked and a parent is given; a control set up without a parent is not
    // initialised here.
    if (bInit && m_pParent != nullptr) Init();
}

void CControlUI::SetText(std::wstring_view text) {
    if (m_sText == text) return;
    m_sText = text;
    Invalidate();
}

void CControlUI::SetBkColor(DWORD color) {
    if (m_dwBackColor == color) return;
    m_dwBackColor = color;
    Invalidate();
}

void CControlUI::SetBkColor2(DWORD color) {
    if (m_dwBackColor2 == color) return;
    m_dwBackColor2 = color;
    Invalidate();
}

void CControlUI::SetBkImage(std::wstring_view image) {
    // The same text again must neither reload the picture nor repaint: pages set the same
    // background on every refresh.
    if (m_sBkImage == image) return;
    m_sBkImage = image;
    Invalidate();
}

void CControlUI::SetBorderColor(DWORD color) {
    if (m_dwBorderColor == color) return;
    m_dwBorderColor = color;
    Invalidate();
}

void CControlUI::SetBorderSize(int size) {
    if (m_nBorderSize == size) return;
    m_nBorderSize = size;
    Invalidate();
}

void CControlUI::SetBorderRound(SIZE round) {
    // Unlike the other setters, this one repaints even when the value is unchanged.
    m_cxyBorderRound = round;
    Invalidate();
}

void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
    // An inverted rectangle is clamped to zero width or height instead of being stored backwards.
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    RECT old = m_rcItem;
    m_rcItem = rc;
    // Any pending layout is considered done once a position is stored.
    m_bUpdateNeeded = false;
    // Without a manager the rectangle is stored but floating offsets are not recorded and nothing
    // is repainted.
    if (m_pManager == nullptr) return;
    // A floating control keeps the place it was given across later layouts.
    if (m_bFloat && m_pParent != nullptr) {
        const RECT& parent = m_pParent->GetPos();
        // The sign of the stored offset picks the anchor edge, which is kept. Example: parent
        // (100,100,300,200), new rect (240,120,290,150), stored cx -10: cx becomes 290-300 = -10.
        // A stored offset of zero counts as anchoring to the left or top.
        m_cXY.cx = m_cXY.cx >= 0 ? m_rcItem.left - parent.left : m_rcItem.right - parent.right;
        m_cXY.cy = m_cXY.cy >= 0 ? m_rcItem.top - parent.top : m_rcItem.bottom - parent.bottom;
        m_cxyFixed.cx = RectWidth(m_rcItem);
        m_cxyFixed.cy = RectHeight(m_rcItem);
    }
    if (bNeedInvalidate && IsVisible() && !(old == m_rcItem)) {
        // The union covers both the vacated and the new area; nothing is repainted when the
        // rectangle is unchanged or the control is hidden.
        m_pManager->Invalidate(UnionRect(old, m_rcItem));
    }
}

void CControlUI::Move(SIZE offset, bool bNeedInvalidate) {
    RECT rc = m_rcItem;
    rc.left += offset.cx;
    rc.right += offset.cx;
    rc.top += offset.cy;
    rc.bottom += offset.cy;
    // Goes through the virtual SetPos, so a container's override, and its MovedOnly shortcut, see
    // the move.
    SetPos(rc, bNeedInvalidate);
}

void CControlUI::SetPadding(RECT rc) {
    m_rcPadding = rc;
    // Padding is applied by the parent's layout, so the parent must lay out again.
    NeedParentUpdate();
}

void CControlUI::SetFixedXY(SIZE xy) {
    m_cXY = xy;
    // The offset matters only to floating controls; for others it is stored for later without a
    // new layout.
    if (!m_bFloat) return;
    NeedParentUpdate();
}

void CControlUI::SetFixedWidth(int cx) {
    // Negative sizes are ignored; an unchanged size still asks for a new layout, unlike the min
    // and max setters.
    if (cx < 0) return;
    m_cxyFixed.cx = cx;
    NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int cy) {
    if (cy < 0) return;
    m_cxyFixed.cy = cy;
    NeedParentUpdate();
}

void CControlUI::SetMinWidth(int cx) {
    // Both a repeated value and a negative one are ignored without a new layout.
    if (m_cxyMin.cx == cx || cx < 0) return;
    m_cxyMin.cx = cx;
    NeedParentUpdate();
}

void CControlUI::SetMaxWidth(int cx) {
    if (m_cxyMax.cx == cx || cx < 0) return;
    m_cxyMax.cx = cx;
    NeedParentUpdate();
}

void CControlUI::SetMinHeight(int cy) {
    if (m_cxyMin.cy == cy || cy < 0) return;
    m_cxyMin.cy = cy;
    NeedParentUpdate();
}

void CControlUI::SetMaxHeight(int cy) {
    if (m_cxyMax.cy == cy || cy < 0) return;
    m_cxyMax.cy = cy;
    NeedParentUpdate();
}

SIZE CControlUI::EstimateSize(SIZE) {
    // The base estimate ignores the available size and gives the fixed size, which is zero unless
    // set.
    return m_cxyFixed;
}

void CControlUI::SetVisible(bool bVisible) {
    if (m_bVisible == bVisible) return;
    // wasShown is the effective visibility, which also depends on m_bInternVisible.
    bool wasShown = IsVisible();
    m_bVisible = bVisible;
    if (!bVisible && m_pManager != nullptr) m_pManager->OnControlHidden(this);
    // The parent lays out again only when effective visibility really changes; a control already
    // hidden by an ancestor does not trigger one.
    if (IsVisible() != wasShown) {
        NeedParentUpdate();
        // Only when hiding is the old rectangle repainted; when showing, the parent update
        // repaints the parent.
        if (wasShown && m_pManager != nullptr) m_pManager->Invalidate(m_rcItem);
    }
}

void CControlUI::SetInternVisible(bool bVisible) {
    // Unchanged values are not skipped: every hiding call notifies the manager again.
    m_bInternVisible = bVisible;
    if (!bVisible && m_pManager != nullptr) m_pManager->OnControlHidden(this);
}

void CControlUI::SetEnabled(bool bEnable) {
    if (m_bEnabled == bEnable) return;
    m_bEnabled = bEnable;
    Invalidate();
}

void CControlUI::SetMouseEnabled(bool bEnable) {
    m_bMouseEnabled = bEnable;
}

void CControlUI::SetFocus() {
    if (m_pManager != nullptr) m_pManager->SetFocus(this);
}

void CControlUI::SetFloat(bool bFloat) {
    if (m_bFloat == bFloat) return;
    m_bFloat = bFloat;
    NeedParentUpdate();
}

CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, void* pData, unsigned uFlags) {
    if ((uFlags & UIFIND_VISIBLE) != 0 && !IsVisible()) return nullptr;
    if ((uFlags & UIFIND_ENABLED) != 0 && !IsEnabled()) return nullptr;
    // Hit testing needs the point inside the rectangle and mouse input enabled.
    if ((uFlags & UIFIND_HITTEST) != 0 &&
        (!PtInRect(m_rcItem, *static_cast<POINT*>(pData)) || !m_bMouseEnabled)) {
        return nullptr;
    }
    // With UIFIND_UPDATETEST only controls still waiting for a layout are passed to Proc.
    if ((uFlags & UIFIND_UPDATETEST) != 0 && !m_bUpdateNeeded) return nullptr;
    // Proc decides the result: it may return this control, another one, or nullptr to keep
    // searching.
    return Proc(this, pData);
}

void CControlUI::Invalidate() {
    if (!IsVisible() || m_pManager == nullptr) return;
    RECT rc = m_rcItem;
    // Clip to every ancestor, so that a child scrolled out of its container repaints nothing.
    for (CControlUI* p = m_pParent; p != nullptr; p = p->GetParent()) {
        // Example: a child at (0,300,100,340) inside a container at (0,0,100,200) has no overlap,
        // so nothing is repainted.
        if (!IntersectRect(rc, rc, p->GetPos())) return;
    }
    m_pManager->Invalidate(rc);
}

void CControlUI::NeedUpdate() {
    m_bUpdateNeeded = true;
    if (m_pManager != nullptr) {
        m_pManager->NeedUpdate();
        // Repaints at once as well, so the area is redrawn after the manager's layout.
        Invalidate();
    }
}

void CControlUI::NeedParentUpdate() {
    if (m_pParent != nullptr) {
        // A root control has no parent to lay it out and is marked itself.
        m_pParent->NeedUpdate();
        m_pParent->Invalidate();
    } else {
        NeedUpdate();
    }
    if (m_pManager != nullptr) m_pManager->NeedUpdate();
}

void CControlUI::Init() {
    DoInit();
}

void CControlUI::Event(TEventUI& event) {
    // An empty OnEvent lets every event through; one that returns false swallows the event before
    // DoEvent.
    if (OnEvent && !OnEvent(event)) return;
    DoEvent(event);
}

void CControlUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_SETCURSOR:
            if (m_pManager != nullptr) m_pManager->SetCursorShape(m_cursor);
            return;
        case UIEVENT_SETFOCUS:
            m_bFocused = true;
            Invalidate();
            return;
        case UIEVENT_KILLFOCUS:
            m_bFocused = false;
            Invalidate();
            return;
        case UIEVENT_TIMER:
            if (m_pManager != nullptr)
                m_pManager->SendNotify(this, DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
            return;
        case UIEVENT_CONTEXTMENU:
            if (IsContextMenuUsed() && m_pManager != nullptr) {
                m_pManager->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
                return;
            }
            break;
        default:
            break;
    }
    // Unhandled events go to the parent's DoEvent, not its Event, so the parent's OnEvent is not
    // consulted as an event bubbles up.
    if (m_pParent != nullptr) m_pParent->DoEvent(event);
}

static Cursor ParseCursor(std::wstring_view v) {
    // Matching ignores case; any other value, the empty one included, gives the arrow.
    if (EqualsNoCase(v, L"hand")) return Cursor::Hand;
    if (EqualsNoCase(v, L"ibeam")) return Cursor::IBeam;
    if (EqualsNoCase(v, L"wait")) return Cursor::Wait;
    if (EqualsNoCase(v, L"sizewe")) return Cursor::SizeWE;
    if (EqualsNoCase(v, L"sizens")) return Cursor::SizeNS;
    if (EqualsNoCase(v, L"sizeall")) return Cursor::SizeAll;
    return Cursor::Arrow;
}

void CControlUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"pos"sv) {
        RECT rc = ParseRect(value);
        // Negative left or top anchors to the right or bottom edge. Example: "10,20,60,50" gives
        // offset (10,20) and size 50x30; "-60,20,-10,50" gives offset (-10,20) and the same size.
        SIZE xy = {rc.left >= 0 ? rc.left : rc.right, rc.top >= 0 ? rc.top : rc.bottom};
        SetFixedXY(xy);
        SetFixedWidth(rc.right - rc.left);
        SetFixedHeight(rc.bottom - rc.top);
    } else if (name == L"padding"sv) {
        SetPadding(ParseRect(value));
    } else if (name == L"bkcolor"sv || name == L"bkcolor1"sv) {
        SetBkColor(ParseColor(value));
    } else if (name == L"bkcolor2"sv) {
        SetBkColor2(ParseColor(value));
    } else if (name == L"bordercolor"sv) {
        SetBorderColor(ParseColor(value));
    } else if (name == L"bordersize"sv) {
        SetBorderSize(ParseInt(value));
    } else if (name == L"borderround"sv) {
        SetBorderRound(ParseSize(value));
    } else if (name == L"bkimage"sv) {
        SetBkImage(value);
    } else if (name == L"width"sv) {
        SetFixedWidth(ParseInt(value));
    } else if (name == L"height"sv) {
        SetFixedHeight(ParseInt(value));
    } else if (name == L"minwidth"sv) {
        SetMinWidth(ParseInt(value));
    } else if (name == L"minheight"sv) {
        SetMinHeight(ParseInt(value));
    } else if (name == L"maxwidth"sv) {
        SetMaxWidth(ParseInt(value));
    } else if (name == L"maxheight"sv) {
        SetMaxHeight(ParseInt(value));
    } else if (name == L"name"sv) {
        SetName(value);
    } else if (name == L"text"sv) {
        SetText(value);
    } else if (name == L"tooltip"sv) {
        SetToolTip(value);
    } else if (name == L"userdata"sv) {
        SetUserData(value);
    } else if (name == L"tag"sv) {
        // Parsed as a signed number and widened through intptr_t, so -1 sets every bit of the tag.
        SetTag(static_cast<uintptr_t>(static_cast<intptr_t>(ParseInt(value))));
    } else if (name == L"enabled"sv) {
        SetEnabled(ParseBool(value));
    } else if (name == L"mouse"sv) {
        SetMouseEnabled(ParseBool(value));
    } else if (name == L"keyboard"sv) {
        SetKeyboardEnabled(ParseBool(value));
    } else if (name == L"visible"sv) {
        SetVisible(ParseBool(value));
    } else if (name == L"float"sv) {
        SetFloat(ParseBool(value));
    } else if (name == L"menu"sv) {
        SetContextMenuUsed(ParseBool(value));
    } else if (name == L"cursor"sv) {
        // Names that match no branch are ignored without an error.
        SetCursor(ParseCursor(value));
    }
}

void CControlUI::ApplyAttributeList(std::wstring_view list) {
    // Pairs are applied in order, so a name repeated later overrides the earlier value.
    for (auto& [key, value] : ParseAttributeList(list)) SetAttribute(key, value);
}

void CControlUI::DoPaint(CCanvas& canvas, const RECT& rcPaint) {
    RECT overlap;
    // rcPaint only decides whether to paint at all; each step draws over the whole item rectangle,
    // and the caller's clip limits it.
    if (!IntersectRect(overlap, rcPaint, m_rcItem)) return;
    PaintBkColor(canvas);
    PaintBkImage(canvas);
    PaintStatusImage(canvas);
    PaintText(canvas);
    PaintBorder(canvas);
}

void CControlUI::PaintBkColor(CCanvas& canvas) {
    // A zero colour means no background; with a non-zero second colour a gradient between the two
    // is drawn instead of a flat fill.
    if (m_dwBackColor == 0) return;
    if (m_dwBackColor2 != 0) {
        CRenderEngine::DrawGradient(canvas, m_rcItem, m_dwBackColor, m_dwBackColor2, true);
    } else {
        CRenderEngine::DrawColor(canvas, m_rcItem, m_dwBackColor);
    }
}

void CControlUI::PaintBkImage(CCanvas& canvas) {
    if (m_sBkImage.empty()) return;
    DrawImage(canvas, m_sBkImage, m_rcItem);
}

void CControlUI::PaintStatusImage(CCanvas&) {}

void CControlUI::PaintText(CCanvas&) {}

void CControlUI::PaintBorder(CCanvas& canvas) {
    // A border needs both a colour and a positive size.
    if (m_dwBorderColor == 0 || m_nBorderSize <= 0) return;
    CRenderEngine::DrawRect(canvas, m_rcItem, m_nBorderSize, m_dwBorderColor);
}

bool CControlUI::DrawImage(CCanvas& canvas, const std::wstring& image, const RECT& rcDest) {
    // Without a manager the image string cannot be drawn, and false is returned.
    if (m_pManager == nullptr) return false;
    return CRenderEngine::DrawImageString(canvas, *m_pManager, rcDest, image);
}

}  // namespace dui
