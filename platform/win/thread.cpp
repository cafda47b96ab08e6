/*
 * Each thread started here runs RunThread with a ThreadState that it shares with every handle to
 * it. The new thread publishes its queue's thread id and sets `started`, and creators block in
 * AwaitStart until then, so Id() is already valid when they return. After the body, the thread
 * tears down its queue, then records its exit code and `done` under the state mutex and wakes both
 * condition-variable waiters and the queues of MsgWaitForThread callers. JoinableThread owns the
 * std::thread itself, so it can join as well as wait.
 */
#include "platform/win/thread.h"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/debugoutput.h"
#include "platform/win/internal.h"

namespace win {

// Shared by the running thread and all its handles; every field is read and written under `mutex`,
// and `cv` is notified when `started` and when `done` become true.
struct ThreadState {
    std::mutex mutex;
    std::condition_variable cv;
    bool started = false;
    bool done = false;
    DWORD tid = 0;
    DWORD exitCode = STILL_ACTIVE;
    // Queues of threads in MsgWaitForThread on this one, woken when it ends.
    std::vector<std::weak_ptr<detail::ThreadQueue>> waiters;
};

namespace {

// The body of every thread we start: a queue before the body, the creator told the thread id,
// the queue ended before the thread is reported as ended.
void RunThread(const std::shared_ptr<ThreadState>& state, const std::function<unsigned()>& body) {
    auto q = detail::CurrentQueue();
    {
        std::lock_guard lock(state->mutex);
        state->tid = q->tid;
        state->started = true;
    }
    state->cv.notify_all();
    // Stays 0xFFFFFFFF when the body throws, since `code` is assigned only on a normal return.
    DWORD code = 0xFFFFFFFF;
    try {
        code = body();
    } catch (const std::exception& e) {
        platform::OutputDebugString(std::string("thread ended by an exception: ") + e.what() + "\n");
    } catch (...) {
        platform::OutputDebugString(std::string_view("thread ended by an exception\n"));
    }
    // The queue is released and the thread torn down before `done` is set, so a waiter that sees
    // `done` knows the teardown has finished.
    q.reset();
    detail::TeardownCurrentThread();
    // Waiters are taken out under the lock and woken after it is released; a queue whose thread
    // has already ended fails `lock()` and is skipped.
    std::vector<std::weak_ptr<detail::ThreadQueue>> waiters;
    {
        std::lock_guard lock(state->mutex);
        state->exitCode = code;
        state->done = true;
        waiters.swap(state->waiters);
    }
    state->cv.notify_all();
    for (auto& w : waiters)
        if (auto wq = w.lock()) wq->Wake();
}

void AwaitStart(const std::shared_ptr<ThreadState>& state) {
    std::unique_lock lock(state->mutex);
    state->cv.wait(lock, [&] { return state->started; });
}

// -1 means no limit; otherwise an absolute SteadyMs time, e.g. now 1000 with timeout 250 gives
// 1250.
int64_t Deadline(DWORD timeoutMs) {
    return timeoutMs == INFINITE ? -1 : platform::SteadyMs() + timeoutMs;
}

}  // namespace

DWORD ThreadHandle::Id() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->tid;
}

ThreadHandle CreateThread(std::function<unsigned()> body) {
    auto state = std::make_shared<ThreadState>();
    try {
        // The lambda holds its own reference to `state`, so the detached thread can keep using it
        // after every handle is gone; std::thread throws std::system_error when no thread can be
        // started.
        std::thread([state, body = std::move(body)] { RunThread(state, body); }).detach();
    } catch (const std::system_error&) {
        return {};
    }
    // Blocks until RunThread has stored the tid, so the handle's Id() is set on return.
    AwaitStart(state);
    return ThreadHandle(state);
}

bool StartThread(std::function<void()> body) {
    return CreateThread([body = std::move(body)] {
               body();
               return 0u;
           })
        .Valid();
}

DWORD WaitForThread(const ThreadHandle& thread, DWORD timeoutMs) {
    if (!thread.Valid()) return WAIT_FAILED;
    ThreadState& s = *thread.State();
    std::unique_lock lock(s.mutex);
    return platform::WaitUntil(s.cv, lock, Deadline(timeoutMs), [&] { return s.done; }) ? WAIT_OBJECT_0
                                                                                        : WAIT_TIMEOUT;
}

DWORD MsgWaitForThread(const ThreadHandle& thread, DWORD timeoutMs) {
    if (!thread.Valid()) return WAIT_FAILED;
    ThreadState& s = *thread.State();
    // This thread's queue is registered as a waiter under the state mutex, after checking `done`,
    // so RunThread either sees it in `waiters` or the check here returns at once.
    auto q = detail::CurrentQueue();
    {
        std::lock_guard lock(s.mutex);
        if (s.done) return WAIT_OBJECT_0;
        s.waiters.push_back(q);
    }
    int64_t deadline = Deadline(timeoutMs);
    for (;;) {
        // Sent messages are served before each check; the event count is read before the `done`
        // check and handed to WaitOnQueue.
        detail::ServeAll(*q);
        uint64_t seen;
        {
            std::lock_guard lock(q->mutex);
            seen = q->events;
        }
        {
            std::lock_guard lock(s.mutex);
            if (s.done) return WAIT_OBJECT_0;
        }
        if (deadline >= 0 && platform::SteadyMs() >= deadline) return WAIT_TIMEOUT;
        detail::WaitOnQueue(*q, seen, deadline, true);
    }
}

DWORD GetExitCodeThread(const ThreadHandle& thread) {
    if (!thread.Valid()) return 0;
    std::lock_guard lock(thread.State()->mutex);
    return thread.State()->exitCode;
}

struct JoinableThread::Impl {
    std::shared_ptr<ThreadState> state = std::make_shared<ThreadState>();
    std::thread thread;
};

JoinableThread::JoinableThread(std::function<void()> body) : impl_(std::make_unique<Impl>()) {
    auto state = impl_->state;
    // `body` is moved into the outer lambda and the inner one only refers to it, which holds
    // because RunThread returns before the outer lambda ends.
    impl_->thread = std::thread([state, body = std::move(body)] {
        RunThread(state, [&body] {
            body();
            return 0u;
        });
    });
    AwaitStart(state);
}

JoinableThread::~JoinableThread() {
    Join();
}

JoinableThread::JoinableThread(JoinableThread&&) noexcept = default;

JoinableThread& JoinableThread::operator=(JoinableThread&& other) noexcept {
    if (this != &other) {
        // The thread this object already owns is joined before it takes `other`'s, so no running
        // thread is left without an owner.
        Join();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

bool JoinableThread::Joinable() const {
    return impl_ && impl_->thread.joinable();
}

DWORD JoinableThread::Id() const {
    return impl_ ? ThreadHandle(impl_->state).Id() : 0;
}

void JoinableThread::Join() {
    if (Joinable()) impl_->thread.join();
}

void JoinableThread::JoinServingMessages() {
    if (!Joinable()) return;
    // Waits until `done` while serving messages; join then only waits for the rest of RunThread
    // after `done`.
    MsgWaitForThread(ThreadHandle(impl_->state), INFINITE);
    impl_->thread.join();
}

}  // namespace win
