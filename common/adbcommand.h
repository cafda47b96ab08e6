#pragma once
// The adb commands of device direct connect, shared by Player and Skydesk: each one is an argument
// vector for RunCommandCapture, with the program's path (prefix + "adb") first.
//
// A device's host and adb port come from outside (the command line, the service's reply). They
// are checked before any command is made with them: a host is a dotted IPv4 address or a name of
// letters, digits, '.' and '-' that starts and ends with a letter or digit, and a port is a decimal
// number from 1 to 65535. What passes cannot look like an adb option or a device shell word.

#include <string>
#include <vector>

// The device file that the screenshot goes through; the next screenshot overwrites it.
inline constexpr wchar_t kAdbScreenshotFile[] = L"/sdcard/screenshot.png";

// The adb port that means direct connect is not switched on for the device.
inline constexpr wchar_t kAdbPortDisabled[] = L"0";

bool IsValidAdbHost(const std::wstring& host);
bool IsValidAdbPort(const std::wstring& port);

// adb disconnect / adb devices / adb kill-server
std::vector<std::wstring> AdbDisconnectArgv(const std::wstring& prefix);
std::vector<std::wstring> AdbDevicesArgv(const std::wstring& prefix);
std::vector<std::wstring> AdbKillServerArgv(const std::wstring& prefix);

// The commands below take a host and port that passed the checks above; given anything else they
// return an empty vector, which RunCommandCapture refuses to start.
// adb connect host:port
std::vector<std::wstring> AdbConnectArgv(const std::wstring& prefix, const std::wstring& host,
                                         const std::wstring& port);
// adb -s host:port shell /system/bin/screencap -p /sdcard/screenshot.png
std::vector<std::wstring> AdbScreencapArgv(const std::wstring& prefix, const std::wstring& host,
                                           const std::wstring& port);
// adb -s host:port pull /sdcard/screenshot.png localPath; localPath must be absolute, so that it
// never starts with '-'.
std::vector<std::wstring> AdbPullArgv(const std::wstring& prefix, const std::wstring& host,
                                      const std::wstring& port, const std::wstring& localPath);

// Runs an adb command and hands back what it printed (adb writes UTF-8); empty when adb could not
// be started.
std::wstring RunAdb(const std::vector<std::wstring>& argv);

// What the user reads after a connect, from what adb printed: "设备已直连！" when it says
// "already" (adb's answer for an attached device also says "connected"), else "设备直连成功！"
// for "connected", else "设备直连失败！" for "failed", else adb's own words.
std::wstring AdbConnectText(const std::wstring& output);
