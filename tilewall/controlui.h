#pragma once
// The base control of the toolkit: a rectangle with a background image and one line of text
// centred in it. A control with an owner window registers itself in the window's control list
// when it is made and leaves it when it is detached or destroyed, so the list never points to a
// control that is gone. The window draws its controls in list order every frame and offers them
// its messages first.

#include <functional>
#include <string>

#include "platform/d3d/d3dtypes.h"
#include "platform/gfx/color.h"
#include "platform/win/types.h"
#include "tilewall/dxtexture.h"

class CDxuiBase;
class CControlUI;

// The control event kinds; a click is the only one raised.
enum EventType { EVENT_CLICK = 0 };

using ControlEventHandler = std::function<void(EventType, CControlUI*)>;

// The text colour is a COLORREF (0x00BBGGRR); the device draws 0xAARRGGBB with full alpha.
constexpr d3d::D3DCOLOR TextColorOf(win::COLORREF color) {
    return 0xFF000000u | ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}

class CControlUI {
public:
    explicit CControlUI(CDxuiBase* owner);
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    // Leaves the owner's list, forgets the owner and releases the background.
    virtual void Detach();
    virtual void SetEventHandler(ControlEventHandler handler);
    // Background, state image, text, in this order; nothing when invisible.
    virtual void Draw();
    virtual void DrawBackground();
    virtual void DrawStateImage() {}
    virtual void DrawText();
    // 0: handled, offer it to nobody else; 1: pass it on.
    virtual int HandleMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam);

    void SetRect(const win::RECT& rect) { rect_ = rect; }
    const win::RECT& GetRect() const { return rect_; }
    void SetText(const std::wstring& text) { text_ = text; }
    const std::wstring& GetText() const { return text_; }
    void SetFont(int fontId) { fontId_ = fontId; }
    int GetFont() const { return fontId_; }
    void SetTextColor(win::COLORREF color) { textColor_ = color; }
    win::COLORREF GetTextColor() const { return textColor_; }
    void SetVisible(bool visible) { visible_ = visible; }
    bool IsVisible() const { return visible_; }
    void SetIndex(int index) { index_ = index; }
    int GetIndex() const { return index_; }
    void SetName(const std::wstring& name) { name_ = name; }
    const std::wstring& GetName() const { return name_; }
    DxTexture& Background() { return background_; }
    CDxuiBase* Owner() const { return owner_; }

protected:
    // Calls the event handler, when one is set.
    void Raise(EventType event);

    win::RECT rect_;
    std::wstring text_;
    int fontId_ = 0;
    win::COLORREF textColor_ = 0xFF000000;
    bool visible_ = true;
    int index_ = -1;
    std::wstring name_;
    DxTexture background_;
    CDxuiBase* owner_;
    ControlEventHandler handler_;
};
