#pragma once
// CLabelUI: a control that shows a text: font id, colours, alignment, padding, ellipsis, and
// (with "showhtml") inline markup.

#include "platform/dui/control.h"

namespace dui {

// Text styles (the text-call flags).
inline constexpr unsigned DT_TOP = 0x0;
inline constexpr unsigned DT_LEFT = 0x0;
inline constexpr unsigned DT_CENTER = 0x1;
inline constexpr unsigned DT_RIGHT = 0x2;
inline constexpr unsigned DT_VCENTER = 0x4;
inline constexpr unsigned DT_BOTTOM = 0x8;
inline constexpr unsigned DT_WORDBREAK = 0x10;
inline constexpr unsigned DT_SINGLELINE = 0x20;
inline constexpr unsigned DT_END_ELLIPSIS = 0x8000;

class CLabelUI : public CControlUI {
public:
    CLabelUI();
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;

    unsigned GetTextStyle() const { return m_uTextStyle; }
    void SetTextStyle(unsigned style);
    DWORD GetTextColor() const { return m_dwTextColor; }
    void SetTextColor(DWORD color);
    DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
    void SetDisabledTextColor(DWORD color);
    int GetFont() const { return m_iFont; }
    void SetFont(int index);
    RECT GetTextPadding() const { return m_rcTextPadding; }
    void SetTextPadding(RECT rc);
    bool IsShowHtml() const { return m_bShowHtml; }
    void SetShowHtml(bool bShowHtml = true);

    void SetAttribute(std::wstring_view name, std::wstring_view value) override;
    void PaintText(CCanvas& canvas) override;

protected:
    // The colour the text is drawn in now: the given one, or the window's default.
    DWORD ResolveTextColor(DWORD color) const;
    void DrawLabelText(CCanvas& canvas, DWORD color);

    DWORD m_dwTextColor = 0;
    DWORD m_dwDisabledTextColor = 0;
    int m_iFont = -1;
    unsigned m_uTextStyle = DT_VCENTER | DT_SINGLELINE;
    RECT m_rcTextPadding;
    bool m_bShowHtml = false;
};

}  // namespace dui
