// Tilewall's configuration of the stream client against several simulated device servers at
// once: reconnects by role and code, login requests by role, video on and off per tile, the
// newest-frame slot, and what a closed client does with writes. Built into the ThreadSanitizer run
// as well as the normal suite.

#include <flatbuffers/flatbuffers.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/base/clock.h"
#include "realsource.h"
#include "stream/groupmedia.h"
#include "stream/log.h"
#include "stream/protocol.h"
#include "stream/protocol_generated.h"
#include "streamfixture.h"
#include "tests/peers/media/testpicture.h"
#include "tests/support/waitfor.h"

namespace {

using namespace streamtest;
using devserver::DevServer;
using devserver::Record;

template <class T>
const T* Root(const devserver::Frame& frame) {
    flatbuffers::Verifier verifier(frame.body.data(), frame.body.size());
    if (!verifier.VerifyBuffer<T>(nullptr)) return nullptr;
    return flatbuffers::GetRoot<T>(frame.body.data());
}

std::string LogPath() {
    return "/tmp/stream_group_test_" + std::to_string(getpid()) + ".log";
}

// Everything the program log holds so far.
std::string LogText() {
    std::ifstream file(LogPath());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

size_t CountOf(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

class GroupClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(MainLog::Instance().OpenFile(LogPath()));
        ASSERT_TRUE(CTcpConnect::Instance().Init());
    }
    static void TearDownTestSuite() {
        CTcpConnect::Instance().Stop();
        std::remove(LogPath().c_str());
    }
};

// A Tilewall client for `server`, with its own pad code so that log lines tell the tiles apart.
std::unique_ptr<CPlayerClient> MakeTile(IStreamSink& sink, bool master, const std::string& padCode,
                                        std::function<void(StreamClientOptions&)> adjust = nullptr) {
    StreamClientOptions options = GroupClientOptions(&sink);
    // Tries follow each other quickly here; the spacing itself has a test of its own.
    options.reconnectFirstDelayMs = options.reconnectMaxDelayMs = 20;
    if (adjust) adjust(options);
    auto client = std::make_unique<CPlayerClient>(std::move(options));
    client->userId = "user-1";
    client->sessionId = "session-1";
    client->padCode = padCode;
    client->streamFlag = true;
    client->SetMaster(master);
    return client;
}

devserver::Options ServerFor(const std::string& padCode) {
    devserver::Options options;
    options.padCode = padCode;
    options.autoStream = false;
    return options;
}

CVideoDecode& VideoOf(CPlayerClient& client) {
    return static_cast<CGroupMedia*>(client.Options().media.get())->Video();
}

// The connection reports, without the device's quality and screen reports.
std::vector<SinkEvent::Kind> Kinds(RecordingSink& sink) {
    std::vector<SinkEvent::Kind> kinds;
    for (const auto& e : sink.Events())
        if (e.kind != SinkEvent::Quality && e.kind != SinkEvent::Screen) kinds.push_back(e.kind);
    return kinds;
}

using K = SinkEvent::Kind;

TEST_F(GroupClient, ReconnectTableBySmallOrMasterTileAndCloseCode) {
    struct Case {
        const char* name;
        bool master;
        std::function<void(DevServer&)> provoke;
        int code;
        bool reconnects;
    };
    const std::vector<Case> cases = {
        {"small tile, connection lost", false, [](DevServer& s) { s.Drop(); }, 4, true},
        {"small tile, device dropped", false, [](DevServer& s) { s.Kick(0x30004); }, 0x30004, true},
        {"small tile, logged in elsewhere", false, [](DevServer& s) { s.Kick(0x30005, 3); }, 0x30005, true},
        {"small tile, device does not exist", false, [](DevServer& s) { s.Kick(0x30009); }, 0x30009, false},
        {"master, connection lost", true, [](DevServer& s) { s.Drop(); }, 4, false},
        {"master, device dropped", true, [](DevServer& s) { s.Kick(0x30004); }, 0x30004, false},
    };
    // Every device at once on the one loop, as a group window has them.
    std::vector<std::unique_ptr<DevServer>> servers;
    std::vector<std::unique_ptr<RecordingSink>> sinks;
    std::vector<std::unique_ptr<CPlayerClient>> clients;
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string pad = "PAD" + std::to_string(100 + i);
        servers.push_back(std::make_unique<DevServer>(ServerFor(pad)));
        sinks.push_back(std::make_unique<RecordingSink>());
        clients.push_back(MakeTile(*sinks[i], cases[i].master, pad));
        clients[i]->SetVideoEnabled(true);
        ASSERT_TRUE(clients[i]->Connect("127.0.0.1", servers[i]->Port()));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(servers[i]->WaitFor([](const Record& r) { return r.Count(1, 8) == 1; })) << cases[i].name;
        cases[i].provoke(*servers[i]);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (c.reconnects) {
            // Back on the stream: logged in and asking for video again on a new connection.
            ASSERT_TRUE(servers[i]->WaitFor([](const Record& r) { return r.Count(1, 8) == 2; }));
            ASSERT_TRUE(sinks[i]->WaitFor([](const std::vector<SinkEvent>& e) {
                int connected = 0;
                for (const auto& event : e) connected += event.kind == K::Connected;
                return connected == 2;
            }));
            EXPECT_EQ(Kinds(*sinks[i]),
                      (std::vector<K>{K::Connected, K::Closed, K::Reconnecting, K::Connected}));
            EXPECT_EQ(clients[i]->ReconnectTriesLeft(), 9);
            EXPECT_EQ(clients[i]->LastCode(), 0);
            EXPECT_TRUE(VideoOf(*clients[i]).IsRunning()) << "the decoder keeps running";
            EXPECT_EQ(servers[i]->Snapshot().connections, 2);
        } else {
            ASSERT_TRUE(sinks[i]->WaitClosed());
            EXPECT_TRUE(clients[i]->IsClosed());
            EXPECT_EQ(clients[i]->LastCode(), c.code);
            // The window hears of the close first; the decoder is halted right after, on the loop
            // thread.
            EXPECT_TRUE(testsupport::WaitFor([&] { return !VideoOf(*clients[i]).IsRunning(); }))
                << "closed for good stops the decoder";
        }
        EXPECT_EQ(sinks[i]->CloseCodes(), std::vector<int>{c.code});
    }
    // The error-only cases stayed on their one connection.
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].reconnects) continue;
        clients[i].reset();
        EXPECT_EQ(servers[i]->Snapshot().connections, 1) << cases[i].name;
        EXPECT_EQ(Kinds(*sinks[i]), (std::vector<K>{K::Connected, K::Closed})) << cases[i].name;
    }
}

// The reconnect waits run on the platform clock: a test moves it instead of waiting it out.
class DrivenClock {
public:
    DrivenClock() { platform::DriveClock(); }
    ~DrivenClock() { platform::ReleaseClock(); }
    DrivenClock(const DrivenClock&) = delete;
    DrivenClock& operator=(const DrivenClock&) = delete;
};

// A tile with the tiles' own spacing, 1 s growing to 10 s.
std::unique_ptr<CPlayerClient> SpacedTile(RecordingSink& sink, const std::string& padCode) {
    return MakeTile(sink, false, padCode, [](StreamClientOptions& o) {
        o.reconnectFirstDelayMs = GroupClientOptions(nullptr).reconnectFirstDelayMs;
        o.reconnectMaxDelayMs = GroupClientOptions(nullptr).reconnectMaxDelayMs;
    });
}

// The wait the client announced before its try `tryNumber` ("reconnect N in D ms"); -1 when the
// line never came.
int WaitBeforeTry(const std::string& padCode, int tryNumber) {
    const std::string prefix = "padcode=" + padCode + ", reconnect " + std::to_string(tryNumber) + " in ";
    int ms = -1;
    testsupport::WaitFor([&] {
        const std::string text = LogText();
        const size_t at = text.find(prefix);
        if (at == std::string::npos) return false;
        ms = std::atoi(text.c_str() + at + prefix.size());
        return true;
    });
    return ms;
}

// A video packet: the device streams on this connection. Sent before a drop, it reaches the client
// first.
void SendPicture(DevServer& server) {
    server.SendFrame(proto::kTypeMedia, proto::kVideoPacket, {3, 0, 0, 0, 1, 0x41, 0x9a, 0x00, 0x40});
}

int CountOf(RecordingSink& sink, K kind) {
    int n = 0;
    for (const SinkEvent& e : sink.Events()) n += e.kind == kind;
    return n;
}

TEST_F(GroupClient, TriesAreSpacedSoAShortOutageHeals) {
    DrivenClock clock;
    auto server = std::make_unique<DevServer>(ServerFor("PAD300"));
    const uint16_t port = server->Port();
    RecordingSink sink;
    auto client = SpacedTile(sink, "PAD300");
    client->SetVideoEnabled(true);
    ASSERT_TRUE(client->Connect("127.0.0.1", port));
    ASSERT_TRUE(server->WaitFor([](const Record& r) { return r.Count(1, 8) == 1; }));

    // The device server goes away for 3 s: the tries at 1 s and 3 s are refused.
    server.reset();
    for (int tryNumber = 1; tryNumber <= 2; ++tryNumber) {
        const int ms = WaitBeforeTry("PAD300", tryNumber);
        EXPECT_EQ(ms, 1000 << (tryNumber - 1)) << tryNumber;
        platform::AdvanceClock(ms);
    }
    EXPECT_EQ(4000, WaitBeforeTry("PAD300", 3));
    EXPECT_EQ(3, CountOf(sink, K::Reconnecting)) << "the tries wait for the clock, not all ten at once";
    EXPECT_EQ(0, CountOf(sink, K::ReconnectFailed));

    devserver::Options back = ServerFor("PAD300");
    back.port = port;
    DevServer again(back);
    ASSERT_EQ(port, again.Port());
    // The try at 7 s finds it: streaming again, with tries left.
    platform::AdvanceClock(4000);
    ASSERT_TRUE(again.WaitFor([](const Record& r) { return r.Count(1, 8) == 1; }));
    EXPECT_EQ(client->ReconnectTriesLeft(), 7);
    EXPECT_EQ(0, CountOf(sink, K::ReconnectFailed));
    EXPECT_FALSE(client->IsClosed());
    client.reset();
}

TEST_F(GroupClient, WaitsStartOverOnceAReconnectedDeviceStreamsAndTenTriesStayTheLimit) {
    DrivenClock clock;
    auto server = std::make_unique<DevServer>(ServerFor("PAD400"));
    RecordingSink sink;
    auto client = SpacedTile(sink, "PAD400");
    client->SetVideoEnabled(true);
    ASSERT_TRUE(client->Connect("127.0.0.1", server->Port()));
    std::vector<int> waits;

    // Three drops, each on a connection that streamed: every one waits the first delay, and the
    // try comes only when the clock has moved that far.
    for (int drop = 1; drop <= 3; ++drop) {
        ASSERT_TRUE(
            server->WaitFor([&](const Record& r) { return r.Count(1, 8) == static_cast<size_t>(drop); }));
        SendPicture(*server);
        server->Drop();
        const int ms = WaitBeforeTry("PAD400", drop);
        waits.push_back(ms);
        platform::AdvanceClock(ms - 1);
        EXPECT_FALSE(testsupport::WaitFor([&] { return server->Snapshot().connections > drop; },
                                          std::chrono::milliseconds(50)))
            << "try " << drop << " came before its wait was over";
        platform::AdvanceClock(1);
    }

    // Then the device server goes away for good: the waits grow again from the first, and the
    // tenth try of the client's life is its last.
    ASSERT_TRUE(server->WaitFor([](const Record& r) { return r.Count(1, 8) == 4; }));
    SendPicture(*server);
    ASSERT_TRUE(testsupport::WaitFor([&] { return VideoOf(*client).PacketsHandled() == 4; }));
    server.reset();
    for (int tryNumber = 4; tryNumber <= 10; ++tryNumber) {
        const int ms = WaitBeforeTry("PAD400", tryNumber);
        waits.push_back(ms);
        platform::AdvanceClock(ms);
    }
    ASSERT_TRUE(sink.WaitFor(
        [](const std::vector<SinkEvent>& e) { return !e.empty() && e.back().kind == K::ReconnectFailed; }));
    EXPECT_EQ(waits, (std::vector<int>{1000, 1000, 1000, 1000, 2000, 4000, 8000, 10000, 10000, 10000}));
    EXPECT_EQ(client->ReconnectTriesLeft(), 0);
    EXPECT_EQ(CountOf(sink, K::Reconnecting), 10);
    EXPECT_EQ(CountOf(sink, K::ReconnectFailed), 1);
    client.reset();
}

TEST_F(GroupClient, TheEleventhLossReportsFailureAndStopsTheDecoder) {
    DevServer server(ServerFor("PAD200"));
    RecordingSink sink;
    auto client = MakeTile(sink, false, "PAD200");
    client->SetVideoEnabled(true);
    ASSERT_TRUE(client->Connect("127.0.0.1", server.Port()));
    for (size_t connection = 1; connection <= 11; ++connection) {
        ASSERT_TRUE(server.WaitFor([&](const Record& r) { return r.Count(1, 8) == connection; }))
            << connection;
        EXPECT_TRUE(VideoOf(*client).IsRunning()) << connection;
        server.Drop();
    }
    ASSERT_TRUE(sink.WaitFor(
        [](const std::vector<SinkEvent>& e) { return !e.empty() && e.back().kind == K::ReconnectFailed; }));
    std::vector<K> expected = {K::Connected};
    for (int i = 0; i < 10; ++i) expected.insert(expected.end(), {K::Closed, K::Reconnecting, K::Connected});
    expected.insert(expected.end(), {K::Closed, K::ReconnectFailed});
    EXPECT_EQ(Kinds(sink), expected);
    EXPECT_EQ(client->ReconnectTriesLeft(), 0);
    EXPECT_EQ(client->LastCode(), 4);
    EXPECT_FALSE(VideoOf(*client).IsRunning());
    EXPECT_EQ(CountOf(LogText(), "padcode=PAD200, Reconnect FAILED after try 10 times!"), 1u);
    EXPECT_EQ(CountOf(LogText(), "padcode=PAD200, Reconnectting..."), 10u);
    client.reset();
    EXPECT_EQ(server.Snapshot().connections, 11);
}

// The requests after login, in order, as the server saw them.
struct VideoRequests {
    std::vector<std::pair<int, int>> starts;  // (stream flag, video on)
    std::vector<std::tuple<int, int, int>> resolutions;
    std::vector<std::tuple<int, int, int, int>> qualities;  // level, bitrate, frame rate, param
    std::vector<int> order;                                 // subtypes of the three kinds
};

VideoRequests RequestsOf(const Record& record) {
    VideoRequests requests;
    for (const auto& frame : record.frames) {
        if (frame.type != proto::kTypeControl) continue;
        if (frame.subtype == proto::kStartStream) {
            const auto* start = Root<proto::StartStream>(frame);
            requests.starts.emplace_back(start->streamFlag(), start->videoOn());
        } else if (frame.subtype == proto::kSetVideoResolution) {
            const auto* r = Root<proto::SetVideoResolution>(frame);
            requests.resolutions.emplace_back(r->mode(), r->width(), r->height());
        } else if (frame.subtype == proto::kSetVideoQuality) {
            const auto* q = Root<proto::SetVideoQuality>(frame);
            requests.qualities.emplace_back(q->level(), q->bitrate(), q->frameRate(), q->param());
        } else {
            continue;
        }
        requests.order.push_back(frame.subtype);
    }
    return requests;
}

TEST_F(GroupClient, LoginAsksForVideoByRoleAndReportsDelayAsOneAndOne) {
    struct Case {
        bool master;
        int bitrate;
    };
    for (const Case& c : {Case{true, 2048}, Case{false, 256}}) {
        SCOPED_TRACE(c.master ? "master" : "small tile");
        devserver::Options options = ServerFor("PAD300");
        options.autoStream = true;
        DevServer server(options, devserver::MakeRealSource({176, 320, 30, 60}, peers::AacConfig{}));
        RecordingSink sink;
        auto media = std::make_shared<RecordingMedia::Shared>();
        // The stage records what reaches it, to show that audio never does.
        auto client = MakeTile(sink, c.master, "PAD300", [&](StreamClientOptions& o) {
            o.media = std::make_unique<RecordingMedia>(media);
        });
        client->SetVideoEnabled(true);
        ASSERT_TRUE(client->Connect("127.0.0.1", server.Port()));
        ASSERT_TRUE(
            server.WaitFor([](const Record& r) { return r.Count(1, 19) == 1 && r.Count(1, 13) == 1; }));
        VideoRequests requests = RequestsOf(server.Snapshot());
        EXPECT_EQ(requests.order, (std::vector<int>{proto::kStartStream, proto::kSetVideoResolution,
                                                    proto::kSetVideoQuality}));
        EXPECT_EQ(requests.starts, (std::vector<std::pair<int, int>>{{1, 1}}));
        EXPECT_EQ(requests.resolutions, (std::vector<std::tuple<int, int, int>>{{2, 576, 1024}}));
        EXPECT_EQ(requests.qualities,
                  (std::vector<std::tuple<int, int, int, int>>{{255, c.bitrate, 0, 100}}));
        EXPECT_TRUE(client->IsReady());

        // The heartbeat echo is answered with "1##1", whatever the delay.
        ASSERT_TRUE(server.WaitFor([](const Record& r) { return r.Count(1, 3) >= 1; }));
        Record reported = server.Snapshot();
        const auto* report = Root<proto::DelayReport>(*reported.Last(1, 3));
        ASSERT_NE(report, nullptr);
        EXPECT_STREQ(report->report()->c_str(), "1##1");

        // Sound streams with the pictures, and is read and dropped.
        ASSERT_TRUE(server.WaitFor([](const Record& r) { return r.audioSent >= 5; }));
        server.SendScreenStatus(1);  // a marker behind the sound
        ASSERT_TRUE(sink.WaitFor([](const std::vector<SinkEvent>& e) { return e.size() >= 2; }));
        std::lock_guard<std::mutex> lock(media->mutex);
        EXPECT_TRUE(media->audio.empty());
        EXPECT_FALSE(client->IsClosed());
    }
}

bool WaitReady(CPlayerClient& client) {
    return testsupport::WaitFor([&] { return client.IsReady(); });
}

TEST_F(GroupClient, HidingAndShowingATileStopsAndRestartsItsStream) {
    // Two tiles: one shown at bind time, one hidden before its connection is up.
    DevServer shownServer(ServerFor("PAD401"));
    DevServer hiddenServer(ServerFor("PAD402"));
    RecordingSink shownSink, hiddenSink;
    auto shown = MakeTile(shownSink, false, "PAD401");
    auto hidden = MakeTile(hiddenSink, false, "PAD402");
    shown->SetVideoEnabled(true);
    hidden->SetVideoEnabled(false);
    EXPECT_FALSE(hidden->IsVideoOn());
    ASSERT_TRUE(shown->Connect("127.0.0.1", shownServer.Port()));
    ASSERT_TRUE(hidden->Connect("127.0.0.1", hiddenServer.Port()));
    ASSERT_TRUE(WaitReady(*shown));
    ASSERT_TRUE(WaitReady(*hidden));

    // The hidden tile's stop went nowhere (no connection, one line) and its login asked for nothing.
    EXPECT_EQ(CountOf(LogText(), " padcode=PAD402, send packet error: type:1, subtype:8, len:"), 1u);
    shown->SetVideoEnabled(false);
    hidden->SetVideoEnabled(true);
    shown->SetVideoEnabled(false);  // no change: nothing sent
    shown->SetVideoEnabled(true);
    ASSERT_TRUE(shownServer.WaitFor([](const Record& r) { return r.Count(1, 13) == 2; }));
    ASSERT_TRUE(hiddenServer.WaitFor([](const Record& r) { return r.Count(1, 13) == 1; }));

    VideoRequests shownRequests = RequestsOf(shownServer.Snapshot());
    using P = std::pair<int, int>;
    EXPECT_EQ(shownRequests.starts, (std::vector<P>{{1, 1}, {1, 0}, {1, 1}}));
    EXPECT_EQ(shownRequests.order, (std::vector<int>{8, 19, 13, 8, 8, 19, 13}));
    VideoRequests hiddenRequests = RequestsOf(hiddenServer.Snapshot());
    EXPECT_EQ(hiddenRequests.starts, (std::vector<P>{{1, 1}}));
    EXPECT_EQ(hiddenRequests.order, (std::vector<int>{8, 19, 13}));
    EXPECT_EQ(std::get<1>(hiddenRequests.qualities[0]), 256);
}

TEST_F(GroupClient, TheFrameSlotKeepsTheNewestPictureAndFreesTheOlder) {
    RecordingSink sink;
    auto client = MakeTile(sink, false, "PAD500");
    EXPECT_EQ(client->TakeFrame(), nullptr);
    auto make = [](int width) { return VIDEO_DATA::Allocate(width, 2); };
    // Two pictures before the tile draws: the first is freed (the leak check would see it
    // otherwise), the second is drawn.
    client->OnVideoFrame(make(3));
    client->OnVideoFrame(make(5));
    VideoFrame taken = client->TakeFrame();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->width, 5);
    EXPECT_EQ(client->TakeFrame(), nullptr);
    // One left in the slot is freed with the client.
    client->OnVideoFrame(make(7));
}

TEST_F(GroupClient, DecodedPicturesOfEachDeviceReachItsOwnSlot) {
    constexpr int kDevices = 3;
    std::vector<std::unique_ptr<DevServer>> servers;
    std::vector<std::unique_ptr<RecordingSink>> sinks;
    std::vector<std::unique_ptr<CPlayerClient>> clients;
    for (int i = 0; i < kDevices; ++i) {
        std::string pad = "PAD60" + std::to_string(i);
        devserver::Options options = ServerFor(pad);
        options.autoStream = true;
        servers.push_back(
            std::make_unique<DevServer>(options, devserver::MakeRealSource({160, 288, 30, 30})));
        sinks.push_back(std::make_unique<RecordingSink>());
        clients.push_back(MakeTile(*sinks[i], i == 0, pad));
        clients[i]->SetVideoEnabled(true);
        ASSERT_TRUE(clients[i]->Connect("127.0.0.1", servers[i]->Port()));
    }
    // Each tile's slot fills with its own device's moving pictures: a later picture carries a
    // later number.
    for (int i = 0; i < kDevices; ++i) {
        SCOPED_TRACE(i);
        int first = -1;
        int later = -1;
        for (int spin = 0; spin < 20000 && later <= first; ++spin) {
            if (VideoFrame frame = clients[i]->TakeFrame()) {
                // The device obeyed the tile's resolution request.
                ASSERT_EQ(frame->width, 576);
                ASSERT_EQ(frame->height, 1024);
                ASSERT_EQ(frame->size, 576 * 1024 * 4);
                int number = peers::TestPicture::ReadNumber(frame->data, frame->width, frame->height);
                ASSERT_LE(number, 30 * 60) << "not a picture the device sent";
                (first < 0 ? first : later) = number;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        EXPECT_GT(later, first);
    }
}

// A device whose screen goes still sends no more pictures. The last ones came too soon after the
// picture shown to be handed on at once; the tile still gets the last one, for either role.
TEST_F(GroupClient, ATileEndsOnTheLastPictureBeforeTheScreenWentStill) {
    peers::H264Config config;
    config.width = 176;
    config.height = 320;
    peers::H264Source source(config);
    ASSERT_TRUE(source.IsOpen()) << source.Error();
    const std::vector<peers::VideoUnit> units = source.Frames(3);
    for (const bool master : {false, true}) {
        SCOPED_TRACE(master ? "master" : "small tile");
        DevServer server(ServerFor("PAD650"));
        RecordingSink sink;
        auto client = MakeTile(sink, master, "PAD650");
        client->SetVideoEnabled(true);
        ASSERT_TRUE(client->Connect("127.0.0.1", server.Port()));
        ASSERT_TRUE(testsupport::WaitFor([&] { return client->IsReady(); }));
        // Three pictures back to back, then a still screen.
        for (const peers::VideoUnit& unit : units)
            server.SendFrame(proto::kTypeMedia, proto::kVideoPacket, unit.Body());
        int last = -1;
        EXPECT_TRUE(testsupport::WaitFor([&] {
            if (VideoFrame frame = client->TakeFrame())
                last = peers::TestPicture::ReadNumber(frame->data, frame->width, frame->height);
            return last == 2;
        })) << "the tile stayed on picture "
            << last;
        EXPECT_TRUE(sink.CloseCodes().empty());
    }
}

size_t TouchCount(const Record& r) {
    return r.Count(proto::kTypeInput, proto::kTouchEvent);
}

// Holds the connector's one loop thread in a task of its own until released (or destroyed), as
// a long pass over many devices' video holds it. The task keeps the state it waits on alive, so
// the holder may go while the loop thread is still leaving the task.
class BusyLoop {
public:
    explicit BusyLoop(CPlayerClient& anyClient) : state_(std::make_shared<State>()) {
        CTcpConnect::Instance().RunOnLoop(&anyClient, [state = state_] {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->entered = true;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
        });
    }
    ~BusyLoop() { Release(); }
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return state_->changed.wait_for(lock, testsupport::kWaitLimit, [this] { return state_->entered; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, released = false;
    };
    std::shared_ptr<State> state_;
};

TEST_F(GroupClient, AGroupTouchReachesEveryDeviceWhileTheLoopThreadIsBusy) {
    // The window writes a group touch to every device itself; none of them waits for the loop
    // thread, which may be busy reading video, to come round to its connection.
    constexpr int kDevices = 3;
    std::vector<std::unique_ptr<DevServer>> servers;
    std::vector<std::unique_ptr<RecordingSink>> sinks;
    std::vector<std::unique_ptr<CPlayerClient>> tiles;
    for (int i = 0; i < kDevices; ++i) {
        const std::string pad = "PAD80" + std::to_string(i);
        servers.push_back(std::make_unique<DevServer>(ServerFor(pad)));
        sinks.push_back(std::make_unique<RecordingSink>());
        tiles.push_back(MakeTile(*sinks.back(), i == 0, pad));
        tiles.back()->SetVideoEnabled(true);
        ASSERT_TRUE(tiles.back()->Connect("127.0.0.1", servers.back()->Port()));
    }
    for (auto& tile : tiles) ASSERT_TRUE(WaitReady(*tile));
    for (auto& server : servers)
        ASSERT_TRUE(server->WaitFor([](const Record& r) { return r.Count(1, 13) == 1; }));

    // The loop is held at a moment when none of its own frames (a heartbeat, a delay report)
    // waits on a connection: a touch written behind one of those rightly waits for the loop too,
    // so that the device gets them in order.
    std::unique_ptr<BusyLoop> busy;
    const auto limit = std::chrono::steady_clock::now() + testsupport::kWaitLimit;
    for (;;) {
        busy = std::make_unique<BusyLoop>(*tiles[0]);
        ASSERT_TRUE(busy->WaitEntered());
        if (std::all_of(tiles.begin(), tiles.end(), [](auto& tile) { return tile->QueuedBytes() == 0; }))
            break;
        busy.reset();
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the loop never came round with nothing queued";
    }
    int x = 288, y = 510, aux = 0;
    for (auto& tile : tiles) tile->ControlTouch(1, TOUCH_DOWN, &x, &y, &aux);
    for (auto& server : servers)
        EXPECT_TRUE(server->WaitFor([](const Record& r) { return TouchCount(r) == 1; }));
    busy->Release();

    // The connections go on as before: the up written after the loop is free again follows the
    // down, and each device got exactly the touches sent, whole.
    for (auto& tile : tiles) tile->ControlTouch(0, TOUCH_UP, nullptr, nullptr, nullptr);
    for (auto& server : servers) {
        ASSERT_TRUE(server->WaitFor([](const Record& r) { return TouchCount(r) == 2; }));
        const Record record = server->Snapshot();
        EXPECT_EQ(record.Touches(), (std::vector<std::array<int, 3>>{{TOUCH_DOWN, 288, 510}}));
        const auto* up = Root<proto::TouchEvent>(*record.Last(proto::kTypeInput, proto::kTouchEvent));
        ASSERT_NE(up, nullptr);
        EXPECT_EQ(up->action(), TOUCH_UP);
    }
    for (auto& tile : tiles) EXPECT_FALSE(tile->IsClosed());
}

TEST_F(GroupClient, AClosedClientDropsWritesAndLogsOnceWithoutTheBody) {
    DevServer server(ServerFor("PAD700"));
    RecordingSink sink;
    auto client = MakeTile(sink, false, "PAD700");
    // Before any connection: a login is refused with its type and length only; the session id
    // it carries stays out of the log.
    client->sessionId = "secret-session-7f3a";
    client->SendLogin();
    std::string log = LogText();
    EXPECT_EQ(CountOf(log, " padcode=PAD700, send packet error: type:0, subtype:0, len:"), 1u);
    EXPECT_EQ(log.find("secret-session-7f3a"), std::string::npos);
    client->sessionId = "session-1";

    client->SetVideoEnabled(true);
    ASSERT_TRUE(client->Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(server.WaitFor([](const Record& r) { return r.Count(1, 8) == 1; }));
    server.Kick(0x30009);
    ASSERT_TRUE(sink.WaitClosed());
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(client->SendPacket(2, 100, nullptr, 0));
    int x = 5, y = 6, aux = 0;
    client->ControlTouch(1, TOUCH_DOWN, &x, &y, &aux);
    client->SetVideoEnabled(false);
    EXPECT_EQ(CountOf(LogText(), "padcode=PAD700, connection closed, writes dropped"), 1u);
    client.reset();
    Record record = server.Snapshot();
    EXPECT_EQ(record.Count(2, 100), 0u);
    EXPECT_EQ(record.Count(2, 200), 0u);
}

}  // namespace
