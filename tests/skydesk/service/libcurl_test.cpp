/*
 * Runs the Clibcurl request class against a local HTTPS test service. It covers form bodies and
 * their escaping, result codes on a handle of its own and on a ConnectionShare, time-outs,
 * redirects, certificate checks, downloads, multipart uploads and their progress, the session
 * cookie and its jar file, and what the trace leaves out. The HttpClient fixture points
 * SKYDESK_CA_BUNDLE at the test CA before the service is built, starts the service with one user
 * and an /echo route, and gives each test a temporary folder for the cookie jar. Tests usually
 * clear the requests the service recorded, make a request, then check both the reply the client
 * returned and the request the service saw.
 */
#include "skydesk/service/libcurl.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "skydesk/service/apiresult.h"
#include "skydesk/service/connectionshare.h"
#include "skydesk/service/cookiejar.h"
#include "skydesk/service/filedownload.h"
#include "skydesk/service/formbody.h"
#include "tests/peers/service/formfields.h"
#include "tests/peers/service/jsontext.h"
#include "tests/peers/service/testservice.h"
#include "tests/skydesk/service/testsupport.h"
#include "tests/support/waitfor.h"

namespace {

using testservice::Envelope;
using testservice::JsonReply;
using testsupport::ReadAll;
using testsupport::ScopedEnv;
using testsupport::TempFolder;

// These are the bytes the service stores for the user; the sign-in sends the wide name, and
// FormBody must turn it into these same bytes.
constexpr const char* kUser = "\xD5\xC5\xC8\xFD";  // 张三 in code page 936
// The '&', '=' and space make a sign-in fail unless each one is escaped in the body.
constexpr const char* kPassword = "Pw&=secret 77";

class HttpClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start());
        service.addUser(kUser, kPassword);
        service.route("/echo", false,
                      [](const testservice::Call&) { return JsonReply(Envelope(true, "{}")); });
    }

    // A request with a handle of its own, or one of a job's share, whose connections it uses.
    std::unique_ptr<Clibcurl> Request(const std::string& path, int port = 0,
                                      ConnectionShare* share = nullptr) {
        // Requests made with a share use its handle and connections; without one, each request has
        // its own handle.
        auto request = Clibcurl::Create(service.baseUrl(), port, path, share);
        // Every case goes on to use it.
        if (request == nullptr) throw std::runtime_error("no request made for " + path);
        return request;
    }

    // Signs in with the session cookie file and returns the session id.
    std::string SignIn() {
        auto request = Request("/api/qvt/front_user_login");
        request->setCookieFile(cookies);
        // The cookie file together with startsSession is what stores the reply's session cookie in
        // the jar.
        request->startsSession();
        std::string reply;
        EXPECT_EQ(
            request->postMsg(FormBody().add("username", L"张三").add("password", L"Pw&=secret 77"), reply),
            0);
        // Returns the seventh field of the last cookie line captured, which after a sign-in is the
        // session id.
        return request->lastCookieValue();
    }

    // Declared first so the CA override is in place before the service and the requests are built.
    ScopedEnv ca{"SKYDESK_CA_BUNDLE", SKY_TEST_CERT_DIR "/ca.pem"};
    testservice::TestService service;
    TempFolder folder;
    // folder comes before this member, so its path already exists when cookies is set.
    std::string cookies = folder.path() + "cookies.txt";
};

TEST_F(HttpClient, FormBodiesArriveByteForByte) {
    const struct {
        const char* what;
        FormBody body;
        std::string expected;
    } cases[] = {
        {"space and slash", FormBody().add("name", L"a b/c"), "name=a%20b%2Fc"},
        {"= and & stay in their value", FormBody().add("password", L"x=y&z").add("n", L"1"),
         "password=x%3Dy%26z&n=1"},
        {"GBK bytes", FormBody().add("username", L"张三"), "username=%D5%C5%C8%FD"},
        {"UTF-8 straight from wide text", FormBody(FormBody::Encoding::Utf8).add("text", L"张\U0001F600"),
         "text=%E5%BC%A0%F0%9F%98%80"},
        {"a character code page 936 lacks empties its value",
         FormBody().add("text", L"a\U0001F600").add("n", L"2"), "text=&n=2"},
        {"unreserved characters stay", FormBody().add("k", L"AZaz09-._~"), "k=AZaz09-._~"},
        {"reserved characters go", FormBody().add("k", L"+*'()!%"), "k=%2B%2A%27%28%29%21%25"},
        {"empty body", FormBody(), ""},
    };
    for (const auto& c : cases) {
        // Clearing before each case leaves exactly the one request of that case to check.
        service.clearRequests();
        std::string reply;
        ASSERT_EQ(Request("/echo")->postMsg(c.body, reply), 0) << c.what;
        auto sent = service.requestsTo("/echo");
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0].body, c.expected) << c.what;
        EXPECT_EQ(sent[0].header("Content-Type").value_or(""), "application/x-www-form-urlencoded") << c.what;
    }
    // What the service reads back is the typed value, "&" and "=" included.
    service.clearRequests();
    std::string reply;
    ASSERT_EQ(Request("/echo")->postMsg(FormBody().add("username", L"张三").add("password", L"x=y&z"), reply),
              0);
    // ParseForm undoes the escaping: the user name comes back as the code page 936 bytes, and the
    // password comes back with its '=' and '&'.
    auto fields = testservice::ParseForm(service.requestsTo("/echo").at(0).body);
    EXPECT_EQ(testservice::FormValue(fields, "username"), std::string(kUser));
    EXPECT_EQ(testservice::FormValue(fields, "password"), std::string("x=y&z"));
}

// In a body given as one string, each value runs from its '=' to the next '&' and is escaped
// there: "n=1=2&m=3" keeps the first '=' and sends the second as %3D. A leading '&' and an empty
// body pass unchanged.
TEST_F(HttpClient, JoinedBodiesHaveEachValueEscapedUpToTheNextAmpersand) {
    const struct {
        std::string body;
        std::string expected;
    } cases[] = {
        {"name=a b/c&n=1", "name=a%20b%2Fc&n=1"},
        {"n=1=2&m=3", "n=1%3D2&m=3"},
        {"&type=21&version=2310", "&type=21&version=2310"},
        {std::string("username=") + kUser, "username=%D5%C5%C8%FD"},
        {"", ""},
    };
    for (const auto& c : cases) {
        service.clearRequests();
        std::string reply;
        ASSERT_EQ(Request("/echo")->postMsg(c.body, reply), 0) << c.body;
        EXPECT_EQ(service.requestsTo("/echo").at(0).body, c.expected) << c.body;
    }
}

// The same codes whether the request has a connection of its own or runs on a job's share.
TEST_F(HttpClient, ResultCodes) {
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "on a share" : "on its own");
        // A new share each round, so the shared round starts with no open connection.
        ConnectionShare share;
        auto request = [&](const std::string& path) { return Request(path, 0, shared ? &share : nullptr); };
        std::string reply;
        EXPECT_EQ(request("/echo")->postMsg("a=1", reply), 0);
        EXPECT_EQ(reply, Envelope(true, "{}"));

        // Each injected failure answers one request; the following requests show the service back
        // to normal.
        service.injectFailure(testservice::Failure::Status(500, "boom: stack trace"));
        reply.clear();
        // A transport-level error returns the HTTP status as the code and still keeps the body in
        // reply.
        EXPECT_EQ(request("/echo")->postMsg("a=1", reply), 500);
        EXPECT_EQ(reply, "boom: stack trace");

        // An error status fails the request even when its body is an envelope that says yes.
        service.injectFailure(testservice::Failure::Status(503, Envelope(true, "{}")));
        reply.clear();
        EXPECT_EQ(request("/echo")->postMsg("a=1", reply), 503);
        // Assigning an empty string clears reply within the call's argument.
        EXPECT_EQ(request("/echo")->getMsg(reply = ""), 0) << "the next request, answered";

        reply.clear();
        EXPECT_EQ(request("/nowhere")->getMsg(reply), 404);

        ASSERT_TRUE(service.setRefusing(true));
        reply.clear();
        // A refused connection gives -1 for both a post and a get, unlike a status code.
        EXPECT_EQ(request("/echo")->postMsg("a=1", reply), -1);
        EXPECT_EQ(request("/echo")->getMsg(reply), -1);
        ASSERT_TRUE(service.setRefusing(false));
        EXPECT_EQ(request("/echo")->getMsg(reply), 0);

        // Transport succeeds even when the body is no envelope: the envelope says the rest.
        service.injectFailure(testservice::Failure::Of(testservice::FailureKind::Html));
        reply.clear();
        EXPECT_EQ(request("/echo")->postMsg("", reply), 0);
        EXPECT_NE(reply.find("<html>"), std::string::npos);

        service.injectFailure(testservice::Failure::Of(testservice::FailureKind::Chunked));
        reply.clear();
        EXPECT_EQ(request("/echo")->postMsg("", reply), 0);
        EXPECT_EQ(reply, Envelope(true, "{}"));

        // A reply that ends before the length it announced is a failed transfer, whatever its
        // status said.
        service.injectFailure(testservice::Failure::Of(testservice::FailureKind::Cut));
        reply.clear();
        EXPECT_NE(request("/echo")->postMsg("", reply), 0);
        reply.clear();
        // The next request on the same handle or share is served whole, so the cut left no partial
        // state behind.
        EXPECT_EQ(request("/echo")->getMsg(reply), 0) << "the next request, answered whole";
        EXPECT_EQ(reply, Envelope(true, "{}"));
    }
}

TEST_F(HttpClient, TransferTimeOutFromTheSettingsEndsAStalledReply) {
    // Sets a one-second transfer time-out, which the 1500 ms delay goes past, so the post fails
    // with -1. The connect time-out stays at its default of 10.
    ScopedEnv timeout("SKYDESK_TRANSFER_TIMEOUT", "1");
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "on a share" : "on its own");
        ConnectionShare share;
        service.injectFailure(testservice::Failure::Delay(std::chrono::milliseconds(1500), "/echo"));
        auto request = Request("/echo", 0, shared ? &share : nullptr);
        std::string reply;
        EXPECT_EQ(request->postMsg("a=1", reply), -1);
        EXPECT_EQ(request->m_nTimeout, 1);
        EXPECT_EQ(request->m_nConnectTimeout, 10);
    }
}

TEST_F(HttpClient, RedirectsAreFollowedToHttpsOnly) {
    // A redirect to HTTPS on the same service is followed and reaches /echo once.
    service.injectFailure(testservice::Failure::Redirect("/moved", service.baseUrl() + "/echo"));
    std::string reply;
    EXPECT_EQ(Request("/moved")->getMsg(reply), 0);
    EXPECT_EQ(reply, Envelope(true, "{}"));
    EXPECT_EQ(service.requestsTo("/echo").size(), 1u);

    // A plain-http listener that must never hear from the client.
    httplib::Server plain;
    std::atomic<int> heard{0};
    plain.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++heard;
        res.set_content(Envelope(true, "{}"), "application/json");
    });
    plain.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++heard;
        res.set_content(Envelope(true, "{}"), "application/json");
    });
    // bind_to_any_port returns the port it bound, or a value not above zero on failure.
    int plainPort = plain.bind_to_any_port("127.0.0.1");
    ASSERT_GT(plainPort, 0);
    std::thread serving([&] { plain.listen_after_bind(); });
    // stop() is ignored until the loop runs.
    while (!plain.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // This redirect points at plain http on the local listener.
    service.injectFailure(testservice::Failure::Redirect(
        "/moved", "http://127.0.0.1:" + std::to_string(plainPort) + "/echo", 2));
    reply.clear();
    // Both the post carrying a password and the get must fail without the plain listener hearing
    // from the client.
    EXPECT_NE(Request("/moved")->postMsg(FormBody().add("password", L"secret"), reply), 0);
    EXPECT_NE(Request("/moved")->getMsg(reply), 0);
    plain.stop();
    // stop() ends listen_after_bind, and join() waits for the serving thread before heard is read.
    serving.join();
    EXPECT_EQ(heard.load(), 0);
}

// The session cookie belongs to the service's host: a redirect to another host (here the same
// server under its address, which its certificate proves) reaches it without the cookie.
TEST_F(HttpClient, ARedirectToAnotherHostCarriesNoSessionCookie) {
    const std::string session = SignIn();
    ASSERT_FALSE(session.empty());
    const std::string otherHost =
        "https://127.0.0.1:" + service.baseUrl().substr(service.baseUrl().rfind(':') + 1);
    for (bool get : {false, true}) {
        SCOPED_TRACE(get ? "get" : "post");
        service.injectFailure(testservice::Failure::Redirect("/moved", otherHost + "/echo"));
        auto request = Request("/moved");
        request->setCookieFile(cookies);
        std::string reply;
        EXPECT_EQ(get ? request->getMsg(reply) : request->postMsg("a=1", reply), 0);
        EXPECT_EQ(reply, Envelope(true, "{}"));
    }
    const auto moved = service.requestsTo("/moved");
    ASSERT_EQ(moved.size(), 2u);
    // The first leg, on the service's own host, still carried the session cookie.
    for (const auto& call : moved) EXPECT_EQ(call.cookie(testservice::TestService::kSessionCookie), session);
    const auto echoed = service.requestsTo("/echo");
    ASSERT_EQ(echoed.size(), 2u);
    for (const auto& call : echoed) EXPECT_FALSE(call.header("Cookie").has_value());
    // The jar still holds the session for the next call.
    EXPECT_NE(ReadAll(cookies).find(session), std::string::npos);
}

TEST_F(HttpClient, CertificatesThatDoNotProveTheHostFail) {
    // Both the wrong-host and the untrusted certificate fail the TLS handshake, so the client
    // returns -1 and the service records no request.
    for (auto certificate : {testservice::Certificate::WrongHost, testservice::Certificate::Untrusted}) {
        testservice::TestService other(testservice::Options::With(certificate));
        ASSERT_TRUE(other.start());
        auto request = Clibcurl::Create(other.baseUrl(), 0, "/api/qvt/front_user_login");
        ASSERT_NE(request, nullptr);
        std::string reply;
        EXPECT_EQ(request->postMsg(FormBody().add("username", L"x").add("password", L"y"), reply), -1);
        EXPECT_EQ(other.requestCount(), 0u);
    }
}

TEST_F(HttpClient, DownloadsWriteTheFileAndSendNoCookie) {
    std::string session = SignIn();
    ASSERT_FALSE(session.empty());
    service.clearRequests();

    // An empty path or one in a missing folder fails before anything is sent, which the zero
    // request count confirms.
    EXPECT_EQ(Request("/api/index/captcha")->downloadFile("", ""), -1);
    EXPECT_EQ(Request("/api/index/captcha")->downloadFile(folder.path() + "no/such/folder/x.png", ""), -1);
    EXPECT_EQ(service.requestCount(), 0u);

    std::string target = folder.path() + "123.png";
    auto request = Request("/api/index/captcha");
    request->setCookieFile(cookies);  // a download never reads it
    EXPECT_EQ(request->downloadFile(target, ""), 0);
    request.reset();
    EXPECT_EQ(ReadAll(target).substr(0, 4), "\x89PNG");
    auto sent = service.requestsTo("/api/index/captcha");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    // Even with a cookie file set, the download sends no Cookie header.
    EXPECT_FALSE(sent[0].header("Cookie").has_value());
}

// A download whose file cannot be written whole fails, also when what is lost is the part the file
// stream still held when it was closed: a full disk would otherwise leave a cut installer, avatar
// or captcha that counts as downloaded.
TEST_F(HttpClient, ADownloadTheDiskCannotHoldFails) {
    const struct {
        const char* what;
        size_t bytes;
    } cases[] = {
        {"a body the file stream holds until it is closed", 1000},
        {"a body longer than the stream's buffer", 300000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body(c.bytes, 'b');
        service.answer("/file.bin", testservice::Reply{200, body, "application/octet-stream", {}});
        // The device that answers every write with "no space left".
        EXPECT_NE(Request("/file.bin")->downloadFile("/dev/full", ""), 0);
        const std::string target = folder.path() + "file.bin";
        // The same reply written to a real file arrives whole, so the failure came from the disk
        // and not from the reply.
        EXPECT_EQ(Request("/file.bin")->downloadFile(target, ""), 0);
        EXPECT_EQ(ReadAll(target), body);
    }
}

// The requests of one job hand their handle on: each gets it with no option and no cookie of the
// one before, so what goes out is what a new handle would send.
TEST_F(HttpClient, RequestsOfOneShareTakeOverTheHandleWithoutItsCookies) {
    // /stray sets a cookie that must not be carried into the later requests on the same handle.
    service.route("/stray", false, [](const testservice::Call&) {
        testservice::Reply reply = JsonReply(Envelope(true, "{}"));
        reply.headers.push_back({"Set-Cookie", "stray=1; Path=/"});
        return reply;
    });
    const std::string session = SignIn();
    ASSERT_FALSE(session.empty());
    service.clearRequests();

    ConnectionShare share;
    CURL* handle = nullptr;
    auto shared = [&](const std::string& path, bool withSession) {
        auto request = Clibcurl::Create(service.baseUrl(), 0, path, &share);
        if (request == nullptr) throw std::runtime_error("no request made for " + path);
        if (withSession) request->setCookieFile(cookies);
        // The same handle every time: the job's one.
        if (handle == nullptr) handle = request->handle();
        EXPECT_EQ(request->handle(), handle);
        return request;
    };
    std::string reply;
    ASSERT_EQ(shared("/stray", false)->postMsg("a=1", reply), 0);
    ASSERT_EQ(shared("/echo", false)->postMsg("b=2", reply = ""), 0);
    ASSERT_EQ(shared("/echo", true)->postMsg("c=3", reply = ""), 0);
    std::string bytes;
    // The captcha fits within kSmallFileLimit and is kept in memory.
    EXPECT_EQ(shared("/api/index/captcha", false)->downloadBytes(bytes, kSmallFileLimit), 0);
    EXPECT_EQ(bytes.substr(0, 4), "\x89PNG");
    // Cut off past the limit: a failure, and no more than the limit kept.
    EXPECT_NE(shared("/api/index/captcha", false)->downloadBytes(bytes, 16), 0);
    EXPECT_LE(bytes.size(), 16u);

    auto sent = service.requests();
    // In order: /stray, two /echo posts and two captcha gets.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_FALSE(sent[0].header("Cookie").has_value());
    EXPECT_FALSE(sent[1].header("Cookie").has_value()) << "the cookie the last reply set";
    // Only the request given the jar sends the session cookie, and it sends only that cookie.
    EXPECT_EQ(sent[2].header("Cookie"), std::optional<std::string>("skysid=" + session));
    EXPECT_EQ(sent[2].body, "c=3");
    EXPECT_EQ(sent[3].method, "GET");
    EXPECT_FALSE(sent[3].header("Cookie").has_value());
    // The session call wrote the jar with its own cookies only.
    EXPECT_NE(ReadAll(cookies).find(session), std::string::npos);
    // The stray cookie from the earlier request on the handle never reached the jar.
    EXPECT_EQ(ReadAll(cookies).find("stray"), std::string::npos);
}

// On a share the connection's TLS layer reads what the socket holds in one go, ahead of libcurl:
// replies of one record or of hundreds, whole or in chunks, still arrive whole, one after another
// on the same connection, and none waits for the socket once it has given everything (a wait that
// never ends would end only with the transfer's time-out, and fail).
TEST_F(HttpClient, RepliesOfManyRecordsArriveWholeOverAShare) {
    // A ten-second time-out makes a read that waits on an empty socket fail instead of hanging the
    // test.
    ScopedEnv timeout("SKYDESK_TRANSFER_TIMEOUT", "10");
    // A body in which a lost or repeated piece shows.
    auto body = [](size_t size) {
        std::string text(size, '.');
        for (size_t i = 0; i < size; i += 97) text[i] = static_cast<char>('a' + i / 97 % 26);
        return text;
    };
    service.route("/sized", false, [body](const testservice::Call& call) {
        // The route answers with a body of the size the form asks for, or zero when the field is
        // missing.
        return JsonReply(body(std::stoul(testservice::FormValue(call.form, "size").value_or("0"))));
    });
    ConnectionShare share;
    for (bool chunked : {false, true}) {
        for (size_t size : {size_t{1}, size_t{3000}, size_t{40000}, size_t{300000}}) {
            SCOPED_TRACE((chunked ? "chunked, " : "whole, ") + std::to_string(size) + " bytes");
            // Three rounds of each kind on the same share, so replies follow one another on the
            // shared connection.
            for (int round = 0; round < 3; ++round) {
                if (chunked)
                    service.injectFailure(testservice::Failure::Of(testservice::FailureKind::Chunked));
                std::string reply;
                ASSERT_EQ(Request("/sized", 0, &share)->postMsg("size=" + std::to_string(size), reply), 0);
                // EXPECT_TRUE with the sizes keeps a failure message short instead of printing
                // both 300000-byte texts.
                EXPECT_TRUE(reply == body(size)) << reply.size() << " bytes arrived";
            }
        }
    }
    // Two kinds times four sizes times three rounds is 24 requests.
    EXPECT_EQ(service.requestsTo("/sized").size(), 24u);
}

// The same when the bytes have piled up in the socket before the client reads: its TLS layer
// takes hundreds of small records at once, and the socket shows nothing more while libcurl has
// yet to see most of them.
TEST_F(HttpClient, RecordsReadAheadOfLibcurlStillReachItOverAShare) {
    ScopedEnv timeout("SKYDESK_TRANSFER_TIMEOUT", "10");
    std::string body(20000, '.');
    for (size_t i = 0; i < body.size(); i += 97) body[i] = static_cast<char>('a' + i / 97 % 26);
    service.answer("/piled", JsonReply(body));
    // Once the first bytes are in, the client stops for a moment, so that the rest arrives meanwhile.
    auto pause = [](void* paused, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) -> int {
        if (now > 0 && !*static_cast<bool*>(paused)) {
            *static_cast<bool*>(paused) = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return 0;
    };
    ConnectionShare share;
    for (int round = 0; round < 3; ++round) {
        service.injectFailure(testservice::Failure::Chunks(40, "/piled"));
        auto request = Request("/piled", 0, &share);
        bool paused = false;
        // Setting CURLOPT_NOPROGRESS to 0 is what makes libcurl call the transfer-info callback.
        curl_easy_setopt(request->handle(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(request->handle(), CURLOPT_XFERINFOFUNCTION,
                         static_cast<curl_xferinfo_callback>(pause));
        curl_easy_setopt(request->handle(), CURLOPT_XFERINFODATA, &paused);
        std::string reply;
        ASSERT_EQ(request->getMsg(reply), 0) << "round " << round;
        // paused confirms that the pause really happened in this round.
        EXPECT_TRUE(paused);
        EXPECT_TRUE(reply == body) << reply.size() << " bytes arrived";
    }
}

TEST_F(HttpClient, MultipartUploadToTheUploadPort) {
    std::string session = SignIn();
    ASSERT_FALSE(session.empty());
    // The folder and file names are not ASCII, so the upload must open a UTF-8 path.
    ASSERT_TRUE(std::filesystem::create_directory(folder.path() + "截图"));
    std::string path = folder.path() + "截图/截图 1.png";
    // The length of 17 keeps the bytes after the embedded NULs.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0binary", 17);
    testsupport::WriteAll(path, bytes);
    service.clearRequests();

    auto request = Request("/api/qvt/front_file_upload", service.uploadPort());
    request->setCookieFile(cookies);
    // A stale value shows that the reply is replaced, not appended to.
    std::string reply = "stale";
    service.answer("/api/qvt/front_file_upload", JsonReply(Envelope(true, "上传成功")), true);
    EXPECT_EQ(request->uploadFile("dev-7", "0", path, reply), 0);
    EXPECT_EQ(reply, Envelope(true, "上传成功"));
    request.reset();

    auto sent = service.requestsTo("/api/qvt/front_file_upload");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].listenerPort, service.uploadPort());
    // Four parts in this order: content, filename, id and is_app.
    ASSERT_EQ(sent[0].parts.size(), 4u);
    EXPECT_EQ(sent[0].parts[0].name, "content");
    EXPECT_EQ(sent[0].parts[0].content, bytes);
    EXPECT_EQ(sent[0].parts[1].name, "filename");
    EXPECT_EQ(sent[0].parts[1].content, "截图 1.png");  // UTF-8, without the folder
    EXPECT_EQ(sent[0].parts[2].name, "id");
    EXPECT_EQ(sent[0].parts[2].content, "dev-7");
    EXPECT_EQ(sent[0].parts[3].name, "is_app");
    EXPECT_EQ(sent[0].parts[3].content, "0");
    // No Expect header is sent, so the body is not held back waiting for a 100 Continue.
    EXPECT_FALSE(sent[0].header("Expect").has_value());
    EXPECT_EQ(sent[0].cookie(testservice::TestService::kSessionCookie), session);

    service.clearRequests();
    // An empty path, a missing file and a folder all fail with -1, and none reaches the service.
    EXPECT_EQ(Request("/api/qvt/front_file_upload", service.uploadPort())->uploadFile("1", "0", "", reply),
              -1);
    EXPECT_EQ(Request("/api/qvt/front_file_upload", service.uploadPort())
                  ->uploadFile("1", "0", folder.path() + "missing.png", reply),
              -1);
    EXPECT_EQ(Request("/api/qvt/front_file_upload", service.uploadPort())
                  ->uploadFile("1", "0", folder.path(), reply),
              -1);
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(HttpClient, UploadProgressReachesTheCallerOnTheJobsThread) {
    std::string path = folder.path() + "big.apk";
    testsupport::WriteAll(path, std::string(1 << 20, 'a'));
    struct Seen {
        std::thread::id thread;
        curl_off_t lastNow = 0, lastTotal = 0;
        bool wentBack = false;
        int calls = 0;
    } seen;
    // libcurl passes download total, download now, upload total and upload now; for this upload
    // only the last two move.
    auto progress = [](void* data, curl_off_t, curl_off_t, curl_off_t total, curl_off_t now) -> int {
        auto* s = static_cast<Seen*>(data);
        if (now < s->lastNow) s->wentBack = true;
        s->lastNow = now;
        s->lastTotal = total;
        s->thread = std::this_thread::get_id();
        ++s->calls;
        return 0;
    };
    auto request = Request("/api/qvt/front_file_upload", service.uploadPort());
    curl_easy_setopt(request->handle(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(request->handle(), CURLOPT_XFERINFOFUNCTION,
                     static_cast<int (*)(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)>(progress));
    curl_easy_setopt(request->handle(), CURLOPT_XFERINFODATA, &seen);
    service.answer("/api/qvt/front_file_upload", JsonReply(Envelope(true, "{}")));
    std::string reply;
    ASSERT_EQ(request->uploadFile("1", "1", path, reply), 0);
    EXPECT_GT(seen.calls, 0);
    // The callback runs on the thread that called uploadFile.
    EXPECT_EQ(seen.thread, std::this_thread::get_id());
    EXPECT_FALSE(seen.wentBack);
    EXPECT_EQ(seen.lastNow, seen.lastTotal);
    // The total counts the file plus the other parts and the multipart framing.
    EXPECT_GT(seen.lastTotal, 1 << 20);  // the file and the other parts
    EXPECT_EQ(service.requestsTo("/api/qvt/front_file_upload").at(0).parts.at(0).content.size(), 1u << 20);
}

TEST_F(HttpClient, SessionCookieIsCapturedSavedAndSent) {
    // A post whose handle knows no cookie gives no session id.
    {
        auto request = Request("/echo");
        std::string reply;
        ASSERT_EQ(request->postMsg("a=1", reply), 0);
        // Without a cookie file nothing is captured, so lastCookieValue has no line to read.
        EXPECT_TRUE(request->m_vecCookies.empty());
        EXPECT_EQ(request->lastCookieValue(), "");
    }

    auto request = Request("/api/qvt/front_user_login");
    request->setCookieFile(cookies);
    request->startsSession();
    std::string reply;
    ASSERT_EQ(request->postMsg(FormBody().add("username", L"张三").add("password", L"Pw&=secret 77"), reply),
              0);
    ASSERT_EQ(service.sessions().size(), 1u);
    std::string session = service.sessions()[0];
    EXPECT_EQ(request->lastCookieValue(), session);
    ASSERT_FALSE(request->m_vecCookies.empty());
    // HttpOnly cookies are listed with the "#HttpOnly_" mark before the domain.
    EXPECT_EQ(request->m_vecCookies.back().rfind("#HttpOnly_localhost\t", 0), 0u);
    // The jar is still without the session until the request is destroyed.
    EXPECT_FALSE(testsupport::ReadAll(cookies).find(session) != std::string::npos)
        << "the jar is written when the request ends, not before";
    request.reset();
    EXPECT_NE(ReadAll(cookies).find(session), std::string::npos);

    // A later session call sends it; the sign-out's reply drops it from the jar.
    auto logout = Request("/api/qvt/front_user_logout");
    logout->setCookieFile(cookies);
    ASSERT_EQ(logout->postMsg("", reply = ""), 0);
    EXPECT_TRUE(ApiResult(reply).m_bOk);
    EXPECT_EQ(service.requestsTo("/api/qvt/front_user_logout").at(0).cookie("skysid"), session);
    logout.reset();
    // The sign-out's reply drops the session cookie, and destroying the request writes the jar
    // without it.
    EXPECT_EQ(ReadAll(cookies).find(session), std::string::npos);

    auto after = Request("/api/qvt/front_user_logout");
    after->setCookieFile(cookies);
    ASSERT_EQ(after->postMsg("", reply = ""), 0);
    // With the session gone from the jar, the service answers this call with the message "-1000".
    EXPECT_EQ(ApiResult(reply).m_wsMessage, L"-1000");
}

TEST(LastCookieValue, SeventhFieldOfTheLastLine) {
    const struct {
        std::vector<std::string> lines;
        std::string value;
    } cases[] = {
        {{}, ""},
        {{"localhost\tFALSE\t/\tTRUE\t0\tskysid\tabc"}, "abc"},
        {{"localhost\tFALSE\t/\tTRUE\t0\ta\tfirst", "#HttpOnly_localhost\tFALSE\t/\tTRUE\t0\tskysid\tlast"},
         "last"},
        {{"localhost\tFALSE\t/\tTRUE\t0\tempty\t"}, ""},
        {{"short line"}, ""},
    };
    for (const auto& c : cases) {
        // Create with an empty path is enough to set m_vecCookies and read it back.
        auto request = Clibcurl::Create("https://localhost", 0, "");
        ASSERT_NE(request, nullptr);
        request->m_vecCookies = c.lines;
        EXPECT_EQ(request->lastCookieValue(), c.value);
    }
}

// A request of the old session that ends after a sign-out or a new sign-in must not write its
// cookies back over them.
TEST_F(HttpClient, LateRequestOfAnEndedSessionDoesNotWriteTheJar) {
    enum class Between { Nothing, SignOut, NewSignIn };
    for (Between between : {Between::Nothing, Between::SignOut, Between::NewSignIn}) {
        service.expireSessions();
        // Each round starts with no session on the service and no jar file.
        CookieJar::EndSession(cookies);
        std::string first = SignIn();
        ASSERT_FALSE(first.empty());

        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        service.route("/hold", true, [released](const testservice::Call&) {
            released.wait();
            testservice::Reply reply = JsonReply(Envelope(true, "{}"));
            // The late reply sets a cookie that the jar keeps only while its session is still
            // current.
            reply.headers.emplace_back("Set-Cookie", "late=1; Path=/; Secure");
            return reply;
        });
        service.clearRequests();
        std::thread late([&] {
            auto request = Request("/hold");
            request->setCookieFile(cookies);
            std::string reply;
            EXPECT_EQ(request->postMsg("", reply), 0);
        });
        // Waits until the service has the /hold request, so the late request is under way before
        // the sign-out or new sign-in.
        ASSERT_TRUE(testsupport::WaitFor([&] { return service.requestsTo("/hold").size() == 1; }));

        std::string second;
        if (between == Between::SignOut) CookieJar::EndSession(cookies);
        if (between == Between::NewSignIn) second = SignIn();
        // The held reply is let go only after the session changed, so the late request ends
        // afterwards.
        release.set_value();
        late.join();

        std::string jar = ReadAll(cookies);
        switch (between) {
            case Between::Nothing:
                // The current session's requests still save what they learn.
                EXPECT_NE(jar.find("late\t1"), std::string::npos);
                EXPECT_NE(jar.find(first), std::string::npos);
                break;
            case Between::SignOut:
                // After a sign-out, the late request does not recreate the jar file.
                EXPECT_FALSE(std::filesystem::exists(cookies));
                break;
            case Between::NewSignIn:
                ASSERT_FALSE(second.empty());
                EXPECT_NE(jar.find(second), std::string::npos);
                // The jar holds only the new session, neither the old one nor the late cookie.
                EXPECT_EQ(jar.find(first), std::string::npos);
                EXPECT_EQ(jar.find("late\t1"), std::string::npos);
                break;
        }
    }
}

TEST_F(HttpClient, TraceHoldsNoPasswordAndNoSessionCookie) {
    testsupport::CapturedTrace trace;
    std::string session = SignIn();
    std::string reply;
    auto logout = Request("/api/qvt/front_user_logout");
    logout->setCookieFile(cookies);
    logout->postMsg("", reply);
    logout.reset();
    std::string text = trace.text();
    ASSERT_FALSE(session.empty());
    // Finding the URL line proves that the trace was captured, so the absences that follow mean
    // something.
    EXPECT_NE(text.find("sUrl: "), std::string::npos) << "the trace was not captured";
    // "secret" is part of the password sent at sign-in.
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.find(session), std::string::npos);
}

TEST(CookieJarFile, IsTheUsersAlone) {
    TempFolder folder;
    std::string path = folder.path() + "cookies.txt";
    ASSERT_TRUE(
        CookieJar::Save(path, CookieJar::Session(path), {"localhost\tFALSE\t/\tTRUE\t0\ts\tv"}, false));
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(ReadAll(path), "# Netscape HTTP Cookie File\nlocalhost\tFALSE\t/\tTRUE\t0\ts\tv\n");
}

// A request that ends knowing the cookies the jar holds leaves the file as it is; new cookies, or
// a file that others could read, are written anew.
TEST(CookieJarFile, IsRewrittenOnlyWhenItWouldChange) {
    const std::string kLine = "localhost\tFALSE\t/\tTRUE\t0\ts\tv";
    const std::string kText = "# Netscape HTTP Cookie File\n" + kLine + "\n";
    struct Case {
        const char* name;
        std::filesystem::perms modeBefore;
        std::vector<std::string> lines;
        bool kept;
    };
    const auto kUsers = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    const Case cases[] = {
        {"the same cookies", kUsers, {kLine}, true},
        {"a cookie more", kUsers, {kLine, "localhost\tFALSE\t/\tTRUE\t0\tt\tw"}, false},
        {"no cookie", kUsers, {}, false},
        {"the same cookies in a file others can read",
         kUsers | std::filesystem::perms::others_read,
         {kLine},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.path() + "cookies.txt";
        ASSERT_TRUE(CookieJar::Save(path, CookieJar::Session(path), {kLine}, false));
        // The file's mode is changed before the second save, so a case can start from a file that
        // others can read.
        std::filesystem::permissions(path, c.modeBefore);
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        ASSERT_TRUE(CookieJar::Save(path, CookieJar::Session(path), c.lines, false));
        struct stat after;
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        // A different inode shows that the file was replaced by a new one rather than left as it
        // was.
        EXPECT_EQ(after.st_ino == before.st_ino, c.kept);
        std::string expected = "# Netscape HTTP Cookie File\n";
        for (const auto& line : c.lines) expected += line + "\n";
        EXPECT_EQ(ReadAll(path), expected);
        // Whichever way the save went, the file ends up readable and writable by its owner only.
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all, kUsers);
    }
}

}  // namespace
