// Arbitrary server bytes for a stream client in each read state. The first byte picks the state
// (low two bits) and direct mode (bit 2); in the body state the next six bytes are the frame
// header already read; the byte after that splits the rest into two arrivals, so that steps
// which wait for more bytes are exercised too.

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream/playerclient.h"
#include "stream/protocol.h"

namespace {

// Takes media as a decoder would, without decoding: the target here is the client's reading.
class DiscardingMedia : public IStreamMedia {
public:
    bool PushVideo(std::vector<uint8_t> block) override { return block.size() % 7 != 0; }
    void DecodeAudio(const uint8_t*, size_t) override {}
    void Stop() override {}
};

event_base* Base() {
    static event_base* base = event_base_new();
    return base;
}

// The server's bytes arrive through the partner, as they would from a socket.
void Feed(CPlayerClient& client, bufferevent* server, const uint8_t* data, size_t size) {
    bufferevent_write(server, data, size);
    while (client.OnRead()) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint8_t mode = data[0];
    ++data;
    --size;

    StreamClientOptions options;
    options.media = std::make_unique<DiscardingMedia>();
    options.measureDelay = (mode & 8) == 0;
    CPlayerClient client(std::move(options));
    client.padCode = "FUZZ";
    client.SetDirectMode((mode & 4) != 0);
    client.state = mode & 3;
    if (client.state == 3) {
        if (size < proto::kHeaderSize) return 0;
        client.header = proto::ReadHeader(data);
        if (client.header.length > proto::MaxBodyLength(client.header.type, client.header.subtype)) return 0;
        data += proto::kHeaderSize;
        size -= proto::kHeaderSize;
    }
    size_t split = size;
    if (size > 0) {
        split = data[0] % size;
        ++data;
        --size;
        if (split > size) split = size;
    }

    bufferevent* pair[2] = {nullptr, nullptr};
    if (bufferevent_pair_new(Base(), 0, pair) != 0) return 0;
    bufferevent_enable(pair[0], EV_READ | EV_WRITE);
    bufferevent_enable(pair[1], EV_READ | EV_WRITE);
    client.SetBev(pair[0]);
    Feed(client, pair[1], data, split);
    Feed(client, pair[1], data + split, size - split);
    bufferevent* bev = client.TakeBev();
    bufferevent_free(bev);
    bufferevent_free(pair[1]);
    // libevent finishes freeing bufferevents from its loop.
    event_base_loop(Base(), EVLOOP_NONBLOCK);
    return 0;
}
