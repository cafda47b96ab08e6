#pragma once
// The multipart upload behind every upload job (a file to devices, an APK, a file to the cloud
// disk): one request to the upload port with the session cookie, its progress sent to the window,
// and a failure shown in a box owned by the main window while the job waits for the user's OK.

#include <curl/curl.h>

#include <string>

class CClientManager;

// Sends the file at `pathUtf8` with the parts "id" (the device ids, in code page 936; empty names
// the cloud disk) and "is_app"; libcurl calls `onProgress` with `progressData` as it goes (see
// TransferProgress). True when the service took it. A transfer error ("…:" and the code) or the service's
// refusal is shown before this returns, except an ended session, which goes to the window as
// WM_API_SESSION_ENDED (only logged when the window has already left the job's session); a request that could
// not even be set up is only logged.
bool UploadToService(CClientManager& manager, const std::wstring& ids, const std::string& isApp,
                     const std::string& pathUtf8, curl_xferinfo_callback onProgress, void* progressData);
