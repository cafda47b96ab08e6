#pragma once
// The stage after the client: the decoders that take the media bodies. Player decodes video and
// plays audio; Tilewall decodes video into a newest-frame slot and has no audio. The client reads
// each body once, straight from the connection into a block, and hands it over here.

#include <cstddef>
#include <cstdint>
#include <vector>

class IStreamMedia {
public:
    virtual ~IStreamMedia() = default;

    // A VideoPacket body (kind byte, then data). Returns false only when a bounded queue
    // overflowed and was emptied: the device is then asked for a key frame. A decoder that is not
    // running drops the block and returns true.
    virtual bool PushVideo(std::vector<uint8_t> block) = 0;
    // An AudioFrame body (kind byte, then data); the caller keeps the block.
    virtual void DecodeAudio(const uint8_t* block, size_t length) = 0;
    // Stops audio, then video; waits for their threads. Idempotent.
    virtual void Stop() = 0;
};
