/*
 * Exercises the CTcpConnect singleton, which owns the event loop thread. The tests cover starting
 * and stopping it in any order, queuing clients before the loop runs, and withdrawing clients
 * destroyed at each stage. They also cover numbered timers, host lookup, and reconnecting after a
 * dropped stream. Every test reaches the loop through Instance(), so all of them share its state.
 * A local DevServer plays the device and RecordingSink collects what each client reports. Waits
 * are keyed to what the server or sink saw, not to elapsed time.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>

#include "streamfixture.h"

namespace {

using namespace streamtest;
using devserver::DevServer;
using devserver::Record;

// Each test leaves the loop running, whatever it did to it, so the tests also pass in one process.
class Connector : public ::testing::Test {
protected:
    void TearDown() override {
        // Passing nullptr restores the default lookup, so a later test never reaches a HostLog
        // left over from an earlier one.
        CTcpConnect::Instance().SetResolver(nullptr);
        CTcpConnect::Instance().Init();
    }
    // The loop is stopped for good only after the last test.
    static void TearDownTestSuite() { CTcpConnect::Instance().Stop(); }
};

// Remembers which hosts the loop asked for, in order, and maps every one to loopback.
struct HostLog {
    // The lock guards hosts between the resolver callback and Hosts(), which the test calls from
    // its own thread.
    std::mutex mutex;
    std::vector<std::string> hosts;
    void Install() {
        CTcpConnect::Instance().SetResolver([this](const std::string& host, in_addr* address) {
            std::lock_guard<std::mutex> lock(mutex);
            hosts.push_back(host);
            return inet_pton(AF_INET, "127.0.0.1", address) == 1;
        });
    }
    std::vector<std::string> Hosts() {
        std::lock_guard<std::mutex> lock(mutex);
        // Returns a copy so that the caller reads the list without holding the lock.
        return hosts;
    }
};

TEST_F(Connector, StopIsSafeBeforeInitAndTwice) {
    CTcpConnect& connector = CTcpConnect::Instance();
    connector.Stop();
    connector.Stop();
    ASSERT_TRUE(connector.Init());
    ASSERT_TRUE(connector.Init());  // a second Init keeps the running loop
    connector.Stop();
    connector.Stop();
    // Once the loop is stopped, AddTimer refuses and returns 0, which never names a timer.
    EXPECT_EQ(connector.AddTimer(
                  1, [](int, short, void*) {}, nullptr, true),
              0u);
}

// The singleton's destruction at process exit stops and joins a loop nobody stopped, and the
// process ends normally instead of hanging or aborting on a joinable thread.
TEST_F(Connector, ARunningLoopIsStoppedAtProcessExit) {
    // The threadsafe style re-runs the test binary for the child instead of forking this process,
    // which is needed once other threads such as the loop exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must exit with code 7 and its stderr must match the loop's exit message, which
    // shows the loop was shut down during exit.
    EXPECT_EXIT(
        {
            CTcpConnect::Instance().Init();
            CTcpConnect::Instance().AddTimer(
                1, [](int, short, void*) {}, nullptr, false);
            exit(7);
        },
        testing::ExitedWithCode(7), "event loop exit!");
}

TEST_F(Connector, NullClientIsRefused) {
    // A null client is rejected outright rather than queued.
    EXPECT_FALSE(CTcpConnect::Instance().Connect(nullptr));
}

TEST_F(Connector, ClientsQueuedBeforeTheLoopRunsAreConnectedInOrder) {
    CTcpConnect& connector = CTcpConnect::Instance();
    // Stopping first makes Connect queue the clients instead of handing them to a running loop,
    // and Connect still returns true while stopped.
    connector.Stop();
    HostLog log;
    log.Install();
    DevServer server;
    std::vector<std::unique_ptr<RecordingSink>> sinks;
    std::vector<std::unique_ptr<CPlayerClient>> clients;
    for (const char* host : {"first.device", "second.device", "third.device"}) {
        sinks.push_back(std::make_unique<RecordingSink>());
        clients.push_back(MakeClient(server, *sinks.back(), nullptr));
        clients.back()->host = host;
        ASSERT_TRUE(connector.Connect(clients.back().get()));
    }
    ASSERT_TRUE(connector.Init());
    ASSERT_TRUE(server.WaitFor([](const Record& r) { return r.connections >= 1; }));
    for (auto& sink : sinks)
        ASSERT_TRUE(sink->WaitFor([](const std::vector<SinkEvent>& e) { return !e.empty(); }));
    // The resolver's log records the order in which the loop took the clients from the queue.
    EXPECT_EQ(log.Hosts(), (std::vector<std::string>{"first.device", "second.device", "third.device"}));
}

TEST_F(Connector, AClientDestroyedWhileQueuedIsNeverConnected) {
    CTcpConnect& connector = CTcpConnect::Instance();
    connector.Stop();
    HostLog log;
    log.Install();
    DevServer server;
    RecordingSink sink;
    auto gone = MakeClient(server, sink, nullptr);
    gone->host = "gone.device";
    auto kept = MakeClient(server, sink, nullptr);
    kept->host = "kept.device";
    ASSERT_TRUE(connector.Connect(gone.get()));
    ASSERT_TRUE(connector.Connect(kept.get()));
    // Destroying a client while it is queued must remove it, so only kept.device is looked up;
    // both clients share one sink, so its first event comes from kept.
    gone.reset();
    ASSERT_TRUE(connector.Init());
    ASSERT_TRUE(sink.WaitFor([](const std::vector<SinkEvent>& e) { return !e.empty(); }));
    EXPECT_EQ(log.Hosts(), std::vector<std::string>{"kept.device"});
}

TEST_F(Connector, ClientsDestroyedWhileConnectingOrStreamingAreWithdrawn) {
    ASSERT_TRUE(CTcpConnect::Instance().Init());
    devserver::Options options;
    // One-millisecond video keeps frames flowing, so the Streaming stage is reached quickly.
    options.videoIntervalMs = 1;
    DevServer server(options, devserver::MakeCountingSource(2000, 100));
    RecordingSink sink;
    // Destroyed at every stage, each reached by what the server saw rather than by time, so that a
    // busy machine changes nothing: right after queueing, once the server took the connection,
    // once it had the client's login (the handshake ending), and while media streams.
    // Any callback left behind would touch freed memory.
    enum Stage { Queued, Accepted, Handshaking, Streaming };
    // i % 4 cycles through the four stages, giving ten clients per stage.
    for (int i = 0; i < 40; ++i) {
        auto media = std::make_shared<RecordingMedia::Shared>();
        auto client = MakeClient(server, sink, media);
        // The snapshot is taken before Connect, so each wait compares against this client's own
        // connection and frames rather than those of earlier clients.
        const Record before = server.Snapshot();
        ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
        switch (static_cast<Stage>(i % 4)) {
            case Queued:
                break;
            case Accepted:
                ASSERT_TRUE(
                    server.WaitFor([&](const Record& r) { return r.connections > before.connections; }));
                break;
            case Handshaking:
                ASSERT_TRUE(server.WaitFor([&](const Record& r) {
                    return r.connections > before.connections && r.frames.size() > before.frames.size();
                }));
                break;
            case Streaming:
                ASSERT_TRUE(
                    WaitMedia(*media, [](const RecordingMedia::Shared& m) { return m.video.size() >= 3; }));
                break;
        }
        client.reset();
    }
    // Withdrawing a destroyed client must not report any close code.
    EXPECT_TRUE(sink.CloseCodes().empty());
}

TEST_F(Connector, StoppingTheLoopForgetsConnectedClients) {
    ASSERT_TRUE(CTcpConnect::Instance().Init());
    DevServer server;
    RecordingSink sink;
    auto client = MakeClient(server, sink, std::make_shared<RecordingMedia::Shared>());
    ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
    ASSERT_TRUE(server.WaitFor([](const Record& r) { return r.Count(0, 0) == 1; }));
    CTcpConnect::Instance().Stop();
    // Stop drops the client's buffer event, so HasBev reads false while the client object still
    // exists.
    EXPECT_FALSE(client->HasBev());
    // A send after the loop ended finds no connection instead of a freed one.
    EXPECT_FALSE(client->SendPacket(1, 2, nullptr, 0));
    client.reset();
}

TEST_F(Connector, TimerIdsStartAtOneAndAreNotReusedWhileLive) {
    ASSERT_TRUE(CTcpConnect::Instance().Init());
    CTcpConnect& connector = CTcpConnect::Instance();
    auto noop = [](int, short, void*) {};
    uint32_t a = connector.AddTimer(60, noop, nullptr, false);
    uint32_t b = connector.AddTimer(60, noop, nullptr, true);
    EXPECT_NE(a, 0u);
    // Ids come from one counter in sequence: a, then a + 1.
    EXPECT_EQ(b, a + 1);
    connector.RemoveTimer(a);
    connector.RemoveTimer(a);       // twice: nothing
    connector.RemoveTimer(999999);  // never handed out: nothing
    uint32_t c = connector.AddTimer(60, noop, nullptr, false);
    // c continues the counter at b + 1 instead of taking the freed id a.
    EXPECT_EQ(c, b + 1);
    // Removing b and c leaves no timer behind for the tests that follow on the same loop.
    connector.RemoveTimer(b);
    connector.RemoveTimer(c);
}

TEST_F(Connector, AOnceTimerFiresOnceOnTheLoopThread) {
    ASSERT_TRUE(CTcpConnect::Instance().Init());
    struct Hit {
        std::mutex mutex;
        std::condition_variable cv;
        int count = 0;
        bool onLoop = false;
    } hit;
    // The callback reaches hit through the void* argument; the last argument is true, as it is for
    // a one-shot timer in the test name.
    uint32_t id = CTcpConnect::Instance().AddTimer(
        1,
        [](int, short, void* argument) {
            auto* h = static_cast<Hit*>(argument);
            std::lock_guard<std::mutex> lock(h->mutex);
            ++h->count;
            h->onLoop = CTcpConnect::Instance().OnLoopThread();
            h->cv.notify_all();
        },
        &hit, true);
    ASSERT_NE(id, 0u);
    std::unique_lock<std::mutex> lock(hit.mutex);
    // Waits up to kWaitLimit for the first call; onLoop is read under the same lock that the
    // callback wrote it under.
    ASSERT_TRUE(hit.cv.wait_for(lock, testsupport::kWaitLimit, [&] { return hit.count == 1; }));
    EXPECT_TRUE(hit.onLoop);
    lock.unlock();
    CTcpConnect::Instance().RemoveTimer(id);
}

TEST_F(Connector, NumericHostsNeedNoLookupAndLocalhostIsLookedUp) {
    in_addr address{};
    ASSERT_TRUE(CTcpConnect::ResolveHost("127.0.0.1", &address));
    // ntohl turns the network-order address into 0x7f000001 for the comparison.
    EXPECT_EQ(ntohl(address.s_addr), 0x7f000001u);
    ASSERT_TRUE(CTcpConnect::ResolveHost("localhost", &address));
    // Only the first octet is checked, so any 127.x.x.x answer for localhost passes.
    EXPECT_EQ(ntohl(address.s_addr) >> 24, 127u);
    // An empty host fails rather than resolving to anything.
    EXPECT_FALSE(CTcpConnect::ResolveHost("", &address));
}

TEST_F(Connector, SmallTilesReconnectFromTheLoopThreadUntilTheirTriesAreUsed) {
    ASSERT_TRUE(CTcpConnect::Instance().Init());
    DevServer server;
    RecordingSink sink;
    ClientSetup setup;
    setup.adjust = [](StreamClientOptions& o) {
        // Two tries mean three connections in all: the first one and two reconnects.
        o.reconnectTries = 2;
        o.groupLogs = true;
    };
    auto client = MakeClient(server, sink, nullptr, setup);
    ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
    // Each round waits until the server's Count(0, 0) reaches this connection's number, then drops
    // it and waits for the connection count, so no drop races a reconnect.
    for (int connection = 1; connection <= 3; ++connection) {
        ASSERT_TRUE(server.WaitFor([&](const Record& r) {
            return r.Count(0, 0) == static_cast<size_t>(connection);
        })) << connection;
        server.Drop();
        ASSERT_TRUE(server.WaitFor([&](const Record& r) { return r.connections >= connection; }));
    }
    ASSERT_TRUE(sink.WaitFor([](const std::vector<SinkEvent>& e) {
        return !e.empty() && e.back().kind == SinkEvent::ReconnectFailed;
    }));
    std::vector<SinkEvent::Kind> kinds;
    for (const auto& e : sink.Events()) kinds.push_back(e.kind);
    using K = SinkEvent::Kind;
    // Each drop is reported as Closed. The first two are followed by Reconnecting and a new
    // Connected, and the third by ReconnectFailed once no tries remain.
    EXPECT_EQ(kinds, (std::vector<K>{K::Connected, K::Closed, K::Reconnecting, K::Connected, K::Closed,
                                     K::Reconnecting, K::Connected, K::Closed, K::ReconnectFailed}));
    // Each of the three drops reports close code 4.
    EXPECT_EQ(sink.CloseCodes(), (std::vector<int>{4, 4, 4}));
    EXPECT_EQ(client->ReconnectTriesLeft(), 0);
    EXPECT_EQ(server.Snapshot().connections, 3);
}

TEST_F(Connector, TheMasterTileAndOtherCodesDoNotReconnect) {
    ASSERT_TRUE(CTcpConnect::Instance().Init());
    struct Case {
        bool master;
        int kick;
    };
    // A master client kicked with 0x30005 and a non-master kicked with 0x30009 must both stay
    // closed, even though each has ten tries.
    for (const Case& c : {Case{true, 0x30005}, Case{false, 0x30009}}) {
        DevServer server;
        RecordingSink sink;
        ClientSetup setup;
        setup.adjust = [](StreamClientOptions& o) { o.reconnectTries = 10; };
        auto client = MakeClient(server, sink, nullptr, setup);
        client->SetMaster(c.master);
        ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
        ASSERT_TRUE(server.WaitFor([](const Record& r) { return r.Count(0, 0) == 1; }));
        server.Kick(c.kick);
        ASSERT_TRUE(sink.WaitClosed());
        // The client is destroyed before its recorded events are inspected.
        client.reset();
        EXPECT_EQ(sink.CloseCodes(), std::vector<int>{c.kick});
        for (const auto& e : sink.Events()) EXPECT_NE(e.kind, SinkEvent::Reconnecting);
        // A single connection on the server confirms that no reconnect was attempted.
        EXPECT_EQ(server.Snapshot().connections, 1);
    }
}

}  // namespace
