#pragma once
// CListUI: rows under an optional header. Rows are label elements (one text), text elements (one
// text per header column) or container elements (any controls, usually built from a template).
// A press on a row raises "itemclick" from the row, then selects it; the list raises
// "itemselect" (wParam new, lParam old index) only when the selection changes. A container row
// raises "mouseenter" and "mouseleave" when the mouse enters or leaves its rectangle, whatever
// child it is over.

#include <vector>

#include "platform/dui/container.h"
#include "platform/dui/horizontallayout.h"
#include "platform/dui/label.h"
#include "platform/dui/verticallayout.h"

namespace dui {

class CListHeaderUI;

struct TListInfoUI {
    int nColumns = 0;
    std::vector<RECT> rcColumn;
    int nFont = -1;
    unsigned uTextStyle = DT_VCENTER | DT_SINGLELINE;
    RECT rcTextPadding;
    DWORD dwTextColor = 0;
    DWORD dwBkColor = 0;
    DWORD dwSelectedTextColor = 0;
    DWORD dwSelectedBkColor = 0;
    DWORD dwHotTextColor = 0;
    DWORD dwHotBkColor = 0;
    DWORD dwDisabledTextColor = 0;
    DWORD dwLineColor = 0;
    bool bShowHtml = false;
};

class IListOwnerUI {
public:
    virtual TListInfoUI* GetListInfo() = 0;
    virtual int GetCurSel() const = 0;
    virtual bool SelectItem(int iIndex, bool bTakeFocus = false) = 0;

protected:
    ~IListOwnerUI() = default;
};

class IListItemUI {
public:
    virtual int GetIndex() const = 0;
    virtual void SetIndex(int iIndex) = 0;
    virtual IListOwnerUI* GetOwner() = 0;
    virtual void SetOwner(CControlUI* pOwner) = 0;
    virtual bool IsSelected() const = 0;
    virtual bool Select(bool bSelect = true) = 0;

protected:
    ~IListItemUI() = default;
};

class CListBodyUI : public CVerticalLayoutUI {
public:
    std::wstring GetClass() const override;
};

class CListUI : public CVerticalLayoutUI, public IListOwnerUI {
public:
    CListUI();
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;

    CListHeaderUI* GetHeader() const { return m_pHeader; }
    CListBodyUI* GetList() const { return m_pList; }
    TListInfoUI* GetListInfo() override { return &m_ListInfo; }

    // Rows (the header's own items go to the header).
    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;
    CControlUI* GetItemAt(int iIndex) const;
    int GetItemIndex(CControlUI* pControl) const;
    int GetCount() const;

    int GetCurSel() const override { return m_iCurSel; }
    bool SelectItem(int iIndex, bool bTakeFocus = false) override;
    void EnsureVisible(int iIndex);

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetAttribute(std::wstring_view name, std::wstring_view value) override;

private:
    void Reindex(int from);

    CListHeaderUI* m_pHeader;
    CListBodyUI* m_pList;
    TListInfoUI m_ListInfo;
    int m_iCurSel = -1;
};

class CListHeaderUI : public CHorizontalLayoutUI {
public:
    CListHeaderUI();
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;
    SIZE EstimateSize(SIZE szAvailable) override;
};

class CListHeaderItemUI : public CLabelUI {
public:
    CListHeaderItemUI();
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;
    void DoEvent(TEventUI& event) override;
};

// What every kind of row shares: its index, its owner, its selected and hot state, the press
// that selects it and the background that shows that state. Base is the control the row is.
template <class Base>
class CListItemBaseUI : public Base, public IListItemUI {
public:
    int GetIndex() const override { return m_iIndex; }
    void SetIndex(int iIndex) override { m_iIndex = iIndex; }
    IListOwnerUI* GetOwner() override { return m_pOwner; }
    void SetOwner(CControlUI* pOwner) override;
    bool IsSelected() const override { return m_bSelected; }
    bool Select(bool bSelect = true) override;
    // True while the mouse is inside its rectangle.
    bool IsHot() const { return m_bHot; }

    void PaintBkColor(CCanvas& canvas) override;

protected:
    // Presses select the row and double clicks activate it: true when the event was one of those.
    bool DoItemEvent(TEventUI& event);

    int m_iIndex = -1;
    bool m_bSelected = false;
    bool m_bHot = false;
    IListOwnerUI* m_pOwner = nullptr;
};

extern template class CListItemBaseUI<CControlUI>;
extern template class CListItemBaseUI<CHorizontalLayoutUI>;

// A row that draws itself from the list's shared look.
class CListElementUI : public CListItemBaseUI<CControlUI> {
public:
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;
    void SetVisible(bool bVisible = true) override;

    SIZE EstimateSize(SIZE szAvailable) override;
    void DoEvent(TEventUI& event) override;
};

class CListLabelElementUI : public CListElementUI {
public:
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;
    void PaintText(CCanvas& canvas) override;

protected:
    DWORD CurrentTextColor() const;
};

class CListTextElementUI : public CListLabelElementUI {
public:
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;
    // The text of column iIndex ("" when unset).
    std::wstring GetText(int iIndex) const;
    void SetText(int iIndex, std::wstring_view text);
    using CListLabelElementUI::GetText;
    using CListLabelElementUI::SetText;
    void PaintText(CCanvas& canvas) override;

private:
    std::vector<std::wstring> m_texts;
};

class CListContainerElementUI : public CListItemBaseUI<CHorizontalLayoutUI> {
public:
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;
    void DoEvent(TEventUI& event) override;
};

}  // namespace dui
