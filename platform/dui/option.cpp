/*
 * Gives a button a selected state that clicks, code and the "selected" attribute set, and that
 * painting reads to choose selected colors and images. Options with a non-empty group name are
 * listed in the paint manager under that name. They join when they get a manager with bInit set,
 * or when a group is set while they have one, and they leave on a group change or on destruction.
 * Selecting a grouped option deselects the other members of its list before it notifies. The check
 * box reuses all of this under its own class and interface names.
 */
#include "platform/dui/option.h"

#include "platform/dui/paintmanager.h"
#include "platform/dui/renderengine.h"
#include "platform/dui/uiparse.h"

namespace dui {

using namespace std::string_view_literals;

COptionUI::COptionUI() = default;

// Leaves the manager's group list so the list keeps no pointer to the destroyed option.
COptionUI::~COptionUI() {
    if (!m_sGroupName.empty() && m_pManager != nullptr) m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

std::wstring COptionUI::GetClass() const {
    return L"OptionUI";
}

void* COptionUI::GetInterface(std::wstring_view name) {
    if (name == L"Option"sv) return this;
    return CButtonUI::GetInterface(name);
}

// The base call sets m_pManager first. Only an initializing attach joins the group, so a call with
// bInit false, as delayed cleanup makes, does not re-add the option.
void COptionUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    CButtonUI::SetManager(pManager, pParent, bInit);
    if (bInit && !m_sGroupName.empty() && m_pManager != nullptr)
        m_pManager->AddOptionGroup(m_sGroupName, this);
}

// An unchanged name returns early and keeps the option's place in the list. An empty name only
// leaves the old group. Without a manager only the name is stored, and SetManager joins it later.
void COptionUI::SetGroup(std::wstring_view groupName) {
    if (m_sGroupName == groupName) return;
    if (!m_sGroupName.empty() && m_pManager != nullptr) m_pManager->RemoveOptionGroup(m_sGroupName, this);
    m_sGroupName = groupName;
    if (!m_sGroupName.empty() && m_pManager != nullptr) m_pManager->AddOptionGroup(m_sGroupName, this);
}

// Returning on an unchanged state stops the grouped deselect calls from recursing and keeps
// repeated calls from notifying.
void COptionUI::Selected(bool bSelected) {
    if (m_bSelected == bSelected) return;
    m_bSelected = bSelected;
    if (m_bSelected)
        m_uButtonState |= UISTATE_SELECTED;
    else
        m_uButtonState &= ~UISTATE_SELECTED;
    Invalidate();
    // Without a manager the state and the redraw still change, but nothing is grouped or notified.
    if (m_pManager == nullptr) return;
    if (!m_sGroupName.empty()) {
        // A grouped option that is being deselected raises nothing. For example, with A and B in
        // one group and A selected, B.Selected(true) deselects A silently, then B notifies once.
        if (!m_bSelected) return;
        // Copy: a handler of the notification below may change the group.
        if (const std::vector<CControlUI*>* group = m_pManager->GetOptionGroup(m_sGroupName)) {
            std::vector<CControlUI*> others = *group;
            for (CControlUI* other : others) {
                if (other != this) static_cast<COptionUI*>(other)->Selected(false);
            }
        }
        m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
    } else {
        m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
    }
}

// If the base declines activation, the selection is left as it is. Clicking an already selected
// grouped option changes nothing; an ungrouped one flips on each click.
bool COptionUI::Activate() {
    if (!CButtonUI::Activate()) return false;
    if (!m_sGroupName.empty())
        Selected(true);
    else
        Selected(!m_bSelected);
    return true;
}

void COptionUI::SetSelectedImage(std::wstring_view image) {
    SetImage(m_sSelectedImage, image, this);
}
void COptionUI::SetSelectedHotImage(std::wstring_view image) {
    SetImage(m_sSelectedHotImage, image, this);
}

// Zero means unset, and PaintText then uses the button's colors.
void COptionUI::SetSelectedTextColor(DWORD c) {
    m_dwSelectedTextColor = c;
    Invalidate();
}

void COptionUI::SetSelectedBkColor(DWORD c) {
    m_dwSelectedBkColor = c;
    Invalidate();
}

// "group" and "selected" go through the setters, so markup joins groups and deselects siblings
// exactly as code does.
void COptionUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"group"sv)
        SetGroup(value);
    else if (name == L"selected"sv)
        Selected(ParseBool(value));
    else if (name == L"selectedimage"sv)
        SetSelectedImage(value);
    else if (name == L"selectedhotimage"sv)
        SetSelectedHotImage(value);
    else if (name == L"selectedtextcolor"sv)
        SetSelectedTextColor(ParseColor(value));
    else if (name == L"selectedbkcolor"sv)
        SetSelectedBkColor(ParseColor(value));
    else
        CButtonUI::SetAttribute(name, value);
}

// A selected option with a nonzero color fills the whole item rectangle instead of the button's
// background.
void COptionUI::PaintBkColor(CCanvas& canvas) {
    if (m_bSelected && m_dwSelectedBkColor != 0) {
        CRenderEngine::DrawColor(canvas, m_rcItem, m_dwSelectedBkColor);
        return;
    }
    CButtonUI::PaintBkColor(canvas);
}

// The hot selected image wins when the mouse is over the option and one is set. The fore image is
// drawn here because the base call is skipped. With no selected image set, or when disabled, the
// button's state images are used.
void COptionUI::PaintStatusImage(CCanvas& canvas) {
    if (m_bSelected && IsEnabled()) {
        const std::wstring& image = (m_uButtonState & UISTATE_HOT) != 0 && !m_sSelectedHotImage.empty()
                                        ? m_sSelectedHotImage
                                        : m_sSelectedImage;
        if (!image.empty()) {
            DrawImage(canvas, image, m_rcItem);
            if (!m_sForeImage.empty()) DrawImage(canvas, m_sForeImage, m_rcItem);
            return;
        }
    }
    CButtonUI::PaintStatusImage(canvas);
}

void COptionUI::PaintText(CCanvas& canvas) {
    if (m_bSelected && IsEnabled() && m_dwSelectedTextColor != 0) {
        DrawLabelText(canvas, m_dwSelectedTextColor);
        return;
    }
    CButtonUI::PaintText(canvas);
}

std::wstring CCheckBoxUI::GetClass() const {
    return L"CheckBoxUI";
}

void* CCheckBoxUI::GetInterface(std::wstring_view name) {
    if (name == L"CheckBox"sv) return this;
    return COptionUI::GetInterface(name);
}

}  // namespace dui
