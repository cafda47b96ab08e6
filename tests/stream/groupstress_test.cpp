// The hangs and races a group of tiles invites, run for real: writers on the UI thread while the
// loop replaces their connection, key-frame requests of a decode thread while the loop closes the
// client, a window that is slow to answer while the loop reconnects, and clients destroyed while
// their decoders run. A watchdog turns a deadlock into a failed run instead of a stuck one. Built
// into the ThreadSanitizer run as well as the normal suite.

#include <flatbuffers/flatbuffers.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <thread>

#include "realsource.h"
#include "stream/groupmedia.h"
#include "stream/protocol_generated.h"
#include "streamfixture.h"
#include "windowthread.h"

namespace {

using namespace streamtest;
using devserver::DevServer;
using devserver::Record;
using K = SinkEvent::Kind;

// Ends the process when a test has not finished long after it should have: a deadlock.
class Watchdog {
public:
    explicit Watchdog(const char* what) : what_(what), thread_([this] { Run(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, std::chrono::seconds(120), [&] { return done_; })) {
            std::fprintf(stderr, "deadlock: %s did not finish\n", what_);
            std::abort();
        }
    }
    const char* what_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

class GroupStress : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CTcpConnect::Instance().Init()); }
    static void TearDownTestSuite() { CTcpConnect::Instance().Stop(); }
};

// A small tile whose reconnect tries follow each other quickly (the spacing is not under test).
StreamClientOptions QuickRetryOptions(IStreamSink& sink) {
    StreamClientOptions options = GroupClientOptions(&sink);
    options.reconnectFirstDelayMs = options.reconnectMaxDelayMs = 20;
    return options;
}

std::unique_ptr<CPlayerClient> MakeTile(IStreamSink& sink, const std::string& padCode) {
    auto client = std::make_unique<CPlayerClient>(QuickRetryOptions(sink));
    client->userId = "user-1";
    client->sessionId = "session-1";
    client->padCode = padCode;
    client->streamFlag = true;
    client->SetVideoEnabled(true);
    return client;
}

CVideoDecode& VideoOf(CPlayerClient& client) {
    return static_cast<CGroupMedia*>(client.Options().media.get())->Video();
}

devserver::Options FastServer(const std::string& padCode) {
    devserver::Options options;
    options.padCode = padCode;
    options.videoIntervalMs = 1;
    return options;
}

bool WholeTouches(const Record& record) {
    for (const auto& frame : record.frames) {
        if (frame.type != proto::kTypeInput || frame.subtype != proto::kTouchEvent) continue;
        flatbuffers::Verifier verifier(frame.body.data(), frame.body.size());
        if (!verifier.VerifyBuffer<proto::TouchEvent>(nullptr)) return false;
    }
    return true;
}

// The UI thread touches and switches video while the server kicks the device again and again:
// each write lands on the old connection, the new one, or is dropped while none is up; never on
// a freed one.
TEST_F(GroupStress, TouchesAndPagingWhileTheServerKicksUntilTheTriesAreUsed) {
    Watchdog watchdog("touches while the server kicks");
    DevServer server(FastServer("PAD801"), devserver::MakeRealSource({160, 288, 30, 10}));
    RecordingSink sink;
    auto client = MakeTile(sink, "PAD801");
    ASSERT_TRUE(client->Connect("127.0.0.1", server.Port()));

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread ui([&] {
        int xs[2] = {10, 20}, ys[2] = {30, 40}, aux[2] = {0, 0};
        for (int i = 0; !stop; ++i) {
            client->ControlTouch(1, TOUCH_DOWN, xs, ys, aux);
            client->ControlTouch(2, TOUCH_MOVE, xs, ys, aux);
            client->ControlTouch(0, TOUCH_UP, nullptr, nullptr, nullptr);
            if (i % 16 == 0) client->SetVideoEnabled(i % 32 != 0);
            client->TakeFrame();
            sent += 3;
            std::this_thread::yield();
        }
    });
    for (size_t login = 1; login <= 11; ++login) {
        ASSERT_TRUE(
            server.WaitFor([&](const Record& r) { return r.Count(0, 0) == login; }, std::chrono::seconds(20)))
            << login;
        // Some input reaches this connection before it is kicked.
        ASSERT_TRUE(server.WaitFor([&](const Record& r) { return r.Count(2, 200) >= login * 3; },
                                   std::chrono::seconds(20)));
        server.Kick(login % 2 ? 0x30004 : 0x30005);
    }
    ASSERT_TRUE(sink.WaitFor(
        [](const std::vector<SinkEvent>& e) { return !e.empty() && e.back().kind == K::ReconnectFailed; },
        std::chrono::seconds(20)));
    stop = true;
    ui.join();
    client.reset();
    Record record = server.Snapshot();
    EXPECT_EQ(record.connections, 11);
    EXPECT_TRUE(WholeTouches(record));
    EXPECT_GT(sent.load(), 0);
}

// The decode thread asks for key frames (each time a hidden tile is shown again on an other
// frame) while the loop thread closes the client and halts that decoder; then the client is
// destroyed with its decoder still busy.
TEST_F(GroupStress, KeyFrameRequestsWhileTheLoopClosesAndDestructionWhileDecoding) {
    Watchdog watchdog("key-frame requests while closing");
    constexpr int kDevices = 4;
    std::vector<std::unique_ptr<DevServer>> servers;
    std::vector<std::unique_ptr<RecordingSink>> sinks;
    std::vector<std::unique_ptr<CPlayerClient>> clients;
    for (int i = 0; i < kDevices; ++i) {
        std::string pad = "PAD90" + std::to_string(i);
        servers.push_back(
            std::make_unique<DevServer>(FastServer(pad), devserver::MakeRealSource({160, 288, 30, 600})));
        sinks.push_back(std::make_unique<RecordingSink>());
        clients.push_back(MakeTile(*sinks[i], pad));
        ASSERT_TRUE(clients[i]->Connect("127.0.0.1", servers[i]->Port()));
    }
    std::atomic<bool> stop{false};
    std::thread ui([&] {
        // The decoders' own switch, so the servers keep streaming: a frame handled while off and
        // an other frame after switching on make the decode thread ask for a key frame.
        for (int i = 0; !stop; ++i) {
            for (auto& client : clients) {
                VideoOf(*client).SetVideoOn(i % 2 == 1);
                client->TakeFrame();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // Key-frame requests reach every server: the decode threads asked, the loop wrote.
    for (auto& server : servers) {
        ASSERT_TRUE(
            server->WaitFor([](const Record& r) { return r.Count(1, 10) >= 3; }, std::chrono::seconds(30)));
    }
    // Half are closed for good by their servers while their decoders keep asking; the others are
    // destroyed while streaming.
    for (int i = 0; i < kDevices; i += 2) servers[i]->Kick(0x30009);
    for (int i = 0; i < kDevices; i += 2) ASSERT_TRUE(sinks[i]->WaitClosed(std::chrono::seconds(20)));
    stop = true;
    ui.join();
    for (int i = 0; i < kDevices; ++i) {
        EXPECT_EQ(clients[i]->IsClosed(), i % 2 == 0) << i;
        clients[i].reset();
    }
}

// The group decoder, with a gate in its frame hand-over: while the test holds the gate the
// decode thread stands still, so the loop thread's packets overflow its queue for certain.
class GatedMedia : public IStreamMedia {
public:
    explicit GatedMedia(std::shared_future<void> gate)
        : gate_(std::move(gate)),
          video_(GroupVideoOptions(
              [this](VideoFrame frame) {
                  entered_ = true;
                  gate_.wait();
                  client_.load()->OnVideoFrame(std::move(frame));
              },
              [this](uint8_t) { client_.load()->QueueKeyFrameRequest(); })) {}
    ~GatedMedia() override { video_.Stop(); }
    void Bind(CPlayerClient& client) override { client_ = &client; }
    bool PushVideo(std::vector<uint8_t> block) override {
        bool taken = video_.Push(std::move(block));
        if (!taken) ++overflows_;
        return taken;
    }
    void DecodeAudio(const uint8_t*, size_t) override {}
    void Stop() override { video_.Halt(); }
    void SetVideoOn(bool on) override { video_.SetVideoOn(on); }
    int Overflows() const { return overflows_.load(); }
    bool Entered() const { return entered_.load(); }

private:
    std::shared_future<void> gate_;
    std::atomic<CPlayerClient*> client_{nullptr};
    std::atomic<int> overflows_{0};
    std::atomic<bool> entered_{false};
    CVideoDecode video_;
};

// The decoder's queue overflows (the loop thread empties it and asks for a key frame) while the
// server closes the device for good: the loop halts the decoder with its thread stuck in a
// hand-over, and nobody waits for anybody.
TEST_F(GroupStress, DecoderOverflowWhileTheServerCloses) {
    Watchdog watchdog("decoder overflow while closing");
    DevServer server(FastServer("PAD970"), devserver::MakeRealSource({160, 288, 30, 600}));
    RecordingSink sink;
    std::promise<void> release;
    GatedMedia* media = nullptr;
    StreamClientOptions options = QuickRetryOptions(sink);
    auto gated = std::make_unique<GatedMedia>(release.get_future().share());
    media = gated.get();
    options.media = std::move(gated);
    auto client = std::make_unique<CPlayerClient>(std::move(options));
    client->userId = "user-1";
    client->sessionId = "session-1";
    client->padCode = "PAD970";
    client->streamFlag = true;
    client->SetVideoEnabled(true);
    ASSERT_TRUE(client->Connect("127.0.0.1", server.Port()));
    // 180 packets wait behind the first picture; the 181st empties the queue and the loop asks
    // the device for a key frame.
    ASSERT_TRUE(
        server.WaitFor([](const Record& r) { return r.Count(1, 10) >= 1; }, std::chrono::seconds(30)));
    EXPECT_TRUE(media->Entered());
    EXPECT_GE(media->Overflows(), 1);
    server.Kick(0x30009);
    ASSERT_TRUE(sink.WaitClosed(std::chrono::seconds(20)));
    EXPECT_TRUE(client->IsClosed());
    // The loop closed the client without waiting for its stuck decode thread: it still serves
    // another device from start to stream.
    DevServer other(FastServer("PAD971"));
    RecordingSink otherSink;
    auto otherClient = MakeTile(otherSink, "PAD971");
    ASSERT_TRUE(otherClient->Connect("127.0.0.1", other.Port()));
    ASSERT_TRUE(other.WaitFor([](const Record& r) { return r.Count(1, 8) == 1; }, std::chrono::seconds(20)));
    release.set_value();
    client.reset();
}

// Waits for a window on every report; the window is slow (it writes to the same client and
// switches its video) and meanwhile the loop is reconnecting that client.
class SlowWindowSink : public RecordingSink {
public:
    explicit SlowWindowSink(WindowThread& window) : window_(window) {}
    void OnClientClosed(CPlayerClient& client, int code) override {
        Handle(client);
        RecordingSink::OnClientClosed(client, code);
    }
    void OnConnected(CPlayerClient& client) override {
        Handle(client);
        RecordingSink::OnConnected(client);
    }
    void OnReconnecting(CPlayerClient& client) override {
        Handle(client);
        RecordingSink::OnReconnecting(client);
    }
    int Writes() const { return writes_.load(); }

private:
    void Handle(CPlayerClient& client) {
        window_.Send([this, &client] {
            for (int i = 0; i < 20; ++i) {
                client.SendPacket(proto::kTypeInput, proto::kKeyEvent, nullptr, 0);
                client.SetVideoEnabled(i % 2 == 1);
                client.LastCode();
                std::this_thread::yield();
            }
            ++writes_;
        });
    }
    WindowThread& window_;
    std::atomic<int> writes_{0};
};

TEST_F(GroupStress, ASlowWindowWritesToTheClientWhileTheLoopReconnectsIt) {
    Watchdog watchdog("slow window while reconnecting");
    DevServer server(FastServer("PAD950"), devserver::MakeRealSource({160, 288, 30, 10}));
    WindowThread window;
    SlowWindowSink sink(window);
    auto client = MakeTile(sink, "PAD950");
    ASSERT_TRUE(client->Connect("127.0.0.1", server.Port()));
    for (size_t login = 1; login <= 4; ++login) {
        ASSERT_TRUE(
            server.WaitFor([&](const Record& r) { return r.Count(0, 0) == login; }, std::chrono::seconds(20)))
            << login;
        server.Drop();
    }
    ASSERT_TRUE(sink.WaitFor(
        [](const std::vector<SinkEvent>& e) {
            int connected = 0;
            for (const auto& event : e) connected += event.kind == K::Connected;
            return connected == 5;
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(client->ReconnectTriesLeft(), 6);
    client.reset();
    // Every report went through the window: 5 connects, 4 closes, 4 reconnects.
    EXPECT_EQ(sink.Writes(), 13);
}

}  // namespace
