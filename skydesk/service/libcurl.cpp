/*
 * Runs one request per object over a libcurl easy handle that Create takes either new or from a
 * job's ConnectionShare. Each operation first sets its method and body, then messagePublicMethod
 * adds the URL, port, credentials and the transport options of setDataFormat, after which the
 * operation picks where reply bytes go (a string, a file or a bounded string), arms the cookie
 * file, performs, and turns the outcome into a code through checkResponse. armCookieJar records
 * the jar file and session. The destructor saves the handle's cookies to that jar unless the
 * request ends a session, then gives the handle back to its share or cleans it up.
 */
#include "skydesk/service/libcurl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <new>
#include <sstream>

#include "platform/base/folders.h"
#include "skydesk/service/connectionshare.h"
#include "skydesk/service/cookiejar.h"
#include "skydesk/service/formbody.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/settings.h"

namespace {

// fwrite counts whole items, so multiplying by size gives the bytes written; any shortfall returns
// less than libcurl handed over, which libcurl takes as a write error and ends the transfer.
size_t FileWriter(void* data, size_t size, size_t count, void* target) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(target)) * size;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The parts of an upload and its extra header, which must outlive the transfer. The handle lets go
// of them before they are freed: it may go back to a share and serve the job's next request.
struct UploadForm {
    explicit UploadForm(CURL* curl) : curl(curl), mime(curl_mime_init(curl)) {}
    ~UploadForm() {
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        curl_mime_free(mime);
        curl_slist_free_all(headers);
    }
    UploadForm(const UploadForm&) = delete;
    UploadForm& operator=(const UploadForm&) = delete;

    CURL* curl;
    curl_mime* mime;
    curl_slist* headers = nullptr;
};

// Escapes each value of an already joined body in place: from after an "=" to the next "&".
std::string EscapeJoinedBody(const std::string& body) {
    // Example: "a=x y&b=1" appends "a=", Escape("x y"), then "&b=" and Escape("1"); a body with no
    // "=" comes back unchanged, text after the last "&" that has no "=" is kept raw, and in
    // "a=b=c" the whole "b=c" is one value.
    std::string encoded;
    size_t pos = 0;
    while (true) {
        size_t eq = body.find('=', pos);
        if (eq == std::string::npos) {
            encoded.append(body, pos, std::string::npos);
            break;
        }
        size_t amp = body.find('&', eq + 1);
        size_t end = amp == std::string::npos ? body.size() : amp;
        encoded.append(body, pos, eq + 1 - pos);
        encoded += FormBody::Escape(body.substr(eq + 1, end - eq - 1));
        if (amp == std::string::npos) break;
        pos = amp;
    }
    return encoded;
}

}  // namespace

// libcurl's global set-up is not thread-safe; the first Clibcurl (or connection share) of the
// process does it, before its handle exists, and every later one finds it done.
void Clibcurl::GlobalInit() {
    // Callers racing here block in call_once until the first one's curl_global_init has returned.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Clibcurl::Clibcurl(const std::string& baseUrl, int port, const std::string& path)
    : m_sBaseUrl(baseUrl), m_nPort(port), m_sPath(path) {}

std::unique_ptr<Clibcurl> Clibcurl::Create(const std::string& baseUrl, int port, const std::string& path,
                                           ConnectionShare* share) {
    GlobalInit();
    // nothrow new turns an allocation failure into a null result that is logged and returned,
    // instead of an exception.
    std::unique_ptr<Clibcurl> request(new (std::nothrow) Clibcurl(baseUrl, port, path));
    if (request == nullptr) {
        DebugLogA("New Clibcurl FAILED!\n");
        return nullptr;
    }
    // A request of a job with a share takes the handle the job's last request left.
    request->m_pCurl = share != nullptr ? share->TakeHandle() : curl_easy_init();
    if (request->m_pCurl == nullptr) {
        DebugLogA("curl easy init failure \n");
        DebugLogA("Curl init FAILED,Error:%d\n", -1);
        return nullptr;
    }
    // The share is stored only once a handle exists, so a request destroyed on the failure path
    // above never gives anything back.
    request->m_pShare = share;
    return request;
}

Clibcurl::~Clibcurl() {
    // Create hands out no request without a handle; the check is for its own failure paths.
    if (m_pCurl != nullptr) {
        // Cookies are read from the handle, so they are saved before it goes back to the share,
        // where the job's next request may reuse it. A sign-out request saves nothing.
        if (!m_sJarFile.empty() && !m_bEndsSession)
            CookieJar::Save(m_sJarFile, m_nJarSession, handleCookies(), m_bStartsSession);
        if (m_pShare != nullptr)
            m_pShare->GiveBack(m_pCurl);
        else
            curl_easy_cleanup(m_pCurl);
    }
    // m_pHeaders is public and freed here, so a list a caller puts there belongs to the request
    // from then on.
    if (m_pHeaders != nullptr) curl_slist_free_all(m_pHeaders);
    m_vecCookies.clear();
}

CURLcode Clibcurl::perform() {
    return m_pShare != nullptr ? m_pShare->Perform(m_pCurl) : curl_easy_perform(m_pCurl);
}

int Clibcurl::setUserPwd() {
    // Credentials are set only when both user and password are nonempty, joined as "user:pwd";
    // libcurl copies string options, so the local string may go.
    if (!m_sUser.empty() && !m_sPwd.empty()) {
        std::string credentials = m_sUser + ":" + m_sPwd;
        curl_easy_setopt(m_pCurl, CURLOPT_USERPWD, credentials.c_str());
    }
    return 0;
}

int Clibcurl::setDataFormat() {
    // Zero means the caller set no timeout, and the settings' value is written into the member; a
    // value set before the operation is kept.
    if (m_nConnectTimeout == 0) m_nConnectTimeout = ConnectTimeoutSeconds();
    if (m_nTimeout == 0) m_nTimeout = TransferTimeoutSeconds();
    CURL* curl = m_pCurl;
    CURLSH* share = m_pShare != nullptr ? m_pShare->Handle() : nullptr;
    // The chain stops at the first option libcurl refuses, giving -1. Without a share each
    // connection is closed after its transfer; with one, reuse is allowed so the job's next
    // request can take the open connection.
    bool ok =
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_nConnectTimeout)) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(m_nTimeout)) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, share != nullptr ? 0L : 1L) == CURLE_OK &&
        (share == nullptr || curl_easy_setopt(curl, CURLOPT_SHARE, share) == CURLE_OK) &&
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        // Only web addresses; a redirect may lead to https only, never to plain http (where
        // the session cookie and the form would travel in the clear).
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
    // An empty bundle path leaves libcurl's own CA store in place.
    std::string bundle = CaBundle();
    if (ok && !bundle.empty()) ok = curl_easy_setopt(curl, CURLOPT_CAINFO, bundle.c_str()) == CURLE_OK;
    return ok ? 0 : -1;
}

int Clibcurl::messagePublicMethod() {
    if (m_sBaseUrl.empty()) {
        DebugLogA("messagePublicMethod ip is empty\n");
        return -1;
    }
    // The path is appended as it stands, so the base URL must not end with a "/" the path also
    // starts with; port 0 leaves the scheme's own port.
    std::string url = m_sBaseUrl + m_sPath;
    DebugLogA("sUrl: %s\n", url.c_str());
    curl_easy_setopt(m_pCurl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_pCurl, CURLOPT_PORT, static_cast<long>(m_nPort));
    int result = setUserPwd();
    if (result != 0) {
        DebugLogA("messagePublicMethod setUserPwd error(%d) \n", result);
        return -1;
    }
    result = setDataFormat();
    if (result != 0) {
        DebugLogA("messagePublicMethod setDataFormat error(%d) \n", result);
        return -1;
    }
    return 0;
}

bool Clibcurl::armCookieJar(const std::string& path) {
    if (path.empty()) return false;
    // The jar and its session are recorded even when reading is refused below, so the destructor
    // still saves the cookies this request received.
    m_sJarFile = path;
    m_nJarSession = JobSession::Of(path);
    // The sign-out still sends the cookie of the session it ends.
    return m_bEndsSession || CookieJar::MayRead(path, m_nJarSession);
}

std::vector<std::string> Clibcurl::handleCookies() const {
    std::vector<std::string> lines;
    curl_slist* list = nullptr;
    // libcurl hands back its own copy of the cookie list, one line per cookie in cookie-file form,
    // which is freed here after copying; a failed call leaves an empty result.
    if (curl_easy_getinfo(m_pCurl, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
        for (curl_slist* item = list; item != nullptr; item = item->next) lines.emplace_back(item->data);
    }
    curl_slist_free_all(list);
    return lines;
}

int Clibcurl::postMsg(const std::string& body, std::string& reply) {
    return postEncoded(EscapeJoinedBody(body), reply);
}

int Clibcurl::postMsg(const FormBody& body, std::string& reply) {
    return postEncoded(body.encoded(), reply);
}

int Clibcurl::postEncoded(const std::string& encoded, std::string& reply) {
    // An empty cookie file name turns on the cookie engine without reading anything, so cookies
    // set by the reply are caught even when the jar may not be read.
    curl_easy_setopt(m_pCurl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(m_pCurl, CURLOPT_POST, 1L);
    // The size is set before COPYPOSTFIELDS so libcurl copies exactly that many bytes; the encoded
    // text need not outlive the call.
    curl_easy_setopt(m_pCurl, CURLOPT_POSTFIELDSIZE, static_cast<long>(encoded.size()));
    curl_easy_setopt(m_pCurl, CURLOPT_COPYPOSTFIELDS, encoded.c_str());
    int result = messagePublicMethod();
    if (result != 0) {
        DebugLogA("postMsg call messagePublicMethod error(%d) \n", result);
        return -1;
    }
    // The reply is appended to, never cleared, so a caller reusing a string gets the new text
    // after the old.
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEFUNCTION, &Clibcurl::httpDataWriter);
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(m_pCurl, CURLOPT_FOLLOWLOCATION, 1L);
    if (armCookieJar(m_sCookieFile)) curl_easy_setopt(m_pCurl, CURLOPT_COOKIEFILE, m_sCookieFile.c_str());
    CURLcode performed = perform();
    // Only a completed transfer refreshes the captured cookies, which lastCookieValue reads;
    // getMsg never fills them.
    if (performed == CURLE_OK) m_vecCookies = handleCookies();
    result = checkResponse(performed);
    if (result < 0) DebugLogA("deal response code error \n");
    return result;
}

int Clibcurl::getMsg(std::string& reply) {
    curl_easy_setopt(m_pCurl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(m_pCurl, CURLOPT_HTTPGET, 1L);
    int result = messagePublicMethod();
    if (result != 0) {
        DebugLogA("getMsg call messagePublicMethod error(%d) \n", result);
        return -1;
    }
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEFUNCTION, &Clibcurl::httpDataWriter);
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(m_pCurl, CURLOPT_FOLLOWLOCATION, 1L);
    if (armCookieJar(m_sCookieFile)) curl_easy_setopt(m_pCurl, CURLOPT_COOKIEFILE, m_sCookieFile.c_str());
    return checkResponse(perform());
}

int Clibcurl::downloadFile(const std::string& localPath, const std::string& cookieJar) {
    if (localPath.empty()) {
        DebugLogA("downloadFile filename is empty\n");
        return -1;
    }
    // "wb" truncates the target before anything is sent, so a failure at any later step leaves an
    // empty or partial file.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(localPath.c_str(), "wb"));
    if (file == nullptr) {
        DebugLogA("downloadFile open file error(%d), %s\n", errno, localPath.c_str());
        return -1;
    }
    curl_easy_setopt(m_pCurl, CURLOPT_HTTPGET, 1L);
    int result = messagePublicMethod();
    if (result != 0) {
        DebugLogA("downloadFile call messagePublicMethod error(%d) \n", result);
        return -1;
    }
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEFUNCTION, &FileWriter);
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEDATA, file.get());
    curl_easy_setopt(m_pCurl, CURLOPT_FOLLOWLOCATION, 1L);
    // The cookie engine runs only with a jar, and the jar file itself is never read here:
    // armCookieJar's answer is ignored and the path only marks where the destructor saves.
    if (!cookieJar.empty()) curl_easy_setopt(m_pCurl, CURLOPT_COOKIEFILE, "");
    armCookieJar(cookieJar);
    CURLcode performed = perform();
    // The stream writes what it still holds when it is closed: a close that fails (a full disk)
    // leaves the file cut short, which is a failed download whatever the transfer did.
    const bool written = std::fclose(file.release()) == 0;
    // errno is taken right after fclose, before the logging in checkResponse can change it.
    const int closeError = errno;
    result = checkResponse(performed);
    // A transfer failure keeps its own code; the write failure turns only an otherwise successful
    // download into -1.
    if (result == 0 && !written) {
        DebugLogA("downloadFile write error(%d), %s\n", closeError, localPath.c_str());
        return -1;
    }
    return result;
}

namespace {

struct BoundedText {
    std::string* text;
    size_t limit;
};

size_t BoundedWriter(void* data, size_t size, size_t count, void* target) {
    auto* sink = static_cast<BoundedText*>(target);
    const size_t bytes = size * count;
    // The room left never goes below zero: with limit 100 and 90 bytes held, a chunk of 20 finds
    // room for 10 and returns 0, ending the transfer with a write error.
    if (bytes > sink->limit - std::min(sink->limit, sink->text->size())) return 0;
    // As in httpDataWriter: no exception may unwind through libcurl.
    try {
        sink->text->append(static_cast<const char*>(data), bytes);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return bytes;
}

}  // namespace

int Clibcurl::downloadBytes(std::string& bytes, size_t limit) {
    // Cleared first so the limit counts this reply only; no cookie engine is turned on here.
    bytes.clear();
    curl_easy_setopt(m_pCurl, CURLOPT_HTTPGET, 1L);
    int result = messagePublicMethod();
    if (result != 0) {
        DebugLogA("downloadFile call messagePublicMethod error(%d) \n", result);
        return -1;
    }
    BoundedText sink{&bytes, limit};
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEFUNCTION, &BoundedWriter);
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(m_pCurl, CURLOPT_FOLLOWLOCATION, 1L);
    // A cut-off reply whose status already arrived returns that status, such as 200, rather than
    // 0.
    return checkResponse(perform());
}

int Clibcurl::uploadFile(const std::string& id, const std::string& isApp, const std::string& fullPath,
                         std::string& reply) {
    if (fullPath.empty()) {
        DebugLogA("uploadFile sFileFullname is empty\n");
        return -1;
    }
    std::string fileName(platform::FileNamePart(fullPath));
    if (fileName.empty()) {
        DebugLogA("uploadFileContent call getFileName failure, sFileFullname=%s \n", fullPath.c_str());
        return -1;
    }
    DebugLogA("uploadFile pFileName=%s \n", fileName.c_str());
    // No GET or POST option is set; MIMEPOST below makes the request a POST.
    int result = messagePublicMethod();
    if (result != 0) {
        DebugLogA("uploadFile call messagePublicMethod error(%d) \n", result);
        return -1;
    }
    // The form is destroyed on every return from here on, which clears the handle's MIME and
    // header options before freeing them.
    UploadForm form(m_pCurl);
    curl_mimepart* part = curl_mime_addpart(form.mime);
    curl_mime_name(part, "content");
    if (curl_mime_filedata(part, fullPath.c_str()) != CURLE_OK) {
        DebugLogA("uploadFile open file error(%d), %s\n", errno, fullPath.c_str());
        return -1;
    }
    part = curl_mime_addpart(form.mime);
    curl_mime_name(part, "filename");
    // curl_mime_data takes the length and copies the bytes, so the local strings need not outlive
    // the transfer.
    curl_mime_data(part, fileName.c_str(), fileName.size());
    part = curl_mime_addpart(form.mime);
    curl_mime_name(part, "id");
    curl_mime_data(part, id.c_str(), id.size());
    part = curl_mime_addpart(form.mime);
    curl_mime_name(part, "is_app");
    curl_mime_data(part, isApp.c_str(), isApp.size());
    curl_easy_setopt(m_pCurl, CURLOPT_MIMEPOST, form.mime);
    // No 100-continue round trip before the file.
    form.headers = curl_slist_append(form.headers, "Expect:");
    curl_easy_setopt(m_pCurl, CURLOPT_HTTPHEADER, form.headers);

    // Unlike postMsg and getMsg, the reply is emptied before the transfer, so it holds only this
    // upload's answer.
    reply.clear();
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEFUNCTION, &Clibcurl::httpDataWriter);
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(m_pCurl, CURLOPT_COOKIEFILE, "");
    if (armCookieJar(m_sCookieFile)) curl_easy_setopt(m_pCurl, CURLOPT_COOKIEFILE, m_sCookieFile.c_str());
    curl_easy_setopt(m_pCurl, CURLOPT_FOLLOWLOCATION, 1L);
    return checkResponse(perform());
}

int Clibcurl::checkResponse(CURLcode result) {
    const char* text = curl_easy_strerror(result);
    DebugLogA("%s\n", text);
    // The status is read even after a failed transfer: a connection failure leaves 0 and gives -1,
    // an HTTP 500 gives 500, and after followed redirects the last reply's status counts.
    long status = 0;
    curl_easy_getinfo(m_pCurl, CURLINFO_RESPONSE_CODE, &status);
    if (result == CURLE_OK && status == 200) return 0;
    DebugLogA("curl send msg error: pRes=%s, lResCode=%ld \n", text, status);
    return status != 0 ? static_cast<int>(status) : -1;
}

std::string Clibcurl::lastCookieValue() const {
    if (m_vecCookies.empty()) return "";
    // Cookie lines hold seven fields (domain, subdomain flag, path, secure, expiry, name, value),
    // so the seventh word is the value: "host FALSE / FALSE 0 sid abc" gives "abc". Fewer than
    // seven words give an empty text, and a value containing white space gives only its first
    // word.
    std::istringstream fields(m_vecCookies.back());
    std::string field;
    for (int i = 0; i < 7; ++i) {
        if (!(fields >> field)) return "";
    }
    return field;
}

size_t Clibcurl::httpDataWriter(void* data, size_t size, size_t count, void* target) {
    // A null target returns 0, which libcurl treats as a write error and ends the transfer.
    if (target == nullptr) {
        DebugLogA("ClusterCurl httpDataWriter data error(%d) \n", 0);
        return 0;
    }
    // The reply's length is the peer's choice: running out of memory for it must end the transfer
    // (a short count makes libcurl fail it with a write error), not unwind through libcurl's C
    // frames, which would leave the handle mid-transfer.
    try {
        static_cast<std::string*>(target)->append(static_cast<const char*>(data), size * count);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return size * count;
}
