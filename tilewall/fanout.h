#pragma once
// Runs one job per device on the window thread and a few helper threads at once, and returns when
// every job has returned.
//
// Why: a group touch is one write per device. With a hundred devices the window thread made a
// hundred socket writes in a row, and each write wakes whoever reads the other end; the woken
// readers took the window thread's core from it several times per touch, so the last device got
// its touch tens of milliseconds after the first and the frame being drawn waited as long. Shared
// between a few threads, a preemption holds up one write instead of the rest of the list.
//
// Order is kept because Run returns only when every job has returned: a touch is on every
// connection before the window handles its next message (the release after its press, a key
// after the touch before it). Each index is taken by exactly one thread, so one device never gets
// two writes of the same call at once.
//
// Threads: Run is called from one thread at a time (the window's). The helpers start at the first
// call that shares its work and end with the object; the destructor joins them. A job must not
// call Run.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CFanOut {
public:
    // Below this many jobs the calling thread runs them alone: waking a helper costs more than a
    // few writes.
    static constexpr size_t kShareFrom = 16;

    // `helpers` threads besides the caller; -1: one fewer than the cores this process may run on,
    // at most three (four threads write a hundred devices' touches in about a quarter of the
    // window thread's time, more add little).
    explicit CFanOut(int helpers = -1);
    ~CFanOut();
    CFanOut(const CFanOut&) = delete;
    CFanOut& operator=(const CFanOut&) = delete;

    // Runs job(0) .. job(count - 1), each once, on this thread and the helpers.
    void Run(size_t count, const std::function<void(size_t)>& job);

    int Helpers() const { return helpers_; }

private:
    void Start();
    void Help();
    // Takes indexes of the round until none is left.
    void Work(const std::function<void(size_t)>& job, size_t count);

    const int helpers_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;  // a round began, or the end
    std::condition_variable idle_;  // the last helper of a round left it
    // The round's job, null between rounds; set and cleared under mutex_.
    const std::function<void(size_t)>* job_ = nullptr;
    size_t count_ = 0;
    uint64_t round_ = 0;
    int busy_ = 0;  // helpers inside the current round
    bool stopping_ = false;
    std::atomic<size_t> next_{0};
};
