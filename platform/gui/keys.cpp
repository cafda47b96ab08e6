/*
 * Keeps one key-state byte for each of 256 virtual keys and maps Qt key events to those key
 * numbers. The display side writes the table through detail::SetKeyDown, and any thread reads it
 * through GetKeyState and GetAsyncKeyState. Each entry is a single atomic byte, so readers take no
 * lock: bit 7 means the key is held, and bit 0 flips on each fresh press. VirtualKeyFromQt returns
 * the generic code and, through sidedVk, the left or right variant for Shift, Ctrl and Alt.
 * SetKeyDown on a sided code then recomputes the generic entry from both sides. ResetKeyStates
 * clears every entry, toggles included.
 */
#include "platform/gui/keys.h"

#include <array>
#include <atomic>

namespace win {

namespace {

// Bit 7: down, bit 0: toggled. One byte per key, each read and written whole.
std::array<std::atomic<std::uint8_t>, 256>& Table() {
    // The function-local static is built on first use, so no caller depends on the order of static
    // initialisation across files.
    static std::array<std::atomic<std::uint8_t>, 256> table{};
    return table;
}

// X keysyms of the right-hand modifiers.
constexpr std::uint32_t kXkShiftR = 0xFFE2;
constexpr std::uint32_t kXkControlR = 0xFFE4;
constexpr std::uint32_t kXkAltR = 0xFFEA;
constexpr std::uint32_t kXkIsoLevel3Shift = 0xFE03;

// Spreads the stored byte into the GetKeyState shape: 0x80 becomes 0x8000 and bit 0 passes
// through. For example, byte 0x81 (down, toggled) gives 0x8001, which is negative as a short.
// Codes outside 0..255 read as 0, meaning up and untoggled.
short StateOf(int vk) {
    if (vk < 0 || vk > 255) return 0;
    std::uint8_t v = Table()[size_t(vk)].load(std::memory_order_relaxed);
    return short(((v & 0x80) ? 0x8000 : 0) | (v & 1));
}

}  // namespace

short GetKeyState(int vk) {
    return StateOf(vk);
}

// Masks off the toggle bit, so a held key gives only the high bit and a released key gives 0
// whatever its toggle state.
short GetAsyncKeyState(int vk) {
    return short(StateOf(vk) & 0x8000);
}

int VirtualKeyFromQt(int qtKey, bool keypad, std::uint32_t nativeVirtualKey, int* sidedVk) {
    // Cleared first so every key except Shift, Control and Alt reports 0 here; only those three
    // cases below write a side.
    if (sidedVk) *sidedVk = 0;
    // Keypad keys are tried first so digits and operators get keypad codes; other keypad keys fall
    // through to the main table. For example, Qt::Key_7 with keypad set gives VK_NUMPAD0 + 7 =
    // 0x67, and without it gives '7' = 0x37.
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return VK_NUMPAD0 + (qtKey - Qt::Key_0);
        switch (qtKey) {
            case Qt::Key_Asterisk:
                return VK_MULTIPLY;
            case Qt::Key_Plus:
                return VK_ADD;
            case Qt::Key_Minus:
                return VK_SUBTRACT;
            case Qt::Key_Period:
            case Qt::Key_Comma:
                return VK_DECIMAL;
            case Qt::Key_Slash:
                return VK_DIVIDE;
            case Qt::Key_Enter:
                return VK_RETURN;
            default:
                break;  // keypad arrows, Home… are the same keys as the main ones
        }
    }
    // Letters and digits use their uppercase ASCII codes as key numbers. F1..F24 are contiguous,
    // so Key_F5 gives VK_F1 + 4 = 0x74.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return '0' + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return VK_F1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
        case Qt::Key_Shift:
            // Only the right-hand keysym picks the right variant; any other value, including 0 for
            // unknown, counts as left.
            if (sidedVk) *sidedVk = nativeVirtualKey == kXkShiftR ? VK_RSHIFT : VK_LSHIFT;
            return VK_SHIFT;
        case Qt::Key_Control:
            if (sidedVk) *sidedVk = nativeVirtualKey == kXkControlR ? VK_RCONTROL : VK_LCONTROL;
            return VK_CONTROL;
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
            // AltGr is always the right Alt. A plain Alt counts as right when its keysym is the
            // right Alt or ISO Level 3 Shift.
            if (sidedVk)
                *sidedVk = (qtKey == Qt::Key_AltGr || nativeVirtualKey == kXkAltR ||
                            nativeVirtualKey == kXkIsoLevel3Shift)
                               ? VK_RMENU
                               : VK_LMENU;
            return VK_MENU;
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Pause:
            return VK_PAUSE;
        case Qt::Key_CapsLock:
            return VK_CAPITAL;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Print:
            return VK_SNAPSHOT;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        case Qt::Key_Meta:
            return VK_LWIN;
        case Qt::Key_Menu:
            return VK_APPS;
        case Qt::Key_NumLock:
            return VK_NUMLOCK;
        case Qt::Key_ScrollLock:
            return VK_SCROLL;
        // Shifted symbols arrive as their own keys; the code is that of the key that makes them
        // on a US keyboard, as the other platform reports it.
        case Qt::Key_Exclam:
            return '1';
        case Qt::Key_At:
            return '2';
        case Qt::Key_NumberSign:
            return '3';
        case Qt::Key_Dollar:
            return '4';
        case Qt::Key_Percent:
            return '5';
        case Qt::Key_AsciiCircum:
            return '6';
        case Qt::Key_Ampersand:
            return '7';
        // Key_Asterisk, Plus, Minus, Period, Comma and Slash also appear in the keypad switch;
        // these cases are reached only without the keypad flag. So '*' typed on the main row
        // reports '8'.
        case Qt::Key_Asterisk:
            return '8';
        case Qt::Key_ParenLeft:
            return '9';
        case Qt::Key_ParenRight:
            return '0';
        case Qt::Key_Semicolon:
        case Qt::Key_Colon:
            return VK_OEM_1;
        case Qt::Key_Equal:
        case Qt::Key_Plus:
            return VK_OEM_PLUS;
        case Qt::Key_Comma:
        case Qt::Key_Less:
            return VK_OEM_COMMA;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            return VK_OEM_MINUS;
        case Qt::Key_Period:
        case Qt::Key_Greater:
            return VK_OEM_PERIOD;
        case Qt::Key_Slash:
        case Qt::Key_Question:
            return VK_OEM_2;
        case Qt::Key_QuoteLeft:
        case Qt::Key_AsciiTilde:
            return VK_OEM_3;
        case Qt::Key_BracketLeft:
        case Qt::Key_BraceLeft:
            return VK_OEM_4;
        case Qt::Key_Backslash:
        case Qt::Key_Bar:
            return VK_OEM_5;
        case Qt::Key_BracketRight:
        case Qt::Key_BraceRight:
            return VK_OEM_6;
        case Qt::Key_Apostrophe:
        case Qt::Key_QuoteDbl:
            return VK_OEM_7;
        // Unmapped keys give 0, which SetKeyDown ignores, so they never touch the table.
        default:
            return 0;
    }
}

namespace detail {

// Code 0 and anything above 255 are ignored; the GetKeyState side accepts 0 but it always stays
// clear.
void SetKeyDown(int vk, bool down) {
    if (vk <= 0 || vk > 255) return;
    auto& slot = Table()[size_t(vk)];
    std::uint8_t old = slot.load(std::memory_order_relaxed);
    std::uint8_t now;
    if (down) {
        // A held key repeats its press: only the first one toggles.
        now = std::uint8_t(0x80 | ((old & 0x80) ? (old & 1) : ((old & 1) ^ 1)));
    } else {
        // A release keeps only the toggle bit. Traced from a cleared key: the first press gives
        // 0x81, repeats keep 0x81, the release leaves 0x01, and the next press gives 0x80.
        now = std::uint8_t(old & 1);
    }
    slot.store(now, std::memory_order_relaxed);
    // The generic entry is down while either side is down, and it keeps its own toggle bit
    // unchanged. So releasing left Shift while right Shift is held leaves VK_SHIFT down.
    auto generic = [&](int a, int b, int g) {
        bool any = (Table()[size_t(a)].load() & 0x80) || (Table()[size_t(b)].load() & 0x80);
        std::uint8_t gv = Table()[size_t(g)].load();
        Table()[size_t(g)].store(std::uint8_t(any ? (0x80 | (gv & 1)) : (gv & 1)));
    };
    // Only sided codes trigger the recomputation. A call with VK_SHIFT itself updates just that
    // entry, toggle included.
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) generic(VK_LSHIFT, VK_RSHIFT, VK_SHIFT);
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) generic(VK_LCONTROL, VK_RCONTROL, VK_CONTROL);
    if (vk == VK_LMENU || vk == VK_RMENU) generic(VK_LMENU, VK_RMENU, VK_MENU);
}

void ResetKeyStates() {
    // Clears the down and toggle bits of all 256 entries, the generic modifiers among them.
    for (auto& slot : Table()) slot.store(0);
}

}  // namespace detail

}  // namespace win
