#include "platform/win/message.h"

#include <algorithm>
#include <chrono>

#include "platform/base/clock.h"
#include "platform/win/internal.h"
#include "platform/win/messages.h"
#include "platform/win/messagewait.h"

namespace win {

using namespace detail;

namespace {

// Matches the original's minimum timer interval: shorter ones would only spin the loop.
constexpr UINT kMinTimerMs = 10;

DWORD MessageTime() {
    return static_cast<DWORD>(platform::SteadyMs());
}

// `fromDisplay`: the display's input and window events, which the quota of posted messages does not
// bound (the original keeps them in a queue of their own). Refused with the posts, they were lost
// for as long as another thread or process kept the queue full: the user's clicks, keys and closes.
bool Enqueue(const std::shared_ptr<ThreadQueue>& q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
             bool fromDisplay = false) {
    {
        std::lock_guard lock(q->mutex);
        if (!q->alive || (!fromDisplay && q->posted.size() >= kMaxPostedMessages)) return false;
        MSG m;
        m.hwnd = hwnd;
        m.message = msg;
        m.wParam = wParam;
        m.lParam = lParam;
        m.time = MessageTime();
        q->posted.push_back(m);
    }
    q->Wake();
    return true;
}

bool MatchesWindow(HWND filter, HWND hwnd) {
    if (!filter) return true;
    if (filter == HWND_MESSAGE) return hwnd == nullptr;
    return filter == hwnd;
}

bool MatchesRange(UINT min, UINT max, UINT msg) {
    return (min == 0 && max == 0) || (msg >= min && msg <= max);
}

enum class Found { Message, Nothing };

// How long GetMessage hands out posted messages one after another before the display, paints and
// timers get a turn: a thread that posts without pause (a script's taps) would otherwise keep the
// window from seeing its input and from painting for as long as it goes on.
constexpr auto kLowTurnEvery = std::chrono::milliseconds(20);

enum class Take { Message, Again, None };

bool IsInputMessage(UINT message) {
    return (message >= WM_KEYDOWN && message <= WM_SYSCHAR) ||
           (message >= WM_MOUSEMOVE && message <= WM_MOUSEHWHEEL);
}

// The first posted message for the filter, taken off the queue when `remove`. Again: a message of a
// destroyed window was dropped (the lock is released) and the search starts over.
Take TakePosted(ThreadQueue& q, std::unique_lock<std::mutex>& lock, MSG* out, HWND hwnd, UINT min, UINT max,
                bool remove) {
    auto it = std::find_if(q.posted.begin(), q.posted.end(), [&](const MSG& m) {
        return MatchesWindow(hwnd, m.hwnd) && MatchesRange(min, max, m.message);
    });
    if (it == q.posted.end()) return Take::None;
    MSG m = *it;
    if (remove) q.posted.erase(it);
    lock.unlock();
    // A message posted just before its window was destroyed is dropped, not handed out.
    if (m.hwnd && !FindWindow(m.hwnd)) {
        if (!remove) {
            std::lock_guard again(q.mutex);
            auto same = std::find_if(q.posted.begin(), q.posted.end(), [&](const MSG& p) {
                return p.hwnd == m.hwnd && p.message == m.message && p.time == m.time &&
                       p.wParam == m.wParam && p.lParam == m.lParam;
            });
            if (same != q.posted.end()) q.posted.erase(same);
        }
        return Take::Again;
    }
    *out = m;
    return Take::Message;
}

// Serves sent messages, then looks for a message to hand out, in the original's order; with
// `lowFirst`, paints and due timers come before posted messages (and WM_QUIT after them). When
// nothing is found, *seen is the queue's event count at that moment and *nextDue the earliest
// timer deadline (-1: none).
Found FindMessage(ThreadQueue& q, MSG* out, HWND hwnd, UINT min, UINT max, bool remove, uint64_t* seen,
                  int64_t* nextDue, int* served = nullptr, bool lowFirst = false) {
    for (;;) {
        std::unique_lock lock(q.mutex);
        if (!q.sent.empty()) {
            auto s = std::move(q.sent.front());
            q.sent.pop_front();
            lock.unlock();
            Serve(s);
            if (served) ++*served;
            continue;
        }
        if (!lowFirst) {
            const Take posted = TakePosted(q, lock, out, hwnd, min, max, remove);
            if (posted == Take::Message) return Found::Message;
            if (posted == Take::Again) continue;
            if (q.quit && MatchesRange(min, max, WM_QUIT)) {
                *out = MSG{};
                out->message = WM_QUIT;
                out->wParam = static_cast<WPARAM>(q.quitCode);
                out->time = MessageTime();
                if (remove) q.quit = false;
                return Found::Message;
            }
        }
        q.lastLowTurn = std::chrono::steady_clock::now();
        if (MatchesRange(min, max, WM_PAINT)) {
            auto p = std::find_if(q.paintPending.begin(), q.paintPending.end(),
                                  [&](HWND h) { return MatchesWindow(hwnd, h) && hwnd != HWND_MESSAGE; });
            if (p != q.paintPending.end()) {
                *out = MSG{};
                out->hwnd = *p;
                out->message = WM_PAINT;
                out->time = MessageTime();
                return Found::Message;
            }
        }
        int64_t now = platform::SteadyMs();
        int64_t due = -1;
        if (MatchesRange(min, max, WM_TIMER)) {
            for (auto it = q.timers.begin(); it != q.timers.end(); ++it) {
                Timer& t = *it;
                if (!MatchesWindow(hwnd, t.hwnd)) continue;
                if (t.due <= now) {
                    *out = MSG{};
                    out->hwnd = t.hwnd;
                    out->message = WM_TIMER;
                    out->wParam = t.id;
                    out->lParam = reinterpret_cast<LPARAM>(t.proc);
                    out->time = static_cast<DWORD>(now);
                    if (remove) {
                        t.due = now + t.interval;
                        // The timer handed out goes to the back, as on the original: one whose
                        // handling outlasts its interval is due again at once and would otherwise
                        // be found first every time, and the timers after it would never come.
                        std::rotate(it, it + 1, q.timers.end());
                    }
                    return Found::Message;
                }
                due = due < 0 ? t.due : std::min(due, t.due);
            }
        }
        if (lowFirst) {
            // Nothing of lower rank was waiting: the order is the usual one from here.
            lowFirst = false;
            lock.unlock();
            continue;
        }
        *seen = q.events;
        *nextDue = due;
        return Found::Nothing;
    }
}

}  // namespace

namespace detail {

LRESULT AwaitReply(ThreadQueue& me, SentMessage& s) {
    // Serve what is sent to us meanwhile: the target may send back.
    std::unique_lock lock(me.mutex);
    while (!s.done) {
        if (!me.sent.empty()) {
            auto incoming = std::move(me.sent.front());
            me.sent.pop_front();
            lock.unlock();
            Serve(incoming);
            lock.lock();
            continue;
        }
        me.cv.wait(lock);
    }
    return s.result;
}

}  // namespace detail

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return Enqueue(CurrentQueue(), nullptr, msg, wParam, lParam);
    if (!IsLocal(hwnd)) return RemotePost(hwnd, msg, wParam, lParam);
    auto w = FindWindow(hwnd);
    if (!w) return false;
    auto q = w->queue.lock();
    return q && Enqueue(q, hwnd, msg, wParam, lParam);
}

bool PostDisplayMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = IsLocal(hwnd) ? FindWindow(hwnd) : nullptr;
    if (!w) return false;
    auto q = w->queue.lock();
    return q && Enqueue(q, hwnd, msg, wParam, lParam, true);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return 0;
    if (!IsLocal(hwnd)) return RemoteSend(hwnd, msg, wParam, lParam);
    auto w = FindWindow(hwnd);
    if (!w) return 0;
    auto target = w->queue.lock();
    if (!target) return 0;
    if (w->tid == GetCurrentThreadId()) return CallProc(hwnd, msg, wParam, lParam);
    auto me = CurrentQueue();
    auto s = std::make_shared<SentMessage>();
    s->hwnd = hwnd;
    s->msg = msg;
    s->wParam = wParam;
    s->lParam = lParam;
    s->sender = me;
    {
        std::lock_guard lock(target->mutex);
        if (!target->alive) return 0;
        target->sent.push_back(s);
    }
    // Destroyed since it was found: its end may have taken its sends from the queue before this
    // one came, and its thread need not serve the queue again. The window goes from the registry
    // before its sends are taken, so one of the two answers this send.
    if (!FindWindow(hwnd)) {
        std::lock_guard lock(target->mutex);
        auto it = std::find(target->sent.begin(), target->sent.end(), s);
        if (it != target->sent.end()) {
            target->sent.erase(it);
            return 0;
        }
    }
    target->Wake();
    return AwaitReply(*me, *s);
}

bool PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard lock(Reg().mutex);
        auto it = Reg().queues.find(threadId);
        if (it != Reg().queues.end()) q = it->second;
    }
    return q && Enqueue(q, nullptr, msg, wParam, lParam);
}

int GetMessage(MSG* msg, HWND hwnd, UINT msgMin, UINT msgMax) {
    auto q = CurrentQueue();
    for (;;) {
        uint64_t seen = 0;
        int64_t due = -1;
        // Posted messages have come one after another for a while: the display's input joins the
        // queue behind them, and a paint or a due timer is handed out first.
        bool lowTurn = false;
        {
            std::lock_guard lock(q->mutex);
            lowTurn = std::chrono::steady_clock::now() - q->lastLowTurn >= kLowTurnEvery;
        }
        if (lowTurn) TakeDisplayInput();
        if (FindMessage(*q, msg, hwnd, msgMin, msgMax, true, &seen, &due, nullptr, lowTurn) == Found::Message)
            return msg->message == WM_QUIT ? 0 : 1;
        WaitOnQueue(*q, seen, due, true);
        // The wait took the display's input: the posts that woke it come first again.
        std::lock_guard lock(q->mutex);
        q->lastLowTurn = std::chrono::steady_clock::now();
    }
}

bool PeekMessage(MSG* msg, HWND hwnd, UINT msgMin, UINT msgMax, UINT removeFlags) {
    auto q = CurrentQueue();
    uint64_t seen = 0;
    int64_t due = -1;
    return FindMessage(*q, msg, hwnd, msgMin, msgMax, (removeFlags & PM_REMOVE) != 0, &seen, &due) ==
           Found::Message;
}

void WaitMessage() {
    auto q = CurrentQueue();
    MSG m;
    uint64_t seen = 0;
    int64_t due = -1;
    int served = 0;
    // Serving a sent message counts as something having arrived: it may have ended a modal loop.
    if (FindMessage(*q, &m, nullptr, 0, 0, false, &seen, &due, &served) == Found::Message || served) return;
    WaitOnQueue(*q, seen, due, true);
}

void WaitMessageUntil(int64_t deadlineMs) {
    auto q = CurrentQueue();
    for (;;) {
        MSG m;
        uint64_t seen = 0;
        int64_t due = -1;
        int served = 0;
        if (FindMessage(*q, &m, nullptr, 0, 0, false, &seen, &due, &served) == Found::Message || served)
            return;
        if (platform::SteadyMs() >= deadlineMs) return;
        // A wake without a message (the display's events, the driven clock moving) waits on.
        WaitOnQueue(*q, seen, due < 0 ? deadlineMs : std::min(due, deadlineMs), true);
    }
}

bool PeekInputMessage(MSG* msg, bool remove) {
    auto q = CurrentQueue();
    for (;;) {
        MSG m;
        {
            std::lock_guard lock(q->mutex);
            auto it = std::find_if(q->posted.begin(), q->posted.end(),
                                   [](const MSG& p) { return IsInputMessage(p.message); });
            if (it == q->posted.end()) return false;
            m = *it;
            // Input for a window destroyed meanwhile is dropped, as GetMessage drops it.
            const bool gone = m.hwnd && !FindWindow(m.hwnd);
            if (remove || gone) q->posted.erase(it);
            if (gone) continue;
        }
        *msg = m;
        return true;
    }
}

void TakeDisplayInput() {
    auto q = CurrentQueue();
    std::shared_ptr<std::function<void(int)>> hook;
    {
        std::lock_guard lock(q->mutex);
        hook = q->waitHook;
    }
    // A wait of no time: the hook looks at what has come and returns.
    if (hook && *hook) (*hook)(0);
}

void ServeMessagesUntil(int64_t deadlineMs) {
    auto q = CurrentQueue();
    for (;;) {
        ServeAll(*q);
        if (platform::SteadyMs() >= deadlineMs) return;
        uint64_t seen;
        {
            std::lock_guard lock(q->mutex);
            seen = q->events;
        }
        // Anything queued meanwhile wakes this wait; only sent messages are taken here.
        WaitOnQueue(*q, seen, deadlineMs, true);
    }
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd) return 0;
    auto w = FindWindow(msg->hwnd);
    if (!w || w->tid != GetCurrentThreadId()) return 0;
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    auto q = CurrentQueue();
    {
        std::lock_guard lock(q->mutex);
        q->quit = true;
        q->quitCode = exitCode;
    }
    q->Wake();
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        auto w = FindWindow(hwnd);
        if (!w) return 0;
        q = w->queue.lock();
    } else {
        q = CurrentQueue();
    }
    if (!q) return 0;
    UINT interval = std::max(elapseMs, kMinTimerMs);
    int64_t due = platform::SteadyMs() + interval;
    UINT_PTR result = 0;
    {
        std::lock_guard lock(q->mutex);
        if (!q->alive) return 0;
        if (!hwnd) {
            // A thread timer: a fresh id unless the caller names one of its own thread timers.
            auto own = std::find_if(q->timers.begin(), q->timers.end(),
                                    [&](const Timer& t) { return !t.hwnd && id != 0 && t.id == id; });
            if (own == q->timers.end()) id = q->nextThreadTimerId++;
        }
        auto it = std::find_if(q->timers.begin(), q->timers.end(),
                               [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        if (it == q->timers.end()) it = q->timers.insert(q->timers.end(), Timer{});
        *it = Timer{hwnd, id, interval, due, proc};
        result = hwnd ? (id ? id : 1) : id;  // success is non-zero even for a window timer of id 0
    }
    q->Wake();
    return result;
}

bool KillTimer(HWND hwnd, UINT_PTR id) {
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        auto w = FindWindow(hwnd);
        if (!w) return false;
        q = w->queue.lock();
    } else {
        q = CurrentQueue();
    }
    if (!q) return false;
    bool removed = false;
    {
        std::lock_guard lock(q->mutex);
        auto it = std::remove_if(q->timers.begin(), q->timers.end(),
                                 [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        removed = it != q->timers.end();
        q->timers.erase(it, q->timers.end());
        // A WM_TIMER already handed out stays; one not yet generated never comes.
    }
    return removed;
}

bool RunModalLoop(const std::function<bool()>& done) {
    MSG msg;
    for (;;) {
        // done() is checked after each message, sent ones included: the message that ends a modal
        // loop is often sent (EndDialog from another thread), and no posted message may follow it.
        if (done()) return true;
        if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            TranslateMessage(&msg);
            DispatchMessage(&msg);
            continue;
        }
        if (done()) return true;
        WaitMessage();
    }
}

int ServeSentMessages() {
    return ServeAll(*CurrentQueue());
}

void SetThreadWaitHook(std::function<void(int)> wait, std::function<void()> wake) {
    auto q = CurrentQueue();
    {
        std::lock_guard lock(q->mutex);
        q->waitHook = wait ? std::make_shared<std::function<void(int)>>(std::move(wait)) : nullptr;
        q->wakeHook = wake ? std::make_shared<std::function<void()>>(std::move(wake)) : nullptr;
    }
    q->Wake();
}

}  // namespace win
