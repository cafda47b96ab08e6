#pragma once
// The stream of one tile's device: its stream client in Tilewall's shape (video only, every move
// sent, "1##1" delay reports, reconnects of small tiles, status sent to the group window), the
// group decoder behind it, and the slot where the newest decoded picture waits for the tile.
//
// Only the newest picture is kept: the tile draws at 20 frames a second and a picture it has not
// taken yet is worth nothing once a newer one exists, so an older one is freed, never queued.
//
// Threads: the UI thread switches video, sends input and takes pictures; the decode thread fills
// the slot; the connector's loop thread runs the client.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "stream/decode.h"
#include "stream/playerclient.h"

// A picture taken from the slot; frees the malloc'ed pixels with the record.
struct FreeVideoData {
    void operator()(VIDEO_DATA* frame) const;
};
using VideoFrame = std::unique_ptr<VIDEO_DATA, FreeVideoData>;

class CDeviceStream {
public:
    // Bitrates asked for: the master's picture is large and followed closely, a small tile's is
    // a thumbnail.
    static constexpr int kMasterBitrate = 2048;
    static constexpr int kMasterBitrateAfterApp = 1024;
    static constexpr int kSmallBitrate = 256;
    static constexpr int kVideoWidth = 576;
    static constexpr int kVideoHeight = 1024;
    // A small tile reconnects this often in its life; the master never does.
    static constexpr int kReconnectTries = 10;

    CDeviceStream();
    ~CDeviceStream();
    CDeviceStream(const CDeviceStream&) = delete;
    CDeviceStream& operator=(const CDeviceStream&) = delete;

    CPlayerClient& Client() { return *client_; }
    const CPlayerClient& Client() const { return *client_; }

    // The master tile's stream: no reconnects, the larger bitrate and the shorter throttle.
    void SetMaster();
    bool IsMaster() const { return client_->master; }

    // The tile is shown (video on) or hidden (off); asks the device accordingly when the value
    // changes. Without a connection the requests are dropped and the login asks by this value.
    void SetVideoEnabled(bool on);
    bool VideoEnabled() const { return videoOn_.load(); }

    // Queues the client on the connector.
    bool Connect(const std::string& host, uint16_t port);

    // The newest decoded picture not yet taken, or null.
    VideoFrame TakeFrame();
    // Decode thread: keeps `frame` (owned from here on) as the newest, freeing an older one.
    void OnVideoFrame(VIDEO_DATA* frame);

    // Sends one key (press and release) while the device's stream has started.
    void SendKey(int key);

private:
    class Media;

    void SendStartRequests(bool afterApp);
    void SetVideoResolution();
    void SetVideoQuality(int bitrate);

    std::atomic<bool> videoOn_{true};
    std::mutex frameMutex_;  // guards newest_
    VideoFrame newest_;
    Media* media_ = nullptr;  // owned by the client, which goes first: its decoder fills newest_
    std::unique_ptr<CPlayerClient> client_;
};
