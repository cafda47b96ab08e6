/*
 * Lays its children out left to right by handing them to LayoutLine along the horizontal axis with
 * no scroll offset; floating children are placed by SetFloatPos.
 */
#include "platform/dui/horizontallayout.h"

#include "platform/dui/linearlayout.h"

namespace dui {

using namespace std::string_view_literals;

std::wstring CHorizontalLayoutUI::GetClass() const {
    return L"HorizontalLayoutUI";
}

void* CHorizontalLayoutUI::GetInterface(std::wstring_view name) {
    if (name == L"HorizontalLayout"sv) return this;
    return CContainerUI::GetInterface(name);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    // When MovedOnly returns true the layout pass is skipped.
    if (MovedOnly(rc, bNeedInvalidate)) return;
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT inner = InnerRect();
    int needed = LayoutLine(
        m_items, inner, m_iChildPadding, false, 0,
        [](void* self, int index) { static_cast<CHorizontalLayoutUI*>(self)->SetFloatPos(index); }, this);
    (void)needed;
}

}  // namespace dui
