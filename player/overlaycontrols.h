#pragma once
// The small controls of the key-edit tool bar and the overlays' skins:
//   CPushButtonUI  ("PushButton")  a button that reports the press itself ("BUTTONDOWN"), so a drag
//                                  can start on the press;
//   CCloseButtonUI ("CloseButton") an overlay's close button, which knows its overlay and kind;
//   CKeyCRichEditUI ("KeyCRichEdit") an overlay's key box: the next key released in it becomes the
//                                  overlay's key; typing never edits it.

#include "platform/dui/button.h"
#include "platform/dui/edit.h"

class COverlayBase;

// Makes the classes known to the control factory; before the first skin that names them is read.
void RegisterOverlayControls();

class CPushButtonUI : public dui::CButtonUI {
public:
    static constexpr wchar_t kClassName[] = L"CPushButtonUI";
    std::wstring GetClass() const override { return L"PushButton"; }
    void DoEvent(dui::TEventUI& event) override;
};

class CCloseButtonUI : public dui::CButtonUI {
public:
    static constexpr wchar_t kClassName[] = L"CCloseButtonUI";
    std::wstring GetClass() const override { return L"CloseButton"; }
    void SetOverlay(COverlayBase* overlay, int kind) {
        overlay_ = overlay;
        kind_ = kind;
    }
    COverlayBase* Overlay() const { return overlay_; }
    int Kind() const { return kind_; }

private:
    COverlayBase* overlay_ = nullptr;
    int kind_ = 0;
};

class CKeyCRichEditUI : public dui::CRichEditUI {
public:
    static constexpr wchar_t kClassName[] = L"CKeyCRichEditUI";
    // Index 0 to 3: a direction of the joystick; 4: a click overlay's box.
    static constexpr int kClickIndex = 4;

    std::wstring GetClass() const override { return L"KeyCRichEdit"; }
    void SetOverlay(COverlayBase* overlay, int index) {
        overlay_ = overlay;
        index_ = index;
    }
    COverlayBase* Overlay() const { return overlay_; }
    int Index() const { return index_; }

    // The name a key shows in a box ("Shift", "F5", "A"), or empty for keys that cannot be bound.
    static std::wstring KeyName(int vk);

    dui::LRESULT MessageHandler(unsigned uMsg, dui::WPARAM wParam, dui::LPARAM lParam,
                                bool& bHandled) override;
    void DoEvent(dui::TEventUI& event) override;

private:
    COverlayBase* overlay_ = nullptr;
    int index_ = kClickIndex;
};
