/*
 * Registers the player's three custom control classes with the skin factory and gives two of them
 * their behaviour: a push button that reports the press itself, and a key box that records the key
 * released in it. The key box swallows every key message, turns a released key into a name and
 * hands the key, through its overlay, to the owner window's overlay list. When a click overlay's
 * box loses focus with no key in it, that click is dropped from the list.
 */
#include "player/overlaycontrols.h"

#include <cstdio>

#include "platform/dui/controlfactory.h"
#include "platform/dui/paintmanager.h"
#include "platform/gui/keys.h"
#include "platform/win/messages.h"
#include "player/overlayregistry.h"
#include "player/overlays.h"
#include "player/playerwindow.h"

namespace {
// The range of key messages (WM_KEYFIRST .. WM_KEYLAST).
constexpr unsigned kKeyFirst = 0x0100;
constexpr unsigned kKeyLast = 0x0109;
}  // namespace

void RegisterOverlayControls() {
    dui::CControlFactory* factory = dui::CControlFactory::GetInstance();
    factory->RegistControl(CPushButtonUI::kClassName, [] { return new CPushButtonUI; });
    factory->RegistControl(CCloseButtonUI::kClassName, [] { return new CCloseButtonUI; });
    factory->RegistControl(CKeyCRichEditUI::kClassName, [] { return new CKeyCRichEditUI; });
}

void CPushButtonUI::DoEvent(dui::TEventUI& event) {
    // A press on an enabled button is sent as "BUTTONDOWN" and not passed on, so the base class
    // never handles it; a disabled button falls through to the base.
    if (event.Type == dui::UIEVENT_BUTTONDOWN && IsEnabled()) {
        if (m_pManager) m_pManager->SendNotify(this, L"BUTTONDOWN", event.wParam, event.lParam);
        return;
    }
    CButtonUI::DoEvent(event);
}

std::wstring CKeyCRichEditUI::KeyName(int vk) {
    switch (vk) {
        case win::VK_SHIFT:
            return L"Shift";
        case win::VK_CONTROL:
            return L"Ctrl";
        case win::VK_SPACE:
            return L"Space";
        case win::VK_LEFT:
            return L"Left";
        case win::VK_UP:
            return L"Up";
        case win::VK_RIGHT:
            return L"Right";
        case win::VK_DOWN:
            return L"Down";
        default:
            break;
    }
    // Digits and letters are named by their own character, since their virtual-key codes equal
    // their ASCII codes.
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return std::wstring(1, wchar_t(vk));
    // F1 to F12 only; the buffer holds "F12" and its NUL.
    if (vk >= win::VK_F1 && vk <= win::VK_F1 + 11) {
        wchar_t text[8];
        std::swprintf(text, 8, L"F%d", vk - win::VK_F1 + 1);
        return text;
    }
    // Any other key has no name, and MessageHandler ignores it.
    return {};
}

dui::LRESULT CKeyCRichEditUI::MessageHandler(unsigned uMsg, dui::WPARAM wParam, dui::LPARAM, bool& bHandled) {
    if (uMsg < kKeyFirst || uMsg > kKeyLast) {
        bHandled = false;
        return 0;
    }
    // Typing never edits the box: the key released is its content.
    bHandled = true;
    // Only the key-up binds, once per release; with no overlay attached the key is swallowed and
    // nothing is bound.
    if (uMsg != win::WM_KEYUP || overlay_ == nullptr) return 0;
    const int vk = int(wParam);
    const std::wstring name = KeyName(vk);
    if (name.empty()) return 0;
    overlay_->Owner()->Overlays().BindKey(this, vk, name);
    return 0;
}

void CKeyCRichEditUI::DoEvent(dui::TEventUI& event) {
    // Whether focus was lost is taken before the base class handles the event.
    const bool lost = event.Type == dui::UIEVENT_KILLFOCUS;
    CRichEditUI::DoEvent(event);
    // A click overlay that never got a key goes when the user turns to something else.
    if (lost && index_ == kClickIndex && overlay_ != nullptr && GetText().empty())
        overlay_->Owner()->Overlays().DropUnboundClick(static_cast<CClickControl*>(overlay_));
}
