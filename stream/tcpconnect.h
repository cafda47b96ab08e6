#pragma once
// The process-wide owner of the stream event loop. One loop thread serves every stream
// connection of the process: other threads only queue a client (Connect) and wake the loop; the
// loop resolves the host, opens a thread-safe bufferevent for the client and routes its callbacks
// back into it. The connector also runs the clients' periodic timers (the heartbeat).
//
// The connector never frees a client, but it never keeps a client that is gone either: a client
// withdraws itself on destruction (Withdraw), whether it is still queued, connecting or connected.

#include <netinet/in.h>
#include <sys/time.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

struct event_base;
struct event;
struct bufferevent;
class CPlayerClient;

class CTcpConnect {
public:
    using TimerCallback = void (*)(int socket, short events, void* argument);
    // Turns a host text into an IPv4 address; false when it is neither numeric nor resolvable.
    using Resolver = std::function<bool(const std::string& host, in_addr* address)>;

    static CTcpConnect& Instance();

    virtual bool Init();
    virtual bool Connect(CPlayerClient* client);
    // Ends the loop and joins its thread. Safe before Init and a second time.
    virtual void Stop();
    virtual uint32_t AddTimer(int seconds, TimerCallback callback, void* argument, bool once);
    // A once-timer in milliseconds. It stays registered after it fires, until RemoveTimer.
    uint32_t AddTimerMs(int milliseconds, TimerCallback callback, void* argument);
    // A once-timer on the platform clock (platform/base/clock.h): it fires when SteadyMs has moved
    // `milliseconds` on, so a test that drives the clock decides when. Removed like the others.
    uint32_t AddClockTimerMs(int milliseconds, TimerCallback callback, void* argument);
    virtual void RemoveTimer(uint32_t id);

    // Forgets the client: drops it from the pending queue and frees its bufferevent on the loop
    // thread, so that no callback of the loop can reach it afterwards. Waits for the loop thread
    // unless called on it.
    void Withdraw(CPlayerClient* client);

    // Runs `task` on the loop thread, on its next pass, unless the client is withdrawn first. For
    // writes that another thread must not make itself (a decoder asking for a key frame while
    // the loop may be stopping it).
    void RunOnLoop(CPlayerClient* client, std::function<void()> task);

    // Dotted IPv4 text (its first 65 characters) without a lookup, else getaddrinfo for IPv4.
    static bool ResolveHost(const std::string& host, in_addr* address);
    // Replaces the resolver (tests name hosts that must not resolve without asking a DNS server).
    void SetResolver(Resolver resolver);
    // Tilewall's log texts.
    void SetGroupLogs(bool on) { groupLogs_ = on; }

    bool OnLoopThread() const;

    virtual ~CTcpConnect();

protected:
    CTcpConnect() = default;

private:
    struct Withdrawal {
        CPlayerClient* client;
        bool done = false;
    };
    struct LoopTask {
        CPlayerClient* client;
        std::function<void()> run;
    };
    struct ClockTimer {
        int64_t deadlineMs;  // on platform::SteadyMs
        TimerCallback callback;
        void* argument;
        event* timer;
    };

    static void ListenCallback(int socket, short events, void* connector);
    static void ReadCallback(bufferevent* bev, void* client);
    static void EventCallback(bufferevent* bev, short events, void* client);
    static void ClockTimerCallback(int socket, short events, void* clockTimer);
    bool ConnectServer(CPlayerClient* client);
    uint32_t AddTimerEvent(timeval interval, TimerCallback callback, void* argument, bool once);
    uint32_t KeepTimer(event* timer);  // with timerMutex_ held
    void Detach(CPlayerClient* client);
    void ServeWithdrawals();
    void ServeTasks();
    void ForgetQueued(CPlayerClient* client);  // with pendingMutex_ held
    void EventLoopThread();

    std::mutex pendingMutex_;  // guards pending_, tasks_, withdrawals_, wake_, running_, stopping_
    std::condition_variable withdrawnCv_;
    std::deque<CPlayerClient*> pending_;
    std::deque<Withdrawal*> withdrawals_;
    std::deque<LoopTask> tasks_;
    std::set<CPlayerClient*> attached_;  // loop thread only: clients holding a bufferevent
    bool running_ = false;
    bool stopping_ = false;

    // Guards the timer tables. No path takes it twice: AddTimer*, RemoveTimer and the loop's end each
    // take it once and call nothing that takes it again, and timer callbacks run without it. It is
    // recursive so that a timer added or removed by code already under it cannot deadlock the loop.
    std::recursive_mutex timerMutex_;
    uint32_t timerCounter_ = 0;
    std::map<uint32_t, event*> timers_;
    std::map<uint32_t, std::unique_ptr<ClockTimer>> clockTimers_;  // their events are in timers_

    std::mutex resolverMutex_;
    Resolver resolver_;
    bool groupLogs_ = false;

    std::atomic<event_base*> base_{nullptr};
    event* wake_ = nullptr;
    std::thread loopThread_;
    std::atomic<std::thread::id> loopThreadId_{};
};
