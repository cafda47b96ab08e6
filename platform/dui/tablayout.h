#pragma once
// CTabLayoutUI: pages on top of each other, one shown. Every page is laid out, shown or not, so
// code may read the places of controls on a page that is not current.

#include "platform/dui/container.h"

namespace dui {

class CTabLayoutUI : public CContainerUI {
public:
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;

    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;

    int GetCurSel() const { return m_iCurSel; }
    // Shows page iIndex and raises "tabselect" (wParam new, lParam old index). Selecting the
    // current page again raises nothing.
    virtual bool SelectItem(int iIndex);
    bool SelectItem(CControlUI* pControl);

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetAttribute(std::wstring_view name, std::wstring_view value) override;

protected:
    int m_iCurSel = -1;
    int m_iInitSel = -1;
};

}  // namespace dui
