#pragma once
// What the streaming benchmarks share: a media source that stamps each picture when the server
// has it in hand, and the percentile of a run's samples.

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "devserver.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// Stamps each picture right before the server writes its packets; Stamp hands the time over
// once, by the picture's number.
class StampedSource : public devserver::IMediaSource {
public:
    explicit StampedSource(std::unique_ptr<devserver::IMediaSource> inner) : inner_(std::move(inner)) {}
    std::vector<devserver::Body> NextVideo(bool keyFrame) override {
        auto bodies = inner_->NextVideo(keyFrame);
        std::lock_guard lock(mutex_);
        stamps_[next_ & 0xFFFF] = Clock::now();
        // Pictures that never came out (dropped while the window was busy) are forgotten.
        stamps_.erase((next_ - 1000) & 0xFFFF);
        ++next_;
        return bodies;
    }
    std::vector<devserver::Body> NextAudio() override { return inner_->NextAudio(); }
    void SetSize(int w, int h) override { inner_->SetSize(w, h); }
    bool Stamp(int number, Clock::time_point* at) {
        std::lock_guard lock(mutex_);
        auto it = stamps_.find(number);
        if (it == stamps_.end()) return false;
        *at = it->second;
        stamps_.erase(it);
        return true;
    }

private:
    std::unique_ptr<devserver::IMediaSource> inner_;
    std::mutex mutex_;
    std::map<int, Clock::time_point> stamps_;
    int next_ = 0;
};

// The sample at fraction p of the sorted run (p = 1 gives the largest); 0 for an empty run.
inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

}  // namespace bench
