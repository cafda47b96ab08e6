#pragma once
// Progress of an upload or download, reported to the main window from libcurl's transfer-info
// callback on the job's own thread: the message is sent, so the transfer waits while the window
// shows the new percentage.
//
//     TransferProgress progress{WM_API_UPLOAD, deviceIndex, TransferProgress::Direction::Upload};
//     curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
//     curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TransferProgress::Callback);
//     curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &progress);

#include <curl/curl.h>

#include "platform/win/types.h"

struct TransferProgress {
    enum class Direction { Upload, Download };

    win::UINT message = 0;
    win::WPARAM data = 0;  // the message's wParam: a device index or a control
    Direction direction = Direction::Upload;

    // Sends `message` with `data` and the percentage to the client manager's window; never aborts.
    static int Callback(void* progress, curl_off_t downloadTotal, curl_off_t downloaded,
                        curl_off_t uploadTotal, curl_off_t uploaded);
};

// The progress of a cloud disk upload: WM_API_CLOUD_UPLOAD_PROGRESS with the upload row (the
// callback's data) and the percentage.
int OnCloudUploadProgress(void* row, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                          curl_off_t uploaded);
