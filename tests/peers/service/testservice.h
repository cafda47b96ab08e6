#pragma once
// The local HTTPS test service: the service's API as the client sees it, kept in memory, on two
// TLS listeners (the API port and the upload port) on loopback. Every request is logged raw so a
// test can assert the exact bytes the client sent; failures are injected on command.
//
// Session rule of the real service: a sign-in sets one session cookie; a session call without a
// cookie the service knows is answered {"status":false,"message":"-1000"} with status 200.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testservice {

class ShopCalls;

// One part of a multipart request, bytes as received.
struct Part {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

// One request exactly as it arrived.
struct LoggedRequest {
    int listenerPort = 0;  // the port that took it: the API port or the upload port
    int remotePort = 0;    // the client's port: requests over one connection share it
    std::string method;
    std::string target;  // path and query as sent
    std::string path;
    std::string query;  // after "?", raw
    std::vector<std::pair<std::string, std::string>>
        headers;              // sorted by name, as the server library keeps them
    std::string body;         // empty for multipart (see parts)
    std::vector<Part> parts;  // multipart parts in order

    // First header of that name (any case), or nothing.
    std::optional<std::string> header(const std::string& name) const;
    // The value of one cookie of the Cookie header, or nothing.
    std::optional<std::string> cookie(const std::string& name) const;
};

// A form field decoded from its percent escapes: raw bytes, in the order sent.
using FormFields = std::vector<std::pair<std::string, std::string>>;

struct Call {
    const LoggedRequest& request;
    const FormFields& form;   // body fields of a form post, query fields of a get
    const std::string& user;  // the session's user name (raw bytes); empty for calls without session
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
};

// A status-200 JSON reply.
inline Reply JsonReply(std::string body) {
    Reply reply;
    reply.body = std::move(body);
    return reply;
}

using Handler = std::function<Reply(const Call&)>;

enum class FailureKind {
    Status,    // `status` (500 by default) with `body`
    Html,      // status 200 with an HTML page
    NotJson,   // status 200 with `body` (default: a text that is no JSON)
    Delay,     // waits `delay`, then answers normally
    Hold,      // waits until `gate` is released (at most `delay`), then answers normally
    Late,      // answers as the service stood when the request came, once `gate` is released (at
               // most `delay`): a reply held up on its way, which requests sent after it overtake
    Redirect,  // 302 to `location`
    Chunked,   // answers normally, with a chunked body (in two halves, or chunks of `chunkBytes`)
    Cut,       // answers normally, announcing the whole body's length, and hangs up after half of it
};

struct Failure {
    FailureKind kind = FailureKind::Status;
    std::string path;  // only requests to this path; empty: any request
    int status = 500;
    std::string body = "internal error";
    std::string location;
    std::chrono::milliseconds delay{0};
    std::shared_future<void> gate;
    int times = 1;          // how many requests it applies to
    size_t chunkBytes = 0;  // Chunked: the size of each chunk; 0: the body in two halves

    static Failure Status(int status, std::string body, std::string path = "") {
        Failure f;
        f.kind = FailureKind::Status;
        f.status = status;
        f.body = std::move(body);
        f.path = std::move(path);
        return f;
    }
    static Failure Of(FailureKind kind, std::string path = "") {
        Failure f;
        f.kind = kind;
        f.path = std::move(path);
        return f;
    }
    // A body in many small chunks, each its own write (and TLS record) on the service's side.
    static Failure Chunks(size_t chunkBytes, std::string path = "") {
        Failure f = Of(FailureKind::Chunked, std::move(path));
        f.chunkBytes = chunkBytes;
        return f;
    }
    static Failure NotJson(std::string body, std::string path = "") {
        Failure f = Of(FailureKind::NotJson, std::move(path));
        f.body = std::move(body);
        return f;
    }
    static Failure Redirect(std::string path, std::string location, int times = 1) {
        Failure f = Of(FailureKind::Redirect, std::move(path));
        f.location = std::move(location);
        f.times = times;
        return f;
    }
    static Failure Delay(std::chrono::milliseconds delay, std::string path = "") {
        Failure f = Of(FailureKind::Delay, std::move(path));
        f.delay = delay;
        return f;
    }
    // A reply held back until the test lets it go; `limit` keeps a test that never does from
    // holding the service for ever.
    static Failure Hold(std::shared_future<void> gate, std::string path = "",
                        std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        Failure f = Of(FailureKind::Hold, std::move(path));
        f.gate = std::move(gate);
        f.delay = limit;
        return f;
    }
    // A reply made at once and let go when the test says so.
    static Failure Late(std::shared_future<void> gate, std::string path = "",
                        std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        Failure f = Hold(std::move(gate), std::move(path), limit);
        f.kind = FailureKind::Late;
        return f;
    }
};

enum class Certificate {
    Localhost,  // localhost and 127.0.0.1, signed by the test CA
    WrongHost,  // signed by the test CA for another host name
    Untrusted,  // localhost, signed by a CA nobody trusts
};

struct Options {
    std::string certDir = SKY_TEST_CERT_DIR;
    Certificate certificate = Certificate::Localhost;
    std::string host = "127.0.0.1";
    int port = 0;        // 0: chosen by the OS
    int uploadPort = 0;  // 0: chosen by the OS
    // Requests one connection may carry before the service closes it. 1 (the default) closes every
    // connection after its reply, so a stopped or refusing service is refused on the next request.
    int keepAliveRequests = 1;

    static Options With(Certificate certificate) {
        Options options;
        options.certificate = certificate;
        return options;
    }
};

class DeviceBook;
class CloudDisk;

struct Agent {
    std::string id, username, timestamp, sign;
};

class TestService {
public:
    explicit TestService(Options options = {});
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    // Binds both listeners and serves them on their own threads; false when a bind fails.
    bool start();
    // Stops both listeners and joins their threads.
    void stop();
    // While refusing, nothing listens on either port (connections are refused); the same ports
    // are bound again when it ends.
    bool setRefusing(bool refusing);

    int port() const { return port_; }
    int uploadPort() const { return uploadPort_; }
    // "https://localhost:<port>": the base address a client is given.
    std::string baseUrl() const;
    std::string caFile() const;

    // The request log.
    std::vector<LoggedRequest> requests() const;
    std::vector<LoggedRequest> requestsTo(const std::string& path) const;
    size_t requestCount() const;
    void clearRequests();

    // TLS handshakes the service finished on either port since it started or the last clear: the
    // connections a client opened, and of them those that resumed an earlier TLS session.
    struct Handshakes {
        int total = 0;
        int resumed = 0;
    };
    Handshakes handshakes() const;
    void clearHandshakes();
    // The TLS layer's note that a connection's handshake is done (its SSL object).
    static void NoteHandshake(const void* ssl);

    void injectFailure(Failure failure);
    void clearFailures();

    // Users and sessions. Names and passwords are the raw bytes the client sends once its
    // escapes are undone (GBK for the sign-in form).
    void addUser(const std::string& name, const std::string& password);
    // The password of a user, or nothing when there is no such user.
    std::optional<std::string> userPassword(const std::string& name) const;
    void setAgent(Agent agent);
    // The message of a refused sign-in (may be empty).
    void setLoginRefusal(const std::string& messageUtf8);
    static constexpr const char* kSessionCookie = "skysid";
    std::vector<std::string> sessions() const;
    // Ends every session, as an expiry on the service's side does.
    void expireSessions();
    // The user name of a session cookie value, or nothing.
    std::optional<std::string> sessionUser(const std::string& id) const;
    // A user's balance, the profile's "qvt_money" (a decimal text): kStartBalance until set.
    std::string balance(const std::string& user) const;
    void setBalance(const std::string& user, std::string money);

    // A handler for a path (any method); `session` calls are refused with "-1000" without a
    // known session cookie. A later route for the same path replaces the earlier.
    void route(const std::string& path, bool session, Handler handler);
    // A fixed reply for a path, for envelope and transport tests.
    void answer(const std::string& path, Reply reply, bool session = false);

    // The users' devices and their play addresses (devicecalls.h).
    DeviceBook& devices() { return *devices_; }
    // The shop, the records and the messages (shopcalls.h).
    ShopCalls& shop() { return *shop_; }
    // The users' cloud disks (filecalls.h).
    CloudDisk& cloudDisk() { return *cloudDisk_; }

private:
    struct Listener;
    struct Route {
        bool session = false;
        Handler handler;
    };

    void installBuiltins();
    bool bindListener(Listener& listener, int port);
    void serve(Listener& listener);
    // How the body of a reply leaves.
    struct BodyShape {
        std::optional<size_t> chunked;  // empty for a whole body, else the size of each chunk (0: two halves)
        bool cut = false;               // the length of the whole body is announced, half of it sent
    };
    Reply dispatch(const LoggedRequest& request, BodyShape& shape);
    std::optional<Failure> takeFailure(const std::string& path);
    std::string newSession(const std::string& user);

    Options options_;
    int port_ = 0;
    int uploadPort_ = 0;
    std::unique_ptr<Listener> api_;
    std::unique_ptr<Listener> upload_;

    mutable std::mutex mutex_;
    std::vector<LoggedRequest> log_;
    std::vector<Failure> failures_;
    Handshakes handshakes_;
    std::map<std::string, std::string> users_;     // name -> password
    std::map<std::string, std::string> sessions_;  // cookie value -> user
    std::optional<Agent> agent_;
    std::map<std::string, std::string> balances_;  // user -> money
    std::string loginRefusal_ = "用户名或密码错误";
    std::map<std::string, Route> routes_;
    std::shared_ptr<DeviceBook> devices_;
    std::unique_ptr<ShopCalls> shop_;
    std::shared_ptr<CloudDisk> cloudDisk_;
};

}  // namespace testservice
