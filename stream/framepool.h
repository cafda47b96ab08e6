#pragma once
// FramePool: pixel buffers of decoded pictures, kept for the next pictures of the same size. A
// 720 x 1280 picture is 3.7 MB; allocated anew for each of thirty pictures a second, the memory
// goes back to the system and returns as fresh pages, and faulting those in costs more than the
// conversion that fills them. A record made through a pool hands its buffer back when it is
// deleted, on whatever thread deletes it (the window's, a script's), so the pool locks.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class FramePool {
public:
    // Keeps at most `keep` idle buffers; more are freed.
    explicit FramePool(size_t keep);
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // An idle buffer of exactly `bytes`, else a new one (null when the memory is not there).
    // Buffers of another size are freed: a new size means the stream changed and the old ones
    // will not be asked for again.
    uint8_t* Take(size_t bytes);
    // A buffer of `bytes` from Take comes back.
    void Give(uint8_t* data, size_t bytes);

    size_t Idle() const;

private:
    const size_t keep_;
    mutable std::mutex mutex_;
    size_t bytes_ = 0;  // size of every idle buffer
    std::vector<uint8_t*> idle_;
};
