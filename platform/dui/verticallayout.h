#pragma once
// CVerticalLayoutUI: children top to bottom. A child with a fixed height keeps it; the others
// share what is left equally (the last one takes the rounding rest). Children without a fixed
// width span the inner width.

#include "platform/dui/container.h"

namespace dui {

class CVerticalLayoutUI : public CContainerUI {
public:
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;

protected:
    // A scroll moves the children by the change; their places relative to each other stay.
    void ScrollChildren(int delta) override;
};

}  // namespace dui
