#pragma once
// Tilewall's configuration of the stream client: one client per device tile, video only, decoded
// by a bounded, throttled decoder into the client's newest-frame slot.
//
//   auto client = std::make_unique<CPlayerClient>(GroupClientOptions(&sink));
//   client->SetMaster(true);                  // the master tile only, before Connect
//   client->SetVideoEnabled(tileVisible);     // once when binding, then on every page switch
//   client->Connect(host, port);
//   ...  VideoFrame frame = client->TakeFrame();   // UI thread, each drawn frame
//
// Key-frame requests of the decode thread are written by the loop thread; the decode thread
// never writes to the connection itself.

#include <atomic>
#include <memory>

#include "stream/decode.h"
#include "stream/playerclient.h"
#include "stream/streammedia.h"

class CGroupMedia : public IStreamMedia {
public:
    CGroupMedia();
    // Waits for the decode thread.
    ~CGroupMedia() override;

    void Bind(CPlayerClient& client) override;
    bool PushVideo(std::vector<uint8_t> block) override;
    // Tilewall reads audio frames and drops them; nothing arrives here.
    void DecodeAudio(const uint8_t*, size_t) override {}
    // Halts the decoder (CVideoDecode::Halt): no wait for its thread, which the destructor joins.
    void Stop() override;
    void SetVideoOn(bool on) override;
    void SetMaster(bool master) override;

    CVideoDecode& Video() { return video_; }

private:
    std::atomic<CPlayerClient*> client_{nullptr};
    CVideoDecode video_;
};

// Tilewall's client: CGroupMedia, every touch move sent, "1##1" delay reports, audio dropped, ten
// reconnects for a small tile, video asked for at login by role (576 x 1024; 2,048 kbit/s for the
// master, 256 for a small tile) and only while the tile's video is on, and Tilewall's log texts.
StreamClientOptions GroupClientOptions(IStreamSink* sink);
