#pragma once
// Where a stream client reports its state. Player posts these to its main window; Tilewall sends
// them synchronously to its group window. The client calls the sink on the loop thread holding
// none of its own locks, so a sink may wait for a window whose handler writes to the same client.

class CPlayerClient;

class IStreamSink {
public:
    virtual ~IStreamSink() = default;

    // The connection ended for a reason other than the client's own destruction. A code of 0
    // means the server ended it without naming a reason.
    virtual void OnClientClosed(CPlayerClient& client, int code) = 0;
    virtual void OnScreenStatus(CPlayerClient& /*client*/, int /*status*/) {}
    virtual void OnQualityState(CPlayerClient& /*client*/, int /*bitrate*/, int /*level*/) {}
    // The TCP connection is up; the hello has not gone out yet.
    virtual void OnConnected(CPlayerClient& /*client*/) {}
    virtual void OnReconnecting(CPlayerClient& /*client*/) {}
    virtual void OnReconnectFailed(CPlayerClient& /*client*/) {}
};
