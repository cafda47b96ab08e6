/*
 * Pixel buffers go out through Take and come back through Give, which share the current size and
 * the idle list under one mutex, so a record deleted on any thread can return its buffer.
 */
#include "stream/framepool.h"

extern "C" {
#include <libavutil/mem.h>
}

FramePool::FramePool(size_t keep) : keep_(keep) {
    idle_.reserve(keep);
}

FramePool::~FramePool() {
    for (uint8_t* data : idle_) av_free(data);
}

uint8_t* FramePool::Take(size_t bytes) {
    std::vector<uint8_t*> stale;
    {
        std::lock_guard lock(mutex_);
        if (bytes == bytes_ && !idle_.empty()) {
            uint8_t* data = idle_.back();
            idle_.pop_back();
            return data;
        }
        // A new size empties the idle list; those buffers are freed after the lock is released.
        if (bytes != bytes_) {
            stale.swap(idle_);
            bytes_ = bytes;
        }
    }
    for (uint8_t* data : stale) av_free(data);
    return static_cast<uint8_t*>(av_malloc(bytes));
}

void FramePool::Give(uint8_t* data, size_t bytes) {
    if (!data) return;
    {
        std::lock_guard lock(mutex_);
        // A buffer of an older size, or one beyond `keep` idle buffers, is freed instead of kept.
        if (bytes == bytes_ && idle_.size() < keep_) {
            idle_.push_back(data);
            return;
        }
    }
    av_free(data);
}

size_t FramePool::Idle() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}
