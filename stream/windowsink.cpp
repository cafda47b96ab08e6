#include "stream/windowsink.h"

#include "platform/win/message.h"
#include "stream/playerclient.h"

namespace {
win::WPARAM SignExtended(int value) {
    return static_cast<win::WPARAM>(static_cast<intptr_t>(value));
}
}  // namespace

void CPostedSink::OnClientClosed(CPlayerClient&, int code) {
    win::PostMessage(window_(), WM_CLIENT_CLOSED, SignExtended(code), 0);
}

void CPostedSink::OnScreenStatus(CPlayerClient&, int status) {
    win::PostMessage(window_(), WM_SCREEN_STATUS, SignExtended(status), 0);
}

void CPostedSink::OnQualityState(CPlayerClient&, int bitrate, int level) {
    win::PostMessage(window_(), WM_QUALITY_STATE, SignExtended(bitrate),
                     static_cast<win::LPARAM>(level & 0xff));
}

void CSentSink::Send(win::UINT message, CPlayerClient& client) {
    win::SendMessage(window_(), message, reinterpret_cast<win::WPARAM>(&client), client.master ? 1 : 0);
}

void CSentSink::OnClientClosed(CPlayerClient& client, int code) {
    if (code != 0) Send(WM_DEVICE_ERROR, client);
}

void CSentSink::OnConnected(CPlayerClient& client) {
    Send(WM_DEVICE_CONNECTED, client);
}

void CSentSink::OnReconnecting(CPlayerClient& client) {
    Send(WM_DEVICE_RECONNECTING, client);
}

void CSentSink::OnReconnectFailed(CPlayerClient& client) {
    Send(WM_DEVICE_RECONNECT_FAILED, client);
}
