#include "stream/tcpconnect.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/thread.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <sys/socket.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/win/message.h"
#include "stream/closecode.h"
#include "stream/log.h"
#include "stream/playerclient.h"

namespace {

// Only this many characters of a host are tried as a numeric address, as the historic fixed
// buffer did; a name lookup still uses the whole text.
constexpr size_t kNumericHostChars = 65;
// How often a thread waiting for a withdrawal serves messages sent to it meanwhile.
constexpr int kWithdrawSliceMs = 5;
// Passes that run the callbacks still queued when the loop ended: a deferred callback may queue a
// finalizer, which needs one more pass.
constexpr int kDrainPasses = 4;

// Orders Stop against the end of the loop thread, so the base is freed only after Stop broke it.
std::mutex& StopMutex() {
    static std::mutex mutex;
    return mutex;
}

void SetNoDelay(int fd) {
    if (fd < 0) return;
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

CTcpConnect& CTcpConnect::Instance() {
    static CTcpConnect instance;
    return instance;
}

CTcpConnect::~CTcpConnect() {
    Stop();
}

bool CTcpConnect::ResolveHost(const std::string& host, in_addr* address) {
    std::string numeric = host.substr(0, kNumericHostChars);
    if (inet_pton(AF_INET, numeric.c_str(), address) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return false;
    *address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
    freeaddrinfo(result);
    return true;
}

void CTcpConnect::SetResolver(Resolver resolver) {
    std::lock_guard<std::mutex> lock(resolverMutex_);
    resolver_ = std::move(resolver);
}

bool CTcpConnect::OnLoopThread() const {
    return std::this_thread::get_id() == loopThreadId_.load();
}

bool CTcpConnect::Init() {
    std::lock_guard<std::mutex> stop(StopMutex());
    std::lock_guard<std::mutex> lock(pendingMutex_);
    if (base_ != nullptr) return true;
    static const bool threading = evthread_use_pthreads() == 0;
    (void)threading;
    // A write to a connection the server has just closed must end as a socket error on that
    // connection (code 4), not as SIGPIPE ending the whole program.
    signal(SIGPIPE, SIG_IGN);
    base_ = event_base_new();
    if (base_ == nullptr) {
        LOG_ERROR("event_base_new failed!");
        return false;
    }
    // An event with no descriptor, only ever activated: a read event on an idle socket would
    // report hang-up forever on Linux and spin the loop.
    wake_ = event_new(base_, -1, EV_PERSIST, &CTcpConnect::ListenCallback, this);
    running_ = true;
    stopping_ = false;
    loopThread_ = std::thread([this] {
        loopThreadId_ = std::this_thread::get_id();
        EventLoopThread();
    });
    // Clients queued before the loop existed are served at once.
    if (!pending_.empty() || !tasks_.empty()) event_active(wake_, EV_READ, 0);
    return true;
}

bool CTcpConnect::Connect(CPlayerClient* client) {
    if (client == nullptr) {
        LOG_ERROR("connect, client ptr is null!");
        return false;
    }
    if (!groupLogs_) LOG_INFO("Connect listen. client:%p", static_cast<void*>(client));
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.push_back(client);
    if (wake_ != nullptr) event_active(wake_, EV_READ, 0);
    return true;
}

void CTcpConnect::ListenCallback(int, short events, void* argument) {
    auto* self = static_cast<CTcpConnect*>(argument);
    if (!self->groupLogs_) LOG_INFO("ListenCallback---");
    {
        // A break asked for before the loop had started is lost when the loop starts; the wake
        // event that Stop also raises delivers it again from inside the loop.
        std::lock_guard<std::mutex> lock(self->pendingMutex_);
        if (self->stopping_) {
            event_base_loopbreak(self->base_);
            return;
        }
    }
    self->ServeWithdrawals();
    if (!(events & EV_READ)) return;
    self->ServeTasks();
    for (;;) {
        CPlayerClient* client = nullptr;
        {
            std::lock_guard<std::mutex> lock(self->pendingMutex_);
            if (self->pending_.empty()) return;
            client = self->pending_.front();
            self->pending_.pop_front();
        }
        self->ConnectServer(client);
    }
}

bool CTcpConnect::ConnectServer(CPlayerClient* client) {
    if (client == nullptr) {
        LOG_ERROR("connect, client ptr is null!");
        return false;
    }
    if (groupLogs_)
        LOG_INFO("padcode=%s, connect server:%s:%d ...", client->padCode.c_str(), client->host.c_str(),
                 client->port);
    else
        LOG_INFO("connect server: %s, port:%d", client->host.c_str(), client->port);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(client->port);
    bool resolved;
    {
        std::lock_guard<std::mutex> lock(resolverMutex_);
        resolved = resolver_ ? resolver_(client->host, &address.sin_addr)
                             : ResolveHost(client->host, &address.sin_addr);
    }
    if (!resolved) {
        LOG_ERROR("host parse failure!");
        client->Close(CLOSE_HOST_NOT_RESOLVED);
        return false;
    }

    // Callbacks are deferred and run without the bufferevent's lock, so the client may wait for
    // threads that write to the connection while it handles a frame.
    bufferevent* bev = bufferevent_socket_new(
        base_, -1,
        BEV_OPT_CLOSE_ON_FREE | BEV_OPT_THREADSAFE | BEV_OPT_DEFER_CALLBACKS | BEV_OPT_UNLOCK_CALLBACKS);
    if (bev == nullptr) {
        LOG_ERROR(groupLogs_ ? "connect server failure! Error:bufferevent_socket_new()..."
                             : "connect server failure!");
        client->Close(CLOSE_CONNECT_NOT_STARTED);
        return false;
    }
    bufferevent_setcb(bev, &CTcpConnect::ReadCallback, nullptr, &CTcpConnect::EventCallback, client);
    if (bufferevent_socket_connect(bev, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        bufferevent_free(bev);
        LOG_ERROR("connect server failure!");
        client->Close(CLOSE_CONNECT_NOT_STARTED);
        return false;
    }
    SetNoDelay(bufferevent_getfd(bev));
    client->SetBev(bev);
    attached_.insert(client);
    bufferevent_enable(bev, EV_READ | EV_WRITE);
    return true;
}

void CTcpConnect::ReadCallback(bufferevent*, void* client) {
    auto* self = static_cast<CPlayerClient*>(client);
    while (self->OnRead()) {
    }
}

void CTcpConnect::EventCallback(bufferevent*, short events, void* client) {
    static_cast<CPlayerClient*>(client)->OnEvent(events);
}

void CTcpConnect::Detach(CPlayerClient* client) {
    attached_.erase(client);
    if (bufferevent* bev = client->TakeBev()) {
        bufferevent_setcb(bev, nullptr, nullptr, nullptr, nullptr);
        bufferevent_disable(bev, EV_READ | EV_WRITE);
        bufferevent_free(bev);
    }
}

void CTcpConnect::ForgetQueued(CPlayerClient* client) {
    for (auto it = pending_.begin(); it != pending_.end();) it = *it == client ? pending_.erase(it) : it + 1;
    for (auto it = tasks_.begin(); it != tasks_.end();) it = it->client == client ? tasks_.erase(it) : it + 1;
}

void CTcpConnect::RunOnLoop(CPlayerClient* client, std::function<void()> task) {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    tasks_.push_back({client, std::move(task)});
    if (wake_ != nullptr) event_active(wake_, EV_READ, 0);
}

void CTcpConnect::ServeTasks() {
    for (;;) {
        LoopTask task;
        {
            std::lock_guard<std::mutex> lock(pendingMutex_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task.run();
    }
}

void CTcpConnect::ServeWithdrawals() {
    std::deque<Withdrawal*> requests;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        requests.swap(withdrawals_);
        // A reconnect the loop queued while the withdrawal waited is forgotten with it.
        for (Withdrawal* request : requests) ForgetQueued(request->client);
    }
    if (requests.empty()) return;
    for (Withdrawal* request : requests) Detach(request->client);
    std::lock_guard<std::mutex> lock(pendingMutex_);
    for (Withdrawal* request : requests) request->done = true;
    withdrawnCv_.notify_all();
}

void CTcpConnect::Withdraw(CPlayerClient* client) {
    if (client == nullptr) return;
    if (OnLoopThread()) {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        ForgetQueued(client);
    } else {
        std::unique_lock<std::mutex> lock(pendingMutex_);
        ForgetQueued(client);
        if (running_) {
            Withdrawal request{client};
            withdrawals_.push_back(&request);
            event_active(wake_, EV_READ, 0);
            // The loop thread may itself be waiting for this thread in a sent status message
            // (Tilewall's window): serve those while waiting, or neither thread would go on.
            while (!withdrawnCv_.wait_for(lock, std::chrono::milliseconds(kWithdrawSliceMs),
                                          [&] { return request.done; })) {
                lock.unlock();
                win::ServeSentMessages();
                lock.lock();
            }
            return;
        }
    }
    if (OnLoopThread()) {
        Detach(client);
        return;
    }
    // No loop runs: either it never started, or its thread is ending and forgets every client
    // under the stop mutex; after that this finds nothing left to free.
    std::lock_guard<std::mutex> stop(StopMutex());
    Detach(client);
}

uint32_t CTcpConnect::AddTimer(int seconds, TimerCallback callback, void* argument, bool once) {
    return AddTimerEvent(timeval{seconds, 0}, callback, argument, once);
}

uint32_t CTcpConnect::AddTimerMs(int milliseconds, TimerCallback callback, void* argument) {
    return AddTimerEvent(timeval{milliseconds / 1000, (milliseconds % 1000) * 1000}, callback, argument,
                         true);
}

uint32_t CTcpConnect::AddTimerEvent(timeval interval, TimerCallback callback, void* argument, bool once) {
    std::lock_guard<std::recursive_mutex> lock(timerMutex_);
    if (base_ == nullptr) return 0;
    event* timer =
        event_new(base_, -1, once ? (EV_TIMEOUT | EV_READ) : (EV_TIMEOUT | EV_PERSIST), callback, argument);
    if (timer == nullptr) return 0;
    if (event_add(timer, &interval) != 0) {
        event_free(timer);
        return 0;
    }
    return KeepTimer(timer);
}

uint32_t CTcpConnect::KeepTimer(event* timer) {
    uint32_t id;
    do {
        id = ++timerCounter_;
    } while (id == 0 || timers_.count(id) != 0);
    timers_[id] = timer;
    return id;
}

namespace {
// Real time until the clock reaches `deadlineMs`. A driven clock moves only when the test moves
// it, so its timers look again after this short slice.
constexpr int64_t kDrivenClockSliceMs = 5;

timeval UntilDeadline(int64_t deadlineMs) {
    const int64_t left = platform::IsClockDriven() ? kDrivenClockSliceMs
                                                   : std::max<int64_t>(0, deadlineMs - platform::SteadyMs());
    return timeval{static_cast<time_t>(left / 1000), static_cast<suseconds_t>(left % 1000 * 1000)};
}
}  // namespace

uint32_t CTcpConnect::AddClockTimerMs(int milliseconds, TimerCallback callback, void* argument) {
    std::lock_guard<std::recursive_mutex> lock(timerMutex_);
    if (base_ == nullptr) return 0;
    auto clock = std::make_unique<ClockTimer>(
        ClockTimer{platform::SteadyMs() + milliseconds, callback, argument, nullptr});
    clock->timer = event_new(base_, -1, EV_TIMEOUT, &CTcpConnect::ClockTimerCallback, clock.get());
    if (clock->timer == nullptr) return 0;
    const timeval interval = UntilDeadline(clock->deadlineMs);
    if (event_add(clock->timer, &interval) != 0) {
        event_free(clock->timer);
        return 0;
    }
    const uint32_t id = KeepTimer(clock->timer);
    clockTimers_[id] = std::move(clock);
    return id;
}

void CTcpConnect::ClockTimerCallback(int socket, short events, void* argument) {
    // Loop thread. The timer lives until RemoveTimer, whose event_del waits for this callback; so
    // no lock is taken here (RemoveTimer holds the timer mutex while it waits).
    auto* clock = static_cast<ClockTimer*>(argument);
    if (platform::SteadyMs() < clock->deadlineMs) {
        const timeval interval = UntilDeadline(clock->deadlineMs);
        event_add(clock->timer, &interval);
        return;
    }
    clock->callback(socket, events, clock->argument);
}

void CTcpConnect::RemoveTimer(uint32_t id) {
    std::lock_guard<std::recursive_mutex> lock(timerMutex_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    event_del(it->second);
    event_free(it->second);
    timers_.erase(it);
    clockTimers_.erase(id);
}

void CTcpConnect::Stop() {
    {
        std::lock_guard<std::mutex> stop(StopMutex());
        std::lock_guard<std::mutex> lock(pendingMutex_);
        if (base_ != nullptr && !stopping_) {
            stopping_ = true;
            event_active(wake_, EV_READ, 0);
            int result = event_base_loopbreak(base_);
            LOG_INFO("break event loop ret:%d", result);
        }
    }
    if (loopThread_.joinable()) loopThread_.join();
}

void CTcpConnect::EventLoopThread() {
    event_base_loop(base_, EVLOOP_NO_EXIT_ON_EMPTY);
    // The handshake's encryption left per-thread state in libcrypto; release it with the thread.
    OPENSSL_thread_stop();

    std::lock_guard<std::mutex> stop(StopMutex());
    // No loop will call a client again: forget every bufferevent and timer before the base goes,
    // and answer withdrawals that arrived while the loop was ending.
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        running_ = false;
    }
    ServeWithdrawals();
    while (!attached_.empty()) Detach(*attached_.begin());
    {
        std::lock_guard<std::recursive_mutex> lock(timerMutex_);
        for (auto& [id, timer] : timers_) event_free(timer);
        timers_.clear();
        clockTimers_.clear();
    }
    // A bufferevent whose deferred callback was queued when the loop broke keeps a reference
    // until that callback has run; event_base_free only cancels it, and the bufferevent with its
    // buffers would be lost. A few non-blocking passes run what is queued (callbacks are cleared,
    // so nothing reaches a client) and let the last references go.
    for (int pass = 0; pass < kDrainPasses; ++pass) event_base_loop(base_, EVLOOP_NONBLOCK);
    std::lock_guard<std::mutex> lock(pendingMutex_);
    event_free(wake_);
    wake_ = nullptr;
    event_base_free(base_);
    base_ = nullptr;
    loopThreadId_ = std::thread::id();
    LOG_INFO("event loop exit!");
}
