// Status reports as window messages posted to Player's main window and to Tilewall's group
// window, with real windows and message loops of the platform layer.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win/message.h"
#include "platform/win/window.h"
#include "stream/groupmedia.h"
#include "stream/windowsink.h"
#include "streamfixture.h"
#include "tests/support/waitfor.h"

namespace {

using namespace streamtest;
using devserver::DevServer;
using devserver::Record;

struct Received {
    win::UINT message;
    win::WPARAM wParam;
    win::LPARAM lParam;
};

// The window procedure of the test windows forwards to the handler of the running test.
std::function<win::LRESULT(win::HWND, win::UINT, win::WPARAM, win::LPARAM)> g_handler;

win::LRESULT TestProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    if (g_handler && msg >= 11110 && msg <= 11119) return g_handler(hwnd, msg, wParam, lParam);
    if (g_handler && msg == win::WM_USER + 1) return g_handler(hwnd, msg, wParam, lParam);
    return win::DefWindowProc(hwnd, msg, wParam, lParam);
}

win::HWND MakeWindow() {
    win::RegisterClass(L"StreamSinkTest", TestProc);
    return win::CreateWindowEx(0, L"StreamSinkTest", L"sink", win::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
}

class WindowSink : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CTcpConnect::Instance().Init()); }
    static void TearDownTestSuite() { CTcpConnect::Instance().Stop(); }
    void TearDown() override { g_handler = nullptr; }
};

TEST_F(WindowSink, PlayerPostsStatusAndTheCloseCodeToItsMainWindow) {
    struct Case {
        std::optional<int32_t> kick;
        win::WPARAM expectedCode;
    };
    for (const Case& c : {Case{0x30005, 0x30005}, Case{std::nullopt, 0}}) {
        devserver::Options options;
        options.autoStream = false;
        DevServer server(options);
        win::HWND window = MakeWindow();
        ASSERT_NE(window, nullptr);
        std::vector<Received> received;
        g_handler = [&](win::HWND, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) -> win::LRESULT {
            received.push_back({msg, wParam, lParam});
            if (msg == WM_CLIENT_CLOSED) win::PostQuitMessage(0);
            return 0;
        };
        CPostedSink sink([&] { return window; });
        StreamClientOptions clientOptions;
        clientOptions.sink = &sink;
        CPlayerClient client(std::move(clientOptions));
        client.host = "127.0.0.1";
        client.port = server.Port();
        client.userId = "user-1";
        client.sessionId = "session-1";
        client.padCode = "PAD001";
        ASSERT_TRUE(CTcpConnect::Instance().Connect(&client));
        ASSERT_TRUE(server.WaitFor([](const Record& r) { return r.Count(1, 8) == 1; }));
        server.SendScreenStatus(-2);
        server.SendQualityState(2048, 200);
        server.Kick(c.kick);
        win::MSG msg;
        while (win::GetMessage(&msg, nullptr, 0, 0) != 0) win::DispatchMessage(&msg);
        ASSERT_EQ(received.size(), 3u);
        EXPECT_EQ(received[0].message, WM_SCREEN_STATUS);
        EXPECT_EQ(static_cast<intptr_t>(received[0].wParam), -2);
        EXPECT_EQ(received[1].message, WM_QUALITY_STATE);
        EXPECT_EQ(received[1].wParam, 2048u);
        EXPECT_EQ(received[1].lParam, 200);
        EXPECT_EQ(received[2].message, WM_CLIENT_CLOSED);
        EXPECT_EQ(received[2].wParam, c.expectedCode);
        win::DestroyWindow(window);
    }
}

// A window thread with its own loop, as Tilewall's UI thread.
class WindowThread {
public:
    WindowThread() {
        thread_ = std::thread([this] {
            win::HWND hwnd = MakeWindow();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                hwnd_ = hwnd;
            }
            cv_.notify_all();
            win::MSG msg;
            while (win::GetMessage(&msg, nullptr, 0, 0) != 0) win::DispatchMessage(&msg);
            win::DestroyWindow(hwnd);
        });
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return hwnd_ != nullptr; });
    }
    ~WindowThread() {
        win::PostThreadMessage(threadId(), win::WM_QUIT, 0, 0);
        thread_.join();
    }
    win::HWND Hwnd() { return hwnd_; }
    win::DWORD threadId() { return win::GetWindowThreadProcessId(hwnd_, nullptr); }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    win::HWND hwnd_ = nullptr;
    std::thread thread_;
};

// A sink that waits for the window with one report, as SendMessage does: the connection's
// (WM_DEVICE_CONNECTED) or the reconnect's (WM_DEVICE_RECONNECTING). `announce` runs just before
// the send.
class SendingSink : public IStreamSink {
public:
    SendingSink(win::UINT report, std::function<win::HWND()> window, std::function<void()> announce)
        : report_(report), window_(std::move(window)), announce_(std::move(announce)) {}
    void OnClientClosed(CPlayerClient&, int) override {}
    void OnConnected(CPlayerClient& c) override {
        if (report_ == WM_DEVICE_CONNECTED) Send(c);
    }
    void OnReconnecting(CPlayerClient& c) override {
        if (report_ == WM_DEVICE_RECONNECTING) Send(c);
    }

private:
    void Send(CPlayerClient& c) {
        announce_();
        win::SendMessage(window_(), report_, reinterpret_cast<win::WPARAM>(&c), 0);
    }

    win::UINT report_;
    std::function<win::HWND()> window_;
    std::function<void()> announce_;
};

// Tilewall's window learns each close code from the message itself: a small tile that
// reconnects at once has reset its own last code before the window reads the report, and a master
// whose error box is open must not hold the loop thread that serves every other device.
TEST_F(WindowSink, TilewallsReportsArePostedWithTheCloseCodeInTheMessage) {
    struct Case {
        bool master;
        int32_t kick;
        std::vector<win::UINT> messages;
    };
    const Case cases[] = {
        {true, 0x30009, {WM_DEVICE_CONNECTED, WM_DEVICE_ERROR}},
        {false, 0x30004, {WM_DEVICE_CONNECTED, WM_DEVICE_ERROR, WM_DEVICE_RECONNECTING, WM_DEVICE_CONNECTED}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.master ? "master" : "small tile");
        DevServer server;
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<Received> received;
        bool release = false;
        g_handler = [&](win::HWND, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) -> win::LRESULT {
            std::unique_lock<std::mutex> lock(mutex);
            received.push_back({msg, wParam, lParam});
            cv.notify_all();
            // The window is busy with the error (its message box) until the test lets it go.
            if (msg == WM_DEVICE_ERROR) cv.wait(lock, [&] { return release; });
            return 0;
        };
        WindowThread window;
        CGroupSink sink([&] { return window.Hwnd(); });
        auto client = std::make_unique<CPlayerClient>(GroupClientOptions(&sink));
        client->userId = "user-1";
        client->sessionId = "session-1";
        client->padCode = "PAD001";
        client->SetMaster(c.master);
        client->SetVideoEnabled(true);
        ASSERT_TRUE(client->Connect("127.0.0.1", server.Port()));
        ASSERT_TRUE(server.WaitFor([](const Record& r) { return r.Count(1, 8) == 1; }));
        server.Kick(c.kick);
        // While the window still sits in its error handler, the loop goes on: a small tile is
        // logged in again.
        if (!c.master) {
            ASSERT_TRUE(server.WaitFor([](const Record& r) { return r.Count(1, 8) == 2; }));
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
            cv.notify_all();
        }
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(
            cv.wait_for(lock, testsupport::kWaitLimit, [&] { return received.size() >= c.messages.size(); }));
        std::vector<win::UINT> messages;
        for (const auto& r : received) messages.push_back(r.message);
        EXPECT_EQ(messages, c.messages);
        for (const auto& r : received) {
            EXPECT_EQ(r.wParam, reinterpret_cast<win::WPARAM>(client.get()));
            EXPECT_EQ(DeviceStatusMaster(r.lParam), c.master);
            EXPECT_EQ(DeviceStatusCode(r.lParam), r.message == WM_DEVICE_ERROR ? c.kick : 0);
        }
        if (c.master) {
            EXPECT_EQ(received[1].lParam & 0xffffffff, 1);  // the master flag as the window reads it
        }
        lock.unlock();
        client.reset();
    }
}

// The window's thread destroys a small tile while the loop, inside that tile's reconnect, waits
// for the same window with its report: the wait before the next try is set only after the
// destruction has begun. The destroyed tile never tries again.
TEST_F(WindowSink, DestroyingATileWhoseReconnectIsBeingSetLeavesNoTryBehind) {
    devserver::Options options;
    options.autoStream = false;
    DevServer server(options);
    std::mutex mutex;
    std::condition_variable cv;
    bool loopSending = false;
    bool destroyed = false;
    std::unique_ptr<CPlayerClient> client;

    g_handler = [&](win::HWND, win::UINT msg, win::WPARAM, win::LPARAM) -> win::LRESULT {
        if (msg == win::WM_USER + 1) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                cv.wait(lock, [&] { return loopSending; });
            }
            client.reset();
            std::lock_guard<std::mutex> lock(mutex);
            destroyed = true;
            cv.notify_all();
        }
        return 0;
    };
    WindowThread window;
    SendingSink sink(
        WM_DEVICE_RECONNECTING, [&] { return window.Hwnd(); },
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            loopSending = true;
            cv.notify_all();
        });
    constexpr int kReconnectDelayMs = 20;
    StreamClientOptions clientOptions = GroupClientOptions(&sink);
    clientOptions.reconnectFirstDelayMs = kReconnectDelayMs;
    clientOptions.reconnectMaxDelayMs = kReconnectDelayMs;
    client = std::make_unique<CPlayerClient>(std::move(clientOptions));
    client->userId = "user-1";
    client->sessionId = "session-1";
    client->padCode = "PAD001";
    client->SetVideoEnabled(true);
    ASSERT_TRUE(client->Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(server.WaitFor([](const Record& r) { return r.Count(1, 8) == 1; }));
    ASSERT_TRUE(win::PostMessage(window.Hwnd(), win::WM_USER + 1, 0, 0));
    server.Kick(0x30004);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, testsupport::kWaitLimit, [&] { return destroyed; }));
    }
    // A timer of the loop that is due well after the tile's try would have been: once it has
    // fired, a try left behind has run (on the freed client).
    struct Witness {
        std::mutex mutex;
        std::condition_variable cv;
        bool fired = false;
    } witness;
    const uint32_t timer = CTcpConnect::Instance().AddTimerMs(
        10 * kReconnectDelayMs,
        [](int, short, void* argument) {
            auto* w = static_cast<Witness*>(argument);
            std::lock_guard<std::mutex> lock(w->mutex);
            w->fired = true;
            w->cv.notify_all();
        },
        &witness);
    ASSERT_NE(timer, 0u);
    {
        std::unique_lock<std::mutex> lock(witness.mutex);
        ASSERT_TRUE(witness.cv.wait_for(lock, testsupport::kWaitLimit, [&] { return witness.fired; }));
    }
    CTcpConnect::Instance().RemoveTimer(timer);
    EXPECT_EQ(server.Snapshot().connections, 1);
}

TEST(DeviceStatusParam, CarriesFlagAndAnyCode) {
    for (int code : {0, 4, 0x30009, -1, INT32_MIN, INT32_MAX}) {
        for (bool master : {false, true}) {
            win::LPARAM param = DeviceStatusParam(master, code);
            EXPECT_EQ(DeviceStatusMaster(param), master) << code;
            EXPECT_EQ(DeviceStatusCode(param), code);
        }
    }
}

// The window's thread destroys a client while the loop thread is blocked sending that client's
// report to the same window: the destruction serves the send instead of waiting for ever.
TEST_F(WindowSink, DestroyingAClientOnTheWindowThreadServesTheLoopsPendingSend) {
    DevServer server;
    std::mutex mutex;
    std::condition_variable cv;
    bool loopSending = false;
    bool connectedHandled = false;
    bool destroyed = false;
    std::unique_ptr<CPlayerClient> client;

    g_handler = [&](win::HWND, win::UINT msg, win::WPARAM, win::LPARAM) -> win::LRESULT {
        if (msg == win::WM_USER + 1) {
            // Busy elsewhere until the loop thread is inside its send, then destroy the client.
            {
                std::unique_lock<std::mutex> lock(mutex);
                cv.wait(lock, [&] { return loopSending; });
            }
            client.reset();
            std::lock_guard<std::mutex> lock(mutex);
            destroyed = true;
            cv.notify_all();
        } else if (msg == WM_DEVICE_CONNECTED) {
            std::lock_guard<std::mutex> lock(mutex);
            connectedHandled = true;
        }
        return 0;
    };
    WindowThread window;
    SendingSink sink(
        WM_DEVICE_CONNECTED, [&] { return window.Hwnd(); },
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            loopSending = true;
            cv.notify_all();
        });
    ClientSetup setup;
    setup.adjust = [&](StreamClientOptions& o) { o.sink = &sink; };
    RecordingSink unused;
    client = MakeClient(server, unused, nullptr, setup);
    ASSERT_TRUE(win::PostMessage(window.Hwnd(), win::WM_USER + 1, 0, 0));
    ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, testsupport::kWaitLimit, [&] { return destroyed; }));
    EXPECT_TRUE(connectedHandled);
}

}  // namespace
