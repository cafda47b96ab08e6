/*
 * Carries window requests between processes over Unix datagram sockets. Each datagram is a 12-byte
 * header followed by a payload that Writer builds and Reader reads back. Request is the asking
 * side: it sends from a socket of its own made for that one request, then polls in short slices
 * while it checks that the target process still lives. ServiceLoop is the answering side; it runs
 * on a thread that StartWindowService starts once for each process id. The shared Service holds
 * the bound socket, the pid that bound it and the registered handlers under one mutex. EnumWindows
 * keeps its listing in a thread-local snapshot, so queries made from its callback are answered
 * from that snapshot.
 */
#include "platform/win/crossprocess.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/base/folders.h"
#include "platform/base/textconv.h"
#include "platform/win/internal.h"
#include "platform/win/message.h"
#include "platform/win/thread.h"

namespace win {

using namespace detail;

namespace {

constexpr char kMagic[4] = {'S', 'K', 'W', '1'};
// Set in a reply's kind so that a reply can never be taken for a request; ServiceLoop drops any
// incoming datagram that carries it.
constexpr uint32_t kReplyBit = 0x80000000u;
// The 4 magic bytes, then kind and sequence at 4 bytes each.
constexpr size_t kHeaderBytes = 12;
// Requests are small (a handle and a message, a file path); a larger one is refused, not cut.
constexpr size_t kMaxRequestBytes = 64 * 1024;
// How long an enumeration waits for one process that is alive but does not answer (stuck or
// stopped): it is left out of the listing rather than holding up the caller.
constexpr int kListTimeoutMs = 2000;
// A post only queues on the other side; the reply comes at once from a live process.
constexpr int kPostTimeoutMs = 5000;
// While waiting without limit, how often to check that the other process still lives.
constexpr int kAliveCheckMs = 200;

// --- Byte layout --------------------------------------------------------------------------------
class Writer {
public:
    // Little-endian, low byte first: 0x01020304 is written as 04 03 02 01.
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void U64(uint64_t v) {
        for (int i = 0; i < 8; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    // A byte count in UTF-8, then the bytes themselves: L"ab" becomes 02 00 00 00 'a' 'b'.
    void Text(const std::wstring& w) {
        std::string s = platform::WideToUtf8(w);
        U32(static_cast<uint32_t>(s.size()));
        out_ += s;
    }
    std::string& Bytes() { return out_; }

private:
    std::string out_;
};

// Each read checks the remaining length first. A short read sets ok_ to false for good, and
// callers chain reads with && so decoding stops at the first failure.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool U32(uint32_t& v) {
        if (in_.size() < 4) return ok_ = false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(in_[i])) << (8 * i);
        in_.remove_prefix(4);
        return true;
    }
    bool U64(uint64_t& v) {
        if (in_.size() < 8) return ok_ = false;
        v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(in_[i])) << (8 * i);
        in_.remove_prefix(8);
        return true;
    }
    bool Text(std::wstring& w) {
        uint32_t n = 0;
        // A length larger than what remains is refused rather than cut short.
        if (!U32(n) || in_.size() < n) return ok_ = false;
        w = platform::Utf8ToWide(in_.substr(0, n));
        in_.remove_prefix(n);
        return true;
    }
    bool Ok() const { return ok_; }

private:
    std::string_view in_;
    bool ok_ = true;
};

std::string Header(uint32_t kind, uint32_t seq) {
    Writer w;
    w.Bytes().append(kMagic, 4);
    w.U32(kind);
    w.U32(seq);
    return w.Bytes();
}

bool ParseHeader(std::string_view d, uint32_t& kind, uint32_t& seq) {
    if (d.size() < kHeaderBytes || std::memcmp(d.data(), kMagic, 4) != 0) return false;
    Reader r(d.substr(4));
    return r.U32(kind) && r.U32(seq);
}

// Per window: handle u64, parent u64, thread u32, visible u32, class text, title text, all after a
// u32 count.
std::string EncodeListing(const std::vector<WindowListing>& list) {
    Writer w;
    w.U32(static_cast<uint32_t>(list.size()));
    for (const auto& l : list) {
        w.U64(HandleValue(l.hwnd));
        w.U64(HandleValue(l.parent));
        w.U32(l.threadId);
        w.U32(l.visible ? 1 : 0);
        w.Text(l.className);
        w.Text(l.title);
    }
    return w.Bytes();
}

std::optional<std::vector<WindowListing>> DecodeListing(std::string_view bytes) {
    Reader r(bytes);
    uint32_t count = 0;
    if (!r.U32(count)) return std::nullopt;
    std::vector<WindowListing> list;
    for (uint32_t i = 0; i < count; ++i) {
        WindowListing l;
        uint64_t h = 0, p = 0;
        uint32_t visible = 0;
        // Any truncated field drops the whole listing rather than returning part of it.
        if (!r.U64(h) || !r.U64(p) || !r.U32(l.threadId) || !r.U32(visible) || !r.Text(l.className) ||
            !r.Text(l.title))
            return std::nullopt;
        l.hwnd = HandleFromValue(h);
        l.parent = HandleFromValue(p);
        l.visible = visible != 0;
        list.push_back(std::move(l));
    }
    return list;
}

// 28 bytes in all: handle 8, message 4, wParam 8, lParam 8.
std::string MessagePayload(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Writer w;
    w.U64(HandleValue(hwnd));
    w.U32(msg);
    w.U64(wParam);
    // Passing through uint64_t and back keeps a negative lParam intact.
    w.U64(static_cast<uint64_t>(lParam));
    return w.Bytes();
}

bool ParseMessage(std::string_view payload, HWND& hwnd, UINT& msg, WPARAM& wParam, LPARAM& lParam) {
    Reader r(payload);
    uint64_t h = 0, wp = 0, lp = 0;
    uint32_t m = 0;
    if (!r.U64(h) || !r.U32(m) || !r.U64(wp) || !r.U64(lp)) return false;
    hwnd = HandleFromValue(h);
    msg = m;
    wParam = static_cast<WPARAM>(wp);
    lParam = static_cast<LPARAM>(lp);
    return true;
}

std::string Result(LRESULT r) {
    Writer w;
    w.U64(static_cast<uint64_t>(r));
    return w.Bytes();
}

LRESULT ParseResult(std::string_view bytes) {
    Reader r(bytes);
    uint64_t v = 0;
    // A reply too short to hold a result reads as 0.
    return r.U64(v) ? static_cast<LRESULT>(v) : 0;
}

// --- Sockets ------------------------------------------------------------------------------------
std::string SocketPath(DWORD pid) {
    // ListWindows finds other processes by this "skywin-" prefix followed by the pid.
    return platform::RuntimeFolder() + "skywin-" + std::to_string(pid);
}

bool MakeAddress(const std::string& path, sockaddr_un& addr, socklen_t& len) {
    // The path must leave room for its terminating NUL, which the memset supplies and the length
    // counts.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

// Owns one descriptor and closes it when it goes out of scope, so every early return in Request
// closes the socket.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Receives one datagram whole; false when it is not from this user.
bool Receive(int fd, std::string& data, sockaddr_un* from, socklen_t* fromLen, size_t limit) {
    char probe;
    // MSG_PEEK with MSG_TRUNC gives the datagram's full length without taking it off the queue. An
    // oversized datagram still gets a 1-byte buffer, so recvmsg removes it and it is then refused;
    // an empty one gets a 1-byte buffer too.
    ssize_t size = recv(fd, &probe, 1, MSG_PEEK | MSG_TRUNC);
    if (size < 0) return false;
    bool tooBig = static_cast<size_t>(size) > limit;
    data.assign(tooBig ? 1 : std::max<size_t>(static_cast<size_t>(size), 1), '\0');
    iovec iov{data.data(), data.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr mh{};
    mh.msg_name = from;
    mh.msg_namelen = from ? sizeof(sockaddr_un) : 0;
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd, &mh, MSG_CMSG_CLOEXEC);
    if (n < 0 || tooBig) return false;
    if (fromLen) *fromLen = mh.msg_namelen;
    bool sameUser = false;
    // sameUser stays false when no credentials arrived. The kernel attaches them only because the
    // receiving socket set SO_PASSCRED.
    for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
            ucred cred;
            std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
            sameUser = cred.uid == getuid();
        }
    }
    data.resize(static_cast<size_t>(n));
    return sameUser;
}

// A process that has ended but was not yet waited for by its parent still takes signals, yet it
// will never answer: it counts as gone, or a send to a window whose process ended while handling
// it (before its answer left) would wait for ever.
bool ProcessEnded(DWORD pid) {
    std::string stat;
    if (!platform::ReadFile("/proc/" + std::to_string(pid) + "/stat", stat)) return false;
    // "pid (name) state ...": the name may hold spaces and parentheses, the state follows the last ')'.
    size_t close = stat.rfind(')');
    // For "12 (a) b) Z 1", rfind finds the ')' after b; one place further is a space, and the
    // place after that holds the state 'Z'.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool ProcessAlive(DWORD pid) {
    // Only ESRCH means the process is gone; a refusal such as EPERM still counts as a process that
    // exists.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    return !ProcessEnded(pid);
}

// Only Dead leads ListWindowsOf to delete the target's socket file; NoAnswer just leaves that
// process out this time.
enum class Outcome { Answered, Dead, NoAnswer };

Outcome Request(DWORD pid, uint32_t kind, std::string_view payload, int timeoutMs, std::string* reply) {
    static std::atomic<uint32_t> counter{0};
    // The counter is unique within this process. Together with the pid it names the reply socket,
    // and the reply must carry the same sequence to be accepted.
    uint32_t seq = ++counter;
    std::string folder = platform::RuntimeFolder();
    if (folder.empty()) return Outcome::NoAnswer;
    Fd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0) return Outcome::NoAnswer;
    int on = 1;
    // Lets Receive see the uid of whoever replies.
    setsockopt(fd.Get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    std::string own = folder + "skyreq-" + std::to_string(Pid()) + "-" + std::to_string(seq);
    sockaddr_un addr;
    socklen_t len;
    if (!MakeAddress(own, addr, len)) return Outcome::NoAnswer;
    // Removes a leftover file of the same name, which would make bind fail.
    unlink(own.c_str());
    if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) return Outcome::NoAnswer;
    // Set up only after bind succeeds, so every later return removes this process's own socket
    // file and never another's.
    struct Unlink {
        std::string path;
        ~Unlink() { unlink(path.c_str()); }
    } cleanup{own};
    sockaddr_un to;
    socklen_t toLen;
    if (!MakeAddress(SocketPath(pid), to, toLen)) return Outcome::NoAnswer;
    std::string datagram = Header(kind, seq);
    datagram.append(payload);
    if (sendto(fd.Get(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), toLen) < 0)
        return errno == ECONNREFUSED || errno == ENOENT ? Outcome::Dead : Outcome::NoAnswer;
    int waited = 0;
    for (;;) {
        // A 2000 ms limit gives ten 200 ms slices, and 5000 ms gives 25; with -1, slices of 200 ms
        // repeat for as long as the target lives.
        int slice = timeoutMs < 0 ? kAliveCheckMs : std::min(kAliveCheckMs, timeoutMs - waited);
        if (slice < 0) slice = 0;
        pollfd p{fd.Get(), POLLIN, 0};
        int r = poll(&p, 1, slice);
        // An interrupted poll is retried without counting any time.
        if (r < 0 && errno == EINTR) continue;
        if (r > 0) {
            std::string data;
            uint32_t k, s;
            if (Receive(fd.Get(), data, nullptr, nullptr, 64 * 1024 * 1024) && ParseHeader(data, k, s) &&
                k == (kind | kReplyBit) && s == seq) {
                if (reply) *reply = data.substr(kHeaderBytes);
                return Outcome::Answered;
            }
            // A datagram that is not the awaited reply is dropped, and the poll that returned it
            // adds nothing to waited.
            continue;
        }
        waited += slice;
        // The liveness check runs after each empty slice, so a target that dies is noticed within
        // about one slice.
        if (!ProcessAlive(pid)) return Outcome::Dead;
        if (timeoutMs >= 0 && waited >= timeoutMs) return Outcome::NoAnswer;
    }
}

// --- The service ----------------------------------------------------------------------------------
struct Service {
    // Guards handlers and the fd, pid and path below.
    std::mutex mutex;
    std::unordered_map<uint32_t, RequestHandler> handlers;
    int fd = -1;
    // The pid that bound fd; in a forked child it differs from Pid(), which makes the child bind
    // its own socket.
    DWORD pid = 0;
    std::string path;
};

Service& Svc() {
    static Service* service = new Service;  // reached by its detached thread until the process ends
    return *service;
}

// Errors are ignored. MSG_NOSIGNAL keeps a failed send from raising a signal, and a requester that
// gave up has already removed its socket.
void SendReply(int fd, const sockaddr_un& to, socklen_t toLen, uint32_t kind, uint32_t seq,
               std::string_view body) {
    std::string datagram = Header(kind | kReplyBit, seq);
    datagram.append(body);
    sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), toLen);
}

void RemoveSocketAtExit() {
    Service& s = Svc();
    std::lock_guard lock(s.mutex);
    // A forked child that exits leaves the parent's socket file alone, because its pid differs
    // from the recorded one.
    if (!s.path.empty() && s.pid == Pid()) unlink(s.path.c_str());
}

void ServiceLoop(int fd) {
    for (;;) {
        std::string data;
        sockaddr_un from;
        socklen_t fromLen = 0;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) continue;
        if (!Receive(fd, data, &from, &fromLen, kMaxRequestBytes)) continue;
        uint32_t kind, seq;
        // A sender whose socket has no name leaves nowhere to send the reply, so its request is
        // skipped.
        if (!ParseHeader(data, kind, seq) || (kind & kReplyBit) || fromLen <= sizeof(sa_family_t)) continue;
        std::string_view payload = std::string_view(data).substr(kHeaderBytes);
        HWND hwnd;
        UINT msg;
        WPARAM wp;
        LPARAM lp;
        switch (kind) {
            case kRequestList:
                SendReply(fd, from, fromLen, kind, seq, EncodeListing(LocalListing()));
                break;
            case kRequestPost: {
                // Answered before the message is queued: the window may end this process as soon
                // as it has the message (WM_CLOSE), and the answer must not go down with it. As
                // within a process, a window destroyed after the answer never sees the message.
                bool ok = ParseMessage(payload, hwnd, msg, wp, lp) && IsLocal(hwnd) && IsWindow(hwnd);
                SendReply(fd, from, fromLen, kind, seq, Result(ok ? 1 : 0));
                if (ok) PostMessage(hwnd, msg, wp, lp);
                break;
            }
            case kRequestSend: {
                if (!ParseMessage(payload, hwnd, msg, wp, lp) || !IsLocal(hwnd)) {
                    SendReply(fd, from, fromLen, kind, seq, Result(0));
                    break;
                }
                // The owner thread may take its time: answer from a thread of its own so that
                // listings and posts are not held up.
                bool started = StartThread([fd, from, fromLen, kind, seq, hwnd, msg, wp, lp] {
                    LRESULT r = SendMessage(hwnd, msg, wp, lp);
                    SendReply(fd, from, fromLen, kind, seq, Result(r));
                });
                // If the thread cannot start, the requester gets 0 at once instead of waiting for
                // an answer that would never come.
                if (!started) SendReply(fd, from, fromLen, kind, seq, Result(0));
                break;
            }
            default: {
                // The handler is copied under the lock and called outside it. A slow handler then
                // does not block RegisterRequestHandler, and a handler may itself register. A kind
                // with no handler gets no reply, so its requester waits until its timeout runs
                // out.
                RequestHandler handler;
                {
                    std::lock_guard lock(Svc().mutex);
                    auto it = Svc().handlers.find(kind);
                    if (it != Svc().handlers.end()) handler = it->second;
                }
                if (handler) SendReply(fd, from, fromLen, kind, seq, handler(payload));
                break;
            }
        }
    }
}

// The listing of the EnumWindows running on this thread, or null when none is running.
thread_local const std::vector<WindowListing>* enumerating = nullptr;

}  // namespace

void RegisterRequestHandler(uint32_t kind, RequestHandler handler) {
    std::lock_guard lock(Svc().mutex);
    Svc().handlers[kind] = std::move(handler);
}

bool StartWindowService() {
    Service& s = Svc();
    std::lock_guard lock(s.mutex);
    // Already serving under this pid, so there is nothing to do; after a fork the pid differs and
    // the child binds again.
    if (s.fd >= 0 && s.pid == Pid()) return true;
    std::string folder = platform::RuntimeFolder();
    if (folder.empty()) return false;
    std::string path = SocketPath(Pid());
    sockaddr_un addr;
    socklen_t len;
    if (!MakeAddress(path, addr, len)) return false;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    unlink(path.c_str());  // a file of our pid can only be left by a dead process
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        close(fd);
        return false;
    }
    // The exit hooks are registered only on the first bind; later binds, such as one after a fork,
    // reuse them, since they read the path from Service.
    bool first = s.path.empty();
    s.fd = fd;
    s.pid = Pid();
    s.path = path;
    if (first) {
        std::atexit(RemoveSocketAtExit);
        std::at_quick_exit(RemoveSocketAtExit);
    }
    // The thread lives as long as the process: it only touches the never-freed service and registry.
    if (!StartThread([fd] { ServiceLoop(fd); })) {
        // Undoes the bind so that no socket stays behind with nobody reading it.
        close(fd);
        s.fd = -1;
        unlink(path.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> RemoteRequest(DWORD processId, uint32_t kind, std::string_view payload,
                                         int timeoutMs) {
    std::string reply;
    if (Request(processId, kind, payload, timeoutMs, &reply) != Outcome::Answered) return std::nullopt;
    return reply;
}

std::optional<std::vector<WindowListing>> ListWindowsOf(DWORD processId) {
    // This process is answered straight from its own registry, without going through a socket.
    if (processId == Pid()) return LocalListing();
    std::string reply;
    Outcome o = Request(processId, kRequestList, {}, kListTimeoutMs, &reply);
    // The socket file of a process found dead is removed, so later listings do not try it again.
    if (o == Outcome::Dead) unlink(SocketPath(processId).c_str());
    if (o != Outcome::Answered) return std::nullopt;
    return DecodeListing(reply);
}

std::vector<WindowListing> ListWindows() {
    std::vector<WindowListing> all = LocalListing();
    std::string folder = platform::RuntimeFolder();
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!dir) return all;
    std::vector<DWORD> pids;
    std::vector<std::string> answerSockets;
    while (dirent* e = readdir(dir)) {
        std::string_view name = e->d_name;
        if (name.rfind("skyreq-", 0) == 0) {
            answerSockets.emplace_back(name);
            continue;
        }
        if (name.rfind("skywin-", 0) != 0) continue;
        char* end = nullptr;
        // The offset 7 skips "skywin-", and the rest must be only digits: "skywin-42" gives 42,
        // while "skywin-42x" is skipped.
        unsigned long pid = std::strtoul(e->d_name + 7, &end, 10);
        if (!end || *end != '\0' || pid == 0 || pid == Pid()) continue;
        pids.push_back(static_cast<DWORD>(pid));
    }
    closedir(dir);
    // A process that ended while it waited for an answer (killed, crashed) never removed the
    // socket it waited on.
    for (const std::string& name : answerSockets) {
        char* end = nullptr;
        unsigned long pid = std::strtoul(name.c_str() + 7, &end, 10);
        // Answer sockets are named "skyreq-<pid>-<seq>", so the pid must end at a '-':
        // "skyreq-42-7" gives 42.
        if (end && *end == '-' && pid != 0 && pid != Pid() && !ProcessAlive(static_cast<DWORD>(pid)))
            unlink((folder + name).c_str());
    }
    // Keeps the order stable: this process's windows come first, then the other processes' windows
    // by ascending pid.
    std::sort(pids.begin(), pids.end());
    for (DWORD pid : pids) {
        if (auto list = ListWindowsOf(pid)) all.insert(all.end(), list->begin(), list->end());
    }
    return all;
}

bool EnumWindows(const std::function<bool(HWND)>& visit) {
    std::vector<WindowListing> all = ListWindows();
    // Queries of other processes' windows made from the callback read this snapshot.
    const auto* outer = enumerating;
    // The outer snapshot is saved and restored so that an EnumWindows nested inside the callback
    // does not leave a dangling pointer behind.
    enumerating = &all;
    for (const auto& l : all)
        if (!visit(l.hwnd)) break;
    enumerating = outer;
    return true;
}

namespace detail {

std::vector<WindowListing> LocalListing() {
    std::vector<WindowListing> list;
    std::lock_guard lock(Reg().mutex);
    for (auto& [index, w] : Reg().windows) {
        // Child windows and windows being destroyed are left out of the listing.
        if ((w->style & WS_CHILD) || w->destroying) continue;
        WindowListing l;
        l.hwnd = w->hwnd;
        l.parent = w->parent;
        l.threadId = w->tid;
        l.visible = w->visible;
        l.className = w->className;
        l.title = w->title;
        list.push_back(std::move(l));
    }
    std::sort(list.begin(), list.end(), [](const WindowListing& a, const WindowListing& b) {
        return HandleValue(a.hwnd) < HandleValue(b.hwnd);
    });
    return list;
}

std::optional<WindowListing> RemoteListing(HWND hwnd) {
    auto find = [&](const std::vector<WindowListing>& list) -> std::optional<WindowListing> {
        for (const auto& l : list)
            if (l.hwnd == hwnd) return l;
        return std::nullopt;
    };
    // The snapshot of the running enumeration is tried first; only a window not found in it costs
    // a request to its process.
    if (enumerating)
        if (auto l = find(*enumerating)) return l;
    auto list = ListWindowsOf(ProcessOfHandle(hwnd));
    if (!list) return std::nullopt;
    return find(*list);
}

bool RemotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::string reply;
    DWORD pid = ProcessOfHandle(hwnd);
    if (Request(pid, kRequestPost, MessagePayload(hwnd, msg, wParam, lParam), kPostTimeoutMs, &reply) !=
        Outcome::Answered)
        return false;
    // The result is nonzero only when the other process found the window there and answered that
    // it would queue the message.
    return ParseResult(reply) != 0;
}

LRESULT RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The socket wait runs on a helper thread while this thread waits as for a send within the
    // process, serving what is sent to it: the other process's handler may send back to us.
    auto me = CurrentQueue();
    // Shared, so that it stays alive for whichever of the two threads finishes last.
    auto pending = std::make_shared<SentMessage>();
    pending->sender = me;
    bool started = StartThread([pending, hwnd, msg, wParam, lParam] {
        std::string reply;
        DWORD pid = ProcessOfHandle(hwnd);
        LRESULT result = 0;
        if (Request(pid, kRequestSend, MessagePayload(hwnd, msg, wParam, lParam), -1, &reply) ==
            Outcome::Answered)
            result = ParseResult(reply);
        Reply(pending, result);
    });
    // Without a helper thread no reply could ever arrive, so the send fails with 0.
    if (!started) return 0;
    return AwaitReply(*me, *pending);
}

}  // namespace detail
}  // namespace win
