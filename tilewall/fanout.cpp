#include "tilewall/fanout.h"

#include <sched.h>

#include <algorithm>

namespace {

constexpr int kMostHelpers = 3;

// The cores this process may run on, which may be fewer than the machine has: a helper without a
// core of its own only takes turns with the window thread, which then waits for it.
int UsableCores() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed);
    return int(std::thread::hardware_concurrency());
}

int HelpersFor(int asked) {
    if (asked >= 0) return asked;
    return std::clamp(UsableCores() - 1, 0, kMostHelpers);
}

}  // namespace

CFanOut::CFanOut(int helpers) : helpers_(HelpersFor(helpers)) {}

CFanOut::~CFanOut() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void CFanOut::Start() {
    threads_.reserve(size_t(helpers_));
    for (int i = 0; i < helpers_; ++i) threads_.emplace_back([this] { Help(); });
}

void CFanOut::Run(size_t count, const std::function<void(size_t)>& job) {
    if (count < kShareFrom || helpers_ == 0) {
        for (size_t i = 0; i < count; ++i) job(i);
        return;
    }
    if (threads_.empty()) Start();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        count_ = count;
        next_.store(0);
        ++round_;
    }
    wake_.notify_all();
    Work(job, count);
    // A helper that has not joined by now finds no job; one that has may still be in its last
    // job, which must end before the caller's job goes out of scope.
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = nullptr;
    idle_.wait(lock, [this] { return busy_ == 0; });
}

void CFanOut::Work(const std::function<void(size_t)>& job, size_t count) {
    for (size_t i = next_.fetch_add(1); i < count; i = next_.fetch_add(1)) job(i);
}

void CFanOut::Help() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (job_ != nullptr && round_ != seen); });
        if (stopping_) return;
        seen = round_;
        ++busy_;
        const std::function<void(size_t)>& job = *job_;
        const size_t count = count_;
        lock.unlock();
        Work(job, count);
        lock.lock();
        if (--busy_ == 0) idle_.notify_all();
    }
}
