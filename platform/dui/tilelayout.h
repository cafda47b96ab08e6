#pragma once
// CTileLayoutUI: children in a grid, row by row. With an item size the number of columns is the
// inner width divided by the item width; otherwise the "columns" attribute gives it. Columns share
// the width evenly; rows are the item height (or the tallest item of the row) apart, plus the
// child padding.

#include "platform/dui/container.h"

namespace dui {

class CTileLayoutUI : public CContainerUI {
public:
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;

    SIZE GetItemSize() const { return m_szItem; }
    void SetItemSize(SIZE sz);
    int GetColumns() const { return m_nColumns; }
    void SetColumns(int nCols);

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetAttribute(std::wstring_view name, std::wstring_view value) override;

protected:
    // A scroll moves the children by the change; their places relative to each other stay.
    void ScrollChildren(int delta) override;

    SIZE m_szItem;
    int m_nColumns = 1;
};

}  // namespace dui
