#pragma once
// Steps 2 to 7 of every service job: make the request object and its handle, send the body,
// read the envelope, and turn the outcome into the text the window shows. The job itself then
// fills its records and sends its one result message.
//
//     ServiceRequest request{"/api/qvt/front_device_reboot", "front_device_reboot"};
//     request.session = true;
//     request.body.add("id", device.m_sDeviceId);
//     ServiceOutcome outcome = CallService(request);
//     if (outcome.ok()) { ...read outcome.reply->m_pData... }
//     Report(WM_API_..., outcome.ok() ? okCode : failCode, outcome.text);

#include <memory>
#include <string>

#include "skydesk/service/apiresult.h"
#include "skydesk/service/formbody.h"

class ConnectionShare;

struct ServiceRequest {
    ServiceRequest(std::string path, std::string name) : path(std::move(path)), name(std::move(name)) {}

    std::string path;
    std::string name;                  // the trace line of the reply: "<name>: <reply>"
    bool session = false;              // sends the session cookie and keeps what the reply sets
    bool startsSession = false;        // a sign-in: its cookie replaces the old session's
    bool endsSession = false;          // the sign-out: sends the ending session's cookie, keeps nothing
    bool get = false;                  // a GET instead of a form post
    bool traceReply = true;            // off for replies that carry pictures or personal data
    int port = 0;                      // 0: the port of the base address
    ConnectionShare* share = nullptr;  // the job's connections, or null: one of its own
    FormBody body;
    // How the reply's payload is read (apiresult.h).
    PayloadForm payload = PayloadForm::Cp936;
};

struct ServiceOutcome {
    int transfer = -1;                 // Clibcurl's result; -1 also when the request was not set up
    bool initFailed = false;           // no request object or no handle
    std::unique_ptr<ApiResult> reply;  // when the transfer succeeded
    std::wstring text;                 // the reply's message; on failure the text to show
    std::string sessionId;             // the last cookie's value after a form post

    // The service said yes.
    bool ok() const { return reply != nullptr && reply->m_bOk; }
};

ServiceOutcome CallService(const ServiceRequest& request);

// The session's cookie file: "cookies.txt" in Skydesk's data folder.
std::string CookieFilePath();

// Whether the session the running job was started in is still the one signed in. Once its user has
// signed out it is not, also after the next sign-in: what the job was answered then belongs to the
// ended session, and told to the window it would reach the next user.
bool JobSessionCurrent();
