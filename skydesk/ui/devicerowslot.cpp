/*
 * Builds a slot's row lazily. Row() runs the build callback once and lays the slot out at once.
 * DoPaint calls Row() first whenever its paint rectangle overlaps a slot not yet built.
 */
#include "skydesk/ui/devicerowslot.h"

using namespace std::string_view_literals;

std::wstring CDeviceRowSlot::GetClass() const {
    return L"DeviceRowSlotUI";
}

void* CDeviceRowSlot::GetInterface(std::wstring_view name) {
    if (name == L"DeviceRowSlot"sv) return this;
    return dui::CContainerUI::GetInterface(name);
}

dui::CControlUI* CDeviceRowSlot::Row() {
    if (!m_bBuilt) {
        // Set before the callback runs, so a Row() call made from inside the callback does not
        // build the row a second time.
        m_bBuilt = true;
        if (m_build) m_build(*this);
        m_build = nullptr;
        // Laid out at once: a slot being painted shows its row in the same paint.
        SetPos(GetPos(), false);
    }
    return GetItemAt(0);
}

void CDeviceRowSlot::DoPaint(dui::CCanvas& canvas, const dui::RECT& rcPaint) {
    dui::RECT overlap;
    if (!m_bBuilt && dui::IntersectRect(overlap, rcPaint, GetPos())) Row();
    dui::CContainerUI::DoPaint(canvas, rcPaint);
}
