#pragma once
// Clibcurl: one request to the service (or one download) over one libcurl easy handle, made and
// destroyed by the worker that sends it. Create makes it with its handle and path; the caller sets,
// for session calls, the cookie file, may add options of its own to handle() (progress), and runs
// one operation.
//
// Result code of the operations: 0 for libcurl OK with HTTP 200; -1 for a local failure or a
// transfer that failed before any HTTP status arrived; otherwise the HTTP status received.
//
// Transport rules: TLS peer and host verification always on (CA bundle from the settings),
// no connection reuse (except among the requests of one job that share a ConnectionShare),
// redirects followed to https addresses only, no signals.

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ConnectionShare;
class FormBody;

class Clibcurl {
public:
    // A request to `baseUrl` + `path` on `port` (0: the address's own) with its easy handle: the
    // one the job's `share` hands on, whose connections it then uses, or a new one of its own when
    // `share` is null. Null, after its log lines, when the object or the handle cannot be made.
    static std::unique_ptr<Clibcurl> Create(const std::string& baseUrl, int port, const std::string& path,
                                            ConnectionShare* share = nullptr);
    ~Clibcurl();
    Clibcurl(const Clibcurl&) = delete;
    Clibcurl& operator=(const Clibcurl&) = delete;

    // libcurl's process-wide set-up, done once (it is not thread-safe); every constructor calls it.
    static void GlobalInit();

    // The request's handle, never null, for options of the caller's own; the request frees it (or
    // gives it back to its share).
    CURL* handle() const { return m_pCurl; }

    void setCookieFile(const std::string& path) { m_sCookieFile = path; }
    // This request signs in: when its cookies are saved, requests that started before it can no
    // longer write the cookie file (see CookieJar).
    void startsSession() { m_bStartsSession = true; }
    // This request signs out: it sends the cookie of the session that is ending, and writes
    // nothing back.
    void endsSession() { m_bEndsSession = true; }

    int setUserPwd();
    int messagePublicMethod();
    // A body already joined by the caller: each value (from after an "=" to the next "&") is
    // escaped in place. Bodies with text a user typed go through the FormBody overload instead.
    int postMsg(const std::string& body, std::string& reply);
    int postMsg(const FormBody& body, std::string& reply);
    int getMsg(std::string& reply);
    int downloadFile(const std::string& localPath, const std::string& cookieJar);
    // The same GET, no cookie read or kept, with the bytes kept in `bytes` instead of a file; a
    // reply longer than `limit` bytes is cut off and fails (-1 or its status).
    int downloadBytes(std::string& bytes, size_t limit);
    // Multipart upload of a local file (path in UTF-8, as the file system takes it): parts
    // "content" (the file), "filename" (its name without folder, UTF-8), "id" and "is_app".
    int uploadFile(const std::string& id, const std::string& isApp, const std::string& fullPath,
                   std::string& reply);
    int checkResponse(CURLcode result);
    // The session id: the value field of the last cookie line captured after a form post.
    std::string lastCookieValue() const;
    static size_t httpDataWriter(void* data, size_t size, size_t count, void* target);

    curl_slist* m_pHeaders = nullptr;
    std::string m_sBaseUrl;
    int m_nPort = 0;
    std::string m_sUser;
    std::string m_sPwd;
    std::string m_sPath;
    int m_nConnectTimeout = 0;
    int m_nTimeout = 0;
    std::string m_sCookieFile;
    std::vector<std::string> m_vecCookies;

private:
    Clibcurl(const std::string& baseUrl, int port, const std::string& path);

    // The transfer: through the job's share when the request has one.
    CURLcode perform();
    int setDataFormat();
    int postEncoded(const std::string& encoded, std::string& reply);
    // Notes which cookie file this handle writes at its end and the session it belongs to; true
    // when the request may send the cookies the file holds.
    bool armCookieJar(const std::string& path);
    std::vector<std::string> handleCookies() const;

    CURL* m_pCurl = nullptr;
    std::string m_sJarFile;
    uint64_t m_nJarSession = 0;
    bool m_bStartsSession = false;
    bool m_bEndsSession = false;
    // The share the handle came from and goes back to at the end, whose connections the request
    // uses and leaves open for the next (null: a connection of its own, closed at its end).
    ConnectionShare* m_pShare = nullptr;
};
