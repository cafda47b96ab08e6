/*
 * Emulates DirectInput 8 keyboard and mouse devices by reading the process's async key state and
 * pointer position at each read. DikFromVirtualKey turns virtual keys into DirectInput key codes
 * through arithmetic ranges and the tables above it, and the keyboard read uses it to fill 256
 * bytes. A device needs SetDataFormat and then Acquire before Poll or GetDeviceState succeed.
 * Acquire records the pointer, and each mouse read moves that baseline on.
 */
#include "platform/d3d/dinput.h"

#include <cstring>

#include "platform/gui/cursor.h"
#include "platform/gui/keys.h"

namespace d3d {

namespace {

struct KeyCode {
    int vk;
    int dik;
};

// Virtual keys that are neither letters, digits nor function keys (those are ranges below).
constexpr KeyCode kKeyCodes[] = {
    {win::VK_ESCAPE, 0x01},    {win::VK_BACK, 0x0E},       {win::VK_TAB, 0x0F},     {win::VK_RETURN, 0x1C},
    {win::VK_LCONTROL, 0x1D},  {win::VK_LSHIFT, 0x2A},     {win::VK_RSHIFT, 0x36},  {win::VK_LMENU, 0x38},
    {win::VK_SPACE, 0x39},     {win::VK_CAPITAL, 0x3A},    {win::VK_NUMLOCK, 0x45}, {win::VK_SCROLL, 0x46},
    {win::VK_OEM_MINUS, 0x0C}, {win::VK_OEM_PLUS, 0x0D},   {win::VK_OEM_4, 0x1A},   {win::VK_OEM_6, 0x1B},
    {win::VK_OEM_1, 0x27},     {win::VK_OEM_7, 0x28},      {win::VK_OEM_3, 0x29},   {win::VK_OEM_5, 0x2B},
    {win::VK_OEM_COMMA, 0x33}, {win::VK_OEM_PERIOD, 0x34}, {win::VK_OEM_2, 0x35},   {win::VK_MULTIPLY, 0x37},
    {win::VK_SUBTRACT, 0x4A},  {win::VK_ADD, 0x4E},        {win::VK_DECIMAL, 0x53}, {win::VK_RCONTROL, 0x9D},
    {win::VK_DIVIDE, 0xB5},    {win::VK_SNAPSHOT, 0xB7},   {win::VK_RMENU, 0xB8},   {win::VK_PAUSE, 0xC5},
    {win::VK_HOME, 0xC7},      {win::VK_UP, 0xC8},         {win::VK_PRIOR, 0xC9},   {win::VK_LEFT, 0xCB},
    {win::VK_RIGHT, 0xCD},     {win::VK_END, 0xCF},        {win::VK_DOWN, 0xD0},    {win::VK_NEXT, 0xD1},
    {win::VK_INSERT, 0xD2},    {win::VK_DELETE, 0xD3},     {win::VK_LWIN, 0xDB},    {win::VK_APPS, 0xDD},
};

// The keyboard's rows, as the key codes number them.
constexpr char kLetters[] = "QWERTYUIOP\0\0\0\0ASDFGHJKL\0\0\0\0\0ZXCVBNM";
constexpr int kNumpadDik[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};

// Only the 0x8000 bit of the async state is tested; any other bits of the result are ignored.
bool Down(int vk) {
    return (win::GetAsyncKeyState(vk) & 0x8000) != 0;
}

}  // namespace

int DikFromVirtualKey(int vk) {
    // '5' gives 0x02 + 4 = 0x06; '0' follows '9' in the key-code order, so it is handled apart.
    if (vk >= '1' && vk <= '9') return 0x02 + (vk - '1');
    if (vk == '0') return 0x0B;
    if (vk >= 'A' && vk <= 'Z') {
        // The index in kLetters is the offset from 0x10: 'A' sits at index 14, giving 0x1E; the
        // null gaps never match a letter.
        for (int i = 0; i < int(sizeof(kLetters)) - 1; ++i)
            if (kLetters[i] == vk) return 0x10 + i;
    }
    // F1 to F10 are consecutive from 0x3B; F11 and F12 are not, so they get their own codes.
    if (vk >= win::VK_F1 && vk <= win::VK_F1 + 9) return 0x3B + (vk - win::VK_F1);
    if (vk == win::VK_F1 + 10) return 0x57;
    if (vk == win::VK_F1 + 11) return 0x58;
    if (vk >= win::VK_NUMPAD0 && vk <= win::VK_NUMPAD0 + 9) return kNumpadDik[vk - win::VK_NUMPAD0];
    // Any other key is looked up linearly in kKeyCodes; an unlisted key yields 0, which
    // GetDeviceState skips.
    for (const KeyCode& k : kKeyCodes)
        if (k.vk == vk) return k.dik;
    return 0;
}

HRESULT IDirectInputDevice8::SetCooperativeLevel(HWND, DWORD flags) {
    // Exactly one flag of each pair must be set: NONEXCLUSIVE with FOREGROUND passes, while both
    // exclusivity flags, or neither of FOREGROUND and BACKGROUND, fails. The window is ignored and
    // nothing is stored.
    const DWORD mode = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    const DWORD when = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    if (mode == 0 || mode == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE) || when == 0 ||
        when == (DISCL_FOREGROUND | DISCL_BACKGROUND))
        return DIERR_INVALIDPARAM;
    return DI_OK;
}

HRESULT IDirectInputDevice8::SetDataFormat(DIDATAFORMAT format) {
    // A keyboard device takes only the keyboard format and a mouse device only a non-keyboard one.
    if ((kind_ == GUID::SysKeyboard) != (format == DIDATAFORMAT::Keyboard)) return DIERR_INVALIDPARAM;
    formatSet_ = true;
    return DI_OK;
}

HRESULT IDirectInputDevice8::Acquire() {
    if (!formatSet_) return DIERR_INVALIDPARAM;
    // A second Acquire leaves the pointer baseline as it was.
    if (acquired_) return DI_NOEFFECT;
    acquired_ = true;
    // Movement counts from the moment the device is had.
    win::GetCursorPos(&last_);
    return DI_OK;
}

HRESULT IDirectInputDevice8::Unacquire() {
    if (!acquired_) return DI_NOEFFECT;
    acquired_ = false;
    return DI_OK;
}

HRESULT IDirectInputDevice8::Poll() {
    // The state is read live with no buffer to fill, so polling only reports whether the device is
    // acquired.
    return acquired_ ? DI_NOEFFECT : DIERR_NOTACQUIRED;
}

HRESULT IDirectInputDevice8::GetDeviceState(DWORD size, void* data) {
    if (!data) return DIERR_INVALIDPARAM;
    if (!acquired_) return DIERR_NOTACQUIRED;
    if (kind_ == GUID::SysKeyboard) {
        if (size != 256) return DIERR_INVALIDPARAM;
        auto* keys = static_cast<uint8_t*>(data);
        // Cleared first so that released keys, and codes no virtual key maps to, read 0.
        std::memset(keys, 0, 256);
        for (int vk = 1; vk < 256; ++vk) {
            const int dik = DikFromVirtualKey(vk);
            if (dik != 0 && Down(vk)) keys[dik] = 0x80;
        }
        return DI_OK;
    }
    if (size != sizeof(DIMOUSESTATE)) return DIERR_INVALIDPARAM;
    // lZ and the fourth button keep their zero initialisers.
    DIMOUSESTATE state;
    POINT now;
    win::GetCursorPos(&now);
    // Deltas against the last read: going from (100, 50) to (103, 48) gives lX 3 and lY -2.
    // Storing now makes the next read start from here.
    state.lX = now.x - last_.x;
    state.lY = now.y - last_.y;
    last_ = now;
    state.rgbButtons[0] = Down(win::VK_LBUTTON) ? 0x80 : 0;
    state.rgbButtons[1] = Down(win::VK_RBUTTON) ? 0x80 : 0;
    state.rgbButtons[2] = Down(win::VK_MBUTTON) ? 0x80 : 0;
    std::memcpy(data, &state, sizeof state);
    return DI_OK;
}

HRESULT IDirectInput8::CreateDevice(GUID kind, IDirectInputDevice8** device, void*) {
    if (!device || (kind != GUID::SysKeyboard && kind != GUID::SysMouse)) return DIERR_INVALIDPARAM;
    *device = new IDirectInputDevice8(kind);
    return DI_OK;
}

HRESULT DirectInput8Create(void*, DWORD version, GUID interfaceId, void** out, void*) {
    if (!out || interfaceId != GUID::IDirectInput8W) return DIERR_INVALIDPARAM;
    *out = nullptr;
    // out is already null here, so a wrong version leaves the caller no object.
    if (version != DIRECTINPUT_VERSION) return E_FAIL;
    *out = new IDirectInput8;
    return DI_OK;
}

}  // namespace d3d
