// Input from other threads while media streams, and a status sink that waits for a "window"
// thread which itself writes to the same connection. Built into the ThreadSanitizer run
// (./run tsan) as well as the normal suite.

#include <flatbuffers/flatbuffers.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "stream/protocol_generated.h"
#include "streamfixture.h"
#include "windowthread.h"

namespace {

using namespace streamtest;
using devserver::DevServer;
using devserver::Record;

// Tilewall's way: every status report is sent to the window synchronously, and the window's
// handler answers through the same client.
class SynchronousSink : public RecordingSink {
public:
    explicit SynchronousSink(WindowThread& window) : window_(window) {}
    void OnScreenStatus(CPlayerClient& client, int status) override {
        window_.Send([&client, status] {
            flatbuffers::FlatBufferBuilder builder;
            auto text = builder.CreateString("screen " + std::to_string(status));
            proto::ClipboardTextBuilder clipboard(builder);
            clipboard.add_text(text);
            builder.Finish(clipboard.Finish());
            client.SendPacket(proto::kTypeInput, proto::kClipboardText, builder.GetBufferPointer(),
                              builder.GetSize());
        });
        RecordingSink::OnScreenStatus(client, status);
    }

private:
    WindowThread& window_;
};

TEST(StreamStress, TouchesFromOtherThreadsWhileVideoStreamsAndTheSinkWaitsForTheWindow) {
    ASSERT_TRUE(CTcpConnect::Instance().Init());
    devserver::Options options;
    options.videoIntervalMs = 1;
    DevServer server(options, devserver::MakeCountingSource(3000, 200));
    WindowThread window;
    SynchronousSink sink(window);
    auto media = std::make_shared<RecordingMedia::Shared>();
    ClientSetup setup;
    setup.adjust = [](StreamClientOptions& o) { o.thinMoves = false; };
    auto client = MakeClient(server, sink, media, setup);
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
        std::chrono::seconds(20)));
    // Every frame arrived whole: the server parsed each one as a table of its type.
    Record record = server.Snapshot();
    for (const auto& frame : record.frames) {
        if (frame.type != proto::kTypeInput || frame.subtype != proto::kTouchEvent) continue;
        flatbuffers::Verifier verifier(frame.body.data(), frame.body.size());
        ASSERT_TRUE(verifier.VerifyBuffer<proto::TouchEvent>(nullptr));
    }
    // Destroyed while pictures still stream in.
    client.reset();
    EXPECT_TRUE(sink.CloseCodes().empty());
    CTcpConnect::Instance().Stop();
}

}  // namespace
