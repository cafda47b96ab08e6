#pragma once
// CProgressUI: a bar filled to its value between min and max (0 and 100 unless the skin says
// otherwise); values outside are clamped. The filled part shows the fore image (cut to the filled
// part) or the fore colour.

#include "platform/dui/label.h"

namespace dui {

class CProgressUI : public CLabelUI {
public:
    CProgressUI();
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;

    bool IsHorizontal() const { return m_bHorizontal; }
    void SetHorizontal(bool bHorizontal = true);
    int GetMinValue() const { return m_nMin; }
    void SetMinValue(int nMin);
    int GetMaxValue() const { return m_nMax; }
    void SetMaxValue(int nMax);
    int GetValue() const { return m_nValue; }
    void SetValue(int nValue);
    const std::wstring& GetForeImage() const { return m_sForeImage; }
    void SetForeImage(std::wstring_view image);
    // The filled part, in window pixels.
    RECT GetFilledRect() const;

    void SetAttribute(std::wstring_view name, std::wstring_view value) override;
    void PaintStatusImage(CCanvas& canvas) override;

private:
    bool m_bHorizontal = true;
    int m_nMin = 0;
    int m_nMax = 100;
    int m_nValue = 0;
    std::wstring m_sForeImage;
    DWORD m_dwForeColor = 0;
};

}  // namespace dui
