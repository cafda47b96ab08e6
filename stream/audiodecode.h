#pragma once
// The device's AAC sound (AudioFrame bodies: kind 1, then one ADTS frame) becomes 16-bit PCM with
// FAAD2 on the loop thread. The PCM of two frames makes one block for the player; the first frame
// fixes the device's format. 5.1 sound is put in the output's channel order (AAC sends the centre
// first, the device takes front left first).

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "stream/audioplay.h"

class CAudioDecode {
public:
    CAudioDecode();
    ~CAudioDecode();
    CAudioDecode(const CAudioDecode&) = delete;
    CAudioDecode& operator=(const CAudioDecode&) = delete;

    // Loop thread: one AudioFrame body (kind byte + data). Other kinds are ignored.
    void Decode(const uint8_t* block, size_t length);
    // Ends audio once: closes the device (whatever state its open is in) and the decoder.
    void Stop();

    CAudioPlayer& Player() { return player_; }
    bool Initialized() const { return initialized_; }

private:
    void QueuePcm(const uint8_t* pcm, size_t bytes);

    void* decoder_ = nullptr;  // NeAACDecHandle
    std::vector<uint8_t> firstOfPair_;
    std::vector<int16_t> reordered_;  // a 5.1 frame in the output's channel order
    int frameInPair_ = 0;
    bool initialized_ = false;
    bool stopped_ = false;
    std::mutex mutex_;
    CAudioPlayer player_;
};
