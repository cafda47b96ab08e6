/*
 * Declares a label-derived button that keeps one image string per state, a fore image and a hot
 * fore image, three per-state text colours, a hot background colour and a state value read through
 * GetButtonState. Every image setter takes a view and goes through the shared static SetImage. The
 * colour setters are inline and only assign the member.
 */
#pragma once
// CButtonUI: a label that can be pressed. A press and release inside it raise "click"; a right
// press raises "rclick", and with the menu flag the right release raises "menu". Images per
// state (normal, hot, pushed, focused, disabled) and a fore image drawn over them.

#include "platform/dui/label.h"

namespace dui {

class CButtonUI : public CLabelUI {
public:
    CButtonUI();
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;
    unsigned GetControlFlags() const override;

    bool Activate() override;
    void SetEnabled(bool bEnable = true) override;
    void DoEvent(TEventUI& event) override;

    const std::wstring& GetNormalImage() const { return m_sNormalImage; }
    void SetNormalImage(std::wstring_view image);
    const std::wstring& GetHotImage() const { return m_sHotImage; }
    void SetHotImage(std::wstring_view image);
    const std::wstring& GetPushedImage() const { return m_sPushedImage; }
    void SetPushedImage(std::wstring_view image);
    const std::wstring& GetFocusedImage() const { return m_sFocusedImage; }
    void SetFocusedImage(std::wstring_view image);
    const std::wstring& GetDisabledImage() const { return m_sDisabledImage; }
    void SetDisabledImage(std::wstring_view image);
    const std::wstring& GetForeImage() const { return m_sForeImage; }
    void SetForeImage(std::wstring_view image);
    const std::wstring& GetHotForeImage() const { return m_sHotForeImage; }
    void SetHotForeImage(std::wstring_view image);

    DWORD GetHotTextColor() const { return m_dwHotTextColor; }
    // Assigns only: unlike the setters in control.cpp, nothing is invalidated here, so the new
    // colour is not repainted by this call.
    void SetHotTextColor(DWORD c) { m_dwHotTextColor = c; }
    DWORD GetPushedTextColor() const { return m_dwPushedTextColor; }
    void SetPushedTextColor(DWORD c) { m_dwPushedTextColor = c; }
    DWORD GetFocusedTextColor() const { return m_dwFocusedTextColor; }
    void SetFocusedTextColor(DWORD c) { m_dwFocusedTextColor = c; }
    DWORD GetHotBkColor() const { return m_dwHotBkColor; }
    void SetHotBkColor(DWORD c) { m_dwHotBkColor = c; }

    unsigned GetButtonState() const { return m_uButtonState; }

    void SetAttribute(std::wstring_view name, std::wstring_view value) override;
    void PaintBkColor(CCanvas& canvas) override;
    void PaintText(CCanvas& canvas) override;
    void PaintStatusImage(CCanvas& canvas) override;

protected:
    // Shared by the image setters: receives the member string to write and the control that owns
    // it, so one routine serves all seven slots.
    static void SetImage(std::wstring& slot, std::wstring_view image, CControlUI* owner);

    // Starts at zero and is read through GetButtonState; no code in this header changes it.
    unsigned m_uButtonState = 0;
    // The four colours start at zero, as do the base control's colours, for which zero means
    // nothing is drawn.
    DWORD m_dwHotTextColor = 0;
    DWORD m_dwPushedTextColor = 0;
    DWORD m_dwFocusedTextColor = 0;
    DWORD m_dwHotBkColor = 0;
    // The image slots start empty.
    std::wstring m_sNormalImage;
    std::wstring m_sHotImage;
    std::wstring m_sPushedImage;
    std::wstring m_sFocusedImage;
    std::wstring m_sDisabledImage;
    std::wstring m_sForeImage;
    std::wstring m_sHotForeImage;
};

}  // namespace dui
