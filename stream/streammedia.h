#pragma once
// The stage after the client: the decoders that take the media bodies. Player decodes video and
// plays audio; Tilewall decodes video into its client's newest-frame slot and has no audio. The
// client reads each body once, straight from the connection into a block, and hands it over here.

#include <cstddef>
#include <cstdint>
#include <vector>

class CPlayerClient;

class IStreamMedia {
public:
    virtual ~IStreamMedia() = default;

    // The client that owns this stage, told once from the client's constructor. A stage that
    // reports back (pictures, key-frame requests) does so to this client.
    virtual void Bind(CPlayerClient& /*client*/) {}
    // A VideoPacket body (kind byte, then data). Returns false only when a bounded queue
    // overflowed and was emptied: the device is then asked for a key frame. A decoder that is not
    // running drops the block and returns true.
    virtual bool PushVideo(std::vector<uint8_t> block) = 0;
    // An AudioFrame body (kind byte, then data); the caller keeps the block.
    virtual void DecodeAudio(const uint8_t* block, size_t length) = 0;
    // The connection ended for good: no more blocks are taken. Player's stage stops audio, then
    // video, and waits for their threads; Tilewall's stops without waiting (it is called on the
    // loop thread) and its destructor waits. Idempotent.
    virtual void Stop() = 0;
    // Tilewall: the tile is shown (decode) or hidden (skip decoding); the master tile's pictures
    // come more often.
    virtual void SetVideoOn(bool /*on*/) {}
    virtual void SetMaster(bool /*master*/) {}
};
