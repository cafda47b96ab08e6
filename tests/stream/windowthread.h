#pragma once
// A window thread for the status-sink suites: it runs handlers one at a time, and Send waits
// until the window has run its handler, as SendMessage does.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace streamtest {

class WindowThread {
public:
    WindowThread() : thread_([this] { Run(); }) {}
    ~WindowThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    void Send(std::function<void()> handler) {
        std::unique_lock<std::mutex> lock(mutex_);
        uint64_t ticket = ++posted_;
        jobs_.push_back(std::move(handler));
        cv_.notify_all();
        cv_.wait(lock, [&] { return done_ >= ticket; });
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            cv_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
            ++done_;
            cv_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    uint64_t posted_ = 0;
    uint64_t done_ = 0;
    bool quit_ = false;
    std::thread thread_;  // last: started once the members above exist
};

}  // namespace streamtest
