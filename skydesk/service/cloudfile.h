#pragma once
// One file of the user's cloud disk as the client manager lists it; the cloud disk page shows
// record i as its row i and keeps the row's tick in `m_bSelected`.

#include <string>

struct CloudFile {
    std::wstring m_sSize;      // whole KB followed by "KB" (1,536 bytes: "1KB")
    std::wstring m_sModified;  // local time, "2020/01/07 09:05:03"
    std::wstring m_sName;      // the name on the cloud disk, without a folder
    bool m_bSelected = false;
};
