// adb as a real process: the stand-in built beside the suite, a copy of it running elsewhere, and
// Debian's own adb.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/adbcommand.h"
#include "common/adbprefix.h"
#include "common/runcommandcapture.h"
#include "platform/base/folders.h"
#include "platform/base/textconv.h"
#include "platform/win/process.h"
#include "platform/win/thread.h"
#include "tests/common/adb/fakeadbcalls.h"
#include "tests/support/waitfor.h"

namespace fs = std::filesystem;

namespace {

// A fresh, uniquely named folder under the system temp folder, removed with all its contents at
// destruction. If creation fails the path stays empty, and the fixture asserts against that.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "adbtest.XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer itself, so the created name is read back from
        // pattern.
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

using fakeadb::ReadCalls;

bool ContainsFolder(const std::vector<std::string>& folders, const std::string& folder) {
    return std::find(folders.begin(), folders.end(), folder) != folders.end();
}

// Each test gets its own folder and points FAKE_ADB_RECORD at a calls file inside it, where the
// fake adb records its calls for ReadCalls to read back.
class AdbProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp_.Path().empty());
        record_ = temp_.Path() / "calls";
        // Overwrite is on so each test replaces the previous test's record path.
        setenv("FAKE_ADB_RECORD", record_.c_str(), 1);
    }
    TempFolder temp_;
    fs::path record_;
};

// Spaces, quotes, backslashes, shell syntax, an empty argument and non-ASCII text must all arrive
// as separate, unchanged arguments, so no shell stands between the caller and the program. The
// output starts as "before" to show it is replaced rather than appended to.
TEST_F(AdbProcess, ArgumentsReachTheProgramExactly) {
    const std::vector<std::wstring> argv = {
        platform::Utf8ToWide(FAKE_ADB_PATH), L"-s", L"a b \"c\" \\d", L"devices",
        L"$(touch /tmp/x); rm -rf ~",        L"",   L"设备"};
    setenv("FAKE_ADB_DEVICES", "List of devices attached\n", 1);
    std::wstring output = L"before";
    ASSERT_EQ(RunCommandCapture(argv, output, true), 0);
    EXPECT_EQ(output, L"List of devices attached\n");
    const auto calls = ReadCalls(record_);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-s", "a b \"c\" \\d", "devices",
                                                  "$(touch /tmp/x); rm -rf ~", "", "设备"}));
}

// The flag chooses the decoding: true reads the output as UTF-8, false as CP936 bytes. The last
// step shows that empty output still replaces the previous text.
TEST_F(AdbProcess, OutputIsReadInTheEncodingAsked) {
    const std::vector<std::wstring> argv = {platform::Utf8ToWide(FAKE_ADB_PATH), L"devices"};
    setenv("FAKE_ADB_DEVICES", "设备 ok", 1);
    std::wstring output;
    ASSERT_EQ(RunCommandCapture(argv, output, true), 0);
    EXPECT_EQ(output, L"设备 ok");
    setenv("FAKE_ADB_DEVICES", platform::WideToCp936(L"设备 ok", platform::Unmappable::Empty).c_str(), 1);
    ASSERT_EQ(RunCommandCapture(argv, output, false), 0);
    EXPECT_EQ(output, L"设备 ok");
    setenv("FAKE_ADB_DEVICES", "", 1);
    ASSERT_EQ(RunCommandCapture(argv, output, true), 0);
    EXPECT_EQ(output, L"");
}

// A missing program returns ENOENT and an empty argument vector returns nonzero; both leave the
// output untouched.
TEST_F(AdbProcess, AMissingProgramLeavesTheOutputAlone) {
    std::wstring output = L"untouched";
    EXPECT_EQ(RunCommandCapture({(temp_.Path() / "adb").wstring(), L"devices"}, output, true), ENOENT);
    EXPECT_EQ(output, L"untouched");
    EXPECT_NE(RunCommandCapture({}, output, true), 0);
    EXPECT_EQ(output, L"untouched");
}

TEST_F(AdbProcess, PrefixIsTheBundledFolderWhenNoAdbRuns) {
    // Another suite's sign-out stops its adb with a short run of one: waited out. An adb of this
    // user that goes on running makes the case a skip.
    const std::wstring bundled = platform::Utf8ToWide(platform::ProgramFolder() + "android/");
    // The wait gives a stopping adb time to leave; the case is skipped only when that wait times
    // out while an adb is still listed.
    if (!testsupport::WaitFor([&] { return GetAdbPrefix() == bundled; }) && !RunningAdbFolders().empty())
        GTEST_SKIP() << "an adb of this user is running on the machine";
    const std::wstring prefix = GetAdbPrefix();
    EXPECT_EQ(prefix, platform::Utf8ToWide(platform::ProgramFolder() + "android/"));
    // The fake adb sits in the android folder beside the program, so the bundled prefix plus
    // kAdbProgram names it.
    EXPECT_EQ(prefix + kAdbProgram, platform::Utf8ToWide(fs::path(FAKE_ADB_PATH).string()));
    setenv("FAKE_ADB_DISCONNECT", "disconnected everything\n", 1);
    std::wstring output;
    ASSERT_EQ(RunCommandCapture(AdbDisconnectArgv(prefix), output, true), 0);
    EXPECT_EQ(output, L"disconnected everything\n");
}

// A copy of the fake adb in a folder whose name has a space is started with hold and terminated at
// the end; while it runs, its folder must be reported.
TEST_F(AdbProcess, PrefixIsTheFolderOfARunningAdb) {
    const fs::path folder = temp_.Path() / "sdk tools";
    ASSERT_TRUE(fs::create_directory(folder));
    const fs::path copy = folder / "adb";
    fs::copy_file(FAKE_ADB_PATH, copy);
    const std::string expected = folder.string() + "/";
    // The copy's folder must not be listed before the copy is started.
    ASSERT_FALSE(ContainsFolder(RunningAdbFolders(), expected));

    win::Process server = win::CreateProcess(std::vector<std::string>{copy.string(), "hold"});
    ASSERT_TRUE(server.Valid());
    // Started means listed in /proc under its own file once exec has happened.
    std::vector<std::string> running;
    EXPECT_TRUE(testsupport::WaitFor([&] {
        running = RunningAdbFolders();
        return ContainsFolder(running, expected);
    }));
    ASSERT_FALSE(running.empty());
    // The prefix is the first running folder found; it must be the copy's folder only when nothing
    // else is running.
    EXPECT_EQ(GetAdbPrefix(), platform::Utf8ToWide(running.front()));
    if (running.size() == 1) {
        EXPECT_EQ(GetAdbPrefix(), platform::Utf8ToWide(expected));
    }

    ASSERT_TRUE(server.Terminate());
    EXPECT_EQ(server.Wait(win::INFINITE), win::WAIT_OBJECT_0);
    // After the copy is waited for, its folder must no longer be listed.
    EXPECT_FALSE(ContainsFolder(RunningAdbFolders(), expected));
}

// A loopback port that nothing listens on.
int ClosedPort() {
    // Binding to port 0 lets the kernel pick a free loopback port; closing the socket leaves that
    // port with no listener. A failure returns 0, which callers assert against.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Debian's adb with a server of its own: its own port and its own home for the keys it makes, and
// the server stopped at the end.
TEST_F(AdbProcess, RealAdbAnswersAreReadAsTheUserExpects) {
    // This case needs the installed adb at this path.
    ASSERT_EQ(access("/usr/bin/adb", X_OK), 0) << "Debian's adb package is missing";
    const int serverPort = ClosedPort();
    ASSERT_GT(serverPort, 0);
    // Its own server port and home folder keep this adb's server and the keys it makes apart from
    // any other adb of the user.
    setenv("ANDROID_ADB_SERVER_PORT", std::to_string(serverPort).c_str(), 1);
    setenv("HOME", temp_.Path().c_str(), 1);
    const std::wstring prefix = L"/usr/bin/";

    std::wstring output;
    ASSERT_EQ(RunCommandCapture(AdbDevicesArgv(prefix), output, true), 0);
    EXPECT_NE(output.find(L"List of devices attached"), std::wstring::npos) << platform::WideToUtf8(output);

    // Connecting to a closed port still exits with 0; the failure shows only in the output text,
    // which must map to the failure message.
    const int devicePort = ClosedPort();
    ASSERT_EQ(
        RunCommandCapture(AdbConnectArgv(prefix, L"127.0.0.1", std::to_wstring(devicePort)), output, true),
        0);
    EXPECT_NE(output.find(L"failed"), std::wstring::npos) << platform::WideToUtf8(output);
    EXPECT_EQ(AdbConnectText(output), L"设备直连失败！");

    ASSERT_EQ(RunCommandCapture(AdbDisconnectArgv(prefix), output, true), 0);
    ASSERT_EQ(RunCommandCapture(AdbKillServerArgv(prefix), output, true), 0);
    // The next suite that takes the adb lock must not find this server still running.
    const std::string serverFolder = fs::canonical("/usr/bin/adb").parent_path().string() + "/";
    testsupport::WaitFor([&] { return !ContainsFolder(RunningAdbFolders(), serverFolder); });
}

}  // namespace
