/*
 * Runs the test service's two HTTPS listeners, each an httplib server on its own thread, and turns
 * every request into a log entry, a Reply and a written response. A request is logged first.
 * dispatch then uses up a matching injected failure, finds the route by exact path, resolves the
 * session cookie to a user, builds the form fields and calls the handler outside the lock. Logs,
 * failures, users, balances, sessions, routes and handshake counts share one mutex, so tests can
 * read and change them while requests run. The constructor installs the built-in calls; start()
 * binds both listeners and stop() ends them, and the destructor calls stop() too.
 */
#include "tests/peers/service/testservice.h"

#include <httplib.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "tests/peers/service/accountcalls.h"
#include "tests/peers/service/cataloguecalls.h"
#include "tests/peers/service/devicecalls.h"
#include "tests/peers/service/filecalls.h"
#include "tests/peers/service/formfields.h"
#include "tests/peers/service/jsontext.h"
#include "tests/peers/service/shopcalls.h"

namespace testservice {

// One bound server, the thread running its accept loop, and the port it is bound to; the handlers
// read the port when they log.
struct TestService::Listener {
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
};

namespace {

// A 2×2 RGB picture: what the captcha call sends.
constexpr unsigned char kCaptchaPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
    0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0xc0, 0x00, 0xc2, 0x0c, 0xff, 0x81, 0x00, 0x00, 0x1f, 0xee, 0x05, 0xfb, 0x0b,
    0xd9, 0x68, 0x8b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Picks <name>.pem and <name>.key in the certificate folder; Localhost and any value not listed
// map to "localhost".
const char* CertificateName(Certificate certificate) {
    switch (certificate) {
        case Certificate::WrongHost:
            return "wronghost";
        case Certificate::Untrusted:
            return "untrusted";
        case Certificate::Localhost:
            break;
    }
    return "localhost";
}

// The path is the target up to the first "?" and the query is what follows it; a target without
// "?" is all path and leaves the query empty.
LoggedRequest FromRequest(const httplib::Request& req, int port) {
    LoggedRequest log;
    log.listenerPort = port;
    log.remotePort = req.remote_port;
    log.method = req.method;
    log.target = req.target;
    size_t question = req.target.find('?');
    log.path = req.target.substr(0, question);
    if (question != std::string::npos) log.query = req.target.substr(question + 1);
    for (const auto& [name, value] : req.headers) {
        // httplib adds the peer's address as a header of its own; it is not what the client sent.
        if (strcasecmp(name.c_str(), "REMOTE_ADDR") == 0 || strcasecmp(name.c_str(), "REMOTE_PORT") == 0 ||
            strcasecmp(name.c_str(), "LOCAL_ADDR") == 0 || strcasecmp(name.c_str(), "LOCAL_PORT") == 0)
            continue;
        log.headers.emplace_back(name, value);
    }
    return log;
}

// The connection this thread serves: the server keeps a connection on one of its threads from the
// handshake to the close.
thread_local int t_connection = -1;

// The info callback fires at many steps of a connection. Only a finished handshake records the
// socket for this thread, and HoldReply later corks that socket.
void NoteConnection(const SSL* ssl, int where, int) {
    if ((where & SSL_CB_HANDSHAKE_DONE) == 0) return;
    t_connection = SSL_get_fd(ssl);
    TestService::NoteHandshake(ssl);
}

// A whole reply leaves in one segment, as a deployed server sends a small one. The library writes
// the header and the body as two records, and without the cork the client is woken for each.
void HoldReply(bool hold) {
    // With no connection recorded on this thread, corking is skipped.
    if (t_connection < 0) return;
    const int on = hold ? 1 : 0;
    setsockopt(t_connection, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
}

void WriteReply(const Reply& reply, std::optional<size_t> chunked, bool cut, httplib::Response& res) {
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k.c_str(), v);
    if (cut) {
        // The whole length is announced; after half the body the provider gives up, and the
        // server closes the connection.
        auto body = std::make_shared<std::string>(reply.body);
        res.set_content_provider(body->size(), reply.contentType.c_str(),
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                     // With a 10-byte body, the first call writes bytes 0 to 4;
                                     // the next, at offset 5, returns false, which ends the reply
                                     // short of its announced length.
                                     const size_t half = body->size() / 2;
                                     if (offset >= half) return false;
                                     return sink.write(body->data() + offset, half - offset);
                                 });
        return;
    }
    if (!chunked) {
        res.set_content(reply.body, reply.contentType.c_str());
        HoldReply(true);  // until the server has written it (the logger is called then)
        return;
    }
    // Two chunks by default, so that a reader that keeps only the last piece shows it.
    auto body = std::make_shared<std::string>(reply.body);
    // With no size given, a 10-byte body goes out in steps of 5. An empty body still gets a step
    // of 1, writes no chunk and just ends.
    const size_t step = *chunked > 0 ? *chunked : std::max<size_t>(body->size() / 2, 1);
    res.set_chunked_content_provider(reply.contentType, [body, step](size_t, httplib::DataSink& sink) {
        for (size_t at = 0; at < body->size(); at += step)
            sink.write(body->data() + at, std::min(step, body->size() - at));
        sink.done();
        return true;
    });
}

// Only spaces and tabs are trimmed; text made only of those gives an empty string.
std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

}  // namespace

// Header names compare without case; the first match wins.
std::optional<std::string> LoggedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return std::nullopt;
}

// Cookie headers are split at ";" and each pair is trimmed. Names compare exactly, and the first
// match across all Cookie headers wins, so "a=1; b=2" gives "2" for b. A pair without "=" is
// passed over.
std::optional<std::string> LoggedRequest::cookie(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), "Cookie") != 0) continue;
        size_t start = 0;
        while (start < value.size()) {
            size_t end = value.find(';', start);
            if (end == std::string::npos) end = value.size();
            std::string pair = Trim(value.substr(start, end - start));
            size_t eq = pair.find('=');
            if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
            start = end + 1;
        }
    }
    return std::nullopt;
}

TestService::TestService(Options options)
    : options_(std::move(options)),
      api_(std::make_unique<Listener>()),
      upload_(std::make_unique<Listener>()) {
    // Built-in routes are registered at construction, so they exist before start().
    installBuiltins();
}

TestService::~TestService() {
    // The server threads are joined here, before the std::thread members are destroyed.
    stop();
}

void TestService::NoteHandshake(const void* handle) {
    // TLS 1.3 may report a finished handshake again (post-handshake messages); a connection counts
    // once, at its first.
    auto* ssl = static_cast<SSL*>(const_cast<void*>(handle));
    // The ex-data index is allocated once per process. Each SSL object stores itself there as a
    // non-null mark that it has been counted.
    static const int counted = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    if (counted < 0 || SSL_get_ex_data(ssl, counted) != nullptr) return;
    SSL_set_ex_data(ssl, counted, ssl);
    // The context's app data is the service set in bindListener; without it the handshake is not
    // counted.
    auto* service = static_cast<TestService*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    if (service == nullptr) return;
    std::lock_guard lock(service->mutex_);
    ++service->handshakes_.total;
    // A resumed session counts in both total and resumed.
    if (SSL_session_reused(ssl) != 0) ++service->handshakes_.resumed;
}

TestService::Handshakes TestService::handshakes() const {
    std::lock_guard lock(mutex_);
    return handshakes_;
}

void TestService::clearHandshakes() {
    std::lock_guard lock(mutex_);
    handshakes_ = {};
}

std::string TestService::baseUrl() const {
    // port_ is 0 until start() succeeds, so the address is useful only after that.
    return "https://localhost:" + std::to_string(port_);
}

std::string TestService::caFile() const {
    return options_.certDir + "/ca.pem";
}

bool TestService::bindListener(Listener& listener, int port) {
    // Each listener presents the chosen certificate: "wronghost" reads wronghost.pem and
    // wronghost.key.
    std::string name = CertificateName(options_.certificate);
    std::string cert = options_.certDir + "/" + name + ".pem";
    std::string key = options_.certDir + "/" + name + ".key";
    auto server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    if (!server->is_valid()) {
        std::fprintf(stderr, "testservice: cannot load %s\n", cert.c_str());
        return false;
    }
    // Generous limits: a test that stalls on purpose must not be cut by the service.
    server->set_read_timeout(30);
    server->set_write_timeout(30);
    // At least one request per connection, even when keepAliveRequests is below 1.
    server->set_keep_alive_max_count(static_cast<size_t>(std::max(1, options_.keepAliveRequests)));
    // A reply goes out as a header record and a body record: without this the second waits for
    // the client's delayed acknowledgement (40 ms a request) on a kept connection. A whole reply
    // is corked instead (HoldReply).
    server->set_tcp_nodelay(true);
    // The callback counts handshakes and records the thread's socket; the app data lets
    // NoteHandshake find this service from the SSL object.
    SSL_CTX_set_info_callback(server->ssl_context(), &NoteConnection);
    SSL_CTX_set_app_data(server->ssl_context(), this);
    // The logger runs once the response has been written, and that is when the cork set in
    // WriteReply is lifted and the reply flushed.
    server->set_logger([](const httplib::Request&, const httplib::Response&) { HoldReply(false); });
    // Bodies up to 64 << 20 = 67108864 bytes are accepted.
    server->set_payload_max_length(64u << 20);
    // Handlers keep a pointer to the listener rather than a copy of the port, because the port is
    // known only after binding below.
    Listener* self = &listener;
    server->Get(".*", [this, self](const httplib::Request& req, httplib::Response& res) {
        LoggedRequest log = FromRequest(req, self->port);
        {
            std::lock_guard lock(mutex_);
            // Logging before dispatch puts the request in requests() even when its handler is
            // delayed, held or replaced by a failure.
            log_.push_back(log);
        }
        BodyShape shape;
        Reply reply = dispatch(log, shape);
        WriteReply(reply, shape.chunked, shape.cut, res);
    });
    server->Post(".*", [this, self](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
        LoggedRequest log = FromRequest(req, self->port);
        if (req.is_multipart_form_data()) {
            // In multipart bodies, each part header opens a new entry, and the content chunks that
            // follow are appended to the latest part.
            reader(
                [&log](const httplib::MultipartFormData& file) {
                    log.parts.push_back({file.name, file.filename, file.content_type, ""});
                    return true;
                },
                [&log](const char* data, size_t length) {
                    if (!log.parts.empty()) log.parts.back().content.append(data, length);
                    return true;
                });
        } else {
            reader([&log](const char* data, size_t length) {
                log.body.append(data, length);
                return true;
            });
        }
        {
            std::lock_guard lock(mutex_);
            log_.push_back(log);
        }
        BodyShape shape;
        Reply reply = dispatch(log, shape);
        WriteReply(reply, shape.chunked, shape.cut, res);
    });
    bool bound = false;
    if (port == 0) {
        // Port 0 lets the system pick a free port, which becomes the listener's port.
        int chosen = server->bind_to_any_port(options_.host);
        bound = chosen > 0;
        if (bound) port = chosen;
    } else {
        bound = server->bind_to_port(options_.host, port);
    }
    if (!bound) {
        std::fprintf(stderr, "testservice: cannot bind %s:%d\n", options_.host.c_str(), port);
        return false;
    }
    // The port is stored before the thread starts, so no handler logs a port of 0.
    listener.port = port;
    listener.server = std::move(server);
    httplib::SSLServer* raw = listener.server.get();
    listener.thread = std::thread([raw] { raw->listen_after_bind(); });
    // The server's stop() does nothing until its loop runs: a stop that came first would leave
    // the loop serving for ever and the join hanging.
    while (!raw->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

bool TestService::start() {
    // The API listener binds first. If the upload listener then fails, stop() takes the API
    // listener down again, and port_ and uploadPort_ keep their old values.
    if (!bindListener(*api_, options_.port)) return false;
    if (!bindListener(*upload_, options_.uploadPort)) {
        stop();
        return false;
    }
    port_ = api_->port;
    uploadPort_ = upload_->port;
    return true;
}

void TestService::stop() {
    // A listener may have no server, either never bound or already stopped, so stop() can be
    // called again. Resetting the server lets a later bind create a new one.
    for (Listener* listener : {api_.get(), upload_.get()}) {
        if (!listener->server) continue;
        listener->server->stop();
        if (listener->thread.joinable()) listener->thread.join();
        listener->server.reset();
    }
}

bool TestService::setRefusing(bool refusing) {
    // Refusing stops both listeners so nothing accepts on their ports. Accepting again rebinds on
    // the ports recorded at start(), unless the API listener still has a server.
    if (refusing) {
        stop();
        return true;
    }
    if (api_->server) return true;
    return bindListener(*api_, port_) && bindListener(*upload_, uploadPort_);
}

std::vector<LoggedRequest> TestService::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<LoggedRequest> TestService::requestsTo(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<LoggedRequest> out;
    for (const auto& r : log_) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

size_t TestService::requestCount() const {
    std::lock_guard lock(mutex_);
    return log_.size();
}

void TestService::clearRequests() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

void TestService::injectFailure(Failure failure) {
    std::lock_guard lock(mutex_);
    failures_.push_back(std::move(failure));
}

void TestService::clearFailures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

std::optional<Failure> TestService::takeFailure(const std::string& path) {
    std::lock_guard lock(mutex_);
    // The first failure that names this path, or names no path, is taken, and its copy is made
    // before its count drops. With times 2 it is taken twice and then erased; with times 0 or
    // below it is taken once.
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
        if (!it->path.empty() && it->path != path) continue;
        Failure failure = *it;
        if (--it->times <= 0) failures_.erase(it);
        return failure;
    }
    return std::nullopt;
}

void TestService::addUser(const std::string& name, const std::string& password) {
    std::lock_guard lock(mutex_);
    users_[name] = password;
}

std::string TestService::balance(const std::string& user) const {
    std::lock_guard lock(mutex_);
    auto it = balances_.find(user);
    // A user never given a balance starts at kStartBalance.
    return it != balances_.end() ? it->second : std::string(kStartBalance);
}

void TestService::setBalance(const std::string& user, std::string money) {
    std::lock_guard lock(mutex_);
    balances_[user] = std::move(money);
}

std::optional<std::string> TestService::userPassword(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = users_.find(name);
    if (it == users_.end()) return std::nullopt;
    return it->second;
}

void TestService::setAgent(Agent agent) {
    std::lock_guard lock(mutex_);
    agent_ = std::move(agent);
}

void TestService::setLoginRefusal(const std::string& messageUtf8) {
    std::lock_guard lock(mutex_);
    loginRefusal_ = messageUtf8;
}

std::vector<std::string> TestService::sessions() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [id, user] : sessions_) out.push_back(id);
    return out;
}

void TestService::expireSessions() {
    std::lock_guard lock(mutex_);
    sessions_.clear();
}

std::optional<std::string> TestService::sessionUser(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return std::nullopt;
    return it->second;
}

std::string TestService::newSession(const std::string& user) {
    // Each thread seeds its own 64-bit generator once. An id is two generated values as 16 hex
    // digits each, 32 characters, and the 33rd byte holds the terminator.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char id[33];
    std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(generator()),
                  static_cast<unsigned long long>(generator()));
    std::lock_guard lock(mutex_);
    sessions_[id] = user;
    return id;
}

void TestService::route(const std::string& path, bool session, Handler handler) {
    std::lock_guard lock(mutex_);
    // A later route for the same path replaces the earlier one.
    routes_[path] = Route{session, std::move(handler)};
}

void TestService::answer(const std::string& path, Reply reply, bool session) {
    // The reply is copied into the handler and sent unchanged on every call.
    route(path, session, [reply](const Call&) { return reply; });
}

Reply TestService::dispatch(const LoggedRequest& request, BodyShape& shape) {
    std::optional<Failure> late;
    // At most one injected failure applies per request. Status, Html, NotJson and Redirect answer
    // before any route lookup, so they also work on paths with no route. The other kinds change
    // timing or body shape and let the call go on.
    if (auto failure = takeFailure(request.path)) {
        switch (failure->kind) {
            case FailureKind::Status:
                return Reply{failure->status, failure->body, "text/plain; charset=utf-8", {}};
            case FailureKind::Html:
                return Reply{200,
                             "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body>"
                             "<h1>502 Bad Gateway</h1></body></html>",
                             "text/html",
                             {}};
            case FailureKind::NotJson:
                return Reply{200, failure->body, "text/plain; charset=utf-8", {}};
            case FailureKind::Redirect:
                return Reply{302, "", "text/plain", {{"Location", failure->location}}};
            case FailureKind::Delay:
                std::this_thread::sleep_for(failure->delay);
                break;
            case FailureKind::Hold:
                // Hold waits for the gate, but at most for the failure's delay.
                if (failure->gate.valid()) failure->gate.wait_for(failure->delay);
                break;
            case FailureKind::Late:
                // Late runs the handler first and waits afterwards, so the call's effects are in
                // place before the reply leaves.
                late = failure;
                break;
            case FailureKind::Chunked:
                shape.chunked = failure->chunkBytes;
                break;
            case FailureKind::Cut:
                shape.cut = true;
                break;
        }
    }
    Route route;
    std::string user;
    {
        // Route and user are copied under the lock, and the handler runs after it is released,
        // because handlers such as login take mutex_ themselves and std::mutex is not recursive.
        std::lock_guard lock(mutex_);
        auto it = routes_.find(request.path);
        if (it == routes_.end()) return Reply{404, "not found", "text/plain", {}};
        route = it->second;
        if (auto id = request.cookie(kSessionCookie)) {
            auto session = sessions_.find(*id);
            if (session != sessions_.end()) user = session->second;
        }
        // A call that needs a session but carries no known session cookie gets status false with
        // message "-1000".
        if (route.session && user.empty()) return JsonReply(Envelope(false, "-1000"));
    }
    FormFields form;
    // GET takes its fields from the query only, and other methods from the body. In multipart
    // bodies only parts without a filename become fields; file parts stay in request.parts.
    if (request.method == "GET") {
        form = ParseForm(request.query);
    } else if (!request.parts.empty()) {
        for (const auto& part : request.parts) {
            if (part.filename.empty()) form.emplace_back(part.name, part.content);
        }
    } else {
        form = ParseForm(request.body);
    }
    Reply reply = route.handler(Call{request, form, user});
    if (late && late->gate.valid()) late->gate.wait_for(late->delay);
    return reply;
}

void TestService::installBuiltins() {
    // Device calls come first because the file calls take devices_.
    devices_ = InstallDeviceCalls(*this);
    route("/api/qvt/front_user_login", false, [this](const Call& call) {
        auto name = FormValue(call.form, "username");
        std::string password = FormValue(call.form, "password").value_or("");
        bool known = false;
        std::string refusal;
        {
            std::lock_guard lock(mutex_);
            auto it = name ? users_.find(*name) : users_.end();
            // The password must match exactly. An unknown user, a wrong password or a missing
            // username all get the text set by setLoginRefusal.
            known = it != users_.end() && it->second == password;
            refusal = loginRefusal_;
        }
        if (!known) return JsonReply(Envelope(false, refusal));
        // Each login makes a new session, so earlier sessions of the same user stay valid.
        std::string id = newSession(*name);
        return Reply{200,
                     Envelope(true, "登录成功"),
                     "application/json; charset=utf-8",
                     {{"Set-Cookie", std::string(kSessionCookie) + "=" + id + "; Path=/; Secure; HttpOnly"}}};
    });
    route("/api/qvt/agent_user_login", false, [this](const Call& call) {
        Agent sent{FormValue(call.form, "id").value_or(""), FormValue(call.form, "username").value_or(""),
                   FormValue(call.form, "timestamp").value_or(""), FormValue(call.form, "sign").value_or("")};
        bool known = false;
        std::string refusal;
        {
            std::lock_guard lock(mutex_);
            // All four fields must equal the agent set by setAgent; with no agent set, every agent
            // login is refused.
            known = agent_ && agent_->id == sent.id && agent_->username == sent.username &&
                    agent_->timestamp == sent.timestamp && agent_->sign == sent.sign;
            refusal = loginRefusal_;
        }
        if (!known) return JsonReply(Envelope(false, refusal));
        std::string id = newSession(sent.username);
        return Reply{200,
                     Envelope(true, "登录成功"),
                     "application/json; charset=utf-8",
                     {{"Set-Cookie", std::string(kSessionCookie) + "=" + id + "; Path=/; Secure; HttpOnly"}}};
    });
    route("/api/qvt/front_user_logout", true, [this](const Call& call) {
        // Only the session named by the cookie ends, and the reply also sends an expired cookie so
        // the client drops it.
        if (auto id = call.request.cookie(kSessionCookie)) {
            std::lock_guard lock(mutex_);
            sessions_.erase(*id);
        }
        return Reply{200,
                     Envelope(true, ""),
                     "application/json; charset=utf-8",
                     {{"Set-Cookie",
                       std::string(kSessionCookie) +
                           "=deleted; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Secure; HttpOnly"}}};
    });
    route("/api/index/captcha", false, [](const Call&) {
        return Reply{200,
                     std::string(reinterpret_cast<const char*>(kCaptchaPng), sizeof kCaptchaPng),
                     "image/png",
                     {}};
    });
    // Calls installed later replace any earlier route with the same path.
    InstallAccountCalls(*this);
    shop_ = InstallShopCalls(*this);
    InstallCatalogueCalls(*this);
    cloudDisk_ = InstallFileCalls(*this, devices_);
}

}  // namespace testservice
