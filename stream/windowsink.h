#pragma once
// The two ways a viewer's window hears of its stream clients, as window messages.
//
// Both post, so the one loop thread never waits for a window: not for a message box that a
// master tile's failure opens, and not for a window whose handler writes to the same client.
// What the window needs of a report travels in the message itself; by the time the window reads
// it a small tile may already be reconnecting, with its own last code reset.

#include <cstdint>
#include <functional>

#include "platform/win/types.h"
#include "stream/streamsink.h"

// Player's main window.
constexpr win::UINT WM_CLIENT_CLOSED = 11114;  // wParam close code
constexpr win::UINT WM_SCREEN_STATUS = 11118;  // wParam status, sign-extended
constexpr win::UINT WM_QUALITY_STATE = 11119;  // wParam bitrate, lParam level (0 to 255)

// Tilewall's group window: wParam the client (compare it with the window's own clients; it may
// be gone by the time the message is read), lParam its master flag in the low 32 bits and the
// close code in the high 32 bits: the code of the close for WM_DEVICE_ERROR and of the last close
// for WM_DEVICE_RECONNECT_FAILED, 0 for the others.
constexpr win::UINT WM_DEVICE_ERROR = 11110;
constexpr win::UINT WM_DEVICE_RECONNECTING = 11111;
constexpr win::UINT WM_DEVICE_CONNECTED = 11112;
constexpr win::UINT WM_DEVICE_RECONNECT_FAILED = 11113;

constexpr win::LPARAM DeviceStatusParam(bool master, int code) {
    return static_cast<win::LPARAM>((static_cast<uint64_t>(static_cast<uint32_t>(code)) << 32) |
                                    (master ? 1u : 0u));
}
constexpr bool DeviceStatusMaster(win::LPARAM lParam) {
    return (static_cast<uint64_t>(lParam) & 0xffffffffu) != 0;
}
constexpr int DeviceStatusCode(win::LPARAM lParam) {
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(lParam) >> 32));
}

// Player: posts to the window that `window` names when the report is made (the main window may
// not exist yet when the client is built).
class CPostedSink : public IStreamSink {
public:
    explicit CPostedSink(std::function<win::HWND()> window) : window_(std::move(window)) {}

    void OnClientClosed(CPlayerClient& client, int code) override;
    void OnScreenStatus(CPlayerClient& client, int status) override;
    void OnQualityState(CPlayerClient& client, int bitrate, int level) override;

private:
    std::function<win::HWND()> window_;
};

// Tilewall: posts to the group window. A close without a code is no device error there.
class CGroupSink : public IStreamSink {
public:
    explicit CGroupSink(std::function<win::HWND()> window) : window_(std::move(window)) {}

    void OnClientClosed(CPlayerClient& client, int code) override;
    void OnConnected(CPlayerClient& client) override;
    void OnReconnecting(CPlayerClient& client) override;
    void OnReconnectFailed(CPlayerClient& client) override;

private:
    void Post(win::UINT message, CPlayerClient& client, int code);
    std::function<win::HWND()> window_;
};
