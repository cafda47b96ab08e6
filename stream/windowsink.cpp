/*
 * Implements both sinks by posting window messages, so a report never waits for the window that
 * reads it. CPostedSink puts the reported int in wParam; CGroupSink puts the client's address in
 * wParam and packs the master flag and a close code into lParam through DeviceStatusParam. Each
 * post asks window_ for the window at that moment rather than keeping one.
 */
#include "stream/windowsink.h"

#include "platform/win/message.h"
#include "stream/playerclient.h"

namespace {
// Going through intptr_t keeps the sign: a status of -1 arrives as all bits set, so casting wParam
// back to int gives -1 again.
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
    // Only the low byte of level travels: a level of 300 would arrive as 44.
    win::PostMessage(window_(), WM_QUALITY_STATE, SignExtended(bitrate),
                     static_cast<win::LPARAM>(level & 0xff));
}

void CGroupSink::Post(win::UINT message, CPlayerClient& client, int code) {
    win::PostMessage(window_(), message, reinterpret_cast<win::WPARAM>(&client),
                     DeviceStatusParam(client.IsMaster(), code));
}

void CGroupSink::OnClientClosed(CPlayerClient& client, int code) {
    // A close with code 0 posts nothing; only a close with a code is a device error here.
    if (code != 0) Post(WM_DEVICE_ERROR, client, code);
}

void CGroupSink::OnConnected(CPlayerClient& client) {
    Post(WM_DEVICE_CONNECTED, client, 0);
}

void CGroupSink::OnReconnecting(CPlayerClient& client) {
    Post(WM_DEVICE_RECONNECTING, client, 0);
}

void CGroupSink::OnReconnectFailed(CPlayerClient& client) {
    // LastCode is read now and carried in the message, because the tile may already have reset it
    // when the window reads it.
    Post(WM_DEVICE_RECONNECT_FAILED, client, client.LastCode());
}
