#include <pthread.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/base/clock.h"
#include "platform/win/internal.h"

namespace win {

namespace {

// Every message to a handle asks whose it is, and getpid is a system call each time: the id is
// kept, and forgotten in the child of a fork, which is another process.
std::atomic<DWORD> g_processId{0};

void ForgetProcessId() {
    g_processId.store(0, std::memory_order_relaxed);
}

}  // namespace

DWORD GetCurrentProcessId() {
    DWORD id = g_processId.load(std::memory_order_relaxed);
    if (id != 0) return id;
    static const bool forgottenAtFork = pthread_atfork(nullptr, nullptr, ForgetProcessId) == 0;
    id = static_cast<DWORD>(getpid());
    if (forgottenAtFork) g_processId.store(id, std::memory_order_relaxed);
    return id;
}

DWORD GetCurrentThreadId() {
    thread_local DWORD tid = static_cast<DWORD>(syscall(SYS_gettid));
    return tid;
}

namespace detail {

namespace {

// Ends the thread's queue when the thread's locals are destroyed, for threads that were not
// started by our helpers (the main thread among them).
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (queue) TeardownCurrentThread();
    }
};

thread_local QueueHolder holder;

void WakeAllQueues() {
    std::vector<std::shared_ptr<ThreadQueue>> queues;
    {
        std::lock_guard lock(Reg().mutex);
        for (auto& [tid, q] : Reg().queues) queues.push_back(q);
    }
    for (auto& q : queues) q->Wake();
}

// A window handle is the process id and an index. Process ids come back once their process has
// ended, so each process starts its indices at a random point: a handle kept from an ended process
// then names no window of the process that gets its id next.
uint32_t FirstWindowIndex() {
    uint32_t value = 0;
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value))
        value = static_cast<uint32_t>(
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) * 2654435761u);
    // Below 2^31: more than two thousand million windows before the indices wrap.
    return 1 + value % 0x7FFFFFFFu;
}

}  // namespace

Registry& Reg() {
    // Never destroyed: detached threads and exit-time teardown may still reach it.
    static Registry* registry = [] {
        auto* r = new Registry;
        r->nextIndex = FirstWindowIndex();
        platform::AddClockAdvanceListener(WakeAllQueues);
        return r;
    }();
    return *registry;
}

DWORD Pid() {
    // A forked child speaks with its own id, not its parent's (see GetCurrentProcessId).
    return GetCurrentProcessId();
}

bool IsLocal(HWND hwnd) {
    return ProcessOfHandle(hwnd) == Pid();
}

std::shared_ptr<WindowRecord> FindWindow(HWND hwnd) {
    if (!hwnd || !IsLocal(hwnd)) return nullptr;
    uint32_t index = static_cast<uint32_t>(HandleValue(hwnd) & 0xFFFFFFFFu);
    std::lock_guard lock(Reg().mutex);
    auto it = Reg().windows.find(index);
    return it == Reg().windows.end() ? nullptr : it->second;
}

void ThreadQueue::Wake() {
    std::shared_ptr<std::function<void()>> hook;
    {
        std::lock_guard lock(mutex);
        ++events;
        cv.notify_all();
        hook = wakeHook;
    }
    if (hook && *hook) (*hook)();
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (holder.queue) return holder.queue;
    auto q = std::make_shared<ThreadQueue>();
    q->tid = GetCurrentThreadId();
    Registry& r = Reg();
    {
        std::lock_guard lock(r.mutex);
        r.queues[q->tid] = q;
    }
    holder.queue = q;
    return q;
}

void TeardownCurrentThread() {
    std::shared_ptr<ThreadQueue> q = std::move(holder.queue);
    holder.queue.reset();
    if (!q) return;
    DWORD tid = q->tid;
    // The thread's windows end with it. Their procedures are not called: the objects behind them
    // may already be gone; the display side is told.
    std::vector<std::shared_ptr<WindowRecord>> gone;
    {
        std::lock_guard lock(Reg().mutex);
        for (auto it = Reg().windows.begin(); it != Reg().windows.end();) {
            if (it->second->tid == tid) {
                gone.push_back(it->second);
                it = Reg().windows.erase(it);
            } else {
                ++it;
            }
        }
        auto found = Reg().queues.find(tid);
        if (found != Reg().queues.end() && found->second == q) Reg().queues.erase(found);
    }
    for (auto& w : gone)
        if (w->extension) w->extension->OnDestroy(w->hwnd);
    std::deque<std::shared_ptr<SentMessage>> pending;
    {
        std::lock_guard lock(q->mutex);
        q->alive = false;
        pending.swap(q->sent);
        q->posted.clear();
        q->timers.clear();
        q->paintPending.clear();
        q->waitHook.reset();
        q->wakeHook.reset();
    }
    for (auto& s : pending) Reply(s, 0);
}

void Reply(const std::shared_ptr<SentMessage>& sent, LRESULT result) {
    auto sender = sent->sender;
    {
        std::lock_guard lock(sender->mutex);
        sent->result = result;
        sent->done = true;
    }
    sender->Wake();
}

void Serve(const std::shared_ptr<SentMessage>& sent) {
    LRESULT result = 0;
    if (FindWindow(sent->hwnd)) result = CallProc(sent->hwnd, sent->msg, sent->wParam, sent->lParam);
    Reply(sent, result);
}

int ServeAll(ThreadQueue& q) {
    int served = 0;
    for (;;) {
        std::shared_ptr<SentMessage> s;
        {
            std::lock_guard lock(q.mutex);
            if (q.sent.empty()) return served;
            s = std::move(q.sent.front());
            q.sent.pop_front();
        }
        Serve(s);
        ++served;
    }
}

void WaitOnQueue(ThreadQueue& q, uint64_t seen, int64_t deadlineMs, bool mayUseHook) {
    std::unique_lock lock(q.mutex);
    if (q.events != seen || !q.sent.empty()) return;
    // On a driven clock only AdvanceClock moves time, and it wakes every queue: wait without limit.
    bool driven = platform::IsClockDriven();
    int64_t timeout = -1;
    if (deadlineMs >= 0 && !driven) timeout = std::max<int64_t>(0, deadlineMs - platform::SteadyMs());
    if (deadlineMs >= 0 && driven && platform::SteadyMs() >= deadlineMs) return;
    if (timeout == 0) return;
    auto hook = mayUseHook ? q.waitHook : nullptr;
    if (hook && *hook) {
        lock.unlock();
        (*hook)(static_cast<int>(std::min<int64_t>(timeout, 0x7FFFFFFF)));
        return;
    }
    if (timeout < 0)
        q.cv.wait(lock, [&] { return q.events != seen || !q.sent.empty(); });
    else
        q.cv.wait_for(lock, std::chrono::milliseconds(timeout),
                      [&] { return q.events != seen || !q.sent.empty(); });
}

}  // namespace detail
}  // namespace win
