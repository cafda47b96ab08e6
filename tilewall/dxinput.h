#pragma once
// DirectInput polling of the keyboard (256 bytes, one per key code) and the mouse (movement and
// four buttons). A state read that fails (the device was unacquired when the window lost the
// foreground) acquires the device again and reads once more.

#include <cstdint>

#include "platform/d3d/dinput.h"
#include "platform/d3d/unknown.h"
#include "platform/win/types.h"

class CDxInput {
public:
    CDxInput() = default;
    virtual ~CDxInput();
    CDxInput(const CDxInput&) = delete;
    CDxInput& operator=(const CDxInput&) = delete;

    // Creates both devices for the window, non-exclusive and foreground, and acquires them.
    virtual bool Init(win::HWND hwnd);

    void Acquire();
    void Unacquire();
    // Reads both states into KeyboardState and MouseState.
    void PollInput();
    void ReleaseInput();

    const uint8_t* KeyboardState() const { return keyboardState_; }
    const d3d::DIMOUSESTATE& MouseState() const { return mouseState_; }
    d3d::IDirectInputDevice8* Keyboard() const { return keyboard_.Get(); }
    d3d::IDirectInputDevice8* Mouse() const { return mouse_.Get(); }

private:
    d3d::ComPtr<d3d::IDirectInput8> input_;
    d3d::ComPtr<d3d::IDirectInputDevice8> keyboard_;
    uint8_t keyboardState_[256] = {};
    alignas(16) d3d::DIMOUSESTATE mouseState_;
    d3d::ComPtr<d3d::IDirectInputDevice8> mouse_;
};
