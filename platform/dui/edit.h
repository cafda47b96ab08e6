#pragma once
// CEditUI and CRichEditUI: text entry. The typing itself happens in a real line or text editor of
// the display, placed over the control's text area while the control is shown, as a native edit
// sits over its skinned place; it keeps inside the border the control draws. An edit that has
// never been enabled has no editor yet and draws its text itself.
// The control keeps the text and raises the notifications:
//   "textchanged" on every change of the text (typed or set by code) while the event mask holds
//   ENM_CHANGE (CEditUI's default; a rich edit starts without it), "return" for Enter in a single
//   line edit, "setfocus"/"killfocus" as the focus comes and goes.
// Key messages of the editor go first to MessageHandler, which a subclass may override to take
// keys for itself (set bHandled and the editor never sees them).

#include <memory>

#include "platform/dui/label.h"

namespace dui {

inline constexpr DWORD ENM_CHANGE = 0x00000001;

class CEditUI;

// The display's editor behind an edit control (see nativeedit.cpp).
class INativeEdit {
public:
    virtual ~INativeEdit() = default;
    virtual void SetText(const std::wstring& text) = 0;
    virtual void SetGeometry(const RECT& rc, bool visible) = 0;
    virtual void SetFocus(bool focused) = 0;
    virtual void SetReadOnly(bool readOnly) = 0;
    virtual void SetPassword(bool password) = 0;
    virtual void SetMaxChar(int maxChar) = 0;
    virtual void SetLook(int fontId, DWORD textColor, DWORD bkColor, unsigned textStyle) = 0;
    virtual void SetSel(int start, int end) = 0;
    virtual void Copy() = 0;
};

class CEditUI : public CLabelUI {
public:
    CEditUI();
    ~CEditUI() override;
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;
    unsigned GetControlFlags() const override;

    void SetText(std::wstring_view text) override;
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetReadOnly(bool bReadOnly);
    bool IsPasswordMode() const { return m_bPasswordMode; }
    void SetPasswordMode(bool bPasswordMode);
    int GetMaxChar() const { return m_iMaxChar; }
    void SetMaxChar(int iMaxChar);
    bool IsMultiLine() const { return m_bMultiLine; }
    void SetMultiLine(bool bMultiLine);
    DWORD GetEventMask() const { return m_dwEventMask; }
    void SetEventMask(DWORD dwEventMask) { m_dwEventMask = dwEventMask; }
    DWORD GetNativeEditBkColor() const { return m_dwEditBkColor; }
    void SetNativeEditBkColor(DWORD color);

    // Selection in characters; end -1 means to the end.
    void SetSel(int start, int end);
    void SetSelAll() { SetSel(0, -1); }
    int GetSelStart() const { return m_nSelStart; }
    int GetSelEnd() const { return m_nSelEnd; }
    // The selected text to the clipboard.
    void Copy();

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetEnabled(bool bEnable = true) override;
    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(std::wstring_view name, std::wstring_view value) override;
    void PaintText(CCanvas& canvas) override;

    // Key messages (WM_KEYDOWN, WM_KEYUP, WM_CHAR) of the editor, before it handles them.
    virtual LRESULT MessageHandler(unsigned uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);

    // --- Called by the display's editor -------------------------------------------------------
    void OnNativeTextChanged(const std::wstring& text);
    void OnNativeReturn();
    void OnNativeFocusIn();
    void OnNativeSelectionChanged(int start, int end);
    INativeEdit* GetNativeEdit() const { return m_pNative.get(); }

protected:
    // Where the editor lies: the text area, inside the border.
    RECT NativeEditRect() const;
    void SyncNative();
    void TextChanged();

    std::unique_ptr<INativeEdit> m_pNative;
    bool m_bReadOnly = false;
    bool m_bPasswordMode = false;
    bool m_bMultiLine = false;
    bool m_bWantReturn = false;
    int m_iMaxChar = 255;
    DWORD m_dwEventMask = ENM_CHANGE;
    DWORD m_dwEditBkColor = 0xFFFFFFFF;
    bool m_bEditBkColorSet = false;
    int m_nSelStart = 0;
    int m_nSelEnd = 0;
    bool m_bSettingNative = false;
};

class CRichEditUI : public CEditUI {
public:
    CRichEditUI();
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;
    void SetAttribute(std::wstring_view name, std::wstring_view value) override;
};

// Made by the display layer for an edit control of a window; null where there is no display.
std::unique_ptr<INativeEdit> CreateNativeEdit(CEditUI* owner);

}  // namespace dui
