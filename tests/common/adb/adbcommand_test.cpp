/*
 * Tests the adb helpers that need no process. They cover which host and port texts pass, the
 * argument vectors built from a prefix, a host and a port, that any rejected value gives an empty
 * vector rather than a command, and which user text each kind of adb connect output becomes.
 */
#include "common/adbcommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Argv = std::vector<std::wstring>;

// One row: the text, whether it must pass as a host, and whether it must pass as a port.
struct AddressCase {
    const wchar_t* text;
    bool host;
    bool port;
};

TEST(AdbCommand, HostAndPortChecks) {
    // By these rows a host is a dotted quad of values up to 255 without padded parts, or a name
    // whose labels neither start nor end with a hyphen and hold no space, semicolon, colon or
    // non-ASCII letter. A port is 1 to 65535 in plain ASCII digits with no sign or blank.
    const AddressCase cases[] = {
        {L"192.168.1.20", true, false},
        {L"0.0.0.0", true, false},
        {L"255.255.255.255", true, false},
        {L"1.2.3.256", false, false},
        {L"1.2.3", false, false},
        {L"1.2.3.4.5", false, false},
        {L"1..2.3", false, false},
        {L"1.2.3.4.", false, false},
        {L"0001.2.3.4", false, false},
        {L"pad-7.example.com", true, false},
        {L"localhost", true, false},
        {L"a", true, false},
        {L"", false, false},
        {L"-s", false, false},
        {L"host-", false, false},
        {L".host", false, false},
        {L"1.2.3.4 shell rm", false, false},
        {L"1.2.3.4;rm", false, false},
        {L"host:5555", false, false},
        {L"h\u00f6st", false, false},
        {L"1", false, true},
        {L"5555", false, true},
        {L"65535", false, true},
        {L"0", false, false},
        {L"65536", false, false},
        {L"99999", false, false},
        {L"123456", false, false},
        {L"-1", false, false},
        {L"+80", false, false},
        {L"80 ", false, false},
        {L"８０", false, false},  // full-width digits are not decimal digits here
    };
    for (const AddressCase& c : cases) {
        // A failure is tagged with the length of the case's text.
        EXPECT_EQ(IsValidAdbHost(c.text), c.host) << "host " << std::wstring(c.text).size();
        EXPECT_EQ(IsValidAdbPort(c.text), c.port) << "port " << std::wstring(c.text).size();
    }
    // The host length limit sits between these two: 253 characters pass, 254 fail.
    EXPECT_TRUE(IsValidAdbHost(std::wstring(253, L'a')));
    EXPECT_FALSE(IsValidAdbHost(std::wstring(254, L'a')));
}

TEST(AdbCommand, ArgumentVectors) {
    // The prefix has a space and a trailing slash: the program is the prefix with adb appended,
    // and the space stays inside one element without quoting.
    const std::wstring p = L"/opt/my tools/";
    EXPECT_EQ(AdbDisconnectArgv(p), (Argv{L"/opt/my tools/adb", L"disconnect"}));
    EXPECT_EQ(AdbDevicesArgv(p), (Argv{L"/opt/my tools/adb", L"devices"}));
    EXPECT_EQ(AdbKillServerArgv(p), (Argv{L"/opt/my tools/adb", L"kill-server"}));
    EXPECT_EQ(AdbConnectArgv(p, L"10.0.0.7", L"5555"),
              (Argv{L"/opt/my tools/adb", L"connect", L"10.0.0.7:5555"}));
    // Screencap writes a fixed file on the device, and pull fetches that same device file to the
    // local path given.
    EXPECT_EQ(AdbScreencapArgv(p, L"pad.example", L"40001"),
              (Argv{L"/opt/my tools/adb", L"-s", L"pad.example:40001", L"shell", L"/system/bin/screencap",
                    L"-p", L"/sdcard/screenshot.png"}));
    EXPECT_EQ(AdbPullArgv(p, L"10.0.0.7", L"5555", L"/home/u/shot one.png"),
              (Argv{L"/opt/my tools/adb", L"-s", L"10.0.0.7:5555", L"pull", L"/sdcard/screenshot.png",
                    L"/home/u/shot one.png"}));
}

// Each builder returns an empty vector as soon as its host or port fails the checks, so no partial
// command is ever built.
TEST(AdbCommand, HostileValuesGiveNoCommand) {
    const std::wstring p = L"/usr/bin/";
    const std::wstring hostile[] = {L"1.2.3.4 shell rm", L"-L",   L"1.2.3.4:1 -s x",
                                    L"$(reboot)",        L"a\nb", L""};
    for (const std::wstring& h : hostile) {
        EXPECT_TRUE(AdbConnectArgv(p, h, L"5555").empty());
        EXPECT_TRUE(AdbScreencapArgv(p, h, L"5555").empty());
        EXPECT_TRUE(AdbPullArgv(p, h, L"5555", L"/tmp/x.png").empty());
        EXPECT_TRUE(AdbConnectArgv(p, L"10.0.0.7", h).empty());
        EXPECT_TRUE(AdbScreencapArgv(p, L"10.0.0.7", h).empty());
    }
    // Port 0 is out of range, as in the table above.
    EXPECT_TRUE(AdbConnectArgv(p, L"10.0.0.7", L"0").empty());
    // A local path that could be read as an option, or that names nothing absolute.
    EXPECT_TRUE(AdbPullArgv(p, L"10.0.0.7", L"5555", L"-a").empty());
    // A relative local path fails, and so does an empty one.
    EXPECT_TRUE(AdbPullArgv(p, L"10.0.0.7", L"5555", L"shot.png").empty());
    EXPECT_TRUE(AdbPullArgv(p, L"10.0.0.7", L"5555", L"").empty());
}

// Known connect outputs become fixed texts, with both refused and unauthenticated connects giving
// the failure text; any other output comes back unchanged, and empty gives empty.
TEST(AdbCommand, ConnectAnswerTexts) {
    const struct {
        const wchar_t* output;
        const wchar_t* text;
    } cases[] = {
        {L"already connected to 10.0.0.7:5555\n", L"设备已直连！"},
        {L"connected to 10.0.0.7:5555\n", L"设备直连成功！"},
        {L"failed to connect to '10.0.0.7:5555': Connection refused\n", L"设备直连失败！"},
        {L"failed to authenticate to 10.0.0.7:5555\n", L"设备直连失败！"},
        {L"cannot resolve host 'x' and port 5555: Name or service not known\n",
         L"cannot resolve host 'x' and port 5555: Name or service not known\n"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(AdbConnectText(c.output), c.text) << std::wstring(c.output).size();
}

}  // namespace
