/*
 * Lays out a vertical container: SetPos places the control itself, then LayoutLine places the
 * children in the inner rectangle at the current scroll position and returns the height they need,
 * from which ProcessScrollBar sizes the scroll bar.
 */
#include "platform/dui/verticallayout.h"

#include "platform/dui/linearlayout.h"

namespace dui {

using namespace std::string_view_literals;

std::wstring CVerticalLayoutUI::GetClass() const {
    return L"VerticalLayoutUI";
}

void* CVerticalLayoutUI::GetInterface(std::wstring_view name) {
    if (name == L"VerticalLayout"sv) return this;
    return CContainerUI::GetInterface(name);
}

void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    if (MovedOnly(rc, bNeedInvalidate)) return;
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT inner = InnerRect();
    int needed = LayoutLine(
        m_items, inner, m_iChildPadding, true, m_nScrollPos,
        [](void* self, int index) { static_cast<CVerticalLayoutUI*>(self)->SetFloatPos(index); }, this);
    ProcessScrollBar(inner, needed);
}

void CVerticalLayoutUI::ScrollChildren(int delta) {
    // Scrolling down moves the children up by the same amount; for example, a delta of 30 shifts
    // each flowing child by (0, -30).
    MoveFlowingChildren({0, -delta});
}

}  // namespace dui
