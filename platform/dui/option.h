#pragma once
// COptionUI: a button with a selected state. A click raises "click", then toggles the option
// (ungrouped) or selects it (grouped), which raises "selectchanged". Selecting a grouped option
// deselects the others of its group silently; a grouped option raises "selectchanged" only when it
// becomes selected, an ungrouped one on every change. Changes made by code (Selected) notify the
// same way; setting the state it already has raises nothing.
// CCheckBoxUI: an option under the name check box.

#include "platform/dui/button.h"

namespace dui {

class COptionUI : public CButtonUI {
public:
    COptionUI();
    ~COptionUI() override;
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;

    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    bool Activate() override;

    const std::wstring& GetGroup() const { return m_sGroupName; }
    void SetGroup(std::wstring_view groupName);
    bool IsSelected() const { return m_bSelected; }
    virtual void Selected(bool bSelected);

    const std::wstring& GetSelectedImage() const { return m_sSelectedImage; }
    void SetSelectedImage(std::wstring_view image);
    const std::wstring& GetSelectedHotImage() const { return m_sSelectedHotImage; }
    void SetSelectedHotImage(std::wstring_view image);
    DWORD GetSelectedTextColor() const { return m_dwSelectedTextColor; }
    void SetSelectedTextColor(DWORD c);
    DWORD GetSelectedBkColor() const { return m_dwSelectedBkColor; }
    void SetSelectedBkColor(DWORD c);

    void SetAttribute(std::wstring_view name, std::wstring_view value) override;
    void PaintBkColor(CCanvas& canvas) override;
    void PaintStatusImage(CCanvas& canvas) override;
    void PaintText(CCanvas& canvas) override;

protected:
    bool m_bSelected = false;
    std::wstring m_sGroupName;
    std::wstring m_sSelectedImage;
    std::wstring m_sSelectedHotImage;
    DWORD m_dwSelectedTextColor = 0;
    DWORD m_dwSelectedBkColor = 0;
};

class CCheckBoxUI : public COptionUI {
public:
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;
    void SetCheck(bool bCheck) { Selected(bCheck); }
    bool GetCheck() const { return IsSelected(); }
};

}  // namespace dui
