#pragma once
// The stage after the client: the decoders that take the media bodies. Player decodes video and
// plays audio; Tilewall decodes video into a newest-frame slot and has no audio. The client reads
// each body once, straight from the connection into a block, and hands it over here.

#include <cstddef>
#include <cstdint>

class IStreamMedia {
public:
    virtual ~IStreamMedia() = default;

    // A VideoPacket body (kind byte, then data) in a block allocated with malloc. Returns true
    // when the decoder took the block (and frees it later); false when it is not running, in
    // which case the caller frees it.
    virtual bool QueueVideo(uint8_t* block, size_t length) = 0;
    // An AudioFrame body (kind byte, then data); the caller keeps the block.
    virtual void DecodeAudio(const uint8_t* block, size_t length) = 0;
    // Stops audio, then video; waits for their threads. Idempotent.
    virtual void Stop() = 0;
};
