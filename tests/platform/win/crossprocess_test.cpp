#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "child.h"
#include "platform/base/folders.h"
#include "platform/base/textconv.h"
#include "platform/win/win.h"
#include "tests/support/waitfor.h"

using namespace win;

namespace {

struct Search {
    HWND found = nullptr;
    DWORD pid = 0;
};

// The viewer launcher's search: a visible top-level window without owner of the process.
BOOL FindProcessWindowProc(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (GetParent(hwnd) == nullptr && IsWindowVisible(hwnd) && pid == search->pid) {
        search->found = hwnd;
        return 0;
    }
    return 1;
}

HWND FindWindowOf(DWORD pid) {
    Search search{nullptr, pid};
    EnumWindows(FindProcessWindowProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST(CrossProcess, CloseAWindowOfAnotherProcessFoundByEnumWindows) {
    std::string title = UniqueName("设备 一号");
    Child viewer("window " + QuoteArgument(title));
    ASSERT_TRUE(viewer.Started());
    HWND announced = HandleFromValue(std::stoull(viewer.ReadLine()));
    DWORD pid = viewer.Process().Id();
    EXPECT_EQ(ProcessOfHandle(announced), pid);  // the handle names its process

    HWND found = FindWindowOf(pid);
    ASSERT_EQ(found, announced);
    DWORD owner = 0;
    EXPECT_NE(GetWindowThreadProcessId(found, &owner), 0u);
    EXPECT_EQ(owner, pid);
    EXPECT_TRUE(IsWindow(found));
    EXPECT_TRUE(IsWindowVisible(found));
    EXPECT_EQ(GetWindowText(found), platform::Utf8ToWide(title));
    EXPECT_EQ(GetClassName(found), L"SkyTestWnd");

    EXPECT_EQ(SendMessage(found, WM_USER + 1, 20, 0), static_cast<LRESULT>(40 + pid % 2));
    EXPECT_EQ(RemoteRequest(pid, kFirstUserRequestKind, "abc", 5000), std::optional<std::string>("cba"));
    EXPECT_EQ(RemoteRequest(pid, kFirstUserRequestKind + 1, "abc", 200), std::nullopt);  // nobody handles it

    ASSERT_TRUE(PostMessage(found, WM_CLOSE, 0, 0));
    EXPECT_EQ(viewer.Process().Wait(INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(viewer.Process().ExitCode(), 7u);
    // The ended process's window is gone from every view.
    EXPECT_EQ(FindWindowOf(pid), nullptr);
    EXPECT_FALSE(IsWindow(found));
    EXPECT_FALSE(PostMessage(found, WM_CLOSE, 0, 0));
    EXPECT_EQ(SendMessage(found, WM_USER + 1, 1, 0), 0);
}

TEST(CrossProcess, SendingCloseWaitsForTheOtherProcessToHandleIt) {
    Child viewer("window " + UniqueName("tilewall"));
    HWND h = HandleFromValue(std::stoull(viewer.ReadLine()));
    EXPECT_EQ(SendMessage(h, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(viewer.Process().Wait(INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(viewer.Process().ExitCode(), 7u);
}

// The other process ends while it handles the send, before its answer leaves, and is not yet
// waited for: the send returns 0 instead of waiting for an answer that cannot come.
TEST(CrossProcess, SendingToAProcessThatEndsMeanwhileReturnsZero) {
    Child viewer("endingwindow " + UniqueName("ending"));
    HWND h = HandleFromValue(std::stoull(viewer.ReadLine()));
    std::atomic<bool> returned{false};
    std::atomic<LRESULT> result{-1};
    std::thread sender([&] {
        result = SendMessage(h, WM_CLOSE, 0, 0);
        returned = true;
    });
    const bool answered = testsupport::WaitFor([&] { return returned.load(); });
    if (!answered) viewer.Process().Wait(INFINITE);  // reaped: the send sees it gone and returns
    sender.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(viewer.Process().Wait(INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(viewer.Process().ExitCode(), 9u);
}

// A process id comes back once its process has ended. A handle kept from the ended process
// (a viewer's window that the launcher still holds) must not reach the window of whatever process
// gets the id next. The helper makes that happen on purpose: as the first process of a pid
// namespace of its own it may choose the next id there.
TEST(CrossProcess, AHandleOfAnEndedProcessReachesNoWindowOfTheNextProcessWithItsId) {
    const std::string helper = FindProgram("win_helper.exe");
    ASSERT_FALSE(helper.empty());
    std::string output;
    DWORD code = 0;
    ASSERT_EQ(RunAndCapture({"unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc",
                             helper, "pidreuse"},
                            &output, &code),
              0);
    // unshare says why it could not make the namespace (user namespaces switched off).
    if (code != 0 && output.rfind("unshare:", 0) == 0)
        GTEST_SKIP() << "no pid namespace of our own here: " << output;
    ASSERT_EQ(code, 0u) << output;
    EXPECT_NE(output.find("pid same\n"), std::string::npos) << output;
    EXPECT_NE(output.find("iswindow 0\n"), std::string::npos) << output;
    EXPECT_NE(output.find("send 0\n"), std::string::npos) << output;
    EXPECT_NE(output.find("post 0\n"), std::string::npos) << output;
    EXPECT_NE(output.find("title \n"), std::string::npos) << output;
}

LRESULT Plain(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

// The socket files in the runtime folder of processes that ended while they waited for an answer
// (killed, crashed): what a dead process left is cleared by the next enumeration.
TEST(CrossProcess, SocketsOfAProcessEndedMidSendAreClearedByTheNextEnumeration) {
    RegisterClass(L"Silent", Plain);
    // This thread does not serve its messages: a send to the window waits.
    HWND silent = CreateWindowEx(0, L"Silent", L"silent", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    ASSERT_NE(silent, nullptr);
    Child sender("send " + std::to_string(HandleValue(silent)));
    ASSERT_EQ(sender.ReadLine(), "sending");
    const std::string folder = platform::RuntimeFolder();
    const std::string pid = std::to_string(sender.Process().Id());
    auto leftovers = [&] {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder.c_str())) {
            while (dirent* e = readdir(dir)) {
                const std::string name = e->d_name;
                if (name.rfind("skyreq-" + pid + "-", 0) == 0 || name == "skywin-" + pid)
                    names.push_back(name);
            }
            closedir(dir);
        }
        return names;
    };
    ASSERT_TRUE(testsupport::WaitFor([&] { return !leftovers().empty(); }));
    ASSERT_TRUE(sender.Process().Terminate());
    ASSERT_EQ(sender.Process().Wait(INFINITE), WAIT_OBJECT_0);
    ListWindows();
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    DestroyWindow(silent);
}

TEST(CrossProcess, OwnWindowsAreListedWithTheirState) {
    RegisterClass(L"Own", Plain);
    HWND top = CreateWindowEx(0, L"Own", L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    HWND child = CreateWindowEx(0, L"Own", L"child", WS_CHILD, 0, 0, 1, 1, top, nullptr);
    HWND owned = CreateWindowEx(0, L"Own", L"toast", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1, top, nullptr);
    auto mine = ListWindowsOf(GetCurrentProcessId());
    ASSERT_TRUE(mine);
    ASSERT_EQ(mine->size(), 2u);  // child windows are not top-level
    EXPECT_EQ((*mine)[0].hwnd, top);
    EXPECT_FALSE((*mine)[0].visible);
    EXPECT_EQ((*mine)[1].parent, top);
    EXPECT_TRUE((*mine)[1].visible);
    ShowWindow(top, SW_SHOW);
    SetWindowText(top, L"renamed");
    mine = ListWindowsOf(GetCurrentProcessId());
    EXPECT_TRUE((*mine)[0].visible);
    EXPECT_EQ((*mine)[0].title, L"renamed");
    DestroyWindow(top);  // takes the child and the owned window with it
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(owned));
    EXPECT_TRUE(ListWindowsOf(GetCurrentProcessId())->empty());
}

}  // namespace
