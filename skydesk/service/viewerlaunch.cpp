// The viewer launches: PlayDevice starts Player for one device, PlayDevices starts Tilewall for
// the selected devices; each job lives as long as its viewer and reports when it has ended.

#include "skydesk/service/viewerlaunch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/gui/messagebox.h"
#include "platform/win/filemapping.h"
#include "platform/win/process.h"
#include "platform/win/window.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/payloadtext.h"
#include "skydesk/service/servicecall.h"

namespace {

// How often the new viewer's window is looked for: it appears once the viewer has built its UI,
// which under load can take seconds; the search ends when it is found or the viewer has ended.
constexpr auto kWindowPollInterval = std::chrono::milliseconds(50);

ServiceRequest PlayUrlRequest(const std::wstring& ids) {
    ServiceRequest request{"/api/qvt/front_device_play_url", "front_device_play_url"};
    request.session = true;
    request.body.leadingSeparator().add("id", ids);
    return request;
}

// The address members that both play replies carry.
void ReadAddress(const cJSON* element, DeviceInfo& device, std::wstring DeviceInfo::*host) {
    ReadText(element, "node", device.m_sNode);
    ReadText(element, "room", device.m_sRoom);
    ReadText(element, "ip", device.*host);
    ReadText(element, "port", device.m_sPort);
    const cJSON* left = cJSON_GetObjectItem(element, "left");
    if (left != nullptr && !cJSON_IsNull(left) && !ReadInt(element, "left", device.m_nLeft))
        device.m_nLeft = 0;
}

void AppendMember(std::string& out, const char* name, const std::wstring& value) {
    AppendJsonString(out, name);
    out += ':';
    AppendJsonString(out, WStringToUtf8(value));
}

// A started viewer: its window once found, then its end.
struct ViewerRun {
    bool started = false;
    win::HWND window = nullptr;
};

// Starts the program with its command line, looks for its window until it is found or the
// process has ended (calling `found` with it), then waits for the end without a time limit.
template <class Found>
ViewerRun RunViewer(const std::vector<std::string>& argv, std::vector<std::string> environment, Found found) {
    ViewerRun run;
    win::ProcessOptions options;
    options.environment = std::move(environment);
    int error = 0;
    // A full path: the viewer is never looked for along a search path. The arguments go over as
    // they are: a line joined and split again cannot carry every folder name (a blank and a double
    // quote in the program's own path).
    win::Process process = win::CreateProcess(argv, options, &error);
    if (!process.Valid()) {
        DebugLogA("CreateProcess failed: %d\n", error);
        return run;
    }
    run.started = true;
    std::printf(" 新进程的进程ID号：%d \n", static_cast<int>(process.Id()));
    std::fflush(stdout);
    WindowSearch search{nullptr, process.Id()};
    for (;;) {
        win::EnumWindows(&FindProcessWindowProc, reinterpret_cast<win::LPARAM>(&search));
        if (search.window != nullptr) break;
        if (process.Wait(0) == win::WAIT_OBJECT_0) break;
        std::this_thread::sleep_for(kWindowPollInterval);
    }
    if (search.window != nullptr) {
        run.window = search.window;
        found(search.window);
    }
    process.Wait(win::INFINITE);
    DebugLogA("子进程已经退出...\n");
    return run;
}

}  // namespace

win::BOOL FindProcessWindowProc(win::HWND hwnd, win::LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    win::DWORD processId = 0;
    win::GetWindowThreadProcessId(hwnd, &processId);
    if (win::GetParent(hwnd) == nullptr && win::IsWindowVisible(hwnd) && processId == search->processId) {
        search->window = hwnd;
        return false;
    }
    return true;
}

std::vector<std::wstring> PlayerArguments(const DeviceInfo& device, const UserInfo& user,
                                          const std::wstring& sessionArgument) {
    std::vector<std::wstring> arguments(kPlayerArgumentCount);
    arguments[kArgPadCode] = device.m_sPadCode;
    arguments[kArgHost] = device.m_sPlayIp;
    arguments[kArgPort] = device.m_sPort;
    arguments[kArgSession] = sessionArgument;
    arguments[kArgUser] = AnsiToWString(user.m_sId);
    arguments[kArgStreamFlag] = L"1";
    arguments[kArgLauncherWindow] = L"0";
    arguments[kArgApp] = L"not";
    arguments[kArgDirectMode] = L"0";
    arguments[kArgTitle] = device.m_sDeviceName;
    arguments[kArgThumbnail] = device.m_sDeviceId;
    arguments[kArgAdbPort] = user.m_bAdbAllowed ? device.m_sAdbPort : L"0";
    arguments[kArgKeepAlive] = user.m_bKeepPlay ? device.m_sKeepPlay : L"0";
    return arguments;
}

std::optional<int> StreamPort(const std::wstring& text) {
    const std::optional<uint16_t> port = ParseStreamPort(std::wstring_view(text));
    if (!port) return std::nullopt;
    return *port;
}

std::optional<std::string> WallfeedText(const std::vector<DeviceInfo>& devices, const std::wstring& sessionId,
                                        const std::wstring& userId, bool keep) {
    std::string text = "[";
    for (size_t i = 0; i < devices.size(); ++i) {
        const DeviceInfo& device = devices[i];
        std::optional<int> port = StreamPort(device.m_sPort);
        if (!port) return std::nullopt;
        if (i > 0) text += ',';
        text += '{';
        AppendMember(text, "SessionID", sessionId);
        text += ',';
        AppendMember(text, "UserID", userId);
        text += ',';
        AppendMember(text, "PadCode", device.m_sPadCode);
        text += ',';
        AppendMember(text, "PadID", device.m_sDeviceId);
        text += ',';
        AppendMember(text, "PadName", device.m_sDeviceName);
        text += ',';
        AppendMember(text, "Ip", device.m_sIp);
        text += ',';
        AppendMember(text, "Keep", keep ? L"1" : L"0");
        text += ",\"Port\":" + std::to_string(*port) + '}';
    }
    text += ']';
    return text;
}

int ApiResult::ParsePlayUrl(DeviceInfo& device) const {
    const Utf8PayloadTree payload = Utf8Payload(*this);
    if (!cJSON_IsObject(payload.get())) return 0;
    ReadAddress(payload.get(), device, &DeviceInfo::m_sPlayIp);
    ReadText(payload.get(), "keep_play", device.m_sKeepPlay);
    return 0;
}

int ApiResult::ParsePlayUrls(std::vector<DeviceInfo>& list) const {
    const Utf8PayloadTree payload = Utf8Payload(*this);
    if (!cJSON_IsArray(payload.get()) || cJSON_GetArraySize(payload.get()) != static_cast<int>(list.size()))
        return -1;
    size_t j = 0;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, payload.get()) ReadAddress(element, list[j++], &DeviceInfo::m_sIp);
    return 0;
}

void CClientManager::PlayDevice(intptr_t index) {
    const std::optional<DeviceInfo> listed = DeviceCopy(index);
    if (!listed) {
        Report(WM_API_PLAY, kPlayFailed, static_cast<win::LPARAM>(index));
        return;
    }
    // The list may be refreshed while this job waits: it works on a copy and finds the device's
    // record again by its id whenever it writes one.
    DeviceInfo device = *listed;
    ServiceOutcome reply = CallService(PlayUrlRequest(device.m_sDeviceId));
    if (!reply.ok() || reply.reply->m_pData == nullptr) {
        // Only the service's own "-1000" means the sign-in has expired; the page shows the rest
        // as one failure.
        const bool expired = reply.reply != nullptr && !reply.reply->m_bOk && reply.text == L"-1000";
        Report(WM_API_PLAY, expired ? kPlaySignInExpired : kPlayFailed, static_cast<win::LPARAM>(index));
        return;
    }
    reply.reply->ParsePlayUrl(device);
    StorePlayAddress(device);
    Report(WM_API_PLAY, kPlayStarting, static_cast<win::LPARAM>(index));

    std::vector<std::string> environment;
    std::wstring sessionArgument;
    if (!reply.sessionId.empty()) {
        sessionArgument = Utf8ToWString(kSessionFromEnvironment);
        environment.push_back(std::string(kPlayerSessionVariable) + "=" + AnsiToUtf8(reply.sessionId));
    }
    std::vector<std::string> argv{m_sViewerFolder + kPlayerProgram};
    for (const std::wstring& argument : PlayerArguments(device, m_userInfo, sessionArgument))
        argv.push_back(WStringToUtf8(argument));
    RunViewer(argv, std::move(environment), [this, &device](win::HWND window) {
        auto lock = LockDevices();
        if (DeviceInfo* record = DeviceAt(FindDevice(device.m_sDeviceId))) {
            record->m_hViewer = window;
            record->m_bViewerOpen = true;
        }
    });
    Report(WM_API_PLAY, kPlayEnded, static_cast<win::LPARAM>(index));
}

void CClientManager::PlayDevices(intptr_t index) {
    if (m_hTilewall.load() != nullptr) return;
    // One Tilewall at a time, also while the first is still starting and has no window yet.
    bool idle = false;
    if (!m_bTilewallLaunch.compare_exchange_strong(idle, true)) return;
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = false; }
    } release{m_bTilewallLaunch};

    std::vector<DeviceInfo> copies = SelectedDevices();
    const std::optional<DeviceInfo> clicked = DeviceCopy(index);
    const std::wstring clickedId = clicked ? clicked->m_sDeviceId : std::wstring();
    if (copies.size() < 2) {
        win::MessageBox(m_hWnd, L"至少选中2个设备！", L"提示", win::MB_OK);
        Report(WM_API_PLAY, kPlayStarting, static_cast<win::LPARAM>(index));
        return;
    }
    std::wstring ids;
    for (const DeviceInfo& device : copies) ids += device.m_sDeviceId + L",";
    ServiceOutcome reply = CallService(PlayUrlRequest(ids));
    if (!reply.ok() || reply.reply->m_pData == nullptr || reply.reply->ParsePlayUrls(copies) != 0) {
        Report(WM_API_PLAY, kPlayFailed, static_cast<win::LPARAM>(index));
        return;
    }
    if (!clickedId.empty()) {
        auto master = std::find_if(copies.begin(), copies.end(),
                                   [&clickedId](const DeviceInfo& d) { return d.m_sDeviceId == clickedId; });
        if (master != copies.end()) std::rotate(copies.begin(), master, master + 1);
    }
    std::optional<std::string> text = WallfeedText(copies, AnsiToWString(reply.sessionId),
                                                   AnsiToWString(m_userInfo.m_sId), m_userInfo.m_bKeepPlay);
    bool written = false;
    if (text) {
        std::lock_guard lock(m_wallfeedMutex);
        if (m_pWallfeed == nullptr) {
            m_pWallfeed = win::CreateFileMapping(kWallfeedName, kWallfeedSize);
            if (m_pWallfeed != nullptr)
                m_wallfeedView = win::MapViewOfFile(*m_pWallfeed, win::FILE_MAP_ALL_ACCESS);
        }
        // The text is followed by at least one zero byte: the reader's end of the list.
        if (m_wallfeedView.Data() != nullptr && text->size() < m_wallfeedView.Size()) {
            std::memset(m_wallfeedView.Data(), 0, m_wallfeedView.Size());
            std::memcpy(m_wallfeedView.Data(), text->data(), text->size());
            written = true;
        }
    }
    if (!written) {
        DebugLogA("wallfeed not written\n");
        Report(WM_API_PLAY, kPlayFailed, static_cast<win::LPARAM>(index));
        return;
    }
    Report(WM_API_PLAY, kPlayStarting, static_cast<win::LPARAM>(index));

    ViewerRun run = RunViewer({m_sViewerFolder + kTilewallProgram}, {},
                              [this](win::HWND window) { m_hTilewall = window; });
    if (!run.started) win::MessageBox(m_hWnd, L"创建进程失败！", L"提示", win::MB_OK);
    m_hTilewall = nullptr;
    ClearWallfeed();
    Report(WM_API_PLAY, kPlayEnded, static_cast<win::LPARAM>(-1));
}

void CClientManager::ClearWallfeed() {
    std::lock_guard lock(m_wallfeedMutex);
    if (m_wallfeedView.Data() != nullptr) std::memset(m_wallfeedView.Data(), 0, m_wallfeedView.Size());
}
