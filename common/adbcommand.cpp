/*
 * Builds adb argument vectors and checks the device host and port that go into them. The builders
 * that take a host call Valid first and return an empty vector when either check fails, so an
 * unchecked value never reaches a command. Program puts the prefix in front of kAdbProgram, and
 * Serial joins host and port as "host:port". RunAdb hands a vector to RunCommandCapture with UTF-8
 * decoding, and AdbConnectText turns its output into the message the user reads.
 */
#include "common/adbcommand.h"

#include "common/adbprefix.h"
#include "common/runcommandcapture.h"

namespace {

constexpr size_t kMaxHostLength = 253;  // the longest name the resolver takes

bool IsAsciiDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool IsAsciiAlnum(wchar_t c) {
    return IsAsciiDigit(c) || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// Four decimal parts of 0 to 255, each of one to three digits.
bool IsDottedIpv4(const std::wstring& host) {
    int parts = 0;
    size_t i = 0;
    // The loop also runs when i equals the size, so that a trailing dot gets one more round with
    // no digits and fails: "1.2.3." is rejected at the check below.
    while (i <= host.size()) {
        size_t digits = 0;
        int value = 0;
        // Stopping at four digits keeps value small and lets the check below reject a run of four
        // or more digits, such as "0001".
        while (i < host.size() && IsAsciiDigit(host[i]) && digits < 4) {
            value = value * 10 + (host[i] - L'0');
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        ++parts;
        if (i == host.size()) break;
        if (host[i] != L'.' || parts == 4) return false;
        ++i;
    }
    return parts == 4;
}

bool IsHostName(const std::wstring& host) {
    if (host.empty() || host.size() > kMaxHostLength) return false;
    // A first or last character that is not a letter or digit fails, so "-s" or "host." never
    // passes.
    if (!IsAsciiAlnum(host.front()) || !IsAsciiAlnum(host.back())) return false;
    for (wchar_t c : host) {
        if (!IsAsciiAlnum(c) && c != L'.' && c != L'-') return false;
    }
    return true;
}

std::wstring Program(const std::wstring& prefix) {
    return prefix + kAdbProgram;
}

std::wstring Serial(const std::wstring& host, const std::wstring& port) {
    return host + L":" + port;
}

bool Valid(const std::wstring& host, const std::wstring& port) {
    return IsValidAdbHost(host) && IsValidAdbPort(port);
}

}  // namespace

bool IsValidAdbHost(const std::wstring& host) {
    // A name made only of digits and dots must be a whole address: "1.2.3" or "1.2.3.400" would
    // be read by the resolver as some other address.
    bool numeric = !host.empty();
    for (wchar_t c : host) numeric = numeric && (IsAsciiDigit(c) || c == L'.');
    return numeric ? IsDottedIpv4(host) : IsHostName(host);
}

bool IsValidAdbPort(const std::wstring& port) {
    // Five digits at most keep value at or below 99999. Leading zeros pass, so "00080" is accepted
    // as 80, while "0" and "65536" fail.
    if (port.empty() || port.size() > 5) return false;
    long value = 0;
    for (wchar_t c : port) {
        if (!IsAsciiDigit(c)) return false;
        value = value * 10 + (c - L'0');
    }
    return value >= 1 && value <= 65535;
}

std::vector<std::wstring> AdbDisconnectArgv(const std::wstring& prefix) {
    return {Program(prefix), L"disconnect"};
}

std::vector<std::wstring> AdbDevicesArgv(const std::wstring& prefix) {
    return {Program(prefix), L"devices"};
}

std::vector<std::wstring> AdbKillServerArgv(const std::wstring& prefix) {
    return {Program(prefix), L"kill-server"};
}

std::vector<std::wstring> AdbConnectArgv(const std::wstring& prefix, const std::wstring& host,
                                         const std::wstring& port) {
    if (!Valid(host, port)) return {};
    return {Program(prefix), L"connect", Serial(host, port)};
}

std::vector<std::wstring> AdbScreencapArgv(const std::wstring& prefix, const std::wstring& host,
                                           const std::wstring& port) {
    if (!Valid(host, port)) return {};
    return {Program(prefix),          L"-s", Serial(host, port), L"shell",
            L"/system/bin/screencap", L"-p", kAdbScreenshotFile};
}

std::vector<std::wstring> AdbPullArgv(const std::wstring& prefix, const std::wstring& host,
                                      const std::wstring& port, const std::wstring& localPath) {
    if (!Valid(host, port) || localPath.empty() || localPath.front() != L'/') return {};
    return {Program(prefix), L"-s", Serial(host, port), L"pull", kAdbScreenshotFile, localPath};
}

std::wstring AdbConnectText(const std::wstring& output) {
    if (output.find(L"already") != std::wstring::npos) return L"设备已直连！";
    if (output.find(L"connected") != std::wstring::npos) return L"设备直连成功！";
    if (output.find(L"failed") != std::wstring::npos) return L"设备直连失败！";
    return output;
}

std::wstring RunAdb(const std::vector<std::wstring>& argv) {
    std::wstring output;
    // The status from RunCommandCapture is dropped, so a failed start leaves output as the fresh
    // empty string.
    RunCommandCapture(argv, output, true);
    return output;
}
