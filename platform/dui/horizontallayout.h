#pragma once
// CHorizontalLayoutUI: children left to right, by the rules of CVerticalLayoutUI turned on
// their side.

#include "platform/dui/container.h"

namespace dui {

class CHorizontalLayoutUI : public CContainerUI {
public:
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

}  // namespace dui
