#pragma once
// DirectInput 8 as the programs poll it: a keyboard whose state is 256 bytes, one per DirectInput
// key code (0x80 while down), and a mouse whose state is the movement since the last read plus
// four button bytes. Both read the display's key-state table and pointer, so they see what the
// windows of the process see. A device must be acquired before its state can be read.

#include <cstdint>

#include "platform/d3d/d3dtypes.h"
#include "platform/d3d/unknown.h"

namespace d3d {

inline constexpr DWORD DIRECTINPUT_VERSION = 0x0800;
inline constexpr HRESULT DI_OK = 0;
inline constexpr HRESULT DI_NOEFFECT = 1;
inline constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000C);
inline constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001E);
inline constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;

inline constexpr DWORD DISCL_EXCLUSIVE = 0x1;
inline constexpr DWORD DISCL_NONEXCLUSIVE = 0x2;
inline constexpr DWORD DISCL_FOREGROUND = 0x4;
inline constexpr DWORD DISCL_BACKGROUND = 0x8;

// Which device CreateDevice makes, and the data formats SetDataFormat accepts.
enum class GUID { SysKeyboard, SysMouse, IDirectInput8W };
inline constexpr GUID GUID_SysKeyboard = GUID::SysKeyboard;
inline constexpr GUID GUID_SysMouse = GUID::SysMouse;
inline constexpr GUID IID_IDirectInput8W = GUID::IDirectInput8W;
enum class DIDATAFORMAT { Keyboard, Mouse };
inline constexpr DIDATAFORMAT c_dfDIKeyboard = DIDATAFORMAT::Keyboard;
inline constexpr DIDATAFORMAT c_dfDIMouse = DIDATAFORMAT::Mouse;

struct DIMOUSESTATE {
    int32_t lX = 0;
    int32_t lY = 0;
    int32_t lZ = 0;
    uint8_t rgbButtons[4] = {};
};
static_assert(sizeof(DIMOUSESTATE) == 16);

inline constexpr int DIK_ESCAPE = 0x01;
inline constexpr int DIK_A = 0x1E;
inline constexpr int DIK_SPACE = 0x39;
inline constexpr int DIK_LEFT = 0xCB;

// The DirectInput key code of a virtual key; 0 for keys without one.
int DikFromVirtualKey(int vk);

class IDirectInputDevice8 : public Unknown {
public:
    explicit IDirectInputDevice8(GUID kind) : kind_(kind) {}

    HRESULT SetCooperativeLevel(HWND window, DWORD flags);
    HRESULT SetDataFormat(DIDATAFORMAT format);
    HRESULT Acquire();
    HRESULT Unacquire();
    HRESULT Poll();
    // size must be 256 for the keyboard and sizeof(DIMOUSESTATE) for the mouse.
    HRESULT GetDeviceState(DWORD size, void* data);

    bool Acquired() const { return acquired_; }

private:
    GUID kind_;
    bool formatSet_ = false;
    bool acquired_ = false;
    POINT last_;  // the pointer at the last read (mouse)
};

class IDirectInput8 : public Unknown {
public:
    HRESULT CreateDevice(GUID kind, IDirectInputDevice8** device, void* outer);
};

HRESULT DirectInput8Create(void* instance, DWORD version, GUID interfaceId, void** out, void* outer);

}  // namespace d3d
