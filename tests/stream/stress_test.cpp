// Input from other threads while media streams, and Player's status sink: reports are posted to
// a real window on its own thread, whose handler writes to the same connection, as Player's main
// window does. Built into the ThreadSanitizer run (./run tsan) as well as the normal suite.

#include <flatbuffers/flatbuffers.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/win/message.h"
#include "platform/win/window.h"
#include "stream/protocol_generated.h"
#include "stream/windowsink.h"
#include "streamfixture.h"

namespace {

using namespace streamtest;
using devserver::DevServer;
using devserver::Record;

// The client the window's handler answers through; set before the stream starts, cleared only
// after every report was handled.
std::atomic<CPlayerClient*> g_client{nullptr};
std::atomic<int> g_screenReports{0};

// Player's main window answers a screen report through the client, on the window's thread.
win::LRESULT ScreenProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    if (msg == WM_SCREEN_STATUS) {
        ++g_screenReports;
        if (CPlayerClient* client = g_client.load()) {
            flatbuffers::FlatBufferBuilder builder;
            auto text = builder.CreateString("screen " + std::to_string(static_cast<int>(wParam)));
            proto::ClipboardTextBuilder clipboard(builder);
            clipboard.add_text(text);
            builder.Finish(clipboard.Finish());
            client->SendPacket(proto::kTypeInput, proto::kClipboardText, builder.GetBufferPointer(),
                               builder.GetSize());
        }
        return 0;
    }
    return win::DefWindowProc(hwnd, msg, wParam, lParam);
}

// Player's main window: its own thread and message loop.
class MainWindowThread {
public:
    MainWindowThread() {
        thread_ = std::thread([this] {
            win::RegisterClass(L"StreamStressMain", ScreenProc);
            win::HWND hwnd = win::CreateWindowEx(0, L"StreamStressMain", L"main", win::WS_POPUP, 0, 0, 10, 10,
                                                 nullptr, nullptr);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                hwnd_ = hwnd;
                threadId_ = win::GetCurrentThreadId();
                started_ = true;
            }
            cv_.notify_all();
            win::MSG msg;
            while (win::GetMessage(&msg, nullptr, 0, 0) != 0) win::DispatchMessage(&msg);
            win::DestroyWindow(hwnd);
        });
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return started_; });
    }
    ~MainWindowThread() {
        win::PostThreadMessage(threadId_, win::WM_QUIT, 0, 0);
        thread_.join();
    }
    win::HWND Hwnd() const { return hwnd_; }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool started_ = false;
    win::HWND hwnd_ = nullptr;
    win::DWORD threadId_ = 0;
    std::thread thread_;
};

TEST(StreamStress, TouchesFromOtherThreadsWhileVideoStreamsAndTheWindowAnswersReports) {
    ASSERT_TRUE(CTcpConnect::Instance().Init());
    devserver::Options options;
    options.videoIntervalMs = 1;
    DevServer server(options, devserver::MakeCountingSource(3000, 200));
    MainWindowThread window;
    ASSERT_NE(window.Hwnd(), nullptr);
    const win::HWND hwnd = window.Hwnd();
    CPostedSink sink([hwnd] { return hwnd; });
    auto media = std::make_shared<RecordingMedia::Shared>();
    ClientSetup setup;
    setup.adjust = [](StreamClientOptions& o) { o.thinMoves = false; };
    auto client = MakeClient(server, sink, media, setup);
    g_client = client.get();
    ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
    ASSERT_TRUE(WaitMedia(*media, [](const RecordingMedia::Shared& m) { return m.video.size() >= 10; }));

    constexpr int kGestures = 200;
    constexpr int kScreenReports = 20;
    std::atomic<bool> go{false};
    std::thread touches([&] {
        while (!go) std::this_thread::yield();
        int xs[2] = {10, 20}, ys[2] = {30, 40}, aux[2] = {0, 0};
        for (int i = 0; i < kGestures; ++i) {
            client->ControlTouch(1, TOUCH_DOWN, xs, ys, aux);
            client->ControlTouch(2, TOUCH_MOVE, xs, ys, aux);
            client->ControlTouch(0, TOUCH_UP, nullptr, nullptr, nullptr);
        }
    });
    std::thread keys([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kGestures; ++i) client->ControlKey(i % 100, i % 2 == 0);
    });
    go = true;
    for (int i = 0; i < kScreenReports; ++i) server.SendScreenStatus(static_cast<int8_t>(i));
    touches.join();
    keys.join();

    ASSERT_TRUE(server.WaitFor(
        [&](const Record& r) {
            return r.Count(proto::kTypeInput, proto::kTouchEvent) == 3 * kGestures &&
                   r.Count(proto::kTypeInput, proto::kKeyEvent) == kGestures &&
                   r.Count(proto::kTypeInput, proto::kClipboardText) == kScreenReports;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(kScreenReports, g_screenReports.load());
    // Every frame arrived whole: the server parsed each one as a table of its type.
    Record record = server.Snapshot();
    for (const auto& frame : record.frames) {
        if (frame.type != proto::kTypeInput || frame.subtype != proto::kTouchEvent) continue;
        flatbuffers::Verifier verifier(frame.body.data(), frame.body.size());
        ASSERT_TRUE(verifier.VerifyBuffer<proto::TouchEvent>(nullptr));
    }
    // Destroyed while pictures still stream in; every report was answered, so the window no
    // longer needs the client.
    g_client = nullptr;
    client.reset();
    CTcpConnect::Instance().Stop();
}

}  // namespace
