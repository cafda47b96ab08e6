/*
 * Tests for the stream client against an in-process DevServer, driven through the CTcpConnect
 * singleton's loop. StreamClient tests run twice, as Player and as Tilewall (group options, master
 * tile), and PlayerClient tests run only as Player. Each test sets devserver::Options, builds a
 * client with MakeClient wired to a RecordingSink and a shared RecordingMedia state, and connects
 * it. It then waits either on the server's Record of frames the client wrote or on the sink's
 * events, and decodes the bodies as flatbuffers. Some tests fix the steady clock with DriveClock
 * and step it with AdvanceClock; TearDown releases it.
 */
#include <flatbuffers/flatbuffers.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "platform/base/clock.h"
#include "stream/groupmedia.h"
#include "stream/protocol.h"
#include "stream/protocol_generated.h"
#include "streamfixture.h"

namespace {

using namespace streamtest;
using devserver::DevServer;
using devserver::Record;

// Shared fixture: the loop starts once per suite, and each test gets fresh sink and media state.
class ClientBase : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CTcpConnect::Instance().Init()); }
    // As a program does at its end: the loop thread ends before libcrypto's exit clean-up.
    static void TearDownTestSuite() { CTcpConnect::Instance().Stop(); }
    // Releases the driven clock so the next test sees real time again, and clears the resolver,
    // whose stub captures locals of the test that installed it.
    void TearDown() override {
        platform::ReleaseClock();
        CTcpConnect::Instance().SetResolver(nullptr);
    }

    // Written by the client's media stage on the loop thread and read by the tests, so every read
    // below takes its mutex first; the shared_ptr lets the client and the test both hold it.
    std::shared_ptr<RecordingMedia::Shared> media_ = std::make_shared<RecordingMedia::Shared>();
    RecordingSink sink_;
};

// Player's behaviour only.
class PlayerClient : public ClientBase {};

// What Player and Tilewall share, run in both configurations. Tilewall's client runs as the
// master tile here (it never reconnects); the recording media stage stands in for its decoder.
class StreamClient : public ClientBase, public ::testing::WithParamInterface<bool> {
protected:
    bool Group() const { return GetParam(); }
    // For Tilewall, marks the client master and wraps the caller's adjust. The wrapper replaces
    // the options with GroupClientOptions for the same sink, keeps the media stage already set,
    // and only then runs the caller's adjust, so a change such as thinMoves = false still lands on
    // top of the group defaults. adjust is captured by value because setup.adjust is overwritten.
    ClientSetup Setup(ClientSetup setup = {}) {
        if (Group()) {
            setup.master = true;
            auto adjust = setup.adjust;
            setup.adjust = [adjust](StreamClientOptions& o) {
                StreamClientOptions group = GroupClientOptions(o.sink);
                group.media = std::move(o.media);
                o = std::move(group);
                if (adjust) adjust(o);
            };
        }
        return setup;
    }
    // For tests that build CPlayerClient directly, without a media stage.
    StreamClientOptions Options(IStreamSink* sink) {
        StreamClientOptions options;
        options.sink = sink;
        if (Group()) options = GroupClientOptions(sink);
        return options;
    }
};

// Test names end in /Player for false and /Tilewall for true.
INSTANTIATE_TEST_SUITE_P(Configurations, StreamClient, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Tilewall" : "Player";
                         });

// A StartStream control frame is the client's last start-up step here, so waiting for it means the
// handshake and login are done.
bool Ready(const Record& r) {
    return r.Count(proto::kTypeControl, proto::kStartStream) > 0;
}

// Verifies the whole body before reading it, so a truncated or malformed body gives null rather
// than reading out of bounds; callers assert non-null before use.
template <class T>
const T* Root(const devserver::Frame& frame) {
    flatbuffers::Verifier verifier(frame.body.data(), frame.body.size());
    if (!verifier.VerifyBuffer<T>(nullptr)) return nullptr;
    return flatbuffers::GetRoot<T>(frame.body.data());
}

// The vtable offsets a table carries, to tell written fields from defaults.
bool HasField(const devserver::Frame& frame, flatbuffers::voffset_t slot) {
    // Reads the vtable without verifying. Flatbuffers leaves a scalar unwritten when it equals its
    // default, so a zero offset means the default was kept. Field i sits at slot 4 + 2i: 4 is the
    // first field, 6 the second, and so on.
    return flatbuffers::GetRoot<flatbuffers::Table>(frame.body.data())->GetOptionalFieldOffset(slot) != 0;
}

TEST_P(StreamClient, HappyPathHandshakeLoginHeartbeatDelayAndStreamStart) {
    devserver::Options options;
    // With echoing off, the first heartbeat is the only one the server holds until the test echoes
    // it after moving the clock.
    options.echoHeartbeats = false;  // echoed by hand below, on the driven clock
    DevServer server(options);
    // Fixes the steady clock at 50 000 ms, which becomes the hello's clock field and the heartbeat
    // stamp.
    platform::DriveClock(50'000, platform::WallTimeMs());
    auto client = MakeClient(server, sink_, media_, Setup());
    ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));

    ASSERT_TRUE(
        server.WaitFor([](const Record& r) { return r.Count(proto::kTypeControl, proto::kHeartbeat) >= 1; }));
    Record record = server.Snapshot();
    // The hello is fixed-size: a 4-byte tag, a little-endian 32-bit version, then three 64-bit
    // fields at 8, 16 and 24.
    ASSERT_EQ(record.hello.size(), proto::kHelloSize);
    EXPECT_EQ(std::string(record.hello.begin(), record.hello.begin() + 4), "VXR2");
    EXPECT_EQ(proto::GetLE32(record.hello.data() + 4), 0x00020000u);
    EXPECT_GT(static_cast<int64_t>(proto::GetLE64(record.hello.data() + 8)), 1'600'000'000);
    // Offset 16 carries the driven steady clock exactly.
    EXPECT_EQ(static_cast<int64_t>(proto::GetLE64(record.hello.data() + 16)), 50'000);
    EXPECT_EQ(proto::GetLE64(record.hello.data() + 24), 0u);
    EXPECT_TRUE(record.answerDecrypted);
    ASSERT_TRUE(record.tick.has_value());
    EXPECT_EQ(*record.tick, 50'000);
    EXPECT_TRUE(record.loginValid) << record.loginProblem;
    // The login comes first, then the heartbeat at once.
    ASSERT_GE(record.frames.size(), 2u);
    EXPECT_EQ(record.frames[0].type, proto::kTypeSession);
    EXPECT_EQ(record.frames[1].subtype, proto::kHeartbeat);
    const auto* heartbeat = Root<proto::Heartbeat>(record.frames[1]);
    ASSERT_NE(heartbeat, nullptr);
    // The stamp is the steady clock written as decimal text.
    EXPECT_STREQ(heartbeat->stamp()->c_str(), "50000");

    // LoginAck -> StartStream: flag 1 and video on are both defaults, so the table is empty.
    ASSERT_TRUE(server.WaitFor(Ready));
    Record started = server.Snapshot();
    const devserver::Frame* start = started.Last(proto::kTypeControl, proto::kStartStream);
    ASSERT_NE(Root<proto::StartStream>(*start), nullptr);
    // Slots 4, 6 and 8 are the table's first three fields; all are left at their defaults.
    for (flatbuffers::voffset_t slot : {4, 6, 8}) EXPECT_FALSE(HasField(*start, slot)) << slot;
    EXPECT_TRUE(client->IsReady());

    // The echo arrives 35 ms after its stamp.
    platform::AdvanceClock(35);
    server.SendFrame(proto::kTypeControl, proto::kHeartbeat, record.frames[1].body);
    ASSERT_TRUE(server.WaitFor(
        [](const Record& r) { return r.Count(proto::kTypeControl, proto::kDelayReport) >= 1; }));
    Record reported = server.Snapshot();
    const auto* report = Root<proto::DelayReport>(*reported.Last(proto::kTypeControl, proto::kDelayReport));
    ASSERT_NE(report, nullptr);
    // Player measures the delay; Tilewall reports "1##1" whatever it is.
    EXPECT_STREQ(report->report()->c_str(), Group() ? "1##1" : "35##1");

    // The timer keeps the heartbeat going every second.
    ASSERT_TRUE(
        server.WaitFor([](const Record& r) { return r.Count(proto::kTypeControl, proto::kHeartbeat) >= 2; }));

    // The owner's own close stays silent.
    client.reset();
    EXPECT_TRUE(sink_.CloseCodes().empty());
    std::lock_guard<std::mutex> lock(media_->mutex);
    EXPECT_EQ(media_->stops, 1);
}

// Streams until the media stage has seen enough, then checks every body arrived intact.
// Without audio (Tilewall reads the sound and drops it) only the pictures are compared.
void ExpectMediaIntact(RecordingMedia::Shared& media, size_t pictures, size_t videoBytes, size_t audioBytes,
                       bool audio) {
    // Waits until at least `pictures` video bodies have arrived, and, with audio, half as many
    // audio bodies.
    ASSERT_TRUE(WaitMedia(media, [&](const RecordingMedia::Shared& m) {
        return m.video.size() >= pictures && (!audio || m.audio.size() >= pictures / 2);
    }));
    // A fresh source of the same sizes replays the same sequence, so the received bodies can be
    // compared one by one.
    auto expected = devserver::MakeCountingSource(videoBytes, audioBytes);
    std::lock_guard<std::mutex> lock(media.mutex);
    if (!audio) {
        EXPECT_TRUE(media.audio.empty());
        size_t v = 0;
        while (v < media.video.size()) {
            for (const auto& body : expected->NextVideo(false)) {
                // A batch may run past what was received; the comparison stops at the last
                // received body.
                if (v >= media.video.size()) break;
                ASSERT_EQ(media.video[v], body) << "video body " << v;
                ++v;
            }
        }
        return;
    }
    size_t v = 0;
    size_t a = 0;
    // Rounds pair one video batch with one audio batch, in the order the source produces them.
    while (v + 3 <= media.video.size() && a < media.audio.size()) {
        for (const auto& body : expected->NextVideo(false)) {
            if (v >= media.video.size()) break;
            ASSERT_EQ(media.video[v], body) << "video body " << v;
            ++v;
        }
        for (const auto& body : expected->NextAudio()) {
            ASSERT_EQ(media.audio[a], body) << "audio body " << a;
            ++a;
        }
    }
    // At least half the requested pictures must have been checked in order.
    EXPECT_GE(v, pictures / 2);
}

TEST_P(StreamClient, SessionOverOneByteChunksDeliversEveryBodyIntact) {
    devserver::Options options;
    // The server writes each byte on its own, so the client has to reassemble headers and bodies
    // across many reads; 5 ms between pictures keeps the run short.
    options.oneByteChunks = true;
    options.videoIntervalMs = 5;
    DevServer server(options, devserver::MakeCountingSource(600, 40));
    auto client = MakeClient(server, sink_, media_, Setup());
    ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
    ASSERT_TRUE(server.WaitFor(Ready));
    EXPECT_TRUE(server.Snapshot().loginValid);
    // Tilewall drops sound, so it is checked on pictures only.
    ExpectMediaIntact(*media_, 8, 600, 40, !Group());
}

TEST_P(StreamClient, CoalescedFramesAreAllDispatchedInOrder) {
    devserver::Options options;
    options.autoStream = false;
    DevServer server(options, devserver::MakeCountingSource());
    auto client = MakeClient(server, sink_, media_, Setup());
    ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
    ASSERT_TRUE(server.WaitFor(Ready));

    // Three picture batches and one audio frame, all queued to go out in a single write.
    auto source = devserver::MakeCountingSource(3000, 100);
    std::vector<devserver::Frame> frames;
    for (int i = 0; i < 3; ++i)
        for (auto& body : source->NextVideo(false))
            frames.push_back({proto::kTypeMedia, proto::kVideoPacket, body});
    frames.push_back({proto::kTypeMedia, proto::kAudioFrame, source->NextAudio()[0]});
    // The client must split one read into several frames, keeping their order.
    server.SendCoalesced(frames);
    server.SendScreenStatus(-2);
    server.SendQualityState(2048, 200);
    // Tilewall's login asked for a quality (level 255); the device's answer to it is not one of
    // these frames.
    auto ours = [](std::vector<SinkEvent> events) {
        // Drops only the event whose b is 255, so the quality answer sent below is still counted.
        std::erase_if(events, [](const SinkEvent& e) { return e.kind == SinkEvent::Quality && e.b == 255; });
        return events;
    };
    // The three events come in the order sent: Connected, then the screen status, then the quality
    // state.
    ASSERT_TRUE(sink_.WaitFor([&](const std::vector<SinkEvent>& e) { return ours(e).size() >= 3; }));
    auto events = ours(sink_.Events());
    EXPECT_EQ(events[0].kind, SinkEvent::Connected);
    EXPECT_EQ(events[1].kind, SinkEvent::Screen);
    EXPECT_EQ(events[1].a, -2);
    EXPECT_EQ(events[2].kind, SinkEvent::Quality);
    EXPECT_EQ(events[2].a, 2048);
    EXPECT_EQ(events[2].b, 200);
    std::lock_guard<std::mutex> lock(media_->mutex);
    ASSERT_EQ(media_->video.size(), 5u);  // SPS, PPS, key, then two other frames
    EXPECT_EQ(media_->video[2][0], proto::kVideoKey);
    // Tilewall reads the audio frame and drops it; Player passes it on.
    if (Group()) {
        EXPECT_TRUE(media_->audio.empty());
    } else {
        ASSERT_EQ(media_->audio.size(), 1u);
        EXPECT_EQ(media_->audio[0].size(), 101u);
    }
}

TEST_P(StreamClient, UnknownAndShortFramesAreDroppedWithoutLosingSync) {
    devserver::Options options;
    options.autoStream = false;
    DevServer server(options);
    auto client = MakeClient(server, sink_, media_, Setup());
    ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
    ASSERT_TRUE(server.WaitFor(Ready));

    // Each frame has a length the reader must still skip exactly: unknown types, a subtype only a
    // client sends, and media bodies too short to carry data.
    std::vector<devserver::Frame> junk = {
        {9, 9, std::vector<uint8_t>(300, 0xee)},                       // unknown type
        {proto::kTypeMedia, 7, std::vector<uint8_t>(50, 0x01)},        // media of an unknown subtype
        {proto::kTypeInput, proto::kKeyEvent, {1, 2, 3}},              // a client-only message
        {proto::kTypeControl, 99, {}},                                 // unknown subtype, empty body
        {proto::kTypeMedia, proto::kVideoPacket, {proto::kVideoKey}},  // kind without data
        {proto::kTypeMedia, proto::kVideoPacket, {}},
        {proto::kTypeMedia, proto::kAudioFrame, {1}},
    };
    for (const auto& frame : junk) server.SendFrame(frame.type, frame.subtype, frame.body);
    // This frame only reaches the sink if the framing stayed in step through all the junk.
    server.SendScreenStatus(3);
    ASSERT_TRUE(sink_.WaitFor([](const std::vector<SinkEvent>& e) {
        for (const auto& event : e)
            if (event.kind == SinkEvent::Screen) return true;
        return false;
    }));
    EXPECT_TRUE(sink_.CloseCodes().empty());
    EXPECT_FALSE(client->IsClosed());
    std::lock_guard<std::mutex> lock(media_->mutex);
    // None of the short media bodies was handed on, and the connection stayed open.
    EXPECT_TRUE(media_->video.empty());
    EXPECT_TRUE(media_->audio.empty());
}

// One row of CloseCodeTable: how to set up the server and client, what to do once running, and the
// close code expected.
struct CloseCase {
    const char* name;
    std::function<void(devserver::Options&, ClientSetup&)> configure;
    // Runs once the session is up (or at once when `afterLogin` is false).
    std::function<void(DevServer&)> provoke;
    bool afterLogin;
    // The single code the sink must get, which is also the client's LastCode.
    int code;
};

// Deterministic bytes: byte i is 0x9b XOR (i * 31), truncated to 8 bits. For example, i = 0 gives
// 0x9b and i = 1 gives 0x9b ^ 0x1f = 0x84.
std::vector<uint8_t> Garbage(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(0x9b ^ (i * 31));
    return bytes;
}

// The codes as the rows set them: 5 for a failed handshake or a malformed frame, 4 for a lost
// connection, a kick's own code or 0 without one, 0x20010 for a refused login, and
// StartAppResult's own code.
TEST_P(StreamClient, CloseCodeTable) {
    auto none = [](devserver::Options&, ClientSetup&) {};
    auto nothing = [](DevServer&) {};
    const std::vector<CloseCase> cases = {
        {"non-zero hello code", [](devserver::Options& o, ClientSetup&) { o.helloCode = 0x20008; }, nothing,
         false, 5},
        {"bad test block", [](devserver::Options& o, ClientSetup&) { o.testCode = 0x20012; }, nothing, false,
         5},
        {"wrong key", [](devserver::Options& o, ClientSetup&) { o.privateKeyPem = "not a key"; }, nothing,
         false, 5},
        {"ShakeKick with code", none, [](DevServer& s) { s.Kick(0x30005); }, true, 0x30005},
        {"ShakeKick subtype 4 with code", none, [](DevServer& s) { s.Kick(0x30004, 4); }, true, 0x30004},
        {"ShakeKick without code", none, [](DevServer& s) { s.Kick(std::nullopt); }, true, 0},
        {"login refused", [](devserver::Options& o, ClientSetup&) { o.sessionId = "other"; }, nothing, false,
         0x20010},
        {"StartAppResult with code",
         [](devserver::Options& o, ClientSetup& c) {
             o.startAppCode = 0x30013;
             c.appName = "com.example.game";
         },
         nothing, false, 0x30013},
        {"server close mid-body", none,
         [](DevServer& s) { s.CloseMidBody(proto::kTypeMedia, proto::kVideoPacket, 5000, 1200); }, true, 4},
        {"server drops", none, [](DevServer& s) { s.Drop(); }, true, 4},
        {"oversized table length", none,
         [](DevServer& s) {
             // Only a header whose table length is one past the maximum is sent; the client must
             // close on the header alone, with no body to wait for.
             uint8_t header[proto::kHeaderSize];
             proto::WriteHeader(header,
                                {proto::kTypeControl, proto::kQualityState, proto::kMaxTableBody + 1});
             s.SendRaw({header, header + sizeof header});
         },
         true, 5},
        {"oversized video length", none,
         [](DevServer& s) {
             uint8_t header[proto::kHeaderSize];
             // The largest 32-bit length: the client must refuse it rather than wait for or
             // allocate that much.
             proto::WriteHeader(header, {proto::kTypeMedia, proto::kVideoPacket, 0xffffffffu});
             s.SendRaw({header, header + sizeof header});
         },
         true, 5},
        {"corrupt ShakeKick table", none, [](DevServer& s) { s.SendFrame(0, 2, Garbage(40)); }, true, 5},
        {"corrupt QualityState table", none,
         [](DevServer& s) {
             // Read as the flatbuffers root offset, the first four bytes point far past the 6-byte
             // body.
             s.SendFrame(1, 14, {0xff, 0xff, 0xff, 0x7f, 0, 0});
         },
         true, 5},
        {"table shorter than its root offset", none,
         [](DevServer& s) {
             // Two bytes, fewer than the 4-byte root offset itself.
             s.SendFrame(3, 1, {1, 0});
         },
         true, 5},
    };
    // Each row gets its own server, sink and media state, so codes and stops from one row cannot
    // be counted in another.
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        devserver::Options options;
        options.autoStream = false;
        ClientSetup setup;
        c.configure(options, setup);
        DevServer server(options);
        RecordingSink sink;
        auto media = std::make_shared<RecordingMedia::Shared>();
        auto client = MakeClient(server, sink, media, Setup(setup));
        ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
        // Rows that fail during the handshake or login close before StartStream, so nothing is
        // waited for or provoked.
        if (c.afterLogin) {
            ASSERT_TRUE(server.WaitFor(Ready));
            c.provoke(server);
        }
        ASSERT_TRUE(sink.WaitClosed());
        EXPECT_EQ(sink.CloseCodes(), std::vector<int>{c.code});
        EXPECT_TRUE(client->IsClosed());
        EXPECT_EQ(client->LastCode(), c.code);
        // Destroying the client after it closed itself must still stop the media stage exactly
        // once.
        client.reset();
        std::lock_guard<std::mutex> lock(media->mutex);
        EXPECT_EQ(media->stops, 1);
    }
}

// Binding to port 0 on loopback makes the system pick a free port. The socket is closed after
// reading the number, so a connect there is refused.
TEST_P(StreamClient, RefusedConnectClosesWithCode4) {
    // A port that was just free: nothing listens on it.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);

    CPlayerClient client(Options(&sink_));
    // Master as in Setup, which the fixture describes as never reconnecting, so the refusal yields
    // one close.
    client.SetMaster(true);
    client.host = "127.0.0.1";
    client.port = ntohs(address.sin_port);
    ASSERT_TRUE(CTcpConnect::Instance().Connect(&client));
    ASSERT_TRUE(sink_.WaitClosed());
    EXPECT_EQ(sink_.CloseCodes(), std::vector<int>{4});
}

TEST_P(StreamClient, UnresolvableHostClosesWithCode2) {
    std::vector<std::string> asked;
    std::mutex mutex;
    // The stub records every host it is asked for and fails each one. The mutex is there because
    // it runs on the loop thread while the test reads `asked`.
    CTcpConnect::Instance().SetResolver([&](const std::string& host, in_addr*) {
        std::lock_guard<std::mutex> lock(mutex);
        asked.push_back(host);
        return false;
    });
    CPlayerClient client(Options(&sink_));
    client.SetMaster(true);
    client.host = "device-7.stream.example";
    client.port = 9000;
    ASSERT_TRUE(CTcpConnect::Instance().Connect(&client));
    ASSERT_TRUE(sink_.WaitClosed());
    EXPECT_EQ(sink_.CloseCodes(), std::vector<int>{2});
    std::lock_guard<std::mutex> lock(mutex);
    // Asked exactly once: the failed lookup is not retried.
    EXPECT_EQ(asked, std::vector<std::string>{"device-7.stream.example"});
}

TEST_P(StreamClient, AppStartWaitsForItsResultBeforeStreamingAndInput) {
    devserver::Options options;
    options.autoStream = false;
    DevServer server(options);
    ClientSetup setup;
    setup.appName = "com.example.game";
    auto client = MakeClient(server, sink_, media_, Setup(setup));
    ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
    ASSERT_TRUE(server.WaitFor(Ready));
    Record record = server.Snapshot();
    const auto* start = Root<proto::StartApp>(*record.Last(proto::kTypeControl, proto::kStartApp));
    ASSERT_NE(start, nullptr);
    EXPECT_STREQ(start->app()->c_str(), "com.example.game");
    // StartApp went out before StartStream.
    size_t appAt = 0, streamAt = 0;
    for (size_t i = 0; i < record.frames.size(); ++i) {
        if (record.frames[i].subtype == proto::kStartApp && record.frames[i].type == 1) appAt = i;
        if (record.frames[i].subtype == proto::kStartStream && record.frames[i].type == 1) streamAt = i;
    }
    EXPECT_LT(appAt, streamAt);
    EXPECT_TRUE(client->IsReady());
}

TEST_P(StreamClient, InputBeforeTheStreamStartsIsDropped) {
    devserver::Options options;
    // The server withholds the login answer, so the stream has not started when the key and touch
    // are sent.
    options.answerLogin = false;
    options.autoStream = false;
    DevServer server(options);
    auto client = MakeClient(server, sink_, media_, Setup());
    ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
    ASSERT_TRUE(server.WaitFor([](const Record& r) { return r.loginValid; }));
    int x = 10, y = 20, aux = 0;
    client->ControlKey(30, true);
    client->ControlTouch(1, TOUCH_DOWN, &x, &y, &aux);
    // Let the server answer now; the next key is the first one sent.
    server.SendFrame(0, 0, {});
    ASSERT_TRUE(server.WaitFor(Ready));
    client->ControlKey(31, false);
    ASSERT_TRUE(
        server.WaitFor([](const Record& r) { return r.Count(proto::kTypeInput, proto::kKeyEvent) >= 1; }));
    Record record = server.Snapshot();
    // One key, the one sent after Ready: the input sent earlier was dropped, not queued.
    EXPECT_EQ(record.Count(proto::kTypeInput, proto::kKeyEvent), 1u);
    EXPECT_EQ(record.Count(proto::kTypeInput, proto::kTouchEvent), 0u);
    const auto* key = Root<proto::KeyEvent>(*record.Last(proto::kTypeInput, proto::kKeyEvent));
    EXPECT_EQ(key->key(), 31);
    EXPECT_EQ(key->down(), 0);
}

TEST_F(PlayerClient, MovesAreThinnedTo20MsWhileDownAndUpAlwaysPass) {
    devserver::Options options;
    options.autoStream = false;
    DevServer server(options);
    // Moves are judged on the driven clock; the steps below move it by their advance.
    platform::DriveClock(100'000, platform::WallTimeMs());
    auto client = MakeClient(server, sink_, media_);
    ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
    ASSERT_TRUE(server.WaitFor(Ready));

    int xs[2] = {100, 200}, ys[2] = {300, 400}, aux[2] = {0, 0};
    struct Step {
        int advance;
        int action;
        int count;
        bool sent;
    };
    // Trace: the down and first move at 0 ms pass, and the moves at 10 and 19 ms fall within 20 ms
    // of it. At 20 ms the two-finger move passes, and so do the second down and, at 25 ms, the up.
    // At 50 ms a move passes, 30 ms after the last one sent. A move with no points is not sent,
    // nor one with the clock set back 50 ms.
    const std::vector<Step> steps = {
        {0, TOUCH_DOWN, 1, true},    {0, TOUCH_MOVE, 1, true},  {10, TOUCH_MOVE, 1, false},
        {9, TOUCH_MOVE, 2, false},   {1, TOUCH_MOVE, 2, true},  {0, TOUCH_DOWN, 2, true},
        {5, TOUCH_UP, 0, true},      {25, TOUCH_MOVE, 1, true}, {0, TOUCH_MOVE, 0, false},
        {-50, TOUCH_MOVE, 1, false},
    };
    size_t expected = 0;
    for (const Step& step : steps) {
        platform::AdvanceClock(step.advance);
        client->ControlTouch(step.count, step.action, xs, ys, aux);
        expected += step.sent;
    }
    // The key goes out on the same connection after the touches, so once the server has it, every
    // touch that was sent is already recorded.
    client->ControlKey(1, true);  // a marker: everything before it has been written
    ASSERT_TRUE(
        server.WaitFor([](const Record& r) { return r.Count(proto::kTypeInput, proto::kKeyEvent) == 1; }));
    Record record = server.Snapshot();
    std::vector<const devserver::Frame*> touches;
    for (const auto& f : record.frames)
        if (f.type == proto::kTypeInput && f.subtype == proto::kTouchEvent) touches.push_back(&f);
    ASSERT_EQ(touches.size(), expected);
    std::vector<int> actions;
    for (const auto* f : touches) actions.push_back(Root<proto::TouchEvent>(*f)->action());
    // Down, move, move, down, up, move, as the trace gives, with down 0, up 1 and move 2.
    EXPECT_EQ(actions, (std::vector<int>{0, 2, 2, 0, 1, 2}));
    // A two-finger move carries both points; "up" with no points writes neither count nor points.
    const auto* twoFinger = Root<proto::TouchEvent>(*touches[2]);
    ASSERT_EQ(twoFinger->points()->size(), 2u);
    EXPECT_EQ(twoFinger->points()->Get(1)->x(), 200);
    EXPECT_EQ(twoFinger->points()->Get(1)->y(), 400);
    // touches[4] is the up: its first and third fields were not written.
    EXPECT_FALSE(HasField(*touches[4], 4));
    EXPECT_FALSE(HasField(*touches[4], 8));
}

TEST_P(StreamClient, WithoutThinningEveryMoveIsSent) {
    devserver::Options options;
    options.autoStream = false;
    DevServer server(options);
    // The clock stays put, so with thinning the five moves at one instant would not all pass.
    platform::DriveClock(200'000, platform::WallTimeMs());
    ClientSetup setup;
    setup.adjust = [](StreamClientOptions& o) { o.thinMoves = false; };
    auto client = MakeClient(server, sink_, media_, Setup(setup));
    ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
    ASSERT_TRUE(server.WaitFor(Ready));
    int x = 1, y = 2, aux = 0;
    for (int i = 0; i < 5; ++i) client->ControlTouch(1, TOUCH_MOVE, &x, &y, &aux);
    ASSERT_TRUE(
        server.WaitFor([](const Record& r) { return r.Count(proto::kTypeInput, proto::kTouchEvent) == 5; }));
}

TEST_F(PlayerClient, DirectModeLogsInWithThePadCodeAndEchoesTheDevicesHeartbeat) {
    devserver::Options options;
    options.directMode = true;
    options.autoStream = false;
    DevServer server(options);
    ClientSetup setup;
    setup.direct = true;
    auto client = MakeClient(server, sink_, media_, setup);
    ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
    ASSERT_TRUE(server.WaitFor(Ready));
    Record record = server.Snapshot();
    // Direct mode sends no hello: the login is the first thing written.
    EXPECT_TRUE(record.hello.empty());
    EXPECT_TRUE(record.loginValid) << record.loginProblem;
    EXPECT_EQ(record.frames[0].type, proto::kTypeSession);
    const devserver::Frame& login = record.frames[0];
    // Slots 6 to 12 are fields two to five of the login, all left unwritten in direct mode.
    for (flatbuffers::voffset_t slot : {6, 8, 10, 12}) EXPECT_FALSE(HasField(login, slot)) << slot;

    // The device's heartbeat comes back byte for byte; a (1,3) frame is ignored.
    std::vector<uint8_t> beat = {12, 0, 0, 0, 8, 0, 8, 0, 4,   0,   0,   0,
                                 4,  0, 0, 0, 3, 0, 0, 0, '4', '2', '7', 0};
    // Sent first with the DelayReport subtype; it draws no reply, so the only heartbeat recorded
    // is the echo of the one after it.
    server.SendFrame(proto::kTypeControl, proto::kDelayReport, beat);
    server.SendFrame(proto::kTypeControl, proto::kHeartbeat, beat);
    ASSERT_TRUE(
        server.WaitFor([](const Record& r) { return r.Count(proto::kTypeControl, proto::kHeartbeat) >= 1; }));
    record = server.Snapshot();
    // The echo is the device's body unchanged.
    EXPECT_EQ(record.Last(proto::kTypeControl, proto::kHeartbeat)->body, beat);
    EXPECT_EQ(record.Count(proto::kTypeControl, proto::kDelayReport), 0u);
    EXPECT_FALSE(client->IsClosed());
}

TEST_F(PlayerClient, HeartbeatEchoWithoutStampSkipsTheDelayReport) {
    devserver::Options options;
    options.echoHeartbeats = false;
    options.autoStream = false;
    DevServer server(options);
    auto client = MakeClient(server, sink_, media_);
    ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
    ASSERT_TRUE(server.WaitFor(Ready));
    flatbuffers::FlatBufferBuilder builder;
    // A Heartbeat table with no stamp field.
    builder.Finish(proto::HeartbeatBuilder(builder).Finish());
    server.SendFrame(proto::kTypeControl, proto::kHeartbeat,
                     {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()});
    // The screen status goes out after the heartbeat, so once it reaches the sink the heartbeat
    // has been handled.
    server.SendScreenStatus(1);  // a marker behind it
    // Two events: Connected and this screen status.
    ASSERT_TRUE(sink_.WaitFor([](const std::vector<SinkEvent>& e) { return e.size() >= 2; }));
    EXPECT_EQ(server.Snapshot().Count(proto::kTypeControl, proto::kDelayReport), 0u);
    EXPECT_FALSE(client->IsClosed());
}

TEST_F(PlayerClient, AnEchoWhoseStampIsFarFromNowIsReportedAsItsWrappedDelay) {
    // The stamp is the device's text: one far below the clock must not overflow the subtraction.
    // The delay is the 64-bit difference taken around, as the report's 32 bits always were.
    const std::vector<const char*> stamps = {"-9223372036854775808", "-9223372036854775000",
                                             "9223372036854775807"};
    for (const char* stamp : stamps) {
        SCOPED_TRACE(stamp);
        devserver::Options options;
        options.echoHeartbeats = false;
        options.autoStream = false;
        DevServer server(options);
        RecordingSink sink;
        auto client = MakeClient(server, sink, media_);
        ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
        ASSERT_TRUE(server.WaitFor(Ready));
        flatbuffers::FlatBufferBuilder builder;
        builder.Finish(proto::CreateHeartbeatDirect(builder, stamp));
        // The loop thread reads the clock somewhere between these two readings, so every
        // millisecond in between is tried.
        const int64_t before = platform::SteadyMs();
        server.SendFrame(proto::kTypeControl, proto::kHeartbeat,
                         {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()});
        ASSERT_TRUE(server.WaitFor(
            [](const Record& r) { return r.Count(proto::kTypeControl, proto::kDelayReport) == 1; }));
        const int64_t after = platform::SteadyMs();
        Record record = server.Snapshot();
        const auto* report = Root<proto::DelayReport>(*record.Last(proto::kTypeControl, proto::kDelayReport));
        ASSERT_NE(report, nullptr);
        ASSERT_NE(report->report(), nullptr);
        int delay = 0;
        int one = 0;
        ASSERT_EQ(sscanf(report->report()->c_str(), "%d##%d", &delay, &one), 2) << report->report()->c_str();
        EXPECT_EQ(one, 1);
        // For example, with stamp INT64_MIN, now - 2^63 modulo 2^64 keeps now's low 32 bits, so
        // the delay is those bits read as signed. With INT64_MAX it is the low 32 bits of now + 1.
        const uint64_t echoed = static_cast<uint64_t>(strtoll(stamp, nullptr, 10));
        bool matched = false;
        for (int64_t now = before; now <= after && !matched; ++now)
            matched =
                delay == static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(now) - echoed));
        EXPECT_TRUE(matched) << delay;
        EXPECT_FALSE(client->IsClosed());
    }
}

TEST_P(StreamClient, AnOverflowingVideoQueueAsksTheDeviceForAKeyFrame) {
    devserver::Options options;
    options.autoStream = false;
    DevServer server(options);
    auto client = MakeClient(server, sink_, media_, Setup());
    ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
    ASSERT_TRUE(server.WaitFor(Ready));
    {
        std::lock_guard<std::mutex> lock(media_->mutex);
        // The media stage refuses the next picture, as a full queue would.
        media_->refuseNext = true;
    }
    auto source = devserver::MakeCountingSource();
    server.SendFrame(proto::kTypeMedia, proto::kVideoPacket, source->NextVideo(false)[0]);
    ASSERT_TRUE(server.WaitFor(
        [](const Record& r) { return r.Count(proto::kTypeControl, proto::kKeyFrameRequest) == 1; }));
    Record record = server.Snapshot();
    const devserver::Frame* request = record.Last(proto::kTypeControl, proto::kKeyFrameRequest);
    ASSERT_NE(Root<proto::KeyFrameRequest>(*request), nullptr);
    // The request's first field holds 0, its default, so it is absent.
    EXPECT_FALSE(HasField(*request, 4));  // value 0 is the default
}

TEST_P(StreamClient, VideoAfterTheDecoderStoppedIsReadAndFreed) {
    devserver::Options options;
    options.autoStream = false;
    DevServer server(options);
    auto client = MakeClient(server, sink_, media_, Setup());
    ASSERT_TRUE(CTcpConnect::Instance().Connect(client.get()));
    ASSERT_TRUE(server.WaitFor(Ready));
    {
        std::lock_guard<std::mutex> lock(media_->mutex);
        // The media stage reports itself stopped.
        media_->running = false;
    }
    auto source = devserver::MakeCountingSource();
    for (auto& body : source->NextVideo(true)) server.SendFrame(proto::kTypeMedia, proto::kVideoPacket, body);
    // Arriving after the pictures, this shows the client read their bodies off the socket and kept
    // in step, while none reached the media stage.
    server.SendScreenStatus(0);
    ASSERT_TRUE(sink_.WaitFor([](const std::vector<SinkEvent>& e) { return e.size() >= 2; }));
    EXPECT_FALSE(client->IsClosed());
    std::lock_guard<std::mutex> lock(media_->mutex);
    EXPECT_TRUE(media_->video.empty());
}

}  // namespace
