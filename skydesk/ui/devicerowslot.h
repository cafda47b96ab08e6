#pragma once
// CDeviceRowSlot: the place of one device row in the grid, its row built the first time the slot
// is painted (it scrolled into view) or asked for. A list of a thousand devices builds the rows in
// view at once and the rest as they come: every row is some forty controls, and memory fresh from
// the system costs more to touch than the rows cost to build.
//
// The row takes the slot's whole rectangle. Everything a row shows comes from its device's record,
// so a row built late shows the same as one built with the list.

#include <functional>
#include <string>
#include <string_view>

#include "platform/dui/container.h"

class CDeviceRowSlot : public dui::CContainerUI {
public:
    // `build` puts the row into the slot (with Add); it is called once.
    explicit CDeviceRowSlot(std::function<void(CDeviceRowSlot&)> build) : m_build(std::move(build)) {}

    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;

    // Builds the row if it is not built yet; the row, or null when it could not be built.
    dui::CControlUI* Row();
    bool IsBuilt() const { return m_bBuilt; }

    void DoPaint(dui::CCanvas& canvas, const dui::RECT& rcPaint) override;

private:
    std::function<void(CDeviceRowSlot&)> m_build;
    bool m_bBuilt = false;
};
