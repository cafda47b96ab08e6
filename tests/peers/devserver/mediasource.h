#pragma once
// What the simulated device streams: VideoPacket and AudioFrame bodies, each a kind byte followed
// by data, in the order a device sends them.

#include <cstdint>
#include <memory>
#include <vector>

namespace devserver {

using Body = std::vector<uint8_t>;

class IMediaSource {
public:
    virtual ~IMediaSource() = default;
    // The next picture's packets: SPS, PPS and the key frame when a key frame is due (the first
    // call, or keyFrame asked), else one other frame.
    virtual std::vector<Body> NextVideo(bool keyFrame) = 0;
    // The next AudioFrame bodies (kind 1 and one ADTS frame each); empty for a silent device.
    virtual std::vector<Body> NextAudio() = 0;
    // A resolution request from the client; sources that cannot change size ignore it.
    virtual void SetSize(int /*width*/, int /*height*/) {}
};

// Numbered placeholder packets: kind bytes and a picture counter, no real H.264. Enough for
// tests of the transport, where the bytes only have to arrive intact and in order.
std::unique_ptr<IMediaSource> MakeCountingSource(size_t videoBytes = 4000, size_t audioBytes = 300);

}  // namespace devserver
