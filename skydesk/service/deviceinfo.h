#pragma once
// One rented device and one device group, as the client manager holds them. A device index in a
// task, a message or a control tag indexes the manager's device vector, which a refresh rewrites;
// code that keeps a device across a wait keeps its id (m_sDeviceId) and finds it again by id.

#include <cstdint>
#include <string>

#include "platform/win/types.h"

struct DeviceInfo {
    std::wstring m_sDeviceId;
    std::wstring m_sDeviceName;
    std::wstring m_sIp;
    std::wstring m_sPlayIp;
    std::wstring m_sPlanType;
    std::wstring m_sPort = L"0";
    std::wstring m_sAdbPort = L"0";
    std::wstring m_sPadCode;
    std::wstring m_sGroupName;
    std::wstring m_sGroupId;
    std::wstring m_sNode;
    std::wstring m_sRoom;
    int32_t m_nLeft = 0;
    bool m_bOnline = false;
    bool m_bRunning = false;
    int64_t m_llTimeLeft = 0;
    std::wstring m_sTimeLeftText;
    std::wstring m_sUploadPath;
    int32_t m_nRow = 0;
    bool m_bUploading = false;
    bool m_bBusy = false;
    bool m_bViewerOpen = false;
    bool m_bSelected = false;
    std::wstring m_sKeepPlay = L"0";
    win::HWND m_hViewer = nullptr;
};

struct DeviceGroup {
    std::string m_sGroupId;  // UTF-8, as the service sent it
    int32_t m_nGroupNo = -1;
    std::wstring m_wsGroupName;
    std::string m_sGroupName;  // UTF-8, as the service sent it (pages show it through Utf8ToWString)
};
