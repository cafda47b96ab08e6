/*
 * Wraps a DirectInput object and its keyboard and mouse devices for one window: Init makes and
 * acquires them, PollInput copies each device's state into the class's buffers, and ReleaseInput
 * lets them go.
 */
#include "tilewall/dxinput.h"

namespace {

// A missing device leaves the buffer untouched; a failed read acquires the device again and reads
// once more.
void ReadState(d3d::IDirectInputDevice8* device, win::DWORD size, void* state) {
    if (!device) return;
    if (d3d::SUCCEEDED(device->GetDeviceState(size, state))) return;
    device->Acquire();
    device->GetDeviceState(size, state);
}

}  // namespace

CDxInput::~CDxInput() {
    ReleaseInput();
}

bool CDxInput::Init(win::HWND hwnd) {
    void* made = nullptr;
    if (d3d::FAILED(d3d::DirectInput8Create(nullptr, d3d::DIRECTINPUT_VERSION, d3d::IID_IDirectInput8W, &made,
                                            nullptr)))
        return false;
    *input_.ReleaseAndGetAddressOf() = static_cast<d3d::IDirectInput8*>(made);
    // Non-exclusive and foreground: other programs keep the devices, and this window reads them
    // only while it is in front.
    const win::DWORD level = d3d::DISCL_NONEXCLUSIVE | d3d::DISCL_FOREGROUND;
    if (d3d::SUCCEEDED(
            input_->CreateDevice(d3d::GUID_SysKeyboard, keyboard_.ReleaseAndGetAddressOf(), nullptr))) {
        keyboard_->SetCooperativeLevel(hwnd, level);
        keyboard_->SetDataFormat(d3d::c_dfDIKeyboard);
        keyboard_->Acquire();
        keyboard_->Poll();
    }
    if (d3d::SUCCEEDED(input_->CreateDevice(d3d::GUID_SysMouse, mouse_.ReleaseAndGetAddressOf(), nullptr))) {
        mouse_->SetCooperativeLevel(hwnd, level);
        mouse_->SetDataFormat(d3d::c_dfDIMouse);
        mouse_->Acquire();
        mouse_->Poll();
    }
    // True only when both devices exist.
    return keyboard_ && mouse_;
}

void CDxInput::Acquire() {
    if (keyboard_) keyboard_->Acquire();
    if (mouse_) mouse_->Acquire();
}

void CDxInput::Unacquire() {
    if (keyboard_) keyboard_->Unacquire();
    if (mouse_) mouse_->Unacquire();
}

void CDxInput::PollInput() {
    ReadState(keyboard_.Get(), sizeof keyboardState_, keyboardState_);
    ReadState(mouse_.Get(), sizeof mouseState_, &mouseState_);
}

// Devices are unacquired and released before the DirectInput object that made them.
void CDxInput::ReleaseInput() {
    if (mouse_) mouse_->Unacquire();
    if (keyboard_) keyboard_->Unacquire();
    mouse_.Reset();
    keyboard_.Reset();
    input_.Reset();
}
