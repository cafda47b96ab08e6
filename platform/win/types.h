#pragma once
// The basic types of the window and message layer, with the sizes the programs' design relies on:
// WPARAM, LPARAM, LRESULT and HWND are pointer-sized. An HWND is an opaque handle whose high 32
// bits are the id of the process that owns the window and whose low 32 bits number the window
// within that process (never reused), so a handle written on a command line or into shared memory
// still names its window in another process. It is never dereferenced.

#include <cstdint>
#include <string>

namespace win {

using UINT = unsigned int;
using DWORD = uint32_t;
using BOOL = int;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LONG_PTR = intptr_t;
using UINT_PTR = uintptr_t;

struct HWND__;
using HWND = HWND__*;

// No TRUE/FALSE here: C libraries (leptonica among them) define those as macros. Use true/false.

// Process and thread ids are the kernel's (pid and tid), unique on the machine while they live.
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

inline DWORD ProcessOfHandle(HWND hwnd) {
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(hwnd) >> 32);
}
inline HWND HandleFromValue(uint64_t value) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}
inline uint64_t HandleValue(HWND hwnd) {
    return reinterpret_cast<uintptr_t>(hwnd);
}

struct POINT {
    int x = 0;
    int y = 0;
};

struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;  // low 32 bits of platform::SteadyMs() when queued
    POINT pt;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

inline constexpr WPARAM LOWORD(WPARAM v) {
    return v & 0xFFFF;
}
inline constexpr WPARAM HIWORD(WPARAM v) {
    return (v >> 16) & 0xFFFF;
}
inline constexpr LPARAM MAKELPARAM(unsigned lo, unsigned hi) {
    return static_cast<LPARAM>(static_cast<uint32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
inline constexpr int GET_X_LPARAM(LPARAM lp) {
    return static_cast<short>(lp & 0xFFFF);
}
inline constexpr int GET_Y_LPARAM(LPARAM lp) {
    return static_cast<short>((lp >> 16) & 0xFFFF);
}

}  // namespace win
