/*
 * Runs the direct-connect commands as adb child processes and reports their results in message
 * boxes. Each public function is one command: it builds the adb prefix, turns the command line's
 * host and port from code page 936 into wide text, and rejects a disabled or invalid address
 * before adb is given it. Connecting and taking a screenshot both run the disconnect command
 * first. The screenshot chain connects, captures on the device, asks for a save path and pulls the
 * picture, stopping with a message at the first step that fails.
 */
#include "player/adbdirect.h"

#include <cstdlib>

#include "common/adbcommand.h"
#include "common/adbprefix.h"
#include "common/runcommandcapture.h"
#include "platform/base/textconv.h"
#include "platform/gui/filedialog.h"
#include "platform/gui/messagebox.h"
#include "platform/win/commandline.h"
#include "platform/win/message.h"
#include "player/playermessages.h"

namespace {

constexpr wchar_t kConnectCaption[] = L"设备直连";
constexpr wchar_t kScreenshotCaption[] = L"直连截屏";
constexpr wchar_t kNotEnabled[] = L"该设备未开通设备直连，请联系客服开通！";
// The host or port of the command line is not one adb can be given safely.
constexpr wchar_t kBadAddress[] = L"设备直连地址无效！";
constexpr wchar_t kConnectFailed[] = L"设备直连失败！";
constexpr wchar_t kScreencapFailed[] = L"设备直连截屏失败！请断开连接并重试！";
constexpr wchar_t kPngFilter[] = L"png文件(*.png)";
constexpr wchar_t kPngExtension[] = L".png";

// Every message has no owner window and only an OK button, and is shown on the calling thread.
void Box(const std::wstring& text, const wchar_t* caption) {
    win::MessageBox(nullptr, text, caption, win::MB_OK);
}

bool Contains(const std::wstring& text, const wchar_t* part) {
    return text.find(part) != std::wstring::npos;
}

// The command line's host and port are ASCII when they are anything adb may get.
std::wstring Wide(const std::string& oem) {
    return platform::Cp936ToWide(oem);
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The save dialog opens in the user's home folder.
std::wstring StartFolder() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME gives the root folder.
    return home && *home ? platform::Utf8ToWide(home) : L"/";
}

// Steps 1 to 6 of the screenshot; the caller always ends with WM_CAPTURE_DONE.
void TakeScreenshot(const AdbTaskArgs& args) {
    if (Wide(args.adbPort) == kAdbPortDisabled) {
        Box(kNotEnabled, kScreenshotCaption);
        return;
    }
    const std::wstring host = Wide(args.host);
    const std::wstring port = Wide(args.adbPort);
    if (!IsValidAdbHost(host) || !IsValidAdbPort(port)) {
        Box(kBadAddress, kScreenshotCaption);
        return;
    }
    const std::wstring prefix = GetAdbPrefix();
    RunAdb(AdbDisconnectArgv(prefix));
    const std::vector<std::wstring> connect = AdbConnectArgv(prefix, host, port);
    const std::wstring connected = RunAdb(connect);
    // The connect output is searched for "failed" or "cannot"; the box then shows the exact
    // command line that was run, followed by the failure message.
    if (Contains(connected, L"failed") || Contains(connected, L"cannot")) {
        Box(win::JoinCommandLine(connect) + kConnectFailed, kScreenshotCaption);
        return;
    }
    // screencap prints nothing when it worked; anything it prints is adb's or the device's error.
    if (!RunAdb(AdbScreencapArgv(prefix, host, port)).empty()) {
        Box(kScreencapFailed, kScreenshotCaption);
        return;
    }
    win::OPENFILENAME save;
    save.filters = {{kPngFilter, L"*.png"}};
    save.initialDir = StartFolder();
    save.flags = win::OFN_PATHMUSTEXIST;
    // Cancelling the dialog, or an empty file name, ends the chain without a message; the caller
    // still sends WM_CAPTURE_DONE.
    if (!win::GetSaveFileName(&save) || save.file.empty()) return;
    std::wstring path = save.file;
    // The check is case-sensitive: "shot.PNG" becomes "shot.PNG.png".
    if (!EndsWith(path, kPngExtension)) path += kPngExtension;
    const std::wstring pulled = RunAdb(AdbPullArgv(prefix, host, port, path));
    // Any pull output that lacks "pulled" is shown as it stands, as the error.
    if (!Contains(pulled, L"pulled")) Box(pulled, kScreenshotCaption);
}

}  // namespace

void AdbConnect(std::unique_ptr<AdbTaskArgs> args) {
    const std::wstring prefix = GetAdbPrefix();
    // The disconnect runs even when the port turns out below to be disabled or invalid.
    RunAdb(AdbDisconnectArgv(prefix));
    if (Wide(args->adbPort) == kAdbPortDisabled) {
        Box(kNotEnabled, kConnectCaption);
        return;
    }
    const std::wstring host = Wide(args->host);
    const std::wstring port = Wide(args->adbPort);
    if (!IsValidAdbHost(host) || !IsValidAdbPort(port)) {
        Box(kBadAddress, kConnectCaption);
        return;
    }
    // The box shows adb's connect output as AdbConnectText returns it, whether or not the connect
    // worked.
    Box(AdbConnectText(RunAdb(AdbConnectArgv(prefix, host, port))), kConnectCaption);
}

void AdbDisconnect() {
    RunAdb(AdbDisconnectArgv(GetAdbPrefix()));
}

void AdbDevices() {
    Box(RunAdb(AdbDevicesArgv(GetAdbPrefix())), kConnectCaption);
}

void AdbKillServer() {
    RunAdb(AdbKillServerArgv(GetAdbPrefix()));
}

void AdbScreenshot(std::unique_ptr<AdbTaskArgs> args) {
    TakeScreenshot(*args);
    // Sent after every outcome of TakeScreenshot, the early returns included.
    win::SendMessage(args->window, WM_CAPTURE_DONE, 0, 0);
}
