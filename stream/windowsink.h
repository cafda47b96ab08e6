#pragma once
// The two ways a viewer's window hears of its stream clients, as window messages.
//
// Player posts every report to its main window, so the loop thread never waits for the window.
// Tilewall sends each one to its group window and the loop thread waits until the window has
// handled it; that is safe because a client reports holding none of its own locks (the window's
// handler may write to the same client), and a thread that destroys a client serves sent
// messages while it waits for the loop thread to let go of it.

#include <functional>

#include "platform/win/types.h"
#include "stream/streamsink.h"

// Player's main window.
constexpr win::UINT WM_CLIENT_CLOSED = 11114;  // wParam close code
constexpr win::UINT WM_SCREEN_STATUS = 11118;  // wParam status, sign-extended
constexpr win::UINT WM_QUALITY_STATE = 11119;  // wParam bitrate, lParam level (0 to 255)

// Tilewall's group window: wParam the client, lParam its master flag.
constexpr win::UINT WM_DEVICE_ERROR = 11110;
constexpr win::UINT WM_DEVICE_RECONNECTING = 11111;
constexpr win::UINT WM_DEVICE_CONNECTED = 11112;
constexpr win::UINT WM_DEVICE_RECONNECT_FAILED = 11113;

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

// Tilewall: sends to the group window. A close without a code is no device error there.
class CSentSink : public IStreamSink {
public:
    explicit CSentSink(std::function<win::HWND()> window) : window_(std::move(window)) {}

    void OnClientClosed(CPlayerClient& client, int code) override;
    void OnConnected(CPlayerClient& client) override;
    void OnReconnecting(CPlayerClient& client) override;
    void OnReconnectFailed(CPlayerClient& client) override;

private:
    void Send(win::UINT message, CPlayerClient& client);
    std::function<win::HWND()> window_;
};
